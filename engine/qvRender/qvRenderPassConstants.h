#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// What the effect passes write into their shaders' constants: the Gaussian kernels of the blurs, sample
// steps and offsets, the depth-of-field ramps, the colour-balance and tone-map vectors, the streak
// steps and tints, and the order in which multi-draw passes move between their images. Pure figures,
// no device: the passes (qvRenderPass*.cpp) upload them.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

// Constant semantics of the pass shaders (the register of each comes from the shader's layout).
enum qvRenderPassSemantic : int32_t {
    kPassConstParam = 136,       // first scalar or pair parameter
    kPassConstNearRamp = 137,    // depth-of-field near ramp
    kPassConstFarRamp = 138,     // depth-of-field far ramp
    kPassConstStep = 139,        // sample step
    kPassConstWeights = 143,     // kernel weights 0 to 3
    kPassConstWeight4 = 144,     // kernel weight 4
    kPassConstTriple = 147,      // three-value parameter of the dual-texture pass
    kPassConstVectors = 148,     // parameter vectors (1 to 4)
    kPassConstOffsets = 149,     // sample offsets (4, 9 or 16)
};

constexpr float kPassInvTwoPi = 0.15915494f;      // 1 / (2 pi), of the two-dimensional Gaussian
constexpr float kPassInvSqrtTwoPi = 0.3989423f;   // 1 / sqrt(2 pi), of the one-dimensional one

// Blur kinds (GetBlurKind) of the blur nodes.
enum qvRenderBlurKind : int32_t {
    kBlurKindCross = 1,    // 5-tap cross
    kBlurKindBox = 2,      // bilinear box at half-texel offsets
    kBlurKind3x3 = 3,
    kBlurKindOffset = 4,   // offsets of a given number of texels
    kBlurKindSep5 = 5,     // separable 5, 7 and 9 taps
    kBlurKindSep7 = 6,
    kBlurKindSep9 = 7,
};

// G2(q): the two-dimensional Gaussian of the squared distance q; G1(x): the one-dimensional one.
// A sigma of 0 or less is the limit of a vanishing kernel: everything on the centre.
float qvRenderGauss2(float squaredDistance, float sigma);
float qvRenderGauss1(float x, float sigma);

// The normalised weights a blur kind writes: constant 143 in out[0] and, for 9 taps, 144 in out[1].
// Answers how many vectors were written (0 for the kinds without weights: box and offset).
int32_t qvRenderBlurWeights(int32_t blurKind, float sigma, qvMathVec out[2]);

// G2(i^2 + j^2) for i, j from -radius to radius, row by row, divided by their sum when asked.
// Answers the number of values, or 0 (nothing written) when they do not fit `capacity` or the radius is
// negative.
int32_t qvRenderSquareKernel(int32_t radius, float sigma, bool normalise, float* out, int32_t capacity);

// Steps (constant 139) for a source of w x h pixels.
qvMathVec qvRenderTexelStep(float w, float h);
qvMathVec qvRenderHalfTexelStep(float w, float h);
qvMathVec qvRenderDirectionStep(int32_t vertical, float w, float h);

// Offsets (constant 149) in texture units of a w x h source.
void qvRenderDown16Offsets(float w, float h, qvMathVec out[16]);
void qvRenderDiagonalOffsets(float w, float h, qvMathVec out[4]);           // (+-0.5, +-0.5) texels
void qvRenderCrossOffsets(float texels, float w, float h, qvMathVec out[4]);  // (+-t, 0), (0, +-t)
void qvRenderLuminance9Offsets(float w, float h, qvMathVec out[9]);         // (i / 3w, j / 3h), i, j in -1..1

// Depth of field: the near and far ramps (constants 137 and 138) for a focus distance, the blur
// ranges before and behind it and the projection's near and far planes.
void qvRenderDepthOfFieldRamps(float focus, float nearRange, float farRange, float nearPlane, float farPlane,
                               qvMathVec* nearRamp, qvMathVec* farRamp);

// Colour balance: the scale and the offset the shifts (red, green, blue) make: towards white for positive
// shifts, towards black for negative ones.
void qvRenderColourBalancePair(float red, float green, float blue, qvMathVec out[2]);

// The four tone-map vectors (constant 148) of parameters P0 to P7.
void qvRenderToneMapVectors(const float params[8], qvMathVec out[4]);

// Star streaks: the step of pass t along direction i (0 to 3: (1, 1), (-1, 1), (1, -1), (-1, -1)) over a
// w x h source, and the four weighted tints of its samples.
constexpr int32_t kStreakDirections = 4;
constexpr int32_t kStreakSamples = 4;
constexpr int32_t kStreakMaxPasses = 3;       // the schedule below is defined for 1 to 3 passes
constexpr int32_t kStreakTargets = 5;         // T0..T3 hold the four streaks, T3 and T4 the intermediates
constexpr float kStreakAttenuation = 0.9f;
qvMathVec qvRenderStreakStep(int32_t direction, int32_t pass, float w, float h);
void qvRenderStreakTints(int32_t pass, qvMathVec out[kStreakSamples]);

// The images a multi-draw pass reads and writes: its input, its output, or one of its temporaries.
enum qvRenderPassImage : int32_t {
    kPassImageInput = -1,
    kPassImageOutput = -2,
    kPassImageTemp0 = 0,  // temporaries 0, 1, ... of the node's target array
};
struct qvRenderPassStep {
    int32_t source;
    int32_t destination;
};

// Blurs: draws of n iterations (one per iteration, or two for the separable kinds: horizontal then
// vertical) and the images of draw k.
int32_t qvRenderBlurDrawCount(bool separable, int32_t iterations);
qvRenderPassStep qvRenderBlurStep(bool separable, int32_t iterations, int32_t draw);
// Streaks: pass t of direction i with n passes per streak (1 to kStreakMaxPasses).
qvRenderPassStep qvRenderStreakPassStep(int32_t passes, int32_t direction, int32_t pass);

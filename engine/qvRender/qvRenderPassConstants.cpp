/*
 * Works out the numbers that effect passes upload as shader constants, and which image each draw
 * of a multi-draw pass reads and writes. The functions share no state, so each result depends on
 * its arguments alone and they may be called in any order. Steps and offsets are texel counts
 * divided by the source size, so neither size may be zero. The step functions at the end answer
 * image indices, not targets; the caller runs them draw by draw in ascending order, because a
 * later draw reads what an earlier one wrote.
 */
#include "qvRender/qvRenderPassConstants.h"

#include <cmath>

namespace {

constexpr float kStreakTint = 0.7f;  // the two channels a coloured streak sample keeps less of

// 4^t: how far the samples of streak pass t reach.
float StreakReach(int32_t pass) { return static_cast<float>(1 << (2 * pass)); }

}  // namespace

float qvRenderGauss2(float squaredDistance, float sigma) {
    if (sigma <= 0.0f) {
        // Avoids dividing by a zero sigma. With 1 at the centre and 0 elsewhere, the normalising
        // sums below stay 1 and the centre tap takes all the weight.
        return squaredDistance == 0.0f ? 1.0f : 0.0f;
    }
    const float s2 = sigma * sigma;
    return kPassInvTwoPi / s2 * std::exp(-squaredDistance / (2.0f * s2));
}

float qvRenderGauss1(float x, float sigma) {
    if (sigma <= 0.0f) {
        return x == 0.0f ? 1.0f : 0.0f;
    }
    return kPassInvSqrtTwoPi / sigma * std::exp(-x * x / (2.0f * sigma * sigma));
}

int32_t qvRenderBlurWeights(int32_t blurKind, float sigma, qvMathVec out[2]) {
    switch (blurKind) {
    case kBlurKindCross: {
        const float c = qvRenderGauss2(0.0f, sigma);
        const float e = qvRenderGauss2(1.0f, sigma);
        // One centre and four equal neighbours, so e counts four times. For sigma 1, c = 0.1592
        // and e = 0.0965 give weights 0.292 and 0.177, and 0.292 + 4 * 0.177 = 1.
        const float n = 1.0f / (c + 4.0f * e);
        out[0] = qvMathVec(c * n, e * n, 0.0f, 0.0f);
        return 1;
    }
    case kBlurKind3x3: {
        const float c = qvRenderGauss2(0.0f, sigma);
        const float e = qvRenderGauss2(1.0f, sigma);
        // A corner lies one texel away on both axes, so its squared distance is 2.
        const float d = qvRenderGauss2(2.0f, sigma);
        const float n = 1.0f / (c + 4.0f * e + 4.0f * d);
        out[0] = qvMathVec(c * n, e * n, d * n, 0.0f);
        return 1;
    }
    case kBlurKindSep5:
    case kBlurKindSep7:
    case kBlurKindSep9: {
        // Counts the centre and one side only, since the shader mirrors each side weight: 3, 4 or
        // 5 values for 5, 7 or 9 taps.
        const int32_t taps = blurKind == kBlurKindSep5 ? 3 : (blurKind == kBlurKindSep7 ? 4 : 5);
        float g[5] = {};
        float sum = 0.0f;
        for (int32_t i = 0; i < taps; ++i) {
            g[i] = qvRenderGauss1(static_cast<float>(i), sigma);
            // Each value off the centre is sampled on both sides, so it counts twice. For sigma 1
            // and 5 taps the sum is 0.399 + 2 * (0.242 + 0.054) = 0.991.
            sum += i == 0 ? g[i] : 2.0f * g[i];
        }
        const float n = 1.0f / sum;
        // Values past the tap count are still zero from the initialiser, so 5 taps write 0 as the
        // fourth weight.
        out[0] = qvMathVec(g[0] * n, g[1] * n, g[2] * n, g[3] * n);
        if (taps == 5) {
            out[1] = qvMathVec(g[4] * n, 0.0f, 0.0f, 0.0f);
            return 2;
        }
        return 1;
    }
    default:
        return 0;
    }
}

int32_t qvRenderSquareKernel(int32_t radius, float sigma, bool normalise, float* out, int32_t capacity) {
    if (radius < 0 || !out) {
        return 0;
    }
    // Widened before doubling, because 2 * radius + 1 can overflow 32 bits for a large radius.
    const int64_t side = 2 * static_cast<int64_t>(radius) + 1;
    if (side * side > capacity) {
        return 0;
    }
    const int32_t count = static_cast<int32_t>(side * side);
    float sum = 0.0f;
    int32_t n = 0;
    for (int32_t i = -radius; i <= radius; ++i) {
        for (int32_t j = -radius; j <= radius; ++j) {
            out[n] = qvRenderGauss2(static_cast<float>(i * i + j * j), sigma);
            sum += out[n++];
        }
    }
    // A huge sigma can round every value to zero; the values then stay zero instead of being
    // divided by zero.
    if (normalise && sum > 0.0f) {
        for (int32_t k = 0; k < count; ++k) {
            out[k] /= sum;
        }
    }
    return count;
}

qvMathVec qvRenderTexelStep(float w, float h) { return qvMathVec(1.0f / w, 1.0f / h, 0.0f, 0.0f); }

qvMathVec qvRenderHalfTexelStep(float w, float h) { return qvMathVec(0.5f / w, 0.5f / h, 0.0f, 0.0f); }

qvMathVec qvRenderDirectionStep(int32_t vertical, float w, float h) {
    return vertical ? qvMathVec(0.0f, 1.0f / h, 0.0f, 0.0f) : qvMathVec(1.0f / w, 0.0f, 0.0f, 0.0f);
}

void qvRenderDown16Offsets(float w, float h, qvMathVec out[16]) {
    for (int32_t r = 0; r < 4; ++r) {
        // Subtracting 1.5 turns rows 0 to 3 into -1.5, -0.5, 0.5 and 1.5 texels, which centres the
        // 4 x 4 block on the sampled point.
        const float y = (static_cast<float>(r) - 1.5f) / h;
        for (int32_t c = 0; c < 4; ++c) {
            out[r * 4 + c] = qvMathVec((static_cast<float>(c) - 1.5f) / w, y, 0.0f, 0.0f);
        }
    }
}

void qvRenderDiagonalOffsets(float w, float h, qvMathVec out[4]) {
    const float a = 0.5f / w;
    const float b = 0.5f / h;
    out[0] = qvMathVec(-a, -b, 0.0f, 0.0f);
    out[1] = qvMathVec(-a, b, 0.0f, 0.0f);
    out[2] = qvMathVec(a, -b, 0.0f, 0.0f);
    out[3] = qvMathVec(a, b, 0.0f, 0.0f);
}

void qvRenderCrossOffsets(float texels, float w, float h, qvMathVec out[4]) {
    const float a = texels / w;
    const float b = texels / h;
    out[0] = qvMathVec(-a, 0.0f, 0.0f, 0.0f);
    out[1] = qvMathVec(a, 0.0f, 0.0f, 0.0f);
    out[2] = qvMathVec(0.0f, -b, 0.0f, 0.0f);
    out[3] = qvMathVec(0.0f, b, 0.0f, 0.0f);
}

void qvRenderLuminance9Offsets(float w, float h, qvMathVec out[9]) {
    int32_t n = 0;
    for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
            out[n++] = qvMathVec(static_cast<float>(i) / (3.0f * w), static_cast<float>(j) / (3.0f * h), 0.0f, 0.0f);
        }
    }
}

void qvRenderDepthOfFieldRamps(float focus, float nearRange, float farRange, float nearPlane, float farPlane,
                               qvMathVec* nearRamp, qvMathVec* farRamp) {
    // The projection's depth of a view distance: z(d) = f (d - n) / (d (f - n)).
    const auto depth = [nearPlane, farPlane](float d) {
        return farPlane * (d - nearPlane) / (d * (farPlane - nearPlane));
    };
    const float o = depth(focus);
    const float zn = depth(focus - nearRange);
    const float zf = depth(focus + farRange);
    // Each ramp is a line that is 0 at the focus depth and 1 at the end of its range; the shader
    // clamps it and uses the third value, o, to choose the ramp. With planes 1 and 101, focus 10
    // and near range 5, o = 0.909 and zn = 0.808, so u = -9.9 and the ramp at zn is -8 + 9 = 1.
    // Both ranges must be non-zero, and the near range must differ from the focus, or a division
    // by zero results.
    const float u = -1.0f / (o - zn);
    const float b = 1.0f / (zf - o);
    *nearRamp = qvMathVec(u, -u * o, o, 0.0f);
    *farRamp = qvMathVec(b, -b * o, o, 0.0f);
}

void qvRenderColourBalancePair(float red, float green, float blue, qvMathVec out[2]) {
    const float shifts[3] = {red, green, blue};
    qvMathVec scale(1.0f, 1.0f, 1.0f, 0.0f);
    qvMathVec offset;
    for (int32_t c = 0; c < 3; ++c) {
        const float pos = shifts[c] > 0.0f ? shifts[c] : 0.0f;
        const float neg = shifts[c] < 0.0f ? shifts[c] : 0.0f;
        // A shift of 0.25 maps v to 0.75 v + 0.25, so white stays at 1; a shift of -0.25 maps v to
        // 0.75 v, so black stays at 0.
        scale[c] = 1.0f - pos + neg;
        offset[c] = pos;
    }
    out[0] = scale;
    out[1] = offset;
}

void qvRenderToneMapVectors(const float params[8], qvMathVec out[4]) {
    // The third value keeps mid-grey fixed under the contrast in params[1]: for 1.2 it is -0.1,
    // and 0.5 * 1.2 - 0.1 = 0.5.
    out[0] = qvMathVec(params[0], params[2], 0.5f - 0.5f * params[1], params[1]);
    out[1] = qvMathVec(params[6], params[7], 0.0f, 0.0f);
    qvRenderColourBalancePair(params[3], params[4], params[5], out + 2);
}

qvMathVec qvRenderStreakStep(int32_t direction, int32_t pass, float w, float h) {
    // Bit 0 of the direction flips x and bit 1 flips y.
    const float dx = (direction & 1) ? -1.0f : 1.0f;
    const float dy = (direction & 2) ? -1.0f : 1.0f;
    // Four samples at 0 to 3 steps cover 4 positions, so the next pass steps 4 times as far to
    // continue without gaps: reaches 1, 4 and 16.
    const float reach = StreakReach(pass);
    return qvMathVec(dx / w * reach, dy / h * reach, 0.0f, 0.0f);
}

void qvRenderStreakTints(int32_t pass, qvMathVec out[kStreakSamples]) {
    const qvMathVec tints[kStreakSamples] = {
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, kStreakTint, kStreakTint, 1.0f},
        {kStreakTint, 1.0f, kStreakTint, 1.0f},
        {kStreakTint, kStreakTint, 1.0f, 1.0f},
    };
    const float reach = StreakReach(pass);
    for (int32_t j = 0; j < kStreakSamples; ++j) {
        // The exponent is the sample's distance in first-pass steps, so the falloff carries on
        // across passes: sample 2 of pass 1 gets 0.9^8, about 0.43.
        const float weight = std::pow(kStreakAttenuation, static_cast<float>(j) * reach);
        for (int32_t c = 0; c < 4; ++c) {
            out[j][c] = weight * tints[j][c];
        }
    }
}

int32_t qvRenderBlurDrawCount(bool separable, int32_t iterations) {
    if (iterations <= 0) {
        return 0;
    }
    return separable ? 2 * iterations : iterations;
}

qvRenderPassStep qvRenderBlurStep(bool separable, int32_t iterations, int32_t draw) {
    if (!separable) {
        // The two temporaries alternate so that no draw reads the target it writes. Three
        // iterations go input to T0, T0 to T1, T1 to output; a single one goes straight from input
        // to output.
        const int32_t source = draw == 0 ? kPassImageInput : kPassImageTemp0 + (draw - 1) % 2;
        const int32_t destination = draw == iterations - 1 ? kPassImageOutput : kPassImageTemp0 + draw % 2;
        return {source, destination};
    }
    // Horizontal draws read T1 and write T0; vertical ones read T0 and write T1, the last one the output.
    const int32_t direction = draw % 2;
    // Two iterations run input to T0, T0 to T1, T1 to T0, T0 to output.
    const int32_t source = draw == 0 ? kPassImageInput : kPassImageTemp0 + (direction == 0 ? 1 : 0);
    const int32_t destination =
        (draw == 2 * iterations - 1) ? kPassImageOutput : kPassImageTemp0 + direction;
    return {source, destination};
}

qvRenderPassStep qvRenderStreakPassStep(int32_t passes, int32_t direction, int32_t pass) {
    // The intermediates of a streak: T4 alone for two passes, T3 then T4 for three.
    if (passes < 1 || passes > kStreakMaxPasses) {
        // A pass count outside the table is answered like a one-pass streak.
        return {kPassImageInput, kPassImageTemp0 + direction};
    }
    constexpr int32_t kT3 = kPassImageTemp0 + 3;
    constexpr int32_t kT4 = kPassImageTemp0 + 4;
    const int32_t chain[kStreakMaxPasses][kStreakMaxPasses] = {
        {kPassImageTemp0, 0, 0},  // the last image is the direction's own target
        {kT4, kPassImageTemp0, 0},
        {kT3, kT4, kPassImageTemp0},
    };
    const int32_t* images = chain[passes - 1];
    const auto image = [images, passes, direction](int32_t t) {
        // The last pass lands in the direction's own target, whatever the table holds there. With
        // three passes T3 is also an intermediate, so direction 3 must be drawn last or another
        // direction overwrites its streak.
        return t == passes - 1 ? kPassImageTemp0 + direction : images[t];
    };
    return {pass == 0 ? kPassImageInput : image(pass - 1), image(pass)};
}

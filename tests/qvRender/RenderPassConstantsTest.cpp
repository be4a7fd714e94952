// The figures the effect passes write: Gaussian kernels, steps and offsets, the depth-of-field ramps,
// colour balance, streaks, and the order of multi-draw passes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderPassShaders.h"

namespace {

// Compares one component at a time with non-fatal checks, so one run reports all the components
// that differ. The tolerance is absolute. Callers widen it where the expected figure is itself
// rounded to seven decimals or built from several products.
void ExpectVec(const qvMathVec& v, float x, float y, float z, float w, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

// Gauss2 takes a distance that is already squared, so a corner tap one step away on both axes
// passes 1 + 1 = 2. With sigma 1 that gives exp(-2 / 2) = exp(-1). Sigma enters squared in the
// two-dimensional normaliser, so sigma 2 divides the centre by 4. It enters once in the
// one-dimensional one: 0.3989423 / 0.5 = 0.7978846.
TEST(RenderPassConstants, GaussiansUseTheWrittenNormalisers) {
    EXPECT_FLOAT_EQ(kPassInvTwoPi, 0.15915494f);
    EXPECT_FLOAT_EQ(kPassInvSqrtTwoPi, 0.3989423f);
    EXPECT_NEAR(qvRenderGauss2(0.0f, 1.0f), 0.15915494f, 1e-7f);
    EXPECT_NEAR(qvRenderGauss2(2.0f, 1.0f), 0.15915494f * std::exp(-1.0f), 1e-7f);
    EXPECT_NEAR(qvRenderGauss2(0.0f, 2.0f), 0.15915494f / 4.0f, 1e-7f);
    EXPECT_NEAR(qvRenderGauss1(1.0f, 1.0f), 0.2419707f, 1e-6f);
    EXPECT_NEAR(qvRenderGauss1(0.0f, 0.5f), 0.7978846f, 1e-6f);
}

// Weights of sigma 1 (pinned figures), and for every sigma they add up to one over the kernel's taps.
TEST(RenderPassConstants, BlurWeightsOfEachKernel) {
    // The vectors field is the count the function must return. The second field is the fifth
    // weight, which is the x of the second vector, and it is compared only when there are two
    // vectors.
    struct Case {
        int32_t kind;
        int32_t vectors;
        qvMathVec first;
        float second;
    };
    // Each first figure is the centre tap and the next ones lie further out. For the cross,
    // 0.2918751 + 4 * 0.1770312 comes to 1, and the ratio of the two is exp(-0.5), the fall of the
    // bell over one texel at sigma 1.
    const Case cases[] = {
        {kBlurKindCross, 1, {0.2918751f, 0.1770312f, 0.0f, 0.0f}, 0.0f},
        {kBlurKind3x3, 1, {0.2041800f, 0.1238414f, 0.0751136f, 0.0f}, 0.0f},
        {kBlurKindSep5, 1, {0.4026199f, 0.2442013f, 0.0544887f, 0.0f}, 0.0f},
        {kBlurKindSep7, 1, {0.3990503f, 0.2420362f, 0.0540056f, 0.0044330f}, 0.0f},
        {kBlurKindSep9, 2, {0.3989435f, 0.2419714f, 0.0539911f, 0.0044319f}, 0.0001338f},
    };
    for (const Case& c : cases) {
        qvMathVec out[2];
        // A wrong count ends the test here, before the second vector is compared on the strength
        // of it.
        ASSERT_EQ(qvRenderBlurWeights(c.kind, 1.0f, out), c.vectors) << c.kind;
        ExpectVec(out[0], c.first.x, c.first.y, c.first.z, c.first.w, 2e-6f);
        // The three unused components must be written as 0, not merely left alone, because a whole
        // vector goes to the shader.
        if (c.vectors == 2) {
            ExpectVec(out[1], c.second, 0.0f, 0.0f, 0.0f, 2e-6f);
        }
    }
    // The multipliers count the taps that share a weight: four sides and four corners in the
    // square kernels, two mirrored taps per distance in the separable ones. Sigma 8 is the telling
    // case. Nine taps cover only about 0.43 of so wide a bell, so the sum reaches 1 only if the
    // weights are divided by their own total.
    for (float sigma : {0.3f, 1.0f, 2.5f, 8.0f}) {
        qvMathVec w[2];
        qvRenderBlurWeights(kBlurKindCross, sigma, w);
        EXPECT_NEAR(w[0].x + 4 * w[0].y, 1.0f, 1e-5f);
        qvRenderBlurWeights(kBlurKind3x3, sigma, w);
        EXPECT_NEAR(w[0].x + 4 * w[0].y + 4 * w[0].z, 1.0f, 1e-5f);
        qvRenderBlurWeights(kBlurKindSep5, sigma, w);
        EXPECT_NEAR(w[0].x + 2 * (w[0].y + w[0].z), 1.0f, 1e-5f);
        qvRenderBlurWeights(kBlurKindSep7, sigma, w);
        EXPECT_NEAR(w[0].x + 2 * (w[0].y + w[0].z + w[0].w), 1.0f, 1e-5f);
        qvRenderBlurWeights(kBlurKindSep9, sigma, w);
        EXPECT_NEAR(w[0].x + 2 * (w[0].y + w[0].z + w[0].w + w[1].x), 1.0f, 1e-5f);
    }
    // These two kinds take no weights, so the function answers 0 vectors and the caller has
    // nothing to write.
    qvMathVec none[2];
    EXPECT_EQ(qvRenderBlurWeights(kBlurKindBox, 1.0f, none), 0);
    EXPECT_EQ(qvRenderBlurWeights(kBlurKindOffset, 1.0f, none), 0);
}

// A sigma of 0 would divide by zero: the kernel keeps everything on its centre instead.
TEST(RenderPassConstants, AVanishingSigmaKeepsTheCentre) {
    for (int32_t kind : {kBlurKindCross, kBlurKind3x3, kBlurKindSep5, kBlurKindSep7, kBlurKindSep9}) {
        // The negative value needs its own check. Squared, -1 is the same as 1 and would give an
        // ordinary bell, but a sigma below 0 must act like 0.
        for (float sigma : {0.0f, -1.0f}) {
            qvMathVec w[2];
            qvRenderBlurWeights(kind, sigma, w);
            ExpectVec(w[0], 1.0f, 0.0f, 0.0f, 0.0f);
        }
    }
}

// The first argument is a radius r, and the kernel holds (2r + 1) squared values, row by row. For
// radius 1 that puts the centre at index 4, a corner at index 0 with squared distance 2, and a
// side at index 1 with squared distance 1. With the flag false the values stay raw and equal
// Gauss2 exactly.
TEST(RenderPassConstants, SquareKernelRowByRow) {
    float values[25];
    ASSERT_EQ(qvRenderSquareKernel(1, 1.0f, false, values, 25), 9);
    EXPECT_FLOAT_EQ(values[4], qvRenderGauss2(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(values[0], qvRenderGauss2(2.0f, 1.0f));
    EXPECT_FLOAT_EQ(values[1], qvRenderGauss2(1.0f, 1.0f));
    // Radius 2 fills the whole array, so the loop below may add up all 25 values without meeting
    // leftovers of the radius 1 call.
    ASSERT_EQ(qvRenderSquareKernel(2, 1.5f, true, values, 25), 25);
    float sum = 0.0f;
    for (float v : values) {
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // A kernel that does not fit answers 0, so callers must check the count before they use the
    // values. A negative radius is refused in the same way.
    EXPECT_EQ(qvRenderSquareKernel(2, 1.0f, true, values, 24), 0) << "5 x 5 values do not fit 24";
    EXPECT_EQ(qvRenderSquareKernel(-1, 1.0f, true, values, 25), 0);
    // The smallest kernel is the centre alone. Normalising divides it by itself, giving 1 where
    // the raw value would be about 0.159.
    EXPECT_EQ(qvRenderSquareKernel(0, 1.0f, true, values, 1), 1);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
}

// Offsets are in texture coordinates, so a distance in texels is divided by the width for x and by
// the height for y. The sources are not square, which makes a swap of the two show up.
TEST(RenderPassConstants, StepsAndOffsetsOfASource) {
    ExpectVec(qvRenderTexelStep(64.0f, 32.0f), 1.0f / 64, 1.0f / 32, 0, 0);
    ExpectVec(qvRenderHalfTexelStep(64.0f, 32.0f), 0.5f / 64, 0.5f / 32, 0, 0);
    // Direction 0 steps along x and direction 1 along y, with the other component at 0. A
    // separable blur relies on this to keep its two draws on separate axes.
    ExpectVec(qvRenderDirectionStep(0, 64.0f, 32.0f), 1.0f / 64, 0, 0, 0);
    ExpectVec(qvRenderDirectionStep(1, 64.0f, 32.0f), 0, 1.0f / 32, 0, 0);

    qvMathVec down[16];
    // The sixteen taps form a 4 x 4 grid centred on the pixel, row by row, at (column - 1.5) /
    // width and (row - 1.5) / height. Tap 6 is row 1, column 2: 0.5 / 4 = 0.125 and -0.5 / 8 =
    // -0.0625.
    qvRenderDown16Offsets(4.0f, 8.0f, down);
    ExpectVec(down[0], -0.375f, -0.1875f, 0, 0);
    ExpectVec(down[1], -0.125f, -0.1875f, 0, 0);
    ExpectVec(down[6], 0.125f, -0.0625f, 0, 0);
    ExpectVec(down[15], 0.375f, 0.1875f, 0, 0);

    qvMathVec four[4];
    // The diagonal taps lie half a texel out on both axes: 0.5 / 8 = 0.0625 and 0.5 / 4 = 0.125.
    // Here y changes fastest, unlike in the grid above.
    qvRenderDiagonalOffsets(8.0f, 4.0f, four);
    ExpectVec(four[0], -0.0625f, -0.125f, 0, 0);
    ExpectVec(four[1], -0.0625f, 0.125f, 0, 0);
    ExpectVec(four[2], 0.0625f, -0.125f, 0, 0);
    ExpectVec(four[3], 0.0625f, 0.125f, 0, 0);
    // The first argument is the reach in texels: 0.25 / 8 = 0.03125 on x and 0.25 / 4 = 0.0625 on
    // y. The x pair comes before the y pair, negative side first.
    qvRenderCrossOffsets(0.25f, 8.0f, 4.0f, four);
    ExpectVec(four[0], -0.03125f, 0, 0, 0);
    ExpectVec(four[1], 0.03125f, 0, 0, 0);
    ExpectVec(four[2], 0, -0.0625f, 0, 0);
    ExpectVec(four[3], 0, 0.0625f, 0, 0);
    qvRenderCrossOffsets(0.125f, 8.0f, 4.0f, four);
    ExpectVec(four[1], 0.015625f, 0, 0, 0);

    qvMathVec nine[9];
    // The nine taps sit a third of a texel apart, 1 / (3 * 64) = 1 / 192 on x, so they all stay
    // within one texel and tap 4 is its centre.
    qvRenderLuminance9Offsets(64.0f, 32.0f, nine);
    ExpectVec(nine[0], -1.0f / 192, -1.0f / 96, 0, 0);
    ExpectVec(nine[4], 0, 0, 0, 0);
    ExpectVec(nine[8], 1.0f / 192, 1.0f / 96, 0, 0);
}

// The ramps grow from 0 at the focus to 1 at the near and far limits of the projection's depth.
TEST(RenderPassConstants, DepthOfFieldRampsReachOneAtTheirLimits) {
    struct Case {
        float focus, nearRange, farRange, nearPlane, farPlane;
    };
    // The second case, worked through: focus 50 has depth 0.98098 and the near limit 50 - 20 = 30
    // has depth 0.96763. The near ramp must climb from 0 to 1 over -0.01335, a slope of about
    // -74.9.
    const Case cases[] = {{10.0f, 2.0f, 2.0f, 0.8f, 40000.0f}, {50.0f, 20.0f, 100.0f, 1.0f, 1000.0f}};
    for (const Case& c : cases) {
        qvMathVec nearRamp;
        qvMathVec farRamp;
        qvRenderDepthOfFieldRamps(c.focus, c.nearRange, c.farRange, c.nearPlane, c.farPlane, &nearRamp, &farRamp);
        // The projected depth of a view distance, 0 at the near plane and 1 at the far plane. It
        // is not linear in the distance, so the ramps have to be fitted to depths and not to
        // distances. Doubles keep the test's own rounding below the tolerances.
        const auto z = [&](double d) { return c.farPlane * (d - c.nearPlane) / (d * (c.farPlane - c.nearPlane)); };
        const double o = z(c.focus);
        EXPECT_NEAR(nearRamp.z, o, 1e-6);
        EXPECT_NEAR(farRamp.z, o, 1e-6);
        // A ramp is the line x * depth + y, and z holds the depth of the focus. The slope and
        // offset are large and nearly cancel here, so float rounding is magnified and the
        // tolerance is wider than for z.
        EXPECT_NEAR(nearRamp.x * o + nearRamp.y, 0.0, 1e-3);
        EXPECT_NEAR(nearRamp.x * z(c.focus - c.nearRange) + nearRamp.y, 1.0, 1e-3);
        EXPECT_NEAR(farRamp.x * z(c.focus + c.farRange) + farRamp.y, 1.0, 1e-3);
        // Depth falls towards the camera, so the near ramp needs a negative slope to grow in that
        // direction, and the far ramp a positive one.
        EXPECT_LT(nearRamp.x, 0.0f);
        EXPECT_GT(farRamp.x, 0.0f);
        EXPECT_FLOAT_EQ(nearRamp.w, 0.0f);
    }
}

// The first vector is 1 - |balance| and the second is the positive part of the balance. Read as
// colour * first + second, 0.2 lifts black to 0.2 and keeps white at 1, while -0.3 keeps black at
// 0 and lowers white to 0.7.
TEST(RenderPassConstants, ColourBalanceScalesTowardsWhiteOrBlack) {
    qvMathVec pair[2];
    qvRenderColourBalancePair(0.2f, -0.3f, 0.0f, pair);
    ExpectVec(pair[0], 0.8f, 0.7f, 1.0f, 0.0f);
    ExpectVec(pair[1], 0.2f, 0.0f, 0.0f, 0.0f);
    const float params[8] = {0.32f, 1.5f, 0.9f, 0.1f, 0.0f, -0.5f, 0.25f, 0.75f};
    qvMathVec tone[4];
    // Parameters 3 to 5 (0.1, 0, -0.5) follow the same balance rule and land in the last two
    // vectors: scales 0.9, 1 and 0.5, additions 0.1, 0 and 0. Parameter 1 goes to the w of the
    // first vector, so the order is not that of the array.
    qvRenderToneMapVectors(params, tone);
    ExpectVec(tone[0], 0.32f, 0.9f, -0.25f, 1.5f);
    ExpectVec(tone[1], 0.25f, 0.75f, 0.0f, 0.0f);
    ExpectVec(tone[2], 0.9f, 1.0f, 0.5f, 0.0f);
    ExpectVec(tone[3], 0.1f, 0.0f, 0.0f, 0.0f);
}

// The step is 4 to the power of the pass, in texels: 1, 4, then 16. The direction only chooses the
// signs, so the four directions are the four diagonals.
TEST(RenderPassConstants, StreakStepsReachFourTimesFurtherEachPass) {
    struct Case {
        int32_t direction, pass;
        float x, y;
    };
    const Case cases[] = {
        {0, 0, 1.0f / 64, 1.0f / 32}, {1, 0, -1.0f / 64, 1.0f / 32}, {2, 1, 4.0f / 64, -4.0f / 32},
        {3, 2, -16.0f / 64, -16.0f / 32},
    };
    for (const Case& c : cases) {
        ExpectVec(qvRenderStreakStep(c.direction, c.pass, 64.0f, 32.0f), c.x, c.y, 0, 0);
    }
    qvMathVec tints[4];
    // The w of tint n is 0.9 to the power n * 4^pass, which follows the longer reach of later
    // passes. In pass 0 tint 2 is 0.81, and in pass 1 tint 1 is already 0.6561. Tints 1 to 3 keep
    // red, green and blue in turn at full weight and take the other two down to 0.7.
    qvRenderStreakTints(0, tints);
    ExpectVec(tints[0], 1, 1, 1, 1);
    ExpectVec(tints[1], 0.9f, 0.63f, 0.63f, 0.9f);
    ExpectVec(tints[2], 0.7f * 0.81f, 0.81f, 0.7f * 0.81f, 0.81f, 1e-5f);
    ExpectVec(tints[3], 0.7f * 0.729f, 0.7f * 0.729f, 0.729f, 0.729f, 1e-5f);
    qvRenderStreakTints(1, tints);
    const float w1 = std::pow(0.9f, 4.0f);
    ExpectVec(tints[1], w1, 0.7f * w1, 0.7f * w1, w1, 1e-6f);
    EXPECT_NEAR(tints[3].w, std::pow(0.9f, 12.0f), 1e-6f);
}

using Steps = std::vector<std::pair<int32_t, int32_t>>;
// Short names keep the tables below readable as source and destination pairs. Plain numbers in
// those pairs are indices of temporaries.
constexpr int32_t In = kPassImageInput;
constexpr int32_t Out = kPassImageOutput;

// The loop runs to the draw count the library answers, so a wrong count shows up as a list of the
// wrong length, and a count of 0 gives an empty list.
Steps BlurSteps(bool separable, int32_t iterations) {
    Steps steps;
    for (int32_t d = 0; d < qvRenderBlurDrawCount(separable, iterations); ++d) {
        const qvRenderPassStep s = qvRenderBlurStep(separable, iterations, d);
        steps.push_back({s.source, s.destination});
    }
    return steps;
}

// A plain blur takes one draw per iteration and a separable one takes two. The first draw reads
// the input, the last writes the output, and those between alternate. Two separable iterations go
// input to 0, 0 to 1, 1 to 0, 0 to output, so no draw reads the image it writes.
TEST(RenderPassConstants, BlurDrawsPingPongBetweenTheTwoTemporaries) {
    struct Case {
        bool separable;
        int32_t iterations;
        Steps steps;
    };
    const Case cases[] = {
        {false, 0, {}},
        {false, 1, {{In, Out}}},
        {false, 2, {{In, 0}, {0, Out}}},
        {false, 3, {{In, 0}, {0, 1}, {1, Out}}},
        {false, 4, {{In, 0}, {0, 1}, {1, 0}, {0, Out}}},
        {true, 0, {}},
        {true, 1, {{In, 0}, {0, Out}}},
        {true, 2, {{In, 0}, {0, 1}, {1, 0}, {0, Out}}},
        {true, 3, {{In, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, Out}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlurSteps(c.separable, c.iterations), c.steps) << c.separable << "/" << c.iterations;
    }
    EXPECT_EQ(qvRenderBlurDrawCount(true, -2), 0);
}

// The last pass of a direction ends in the target with that direction's number, and earlier passes
// use targets 3 and 4 as scratch. With three passes direction 0 overwrites target 3, which is also
// where direction 3 ends, so direction 3 must be drawn after it.
TEST(RenderPassConstants, StreakPassesGoThroughTheirIntermediates) {
    struct Case {
        int32_t passes;
        int32_t direction;
        Steps steps;
    };
    const Case cases[] = {
        {1, 0, {{In, 0}}},
        {1, 3, {{In, 3}}},
        {2, 1, {{In, 4}, {4, 1}}},
        {3, 0, {{In, 3}, {3, 4}, {4, 0}}},
        {3, 3, {{In, 3}, {3, 4}, {4, 3}}},
    };
    for (const Case& c : cases) {
        Steps steps;
        for (int32_t t = 0; t < c.passes; ++t) {
            const qvRenderPassStep s = qvRenderStreakPassStep(c.passes, c.direction, t);
            steps.push_back({s.source, s.destination});
        }
        EXPECT_EQ(steps, c.steps) << c.passes << "/" << c.direction;
    }
}

// Every pass class's key has a shader, and the layout gives registers only to what a shader reads.
TEST(RenderPassShaders, KeysAndLayout) {
    struct Case {
        uint64_t key;
        bool vertex;
    };
    const Case keys[] = {
        {0xECF48BB0EC0643C7ull, true}, {0xECF48BB0DC0643C7ull, true}, {0xECF48BB0CC0643C7ull, true},
        {0xECF48BB0FC0643C7ull, true}, {0xECF48BB0BC0643C7ull, true}, {0xECF48BB0AC0643C7ull, true},
        {0xECF48BB09C0643C7ull, true}, {0xECF48BB0ED0643C7ull, true}, {0xECF48BB0F00643C7ull, true},
        {0xECF48BB0CB0643C7ull, true},
        {0x6C6CDC43D42BC9DAull, false}, {0x6C6CDC43DB2BC9DAull, false}, {0x6C6CDC43DA2BC9DAull, false},
        {0x6C6CDC43C92BC9DAull, false}, {0x6C6CDC43D92BC9DAull, false}, {0x6C6CDC43DE2BC9DAull, false},
        {0x6C6CDC43C02BC9DAull, false}, {0x6C6CDC43D02BC9DAull, false}, {0x6C6CDC43D72BC9DAull, false},
        {0x6C6CDC43D82BC9DAull, false}, {0x6C6CDC43D62BC9DAull, false}, {0x6C6CDC43A32BC9DAull, false},
        {0x6C6CDC43D52BC9DAull, false}, {0x6C6CDC43DF2BC9DAull, false}, {0x6C6CDC43532BC9DAull, false},
        {0x6C6CDC43C82BC9DAull, false}, {0x6C6CDC43CF2BC9DAull, false}, {0x6C6CDC43CE2BC9DAull, false},
        {0x6C6CDC43C72BC9DAull, false}, {0x6C6CDC43C22BC9DAull, false}, {0x6C6CDC43C12BC9DAull, false},
        {0x6C6CDC43C62BC9DAull, false}, {0x6C6CDC43C52BC9DAull, false}, {0x6C6CDC43C42BC9DAull, false},
        {0x6C6CDC43CA2BC9DAull, false}, {0x6C6CDC43CB2BC9DAull, false}, {0x6C6CDC43C32BC9DAull, false},
        {0x6C6CDC43F32BC9DAull, false}, {0x6C6CDC43E32BC9DAull, false}, {0x6C6CDC43F22BC9DAull, false},
        {0x6C6CDC43932BC9DAull, false}, {0x6C6CDC43832BC9DAull, false}, {0x6C6CDC43B32BC9DAull, false},
    };
    // The listed keys are all different, so once each is found, an equal count means that the
    // table holds no shader missing from this list. A new shader needs a line here.
    EXPECT_EQ(qvRenderPassShaderCount(), static_cast<int32_t>(std::size(keys)));
    for (const Case& c : keys) {
        const qvRenderPassShader* shader = qvRenderPassShaderFind(c.key);
        // A miss has to end the test, because the next line reads through the pointer.
        ASSERT_NE(shader, nullptr) << std::hex << c.key;
        EXPECT_EQ(shader->vertex, c.vertex);
    }
    EXPECT_EQ(qvRenderPassShaderFind(0), nullptr);
    // The 9-tap blur reads both weight constants, the 7-tap one only the first; the box blur none.
    const qvRenderPassShader* sep9 = qvRenderPassShaderFind(qvRenderPassPixelKey(0xB3));
    const qvRenderPassShader* sep7 = qvRenderPassShaderFind(qvRenderPassPixelKey(0x83));
    const qvRenderPassShader* box = qvRenderPassShaderFind(qvRenderPassPixelKey(0xF3));
    // The answer is a register number, or -1 when the shader does not read the constant, and a
    // caller skips the write on -1. A null shader and an unknown constant number answer -1 too, so
    // callers need no check of their own first.
    EXPECT_EQ(qvRenderPassRegister(sep9, kPassConstWeights), 3);
    EXPECT_EQ(qvRenderPassRegister(sep9, kPassConstWeight4), 4);
    EXPECT_EQ(qvRenderPassRegister(sep7, kPassConstWeight4), -1);
    EXPECT_EQ(qvRenderPassRegister(box, kPassConstWeights), -1);
    EXPECT_EQ(qvRenderPassRegister(qvRenderPassShaderFind(qvRenderPassVertexKey(0x9C)), kPassConstStep), 0);
    EXPECT_EQ(qvRenderPassRegister(sep9, kPassConstStep), -1) << "the step is the vertex shader's";
    EXPECT_EQ(qvRenderPassRegister(qvRenderPassShaderFind(qvRenderPassVertexKey(0xCB)), kPassConstStep), -1)
        << "the tone map's vertex shader reads a texture, no constant";
    EXPECT_EQ(qvRenderPassRegister(nullptr, kPassConstParam), -1);
    EXPECT_EQ(qvRenderPassRegister(sep9, 150), -1);
}

}  // namespace

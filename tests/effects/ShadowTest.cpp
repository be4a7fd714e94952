// The shadow manager on the null device: which casters it takes (distance, the full list), their strength,
// the light direction and camera it fits around them, the receivers' parameters, the terrain quads and road
// triangles it lays under them, and the frame that is updated but never drawn.

#include <gtest/gtest.h>

#include <cmath>

#include "../qvRender/RenderNullFixture.h"
#include "effects/Shadow.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

float ShadowFloat(const uint8_t* p) { return qvSysReadLEFloat(p, 0); }

class ShadowTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        GetWeatherService().Reset();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    void TearDown() override {
        GetWeatherService().Reset();
        RenderNullTest::TearDown();
    }
    // A ready manager measuring from the origin.
    static void Ready(Shadow& shadow) {
        shadow.Init();
        ASSERT_TRUE(shadow.ready);
        shadow.Enter();
        shadow.explicitFocus = true;
        shadow.focusPoint = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    }
    static void Place(qvRenderInstance& instance, float x, float y, float z) {
        instance.matrix.row[3] = qvMathVec{x, y, z, 1.0f};
    }
};

TEST_F(ShadowTest, CastersAreTakenWithinTheCasterRadiusUpToTheFullListWithTheirFadedStrength) {
    Shadow shadow;
    EXPECT_EQ(Shadow::Current(), &shadow);
    Ready(shadow);
    const struct {
        float distance;
        bool taken;
        float shade;  // the caster material's second term: 1 - strength x weight
    } cases[] = {
        {0.0f, true, 1.0f - 0.8f},          // full strength
        {18.0f, true, 1.0f - 0.8f},         // the fade starts here
        {20.0f, true, 1.0f - 0.4f},         // half way through the fade
        {22.0f, true, 1.0f},                // the radius itself is taken, at no strength
        {22.01f, false, 0.0f},
    };
    qvRenderInstance instances[5];
    int32_t taken = 0;
    for (int32_t i = 0; i < 5; ++i) {
        Place(instances[i], 0.0f, 0.0f, -cases[i].distance);
        EXPECT_EQ(shadow.RegisterCaster(&instances[i], 1.0f), cases[i].taken) << cases[i].distance;
        if (cases[i].taken) {
            const uint8_t* terms = shadow.casterMaterials[taken].parameters[0];
            EXPECT_NEAR(ShadowFloat(terms + 4), cases[i].shade, 1e-5f) << cases[i].distance;
            EXPECT_FLOAT_EQ(ShadowFloat(terms + 12), 0.3f);
            EXPECT_EQ(shadow.worldCasters[taken].material, shadow.casterMaterials[taken].body);
            ++taken;
        }
    }
    EXPECT_EQ(shadow.worldCasterCount, taken);
    // A weight scales the strength.
    qvRenderInstance half;
    EXPECT_TRUE(shadow.RegisterCaster(&half, 0.5f));
    EXPECT_NEAR(ShadowFloat(shadow.casterMaterials[taken].parameters[0] + 4), 1.0f - 0.4f, 1e-5f);
    // Hidden or missing instances cast nothing; the 26th caster is refused.
    qvRenderInstance hidden;
    hidden.flags |= kRenderInstanceHidden;
    EXPECT_FALSE(shadow.RegisterCaster(&hidden, 1.0f));
    EXPECT_FALSE(shadow.RegisterCaster(nullptr, 1.0f));
    qvRenderInstance more[kShadowWorldCasters];
    int32_t accepted = 0;
    for (qvRenderInstance& instance : more) {
        accepted += shadow.RegisterCaster(&instance, 1.0f) ? 1 : 0;
    }
    EXPECT_EQ(shadow.worldCasterCount, kShadowWorldCasters);
    EXPECT_EQ(accepted, kShadowWorldCasters - (taken + 1));
    // Disabled, nothing is taken.
    shadow.Draw();
    shadow.enabled = false;
    EXPECT_FALSE(shadow.RegisterCaster(&half, 1.0f));
}

TEST_F(ShadowTest, TheStrengthFadesWithDistanceAndGoesWithAFullHeightMapContrast) {
    Shadow shadow;
    const struct {
        float distance;
        float contrast;
        float strength;
    } cases[] = {{0.0f, 0.0f, 0.8f}, {18.0f, 0.0f, 0.8f}, {20.0f, 0.0f, 0.4f}, {22.0f, 0.0f, 0.0f},
                 {10.0f, 0.5f, 0.4f}, {10.0f, 1.0f, 0.0f}, {10.0f, -2.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(shadow.ShadowStrength(c.distance, c.contrast), c.strength, 1e-5f) << c.distance << " " << c.contrast;
    }
}

TEST_F(ShadowTest, TheLightComesFromTheSunHeldAboveTheLowestElevationOrFromTheInteriorLight) {
    const float s10 = std::sin(10.0f * 3.14159265f / 180.0f);
    const float c10 = std::cos(10.0f * 3.14159265f / 180.0f);
    const float s40 = std::sin(40.0f * 3.14159265f / 180.0f);
    const float s45 = std::sin(45.0f * 3.14159265f / 180.0f);
    const auto normalised = [](float x, float y, float z) {
        const float l = std::sqrt(x * x + y * y + z * z);
        return qvMathVec{x / l, y / l, z / l, 0.0f};
    };
    const struct {
        qvMathVec sun;
        float elevation;
        bool interior;
        qvMathVec expected;
    } cases[] = {
        {{0.0f, -1.0f, 0.0f, 0.0f}, 40.0f, false, {0.0f, -1.0f, 0.0f, 0.0f}},         // overhead: unchanged
        {{0.0f, -s10, -c10, 0.0f}, 40.0f, false, normalised(0.0f, -s40, -c10)},     // world: held at 40 degrees
        {{0.0f, -s10, -c10, 0.0f}, 45.0f, false, normalised(0.0f, -s45, -c10)},     // cockpit: at 45
        {{0.3f, -0.9f, 0.1f, 0.0f}, 40.0f, false, {0.3f, -0.9f, 0.1f, 0.0f}},       // high enough: not normalised
        {{0.0f, -s10, -c10, 0.0f}, 40.0f, true, normalised(0.1f, -1.0f, 0.1f)},     // an interior scene
    };
    for (const auto& c : cases) {
        const qvMathVec d = Shadow::LightDirection(c.sun, c.elevation, c.interior);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.elevation << " " << c.interior;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.elevation << " " << c.interior;
        EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.elevation << " " << c.interior;
        EXPECT_FLOAT_EQ(d.w, 0.0f);
    }
}

TEST_F(ShadowTest, TheBoxIsWidenedForACarOrForPlainObjectsAndTheLightCameraIsFittedAroundIt) {
    const struct {
        bool car;
        float low[3];
        float high[3];
    } cases[] = {
        {true, {-0.6f, -0.6f, -0.6f}, {1.6f, 1.6f, 1.6f}},
        {false, {-0.7f, -0.2f, -0.7f}, {1.7f, 2.7f, 1.7f}},
    };
    for (const auto& c : cases) {
        ShadowBox box;
        box.Extend(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        box.Extend(qvMathVec{1.0f, 1.0f, 1.0f, 1.0f});
        Shadow::WidenWorldBox(box, c.car);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(box.minimum[i], c.low[i]) << c.car << " " << i;
            EXPECT_FLOAT_EQ(box.maximum[i], c.high[i]) << c.car << " " << i;
            EXPECT_FLOAT_EQ(box.centre[i], (c.low[i] + c.high[i]) * 0.5f);
        }
        EXPECT_FLOAT_EQ(box.minimum.w, 1.0f);
        EXPECT_FLOAT_EQ(box.radius, c.car ? 1.1f : 1.45f);
    }
    // The sun straight overhead: the up vector becomes +x, so the light's x axis is +z; the window is the
    // box seen from above; a point of the box's centre reads the middle of the target.
    ShadowBox box;
    box.Extend(qvMathVec{-1.0f, 0.0f, -2.0f, 1.0f});
    box.Extend(qvMathVec{1.0f, 1.0f, 2.0f, 1.0f});
    Shadow::WidenWorldBox(box, true);
    ShadowLightFit fit;
    Shadow::FitLight(box, qvMathVec{0.0f, -1.0f, 0.0f, 0.0f}, 12.0f, 80.0f, 1.0f, fit);
    const qvMathVec x = qvMathMat44TransformDir(qvMathVec{0.0f, 0.0f, 1.0f, 0.0f}, fit.view);
    EXPECT_NEAR(x.x, 1.0f, 1e-5f) << "world +z is the light's x axis";
    EXPECT_NEAR(fit.width, 4.0f + 1.2f, 1e-4f) << "along z";
    EXPECT_NEAR(fit.height, 2.0f + 1.2f, 1e-4f) << "along x";
    const qvMathVec uv = qvMathMat44TransformPoint(box.centre, fit.textureMatrix);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    const qvMathVec corner = qvMathMat44TransformPoint(qvMathVec{box.maximum.x, 0.0f, box.maximum.z, 1.0f},
                                                       fit.textureMatrix);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f) << "u = x / width + 0.5";
    // The depth: a point 1 in front of the eye (the box's centre) at (1 + near) / (far - near).
    const qvMathVec depth = qvMathMat44TransformPoint(box.centre, fit.lightMatrix);
    EXPECT_NEAR(depth.z, 13.0f / 68.0f, 1e-5f);
}

TEST_F(ShadowTest, UpdateFitsTheLightAndWritesTheReceiverParametersTransposedThenDrawEmptiesTheLists) {
    Shadow shadow;
    Ready(shadow);
    qvRenderInstance instance;
    Place(instance, 3.0f, 1.0f, -2.0f);
    ASSERT_TRUE(shadow.RegisterCaster(&instance, 1.0f));
    shadow.Update(0.016f, 0.0f);
    EXPECT_TRUE(shadow.framePending);
    for (int32_t kind : {Shadow::kWorldPlain, Shadow::kWorldSkinned, Shadow::kHeightMap}) {
        const ShadowMaterial& m = shadow.receiverMaterials[kind];
        // Stored transposed: stored row c is column c, so the centre's u is its dot product with row 0.
        const qvMathVec& c = shadow.worldBox.centre;
        float u = 0.0f;
        float v = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            u += c[i] * ShadowFloat(m.parameters[0] + 4 * i);
            v += c[i] * ShadowFloat(m.parameters[0] + 16 + 4 * i);
        }
        EXPECT_NEAR(u, 0.5f, 1e-4f) << kind;
        EXPECT_NEAR(v, 0.5f, 1e-4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[0] + 4 * 4), shadow.worldLight.textureMatrix.row[1][0]) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[1] + 4 * 2), shadow.worldLight.lightMatrix.row[2][0]) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2]), 900.0f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2] + 4), 0.4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2] + 8), 1.0f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[3] + 4), shadow.worldLight.direction.y) << kind;
    }
    shadow.Draw();
    EXPECT_EQ(shadow.worldCastersDrawn, 1);
    EXPECT_EQ(shadow.worldCasterCount, 0);
    EXPECT_FALSE(shadow.framePending);
    EXPECT_FLOAT_EQ(shadow.worldBox.minimum.x, kShadowBoxEmpty);
}

TEST_F(ShadowTest, AFrameUpdatedButNotDrawnIsDiscardedByTheNextUpdate) {
    Shadow shadow;
    Ready(shadow);
    qvRenderInstance instance;
    ASSERT_TRUE(shadow.RegisterCaster(&instance, 1.0f));
    shadow.Update(0.016f, 0.0f);
    ASSERT_EQ(shadow.worldCasterCount, 1);
    shadow.Update(0.016f, 0.0f);
    EXPECT_EQ(shadow.worldCasterCount, 0) << "the second Update starts with empty lists";
    EXPECT_FALSE(shadow.carRegistered);
    EXPECT_FLOAT_EQ(shadow.worldBox.maximum.y, -kShadowBoxEmpty);
    shadow.Draw();
    EXPECT_EQ(shadow.worldCastersDrawn, 0);
}

TEST_F(ShadowTest, TerrainCellsBecomeLiftedQuadsOfOneStrip) {
    qvMathVec cells[12];
    for (int32_t i = 0; i < 12; ++i) {
        cells[i] = qvMathVec{static_cast<float>(i), static_cast<float>(10 + i), static_cast<float>(-i), 1.0f};
    }
    float positions[3 * 8] = {};
    uint16_t indices[12] = {};
    EXPECT_EQ(Shadow::WriteHeightMapQuads(cells, 3, 0.01f, positions, indices), 0);
    ASSERT_EQ(Shadow::WriteHeightMapQuads(cells, 7, 0.01f, positions, indices), 1) << "the seventh is ignored";
    const int32_t order[4] = {1, 5, 0, 2};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(positions[3 * i], cells[order[i]].x);
        EXPECT_FLOAT_EQ(positions[3 * i + 1], cells[order[i]].y + 0.01f);
        EXPECT_FLOAT_EQ(positions[3 * i + 2], cells[order[i]].z);
    }
    const uint16_t one[6] = {0, 1, 2, 3, 3, 3};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(indices[i], one[i]) << i;
    }
    ASSERT_EQ(Shadow::WriteHeightMapQuads(cells, 12, 0.01f, positions, indices), 2);
    const uint16_t two[12] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 7};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(indices[i], two[i]) << i;
    }
}

TEST_F(ShadowTest, RoadTrianglesFacingAwayFromTheLightCollapseAndTheOthersAreLifted) {
    // A kerb's face: a vertical triangle whose normal is (1, 0, 0); the light's x sets the dot.
    const qvMathVec kerb[3] = {{2.0f, 5.0f, 0.0f, 1.0f}, {2.0f, 6.0f, 0.0f, 1.0f}, {2.0f, 5.0f, 1.0f, 1.0f}};
    // The road's surface, wound either way (its normal (0, -1, 0) or (0, 1, 0) by the cross product):
    // the sun above it lights its upper side.
    const qvMathVec down[3] = {{0.0f, 5.0f, 0.0f, 1.0f}, {1.0f, 5.0f, 0.0f, 1.0f}, {0.0f, 5.0f, 1.0f, 1.0f}};
    const qvMathVec up[3] = {down[0], down[2], down[1]};
    const float s40 = std::sin(40.0f * 3.14159265f / 180.0f);
    const struct {
        const qvMathVec* triangle;
        qvMathVec light;
        bool collapsed;
        float lift[3];
        const char* what;
    } cases[] = {
        {kerb, {0.35f, -std::sqrt(1.0f - 0.35f * 0.35f), 0.0f, 0.0f}, true, {}, "dot 0.35"},
        {kerb, {0.34f, -std::sqrt(1.0f - 0.34f * 0.34f), 0.0f, 0.0f}, false, {0.01f, 0.0f, 0.0f}, "dot 0.34"},
        {kerb, {-0.9f, -std::sqrt(1.0f - 0.81f), 0.0f, 0.0f}, false, {0.01f, 0.0f, 0.0f}, "dot -0.9"},
        {down, {0.0f, -s40, -std::cos(40.0f * 3.14159265f / 180.0f), 0.0f}, false, {0.0f, 0.01f, 0.0f}, "road wound down"},
        {up, {0.0f, -1.0f, 0.0f, 0.0f}, false, {0.0f, 0.01f, 0.0f}, "road wound up, sun overhead"},
    };
    for (const auto& c : cases) {
        float positions[9] = {};
        uint16_t indices[3] = {};
        const qvMathVec four[4] = {c.triangle[0], c.triangle[1], c.triangle[2], c.triangle[0]};
        ASSERT_EQ(Shadow::WriteRoadTriangles(four, 4, c.light, 0.01f, positions, indices), 3) << "whole triangles";
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(indices[i], i);
            for (int32_t k = 0; k < 3; ++k) {
                const float expected = c.collapsed ? 0.0f : c.triangle[i][k] + c.lift[k];
                EXPECT_NEAR(positions[3 * i + k], expected, 1e-5f) << c.what << ", vertex " << i << ", axis " << k;
            }
        }
    }
}

}  // namespace

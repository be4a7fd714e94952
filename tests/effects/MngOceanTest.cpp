// The sea's projected grid: where the frustum meets the sea plane, the projector raised above the water
// and aimed along the view, the grid spread over the plane (none when the camera looks at the sky), the
// strip of 2,046 indices, and the shading block the ocean settings give.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "effects/FxSettings.h"
#include "effects/MngOcean.h"
#include "effects/WorldEffectSwitches.h"
#include "qvRender/qvRenderScene.h"

namespace {

class MngOceanTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        g_oceanFxSettings = OceanFxSettings{};
        g_worldEffectSwitches = WorldEffectSwitches{};
    }
    void TearDown() override {
        g_oceanFxSettings = OceanFxSettings{};
        g_worldEffectSwitches = WorldEffectSwitches{};
        RenderNullTest::TearDown();
    }
    // A camera at `eye` looking along `direction`, and its projection (near 1, far 5000).
    struct View {
        qvRenderCamera camera;
        qvRenderView view;
    };
    static void Look(View& v, const qvMathVec& eye, const qvMathVec& direction) {
        const qvMathVec side{1.0f, 0.0f, 0.0f, 0.0f};
        const bool vertical = std::fabs(direction.y) > 0.99f;
        v.camera.LookAt(eye, direction, vertical ? &side : nullptr);
        v.view.Init();
        v.view.camera = &v.camera;
        v.view.SetNearFar(1.0f, 5000.0f);
    }
};

TEST_F(MngOceanTest, AProjectorLowerThanTenAboveTheSeaIsRaised) {
    const struct {
        float eyeY;
        float wantY;
    } cases[] = {
        {5.0f, 6.4f},    // h = 6.8 below m = 8.2: raised by 1.4
        {3.0f, 6.4f},    // h = 4.8: raised by 3.4
        {-3.8f, 8.4f},   // below the floor, h = -2: raised by m + 4 = 12.2
        {20.0f, 20.0f},  // high enough
    };
    for (const auto& c : cases) {
        const qvMathVec eye = MngOcean::ProjectorEye(qvMathVec{7.0f, c.eyeY, 9.0f, 1.0f}, kOceanSeaHeight,
                                                     kOceanSeaHeight, 10.0f);
        EXPECT_NEAR(eye.y, c.wantY, 1e-4f) << c.eyeY;
        EXPECT_FLOAT_EQ(eye.x, 7.0f);
    }
}

TEST_F(MngOceanTest, TheProjectorAimsBelowTheEyeLookingDownAndEightyAheadLookingLevel) {
    const qvMathVec eye{10.0f, 1.2f, 20.0f, 1.0f};
    const qvMathVec down = MngOcean::ProjectorTarget(eye, qvMathVec{0.0f, -1.0f, 0.0f, 0.0f}, kOceanSeaHeight, 80.0f);
    EXPECT_FLOAT_EQ(down.x, 10.0f);
    EXPECT_FLOAT_EQ(down.y, kOceanSeaHeight);
    EXPECT_FLOAT_EQ(down.z, 20.0f);
    const qvMathVec level = MngOcean::ProjectorTarget(eye, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f}, kOceanSeaHeight, 80.0f);
    EXPECT_FLOAT_EQ(level.x, 10.0f);
    EXPECT_FLOAT_EQ(level.y, kOceanSeaHeight);
    EXPECT_FLOAT_EQ(level.z, -60.0f);
    // Looking up, the ray is mirrored in the plane: it still aims at the water.
    const qvMathVec up = MngOcean::ProjectorTarget(eye, qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, kOceanSeaHeight, 80.0f);
    EXPECT_FLOAT_EQ(up.x, 10.0f);
    EXPECT_FLOAT_EQ(up.z, 20.0f);
}

TEST_F(MngOceanTest, ACornerOnThePlaneIsAddedOnceAndItsEdgesGiveNoCrossing) {
    // A unit box with corner 0 on the plane y = 0 and every other corner above it.
    qvMathVec corners[8];
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] = qvMathVec{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
    }
    for (int32_t k = 1; k < 8; ++k) {
        corners[k].y += 0.5f;
    }
    qvMathVec points[kOceanPlanePointsMax];
    ASSERT_EQ(MngOcean::PlanePoints(corners, 0.0f, points), 1);
    EXPECT_FLOAT_EQ(points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(points[0].y, 0.0f);
    // Lowered through the plane: the four vertical edges cross it, in the edges' order.
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] = qvMathVec{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
    }
    ASSERT_EQ(MngOcean::PlanePoints(corners, 0.0f, points), 4);
    const float wantX[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // edges (0, 2), (1, 3), (4, 6), (5, 7)
    const float wantZ[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].y, 0.0f, 1e-6f) << i;
        EXPECT_FLOAT_EQ(points[i].x, wantX[i]) << i;
        EXPECT_FLOAT_EQ(points[i].z, wantZ[i]) << i;
    }
}

TEST_F(MngOceanTest, TheGridLiesOnTheSeaAheadAndNoneIsMadeLookingAtTheSky) {
    MngOcean ocean;
    EXPECT_EQ(MngOcean::Current(), &ocean);
    View v;
    Look(v, qvMathVec{0.0f, 20.0f, 0.0f, 1.0f}, qvMathVec{0.0f, -0.5f, -1.0f, 0.0f});
    ASSERT_TRUE(ocean.ComputeGrid(v.camera, v.view.matrix));
    EXPECT_GT(ocean.planePointCount, 0);
    const float* centre = ocean.vertices[kOceanGridSide * (kOceanGridSide / 2) + kOceanGridSide / 2];
    EXPECT_FLOAT_EQ(centre[1], kOceanSeaHeight);
    EXPECT_LT(centre[2], 0.0f) << "the grid lies ahead of the camera";
    for (const auto& vertex : ocean.vertices) {
        ASSERT_FLOAT_EQ(vertex[1], kOceanSeaHeight);
        ASSERT_TRUE(std::isfinite(vertex[0]) && std::isfinite(vertex[2]));
    }
    Look(v, qvMathVec{0.0f, 20.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(ocean.ComputeGrid(v.camera, v.view.matrix)) << "the camera looks at the sky";
}

TEST_F(MngOceanTest, TheStripHas2046IndicesJoiningItsRows) {
    std::vector<uint16_t> strip(kOceanGridIndices + 1, 0xFFFF);
    MngOcean::FillStripIndices(strip.data());
    EXPECT_EQ(kOceanGridIndices, 2046);
    EXPECT_EQ(strip[kOceanGridIndices], 0xFFFF) << "nothing past the 2,046";
    const struct {
        int32_t at;
        uint16_t index;
    } cases[] = {{0, 0}, {1, 32}, {2, 1}, {3, 33}, {63, 63}, {64, 63}, {65, 32}, {66, 32}, {67, 64}, {2045, 992}};
    for (const auto& c : cases) {
        EXPECT_EQ(strip[c.at], c.index) << c.at;
    }
}

TEST_F(MngOceanTest, TheShadingBlockCarriesTheFresnelTermsOfTheSettings) {
    g_oceanFxSettings.fresnel[0] = 0.2f;  // as "FXO_FRESNEL 0.2 3"
    g_oceanFxSettings.fresnel[1] = 3.0f;
    g_oceanFxSettings.specularPower = 32.0f;
    float block[12];
    MngOcean::ShadingBlock(block);
    EXPECT_FLOAT_EQ(block[0], 32.0f);
    EXPECT_FLOAT_EQ(block[1], 1.0f) << "2a / (a + b) with a = b";
    EXPECT_FLOAT_EQ(block[2], 1.0f);
    EXPECT_FLOAT_EQ(block[4], 0.25f);
    EXPECT_FLOAT_EQ(block[6], 0.8f);
    EXPECT_FLOAT_EQ(block[8], 0.2f);
    EXPECT_FLOAT_EQ(block[9], 0.8f);
    EXPECT_FLOAT_EQ(block[10], 3.0f);
}

TEST_F(MngOceanTest, TheOceansBlendIsKeptWithinZeroAndOne) {
    const struct {
        float in, out;
    } cases[] = {{0.5f, 0.5f}, {-0.2f, 0.0f}, {1.7f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        MngOcean::SetOceanBlend(c.in);
        EXPECT_FLOAT_EQ(MngOcean::OceanBlend(), c.out) << c.in;
    }
    MngOcean::SetOceanBlend(1.0f);
}

TEST_F(MngOceanTest, WithoutTheSwitchNothingIsBuilt) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    MngOcean ocean;
    ocean.Init();
    EXPECT_FALSE(ocean.ready);
    EXPECT_FALSE(ocean.batch.Created());
    g_worldEffectSwitches.oceanEnabled = true;
    ocean.Init();
    EXPECT_TRUE(ocean.ready);
    EXPECT_TRUE(ocean.batch.Created());
    ocean.Exit();
    EXPECT_FALSE(ocean.ready);
}

}  // namespace

// The sea's projected grid: where the frustum meets the sea plane, the projector raised above the water
// and aimed along the view, the grid spread over the plane (none when the camera looks at the sky), the
// strip of 2,046 indices, and the shading block the ocean settings give.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "../render/RenderServiceFixture.h"
#include "bankwriter/BankWriter.h"
#include "effects/FxSettings.h"
#include "effects/MngOcean.h"
#include "effects/MngResources.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "effects/WorldEffectSwitches.h"
#include "qvRender/qvRenderScene.h"
#include "render/GSRender.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// Runs the ocean's geometry and shading helpers on the null device. The settings and the effect
// switches are globals, so both are put back to their defaults before and after each test, and a
// test may change them freely.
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
        // A view straight up or down is parallel to the usual up vector, which leaves the camera's
        // sideways axis undefined. Such views get the x axis as their up vector instead.
        const bool vertical = std::fabs(direction.y) > 0.99f;
        v.camera.LookAt(eye, direction, vertical ? &side : nullptr);
        v.view.Init();
        // The view keeps a pointer to the camera in the same struct, so a View has to stay where
        // it is while its view is in use.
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
        // The sea lies at -1.8, so an eye at 5 is h = 6.8 above it, and the least height is m = 10
        // - 1.8 = 8.2. The eye rises by m - h = 1.4 to 6.4; at 20, h = 21.8 is enough and nothing
        // changes.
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
    // The ray meets the sea straight below the eye, so x and z stay those of the eye.
    EXPECT_FLOAT_EQ(down.y, kOceanSeaHeight);
    EXPECT_FLOAT_EQ(down.z, 20.0f);
    const qvMathVec level = MngOcean::ProjectorTarget(eye, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f}, kOceanSeaHeight, 80.0f);
    EXPECT_FLOAT_EQ(level.x, 10.0f);
    EXPECT_FLOAT_EQ(level.y, kOceanSeaHeight);
    // A level ray never meets the plane, so the target is taken 80 ahead along the view and put on
    // the sea: z = 20 - 80 = -60.
    EXPECT_FLOAT_EQ(level.z, -60.0f);
    // Looking up, the ray is mirrored in the plane: it still aims at the water.
    const qvMathVec up = MngOcean::ProjectorTarget(eye, qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, kOceanSeaHeight, 80.0f);
    // Mirrored, the upward ray points straight down, which gives the same foot point as the first
    // case.
    EXPECT_FLOAT_EQ(up.x, 10.0f);
    EXPECT_FLOAT_EQ(up.z, 20.0f);
}

TEST_F(MngOceanTest, ACornerOnThePlaneIsAddedOnceAndItsEdgesGiveNoCrossing) {
    // A unit box with corner 0 on the plane y = 0 and every other corner above it.
    qvMathVec corners[8];
    for (int32_t k = 0; k < 8; ++k) {
        // The bits of k choose the corner: 1 for x, 2 for y, 4 for z. Two corners share an edge
        // when their numbers differ in one bit.
        corners[k] = qvMathVec{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
    }
    for (int32_t k = 1; k < 8; ++k) {
        // Lifting the other seven leaves corner 0 as the box's only contact with the plane.
        corners[k].y += 0.5f;
    }
    // PlanePoints receives a bare pointer, so the caller has to provide room for the largest
    // possible count.
    qvMathVec points[kOceanPlanePointsMax];
    // Corner 0 belongs to three edges. Counted once for each it would give 3 points, so the corner
    // is reported by itself and its edges add nothing.
    ASSERT_EQ(MngOcean::PlanePoints(corners, 0.0f, points), 1);
    EXPECT_FLOAT_EQ(points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(points[0].y, 0.0f);
    // Lowered through the plane: the four vertical edges cross it, in the edges' order.
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] = qvMathVec{(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
    }
    // The box now runs from y = -1 to y = 1, so no corner lies on the plane and each vertical edge
    // is cut half-way.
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
    // The constructor makes the object current; no Init is needed for that or for the grid.
    EXPECT_EQ(MngOcean::Current(), &ocean);
    View v;
    Look(v, qvMathVec{0.0f, 20.0f, 0.0f, 1.0f}, qvMathVec{0.0f, -0.5f, -1.0f, 0.0f});
    ASSERT_TRUE(ocean.ComputeGrid(v.camera, v.view.matrix));
    EXPECT_GT(ocean.planePointCount, 0);
    // The grid has 32 vertices a side, so this is index 32 * 16 + 16 = 528, close to the middle.
    const float* centre = ocean.vertices[kOceanGridSide * (kOceanGridSide / 2) + kOceanGridSide / 2];
    EXPECT_FLOAT_EQ(centre[1], kOceanSeaHeight);
    EXPECT_LT(centre[2], 0.0f) << "the grid lies ahead of the camera";
    for (const auto& vertex : ocean.vertices) {
        ASSERT_FLOAT_EQ(vertex[1], kOceanSeaHeight);
        // A grid ray parallel to the sea would put its vertex at infinity, so every vertex is
        // checked and not just the centre.
        ASSERT_TRUE(std::isfinite(vertex[0]) && std::isfinite(vertex[2]));
    }
    // The frustum starts at y = 20 and opens upwards, so it has no point in common with the sea at
    // -1.8 and there is nothing to span a grid over.
    Look(v, qvMathVec{0.0f, 20.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(ocean.ComputeGrid(v.camera, v.view.matrix)) << "the camera looks at the sky";
}

TEST_F(MngOceanTest, TheStripHas2046IndicesJoiningItsRows) {
    // The extra last entry keeps its marker unless the fill writes too far.
    std::vector<uint16_t> strip(kOceanGridIndices + 1, 0xFFFF);
    MngOcean::FillStripIndices(strip.data());
    EXPECT_EQ(kOceanGridIndices, 2046);
    EXPECT_EQ(strip[kOceanGridIndices], 0xFFFF) << "nothing past the 2,046";
    const struct {
        int32_t at;
        uint16_t index;
    } cases[] = {{0, 0}, {1, 32}, {2, 1}, {3, 33}, {63, 63}, {64, 63}, {65, 32}, {66, 32}, {67, 64}, {2045, 992}};
    // Each of the 31 rows takes 64 indices, alternating between its upper and lower vertices, and
    // 2 more that repeat its last vertex and the next row's first: 31 * 66 = 2046. At the first
    // join 63, 63, 32, 32 form triangles without area, so nothing shows between the rows. The last
    // row has its join too, which is why the strip ends on 992.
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
    // These two equal the first and third components of the default reflection colour, 0.25 and
    // 0.8, which this test leaves unchanged.
    EXPECT_FLOAT_EQ(block[4], 0.25f);
    EXPECT_FLOAT_EQ(block[6], 0.8f);
    // The last group holds the first Fresnel value, one minus it, and the second: 0.2, 1 - 0.2 =
    // 0.8, and 3.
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
    // The blend is static and shared by the whole process, so it is set back to 1 for the tests
    // that follow.
    MngOcean::SetOceanBlend(1.0f);
}

// The water materials' layers scroll by their speeds, never wrapped: after 100 s the waves' first layer
// has moved by (9.0, 3.5); each layer keeps its weight and the block carries the scales first.
TEST_F(MngOceanTest, TheWaterLayersScrollByTheirSpeeds) {
    const struct {
        OceanWaterLayers start;
        float seconds;
        int32_t steps;
        float want[kOceanWaveLayers][2];
    } cases[] = {
        {kOceanWaveSet, 100.0f, 1, {{9.0f, 3.5f}, {7.4f, 6.7f}, {-4.0f, 15.0f}}},
        {kOceanWaveSet, 100.0f, 400, {{9.0f, 3.5f}, {7.4f, 6.7f}, {-4.0f, 15.0f}}},
        {kOceanLakeSet, 100.0f, 1, {{-3.5f, -9.0f}, {7.4f, 6.7f}, {-4.0f, 9.0f}}},
        {kOceanLakeSet, 0.0f, 1, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}},
    };
    for (const auto& c : cases) {
        // Advancing a copy keeps the case's own scales and weights as the values to compare with.
        OceanWaterLayers layers = c.start;
        // The same 100 s are taken in one step or in 400 steps of 0.25 s. Both have to give the
        // same offsets, so the scrolling does not depend on the frame rate.
        for (int32_t i = 0; i < c.steps; ++i) {
            layers.Advance(c.seconds / static_cast<float>(c.steps));
        }
        uint8_t block[64];
        // The filler makes a float that Write skips stand out, where zeroed memory could pass for
        // an offset of 0.
        std::fill(block, block + sizeof block, 0xEE);
        layers.Write(block);
        // The block is raw bytes, so each float is copied out instead of being read through a cast
        // pointer.
        const auto at = [&](int32_t i) {
            float value;
            memcpy(&value, block + 4 * i, sizeof value);
            return value;
        };
        EXPECT_FLOAT_EQ(at(0), c.start.scales[0]);
        EXPECT_FLOAT_EQ(at(1), c.start.scales[1]);
        for (int32_t k = 0; k < kOceanWaveLayers; ++k) {
            // Float 4 * (k + 1) starts layer k: its two offsets, then its weight. Layer 0 of the
            // waves moves 0.09 a second along the first axis, hence 9.0 after 100 s. The tolerance
            // covers the sum of 400 small steps.
            EXPECT_NEAR(at(4 * (k + 1)), c.want[k][0], 1e-3f) << c.steps << " layer " << k;
            EXPECT_NEAR(at(4 * (k + 1) + 1), c.want[k][1], 1e-3f) << c.steps << " layer " << k;
            EXPECT_FLOAT_EQ(at(4 * (k + 1) + 2), c.start.layers[k].weight) << k;
        }
    }
    EXPECT_FLOAT_EQ(kOceanWaveSet.layers[0].weight, 13.29f);
    EXPECT_FLOAT_EQ(kOceanLakeSet.scales[1], 0.000625f);
}

// Where the homogeneous point lands on the reflection picture, by the matrix the ocean's shading reads.
qvMathVec TextureAt(const qvMathMatrix& m, const qvMathVec& p) {
    qvMathVec out{};
    for (int32_t c = 0; c < 4; ++c) {
        // The point is a row vector multiplied from the left, so row 3 of the matrix holds the
        // translation.
        out[c] = p.x * m.row[0][c] + p.y * m.row[1][c] + p.z * m.row[2][c] + p.w * m.row[3][c];
    }
    // The division by w is what makes points at different depths comparable; the sea point and the
    // sky point below have different ones.
    return qvMathVec{out.x / out.w, out.y / out.w, 0.0f, 1.0f};
}

// The sea mirrors the sky: the point of the sea where the view's centre meets it lands in the middle of
// the reflection, and every point of the sky along the ray the sea bounces lands where the sea point does.
TEST_F(MngOceanTest, TheReflectionShowsAtEachPointOfTheSeaTheSkyItsRayBouncesTo) {
    const struct {
        qvMathVec eye;
        qvMathVec direction;
    } cases[] = {
        {{0.0f, 8.0f, 0.0f, 1.0f}, {0.0f, -0.3f, -1.0f, 0.0f}},
        {{120.0f, 40.0f, -75.0f, 1.0f}, {0.6f, -0.5f, 0.4f, 0.0f}},
        {{-30.0f, 1.5f, 12.0f, 1.0f}, {-1.0f, -0.05f, 0.2f, 0.0f}},
    };
    const float sea = kOceanSeaHeight;
    for (const auto& c : cases) {
        View v;
        Look(v, c.eye, c.direction);
        qvRenderCamera mirror;
        MngOcean::MirrorCamera(v.camera, sea, mirror);
        // Mirroring in the plane keeps x and z and turns y into 2 * sea - y: an eye at 8 goes to
        // -3.6 - 8 = -11.6.
        EXPECT_NEAR(mirror.Position().y, 2.0f * sea - c.eye.y, 1e-4f);
        EXPECT_NEAR(mirror.Position().x, c.eye.x, 1e-4f);
        qvRenderView mirrorView;
        mirrorView.Init();
        mirrorView.camera = &mirror;
        // The mirrored view uses the same near and far distances as Look, so the two projections
        // match.
        mirrorView.SetNearFar(1.0f, 5000.0f);
        qvMathMatrix texture;
        MngOcean::ReflectionTextureMatrix(mirror.view, mirrorView.matrix, texture);

        const qvMathVec f = c.direction;
        // Follows the view direction down to the sea, which needs f.y below 0. In the first case t
        // = (-1.8 - 8) / -0.3, about 32.7, so the centre lies near z = -32.7.
        const float t = (sea - c.eye.y) / f.y;
        const qvMathVec centre{c.eye.x + f.x * t, sea, c.eye.z + f.z * t, 1.0f};
        const qvMathVec at = TextureAt(texture, centre);
        EXPECT_NEAR(at.x, 0.5f, 1e-3f) << c.eye.x;
        EXPECT_NEAR(at.y, 0.5f, 1e-3f) << c.eye.x;

        // A sea point off the centre, and the sky 500 m along the ray it bounces towards the eye's view.
        const qvMathVec off{centre.x + 3.0f, sea, centre.z - 2.0f, 1.0f};
        // The incoming ray from the eye to the sea point. Its y is negative, so subtracting it
        // below sends the bounced ray upwards while x and z carry on.
        qvMathVec in{off.x - c.eye.x, off.y - c.eye.y, off.z - c.eye.z, 0.0f};
        const float length = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
        const qvMathVec sky{off.x + 500.0f * in.x / length, off.y - 500.0f * in.y / length,
                            off.z + 500.0f * in.z / length, 1.0f};
        const qvMathVec a = TextureAt(texture, off);
        const qvMathVec b = TextureAt(texture, sky);
        // The mirrored eye, the sea point and the sky point lie on one line, so the mirrored
        // camera sees both at the same place on the picture. This is what lets the sea read its
        // reflection by its own position.
        EXPECT_NEAR(a.x, b.x, 1e-3f) << c.eye.x;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << c.eye.x;
        // Rules out a matrix that sends every point to the middle, which would pass the checks
        // above.
        EXPECT_NE(a.x, 0.5f) << "off the centre";
    }
}

TEST_F(MngOceanTest, TheReflectionClearsToTheReflectionColourInBytes) {
    const struct {
        float colour[4];
        uint8_t want[4];
    } cases[] = {
        {{0.25f, 0.25f, 0.8f, 1.0f}, {64, 64, 204, 255}},  // the defaults
        {{-1.0f, 2.0f, 0.5f, 0.0f}, {0, 255, 128, 0}},     // clamped; 127.5 + 0.5 truncated
        {{0.999f, 0.001f, 0.0019f, 1.0f}, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        std::copy(c.colour, c.colour + 4, g_oceanFxSettings.reflectionColor);
        uint8_t out[4] = {};
        // Each component is clamped to 0..1, multiplied by 255 and rounded by adding 0.5 before
        // the cut: 0.25 gives 64.25 and so 64, while 0.0019 gives 0.98 and so 0.
        MngOcean::ReflectionClearColour(out);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i], c.want[i]) << c.colour[0] << " component " << i;
        }
    }
}

TEST_F(MngOceanTest, TheSecondShadingBlockCarriesTheNormalScalesTheOriginAndTheAttenuations) {
    g_oceanFxSettings.normalMapLowRes = 0.002f;
    g_oceanFxSettings.blurrinessAttenuation = 0.5f;
    float block[12];
    // The two arguments, 2000 and -40, come out unchanged at indices 6 and 7. Index 0 is the
    // low-resolution normal scale and index 8 the blurriness attenuation set above.
    MngOcean::SurfaceBlock(2000.0f, -40.0f, block);
    const float want[12] = {0.002f, 0.01f, 0.25f, 0.0f, 1.4796402e-05f, 1.8084491e-05f, 2000.0f, -40.0f,
                            0.5f,   0.001f, 0.001f, 0.0f};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(block[i], want[i]) << i;
    }
}

// The ocean over the render service and its shared resources: built only with the switch and the ocean
// resource loaded, its first layer showing "RefMapOcean", drawn into by the scene "SEAREF_F".
class OceanReflectionTest : public RenderServiceFixture {
protected:
    void SetUp() override {
        RenderServiceFixture::SetUp();
        g_oceanFxSettings = OceanFxSettings{};
        g_worldEffectSwitches = WorldEffectSwitches{};
        ASSERT_TRUE(render->Init(nullptr));
        started = true;
    }
    void TearDown() override {
        // The ocean resource belongs to a process-wide service, so it is unloaded here, before the
        // base fixture takes down the render service. The rendering modes that the HDR test
        // changes are put back as well.
        COceanResource& ocean = GetMngResourcesService().ocean;
        ocean.Unload();
        ocean.loaded = false;
        g_oceanFxSettings = OceanFxSettings{};
        g_worldEffectSwitches = WorldEffectSwitches{};
        GetRenderService().renderingMode = 0;
        GetRenderService().previousRenderingMode = 0;
        RenderServiceFixture::TearDown();
    }
    // The ocean resource, with a river bank whose model's first material "vague" has a layer block
    // (id 187, 64 bytes) when `withRiver`.
    void LoadOcean(bool withRiver = false) {
        COceanResource& ocean = GetMngResourcesService().ocean;
        if (withRiver) {
            // The bank is kept in the fixture because LoadImages is handed a pointer to its bytes,
            // which a local buffer would not keep alive past this function.
            river = RiverBank();
        }
        ASSERT_TRUE(ocean.LoadImages(nullptr, 0, withRiver ? river.data() : nullptr,
                                     withRiver ? static_cast<uint32_t>(river.size()) : 0));
        // Set by hand, because the images are loaded directly here; the clean-up likewise clears
        // it after Unload.
        ocean.loaded = true;
    }
    static ByteBuffer RiverBank() {
        std::string error;
        BankWriter writer;
        const std::vector<uint8_t> picture = TextureBuildImage(
            {TexturePixels{4, 4, std::vector<uint32_t>(16, 0xC0402010u)}}, TextureImageDesc{qvRenderHashName("WAVE0"), 1},
            &error);
        EXPECT_FALSE(picture.empty()) << error;
        writer.Add("WAVE0", picture.data(), picture.size(), kRiverBankKind, kRiverTextureType);
        MaterialDesc vague;
        vague.key = qvRenderHashName("vague");
        vague.name = "vague";
        MaterialSlotDesc wave;
        wave.texture = qvRenderHashName("WAVE0");
        // The second slot is left empty on purpose: it is where the ocean puts its reflection.
        vague.layers = {{wave, MaterialSlotDesc{}}};
        MaterialParameterDesc layers;
        layers.identifier = 187;
        // 64 bytes is also the size of the block that the water layers are written to in the
        // scrolling test.
        layers.data.assign(64, 0);
        vague.parameters = {layers};
        const std::vector<uint8_t> model = MaterialBuildImage({vague}, &error);
        EXPECT_FALSE(model.empty()) << error;
        writer.Add("river.2dm", model.data(), model.size(), kRiverBankKind, kRiverModelType);
        ByteBuffer image;
        EXPECT_TRUE(writer.Build(image, &error)) << error;
        return image;
    }
    // The handle in slot `slot` of a material's first layer.
    static uint32_t MaterialSlotHandle(const qvRenderModel& material, int32_t slot) {
        // Each step falls back to an empty object or to 0, so a material without a layer gives
        // handle 0 instead of a read through null.
        const qvRenderObject block = material.Valid() ? material.GetObject(0) : qvRenderObject{};
        const uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
        return layer ? qvSysReadLE32(layer + kLayerSlots + slot * kSlotSize + kSlotTexture) : 0;
    }
    ByteBuffer river;
    // The link handle in a slot of the ocean material's layer.
    static uint32_t SlotHandle(MngOcean& ocean, int32_t slot) {
        const qvRenderModel model = qvRenderModel::FromBank(ocean.material, ocean.materialBody);
        const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
        const uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
        return layer ? qvSysReadLE32(layer + kLayerSlots + slot * kSlotSize + kSlotTexture) : 0;
    }
    static uint32_t TargetHandle(const qvRenderTarget* target) {
        // Two slots show the same picture when their link handles are equal, so the tests compare
        // this with the handles held by the materials. A target without a texture or bitmap gives
        // 0.
        const qvRenderTexture* texture = qvRenderTarget::GetTexture(target);
        return texture && texture->bitmap ? qvSysReadLE32(texture->bitmap + kBitmapLink) : 0;
    }
};

TEST_F(OceanReflectionTest, NothingIsBuiltWithoutTheSwitchOrTheOceanResource) {
    const struct {
        bool enabled;
        bool loaded;
        bool ready;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        g_worldEffectSwitches.oceanEnabled = c.enabled;
        if (c.loaded) {
            LoadOcean();
        }
        MngOcean ocean;
        ocean.Init();
        EXPECT_EQ(ocean.ready, c.ready) << c.enabled << c.loaded;
        EXPECT_EQ(ocean.batch.Created(), c.ready) << c.enabled << c.loaded;
        EXPECT_EQ(ocean.farSceneSet, c.ready) << c.enabled << c.loaded;
        // Exit also runs on an ocean that never became ready, and has to leave its flags cleared
        // there too.
        ocean.Exit();
        EXPECT_FALSE(ocean.ready);
        EXPECT_FALSE(ocean.farSceneSet);
        EXPECT_FALSE(GetMngResourcesService().ocean.dependants.Contains(&ocean)) << "left the dependants";
        // The second case needs the resource absent, so what the first one loaded has to go before
        // the loop continues.
        GetMngResourcesService().ocean.Unload();
        GetMngResourcesService().ocean.loaded = false;
    }
}

TEST_F(OceanReflectionTest, TheSeaShowsTheReflectionTargetAndFollowsItWhenItIsMadeAgain) {
    g_worldEffectSwitches.oceanEnabled = true;
    LoadOcean(true);
    COceanResource& resource = GetMngResourcesService().ocean;
    MngOcean ocean;
    ocean.Init();
    ASSERT_TRUE(ocean.ready);
    EXPECT_STREQ(ocean.farScene.name, "SEAREF_F");
    // The far scene draws into the target that the sea's materials sample, so both sides have to
    // name the same one.
    EXPECT_EQ(ocean.farScene.targets[0], resource.ReflectionTarget());
    EXPECT_EQ(ocean.farScene.camera, &ocean.farCamera);
    EXPECT_NE(qvRenderGetSceneList().scenes.Find(static_cast<qvRenderSceneEntry*>(&ocean.farScene)), nullptr)
        << "in the scene list";
    // The default blue of the reflection colour is 0.8, and 0.8 * 255 = 204.
    EXPECT_EQ(ocean.farScene.viewport->colour[2], 204) << "cleared to the reflection colour";
    // Checked first, since two missing textures would both give handle 0 and the comparison below
    // would hold for nothing.
    ASSERT_NE(TargetHandle(resource.ReflectionTarget()), 0u);
    EXPECT_EQ(SlotHandle(ocean, 0), TargetHandle(resource.ReflectionTarget()));
    ASSERT_TRUE(ocean.waveMaterial.Valid());
    EXPECT_EQ(MaterialSlotHandle(ocean.waveMaterial, 1), TargetHandle(resource.ReflectionTarget()))
        << "the waves show the reflection in their second slot";
    EXPECT_TRUE(resource.dependants.Contains(&ocean));

    // An HDR change makes the reflection again in the other format: the ocean is told with context 2.
    GetRenderService().renderingMode = 1;
    GetRenderService().previousRenderingMode = 0;
    // The two modes now differ, so the resource builds the target again. Its dependants have to be
    // told, because the scene and the materials still refer to the old one.
    EXPECT_TRUE(resource.OnRenderSettingsChanged(0));
    ASSERT_NE(resource.ReflectionTarget(), nullptr);
    EXPECT_EQ(resource.Reflection().TextureFormat(), 19) << "made again";
    // All three users have to follow the new target: the scene that draws it, the ocean's own
    // material and the waves' second slot.
    EXPECT_EQ(ocean.farScene.targets[0], resource.ReflectionTarget());
    EXPECT_EQ(SlotHandle(ocean, 0), TargetHandle(resource.ReflectionTarget()));
    EXPECT_EQ(MaterialSlotHandle(ocean.waveMaterial, 1), TargetHandle(resource.ReflectionTarget()))
        << "the waves follow the new reflection";
    ocean.Exit();
}

// The sea surface marks a stencil bit of its own; the shore and the foam, and the waves, draw only where
// it is set.
TEST_F(OceanReflectionTest, TheSeaMarksItsStencilBitAndTheWavesDrawOnlyOverIt) {
    g_worldEffectSwitches.oceanEnabled = true;
    LoadOcean(true);
    int32_t reserved = -1;
    {
        MngOcean ocean;
        // The bit is reserved by the constructor, so it is already there before Init.
        ASSERT_GE(ocean.stencilBit, 0);
        reserved = ocean.stencilBit;
        MngOcean second;
        EXPECT_NE(second.stencilBit, ocean.stencilBit) << "the bit is reserved";
        ocean.Init();
        ASSERT_TRUE(ocean.ready);
        const uint8_t* sea = ocean.materialBody;
        const uint32_t bit = 1u << ocean.stencilBit;
        EXPECT_EQ(sea[kMaterialStencilMode], 1);
        EXPECT_EQ(sea[kMaterialStencilOps + 2], 2) << "replaced where drawn";
        EXPECT_EQ(sea[kMaterialStencilOps + 3], 7) << "always";
        // The sea writes its own bit alone and leaves the other stencil bits as they were.
        EXPECT_EQ(qvSysReadLE32(sea + kMaterialStencilWriteMask), bit);
        const uint8_t* wave = ocean.waveMaterial.body;
        EXPECT_EQ(wave[kMaterialStencilOps + 3], 2) << "equal";
        EXPECT_EQ(qvSysReadLE32(wave + kMaterialStencilReadMask), bit);
        // The waves test the sea's bit but write none, so they cannot widen the area the sea has
        // marked.
        EXPECT_EQ(qvSysReadLE32(wave + kMaterialStencilWriteMask), 0u);
        EXPECT_EQ(wave[kMaterialSrcBlend], 5);
        EXPECT_EQ(wave[kMaterialDestBlend], 6);
        ocean.Exit();
    }
    // The inner block has ended and both oceans are gone, so the bit must be free again and come
    // back as the first one handed out.
    const int32_t again = GetRenderService().AllocMaskBit();
    EXPECT_EQ(again, reserved) << "given back by the destructor";
    GetRenderService().FreeMaskBit(again);
}

// A world model's water materials: the waves and the lakes draw the ocean's, the shore and the foam are
// kept to the sea's stencil; the rest is left alone.
TEST_F(OceanReflectionTest, TheWorldsWaterMaterialsAreSwappedAndTheFoamStencilled) {
    const char* const names[] = {"vague", "Lac", "Bord_blanc", "Ecume", "Route"};
    std::vector<MaterialDesc> descs;
    for (const char* name : names) {
        MaterialDesc m;
        m.key = qvRenderHashName(name);
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName("SEA");
        m.layers = {{slot}};
        descs.push_back(m);
    }
    // Swapping depends on the river being loaded and stencilling on the flag passed in; the last
    // case shows that the foam is stencilled even without a river.
    const struct {
        bool river;
        bool stencil;
        bool swapped;
        bool stencilled;
    } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, true}};
    for (const auto& c : cases) {
        g_worldEffectSwitches.oceanEnabled = true;
        LoadOcean(c.river);
        std::string error;
        std::vector<uint8_t> image = MaterialBuildImage(descs, &error);
        ASSERT_FALSE(image.empty()) << error;
        qvRenderMaterialBank bank;
        ASSERT_TRUE(qvRenderResource::Load2DM(bank, image.data(), static_cast<uint32_t>(image.size())));
        qvRenderObjectBank model;
        const auto body = [&](const char* name) { return qvRenderModel::Find(bank, qvRenderHashName(name)).body; };
        const uint8_t* foam = body("Ecume");
        // The foam's own state is noted before any binding, because binding changes these bytes in
        // the bank itself and they could not be compared afterwards.
        const uint32_t ownReadMask = qvSysReadLE32(foam + kMaterialStencilReadMask);
        const uint8_t ownMode = foam[kMaterialStencilMode];
        const uint8_t ownFunction = foam[kMaterialStencilOps + 3];
        const uint32_t ownReference = qvSysReadLE32(foam + kMaterialStencilRef);
        MngOcean ocean;
        ocean.BindWaterMaterials(model, bank, c.stencil);
        // A bind before Init must do nothing: the ocean has no materials of its own yet for the
        // model to be redirected to.
        EXPECT_EQ(model.RedirectCount(), 0) << "nothing before the ocean is ready";
        EXPECT_EQ(foam[kMaterialStencilMode], ownMode);
        ocean.Init();
        ASSERT_TRUE(ocean.ready);
        ocean.BindWaterMaterials(model, bank, c.stencil);
        const COceanResource& resource = GetMngResourcesService().ocean;
        // A redirect belongs to the model and is looked up by the body of the bank's material;
        // null means that the material draws as itself.
        const qvRenderModel* wave = model.RedirectOf(body("vague"));
        const qvRenderModel* lake = model.RedirectOf(body("Lac"));
        if (c.swapped) {
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(wave->body, resource.RiverLoaded() ? ocean.waveMaterial.body : nullptr);
            ASSERT_NE(lake, nullptr);
            EXPECT_EQ(lake->body, resource.RiverClone().body) << "the river's clone";
        } else {
            EXPECT_EQ(wave, nullptr);
            EXPECT_EQ(lake, nullptr) << "no clone: the lake keeps its own";
        }
        EXPECT_EQ(model.RedirectOf(body("Route")), nullptr);
        for (const char* name : {"Bord_blanc", "Ecume"}) {
            const uint8_t* b = body(name);
            // The shore and the foam keep their own material and are only edited in place, so they
            // must not have a redirect.
            EXPECT_EQ(model.RedirectOf(b), nullptr) << name;
            EXPECT_EQ(qvSysReadLE32(b + kMaterialStencilReadMask), c.stencilled ? 1u << ocean.stencilBit : ownReadMask)
                << name;
            EXPECT_EQ(b[kMaterialStencilMode], c.stencilled ? 1 : ownMode) << name;
            EXPECT_EQ(b[kMaterialStencilOps + 3], c.stencilled ? 2 : ownFunction) << name;
            // The reference has all bits set and the read mask keeps only the sea's, so the equal
            // test passes exactly where that bit is set, whichever bit the ocean was given.
            EXPECT_EQ(qvSysReadLE32(b + kMaterialStencilRef), c.stencilled ? 0xFFFFFFFFu : ownReference) << name;
            if (c.stencilled) {
                EXPECT_EQ(qvSysReadLE32(b + kMaterialStencilWriteMask), 0u) << name << " writes no stencil";
            }
        }
        EXPECT_EQ(body("Route")[kMaterialStencilMode], ownMode) << "other materials keep their stencil";
        ocean.Exit();
        bank.Unload();
        // The next case loads the ocean with another choice of river, so this one's resource is
        // dropped first.
        GetMngResourcesService().ocean.Unload();
        GetMngResourcesService().ocean.loaded = false;
    }
}

}  // namespace

// The sea's clip plane on the null device: the hook gives the device the plane and switches it on for
// the scenes drawn through the main scene's camera while the map shows it, and off after their lists;
// the render lists hold it while the map's manager lives. The plane itself lies under the waves in the
// camera's clip space.

#include <gtest/gtest.h>

#include <cmath>

#include "hud/MapSeaClip.h"
#include "hud/MngCamGPS.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"

#include "../qvRender/RenderNullFixture.h"

namespace {

class MapSeaClipTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    void TearDown() override {
        qvRenderGetDrawState().scene = nullptr;
        RenderNullTest::TearDown();
    }
};

TEST_F(MapSeaClipTest, TheMainCamerasScenesAreClippedWhileThePlaneShows) {
    qvRenderCamera mainCamera;
    qvRenderCamera otherCamera;
    qvRenderScene main;
    main.camera = &mainCamera;
    qvRenderScene prePass;  // another pass through the same camera
    prePass.camera = &mainCamera;
    qvRenderScene screen;  // drawn in screen units
    screen.camera = &mainCamera;
    screen.word = 1;
    qvRenderScene other;
    other.camera = &otherCamera;
    qvRenderScene sky;  // the same camera, another projection
    sky.camera = &mainCamera;
    sky.view.matrix.row[2].z = 0.5f;
    MapSeaClip clip;
    clip.scene = &main;
    const float plane[4] = {0.1f, 0.9f, -0.2f, 3.0f};
    struct Case {
        const char* name;
        qvRenderScene* drawn;
        bool shown;
        bool clipped;
    };
    const Case cases[] = {
        {"the main scene", &main, true, true},
        {"a pass of the main camera", &prePass, true, true},
        {"a screen scene", &screen, true, false},
        {"another camera's scene", &other, true, false},
        {"another projection", &sky, true, false},
        {"the plane hidden", &main, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Null().renderStates[kGfxStateClipPlaneEnable] = 0;
        std::fill(std::begin(Null().clipPlanes[0]), std::end(Null().clipPlanes[0]), 0.0f);
        clip.Set(plane, c.shown);
        qvRenderGetDrawState().scene = c.drawn;
        EXPECT_TRUE(clip.Call(0));
        EXPECT_EQ(Null().renderStates[kGfxStateClipPlaneEnable], c.clipped ? 1u : 0u);
        if (c.clipped) {
            for (int32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(Null().clipPlanes[0][i], plane[i]);
            }
        }
        EXPECT_TRUE(clip.Second(0));
        EXPECT_EQ(Null().renderStates[kGfxStateClipPlaneEnable], 0u);
    }
}

TEST_F(MapSeaClipTest, TheListsHoldTheHookWhileTheMapDoes) {
    {
        MapSeaClip clip;
        ASSERT_TRUE(clip.Install());
        EXPECT_EQ(qvRenderGetListsHook(), &clip);
        MapSeaClip second;
        EXPECT_FALSE(second.Install()) << "one hook at a time";
        second.Remove();
        EXPECT_EQ(qvRenderGetListsHook(), &clip) << "a hook that is not the lists' leaves them alone";
    }
    EXPECT_EQ(qvRenderGetListsHook(), nullptr) << "gone with its owner";
}

// Where a world point lands through a view-projection, as the vertex shaders place it: p x M.
qvMathVec ThroughViewProjection(const qvMathMatrix& m, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    float out[4] = {};
    for (int32_t j = 0; j < 4; ++j) {
        for (int32_t i = 0; i < 4; ++i) {
            const qvMathVec& row = m.row[i];
            const float v[4] = {row.x, row.y, row.z, row.w};
            out[j] += p[i] * v[j];
        }
    }
    return qvMathVec{out[0], out[1], out[2], out[3]};
}

// The plane's height: the sea level, less half the waves, less 0.1 at the Close view's altitude and
// 7.5 from H0 + 2000 up; what lies above it is kept (positive), below it clipped.
TEST_F(MapSeaClipTest, ThePlaneLiesUnderTheWavesInTheCamerasClipSpace) {
    MngCamGPS gps;
    gps.seaLevel = -1.8f;
    gps.waveHeight = 2.0f;
    qvMathMatrix turn;
    qvMathMatrixSetRotationX(turn, 0.7f);
    qvMathMatrix move;
    qvMathMatrixSetTranslation(move, qvVec3{3.0f, -40.0f, 12.0f});
    qvMathMatrix view;
    qvMathMatrixMultiply(view, move, turn);
    qvMathMatrix projection{};  // w = view z, depth 0..w
    projection.row[0] = qvMathVec{1.5f, 0, 0, 0};
    projection.row[1] = qvMathVec{0, 2.0f, 0, 0};
    projection.row[2] = qvMathVec{0, 0, 1.001f, 1.0f};
    projection.row[3] = qvMathVec{0, 0, -0.1f, 0};
    qvMathMatrixMultiply(gps.viewProjection, view, projection);
    struct Case {
        float aboveH0;  // the camera's altitude
        float height;   // where the plane lies
    };
    // H1 lies 300 above H0 (MngCamGPSTest's camera).
    const Case cases[] = {{300.0f, -1.8f - 1.0f - 0.1f}, {2000.0f, -1.8f - 1.0f - 7.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aboveH0);
        MapCameraState camera;
        camera.current = true;
        camera.view = camera.previousView = 5;
        const float heights[6] = {6000000.0f, 6000300.0f, 6001500.0f, 6006000.0f, 6060000.0f, 26000000.0f};
        std::copy(std::begin(heights), std::end(heights), camera.heights);
        camera.altitude = heights[0] + c.aboveH0;
        gps.Step(0.016f, camera);
        ASSERT_EQ(gps.clipPlaneShown, 1);
        EXPECT_TRUE(gps.seaClip.enabled) << "the hook has the plane the manager placed";
        for (const float x : {-30.0f, 0.0f, 25.0f}) {
            for (const float z : {-20.0f, 5.0f, 60.0f}) {
                const qvMathVec above = ThroughViewProjection(gps.viewProjection, x, c.height + 0.05f, z);
                const qvMathVec below = ThroughViewProjection(gps.viewProjection, x, c.height - 0.05f, z);
                const float* plane = gps.seaClip.plane;
                const float a = plane[0] * above.x + plane[1] * above.y + plane[2] * above.z + plane[3] * above.w;
                const float b = plane[0] * below.x + plane[1] * below.y + plane[2] * below.z + plane[3] * below.w;
                EXPECT_GT(a, 0.0f) << x << ", " << z;
                EXPECT_LT(b, 0.0f) << x << ", " << z;
            }
        }
    }
    // Off the map the hook lets everything through.
    gps.Step(0.016f, MapCameraState{});
    EXPECT_FALSE(gps.seaClip.enabled);
}

}  // namespace

// The map camera: its views and zoom steps, the transition clock and easing, the path over the globe,
// the end callback and the turned views.

#include <cmath>
#include <string>
#include <vector>

#include "camera/CCameraGPS.h"
#include "camera/CameraTestSupport.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathMatrix.h"
#include "vmfwriter/VMFWriter.h"

namespace {

// CountEnd reaches the camera as a bare function pointer with two numbers, so what it saw has to
// land in globals. SetUp zeroes both; within one test the count runs on across cameras.
int g_endCalls = 0;
uintptr_t g_endFirst = 0;
void CountEnd(uintptr_t first, uintptr_t) {
    ++g_endCalls;
    g_endFirst = first;
}

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Resets the GPS camera's links on both sides of a test. Several tests install lambdas as links,
// and one left in place would give later tests a globe, a world size or display zones they did not
// ask for.
class CameraGpsTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        GetGpsCameraLinks() = GpsCameraLinks{};
        g_endCalls = 0;
        g_endFirst = 0;
    }
    void TearDown() override {
        GetGpsCameraLinks() = GpsCameraLinks{};
        CameraTest::TearDown();
    }
    // Steps the camera until its transition ends; the seconds it took.
    static float RunTransition(CCameraGPS& camera, float dt) {
        // The cap of 1000 steps turns a transition that never ends into a failed expectation
        // instead of a hang. The sum counts whole steps, so it can exceed the real duration by up
        // to one dt: the caller that checks it steps by 0.05 and allows 0.051.
        float t = 0.0f;
        for (int i = 0; i < 1000 && camera.InTransition; ++i) {
            camera.Update(false, dt, 0);
            t += dt;
        }
        return t;
    }
};

TEST_F(CameraGpsTest, ZoomStepsBetweenTheFiveViewsAndTransitionsLastTheirTime) {
    struct Case {
        int32_t from;
        bool in;
        bool answered;
        int32_t to;
        float seconds;
    };
    const Case cases[] = {
        {1, true, true, 2, 1.5f},   {2, false, true, 1, 1.5f}, {3, true, true, 4, 1.25f},
        {4, true, true, 5, 1.25f},  {5, false, true, 4, 1.25f}, {5, true, false, 5, 0.0f},
        {1, false, false, 1, 0.0f}, {0, true, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        CCameraGPS camera;
        camera.View = camera.PreviousView = c.from;
        EXPECT_EQ(c.in ? camera.ZoomIn() : camera.ZoomOut(), c.answered) << c.from;
        EXPECT_EQ(camera.View, c.to) << c.from;
        EXPECT_EQ(camera.InTransition, c.answered) << c.from;
        if (c.answered) {
            EXPECT_FLOAT_EQ(camera.Duration, c.seconds) << c.from;
            // Views 1, 2 and 4 could zoom in from rest, so for those rows only the running
            // transition explains the refusal. The refused call must also leave Duration and the
            // clock alone, because the next line times the same transition.
            EXPECT_FALSE(camera.ZoomIn()) << "no zoom while a transition runs";
            EXPECT_NEAR(RunTransition(camera, 0.05f), c.seconds, 0.051f) << c.from;
            EXPECT_FLOAT_EQ(camera.RawProgress, 1.0f);
        }
    }
}

TEST_F(CameraGpsTest, EasingOfEachKindOfTransition) {
    struct Case {
        int32_t from;
        int32_t to;
        float expected;  // at half time
    };
    const float pi = 3.14159265f;
    // Half time is 0.5, and pi / 16 is pi times 0.5 to the fourth power: leaving the fixed view
    // starts very slowly, at (1 - 0.9808) / 2 = 0.0096. Going back to it gives the mirror value,
    // 0.9904, and the change between views 3 and 4 follows a sine, sin(pi / 4) = 0.7071, which is
    // fast at first.
    const Case cases[] = {
        {0, 4, (1.0f - std::cos(pi / 16.0f)) * 0.5f},
        {4, 0, (1.0f + std::cos(pi / 16.0f)) * 0.5f},
        {3, 4, std::sin(pi / 4.0f)},
    };
    for (const Case& c : cases) {
        CCameraGPS camera;
        camera.SetView(c.from, c.to);
        camera.Update(false, camera.Duration * 0.5f, 0);
        EXPECT_FLOAT_EQ(camera.RawProgress, 0.5f);
        EXPECT_NEAR(camera.EasedProgress, c.expected, 1e-5f) << c.from << "->" << c.to;
    }
    CCameraGPS camera;
    camera.SetView(0, 4);
    camera.Update(false, camera.Duration * 0.5f, 0);
    EXPECT_NEAR(camera.EasedProgress, 0.0096f, 0.0001f);
}

TEST_F(CameraGpsTest, NoTimeFromTheFixedViewStepsByThePhysicsPeriod) {
    CCameraGPS camera;
    camera.SetView(0, 4);
    // A zero time step still moves the clock when the transition leaves the fixed view, while the
    // one between views 3 and 4 stays at 0. The check asks only that Elapsed grew, not by how
    // much.
    camera.Update(false, 0.0f, 0);
    EXPECT_GT(camera.Elapsed, 0.0f);
    CCameraGPS other;
    other.SetView(3, 4);
    other.Update(false, 0.0f, 0);
    EXPECT_EQ(other.Elapsed, 0.0f);
}

TEST_F(CameraGpsTest, EndCallbackRunsOnceAlsoWhenDeactivated) {
    CCameraGPS camera;
    camera.SetView(4, 5);
    camera.SetEndCallback(&CountEnd, 7, 8);
    RunTransition(camera, 0.1f);
    camera.Update(false, 0.1f, 0);
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_endFirst, 7u);

    CCameraGPS stopped;
    stopped.SetView(4, 3);
    stopped.SetEndCallback(&CountEnd, 9, 0);
    stopped.Update(false, 0.1f, 0);
    // Cutting a running transition short counts as its end: the callback runs here with its own
    // first number, 9. The second Deactivate and the Update after it find no transition and must
    // not run it again.
    stopped.Deactivate();
    EXPECT_FALSE(stopped.InTransition);
    EXPECT_EQ(g_endCalls, 2);
    EXPECT_EQ(g_endFirst, 9u);
    stopped.Deactivate();
    stopped.Update(false, 0.1f, 0);
    EXPECT_EQ(g_endCalls, 2);
}

TEST_F(CameraGpsTest, QueuedChangeStartsAtActivationWithItsCallback) {
    CCameraGPS camera;
    camera.QueueViewChange(2, 4, &CountEnd, 3, 0);
    camera.Activate();
    EXPECT_TRUE(camera.InTransition);
    EXPECT_EQ(camera.PreviousView, 2);
    EXPECT_EQ(camera.View, 4);
    EXPECT_EQ(camera.QueuedFromView, camera.QueuedToView);
    RunTransition(camera, 0.1f);
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_endFirst, 3u);
}

TEST_F(CameraGpsTest, SpacePathStartsAndEndsAtItsTwoPoses) {
    GetGpsCameraLinks().globeTransform = [](qvMathMatrix& m) {
        qvMathMat44Identity(m);
        qvMathMatrixSetRotationY(m, 0.4f);
        m.row[3] = qvMathVec{100.0f, -6000000.0f, 50.0f, 1.0f};
        return true;
    };
    GetGpsCameraLinks().worldExtent = [](float& x, float& z, float& sector) {
        x = 40000.0f;
        z = 30000.0f;
        sector = 6144.0f;
        return true;
    };
    CCameraGPS camera;
    camera.Activate();
    camera.SpaceAngle = 30.0f;
    const qvMathVec focus{2000.0f, 10.0f, 3000.0f, 1.0f};
    const int32_t others[] = {2, 3, 4, 5};
    for (int32_t other : others) {
        const GpsPose space = camera.ViewPose(1, focus);
        const GpsPose ground = camera.ViewPose(other, focus);
        // Near 6,000,000 neighbouring floats are 0.5 apart, so poses worked out around the globe's
        // centre cannot be compared much more finely than one unit. Progress 0 must give the pose
        // of the view left and 1 that of the view reached.
        EXPECT_LT(Distance(camera.SpacePath(1, focus, other, focus, 0.0f).eye, space.eye), 1.0f) << other;
        EXPECT_LT(Distance(camera.SpacePath(1, focus, other, focus, 1.0f).eye, ground.eye), 1.0f) << other;
        EXPECT_LT(Distance(camera.SpacePath(other, focus, 1, focus, 1.0f).eye, space.eye), 1.0f) << other;
        // Halfway the eye stays over the globe between the two heights.
        const GpsPose half = camera.SpacePath(other, focus, 1, focus, 0.5f);
        const float r = Distance(half.eye, camera.SpaceTarget);
        EXPECT_GT(r, Distance(ground.eye, camera.SpaceTarget) - 1.0f) << other;
        EXPECT_LT(r, Distance(space.eye, camera.SpaceTarget) + 1.0f) << other;
        EXPECT_TRUE(std::isfinite(half.eye.x) && std::isfinite(half.up.y)) << other;
    }
    EXPECT_GT(camera.ViewDistances[4], camera.ViewDistances[1]);
    EXPECT_FLOAT_EQ(camera.ViewDistances[5], kGpsSpaceHeight);
}

TEST_F(CameraGpsTest, LeavingSpaceForTheFixedViewPassesTheIslandViewHalfway) {
    CCameraGPS camera;
    const qvMathVec eye{10.0f, 20.0f, 30.0f, 1.0f};
    camera.SetFixedPose(qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, eye, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 900.0f,
                        1.0f, 1.5f);
    camera.SetView(1, 0);
    // The change from space to the fixed view has the island pose, view 2, as a waypoint at half
    // time. At the end the check is tighter, 0.001 instead of 1, because the stored eye itself has
    // to come back, along with the far plane of 900.
    camera.Update(false, camera.Duration * 0.5f, 0);
    const GpsPose island = camera.ViewPose(2, camera.Focus);
    EXPECT_LT(Distance(camera.Eye, island.eye), 1.0f);
    RunTransition(camera, 0.05f);
    EXPECT_LT(Distance(camera.Eye, eye), 1e-3f);
    EXPECT_FLOAT_EQ(camera.FarPlane, 900.0f);
}

TEST_F(CameraGpsTest, FocusViewsTiltAndTurnWithPitchAndYaw) {
    CCameraGPS camera;
    const qvMathVec focus{100.0f, 5.0f, -40.0f, 1.0f};
    camera.SetFocus(focus);
    const GpsPose tilted = camera.ViewPose(4, focus);
    // Taking d from the pose itself keeps the checks independent of the view's distance. With no
    // pitch set the eye sits 25 degrees off the vertical towards +z, so the offset over d is (0,
    // 0.906, 0.423).
    const float d = Distance(tilted.eye, focus);
    const float tilt = 25.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR((tilted.eye.y - focus.y) / d, std::cos(tilt), 1e-4f);
    EXPECT_NEAR((tilted.eye.z - focus.z) / d, std::sin(tilt), 1e-4f);
    EXPECT_NEAR(tilted.farPlane, 4.0f * d, 1e-2f);
    EXPECT_NEAR(tilted.nearPlane, 0.01f * d, 1e-4f);

    // A pitch replaces the 25 degrees and is not added to them: the offset over d becomes (0,
    // 0.995, 0.0998), the cosine and sine of 0.1 alone.
    camera.Pitch = 0.1f;
    const GpsPose pitched = camera.ViewPose(4, focus);
    EXPECT_NEAR(pitched.eye.x - focus.x, 0.0f, 1e-3f);
    EXPECT_NEAR((pitched.eye.y - focus.y) / d, std::cos(0.1f), 1e-4f);
    EXPECT_NEAR((pitched.eye.z - focus.z) / d, std::sin(0.1f), 1e-4f);

    // SetHeading takes degrees and Yaw keeps radians. A quarter turn carries the horizontal part
    // of the offset from +z to +x and leaves the tilt as it was.
    camera.SetHeading(90.0f);
    EXPECT_NEAR(camera.Yaw, 3.14159265f / 2.0f, 1e-6f);
    const GpsPose turned = camera.ViewPose(4, focus);
    EXPECT_NEAR((turned.eye.x - focus.x) / d, std::sin(0.1f), 1e-4f);
    EXPECT_NEAR(turned.eye.z - focus.z, 0.0f, 1e-2f);

    // The space and island views do not turn.
    EXPECT_LT(Distance(camera.ViewPose(2, focus).eye, CCameraGPS().ViewPose(2, focus).eye), 1e-3f);
}

TEST_F(CameraGpsTest, DisplayZonesFlattenTheTwoNearestViews) {
    GetGpsCameraLinks().displayZones = [] { return true; };
    CCameraGPS camera;
    const qvMathVec focus{0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t view : {4, 5}) {
        const GpsPose pose = camera.ViewPose(view, focus);
        // With the focus at the origin, atan2 of the eye's z and y is the tilt from the vertical:
        // 0.1 degree in views 4 and 5 while the link answers true, and still 25 in view 3.
        EXPECT_NEAR(std::atan2(pose.eye.z, pose.eye.y), 0.1f * 3.14159265f / 180.0f, 1e-5f) << view;
    }
    const GpsPose far = camera.ViewPose(3, focus);
    EXPECT_NEAR(std::atan2(far.eye.z, far.eye.y), 25.0f * 3.14159265f / 180.0f, 1e-5f);
}

TEST_F(CameraGpsTest, ViewNamesDistancesAndFactors) {
    CCameraGPS camera;
    const char* names[] = {"Fixed View", "Space View", "Island View", "Far View", "Medium View", "Close View"};
    const float factors[] = {0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.1f};
    for (int32_t v = 0; v < 6; ++v) {
        camera.View = v;
        EXPECT_STREQ(camera.GetViewName(), names[v]);
        EXPECT_FLOAT_EQ(camera.GetViewFactor(), factors[v]);
    }
    camera.View = 9;
    EXPECT_STREQ(camera.GetViewName(), "");
    EXPECT_FLOAT_EQ(camera.GetViewFactor(), 1.0f);
    camera.View = camera.PreviousView = 2;
    camera.SetView(2, 4);
    camera.Update(false, camera.Duration * 0.5f, 0);
    EXPECT_FLOAT_EQ(camera.GetViewDistance(), 0.5f * 600.0f + 0.5f * 150.0f);
    EXPECT_FALSE(camera.IsSpaceView());
}

TEST_F(CameraGpsTest, FactoryBuildsTheMapCamera) {
    CCameraBase* camera = CreateCameraOfType(kCameraGps);
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(dynamic_cast<CCameraGPS*>(camera), nullptr);
    EXPECT_STREQ(camera->Name, "GPS");
    delete camera;
}

TEST_F(CameraGpsTest, FlashZoomIsSixMinusTheViewAndTheFixedViewLeavesIt) {
    qvFlashHost host;
    qvFlashInstallHost(&host);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(VMFWriter::Build("stage 320 240\nrate 4\nframe\n", image, &error)) << error;
    const qvFlashSettings& settings = qvFlashGetLibrary().settings;
    const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
                        qvFlashGetMemorySize(settings, image.data(), image.size());
    // Rounds the size up to whole 8-byte words, which also aligns the block for the player built
    // inside it. The block, the image and the host are locals, so the player is destroyed and the
    // host uninstalled before the test returns.
    std::vector<uint64_t> block(size / 8 + 1, 0);
    qvFlashHandle movie =
        qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), size, image.data(), image.size(), "map");
    ASSERT_NE(movie, nullptr);
    qvFlashAdvance(movie, 0, true, false);
    CCameraGPS camera;
    for (int32_t view = 1; view <= 5; ++view) {
        camera.View = view;
        camera.UpdateFlashZoom(movie);
        EXPECT_EQ(qvFlashGetVariableInt(movie, "/:WhatZoom"), 6 - view) << view;
    }
    // View 5 left the variable at 1. Six minus the view would write 6 for view 0, so reading 1
    // shows that nothing was written.
    camera.View = 0;
    camera.UpdateFlashZoom(movie);
    EXPECT_EQ(qvFlashGetVariableInt(movie, "/:WhatZoom"), 1) << "the fixed view leaves it";
    qvFlashDestroyPlayer(movie);
    qvFlashInstallHost(nullptr);
}

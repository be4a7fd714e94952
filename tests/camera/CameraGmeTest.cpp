// The editor-view camera: its modes and map scale, the pan's braking, the tilt and heading bounds, the
// instant-challenge zone and the camera without an editor.

#include <cmath>

#include "camera/CCameraGME.h"
#include "camera/CameraTestSupport.h"

// Runs the camera on replaced links: the display choice is recorded and the sector size is fixed
// at 6144, the number many expected values build on. The links are global, so they are reset both
// before and after each test.
class CameraGmeTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        GetGmeCameraLinks() = GmeCameraLinks{};
        // No display has been asked for yet; the value is static, so the last test's choice would
        // otherwise remain.
        Display() = -1;
        GetGmeCameraLinks().worldDisplay = [](int32_t which) { Display() = which; };
        GetGmeCameraLinks().sectorSize = [] { return 6144.0f; };
    }
    void TearDown() override {
        GetGmeCameraLinks() = GmeCameraLinks{};
        CameraTest::TearDown();
    }
    static int32_t& Display() {
        static int32_t which = -1;
        return which;
    }
    // Carries data both ways: tests put input, zone and flags in, and the camera writes mapScale
    // back. A camera uses it only once its Editor points here.
    GmeEditorView editor;
};

TEST_F(CameraGmeTest, ModesSetHeightPlanesDisplayAndMapScale) {
    CCameraGME camera;
    camera.Editor = &editor;
    // Top and edit heights are a ground distance divided by this tangent, so they follow the
    // camera's field of view.
    const float tanHalf = std::tan(camera.fov * 0.5f);
    camera.SetEditMode(kGmeModeOverview);
    // 7.5 sectors of 6144 units, which is 46080.
    EXPECT_FLOAT_EQ(camera.Target.x, 7.5f * 6144.0f);
    EXPECT_FLOAT_EQ(camera.Target.z, 26000.0f);
    EXPECT_FLOAT_EQ(camera.Height, 105000.0f);
    EXPECT_FLOAT_EQ(camera.FarTuning, 2200000.0f);
    EXPECT_FLOAT_EQ(editor.mapScale, 500.0f);
    EXPECT_EQ(Display(), kGmeDisplayFar);
    camera.Update(false, 0.02f, 0);
    EXPECT_FLOAT_EQ(camera.FarPlane, 2200000.0f);
    // The tilt is measured from straight down. At pi/128, about 1.4 degrees, the cosine is about
    // 0.9997, so the eye stands near 104968 above the target.
    EXPECT_NEAR(camera.Eye.y - camera.Target.y, 105000.0f * std::cos(3.14159265f / 128.0f), 1.0f);

    camera.SetEditMode(kGmeModeTop);
    EXPECT_FLOAT_EQ(camera.Height, 6144.0f / tanHalf * 0.7f);
    EXPECT_FLOAT_EQ(editor.mapScale, 35.0f);
    EXPECT_EQ(Display(), kGmeDisplayNear);

    camera.SetEditMode(kGmeModeEdit);
    EXPECT_FLOAT_EQ(camera.Height, 560.0f / tanHalf);
    EXPECT_FLOAT_EQ(camera.MaxHeight, camera.Height);
    EXPECT_EQ(Display(), kGmeDisplayEdit);
    camera.Update(false, 0.02f, 0);
    // In edit mode the map scale follows the height, from 2.5 at the lowest to 9.5 at the highest.
    // It is written by Update, so each check needs one first.
    EXPECT_NEAR(editor.mapScale, 9.5f, 1e-4f) << "at the maximum height";
    EXPECT_NEAR(camera.NearPlane, camera.Height * 0.07f, 1e-3f);
    camera.Height = 50.0f;
    // A step of zero time recomputes the scale for the new height without moving the camera.
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(editor.mapScale, 2.5f, 1e-4f) << "at the minimum height";
    camera.Deactivate();
    EXPECT_EQ(Display(), kGmeDisplayRestore);
}

TEST_F(CameraGmeTest, PanBrakesToRestAndTheTargetStaysOnTheGround) {
    CCameraGME camera;
    camera.Editor = &editor;
    camera.SetEditMode(kGmeModeEdit);
    camera.Height = 50.0f;
    const float dt = 1.0f / (50.0f * 0.6f);  // a = 1 at this height
    camera.PanSpeedZ = 10.0f;
    // The speed falls by a fixed 5 a step, not by half, and stops at 0 without turning negative.
    const float expected[] = {5.0f, 0.0f, 0.0f};
    // Ground below zero: the target is held at 0 here, while the 12 set later is followed exactly.
    queries.terrain = -3.0f;
    for (float e : expected) {
        camera.PanMove(dt);
        EXPECT_FLOAT_EQ(camera.PanSpeedZ, e);
    }
    camera.Update(false, 0.02f, 0);
    EXPECT_FLOAT_EQ(camera.Target.y, 0.0f) << "never below 0";
    queries.terrain = 12.0f;
    camera.Update(false, 0.02f, 0);
    EXPECT_FLOAT_EQ(camera.Target.y, 12.0f);
}

TEST_F(CameraGmeTest, TiltAndHeadingStayInTheirRanges) {
    CCameraGME camera;
    camera.Editor = &editor;
    // Off, so that only the held inputs move the tilt.
    camera.AutoTilt = false;
    editor.input[kGmeTiltUp] = 255;
    editor.input[kGmeTurnRight] = 255;
    // 500 steps of 0.05 make 25 seconds at full input, long enough to reach the tilt limit and to
    // test the heading's wrap within one full turn either way.
    for (int i = 0; i < 500; ++i) {
        camera.PanMove(0.05f);
        EXPECT_LE(camera.Tilt, kGmeMaxTilt);
        EXPECT_GT(camera.ViewHeading, -6.28318531f);
        EXPECT_LT(camera.ViewHeading, 6.28318531f);
    }
    EXPECT_FLOAT_EQ(camera.Tilt, kGmeMaxTilt);
    // Released before the opposite input is pressed, so the two do not work against each other.
    editor.input[kGmeTiltUp] = 0;
    editor.input[kGmeTiltDown] = 255;
    for (int i = 0; i < 500; ++i) {
        camera.PanMove(0.05f);
    }
    EXPECT_FLOAT_EQ(camera.Tilt, kGmeMinTilt);
    // The auto tilt waits its delay, then tilts down to the minimum.
    camera.Tilt = 0.5f;
    camera.AutoTilt = true;
    camera.AutoTiltDelay = 1.0f;
    camera.PanMove(0.5f);
    // Only half of the one-second delay has passed, so the tilt has not moved, although the
    // tilt-down input is still held.
    EXPECT_FLOAT_EQ(camera.Tilt, 0.5f);
}

TEST_F(CameraGmeTest, InstantChallengeUndoesAMoveOutOfItsZone) {
    CCameraGME camera;
    camera.Editor = &editor;
    editor.instantChallenge = true;
    editor.zone = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    camera.Height = 1000.0f;
    // Starts 7 units inside the limit of 5347, so the coming pan towards negative z crosses it in
    // one step.
    camera.SetTarget(qvMathVec{0.0f, 0.0f, -5340.0f, 1.0f});
    editor.input[kGmeForward] = 255;
    camera.PanSpeedZ = -500.0f;
    camera.PanMove(0.1f);
    // The whole step is taken back; a clamp to the edge would have given -5347 instead.
    EXPECT_FLOAT_EQ(camera.Target.z, -5340.0f) << "past 5347 units: undone";
    editor.instantChallenge = false;
    // The same held input now passes the limit, which shows that the flag and not the zone alone
    // holds the camera.
    camera.PanMove(0.1f);
    EXPECT_LT(camera.Target.z, -5347.0f);
}

// Editor stays null throughout, so the mode change and both updates must work without it. The
// target keeps its place, yet the eye and the frame are still built.
TEST_F(CameraGmeTest, WithoutAnEditorTheCameraStaysButBuildsItsView) {
    CCameraGME camera;
    camera.SetEditMode(kGmeModeEdit);
    camera.SetTarget(qvMathVec{100.0f, 0.0f, 200.0f, 1.0f});
    camera.Update(false, 0.1f, 0);
    camera.Update(false, 0.1f, 0);
    EXPECT_FLOAT_EQ(camera.Target.x, 100.0f);
    EXPECT_FLOAT_EQ(camera.Target.z, 200.0f);
    EXPECT_GT(camera.Eye.y, camera.Target.y);
    EXPECT_FLOAT_EQ(camera.frame.row[3].y, camera.Eye.y);
}

TEST_F(CameraGmeTest, ZoomOutRequestRisesToTheMaximumHeightAndEnds) {
    CCameraGME camera;
    camera.Editor = &editor;
    camera.SetEditMode(kGmeModeEdit);
    camera.Height = 60.0f;
    camera.ZoomOutRequest = true;
    // The count bounds the loop at 40 seconds of zooming, so a request that never ended would fail
    // the check below instead of hanging.
    for (int i = 0; i < 2000 && camera.ZoomOutRequest; ++i) {
        camera.Zoom(0.02f);
    }
    EXPECT_FALSE(camera.ZoomOutRequest);
    EXPECT_FLOAT_EQ(camera.Height, camera.MaxHeight);
    editor.input[kGmeZoomIn] = 255;
    for (int i = 0; i < 2000; ++i) {
        camera.Zoom(0.02f);
    }
    EXPECT_FLOAT_EQ(camera.Height, kGmeMinHeight);
}

// The challenge editor's view: the service's editor-view camera takes its record and the overview; when
// the editor goes, the camera lets go of the record and asks for the player's view back.
TEST_F(CameraGmeTest, TheEditorOpensTheServicesCameraOnItsRecordAndClosesIt) {
    // Asked before AddBuiltIns on purpose, while the service has no camera to open.
    EXPECT_FALSE(OpenEditorCamera(&editor, kGmeModeOverview)) << "a service without cameras has none";
    AddBuiltIns();
    LoadSets("views 0 1\nsetzero 9997 12\nset 9999\ncamera 0 CAR FAR\ncamera 1 CAR NEAR\n");
    GSCamera& s = GetCameraService();
    // The request takes effect at the next FrameUpdate. View 1 is chosen so that the return at the
    // end differs from the list's first view.
    s.RequestView(1);
    s.FrameUpdate(0.02f);
    const CCameraBase* before = s.GetCurrentCamera();
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(OpenEditorCamera(&editor, kGmeModeOverview));
    CCameraGME* camera = GetEditorCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(s.GetCurrentCamera(), camera);
    EXPECT_EQ(camera->Editor, &editor);
    EXPECT_EQ(camera->EditMode, kGmeModeOverview);
    // Activation sets the lowest height, so the mode's height must be applied after it.
    EXPECT_FLOAT_EQ(camera->Height, 105000.0f) << "the overview's height, not the activation's lowest";
    EXPECT_FLOAT_EQ(editor.mapScale, 500.0f);
    camera->Update(false, 0.02f, 0);
    EXPECT_GT(camera->Eye.y, 100000.0f) << "the island seen from high above";

    CloseEditorCamera();
    EXPECT_EQ(camera->Editor, nullptr) << "the record goes with the editor";
    // Closing only leaves a request, so the editor-view camera is replaced at the following
    // FrameUpdate.
    EXPECT_EQ(s.PendingCameraId, 1) << "the player's view is asked back";
    s.FrameUpdate(0.02f);
    EXPECT_EQ(s.GetCurrentCamera(), before);
}

// The player's side of the camera service: the pad record, the look actions and the mouse look, the view
// change and the look back, the camera button's long press, the seat, and the replay director.

#include <set>

#include "camera/CameraTestSupport.h"
#include "camera/ReplayCameraSettings.h"
#include "qvMath/qvCRand.h"

namespace {

// Views 0 far, 1 near, 3 cockpit for cars; 10 the back view, which returns to 0; 2 is nobody's.
const char* const kViewsText = R"(
views 0 1 3
setzero 9997 12
set 9999
camera 0 FAR
  BackViewType 10
camera 1 NEAR
  BackViewType 10
camera 3 COCKPIT
  Flags 0x50017
  BackViewType 10
camera 10 BACK
  BackViewType 0
)";

}  // namespace

class CameraControlsTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        AddBuiltIns();
        LoadSets(kViewsText);
        GSCamera& s = GetCameraService();
        s.Car = AsCar(car);
        s.FollowPlayerCar = false;
        s.SetFollowedCar(AsCar(car));
        s.PlayerViewChange = true;
        s.SetCameraById(0, 0, 1.0f);
        Follow(ScriptedVehicle());
    }
    // One frame of the game: the service's input work, then the car-state update's frame.
    void Frame() {
        GSCamera& s = GetCameraService();
        s.Update(kFrame, 0.0f);
        s.FrameUpdate(kFrame);
    }
    static constexpr float kFrame = 1.0f / 60.0f;
    FakeCar car{1001, false};
};

TEST_F(CameraControlsTest, PadSticksKeepADifferenceOfAtLeastThreeTenths) {
    struct Case {
        float right, left;
        float expected;
    };
    const Case cases[] = {{0.3f, 0.0f, 0.3f}, {0.29f, 0.0f, 0.0f}, {0.0f, 0.3f, -0.3f}, {0.0f, 0.29f, 0.0f},
                          {0.8f, 0.5f, 0.3f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        Input().pad = {{"STICK_0_RIGHT", c.right}, {"STICK_0_LEFT", c.left}, {"STICK_1_FORWARD", 0.9f},
                       {"BUTTON_0", 1.0f}, {"POV_0_LEFT", 1.0f}};
        const CameraPadState pad = GSCamera::ReadPad(GetCameraService().input);
        EXPECT_NEAR(pad.axes[0], c.expected, 1e-6f) << c.right << " " << c.left;
        EXPECT_TRUE(pad.triggerPressed[1]);
        EXPECT_FALSE(pad.triggerPressed[0]);
        EXPECT_TRUE(pad.buttons[kPadButton0]);
        EXPECT_FALSE(pad.buttons[kPadButton7]);  // a control the pad lacks reads as not held
        EXPECT_EQ(pad.pairs[0], 1);
        EXPECT_EQ(pad.pairs[2], -1);
    }
}

TEST_F(CameraControlsTest, MouseLookAloneClampsTheLookAmounts) {
    GSCamera& s = GetCameraService();
    Input().actions[kCameraLookRight] = CameraActionState{true, 0.8f, true, false};
    Input().actions[kCameraLookUp] = CameraActionState{true, 0.5f, true, false};
    s.Update(kFrame, 0.0f);
    // The actions write their own signs, unclamped.
    EXPECT_FLOAT_EQ(s.LookRight, -0.8f);
    EXPECT_FLOAT_EQ(s.LookUp, -0.5f);
    EXPECT_FALSE(s.LookActive);

    Input().actions[kCameraLookRight] = CameraActionState{};
    Input().actions[kCameraLookUp] = CameraActionState{};
    Input().mouse.present = true;
    Input().mouse.left = 0.5f;
    Input().mouse.up = 0.02f;
    Input().mouse.buttons[0] = true;
    s.Update(kFrame, 0.0f);
    EXPECT_TRUE(s.LookActive);
    EXPECT_GE(s.LookUp, 0.0f);
    EXPECT_LE(s.LookDown, 0.0f);
    EXPECT_GE(s.LookLeft, 0.0f);
    EXPECT_LE(s.LookRight, 0.0f);
    EXPECT_NEAR(s.LookLeft, 0.5f * 0.5f * 0.2f, 1e-6f);
    for (int i = 0; i < 100; ++i) {
        s.Update(kFrame, 0.0f);
    }
    EXPECT_FLOAT_EQ(s.LookLeft, 1.0f);  // held at 1 - the dead zone

    // The look reset zeroes all four.
    Input().mouse = CameraMouseState{};
    Input().actions[kCameraLookReset] = CameraActionState{true, 1.0f, true, true};
    s.Update(kFrame, 0.0f);
    EXPECT_TRUE(s.LookReset);
    EXPECT_EQ(s.LookLeft, 0.0f);
}

TEST_F(CameraControlsTest, ChangeViewMovesToTheNextViewOnTheNextFrameButNotUnderTheEditorView) {
    GSCamera& s = GetCameraService();
    ASSERT_STREQ(s.CurrentCamera->Name, "FAR");
    Input().changeView = true;
    s.Update(kFrame, 0.0f);
    EXPECT_TRUE(s.NextViewRequest);
    EXPECT_STREQ(s.CurrentCamera->Name, "FAR");
    Input().changeView = false;
    s.FrameUpdate(kFrame);
    EXPECT_STREQ(s.CurrentCamera->Name, "NEAR");
    EXPECT_FALSE(s.NextViewRequest);
    EXPECT_EQ(s.GetCurrentViewId(), 1);

    // With the editor's view camera current the button does nothing.
    CCameraBase* gme = s.FindCamera(AsCar(car), kCameraGme);
    ASSERT_NE(gme, nullptr);
    s.SetCamera(gme, 0, 1.0f);
    Input().changeView = true;
    Frame();
    Frame();
    EXPECT_EQ(s.CurrentCamera, gme);
    EXPECT_FALSE(s.NextViewRequest);
}

TEST_F(CameraControlsTest, LookBackDoesNotStackAndReleasingReturnsToTheBackViewsView) {
    GSCamera& s = GetCameraService();
    s.NextView(0, 1.0f);
    ASSERT_STREQ(s.CurrentCamera->Name, "NEAR");
    Input().lookBack = true;
    Frame();
    EXPECT_STREQ(s.CurrentCamera->Name, "BACK");
    EXPECT_TRUE(s.InBackView);
    // Still held, or both look actions held: no second back view.
    Input().actions[kCameraLookLeft] = CameraActionState{true, 1.0f, true, false};
    Input().actions[kCameraLookRight] = CameraActionState{true, 1.0f, true, false};
    Frame();
    Frame();
    EXPECT_STREQ(s.CurrentCamera->Name, "BACK");
    EXPECT_FALSE(s.BackViewRequest);
    // The view change waits while the back view is shown.
    Input().changeView = true;
    Frame();
    EXPECT_STREQ(s.CurrentCamera->Name, "BACK");
    Input().changeView = false;
    Input().lookBack = false;
    Input().actions[kCameraLookLeft] = CameraActionState{};
    Frame();
    EXPECT_FALSE(s.InBackView);
    EXPECT_STREQ(s.CurrentCamera->Name, "FAR");  // the back camera names view 0
}

TEST_F(CameraControlsTest, LongPressTogglesOnceAPressAndShowsTheIconOnce) {
    GSCamera& s = GetCameraService();
    const bool lockAtStart = GetCameraCarShared().lockMode;
    // The controller's count: up while held, stuck once the service used the press, 0 when let go.
    auto hold = [&](float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.1f) {
            ScriptedInput& in = Input();
            in.heldTime = in.heldTime >= 0.0f ? in.heldTime + 0.1f : -1.0f;
            s.Update(0.1f, 0.0f);
        }
        Input().heldTime = 0.0f;
    };
    hold(1.5f);
    EXPECT_EQ(GetCameraCarShared().lockMode, !lockAtStart);
    ASSERT_EQ(Input().icons.size(), 1u);
    EXPECT_EQ(Input().icons[0], lockAtStart ? "unlocked" : "locked");
    hold(0.5f);  // a short press changes nothing
    EXPECT_EQ(Input().icons.size(), 1u);
    hold(1.5f);
    EXPECT_EQ(GetCameraCarShared().lockMode, lockAtStart);
    ASSERT_EQ(Input().icons.size(), 2u);
    EXPECT_EQ(Input().icons[1], lockAtStart ? "locked" : "unlocked");
}

TEST_F(CameraControlsTest, SeatPositionScalesByItsLimits) {
    struct Case {
        float f, u;
        float forward, up;
    };
    const Case cases[] = {{1.0f, -1.0f, 0.05f, -0.05f}, {-1.0f, 1.0f, -0.15f, 0.01f}, {0.5f, 0.0f, 0.025f, 0.0f},
                          {3.0f, -3.0f, 0.05f, -0.05f}};
    GSCamera& s = GetCameraService();
    for (const Case& c : cases) {
        s.SetSeatOffset(c.f, c.u);
        EXPECT_FLOAT_EQ(s.SeatPosForward, c.forward) << c.f;
        EXPECT_FLOAT_EQ(s.SeatPosUp, c.up) << c.u;
    }
}

TEST_F(CameraControlsTest, FreeCameraRequestsParkAndRestoreTheGameValue) {
    GSCamera& s = GetCameraService();
    float value = 7.0f;
    s.input.parkedValue = &value;
    s.FreeCamRequest = 2;  // on: the value is parked
    s.Update(kFrame, 0.0f);
    EXPECT_TRUE(s.EditorFreeCamera);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(s.FreeCamRequest, 0);
    s.FreeCamRequest = 1;  // off now, on again the next frame
    s.Update(kFrame, 0.0f);
    EXPECT_FALSE(s.EditorFreeCamera);
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(s.FreeCamRequest, 2);
    s.Update(kFrame, 0.0f);
    EXPECT_TRUE(s.EditorFreeCamera);
    s.FreeCamRequest = 5;  // flips
    s.Update(kFrame, 0.0f);
    EXPECT_FALSE(s.EditorFreeCamera);
    EXPECT_EQ(value, 7.0f);
    s.input.parkedValue = nullptr;
}

class CameraDirectorTest : public CameraControlsTest {
protected:
    void SetUp() override {
        CameraControlsTest::SetUp();
        qvCRandSeed(1);
        saved = g_replayCameraSettings;
        g_replayCameraSettings.swapTime[0] = 1.0f;
        g_replayCameraSettings.swapTime[1] = 2.0f;
    }
    void TearDown() override {
        g_replayCameraSettings = saved;
        qvCRandSeed(1);
        CameraControlsTest::TearDown();
    }
    ReplayCameraSettings saved;
};

TEST_F(CameraDirectorTest, KindTwoComesOnlyWhenForced) {
    GSCamera& s = GetCameraService();
    s.StartDirector(true, false);
    std::set<int32_t> kinds;
    for (int i = 0; i < 400; ++i) {
        s.ShotNext = true;
        s.Step(0.01f, 0.0f, 0);
        kinds.insert(s.ShotKind);
        EXPECT_NE(s.ShotKind, 2);
    }
    EXPECT_EQ(kinds.size(), 5u);
    s.ForcedShotKind = 2;
    s.ShotNext = true;
    s.Step(0.01f, 0.0f, 0);
    EXPECT_EQ(s.ShotKind, 2);
}

TEST_F(CameraDirectorTest, RatioTwoGivesThreeRoadShotsInARow) {
    GSCamera& s = GetCameraService();
    g_replayCameraSettings.frequency[0] = 2;
    g_replayCameraSettings.frequency[1] = 0;
    s.StartDirector(true, true);
    s.ForcedShotKind = -1;
    int32_t roadShots = 0;
    for (int shot = 0; shot < 3; ++shot) {
        s.ShotNext = true;
        s.ShotKind = 5;  // the previous kind; the draw never repeats it and never gives 2
        s.Step(0.01f, 0.0f, 0);
        ASSERT_NE(s.ShotKind, 5);
        roadShots += s.CurrentCamera->Type == 9 ? 1 : 0;
    }
    EXPECT_EQ(roadShots, 3);
    EXPECT_EQ(s.RoadShotCount, 3);
    // The fourth chooses a family instead: no road shot counted, and no cockpit under noCockpit.
    s.ShotNext = true;
    s.Step(0.01f, 0.0f, 0);
    EXPECT_EQ(s.RoadShotCount, 0);
    EXPECT_FALSE(s.CurrentCamera->Flags & IS_COCKPIT);
    // The shot length lies between the swap times.
    EXPECT_GE(s.ShotLength, 1.0f);
    EXPECT_LT(s.ShotLength, 2.0f);
}

TEST_F(CameraDirectorTest, ForceNextShotStepsAndWrapsAndHoldShotRepeats) {
    GSCamera& s = GetCameraService();
    s.StartDirector(true, false);
    struct Step {
        int32_t kind, subKind;
        bool result;
    };
    const Step steps[] = {{0, -1, true}, {1, -1, true}, {3, -1, true}, {4, -1, true}, {5, -1, true},
                          {5, 0, true},  {5, 1, true},  {5, 2, true},  {5, 3, true},  {0, -1, false}};
    for (const Step& step : steps) {
        EXPECT_EQ(s.NextReplayCamera(), step.result);
        EXPECT_EQ(s.ForcedShotKind, step.kind);
        EXPECT_EQ(s.ForcedShotSubKind, step.subKind);
        EXPECT_TRUE(s.ShotNext);
        EXPECT_FLOAT_EQ(s.ShotTime, s.ShotLength + 1.0f);
    }

    s.StartDirector(true, false);
    s.ShotNext = true;
    s.Step(0.01f, 0.0f, 0);
    const int32_t kind = s.ShotKind;
    s.HoldShot(true);
    for (int i = 0; i < 5; ++i) {
        s.Step(0.01f, 0.0f, 0);
        EXPECT_EQ(s.ShotKind, kind);
        s.ShotNext = true;
    }
    s.HoldShot(false);
    EXPECT_EQ(s.ForcedShotKind, -1);
    EXPECT_FALSE(s.ShotNext);
}

TEST_F(CameraDirectorTest, TheViewDrawGivesUpWhenNoViewFitsAndKeepsTheCamera) {
    GSCamera& s = GetCameraService();
    s.CurrentCamera = s.PreviousCamera = nullptr;  // the records are loaded anew
    LoadSets("views 20 21\nsetzero 9997 12\nset 9999\ncamera 0 FAR\n");  // no view has a camera
    s.SetCameraById(0, 0, 1.0f);
    CCameraBase* before = s.CurrentCamera;
    ASSERT_NE(before, nullptr);
    s.StartDirector(true, false);
    s.ForcedShotKind = 5;       // no road shot
    s.ForcedShotSubKind = 2;    // the random view draw
    s.ShotNext = true;
    s.Step(0.01f, 0.0f, 0);     // ends: the draws are bounded
    EXPECT_EQ(s.CurrentCamera, before);
}

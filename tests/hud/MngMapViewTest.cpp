// The map view without the running game: the focus controller's animated moves, pan speeds, drag,
// edge scrolling and bounds, the ground under the pointer, and the map view's commands and states.

#include <gtest/gtest.h>

#include <cmath>

#include "effects/SunFlare.h"
#include "flash/GServiceFlash.h"
#include "hud/MngMapView.h"

namespace {

// A camera straight above the focus looking down, its top towards -z.
GpsPose DownPose(float x, float z, float height) {
    GpsPose pose;
    pose.eye = qvMathVec{x, height, z, 1.0f};
    pose.target = qvMathVec{x, 0.0f, z, 1.0f};
    pose.up = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};
    pose.fov = 1.5707964f;  // tan(fov / 2) = 1
    pose.aspect = 1.0f;
    return pose;
}

MapFocusFrame Frame(int32_t view) {
    MapFocusFrame frame;
    frame.view = view;
    frame.previousView = view;
    frame.inputAccepted = true;
    frame.pose = DownPose(0.0f, 0.0f, 100.0f);
    return frame;
}

class MapFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller.focus = &focus;
        controller.SetWorldGrid(9, 9);
    }
    MapFocusController controller;
    qvMathVec focus{30000.0f, 0.0f, 20000.0f, 1.0f};
};

TEST_F(MapFocusTest, PanScalesByView) {
    const float scales[6] = {0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.1f};
    for (int32_t view = 0; view < 6; ++view) {
        EXPECT_FLOAT_EQ(MapFocusController::PanScale(view), scales[view]) << view;
    }
}

// A full stick deflection in the Close view: 0.1 x 2000 units a second; below the dead zone nothing.
TEST_F(MapFocusTest, TheStickPansAtItsSpeedsPastTheDeadZone) {
    MapFocusFrame frame = Frame(kGpsViewClose);
    frame.panRight = 1.0f;
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 30000.0f + 200.0f, 1e-2f);
    EXPECT_EQ(controller.movedThisFrame, 1);
    frame.panRight = 0.29f;
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 30200.0f, 1e-2f);
    EXPECT_EQ(controller.movedThisFrame, 0);
    float x = 0.0f;
    float z = 0.0f;
    frame.panRight = 0.0f;
    frame.panUp = 0.3f;
    controller.ReadPanInput(frame, &x, &z);
    EXPECT_FLOAT_EQ(z, -500.0f) << "up is -z, at the slow speed from the dead zone on";
}

// In the Medium view the focus cannot go below x = -616 or above x = 68200.
TEST_F(MapFocusTest, TheMediumViewKeepsItsBounds) {
    MapFocusFrame frame = Frame(kGpsViewMedium);
    focus.x = -600.0f;
    frame.panLeft = 1.0f;
    controller.Update(1.0f, frame);
    EXPECT_FLOAT_EQ(focus.x, -616.0f);
    focus.x = 68100.0f;
    frame.panLeft = 0.0f;
    frame.panRight = 1.0f;
    controller.Update(1.0f, frame);
    EXPECT_FLOAT_EQ(focus.x, 68200.0f);
    // The Close view's own rectangle, and towards Close during a change of view.
    frame = Frame(kGpsViewClose);
    focus.x = 68000.0f;
    controller.Update(0.016f, frame);
    EXPECT_FLOAT_EQ(focus.x, 67200.0f);
    frame = Frame(kGpsViewClose);
    frame.previousView = kGpsViewMedium;
    frame.inTransition = true;
    frame.inputAccepted = false;
    focus.x = 68000.0f;
    controller.Update(0.016f, frame);
    EXPECT_FLOAT_EQ(focus.x, 67200.0f);
    EXPECT_EQ(controller.movedThisFrame, 1);
}

// A move of 2 s with smooth moves is halfway at 1 s and ends on its target; "/:IsMapQuit" is told
// only through the map's movie, which these tests do not have (its values are checked in the game).
TEST_F(MapFocusTest, AnAnimatedMoveIsHalfwayAtHalfTimeAndEndsOnItsTarget) {
    const qvMathVec target{40000.0f, 0.0f, 30000.0f, 1.0f};
    controller.MoveTo(target, 2.0f);
    EXPECT_TRUE(controller.IsMoving());
    MapFocusFrame frame = Frame(kGpsViewMedium);
    frame.panRight = 1.0f;  // no input is read while a move runs
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 35000.0f, 1e-2f);
    EXPECT_NEAR(focus.z, 25000.0f, 1e-2f);
    controller.Update(0.5f, frame);
    controller.Update(0.6f, frame);
    EXPECT_FALSE(controller.IsMoving());
    EXPECT_FLOAT_EQ(focus.x, target.x);
    EXPECT_FLOAT_EQ(focus.z, target.z);
    // Without smooth moves the focus goes at a constant velocity.
    frame.smoothMoves = false;
    controller.MoveTo(qvMathVec{40400.0f, 0.0f, 30000.0f, 1.0f}, 2.0f);
    controller.Update(0.5f, frame);
    EXPECT_NEAR(focus.x, 40100.0f, 1e-2f);
}

// A pointer resting at the screen's edge as the map opens does not scroll until it visited the middle.
TEST_F(MapFocusTest, EdgeScrollingWaitsForThePointerToVisitTheMiddle) {
    MapFocusFrame frame = Frame(kGpsViewIsland);
    frame.cursorX = 1.0f;
    frame.cursorY = 0.5f;
    controller.Update(1.0f, frame);
    EXPECT_FLOAT_EQ(focus.x, 30000.0f);
    frame.cursorX = 0.5f;
    controller.Update(1.0f, frame);
    EXPECT_EQ(controller.edgeArmed, 1);
    frame.cursorX = 1.0f;  // all the way into the margin: the fast speed
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 32000.0f, 1e-2f);
    frame.cursorX = 0.025f;  // halfway into the low margin
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 32000.0f - 1250.0f, 1e-2f);
    frame.textEditing = true;
    controller.Update(1.0f, frame);
    EXPECT_NEAR(focus.x, 30750.0f, 1e-2f) << "nothing moves while a text field is edited";
}

TEST_F(MapFocusTest, TheGroundUnderThePointer) {
    qvMathVec point;
    ASSERT_TRUE(MapFocusController::PickGround(DownPose(100.0f, 200.0f, 50.0f), 0.5f, 0.5f, &point));
    EXPECT_NEAR(point.x, 100.0f, 1e-3f);
    EXPECT_NEAR(point.z, 200.0f, 1e-3f);
    ASSERT_TRUE(MapFocusController::PickGround(DownPose(100.0f, 200.0f, 50.0f), 1.0f, 0.0f, &point));
    EXPECT_NEAR(point.x, 150.0f, 1e-2f) << "the right edge, tan(fov / 2) x height away";
    EXPECT_NEAR(point.z, 150.0f, 1e-2f) << "the top of the screen is -z";
    GpsPose level = DownPose(0.0f, 0.0f, 50.0f);
    level.target = qvMathVec{10.0f, 60.0f, 0.0f, 1.0f};  // looking up: the ray never meets the ground
    level.up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_FALSE(MapFocusController::PickGround(level, 0.5f, 0.5f, &point));
}

// Dragging moves the focus in the Far, Medium, Close and fixed views, not in the Island view; once
// the button is released the inertia carries on and dies away.
TEST_F(MapFocusTest, DraggingMovesTheGroundOutsideTheIslandView) {
    MapFocusFrame frame = Frame(kGpsViewIsland);
    frame.cursorX = 0.5f;
    frame.buttonPressed = true;
    frame.buttonHeld = true;
    controller.Update(0.1f, frame);
    frame.buttonPressed = false;
    frame.cursorX = 0.7f;
    controller.Update(0.1f, frame);
    EXPECT_FLOAT_EQ(focus.x, 30000.0f);

    frame = Frame(kGpsViewMedium);
    frame.cursorX = 0.5f;
    frame.buttonPressed = true;
    frame.buttonHeld = true;
    controller.Update(0.1f, frame);
    frame.buttonPressed = false;
    frame.cursorX = 0.7f;  // the ground under the pointer is 40 units further along x
    controller.Update(0.1f, frame);
    EXPECT_LT(focus.x, 30000.0f) << "the ground follows the pointer";
    const float afterDrag = focus.x;
    frame.buttonHeld = false;
    controller.Update(0.1f, frame);
    EXPECT_LT(focus.x, afterDrag) << "inertia";
    for (int i = 0; i < 400; ++i) {
        controller.Update(0.1f, frame);
    }
    EXPECT_FLOAT_EQ(controller.inertia[0], 0.0f);
}

class MapViewTest : public ::testing::Test {
protected:
    MngMapView view;
};

TEST_F(MapViewTest, NothingIsTakenBeforeSetupAndMaofWaitsForTheOpenState) {
    EXPECT_FALSE(view.OnCommand(FlashCode4("maon")));
    view.movie = reinterpret_cast<qvFlashHandle>(&view);  // a movie the commands never touch
    EXPECT_TRUE(view.OnCommand(FlashCode4("maof")));
    EXPECT_EQ(view.state, kMapViewClosed) << "outside state 1";
    view.state = kMapViewOpen;
    view.parkedPosition = qvMathVec{123.0f, 0.0f, 456.0f, 1.0f};
    EXPECT_TRUE(view.OnCommand(FlashCode4("maof")));
    EXPECT_EQ(view.state, kMapViewClosing);
    EXPECT_FLOAT_EQ(view.openingPosition.x, 123.0f) << "the map closes over the car again";
    EXPECT_TRUE(view.OnCommand(FlashCode4("stof")));
    EXPECT_EQ(view.controller.enabled, 0);
    EXPECT_EQ(view.steeringOff, 1);
    EXPECT_TRUE(view.OnCommand(FlashCode4("ston")));
    EXPECT_EQ(view.controller.enabled, 1);
    EXPECT_TRUE(view.OnCommand(FlashCode4("zoin")));
    EXPECT_FALSE(view.OnCommand(FlashCode4("gosp")));
    view.movie = nullptr;
}

TEST_F(MapViewTest, TheSunFlareIsOffWhileTheMapIsOpen) {
    SunFlare sun;
    view.Open();
    EXPECT_EQ(view.state, kMapViewOpened);
    EXPECT_FALSE(sun.visible);
    view.Close();
    EXPECT_EQ(view.state, kMapViewClosed);
    EXPECT_TRUE(sun.visible);
}

TEST_F(MapViewTest, AFlightLastsTwoAndAHalfSeconds) {
    view.FlyTo(qvMathVec{1000.0f, 0.0f, 2000.0f, 1.0f});
    EXPECT_TRUE(view.IsFlying());
    EXPECT_FLOAT_EQ(view.flightDuration, 2.5f);
    EXPECT_FLOAT_EQ(view.controller.duration, 2.5f);
    view.SetPanSpeeds(100.0f, 300.0f);
    EXPECT_FLOAT_EQ(view.controller.slowSpeed, 100.0f);
    EXPECT_FLOAT_EQ(view.controller.fastSpeed, 300.0f);
    EXPECT_EQ(MngMapViewInstance(), &view);
    EXPECT_EQ(MapFocusControllerInstance(), &view.controller);
}

}  // namespace

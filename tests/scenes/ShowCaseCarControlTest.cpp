// The showcase car control: the doors' ease curves and their inverses, a door turned back mid-way,
// bikes without doors, the parts' press and hold, a control without a car.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cars/CarDisplayModel.h"
#include "scenes/ShowCaseCarControl.h"

namespace {

constexpr float kMaxAngle = 1.2f;

// Each direction has its own curve; a gap at the joint or an end other than 0 and 1 would make a
// door jump during its swing.
TEST(ShowCaseCarControlTest, EaseCurvesMeetReachOneAndInvertBack) {
    for (bool opening : {true, false}) {
        EXPECT_NEAR(ShowCaseCarControl::EaseDoor(opening, 1.0f), 1.0f, 1e-5f) << opening;
        EXPECT_NEAR(ShowCaseCarControl::EaseDoor(opening, 0.0f), 0.0f, 1e-6f) << opening;
        // The two pieces meet at 0.1: 0.05 opening, 0.2 closing.
        EXPECT_NEAR(ShowCaseCarControl::EaseDoor(opening, 0.0999999f), ShowCaseCarControl::EaseDoor(opening, 0.1f), 1e-5f);
        EXPECT_NEAR(ShowCaseCarControl::EaseDoor(opening, 0.1f), opening ? 0.05f : 0.2f, 1e-5f);
        for (float x : {0.0f, 0.03f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
            // A door turned back finds its place on the other curve through the inverse, so the
            // round trip must return x in both pieces: 0.03 lies below the joint, 0.25 above it.
            EXPECT_NEAR(ShowCaseCarControl::EaseDoorInverse(opening, ShowCaseCarControl::EaseDoor(opening, x)), x, 1e-5f)
                << (opening ? "opening " : "closing ") << x;
        }
    }
}

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<CarDisplayModel>();
        // The third argument marks a bike, the last one a car with blend parts; tests below attach
        // again to change them.
        control.Attach(model.get(), kMaxAngle, false, false, true);
    }
    // The same actions go into each step, so a press, which lasts one frame, is given to Step
    // directly; by default nothing is pressed or held.
    void Run(float seconds, const ShowCaseActions& actions = {}) {
        const int32_t steps = static_cast<int32_t>(std::lround(seconds / kStep));
        for (int32_t i = 0; i < steps; ++i) {
            control.Step(kStep, actions);
        }
    }
    // A power of two, so that the added steps carry no rounding: 0.75 s is exactly 48 steps,
    // 0.0625 s is 4.
    static constexpr float kStep = 1.0f / 64.0f;
    // Declared before the control, which gets a bare pointer to it, so that it is destroyed after
    // the control.
    std::unique_ptr<CarDisplayModel> model;
    ShowCaseCarControl control;
};

TEST_F(DoorTest, ADoorTurnedBackMidWayClosesFromWhereItStands) {
    EXPECT_FLOAT_EQ(control.DoorAngle(true), 0.0f) << "closed at construction";
    control.StartDoor(true, true, true, kShowCaseDoorSeconds);
    // Half of the 2 s puts x at 0.5: 0.05 + 0.4 x 0.95 / 0.9 = 0.4722 of the full angle, about
    // -0.57, as the left door opens negative.
    Run(1.0f);
    const float halfOpen = control.DoorAngle(true);
    EXPECT_LT(halfOpen, -0.1f);
    EXPECT_GT(halfOpen, -kMaxAngle);
    // The left door is index 1 in the model but index 0 in the control's own doors.
    EXPECT_FLOAT_EQ(model->doorAngles[1], halfOpen) << "the model's left door follows";
    // Closing runs x back to 0 from where its curve gives the same 0.4722: 0.1 + (0.4722 - 0.2) x
    // 1.125 = 0.40625, of 2 s.
    control.StartDoor(true, false, true, kShowCaseDoorSeconds);
    EXPECT_NEAR(control.DoorAngle(true), halfOpen, 1e-4f) << "no jump when turned back";
    // The rest of the closing curve: (0.4722 - 0.1111) x 1.125 x 2 s = 0.8125 s.
    Run(0.75f);
    EXPECT_LT(control.DoorAngle(true), -0.01f) << "not closed before the rest of its time";
    Run(0.0625f);
    EXPECT_NEAR(control.DoorAngle(true), 0.0f, 1e-5f);
    // Fully open takes the whole 2 s; the right door opens positive.
    control.StartDoor(false, true, true, kShowCaseDoorSeconds);
    Run(2.0f);
    EXPECT_NEAR(control.DoorAngle(false), kMaxAngle, 1e-4f);
}

TEST_F(DoorTest, BikesHaveNoDoors) {
    control.Attach(model.get(), kMaxAngle, true, false, false);
    const ShowCaseDoorRamp before = control.doors[1];
    control.StartDoor(false, true, true, kShowCaseDoorSeconds);
    control.StartDoor(true, true, true, kShowCaseDoorSeconds);
    EXPECT_FALSE(control.doors[0].opening);
    EXPECT_FALSE(control.doors[1].opening);
    EXPECT_FLOAT_EQ(control.doors[1].elapsed, before.elapsed);
}

// Action 48 starts both parts towards 0; held 0.3 s and let go they stop; a short tap (0.2 s or less) lets
// them run.
TEST_F(DoorTest, APartsActionHeldStopsThePartsATapLetsThemRun) {
    control.SetControlActive(true);
    for (float hold : {0.3f, 0.15f}) {
        // The 0.3 s round leaves the parts paused, so each round sets them back.
        control.parts[0] = control.parts[1] = ShowCasePartRamp{1.0f, 1.0f, false, true};  // at 1
        ShowCaseActions press;
        press.pressed[kShowCaseActionPartsDown] = press.held[kShowCaseActionPartsDown] = true;
        control.Step(kStep, press);
        ShowCaseActions held;
        held.held[kShowCaseActionPartsDown] = true;
        // The press step counts as held time: 1 + 18 steps make 0.297 s, 1 + 9 make 0.156 s, on
        // either side of the 0.2 s limit.
        Run(hold - kStep, held);
        Run(kStep);  // let go
        const float stoppedAt = control.PartBlend(0);
        Run(2.0f);
        if (hold > kShowCaseHoldSeconds) {
            EXPECT_TRUE(control.parts[0].paused);
            EXPECT_FLOAT_EQ(control.PartBlend(0), stoppedAt) << "stopped where they stood";
            EXPECT_GT(stoppedAt, 0.5f);
        } else {
            EXPECT_FALSE(control.parts[0].paused);
            EXPECT_NEAR(control.PartBlend(0), 0.0f, 1e-5f) << "a tap lets them run to 0";
        }
    }
}

TEST_F(DoorTest, WithoutBlendPartsOrACarNothingMoves) {
    control.Attach(model.get(), kMaxAngle, false, false, false);
    // Active, so that the missing parts alone keep the action from working.
    control.SetControlActive(true);
    control.parts[0] = ShowCasePartRamp{1.0f, 1.0f, false, true};
    ShowCaseActions press;
    press.pressed[kShowCaseActionPartsDown] = true;
    control.Step(kStep, press);
    EXPECT_TRUE(control.parts[0].towardsOne) << "no parts to move";
    control.Attach(nullptr, kMaxAngle, false, false, true);
    ShowCaseActions door;
    door.pressed[kShowCaseActionDoorLeft] = true;
    control.Step(kStep, door);
    EXPECT_FALSE(control.doors[0].opening) << "no car attached: no action is read";
    ShowCaseCarControl idle;
    idle.Update(0.1f, 0.0f);  // no car: nothing
    EXPECT_STREQ(idle.GetName(), "ShowCaseCarControl");
}

TEST_F(DoorTest, ActionsOpenTheDoorsWhileTheControlIsActive) {
    ShowCaseActions door;
    door.pressed[kShowCaseActionDoorLeft] = true;
    control.Step(kStep, door);
    EXPECT_FALSE(control.doors[0].opening) << "not active";
    control.SetControlActive(true);
    control.Step(kStep, door);
    EXPECT_TRUE(control.doors[0].opening);
    Run(2.0f);
    EXPECT_NEAR(control.DoorAngle(true), -kMaxAngle, 1e-4f) << "the left door swings open over 2 s";
    control.EndControl();
    EXPECT_FALSE(control.controlActive);
    // The closing begun by EndControl runs on although the control is no longer active.
    Run(2.0f);
    EXPECT_NEAR(control.DoorAngle(true), 0.0f, 1e-5f);
}

}  // namespace

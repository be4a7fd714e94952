// The AI vehicle's locomotions on a scripted physics vehicle: the PID locomotion's controls, the input
// record in follow and command mode, the physical and manual modes, the far check, the proximity
// locomotion's hysteresis, and the driver locomotion's heading, pedal and gear rules.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AiScriptedCar.h"
#include "TestRoadNetworkInstall.h"
#include "ai/AiGainPages.h"
#include "qvDebug/qvDebugMenu.h"
#include "qvDebug/qvDebugPageTable.h"
#include "world/CRoadPos.h"

namespace {

constexpr float kPi = 3.14159265f;
// A control read back from the form can be off by up to one step. 0.8 is 101.6 steps, for example,
// and has to be stored as a whole number of them.
constexpr float kQuantum = 1.0f / 127.0f;  // the control form's byte steps

// The fixture is built anew for each test. The car is declared before the vehicle, so it outlives
// the vehicle that points to it.
class AiControllers : public ::testing::Test {
protected:
    // A cinematic-like vehicle on the car with the given locomotion and no navigator.
    void Attach(int32_t locomotion) {
        ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, locomotion, false);
        ASSERT_EQ(ai.car, &scripted.car);
        // There is no navigator or behaviour to fill these in, so they are set by hand.
        // PublishVehicleState has to come after them, because it hands the vehicle's state on to
        // the locomotion.
        ai.hasPosition = 1;
        ai.stopped = 0;
        ai.maxSpeed = 40.0f;
        ai.loco->PublishVehicleState();
    }
    // Releasing here detaches the vehicle while the scripted car still exists.
    void TearDown() override { ai.Release(); }

    ScriptedCar scripted;
    CAiVehicle ai;
};

TEST_F(AiControllers, TheProviderSitsInThePrimarySlotUntilStop) {
    Attach(kAiLocoPidValue);
    EXPECT_EQ(scripted.vehicle.primaryController, &ai.locoPid.provider);
    // Driven by the AI, the car's engine starts with the throttle (the AI presses no ignition button).
    EXPECT_EQ(scripted.vehicle.aiDriven, 1);
    ai.SetLocomotion(kAiLocoNone, false, false);
    // Leaving the locomotion must empty the slot, since the provider belongs to the locomotion,
    // and it must also give up the AI's claim on the car.
    EXPECT_EQ(scripted.vehicle.primaryController, nullptr);
    EXPECT_EQ(scripted.vehicle.aiDriven, 0);
}

// The heading is the angle of the direction seen from straight ahead (+z). With x at 0.1 and z at
// -1 it is almost a half turn to the right and is cut to a quarter turn. The sign of x alone picks
// the side, so a small change there flips the steering.
TEST_F(AiControllers, ATargetBehindIsClampedToAQuarterTurn) {
    Attach(kAiLocoPidValue);
    struct Case {
        qvMathVec direction;
        float expected;
    } cases[] = {
        {{0.1f, 0.0f, -1.0f, 0.0f}, 0.5f * kPi},   // behind, a little to the right
        {{-0.1f, 0.0f, -1.0f, 0.0f}, -0.5f * kPi},  // behind, a little to the left
        {{1.0f, 0.0f, 1.0f, 0.0f}, 0.25f * kPi},    // within reach: unchanged
    };
    for (const Case& c : cases) {
        // The reset clears what the previous case left in the controllers, so one step is enough
        // to judge this case.
        ai.locoPid.Reset(true);
        ai.locoPid.targetDirection.Set(c.direction);
        ai.locoPid.ComputeControls(scripted.vehicle, 0.01f);
        EXPECT_NEAR(ai.locoPid.targetHeading, c.expected, 1e-5f);
        EXPECT_LE(std::fabs(ai.locoPid.steerPid.error), 1.0f + 1e-6f);
    }
}

// 20 against a target of 15 goes to -1 in a single step, while 18.5 against 15 is left to the
// normal control. The rule needs a clear margin, not just any excess.
TEST_F(AiControllers, OverspeedBrakesFullyInOneStep) {
    Attach(kAiLocoPidValue);
    struct Case {
        float speed, target;
        bool fullBrake;
    } cases[] = {{20.0f, 15.0f, true}, {18.5f, 15.0f, false}, {15.0f, 15.0f, false}};
    for (const Case& c : cases) {
        ai.locoPid.Reset(true);
        // Starting from half throttle means that a -1 after the step was put there by that step
        // and is not left over.
        ai.locoPid.throttleOutput.store(0.5f);
        ai.locoPid.targetDirection.Set({0.0f, 0.0f, 1.0f, 0.0f});
        ai.locoPid.targetSpeed.store(c.target);
        scripted.vehicle.speed = c.speed;
        ai.locoPid.ComputeControls(scripted.vehicle, 0.01f);
        EXPECT_EQ(ai.locoPid.throttleOutput.load() == -1.0f, c.fullBrake) << c.speed << " for " << c.target;
    }
}

// The car stands still with a target of 30, so the speed controller wants more than the 0.6 it
// has. In drive state 0 the saturated steering holds the output at exactly 0.6. In state 2, which
// a placement also sets, the output may change.
TEST_F(AiControllers, NoThrottleIsAddedInATightTurnUnlessPlaced) {
    Attach(kAiLocoPidValue);
    struct Case {
        int32_t driveState;
        bool held;
    } cases[] = {{0, true}, {2, false}};
    for (const Case& c : cases) {
        ai.locoPid.Reset(true);
        scripted.vehicle.recovery.driveState = c.driveState;
        scripted.vehicle.speed = 0.0f;
        ai.locoPid.throttleOutput.store(0.6f);
        ai.locoPid.targetSpeed.store(30.0f);
        ai.locoPid.targetDirection.Set({1.0f, 0.0f, 0.2f, 0.0f});  // a hard right: steering saturates
        ai.locoPid.ComputeControls(scripted.vehicle, 0.01f);
        EXPECT_EQ(ai.locoPid.throttleOutput.load() == 0.6f, c.held) << "drive state " << c.driveState;
    }
}

// The smoothing moves a fifth of the way to the raw steer of 1 in each step: 0 + 0.2 * 1 = 0.2,
// then 0.2 + 0.2 * 0.8 = 0.36.
TEST_F(AiControllers, SteeringIsSmoothedWithItsWeight) {
    Attach(kAiLocoPidValue);
    ai.locoPid.Reset(true);
    ai.locoPid.targetDirection.Set({1.0f, 0.0f, 0.0f, 0.0f});  // a quarter turn right: raw steer 1
    ai.locoPid.ComputeControls(scripted.vehicle, 0.01f);
    EXPECT_NEAR(ai.locoPid.steerPid.GetOutput(), 1.0f, 1e-6f);
    EXPECT_NEAR(ai.locoPid.steerOutput.load(), 0.2f, 1e-6f);
    ai.locoPid.ComputeControls(scripted.vehicle, 0.01f);
    EXPECT_NEAR(ai.locoPid.steerOutput.load(), 0.36f, 1e-6f);
}

TEST_F(AiControllers, AMotorbikeUsesTheBikeGainSets) {
    // Set before Attach, because the gain sets are already chosen once the locomotion is attached.
    // The negative gain below shows that the set's values have reached the controller as well.
    scripted.vehicle.drivetrain.isBike = 1;
    Attach(kAiLocoPidValue);
    EXPECT_EQ(ai.locoPid.speedGainSet, kAiGainBikeSpeed);
    EXPECT_EQ(ai.locoPid.steerGainSet, kAiGainBikeSteer);
    EXPECT_FLOAT_EQ(ai.locoPid.steerPid.kp.load(), -5.0f);
}

// One signed output feeds two pedals: 0.8 becomes throttle and -0.6 becomes a brake of 0.6, never
// both at once here. A stopped vehicle ignores the output and gets half brake with the handbrake
// on.
TEST_F(AiControllers, FollowModeFillsTheRecordFromTheOutputs) {
    Attach(kAiLocoPidValue);
    // With the switch at 0 the controllers don't overwrite the output, so the value stored below
    // is what the step writes into the record.
    ai.locoPid.controllerSwitch.store(0);  // the outputs as set
    struct Case {
        bool stopped;
        float output;
        float throttle, brake, handbrake;
    } cases[] = {
        {true, 0.8f, 0.0f, 0.5f, 1.0f},
        {false, 0.8f, 0.8f, 0.0f, 0.0f},
        {false, -0.6f, 0.0f, 0.6f, 0.0f},
    };
    for (const Case& c : cases) {
        ai.stopped = c.stopped ? 1 : 0;
        // Without publishing, the change to stopped would not reach the physics step.
        ai.locoPid.PublishVehicleState();
        ai.locoPid.throttleOutput.store(c.output);
        scripted.Step(0.01f);
        EXPECT_NEAR(scripted.Control(kControlThrottle), c.throttle, kQuantum);
        EXPECT_NEAR(scripted.Control(kControlBrake), c.brake, kQuantum);
        EXPECT_NEAR(scripted.Control(kControlHandbrake), c.handbrake, kQuantum);
        EXPECT_EQ(scripted.vehicle.controls[kControlAiAssist], 1) << "a cinematic car is helped";
    }
}

// The work is split in two: Update turns the command into a target speed, and the physics step
// turns that into pedals, so both must run in this order. A full brake command means minus the top
// speed, here -1 * 40.
TEST_F(AiControllers, CommandModeBrakesFullyWithTheBrakeCommand) {
    Attach(kAiLocoPidValue);
    ai.locoPid.SetFollowNavigation(false);
    ai.locoPid.SetCommand(0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    ai.locoPid.Update(0.016f, 1.0f);
    EXPECT_FLOAT_EQ(ai.locoPid.targetSpeed.load(), -40.0f);
    scripted.Step(0.01f);
    EXPECT_FLOAT_EQ(scripted.Control(kControlBrake), 1.0f);
    EXPECT_FLOAT_EQ(scripted.Control(kControlThrottle), 0.0f);
}

TEST_F(AiControllers, PhysicalAndManualHandThePoseOverUnderTheLock) {
    Attach(kAiLocoPidValue);
    ai.speed = 12.0f;
    ai.locoPid.SetPhysical(false, false);
    EXPECT_FALSE(ai.locoPid.IsPhysical());
    EXPECT_EQ(ai.locoPid.manualMotion, 1);
    EXPECT_EQ(scripted.vehicle.keyframeTargetValid, 1) << "the keyframe target holds the pose";
    // Cleared so that the requests seen after the switch back must come from that switch.
    scripted.vehicle.transformRequested = scripted.vehicle.velocityRequested = 0;
    const int32_t locks = scripted.lock.GetLockCount();
    ai.locoPid.SetPhysical(true, false);
    EXPECT_TRUE(ai.locoPid.IsPhysical());
    EXPECT_EQ(ai.locoPid.manualMotion, 0);
    // The pose and the speed are handed to the physics vehicle under its lock, so the lock count
    // has to rise during the call.
    EXPECT_GT(scripted.lock.GetLockCount(), locks);
    EXPECT_EQ(scripted.vehicle.transformRequested, 1);
    EXPECT_EQ(scripted.vehicle.velocityRequested, 1);
    // The AI's single speed value becomes a velocity along the car's forward axis, which is +z
    // here, so the car does not start from rest when physics takes over again.
    EXPECT_NEAR(scripted.vehicle.pendingLinearVelocity.z, 12.0f, 1e-4f);
    // State 2 is also the one in which a tight turn does not hold the throttle back.
    EXPECT_EQ(scripted.vehicle.recovery.driveState, 2);
}

// The manual motion covers what the physics steps since the last frame covered, at their speed; a
// frame without a physics step (the physics thread behind) leaves the car where it is at its speed.
TEST_F(AiControllers, AManualCarMovesByItsPhysicsStepsAndKeepsItsSpeedOnAFrameWithoutOne) {
    Attach(kAiLocoPidValue);
    scripted.Place(0.0f, 100.0f, 12.0f, 0.0f);
    ai.speed = 12.0f;
    ai.locoPid.SetPhysical(false, false);
    scripted.vehicle.velocityRequested = 0;  // the car goes on at the speed it has
    ai.locoPid.Update(0.016f, 1.0f);         // the accumulators start empty
    // Taken after the first update, so whatever was gathered before it does not count towards the
    // distance.
    const float z0 = ai.matrix.row[3].z;
    scripted.Step(0.01f);
    scripted.Step(0.01f);
    ai.locoPid.Update(0.016f, 1.016f);
    // Two physics steps of 0.01 s at 12 m/s make 0.24 m. The frame time of 0.016 s would have
    // given 0.192 m, so the check tells the two clocks apart.
    EXPECT_NEAR(ai.matrix.row[3].z - z0, 0.24f, 1e-4f);
    EXPECT_NEAR(ai.speed, 12.0f, 1e-4f);
    ai.locoPid.Update(0.016f, 1.03f);  // no step in between
    // The position is still 0.24 m from the start. Moving by frame time here would cover the same
    // stretch again once the late physics steps come in.
    EXPECT_NEAR(ai.matrix.row[3].z - z0, 0.24f, 1e-4f);
    EXPECT_NEAR(ai.speed, 12.0f, 1e-4f) << "no step is no measure: the car has not stopped";
}

TEST_F(AiControllers, AFarCarGoesManual) {
    Attach(kAiLocoPidValue);
    struct Case {
        float x;
        bool physical;
    } cases[] = {{7999.0f, true}, {8000.0f, false}};
    for (const Case& c : cases) {
        // Put back to physical for each case, since CheckFar is expected to change that state only
        // from 8000 on, with the limit itself counting as far.
        ai.locoPid.SetPhysical(true, true);
        scripted.Place(c.x, 0.0f, 10.0f, 0.0f);
        ai.locoPid.CheckFar();
        EXPECT_EQ(ai.locoPid.IsPhysical(), c.physical) << c.x;
    }
}

// Globals, so the lambda that supplies the player's position needs no capture. g_hasPlayer is its
// return value, and false means that there is no player to measure from.
qvMathVec g_player;
bool g_hasPlayer = true;

// The order of the steps matters, as each one starts from the state the last one left. 150 m comes
// twice: the sleeping car stays asleep there, and after waking at 99 m it stays awake. The gap
// between the two limits keeps a car from switching back and forth. Losing the player puts it to
// sleep even at 50 m.
TEST_F(AiControllers, AParkedCarWakesWithin100mAndSleepsBeyond200m) {
    CAiLocoProximity::SetPlayerPositionSource([](qvMathVec& p) {
        p = g_player;
        return g_hasPlayer;
    });
    Attach(kAiLocoProximityValue);
    struct Step {
        float distance;
        bool player;
        int32_t state;
    } steps[] = {
        {150.0f, true, kAiProximityInactive}, {99.0f, true, kAiProximityActive}, {150.0f, true, kAiProximityActive},
        {201.0f, true, kAiProximityInactive}, {50.0f, true, kAiProximityActive}, {50.0f, false, kAiProximityInactive},
    };
    for (const Step& s : steps) {
        g_player = {ai.matrix.row[3].x + s.distance, ai.matrix.row[3].y, ai.matrix.row[3].z, 1.0f};
        g_hasPlayer = s.player;
        ai.locoProximity.Update(0.016f, 1.0f);
        ai.locoProximity.Update(0.016f, 1.0f);  // the switch asked, then made
        EXPECT_EQ(ai.locoProximity.state.current, s.state) << s.distance << (s.player ? "" : " without player");
    }
    // The last step left the car asleep, and a sleeping car is held by its handbrake.
    scripted.Step(0.01f);
    EXPECT_FLOAT_EQ(scripted.Control(kControlHandbrake), 1.0f);
}

// ---- the driver locomotion ----

class AiDriver : public AiControllers {
protected:
    // The tests of this class start with the driver locomotion attached and a target of 20 m/s.
    // Many of them call Drive directly, which runs one control step without the rest of the car.
    void SetUp() override {
        Attach(kAiLocoDriverValue);
        driver = &ai.locoDriver;
        driver->targetSpeed.store(20.0f);
    }
    CAiLocoDriver* driver = nullptr;
};

TEST_F(AiDriver, AHeadingBehindIsWrappedThenClampedToAQuarterTurn) {
    struct Case {
        qvMathVec direction;
        float wanted;
    } cases[] = {
        {{std::sin(kPi - 0.01f), 0.0f, std::cos(kPi - 0.01f), 0.0f}, 0.5f * kPi},
        {{-0.0f, 0.0f, -1.0f, 0.0f}, 0.5f * kPi},  // exactly -pi: wrapped to +pi first
    };
    // In the second case the angle of (-0, -1) is exactly -pi. Clamped as it stands it would give
    // a left turn, but wrapping it to +pi first gives a right turn, the same as for the
    // neighbouring direction in the first case.
    for (const Case& c : cases) {
        driver->Reset(true);
        driver->targetDirection.Set(c.direction);
        driver->Drive(scripted.vehicle, 0.01f);
        EXPECT_NEAR(driver->wantedHeading, c.wanted, 1e-5f);
        EXPECT_FLOAT_EQ(driver->steerPid.GetOutput(), 1.0f);
    }
}

TEST_F(AiDriver, AStepOfNoTimeKeepsTheCommandsAndStillWritesTheRecord) {
    driver->throttleOutput.store(0.4f);
    driver->steerOutput.store(-0.3f);
    // The form is wiped first, so the values found afterwards must have been written by this step,
    // although no time passed in it.
    scripted.vehicle.controlForm = VehicleControls{};
    scripted.Step(0.0f);
    EXPECT_FLOAT_EQ(driver->throttleOutput.load(), 0.4f);
    EXPECT_FLOAT_EQ(driver->steerOutput.load(), -0.3f);
    EXPECT_NEAR(scripted.Control(kControlThrottle), 0.4f, kQuantum);
    EXPECT_NEAR(scripted.Control(kControlSteering), -0.3f, kQuantum);
}

TEST_F(AiDriver, FromFullBrakeToFullThrottleTakesAtLeastAFifteenthOfASecond) {
    driver->throttleOutput.store(-1.0f);
    driver->targetDirection.Set({0.0f, 0.0f, 1.0f, 0.0f});
    scripted.vehicle.speed = 0.0f;
    driver->targetSpeed.store(40.0f);
    float previous = -1.0f;
    int32_t steps = 0;
    // The limit of 100 steps only ends the loop if full throttle is never reached, and the last
    // check then reports it.
    while (driver->throttleOutput.load() < 1.0f && steps < 100) {
        driver->Drive(scripted.vehicle, 0.01f);
        // The output may rise by 30 per second, which is 0.3 in a step of 0.01 s. From -1 to 1 is
        // a way of 2, so it takes at least 7 steps or 0.07 s, just over a fifteenth of a second.
        // The small extra allows for rounding.
        EXPECT_LE(driver->throttleOutput.load() - previous, 30.0f * 0.01f + 1e-5f);
        previous = driver->throttleOutput.load();
        ++steps;
    }
    EXPECT_GE(steps * 0.01f, 1.0f / 15.0f);
    EXPECT_LT(steps, 100);
}

TEST_F(AiDriver, MaxAccelCapsTheThrottleFromThirdGearOn) {
    ai.maxAccel = 0.6f;
    // The cap is set on the vehicle, and Update carries it to the locomotion. Without this call
    // Drive would still work with the old one.
    driver->Update(0.016f, 1.0f);
    struct Case {
        int32_t gear;
        float ceiling;
    } cases[] = {{4, 0.6f}, {3, 1.0f}};
    // Gear index 4 is capped and index 3 is not, so the index runs ahead of the gear's usual
    // number: 4 stands for third gear.
    for (const Case& c : cases) {
        driver->Reset(true);
        driver->targetDirection.Set({0.0f, 0.0f, 1.0f, 0.0f});
        driver->targetSpeed.store(40.0f);
        scripted.vehicle.speed = 0.0f;
        scripted.vehicle.drivetrain.gear = c.gear;
        // Fifty steps are far more than the pedal's rate limit needs, so what is read afterwards
        // is the ceiling and not a value still rising.
        for (int32_t i = 0; i < 50; ++i) {
            driver->Drive(scripted.vehicle, 0.01f);
        }
        EXPECT_FLOAT_EQ(driver->throttleOutput.load(), c.ceiling) << "gear index " << c.gear;
    }
}

TEST_F(AiDriver, ALimitedPersonalityOnlyNudgesTheSteering) {
    struct Case {
        int32_t limiter;
        bool limited;
    } cases[] = {{1, true}, {0, false}};
    const float off = 0.1f;  // radians to the right of the car's heading
    for (const Case& c : cases) {
        ai.profile.inputLimiter = c.limiter;
        driver->Update(0.016f, 1.0f);
        driver->Reset(true);
        // A smoothing of 1 passes the steering through in one go, so any difference from the
        // controller's output comes from the limiter.
        driver->smoothing.store(1.0f);
        driver->targetDirection.Set({std::sin(off), 0.0f, std::cos(off), 0.0f});
        for (int32_t i = 0; i < 20; ++i) {
            driver->Drive(scripted.vehicle, 0.01f);  // the heading stays: the derivative dies out
        }
        const float pid = driver->steerPid.GetOutput();
        // The case only says something if the raw steering lies between the nudge of 0.02 and full
        // lock, so this is made sure of before the result is compared.
        ASSERT_GT(pid, 0.02f);
        ASSERT_LT(pid, 1.0f);
        EXPECT_FLOAT_EQ(driver->steerOutput.load(), c.limited ? 0.02f : pid) << c.limiter;
    }
    ai.profile.inputLimiter = 1;
    driver->Update(0.016f, 1.1f);
    // The limiter lets full lock through even with the personality still limited: the raw output
    // is 1 and arrives as 1, not as 0.02.
    driver->targetDirection.Set({1.0f, 0.0f, 0.0f, 0.0f});  // a quarter turn: full lock passes
    driver->Drive(scripted.vehicle, 0.01f);
    EXPECT_FLOAT_EQ(driver->steerPid.GetOutput(), 1.0f);
    EXPECT_FLOAT_EQ(driver->steerOutput.load(), 1.0f);
}

TEST_F(AiDriver, ReleaseThenInitStartsWithEmptyHistories) {
    driver->targetDirection.Set({1.0f, 0.0f, 1.0f, 0.0f});
    for (int32_t i = 0; i < 5; ++i) {
        driver->Drive(scripted.vehicle, 0.01f);
    }
    // Makes sure that there is a history to lose, or the checks on the empty one would prove
    // nothing.
    ASSERT_GT(driver->steerPid.GetCount(), 0);
    ai.SetLocomotion(kAiLocoNone, false, false);
    EXPECT_EQ(driver->steerPid.ring, nullptr);
    EXPECT_EQ(driver->steerPid.enabled, 0);
    ai.SetLocomotion(kAiLocoDriverValue, false, false);
    EXPECT_EQ(driver->steerPid.GetCount(), 0);
    // The direction now points to the other side. With an old sample still in the ring the first
    // step would see a large jump, and the derivative would not be 0.
    driver->targetDirection.Set({-1.0f, 0.0f, 1.0f, 0.0f});
    driver->Drive(scripted.vehicle, 0.01f);
    EXPECT_FLOAT_EQ(driver->steerPid.derivativeTerm, 0.0f);
}

TEST_F(AiDriver, AZeroDirectionKeepsTheHeadingAndAZeroTopSpeedGivesNoCommand) {
    scripted.Heading(0.3f);
    // A zero vector has no angle, and taking it as 0 would steer the car back to straight ahead.
    // The wanted heading is the car's own instead, so there is nothing to correct. NaN components
    // are treated the same way below.
    driver->targetDirection.Set({0.0f, 0.0f, 0.0f, 0.0f});
    driver->Drive(scripted.vehicle, 0.01f);
    EXPECT_NEAR(driver->wantedHeading, 0.3f, 1e-5f);
    EXPECT_FALSE(std::isnan(driver->steerOutput.load()));
    driver->targetDirection.Set({NAN, 0.0f, NAN, 0.0f});
    driver->Drive(scripted.vehicle, 0.01f);
    EXPECT_NEAR(driver->wantedHeading, 0.3f, 1e-5f);
    // With no top speed the commands are dropped to exactly 0 and not held, even though the
    // throttle was at 0.5 before.
    ai.maxSpeed = 0.0f;
    driver->Update(0.016f, 1.0f);
    driver->throttleOutput.store(0.5f);
    driver->Drive(scripted.vehicle, 0.01f);
    EXPECT_EQ(driver->throttleOutput.load(), 0.0f);
    EXPECT_EQ(driver->steerOutput.load(), 0.0f);
}

TEST_F(AiDriver, TheSharpTurnLimitIsReadOnceTheOtherTwoAtEveryStep) {
    AiConfig& config = GetAIService().config;
    // With a steer of 0.4 over a limit of 0.1 and a speed of 5 under 10, the turn counts as sharp
    // and the throttle is held at 0.7.
    config.oppSharpTurnLimit = 0.1f;
    config.oppSharpTurnMaxSpeed = 10.0f;
    config.oppSharpTurnClampValue = 0.7f;
    driver->sharpTurnRule.store(1);
    scripted.vehicle.speed = 5.0f;
    // Each call resets the driver and drives twenty steps. The reset does not make it read the
    // turn limit again, which is what the second call relies on.
    auto turn = [&]() {
        driver->Reset(true);
        driver->Update(0.016f, 1.0f);
        // A tenth of a quarter turn to the right: the steer channel gives 0.4.
        driver->targetDirection.Set({std::sin(0.05f * kPi), 0.0f, std::cos(0.05f * kPi), 0.0f});
        driver->targetSpeed.store(40.0f);
        for (int32_t i = 0; i < 20; ++i) {
            driver->Drive(scripted.vehicle, 0.01f);
        }
        return driver->throttleOutput.load();
    };
    EXPECT_FLOAT_EQ(turn(), 0.7f);
    config.oppSharpTurnLimit = 0.9f;  // too late: the first step read it
    // With a limit of 0.9 a steer of 0.4 would no longer be sharp and the throttle would reach 1.
    // It stays at 0.7, so the first value is still in use.
    EXPECT_FLOAT_EQ(turn(), 0.7f);
    config.oppSharpTurnClampValue = 0.4f;
    EXPECT_FLOAT_EQ(turn(), 0.4f);
    config.oppSharpTurnMaxSpeed = 4.0f;  // the car is faster: no sharp turn
    EXPECT_FLOAT_EQ(turn(), 1.0f);
}

// Both the kind and the value count. Value 6 does nothing under kind 1, but under kind 0 it resets
// the vehicle and asks for the grid reset. Values 3 and 0 only make a request, and 5 does neither.
TEST_F(AiDriver, OnlyARaceEventOfKindZeroResetsTheVehicle) {
    ai.SetBehavior(4);
    ai.SetNavigation(kAiNaviPath);
    struct Case {
        int32_t kind, value;
        bool reset;
        int32_t request;
    } cases[] = {{1, 6, false, 0}, {0, 6, true, kNavRequestGridReset}, {0, 3, false, kNavRequestThree},
                 {0, 0, false, kNavRequestStart}, {0, 5, false, 0}};
    for (const Case& c : cases) {
        ai.navRequest = AiNavRequest{};
        // A marker that a reset replaces with -1. It is set again for each case, as are the plan
        // and the request, so nothing carries over.
        ai.removalTime = 42.0f;
        ai.SetPlan(kAiPlanNone);
        GMxEvent event;
        event.kind = c.kind;
        event.SetInt(0, c.value);
        ai.behaviorRaceEvent.OnEvent(event);
        EXPECT_EQ(ai.removalTime == -1.0f, c.reset) << c.kind << "/" << c.value;
        EXPECT_EQ(ai.planValue == 2, c.reset);
        EXPECT_EQ(ai.navRequest.word, c.request);
        EXPECT_EQ(ai.navRequest.pending, c.request ? 1 : 0);
    }
    // Not following a path: the grid reset still resets, no request is made.
    ai.SetNavigation(kAiNaviPoint);
    ai.navRequest = AiNavRequest{};
    ai.removalTime = 42.0f;
    // The kind is left at its default, which acts as kind 0.
    GMxEvent reset;
    reset.SetInt(0, 6);
    ai.behaviorRaceEvent.OnEvent(reset);
    EXPECT_EQ(ai.removalTime, -1.0f);
    EXPECT_EQ(ai.navRequest.pending, 0);
}

// A menu with room for twenty items, open for registration.
struct GainMenu {
    GainMenu() {
        // The menu gets its storage from outside: items are built in the raw buffer and listed in
        // the pointer array, and both belong to this struct.
        menu.buffer = buffer;
        menu.items = items;
        menu.maxItems = 20;
        menu.bufferSize = 20 * kDebugFloatItemBytes;
        menu.count = 0;
    }
    // The items were built inside the buffer, so only their destructors are called and nothing is
    // deleted. count says how many there are.
    ~GainMenu() {
        for (int32_t i = 0; i < menu.count; ++i) {
            items[i]->~qvDebugMenuItem();
        }
    }
    // Gives the address each item is bound to and not its value. The tests compare addresses,
    // because two gains may well hold the same number.
    std::vector<std::pair<std::string, void*>> Listed() const {
        std::vector<std::pair<std::string, void*>> out;
        for (int32_t i = 0; i < menu.count; ++i) {
            out.emplace_back(items[i]->label, items[i]->value);
        }
        return out;
    }
    alignas(16) uint8_t buffer[20 * kDebugMenuItemSlot];
    qvDebugMenuItem* items[20] = {};
    qvDebugMenu menu;
};

TEST_F(AiControllers, TheGainPagesBindTheGainsTheLocomotionsRead) {
    GainMenu global;
    ASSERT_TRUE(AiBuildGainPage(global.menu));
    const auto all = global.Listed();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], std::make_pair(std::string("Car Steer: Proportional Correction"), (void*)&g_aiPidGains[0]));
    EXPECT_EQ(all[11], std::make_pair(std::string("Bike Speed: Derivative Correction"), (void*)&g_aiPidGains[7]));

    Attach(kAiLocoPidValue);
    GainMenu pid;
    ASSERT_TRUE(AiBuildVehicleGainPage(pid.menu, ai));
    const auto own = pid.Listed();
    // Three gains for speed, three for steering and the speed target.
    ASSERT_EQ(own.size(), 7u);
    EXPECT_EQ(own[0], std::make_pair(std::string("Speed: Proportional Correction"), (void*)&g_aiPidGains[1]));
    EXPECT_EQ(own[4], std::make_pair(std::string("Steer: Integral Correction"), (void*)&g_aiPidIntegralGains[0]));
    // An edit reaches the controller at the next frame.
    *static_cast<float*>(own[0].second) = -2.5f;
    ai.locoPid.Update(0.016f, 1.0f);
    EXPECT_FLOAT_EQ(ai.locoPid.speedPid.kp.load(), -2.5f);

    // The seventh item shows the speed the controller chases, in steps of 10 m/s from -100 to 100.
    EXPECT_EQ(own[6], std::make_pair(std::string("Speed target (m/s)"), (void*)&ai.locoPid.targetSpeedItem));
    const auto& speedItem = *static_cast<const qvDebugMenuFloatItem*>(pid.items[6]);
    EXPECT_FLOAT_EQ(speedItem.min, -100.0f);
    EXPECT_FLOAT_EQ(speedItem.max, 100.0f);
    EXPECT_FLOAT_EQ(speedItem.step, 10.0f);
    ai.locoPid.SetFollowNavigation(false);
    ai.locoPid.SetCommand(0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    ai.locoPid.Update(0.016f, 1.1f);
    // The throttle command is scaled by the top speed: 0.5 * 40 = 20. The item is bound to a plain
    // float that Update refreshes, while the target itself is read through load().
    EXPECT_FLOAT_EQ(ai.locoPid.targetSpeedItem, 20.0f) << "half throttle of a 40 m/s car";

    ai.SetLocomotion(kAiLocoDriverValue, true, false);
    GainMenu driver;
    ASSERT_TRUE(AiBuildVehicleGainPage(driver.menu, ai));
    const auto nine = driver.Listed();
    // The driver has three controllers with three gains each: acceleration first, then the brake
    // from index 3, then steering.
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[0], std::make_pair(std::string("Accel: Proportional Correction"), (void*)&g_aiDriverGains[3]));
    EXPECT_EQ(nine[8], std::make_pair(std::string("Steer: Derivative Correction"), (void*)&g_aiDriverGains[2]));
    *static_cast<float*>(nine[3].second) = 6.0f;
    ai.locoDriver.Update(0.016f, 1.0f);
    EXPECT_FLOAT_EQ(ai.locoDriver.brakePid.kp.load(), 6.0f);
}

TEST_F(AiControllers, TheAiMenuListsTheFirstTrafficCarsGainsAndTheSharedOnes) {
    AiRegisterGainPages();
    AiRegisterGainPages();  // once only
    const qvDebugPageTable& table = qvDebugGetPageTable();
    int32_t listed = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        const std::string parent = table.pages[i].parent;
        const std::string name = table.pages[i].name;
        // The condition as a whole selects 1 or 0, so only pages under the AI menu with one of the
        // two names are counted. A second registration that added them again would make this 4.
        listed += parent == kAiMenuName && (name == "PID Controler variables" || name == "PID Gains") ? 1 : 0;
    }
    EXPECT_EQ(listed, 2);
    const qvDebugMenuPage* own = qvDebugFindMenuPage(table, kAiMenuName, "PID Controler variables");
    const qvDebugMenuPage* shared = qvDebugFindMenuPage(table, kAiMenuName, "PID Gains");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(shared, nullptr);
    struct Case {
        int32_t kind;
        size_t items;  // without a traffic vehicle the page is empty
    } cases[] = {{VEH_CINEMATIC, 0u}, {VEH_TRAFFIC, 7u}};
    for (const Case& c : cases) {
        // Set up directly instead of through Attach, as the kind of vehicle is what changes: the
        // page looks for a traffic vehicle and stays empty with a cinematic one.
        ai.Init(c.kind, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, kAiLocoPidValue, false);
        GainMenu page;
        qvDebugMenu* handle = &page.menu;
        own->build(&handle);
        EXPECT_EQ(page.Listed().size(), c.items) << c.kind;
        ai.Release();
    }
    GainMenu gains;
    qvDebugMenu* handle = &gains.menu;
    shared->build(&handle);
    EXPECT_EQ(gains.Listed().size(), 12u);
}

// A car put on a road of the test network: on the road's point at the lateral offset, facing the
// direction of travel, moving along it; a materialising one passes through other cars for a second.
class AiPlaceOnRoad : public AiControllers, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
    }
    // The vehicle is released first, because it may still refer to the roads that Remove takes
    // away.
    void TearDown() override {
        AiControllers::TearDown();
        Remove();
    }
};

TEST_F(AiPlaceOnRoad, TheCarStandsOnTheRoadFacingItsDirectionOfTravel) {
    Attach(kAiLocoPidValue);
    struct Case {
        int32_t direction;
        float lateral;
        bool materialise;
    } cases[] = {{1, 0.0f, false}, {0, 0.25f, true}};
    for (const Case& c : cases) {
        CRoadPos position(graph->GetRoad(5), 0, 0, c.direction, 0.5f);
        // Cleared before each placement, so a 0 afterwards means that this one asked for no change
        // of collision.
        scripted.vehicle.collisionModeRequest = 0;
        ai.standStillCount = 2;
        ai.locoPid.PlaceOnRoad(position, c.lateral, c.materialise);
        const qvMathVec point = position.GetLaneOffsetPoint(c.lateral);
        const qvMathVec d = position.GetDirection();
        // The car stands upright, so its forward axis is level. The road's direction is therefore
        // measured in x and z only and brought to length 1 before the two are compared.
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        ASSERT_GT(length, 0.0f);
        const qvMathMatrix& m = ai.matrix;
        EXPECT_NEAR(m.row[3].x, point.x, 1e-3f) << c.direction;
        EXPECT_NEAR(m.row[3].z, point.z, 1e-3f) << c.direction;
        EXPECT_NEAR(m.row[2].x, d.x / length, 1e-4f) << "forward along the travel, direction " << c.direction;
        EXPECT_NEAR(m.row[2].z, d.z / length, 1e-4f) << c.direction;
        EXPECT_NEAR(m.row[1].y, 1.0f, 1e-6f) << "upright";
        EXPECT_EQ(scripted.vehicle.recovery.driveState, 2);
        // Only a materialising car asks for mode 2, and the request runs out after the one second
        // checked below.
        EXPECT_EQ(scripted.vehicle.collisionModeRequest, c.materialise ? 2 : 0);
        if (c.materialise) {
            EXPECT_FLOAT_EQ(scripted.vehicle.collisionModeRequestDuration, 1.0f);
        }
        EXPECT_EQ(ai.standStillCount, 1) << "a placement takes one off the blocked count";
    }
    // Without a road only the count moves, and not below 0.
    const qvMathMatrix before = ai.matrix;
    ai.standStillCount = 0;
    // A default position has no road. The call returns without moving the car or touching the
    // collision request, even though materialising is asked for, and the count of 0 is not taken
    // below 0.
    ai.locoPid.PlaceOnRoad(CRoadPos{}, 0.0f, true);
    EXPECT_EQ(ai.standStillCount, 0);
    EXPECT_EQ(ai.matrix.row[3].x, before.row[3].x);
    EXPECT_EQ(scripted.vehicle.collisionModeRequest, 2) << "left as the last placement set it";
}

}  // namespace

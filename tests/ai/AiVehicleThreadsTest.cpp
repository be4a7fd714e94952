// The locomotions' providers on a physics-step thread while the main thread runs the AI frame: the
// targets, the command, the gains and the outputs are shared without a race (run under
// ThreadSanitizer with the other threaded programs).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AiScriptedCar.h"

namespace {

// Runs a vehicle's step on a second thread while the main thread changes the AI state that step
// reads. Each test initialises the AI on the scripted car, confirms which provider is installed,
// starts the stepper, changes state in a loop, then joins before checking results. The checks are
// loose bounds or end states, since the interleaving differs from run to run.
class AiThreads : public ::testing::Test {
protected:
    void TearDown() override { ai.Release(); }

    // Steps the installed provider on a thread of its own until told to stop; the count of steps made.
    void RunSteps(int32_t atLeast) {
        stepper = std::thread([this, atLeast] {
            // Both conditions must be met to leave: if stop comes after 400 steps with atLeast at
            // 1000, the thread still makes 600 more. A fast main loop therefore cannot cut the
            // minimum short.
            while (!stop.load() || steps < atLeast) {
                scripted.Step(0.01f);
                ++steps;
            }
        });
    }
    void Join() {
        // The flag has to be set before the join, or the stepper would loop forever and the join
        // never return.
        stop.store(true);
        stepper.join();
    }

    // Declared before ai, which is given a pointer to its car, so the car is destroyed after ai.
    ScriptedCar scripted;
    CAiVehicle ai;
    std::thread stepper;
    std::atomic<bool> stop{false};
    // A plain int suffices: only the stepper touches it while running, and the tests read it after
    // Join.
    int32_t steps = 0;
};

TEST_F(AiThreads, ThePidProviderStepsWhileTheFrameMovesTheTargetsAndGains) {
    ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
            false);
    // Asserted before RunSteps, because a fatal failure returns at once and a std::thread
    // destroyed while still joinable terminates the program.
    ASSERT_EQ(scripted.vehicle.primaryController, &ai.locoPid.provider);
    CAiNavPoint& nav = ai.naviPoint;
    nav.origin = {0.0f, 0.0f, 100.0f, 1.0f};
    nav.mode = 1.0f;
    RunSteps(1000);
    for (int32_t frame = 0; frame < 1000; ++frame) {
        const float t = 0.016f * static_cast<float>(frame);
        nav.target = {static_cast<float>(frame % 7) - 3.0f, 0.0f, 200.0f, 1.0f};
        nav.speed = static_cast<float>(frame % 20);
        g_aiPidGains[kAiGainCarSteer] = -4.0f - 0.001f * static_cast<float>(frame % 3);
        ai.Update(0.016f, t);
        ai.locoPid.smoothing.store(frame % 2 ? 0.2f : 0.3f);
        // The switch follows Update, so in each hundred frames updates 51 to 60 run with following
        // off and the fixed command set.
        if (frame % 100 == 50) {
            ai.locoPid.SetFollowNavigation(false);
            ai.locoPid.SetCommand(0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        } else if (frame % 100 == 60) {
            ai.locoPid.SetFollowNavigation(true);
        }
    }
    Join();
    EXPECT_GE(steps, 1000);
    const float steer = scripted.Control(kControlSteering);
    EXPECT_GE(steer, -1.0f);
    EXPECT_LE(steer, 1.0f);
}

TEST_F(AiThreads, TheDriverStepsWhileTheFrameWritesItsTargets) {
    ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoDriverValue,
            false);
    ASSERT_EQ(scripted.vehicle.primaryController, &ai.locoDriver.provider);
    CAiNavPoint& nav = ai.naviPoint;
    nav.origin = {0.0f, 0.0f, 100.0f, 1.0f};
    nav.mode = 1.0f;
    RunSteps(10000);
    for (int32_t frame = 0; frame < 1000; ++frame) {
        const float t = 0.016f * static_cast<float>(frame);
        // The target's x cycles from -2 to 2, so it keeps changing sides.
        nav.target = {static_cast<float>(frame % 5) - 2.0f, 0.0f, 300.0f, 1.0f};
        nav.speed = static_cast<float>(frame % 30);
        g_aiDriverGains[3] = -1.0f - 0.001f * static_cast<float>(frame % 3);
        ai.Update(0.016f, t);
    }
    Join();
    EXPECT_GE(steps, 10000);
    const float throttle = ai.locoDriver.throttleOutput.load();
    EXPECT_GE(throttle, -1.0f);
    EXPECT_LE(throttle, 1.0f);
}

TEST_F(AiThreads, StartAndTheModeSwitchesResetTheDrivetrainUnderTheLockWhileTheStepRuns) {
    ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
            false);
    ASSERT_EQ(scripted.vehicle.primaryController, &ai.locoPid.provider);
    ai.speed = 10.0f;
    RunSteps(200);
    // Each switch lets the step in before the next, as frames do.
    for (int32_t round = 0; round < 300; ++round) {
        ai.locoPid.SetPhysical(false, false);
        std::this_thread::yield();
        ai.locoPid.SetPhysical(true, false);  // back on physics: a fresh drivetrain
        std::this_thread::yield();
        ai.locoPid.Stop();
        std::this_thread::yield();
        ai.locoPid.Start(&ai);  // a start places the car with a fresh one too
        std::this_thread::yield();
    }
    Join();
    EXPECT_GE(steps, 200);
    // Each round ends with physics on and Start called last, so this state holds whatever the
    // interleaving.
    EXPECT_TRUE(ai.locoPid.IsPhysical());
    EXPECT_EQ(scripted.vehicle.primaryController, &ai.locoPid.provider);
}

TEST_F(AiThreads, ThePointNavigatorPlacesTheCarUnderTheLockWhileTheStepRuns) {
    ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
            false);
    CAiNavPoint& nav = ai.naviPoint;
    nav.origin = {0.0f, 0.0f, 100.0f, 1.0f};
    nav.forward = {0.0f, 0.0f, 1.0f, 0.0f};
    nav.xAxis = {1.0f, 0.0f, 0.0f, 0.0f};
    RunSteps(200);
    for (int32_t round = 0; round < 300; ++round) {
        // The last round is 299, and 299 % 20 gives the 19 expected below.
        nav.speed = static_cast<float>(round % 20);
        nav.PlaceVehicle();
        std::this_thread::yield();
    }
    Join();
    EXPECT_GE(steps, 200);
    // The stepper may have made its last step before the final placement, so one more step is made
    // here, with no other thread running.
    scripted.Step(0.01f);
    EXPECT_FLOAT_EQ(scripted.vehicle.speed, 19.0f) << "the last placement's velocity";
}

}  // namespace

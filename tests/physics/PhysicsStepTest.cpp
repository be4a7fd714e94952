/*
 * Drives the physics service by hand and checks what each way of stepping it does: Update with a
 * frame time, OnPhysicsTimer with a manual clock, and Step called directly. The fixture's
 * controller and peers add their calls to one event list; a test clears that list, makes the
 * service step, and reads the controller times or the order of calls back from it. LiveVehicle
 * supplies the record whose controller makes a step visible. The timer tests call PrepareClock and
 * spend a first tick on starting the count before the ticks they measure.
 */
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "qvDev/qvDev.h"
#include "qvPhys/qvPhysFactory.h"
#include "vehicle/PlayerControls.h"

using namespace physics_test;

namespace {

class PhysicsStepTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use the service
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(f.Init()); }
    GServicePhysics& s() { return *f.service; }
    ServiceFixture f;
};

}  // namespace

TEST_F(PhysicsStepTest, FrameStepsInModeZero) {
    struct Case {
        float frame;
        std::vector<float> steps;
    };
    // A frame is cut into steps of 0.01, five at most: 0.036 gives three and 0.08 stops at five. A
    // frame shorter than one step runs as a single step of its own length. The 0.004 row follows
    // two capped frames and still yields just 0.004, so their surplus is not carried over.
    const Case cases[] = {
        {0.036f, {0.01f, 0.01f, 0.01f}},
        {0.08f, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f}},
        {0.5f, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f}},
        {0.004f, {0.004f}},
        {0.0f, {0.0f}},
    };
    f.LiveVehicle();
    for (const Case& c : cases) {
        f.peers.events.clear();
        s().Update(c.frame, 1.0f);
        const std::vector<float> times = f.ControllerTimes();
        ASSERT_EQ(times.size(), c.steps.size()) << c.frame;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_FLOAT_EQ(times[i], c.steps[i]) << c.frame;
        }
        // Update derives the pause from the frame time: zero sets it, yet one controller pass with
        // a time of 0 still runs, and a positive frame clears it.
        EXPECT_EQ(s().paused.load(), c.frame == 0.0f ? 1 : 0);
    }
}

TEST_F(PhysicsStepTest, TimerTicks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> advances;  // milliseconds before each tick after the first
        bool reentrant;
        bool disabled;
        std::vector<float> steps;
        uint64_t statistics;  // ticks counted in the statistics
    };
    // With 4 ms the tick runs nothing and keeps the time; 2 ms more make 6, so a single step of
    // 0.006 runs and a single tick is counted. A gap of 30 ms is cut to 1/90 s, about 11 ms, while
    // 20 ms runs in full. With stepping disabled, both ticks are counted though no controller
    // runs.
    const Case cases[] = {
        {"re-entrant", {10}, true, false, {}, 0},
        {"half period then more", {4, 2}, false, false, {0.006f}, 1},
        {"late tick is clamped", {30}, false, false, {1.0f / 90.0f}, 1},
        {"20 ms runs 20 ms", {20}, false, false, {0.02f}, 1},
        {"disabled still counts", {10, 10}, false, true, {}, 2},
    };
    f.LiveVehicle();
    s().paused = 0;
    for (const Case& c : cases) {
        // Each case starts from a fresh clock and a zero count, so time and ticks of the case
        // before do not leak into its expectations.
        s().PrepareClock();
        s().timing.stepCount = 0;
        s().steppingDisabled = c.disabled ? 1 : 0;
        s().OnPhysicsTimer();  // the first tick only starts the count
        f.peers.events.clear();
        for (uint32_t ms : c.advances) {
            f.clock.AdvanceMs(ms);
            // Setting the flag by hand stands in for a tick that is still running. The new tick
            // must then return without stepping or counting, and must leave the flag set, since it
            // belongs to the other tick; a normal tick has cleared it again by the end.
            s().tickRunning = c.reentrant;
            s().OnPhysicsTimer();
        }
        const std::vector<float> times = f.ControllerTimes();
        ASSERT_EQ(times.size(), c.steps.size()) << c.name;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i], c.steps[i], 1e-6) << c.name;
        }
        EXPECT_EQ(s().timing.stepCount.load(), c.statistics) << c.name;
        EXPECT_EQ(s().tickRunning.load(), c.reentrant) << c.name;
    }
}

TEST_F(PhysicsStepTest, FirstTickRunsNoStep) {
    f.LiveVehicle();
    s().PrepareClock();
    // The half second between PrepareClock and the first tick must not turn into a step: that tick
    // has no earlier tick to measure from.
    f.clock.AdvanceMs(500);
    s().OnPhysicsTimer();
    EXPECT_TRUE(f.peers.events.empty());
    EXPECT_EQ(s().timing.stepCount.load(), 0u);
}

TEST_F(PhysicsStepTest, FrozenOrPausedTicksStepWithNoTime) {
    f.LiveVehicle();
    // The first pass sets only frozen and the second only paused, so each flag has to stop the
    // time by itself.
    for (int which = 0; which < 2; ++which) {
        s().frozen = which == 0;
        s().paused = which == 1;
        s().PrepareClock();
        s().OnPhysicsTimer();
        f.peers.events.clear();
        f.clock.AdvanceMs(10);
        s().OnPhysicsTimer();
        EXPECT_EQ(f.ControllerTimes(), std::vector<float>{0.0f}) << which;
    }
}

TEST_F(PhysicsStepTest, StatisticsFollowTheTicks) {
    s().PrepareClock();
    s().OnPhysicsTimer();
    f.clock.AdvanceMs(13);
    s().OnPhysicsTimer();
    EXPECT_FLOAT_EQ(s().timing.timerRegularity, 97.0f);
    EXPECT_FLOAT_EQ(s().timing.stepDuration, 0.001f);  // the manual clock stands still during the step
    // The newest duration is stored at the end of the history.
    EXPECT_FLOAT_EQ(s().timing.stepDurationHistory[kStepHistorySize - 1], 0.001f);
    // One measured 0.001 gives a mean of 0.00001, a hundredth of it, because the entries not yet
    // filled count as zeros.
    EXPECT_FLOAT_EQ(s().timing.stepDurationMean, 0.00001f);
}

// Requests first, then controllers, the world step and the read-back, then the camera; every call
// under "PhysicsLock".
TEST_F(PhysicsStepTest, StepOrderUnderPhysicsLock) {
    qvPhysVehicle& v = f.LiveVehicle();
    v.bodyObject = PhysicsCreateSphereBody(s().WorldAccess(), kPhysMotionDynamic, qvMathVec{0, 100, 0, 1}, 0.5f, 1.0f,
                                           0, 0.5f, 0.0f, true);
    ASSERT_NE(v.bodyObject, nullptr);
    // The address of a local is just a key here. The test needs the request to have left the queue
    // by the time the controllers run, not a heightfield to come of it.
    int32_t key = 0;
    ASSERT_TRUE(s().RequestHeightfield(reinterpret_cast<uintptr_t>(&key)));
    s().FlipRequestBuffers();

    struct Seen {
        int32_t queued;
        float bodyY;
        float chassisY;
    };
    // The controller and the camera both append here, so entry 0 is the state before the world
    // step and entry 1 the state after it.
    std::vector<Seen> seen;
    class Watcher : public RecordingPeers {
    public:
        Watcher(GServicePhysics& s, qvPhysVehicle& v, std::vector<Seen>& seen) : RecordingPeers(s), v(v), seen(seen) {}
        bool UpdateCameraStep(float dt, float t) override {
            seen.push_back({service.heightfieldQueue.counts[service.requestIndex], v.bodyObject->GetPosition().y,
                            v.chassisMatrix[3].y});
            return RecordingPeers::UpdateCameraStep(dt, t);
        }
        qvPhysVehicle& v;
        std::vector<Seen>& seen;
    } watcher(s(), v, seen);
    // Writes its events into the watcher's list rather than the fixture's, so that one list shows
    // the order of controller and camera and whether the lock was held.
    class Controller : public VehicleController {
    public:
        Controller(GServicePhysics& s, std::vector<Seen>& seen, std::vector<ProbeEvent>& events)
            : service(s), seen(seen), events(events) {}
        void Control(VehicleControls&, qvPhysVehicle& v, float dt, int32_t) override {
            seen.push_back({service.heightfieldQueue.counts[service.requestIndex], v.bodyObject->GetPosition().y,
                            v.chassisMatrix[3].y});
            events.push_back({"controller", dt, HeldByMe(service)});
        }
        GServicePhysics& service;
        std::vector<Seen>& seen;
        std::vector<ProbeEvent>& events;
    } controller(s(), seen, watcher.events);
    v.primaryController = &controller;
    s().peers = &watcher;

    // A frame of 0.01 is exactly one step, hence one controller call and one camera call.
    s().Update(0.01f, 0.0f);
    ASSERT_EQ(watcher.events.size(), 2u);
    EXPECT_EQ(watcher.events[0].what, "controller");
    EXPECT_EQ(watcher.events[1].what, "camera");
    EXPECT_TRUE(watcher.events[0].lockHeld);
    EXPECT_TRUE(watcher.events[1].lockHeld);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].queued, 0);                  // requests were worked off before the controllers
    EXPECT_FLOAT_EQ(seen[0].bodyY, 100.0f);        // controllers run before the world step
    EXPECT_LT(seen[1].bodyY, 100.0f);              // the camera after it
    EXPECT_FLOAT_EQ(seen[1].chassisY, seen[1].bodyY);  // and after the read-back
    EXPECT_FALSE(s().lock.IsLocked());
    // The watcher is a local and the service outlives it, so the fixture's own peers go back in
    // before the scope ends.
    s().peers = &f.peers;
}

TEST_F(PhysicsStepTest, FrozenOrPausedStepRunsControllersAndCameraButNoWorldStep) {
    qvPhysVehicle& v = f.LiveVehicle();
    // The body is at height 50 while the chassis matrix stays at 0, so a read-back would show up
    // as 50 in the matrix.
    v.bodyObject = PhysicsCreateSphereBody(s().WorldAccess(), kPhysMotionDynamic, qvMathVec{0, 50, 0, 1}, 0.5f, 1.0f,
                                           0, 0.5f, 0.0f, true);
    for (int which = 0; which < 2; ++which) {
        s().frozen = which == 0;
        s().paused = which == 1;
        f.peers.events.clear();
        // Step is called directly because Update would set paused from its frame time and
        // overwrite the flag under test.
        s().Step(0.01f, 0.0f);
        ASSERT_EQ(f.peers.events.size(), 2u) << which;
        EXPECT_EQ(f.peers.events[0].what, "controller");
        EXPECT_EQ(f.peers.events[1].what, "camera");
        EXPECT_FLOAT_EQ(v.bodyObject->GetPosition().y, 50.0f) << which;
        EXPECT_FLOAT_EQ(v.chassisMatrix[3].y, 0.0f) << which;  // no read-back
    }
}

TEST_F(PhysicsStepTest, EmptyAndUninstalledRecordsAreSkippedAndKeyframedKeepTheirMatrix) {
    qvPhysVehicle& keyframed = f.LiveVehicle(0);
    // For a keyframed vehicle the matrix is the source: the body's height of 20 must not replace
    // the 2 written below.
    keyframed.keyframedRequested = 1;
    keyframed.bodyObject = PhysicsCreateSphereBody(s().WorldAccess(), kPhysMotionDynamic, qvMathVec{0, 20, 0, 1}, 0.5f,
                                                   1.0f, 0, 0.5f, 0.0f, true);
    keyframed.chassisMatrix[3] = qvMathVec{1, 2, 3, 1};
    // This record has a slot but was never installed, and the next one has a controller but no
    // slot. Both carry the recording controller, so running either would add a second time to the
    // list.
    qvPhysVehicle& uninstalled = s().vehicles[1];
    uninstalled.slotIndex = 1;
    uninstalled.primaryController = &f.controller;
    s().vehicles[2].primaryController = &f.controller;  // slot -1
    s().paused = 0;
    s().Step(0.01f, 0.0f);
    EXPECT_EQ(f.ControllerTimes().size(), 1u);
    EXPECT_FLOAT_EQ(keyframed.chassisMatrix[3].y, 2.0f);
    // The inverse is rebuilt from the kept matrix even without a read-back. With no rotation its
    // translation is the negated one, so (1, 2, 3) gives -1 and -3.
    EXPECT_FLOAT_EQ(keyframed.chassisMatrixInverse[3].x, -1.0f);
    EXPECT_FLOAT_EQ(keyframed.chassisMatrixInverse[3].z, -3.0f);
}

TEST_F(PhysicsStepTest, ControllersRunInTheirPhase) {
    qvPhysVehicle& v = f.LiveVehicle();
    RecordingController frameController(s(), f.peers.events);
    frameController.phase = 1;
    v.secondaryController = &frameController;
    s().RunVehicleControllers(0.02f, 1);
    ASSERT_EQ(f.peers.events.size(), 1u);
    EXPECT_FLOAT_EQ(f.peers.events[0].dt, 0.02f);
    s().Step(0.01f, 0.0f);
    // The list was not cleared, so one of the two times comes from the direct phase-1 call above.
    EXPECT_EQ(f.ControllerTimes().size(), 2u);  // the phase-0 primary only
}

TEST(PhysicsClock, TimerPeriodAndResolution) {
    struct Case {
        int32_t frequency;
        uint32_t period;
        uint32_t resolution;
    };
    // Periods are whole milliseconds rounded down: 1000 / 60 gives 16 and 1000 / 400 gives 2. The
    // resolutions match a quarter of the period, rounded down but not below 1: 10 gives 2, and 2
    // gives 1.
    for (const Case c : {Case{100, 10, 2}, Case{60, 16, 4}, Case{400, 2, 1}, Case{1000, 1, 1}}) {
        EXPECT_EQ(GServicePhysics::TimerPeriodMs(c.frequency), c.period) << c.frequency;
        EXPECT_EQ(GServicePhysics::TimerResolutionMs(c.frequency), c.resolution) << c.frequency;
    }
}

// The telemetry switch: each press of the player's "TELEMETRY" action flips it once, at the first step
// after the press, however many steps the frame makes; no other action and no player touch it.
TEST_F(PhysicsStepTest, EachTelemetryPressFlipsTheSwitchOnce) {
    f.LiveVehicle();
    qvDevControl key{};
    qvDevBinding binding{};
    binding.control = &key;
    qvDevAction telemetry{};
    telemetry.bindings = &binding;
    telemetry.bindingCapacity = 1;
    telemetry.bindingCount = 1;
    qvDevControl otherKey{};
    qvDevBinding otherBinding{};
    otherBinding.control = &otherKey;
    qvDevAction shiftUp{};
    shiftUp.bindings = &otherBinding;
    shiftUp.bindingCapacity = 1;
    shiftUp.bindingCount = 1;
    PlayerControls controls{};
    controls.slots[kActionCarGearUp] = &shiftUp;
    controls.telemetry = &telemetry;
    s().playerInputSource.player = &controls;
    // Input advances once a frame while physics may step several times in it, so a press stays
    // visible to all the steps of that frame.
    auto frame = [](qvDevControl& control, qvDevAction& action, bool down) {
        control.flags = down ? kDevCtrlDown : 0;
        action.Step(0.02f);
    };

    struct Case {
        const char* what;
        bool down;         // the telemetry key this frame
        bool otherDown;    // another driving key this frame
        float frameTime;   // 0.036 runs three steps
        uint8_t want;
    };
    // The rows run in order on one switch, and want is the state carried on from the rows before,
    // not the effect of the row alone.
    const Case cases[] = {
        {"no press", false, false, 0.036f, 0},
        {"another key", false, true, 0.036f, 0},
        {"pressed over three steps", true, false, 0.036f, 1},
        {"held", true, false, 0.036f, 1},
        {"released", false, false, 0.036f, 1},
        {"pressed again", true, false, 0.036f, 0},
        {"released again", false, false, 0.036f, 0},
        {"pressed in a one-step frame", true, false, 0.01f, 1},
    };
    for (const Case& c : cases) {
        frame(key, telemetry, c.down);
        frame(otherKey, shiftUp, c.otherDown);
        s().Update(c.frameTime, 1.0f);
        EXPECT_EQ(s().telemetry.load(), c.want) << c.what;
    }

    // The last row left the switch at 1, so a stray flip without the action or the player would
    // show as 0.
    controls.telemetry = nullptr;  // a player without the action
    s().Update(0.036f, 1.0f);
    EXPECT_EQ(s().telemetry.load(), 1);
    s().playerInputSource.player = nullptr;  // no player at all
    s().Update(0.036f, 1.0f);
    EXPECT_EQ(s().telemetry.load(), 1);
}

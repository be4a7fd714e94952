// An AI vehicle drives a traffic car in the running game (the shared FREE RIDE run on the sample data):
// a car of "Traffic/SUV1" in car-state slot 16 on the loop's south lane, ahead of the player's car, with
// the cinematic combination (PID locomotion, point navigator). The navigator aims at the lane's centre
// 100 m ahead at 15 m/s, two targets one after the other: the car drives there on physics through its
// provider with the left indicator blinking, on the traffic display model's lamp too (the car is forced
// visible: the player's camera looks the other way and would leave it undrawn); its speed is held to the
// window from the second leg on (on the first the car rolls at 15 m/s while its engine cranks and
// catches). A last target at speed 0 stops
// it. Then, on the way: switched to manual for a second the car moves keyframed and, switched back,
// keeps its speed with its engine running and does not jump; from the stop the driver locomotion takes
// it along the next leg (its longitudinal command watched at every physics step), and `Halt` brakes it
// to a stop with the hazard lights; then the fade-in and the release.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <atomic>

#include "ai/CAiVehicle.h"
#include "cars/GServiceCarState.h"
#include "cars/TrafficDisplayModel.h"
#include "frame/GameMode.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kDriveFramesAtMost = 6000;  // the drive gives up by then
constexpr int32_t kTrafficSuv = 902;          // "Vehicules/Traffic/SUV1.bnk"
constexpr int32_t kAiSlot = 16;
constexpr float kLaneZ = 8005.25f;  // the eastbound lane's centre on the loop's south side
constexpr float kHalfLane = 1.75f;
constexpr float kRoadLevel = 4.0f;
constexpr float kLeg = 100.0f;
constexpr float kCruise = 15.0f;
constexpr int32_t kCruiseLegs = 2;
constexpr float kAhead = 60.0f;      // the AI car starts this far east of the player's start
constexpr float kStopWithin = 20.0f;  // seconds the car has to stop at the last target
constexpr float kManualFor = 1.0f;    // seconds the car is moved manually
constexpr float kBackFor = 1.0f;      // seconds watched once it is back on physics
constexpr float kCarLength = 4.5f;
constexpr float kCommandRate = 30.0f;  // the driver locomotion's longitudinal command, per second at most
constexpr float kHaltBraking = 2.0f;   // m/s²: a halted car slows at least this much (rolling, about 0.5)
constexpr float kSettle = 0.1f;        // seconds of physics back on it before the speed is read

enum DrivePhase : int32_t {
    kWaitWorld, kWaitCar, kCruiseLeg, kManual, kBackOnPhysics, kStopLeg, kDriverLeg, kHalting, kFading, kDone
};

// Holds a physics vehicle's "PhysicsLock" to read what its step writes.
class PhysicsRead {
public:
    explicit PhysicsRead(qvPhysVehicle* v) : lock(v->physicsLock) {
        if (lock) {
            lock->Lock();
        }
    }
    ~PhysicsRead() {
        if (lock) {
            lock->Unlock();
        }
    }
    PhysicsRead(const PhysicsRead&) = delete;
    PhysicsRead& operator=(const PhysicsRead&) = delete;

private:
    qvSysMutex* lock;
};

// Sits in the primary controller slot in front of a locomotion's provider: counts the physics steps
// and the time they cover (the physics thread can fall behind the game's clock on a busy machine), and
// watches the longitudinal command move at every step.
class StepWatch : public VehicleController {
public:
    void Control(VehicleControls& controls, qvPhysVehicle& v, float dt, int32_t tag) override {
        inner->Control(controls, v, dt, tag);
        const float now = loco->throttleOutput.load(std::memory_order_relaxed);
        if (steps.load(std::memory_order_relaxed) > 0) {
            const float excess = std::fabs(now - last) - kCommandRate * dt;
            maxExcess.store(std::max(maxExcess.load(std::memory_order_relaxed), excess), std::memory_order_relaxed);
        }
        last = now;
        time.store(time.load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
        steps.fetch_add(1, std::memory_order_relaxed);
    }
    // In front of the locomotion's provider, counting from 0.
    void Install(qvPhysVehicle* v, const CAiLoco* watched) {
        PhysicsRead hold(v);
        steps.store(0, std::memory_order_relaxed);
        time.store(0.0f, std::memory_order_relaxed);
        maxExcess.store(-1.0f, std::memory_order_relaxed);
        if (v->primaryController == &watched->provider) {
            inner = v->primaryController;
            loco = watched;
            v->primaryController = this;
        }
    }
    void Remove(qvPhysVehicle* v) {
        PhysicsRead hold(v);
        if (v->primaryController == this) {
            v->primaryController = inner;
        }
    }
    VehicleController* inner = nullptr;
    const CAiLoco* loco = nullptr;
    std::atomic<int32_t> steps{0};
    std::atomic<float> time{0.0f};        // seconds of physics
    std::atomic<float> maxExcess{-1.0f};  // the largest move beyond 30 × dt

private:
    float last = 0.0f;
};

class AiDriveWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : AI drive"; }
    void Update(float dt, float t) override {
        Drive(dt, t);
        if (phase == kDone || ++frames >= kDriveFramesAtMost) {
            timedOut = phase != kDone;
            GameModeSetQuitRequested(true);
        }
    }
    void Term() override {
        if (vehicle.attached) {
            vehicle.Release();  // the car goes with the car-state service
        }
        GService::Term();
    }

    // What the drive saw.
    int32_t phase = kWaitWorld;
    bool timedOut = false;
    bool providerOnPhysicsSlot = false;
    float minSpeed = 1e9f, maxSpeed = 0.0f;  // on the cruise leg's straight, once settled
    float laneError = 0.0f;                  // the largest distance from the lane's centre there
    int32_t indicatorToggles = 0;
    int32_t lampToggles = 0;  // the display model's left indicator lamp
    float speedAtLastTarget = -1.0f;
    bool stoppedFlag = false;
    float alphaAtStart = -1.0f, alphaAtMiddle = -1.0f, alphaAtEnd = -1.0f;
    float middleTime = 0.0f;  // the fade's time when alphaAtMiddle was read
    bool slotEmptied = false, listenerGone = false;
    // Manual and back.
    int32_t manualFrames = 0, keyframedFrames = 0, manualImpacts = 0;
    float manualMoved = 0.0f;
    float manualPhysicsTime = 0.0f;  // the physics' seconds in that time
    float speedBeforeBack = -1.0f;
    float backJump = 0.0f;  // the largest move of a frame beyond the speed's, once back on physics
    float minSpeedBack = 1e9f;  // the lowest speed once back on physics
    int32_t engineOffFrames = 0;  // frames without a running engine once back on physics
    // The driver locomotion.
    int32_t commandSteps = 0;
    float commandExcess = 0.0f;
    float driverLaneError = 0.0f, driverMoved = 0.0f;
    // Halt.
    float speedAtHalt = 0.0f, speedAfterHalt = -1.0f;
    float haltPhysicsTime = 0.0f;  // the physics' seconds to the stop
    int32_t hazardFrames = 0, oneSidedFrames = 0;

private:
    float X() const { return vehicle.GetMatrix().row[3].x; }
    qvPhysVehicle* Phys() const { return car->GetPhysVehicle(); }
    float LaneError() const { return std::fabs(vehicle.GetMatrix().row[3].z - kLaneZ); }
    void Next(int32_t next, float t) {
        phase = next;
        phaseTime = t;
        legStart = X();
    }
    // The navigator's frame at the leg's start, its target the lane's centre at x, at the speed.
    void Aim(float x, float speed) {
        CAiNavPoint& nav = vehicle.naviPoint;
        nav.origin = {legStart, kRoadLevel, kLaneZ, 1.0f};
        nav.forward = {1.0f, 0.0f, 0.0f, 0.0f};
        nav.xAxis = {0.0f, 0.0f, -1.0f, 0.0f};
        nav.target = {x, kRoadLevel, kLaneZ, 1.0f};
        nav.speed = speed;
        nav.mode = 1.0f;
    }
    void CreateCar(const qvMathVec& place) {
        CarCreateRequest request;
        request.transform = qvMathMatrix{};
        request.transform.row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        request.transform.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        request.transform.row[2] = {1.0f, 0.0f, 0.0f, 0.0f};  // east
        request.transform.row[3] = {place.x, place.y + 1.0f, place.z, 1.0f};
        request.hasTransform = 1;
        car = GetCarStateService().CreateCar(kTrafficSuv, -1, -1, 0, false, kCarLoadNoSound, false, &request,
                                             kCarCreateTraffic, kAiSlot, true);
    }
    void StartDriving(float t) {
        vehicle.Init(VEH_CINEMATIC, car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
                     false);
        if (vehicle.car != car) {
            return;
        }
        providerOnPhysicsSlot = car->GetPhysVehicle()->primaryController == &vehicle.locoPid.provider;
        Next(kCruiseLeg, t);
        Aim(legStart + kLeg, kCruise);
        vehicle.speed = kCruise;  // under way at the cruise speed from the start
        vehicle.SetLocomotion(kAiLocoPidValue, true, false);
        vehicle.signals.SetIndicators(true, false, t);
        // The player's camera looks the other way: the car is drawn (and its lights set) all the same.
        car->motion.forceVisible = 1;
    }
    void Cruise(float t) {
        if (vehicle.car->motion.lights[kCarLightLeft] != lastLeft) {
            lastLeft = vehicle.car->motion.lights[kCarLightLeft];
            ++indicatorToggles;
        }
        if (auto* model = dynamic_cast<TrafficDisplayModel*>(car->displayModel)) {
            if (model->appliedLights[5] != lastLamp) {
                lastLamp = model->appliedLights[5];
                ++lampToggles;
            }
        }
        const float along = X() - legStart;
        laneError = std::max(laneError, LaneError());
        if (legsDone > 0) {  // settled: the engine runs
            minSpeed = std::min(minSpeed, vehicle.smoothedSpeed);
            maxSpeed = std::max(maxSpeed, vehicle.smoothedSpeed);
        }
        if (along < kLeg - 5.0f) {
            return;
        }
        if (++legsDone < kCruiseLegs) {
            Next(kCruiseLeg, t);  // the next target 100 m on
            Aim(legStart + kLeg, kCruise);
            return;
        }
        vehicle.signals.SetIndicators(false, false, t);
        Next(kManual, t);
        Aim(legStart + kLeg, kCruise);
        vehicle.GetLoco()->SetPhysical(false, false);
        watch.Install(Phys(), vehicle.GetLoco());
    }
    // Keyframed: no contact of the physics; the car still goes on along the lane.
    void Manual(float t) {
        ++manualFrames;
        {
            PhysicsRead hold(Phys());
            keyframedFrames += Phys()->isKeyframed ? 1 : 0;
            manualImpacts += Phys()->GetImpactCount();
        }
        if (t - phaseTime < kManualFor) {
            return;
        }
        manualMoved = X() - legStart;
        watch.Remove(Phys());
        manualPhysicsTime = watch.time.load();
        speedBeforeBack = vehicle.smoothedSpeed;
        lastX = X();
        vehicle.GetLoco()->SetPhysical(true, false);
        watch.Install(Phys(), vehicle.GetLoco());
        lastPhysicsTime = 0.0f;
        Next(kBackOnPhysics, t);
    }
    void BackOnPhysics(float dt, float t) {
        const float x = X();
        // The physics thread can fall behind the game's clock and catch up: a frame moves the car by the
        // physics time it covered.
        const float physicsTime = watch.time.load();
        backJump = std::max(backJump, std::fabs(x - lastX) - speedBeforeBack * std::max(dt, physicsTime - lastPhysicsTime));
        lastPhysicsTime = physicsTime;
        lastX = x;
        // The first read-back can come before the first step of the car back on physics and reads the
        // keyframed state's speed 0, which the AI's smoothed speed keeps for several frames; on a busy
        // machine those frames can cover the settling time. The speed is the car state's, read once the
        // physics has run the settling time.
        if (physicsTime > kSettle) {
            minSpeedBack = std::min(minSpeedBack, car->motion.speed);
        }
        {
            qvPhysVehicle* v = Phys();
            PhysicsRead hold(v);
            engineOffFrames += v->drivetrain.engine && v->drivetrain.engine->state == kEngineRunning ? 0 : 1;
        }
        if (t - phaseTime < kBackFor) {
            return;
        }
        watch.Remove(Phys());
        Next(kStopLeg, t);
        Aim(legStart + kLeg, 0.0f);
    }
    void Halting(float t) {
        if (std::fabs(vehicle.smoothedSpeed) < 0.2f || t - phaseTime > kStopWithin) {
            speedAtLastTarget = vehicle.smoothedSpeed;
            stoppedFlag = vehicle.stopped != 0;
            StartDriverLeg(t);
        }
    }
    // The driver locomotion from the stop along the next leg, the same targets.
    void StartDriverLeg(float t) {
        Next(kDriverLeg, t);
        vehicle.SetLocomotion(kAiLocoDriverValue, true, false);
        Aim(legStart + kLeg, kCruise);
        watch.Install(Phys(), &vehicle.locoDriver);
    }
    void DriverLeg(float t) {
        driverLaneError = std::max(driverLaneError, LaneError());
        driverMoved = X() - legStart;
        if (driverMoved < kLeg - 5.0f && t - phaseTime < kStopWithin) {
            return;
        }
        watch.Remove(Phys());
        commandSteps = watch.steps.load();
        commandExcess = watch.maxExcess.load();
        speedAtHalt = vehicle.smoothedSpeed;
        vehicle.Halt();
        watch.Install(Phys(), vehicle.GetLoco());
        Next(kHalting, t);
    }
    // The hazard lights: both indicators on and off together.
    void Halted(float t) {
        const uint8_t* lights = vehicle.car->motion.lights;
        hazardFrames += lights[kCarLightLeft] && lights[kCarLightRight] ? 1 : 0;
        oneSidedFrames += lights[kCarLightLeft] != lights[kCarLightRight] ? 1 : 0;
        if (std::fabs(vehicle.smoothedSpeed) < 0.2f || t - phaseTime > kStopWithin) {
            speedAfterHalt = vehicle.smoothedSpeed;
            watch.Remove(Phys());
            haltPhysicsTime = watch.time.load();
            Next(kFading, t);
            vehicle.StartFadeIn(false);
            alphaAtStart = vehicle.GetDisplayAlpha();
        }
    }
    void Fade(float t) {
        if (t - phaseTime > 1.0f && alphaAtMiddle < 0.0f) {
            alphaAtMiddle = vehicle.GetDisplayAlpha();
            middleTime = t - phaseTime;  // a slow frame takes it past 1 s
        }
        if (t - phaseTime > 2.2f) {
            alphaAtEnd = vehicle.GetDisplayAlpha();
            vehicle.Release();
            slotEmptied = car->GetPhysVehicle()->primaryController == nullptr;
            listenerGone = true;
            for (const auto& entry : GetCarStateService().listeners[kAiSlot]) {
                listenerGone = listenerGone && entry.object != &vehicle;
            }
            Next(kDone, t);
        }
    }
    void Drive(float dt, float t) {
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        const qvMathVec place{start.x + kAhead, kRoadLevel, kLaneZ, 1.0f};
        switch (phase) {
            case kWaitWorld:
                if (GetWorldService().IsAreaLoaded(place, false, false) && frames > 5) {
                    CreateCar(place);
                    phase = kWaitCar;
                }
                break;
            case kWaitCar: {
                qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
                const qvMathVec at = car ? AiCarWorldMatrix(*car).row[3] : place;
                if (v && v->IsLive() && std::fabs(at.x - place.x) < 5.0f && std::fabs(at.z - place.z) < 5.0f) {
                    StartDriving(t);
                }
                break;
            }
            case kCruiseLeg: Cruise(t); break;
            case kManual: Manual(t); break;
            case kBackOnPhysics: BackOnPhysics(dt, t); break;
            case kStopLeg: Halting(t); break;
            case kDriverLeg: DriverLeg(t); break;
            case kHalting: Halted(t); break;
            case kFading: Fade(t); break;
            default: break;
        }
    }

    int32_t frames = 0;
    float legStart = 0.0f;   // the x the current leg began at
    float phaseTime = 0.0f;  // the game time the phase began
    CarState* car = nullptr;
    CAiVehicle vehicle;
    uint8_t lastLeft = 0;
    int8_t lastLamp = 0;
    float lastX = 0.0f;
    float lastPhysicsTime = 0.0f;
    StepWatch watch;
    int32_t legsDone = 0;
};

const int32_t kAiDriving = SampleFreeRideRun().Join<AiDriveWatcher>();

using RunningAiDriveTest = SampleGameFixture;

TEST_F(RunningAiDriveTest, AnAiVehicleDrivesATrafficCarAlongTheLaneAndStopsAtItsLastTarget) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const AiDriveWatcher& d = run.Seen<AiDriveWatcher>(kAiDriving);
    ASSERT_FALSE(d.timedOut) << "the drive stopped in phase " << d.phase;
    EXPECT_TRUE(d.providerOnPhysicsSlot) << "Start installs the provider in the primary slot";
    // On physics through the provider: the speed settles within 10% of 15 m/s, within half a lane.
    EXPECT_GT(d.minSpeed, 0.9f * kCruise);
    EXPECT_LT(d.maxSpeed, 1.1f * kCruise);
    EXPECT_LT(d.laneError, kHalfLane);
    EXPECT_GE(d.indicatorToggles, 2) << "the left indicator blinks";
    EXPECT_GE(d.lampToggles, 2) << "and the traffic display model's lamp with it";
    // Speed 0 at the last target: the car stops and the stopped flag is set.
    EXPECT_LT(std::fabs(d.speedAtLastTarget), 0.2f);
    EXPECT_TRUE(d.stoppedFlag);
    // Manual: keyframed all along, no contact, still moving; back on physics at its speed, no jump.
    EXPECT_GT(d.manualFrames, 0);
    EXPECT_EQ(d.keyframedFrames, d.manualFrames);
    EXPECT_EQ(d.manualImpacts, 0);
    EXPECT_GT(d.manualPhysicsTime, 0.0f);
    EXPECT_GT(d.manualMoved, 0.5f * kCruise * d.manualPhysicsTime) << "in " << d.manualPhysicsTime << " s of physics";
    EXPECT_LT(d.backJump, kCarLength);
    EXPECT_GT(d.speedBeforeBack, 0.9f * kCruise);
    EXPECT_GT(d.minSpeedBack, 0.9f * d.speedBeforeBack) << "the car keeps its speed once back on physics";
    EXPECT_EQ(d.engineOffFrames, 0) << "and its engine runs on";
    // The driver locomotion along the next leg.
    EXPECT_GT(d.driverMoved, kLeg - 5.0f);
    EXPECT_LT(d.driverLaneError, kHalfLane);
    EXPECT_GT(d.commandSteps, 100);
    EXPECT_LE(d.commandExcess, 1e-4f) << "the longitudinal command moves by at most 30 × dt a step, beyond by " << d.commandExcess;
    // Halt: the hazard lights and a stop.
    EXPECT_GT(d.speedAtHalt, 5.0f);
    EXPECT_LT(std::fabs(d.speedAfterHalt), 0.2f);
    EXPECT_GT(d.haltPhysicsTime, 0.0f);
    EXPECT_LT(d.haltPhysicsTime, d.speedAtHalt / kHaltBraking) << "a halted car brakes";
    EXPECT_GT(d.hazardFrames, 0);
    EXPECT_EQ(d.oneSidedFrames, 0);
    // The fade-in and the release.
    EXPECT_FLOAT_EQ(d.alphaAtStart, 0.0f);
    ASSERT_LT(d.middleTime, 1.9f);
    EXPECT_NEAR(d.alphaAtMiddle, 0.5f * d.middleTime, 0.1f) << "2 s from 0 to 1, read at " << d.middleTime << " s";
    EXPECT_FLOAT_EQ(d.alphaAtEnd, 1.0f);
    EXPECT_TRUE(d.slotEmptied);
    EXPECT_TRUE(d.listenerGone);
}

}  // namespace

// "Service : AI" in the running game on the sample data: its start reads the shipped (enciphered)
// "AIConfig.xml" and "AIBotPers.xml" and takes the island's road network; in FREE RIDE its frame runs
// the fifteen steps in order, once a frame, and none past the gate before the network is loaded.
// In the same run an AI vehicle drives a traffic car of "Traffic/SUV1" in car-state slot 16 along the
// loop's south lane, ahead of the player's car: the point navigator's target 100 m ahead at 15 m/s, on
// physics through its provider, with the left indicator blinking; then the fade-in and the release.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/GServiceWorld.h"
#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kFramesWatched = 20;
constexpr int32_t kFramesAtMost = 4000;  // the drive gives up by then
constexpr int32_t kTrafficSuv = 902;     // "Vehicules/Traffic/SUV1.bnk"
constexpr int32_t kAiSlot = 16;
constexpr float kLaneZ = 8005.25f;       // the eastbound lane's centre on the loop's south side
constexpr float kHalfLane = 1.75f;
constexpr float kRoadLevel = 4.0f;
constexpr float kLeg = 100.0f;
constexpr float kCruise = 15.0f;
constexpr float kAhead = 60.0f;          // the AI car starts this far east of the player's start

// The drive, phase by phase.
enum DrivePhase : int32_t {
    kWaitWorld, kWaitCar, kPidLeg, kFading, kDone,
};

struct DriveLog {
    int32_t phase = kWaitWorld;
    float legStart = 0.0f;   // the x the current leg began at
    float phaseTime = 0.0f;  // the game time the phase began
    // The PID leg on its straight, after the speed settled.
    float minSpeed = 1e9f, maxSpeed = 0.0f;
    float pidLaneError = 0.0f;
    bool providerOnPhysicsSlot = false;
    int32_t indicatorToggles = 0;
    float alphaAtStart = -1.0f, alphaAtMiddle = -1.0f, alphaAtEnd = -1.0f;
    bool slotEmptied = false, listenerGone = false;
    bool timedOut = false;
};
DriveLog g_drive;

struct StepLog {
    std::vector<int32_t> steps;
    bool loadedAtEveryGatePass = true;
};
StepLog g_log;

class AiWatchingService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : AI"; }
    bool Init(GApplication* app) override {
        GService::Init(app);
        g_log = StepLog{};
        g_drive = DriveLog{};
        GS_AI::SetStepRecorder([](int32_t step, float) {
            g_log.steps.push_back(step);
            if (step == 3 && !GetAIService().IsRoadNetworkLoaded()) {
                g_log.loadedAtEveryGatePass = false;
            }
        });
        return true;
    }
    void Update(float, float t) override {
        GS_AI& ai = GetAIService();
        if (frames == 0) {
            configLoaded = ai.configLoaded;
            botPersLoaded = ai.botPersLoaded;
            zone0_901 = ai.config.GetZoneFrequency(0, 901);
            zone0_902 = ai.config.GetZoneFrequency(0, 902);
            hardcodedZones = ai.config.hardcodedZoneCount;
            chaseMax = ai.botPers.records[AiBotPers::Index(2, 0, 1)].chase_distance_max;
            roadsLoaded = ai.IsRoadNetworkLoaded();
            roadEntries = ai.roadObjects.GetRoadEntryCount();
        }
        Drive(t);
        if (++frames >= kFramesWatched && (g_drive.phase == kDone || frames >= kFramesAtMost)) {
            g_drive.timedOut = g_drive.phase != kDone;
            GameModeSetQuitRequested(true);
        }
    }
    void Term() override {
        if (vehicle.attached) {
            vehicle.Release();  // the car goes with the car-state service
        }
        GS_AI::SetStepRecorder(nullptr);
        GService::Term();
    }

    float X() const { return vehicle.GetMatrix().row[3].x; }
    float LaneError() const { return std::fabs(vehicle.GetMatrix().row[3].z - kLaneZ); }
    void Next(int32_t phase, float t) {
        g_drive.phase = phase;
        g_drive.phaseTime = t;
        g_drive.legStart = X();
    }
    // The navigator aims at the lane's centre kLeg ahead of the leg's start, at the speed.
    void Aim(float x, float speed) {
        CAiNavPoint& nav = vehicle.naviPoint;
        nav.origin = {g_drive.legStart, kRoadLevel, kLaneZ, 1.0f};
        nav.forward = {1.0f, 0.0f, 0.0f, 0.0f};
        nav.xAxis = {0.0f, 0.0f, -1.0f, 0.0f};
        nav.target = {x, kRoadLevel, kLaneZ, 1.0f};
        nav.speed = speed;
        nav.mode = 1.0f;
    }

    void Drive(float t) {
        DriveLog& d = g_drive;
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        const qvMathVec place{start.x + kAhead, kRoadLevel, kLaneZ, 1.0f};
        switch (d.phase) {
            case kWaitWorld:
                if (GetWorldService().IsAreaLoaded(place, false, false) && frames > 5) {
                    CarCreateRequest request;
                    request.transform = qvMathMatrix{};
                    request.transform.row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
                    request.transform.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
                    request.transform.row[2] = {1.0f, 0.0f, 0.0f, 0.0f};  // east
                    request.transform.row[3] = {place.x, place.y + 1.0f, place.z, 1.0f};
                    request.hasTransform = 1;
                    car = GetCarStateService().CreateCar(kTrafficSuv, -1, -1, 0, false, kCarLoadNoSound, false, &request,
                                                         kCarCreateTraffic, kAiSlot, true);
                    d.phase = kWaitCar;
                }
                break;
            case kWaitCar: {
                qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
                const qvMathVec at = car ? AiCarWorldMatrix(*car).row[3] : place;
                if (v && v->IsLive() && std::fabs(at.x - place.x) < 5.0f && std::fabs(at.z - place.z) < 5.0f) {
                    vehicle.Init(VEH_CINEMATIC, car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint,
                                 kAiLocoPidValue, false);
                    if (vehicle.car != car) {
                        break;
                    }
                    d.providerOnPhysicsSlot = v->primaryController == &vehicle.locoPid.provider;
                    Next(kPidLeg, t);
                    Aim(d.legStart + kLeg, kCruise);
                    // Under way at the cruise speed from the start.
                    vehicle.speed = kCruise;
                    vehicle.SetLocomotion(kAiLocoPidValue, true, false);
                    vehicle.signals.SetIndicators(true, false, t);
                }
                break;
            }
            case kPidLeg: {
                if (vehicle.car && vehicle.car->motion.lights[kCarLightLeft] != lastLeft) {
                    lastLeft = vehicle.car->motion.lights[kCarLightLeft];
                    ++d.indicatorToggles;
                }
                const float along = X() - d.legStart;
                if (along > 0.3f * kLeg) {
                    d.minSpeed = std::min(d.minSpeed, vehicle.smoothedSpeed);
                    d.maxSpeed = std::max(d.maxSpeed, vehicle.smoothedSpeed);
                    d.pidLaneError = std::max(d.pidLaneError, LaneError());
                }
                if (along >= kLeg - 5.0f) {
                    vehicle.signals.SetIndicators(false, false, t);
                    Next(kFading, t);
                    vehicle.StartFadeIn(false);
                    d.alphaAtStart = vehicle.GetDisplayAlpha();
                }
                break;
            }
            case kFading:
                if (t - d.phaseTime > 1.0f && d.alphaAtMiddle < 0.0f) {
                    d.alphaAtMiddle = vehicle.GetDisplayAlpha();
                }
                if (t - d.phaseTime > 2.2f) {
                    d.alphaAtEnd = vehicle.GetDisplayAlpha();
                    vehicle.Release();
                    qvPhysVehicle* v = car->GetPhysVehicle();
                    d.slotEmptied = v->primaryController == nullptr;
                    GServiceCarState& cars = GetCarStateService();
                    d.listenerGone = true;
                    for (const auto& entry : cars.listeners[kAiSlot]) {
                        d.listenerGone = d.listenerGone && entry.object != &vehicle;
                    }
                    Next(kDone, t);
                }
                break;
            default: break;
        }
    }

    int32_t frames = 0;
    bool configLoaded = false;
    bool botPersLoaded = false;
    float zone0_901 = 0.0f;
    float zone0_902 = 0.0f;
    int32_t hardcodedZones = 0;
    float chaseMax = 0.0f;
    bool roadsLoaded = false;
    int32_t roadEntries = 0;
    CarState* car = nullptr;
    CAiVehicle vehicle;
    uint8_t lastLeft = 0;
};

const int32_t kAiWatching = SampleFreeRideRun().Join<AiWatchingService>();

using RunningAiServiceTest = SampleGameFixture;

TEST_F(RunningAiServiceTest, TheServiceReadsTheShippedFilesRunsItsFrameInOrderAndDrivesACar) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const AiWatchingService& seen = run.Seen<AiWatchingService>(kAiWatching);
    EXPECT_TRUE(seen.configLoaded) << "\"DataBase/AIConfig.xml\"";
    EXPECT_TRUE(seen.botPersLoaded) << "\"DataBase/AIBotPers.xml\"";
    EXPECT_FLOAT_EQ(seen.zone0_901, 1.0f);
    EXPECT_FLOAT_EQ(seen.zone0_902, 1.0f);
    EXPECT_EQ(seen.hardcodedZones, 16) << "the island's sectors";
    EXPECT_FLOAT_EQ(seen.chaseMax, 1000.0f);
    EXPECT_TRUE(seen.roadsLoaded);
    EXPECT_GT(seen.roadEntries, 0);
    EXPECT_GE(seen.frames, kFramesWatched);
    // Every frame that passed the gate ran steps 1 to 15 in order, once.
    ASSERT_FALSE(g_log.steps.empty());
    EXPECT_TRUE(g_log.loadedAtEveryGatePass);
    int32_t full = 0;
    for (size_t i = 0; i < g_log.steps.size();) {
        ASSERT_EQ(g_log.steps[i], 1) << "a frame starts at step 1 (entry " << i << ")";
        ASSERT_LT(i + 1, g_log.steps.size());
        ASSERT_EQ(g_log.steps[i + 1], 2);
        if (i + 2 == g_log.steps.size() || g_log.steps[i + 2] == 1) {
            i += 2;  // stopped at the gate
            continue;
        }
        for (int32_t step = 3; step <= kAiUpdateStepCount; ++step) {
            ASSERT_EQ(g_log.steps[i + static_cast<size_t>(step) - 1], step) << "frame at entry " << i;
        }
        ++full;
        i += kAiUpdateStepCount;
    }
    EXPECT_GE(full, kFramesWatched - 2);

    // The AI vehicle's drive along the lane.
    const DriveLog& d = g_drive;
    ASSERT_FALSE(d.timedOut) << "the drive stopped in phase " << d.phase;
    EXPECT_TRUE(d.providerOnPhysicsSlot) << "Start installs the provider in the primary slot";
    // On physics through the provider: the speed settles within 10% of 15 m/s, within half a lane.
    EXPECT_GT(d.minSpeed, 0.9f * kCruise);
    EXPECT_LT(d.maxSpeed, 1.1f * kCruise);
    EXPECT_LT(d.pidLaneError, kHalfLane);
    EXPECT_GE(d.indicatorToggles, 2) << "the left indicator blinks";
    // The fade-in and the release.
    EXPECT_FLOAT_EQ(d.alphaAtStart, 0.0f);
    EXPECT_NEAR(d.alphaAtMiddle, 0.5f, 0.1f) << "2 s from 0 to 1";
    EXPECT_FLOAT_EQ(d.alphaAtEnd, 1.0f);
    EXPECT_TRUE(d.slotEmptied);
    EXPECT_TRUE(d.listenerGone);
}

}  // namespace

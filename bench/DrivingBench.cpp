// One physics step with 32 sample cars driving on a triangle-mesh road: the whole per-step update of
// every car (controls, pedals and gears, steering, assists, road contact, drivetrain, chassis forces)
// and the rigid-body world, on one core. Goal: mean at most 0.5 ms and 99th percentile at most 1 ms of
// the 10 ms period; the counters mean_ms and p99_ms report them as absolute times. The argument picks
// what runs besides: 0 neither the slipstream nor the replay, 1 the slipstream between the 32 cars
// (the game's step), 2 that and the replay recording all 32 at the built-in Replay.ini periods. Goal:
// each of the two adds at most 5% to the step. Argument 3 is the game's step without the contact
// listeners (the world's vehicle contact listener and each chassis listener), so no impact record is
// made: goal, the listeners and their records add at most 15% (argument 1 against 3).
// Argument 4 runs argument 2's step and times, at each step, one more slipstream pass and one more
// replay recording on their own: slipstream_pct and record_pct are their shares of the step without
// them (the cars' motion differs between runs, so comparing whole steps of arguments 0, 1 and 2 is
// noisier than this).
// Argument 6, "AI drivers", is argument 1's step with cars 16 to 31 driven by AI vehicles on the PID
// locomotion (their input providers in the primary slots, on full physics), each with a steady target
// straight along the road: the goal stays mean at most 0.5 ms and 99th percentile at most 1 ms, and
// providers_pct, the providers' time inside the step against the rest of the step, at most 5%.
// Argument 8, "AI traffic budget", is argument 6's step as the traffic's culling leaves it: of the 16 AI
// cars, as many as the built-in game script's "PHYSICSMAXCOUNT" (the front row's first) run on physics
// through their providers and the rest are keyframed where they stand. The goal stays mean at most
// 0.5 ms and 99th percentile at most 1 ms.
//
// BM_DriverLocomotionVersusPlayerInput races one input step of eight cars on the AI driver locomotion
// (their providers called as the step calls them) against eight calls of the player's own input
// controller on the same cars, in one run. Goal: at most 2 times the player's.
//
// BM_DrivingStep32CarsVersusBareBullet races the game's step (argument 1's) against the same 32 cars as
// bare Bullet raycast vehicles (a box chassis of the car's mass on four ray wheels, the same pedals and
// weave) on the same road, stepped in turns in one run. Goal: at most 1.5 times the bare step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include "BenchPair.h"
#include "BenchFlatRoad.h"
#include "BenchSampleData.h"
#include "ai/AiPool.h"
#include "ai/CAiLocoDriver.h"
#include "ai/CAiLocoPid.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "bankwriter/BankWriter.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "physics/PlayerInputSource.h"
#include "physics/ReplayRecordConfig.h"
#include "qvDev/qvDev.h"
#include "qvFile/qvFile.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "vehicle/PlayerControls.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

constexpr int32_t kCars = 32;
constexpr int32_t kSampleCar = 101;
constexpr float kPeriodSeconds = 0.01f;
constexpr int32_t kWarmUpSteps = 150;

// The sample database and tyre bank in a data folder of their own, and the file service over it.
bool PrepareSample() {
    static const bool ready = BenchWriteSampleDatabase("driving") &&
                              BenchWriteDataFile("Physics/tires.bnk", BenchTyreBankBytes()) && BenchStartFileService();
    return ready;
}

// Fixed pedals and a gentle weave, the same for every car.
class Driver : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle& vehicle, float, int32_t tag) override {
        uint8_t record[kVehicleControlSize] = {};
        const float throttle = 0.8f;
        const float steering = (tag & 1) ? 0.3f : -0.3f;
        std::memcpy(record + kControlThrottle, &throttle, 4);
        std::memcpy(record + kControlSteering, &steering, 4);
        record[kControlIgnition] = vehicle.drivetrain.engine && vehicle.drivetrain.engine->state != kEngineRunning ? 1 : 0;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
};

// The step's neighbours with the slipstream switched off (argument 0).
class NoSlipstream : public PhysicsStepPeers {
public:
    bool IsSlipstreamAllowed() override { return false; }
};

enum BenchMode : int64_t {
    kBare = 0,
    kSlipstream = 1,
    kSlipstreamAndReplay = 2,
    kNoContactListeners = 3,
    kPieces = 4,  // argument 2, the slipstream pass and the recording also timed alone
    kBesideRoadPhantoms = 5,  // argument 0 with 10,000 road phantoms in the world that no car overlaps
    kAiDrivers = 6,           // argument 1 with cars 16 to 31 on AI vehicles' PID locomotion
    kAiDriverLocomotion = 7,  // cars 16 to 31 on AI vehicles' driver locomotion (the input race)
    kAiTrafficBudget = 8,     // argument 6 with only the physics budget's AI cars simulated, the rest keyframed
};

constexpr int32_t kFirstAiCar = 16;
constexpr float kAiTargetSpeed = 5.0f;  // m/s straight along +z: 3,000 steps stay on the 400 m road

// An AI car's provider timed where the step calls it: its time adds up in the scene's total.
class TimedProvider : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle& vehicle, float dt, int32_t tag) override {
        const auto start = std::chrono::steady_clock::now();
        inner->Control(form, vehicle, dt, tag);
        *total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    VehicleController* inner = nullptr;
    double* total = nullptr;
};

float g_aiBenchNow = 0.0f;

// The built-in game script's "PHYSICSMAXCOUNT": the AI cars the culling leaves on full physics. -1 when
// the script or its line cannot be read.
int32_t BuiltInPhysicsMaxCount() {
    std::ifstream script(MRV_GAME_SCRIPTS "/GamePC.ini");
    std::string line;
    while (std::getline(script, line)) {
        const size_t equals = line.find('=');
        if (line.rfind("PHYSICSMAXCOUNT", 0) == 0 && equals != std::string::npos) {
            return std::atoi(line.c_str() + equals + 1);
        }
    }
    return -1;
}

constexpr int32_t kRoadPhantoms = 10000;
constexpr int32_t kRoadPhantomRows = 100;
constexpr float kRoadPhantomSpacing = 10.0f;  // m, sections of 8 x 8 m
constexpr float kRoadPhantomsFrom = 1000.0f;  // m along x: away from the road the cars drive on

void PutFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

// The part of a road-section record the phantoms read: bounds and id.
std::vector<uint8_t> RoadSectionRecords() {
    std::vector<uint8_t> records(static_cast<size_t>(kRoadPhantoms) * kRoadSectionReadSize, 0);
    for (int32_t i = 0; i < kRoadPhantoms; ++i) {
        uint8_t* r = records.data() + static_cast<size_t>(i) * kRoadSectionReadSize;
        const float x = kRoadPhantomsFrom + static_cast<float>(i % kRoadPhantomRows) * kRoadPhantomSpacing;
        const float z = (static_cast<float>(i / kRoadPhantomRows) - 50.0f) * kRoadPhantomSpacing;
        const float lo[3] = {x, -1.0f, z};
        const float hi[3] = {x + 8.0f, 3.0f, z + 8.0f};
        for (int32_t c = 0; c < 3; ++c) {
            PutFloat(r + kRoadSectionBoundsMinOffset + 4 * c, lo[c]);
            PutFloat(r + kRoadSectionBoundsMaxOffset + 4 * c, hi[c]);
        }
        r[kRoadSectionIdOffset] = static_cast<uint8_t>(i);
        r[kRoadSectionIdOffset + 1] = static_cast<uint8_t>(i >> 8);
    }
    return records;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The sample database, the physics service and the road with 32 sample cars on it, each driven by the
// same driver; the mode picks the step's company (the slipstream, the replay, the contact listeners).
class DrivingScene {
public:
    DrivingScene(benchmark::State& state, int64_t mode) : mode(mode) {
        if (!PrepareSample()) {
            state.SkipWithError("the sample data could not be written");
            return;
        }
        database = std::make_unique<GServiceDatabase>();
        if (!database->Init(nullptr)) {
            state.SkipWithError("the sample database did not load");
            return;
        }
        texts = std::make_unique<VehicleDatabaseTexts>(*database);
        qvPhysVehicle::SetCarTexts(texts.get());
        const ReplayRecordConfig savedReplay = g_replayRecordConfig;
        g_replayRecordConfig = ReplayRecordConfig{};
        if (Recording()) {
            // RPL_CONFIG = 4194304 8 8 4 1 of the built-in Replay.ini.
            g_replayRecordConfig.bufferSize = 4194304;
            g_replayRecordConfig.strides[0] = 8;
            g_replayRecordConfig.strides[1] = 8;
            g_replayRecordConfig.strides[2] = 4;
            g_replayRecordConfig.worldValue = 1;
        } else {
            g_replayRecordConfig.frequency[0] = 0;  // no recorder
        }
        physics = std::make_unique<GServicePhysics>();
        if (mode == kBare || mode == kBesideRoadPhantoms) {
            physics->peers = &noSlipstream;
        }
        const bool started = physics->Init(nullptr);
        g_replayRecordConfig = savedReplay;
        if (!started) {
            state.SkipWithError("the physics service did not start");
            return;
        }
        road = BenchBuildFlatRoad(physics->world, 20, 20.0f);  // 400 x 400 m
        cars.resize(kCars);
        if (AiDriven()) {
            ResetAiGlobals();  // the car-state slots empty before the AI cars go in
        }
        int32_t installed = 0;
        for (int32_t i = 0; i < kCars; ++i) {
            qvPhysCarRecord& record = Record(i);
            record.slot = i;
            CarInstallDesc d;
            d.row = database->FindVehicle(kSampleCar);
            d.carState = &record;
            d.controllerKind = 2;
            d.collisionMode = 1;
            d.hasMatrix = 1;
            d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
            d.matrix.row[3] = StartPosition(i);
            qvPhysVehicle* v = physics->InstallCar(d, true);
            if (v) {
                v->primaryController = &driver;
                v->primaryControllerTag = i;
                v->drivetrain.SetAutomatic(true);
                ++installed;
            }
        }
        if (installed != kCars || !road) {
            state.SkipWithError("the cars or the road could not be installed");
            return;
        }
        if (AiDriven() && !StartAiVehicles()) {
            state.SkipWithError("the AI vehicles could not be started");
            return;
        }
        physics->paused = 0;
        if (mode == kBesideRoadPhantoms) {
            sections = RoadSectionRecords();
            RoadPhantomManager& phantoms = physics->roadPhantoms;
            if (!phantoms.Init(kRoadPhantoms, kRoadPhantomListenerCapacity, &physics->lock, physics->staticObjectWord)) {
                state.SkipWithError("the road phantoms could not be made");
                return;
            }
            for (int32_t i = 0; i < kRoadPhantoms; ++i) {
                if (!phantoms.AddSection(sections.data() + static_cast<size_t>(i) * kRoadSectionReadSize, physics->world)) {
                    state.SkipWithError("a road phantom could not be added");
                    return;
                }
            }
        }
        if (mode == kNoContactListeners) {
            physics->world->SetContactListener(nullptr);
            for (int32_t i = 0; i < kCars; ++i) {
                physics->vehicles[i].bodyObject->RemoveCollisionListener(&qvPhysGetChassisListener());
            }
        }
        if (Recording()) {
            for (int32_t i = 0; i < kCars; ++i) {
                physics->vehicles[i].replayRecorded = 1;
            }
            physics->replay.Configure(kCars);
            physics->replay.StartRecording();
            physics->playerVehicle = &physics->vehicles[0];  // driving: the recording goes on
        }
        for (int32_t i = 0; i < kWarmUpSteps; ++i) {
            physics->Step(kPeriodSeconds, 0.0f);
        }
        ready = true;
    }
    ~DrivingScene() {
        for (size_t i = 0; i < aiVehicles.size(); ++i) {
            qvPhysVehicle* v = aiVehicles[i]->GetPhysVehicle();
            if (v && v->primaryController == &timedProviders[i]) {
                v->primaryController = timedProviders[i].inner;  // the AI vehicle takes its own provider out
            }
            aiVehicles[i]->Release();
        }
        if (physics) {
            for (int32_t i = 0; i < kCars; ++i) {
                if (Record(i).physVehicle) {
                    physics->UninstallCar(&Record(i));
                }
            }
            if (road) {
                physics->world->RemoveBody(road);
                road->RemoveReference();
            }
            physics->Term();
        }
        qvPhysVehicle::SetCarTexts(nullptr);
        if (AiDriven()) {
            ResetAiGlobals();
            CAiVehicle::SetClock(nullptr);
        }
    }
    DrivingScene(const DrivingScene&) = delete;
    DrivingScene& operator=(const DrivingScene&) = delete;

    // Car i's start: eight abreast, four rows.
    static qvMathVec StartPosition(int32_t i) {
        return {static_cast<float>(i % 8) * 12.0f - 42.0f, 1.0f, static_cast<float>(i / 8) * 25.0f - 150.0f, 1.0f};
    }
    bool Recording() const { return mode == kSlipstreamAndReplay || mode == kPieces; }
    bool AiDriven() const { return mode == kAiDrivers || mode == kAiDriverLocomotion || mode == kAiTrafficBudget; }
    // Cars 16 to 31 of the AI modes are the car-state service's, which the AI vehicles drive.
    qvPhysCarRecord& Record(int32_t i) {
        return AiDriven() && i >= kFirstAiCar ? GetCarStateService().GetCarState(i).phys : cars[i];
    }

    // Whether AI car i runs on physics: the front row's first (nothing stands ahead of them), as many as
    // the physics count; the others are keyframed where they stand.
    bool PhysicalAiCar(int32_t i) const {
        const int32_t frontRow = kCars - 8;
        const int32_t rank = i >= frontRow ? i - frontRow : i - kFirstAiCar + 8;
        return rank < physicalAiCars;
    }

    // The AI globals back to their defaults, and the car-state slots the AI cars used emptied.
    void ResetAiGlobals() {
        AiResetPidGains();
        AiResetDriverGains();
        AiResetSharpTurnLimit();
        GetAIService().config = AiConfig{};
        GetAiPool().activeCount = 0;
        GServiceCarState& service = GetCarStateService();
        for (int32_t i = kFirstAiCar; i < kCars; ++i) {
            service.GetCarState(i).Reset();
            for (GServiceCarState::ListenerEntry& entry : service.listeners[i]) {
                entry = GServiceCarState::ListenerEntry{};
            }
            service.aiDrivers[i] = nullptr;
        }
    }

    // An AI vehicle on each of cars 16 to 31 with the mode's locomotion and no navigator, its target
    // straight ahead along the road at a steady speed; the step calls each provider through a timer.
    // Under the traffic budget, the cars past the script's physics count are keyframed where they stand.
    bool StartAiVehicles() {
        CAiVehicle::SetClock([] { return g_aiBenchNow; });
        const int32_t locomotion = mode == kAiDriverLocomotion ? kAiLocoDriverValue : kAiLocoPidValue;
        physicalAiCars = kCars - kFirstAiCar;
        if (mode == kAiTrafficBudget) {
            physicalAiCars = BuiltInPhysicsMaxCount();
            if (physicalAiCars < 0 || physicalAiCars > kCars - kFirstAiCar) {
                return false;
            }
        }
        for (int32_t i = kFirstAiCar; i < kCars; ++i) {
            CarState& car = GetCarStateService().GetCarState(i);
            car.carId = -1;
            qvMathMatrix m;
            m.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
            m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
            m.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
            m.row[3] = StartPosition(i);
            car.motion.matrices[1] = m;
            car.motion.speed = 0.0f;
            auto ai = std::make_unique<CAiVehicle>();
            ai->Init(VEH_CINEMATIC, &car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, locomotion, false);
            if (ai->car != &car || !ai->loco) {
                return false;
            }
            ai->hasPosition = 1;
            ai->stopped = 0;
            ai->maxSpeed = 40.0f;
            ai->loco->PublishVehicleState();
            ai->loco->targetDirection.Set({0.0f, 0.0f, 1.0f, 0.0f});
            ai->loco->targetSpeed.store(kAiTargetSpeed);
            qvPhysVehicle* v = ai->GetPhysVehicle();
            if (!v || v->primaryController != &ai->loco->provider) {
                return false;
            }
            TimedProvider& timed = timedProviders[i - kFirstAiCar];
            timed.inner = v->primaryController;
            timed.total = &providerTime;
            v->primaryController = &timed;
            if (!PhysicalAiCar(i)) {
                ai->loco->SetPhysical(false, false);
                if (!v->isKeyframed && !v->keyframedRequested) {
                    return false;
                }
            }
            aiVehicles.push_back(std::move(ai));
        }
        return true;
    }

    int64_t mode;
    bool ready = false;
    std::unique_ptr<GServiceDatabase> database;
    std::unique_ptr<VehicleDatabaseTexts> texts;
    NoSlipstream noSlipstream;
    std::vector<uint8_t> sections;  // the road phantoms' records, outliving the service's phantoms
    std::unique_ptr<GServicePhysics> physics;
    RbBody* road = nullptr;
    std::vector<qvPhysCarRecord> cars;
    Driver driver;
    std::vector<std::unique_ptr<CAiVehicle>> aiVehicles;
    TimedProvider timedProviders[kCars - kFirstAiCar];
    double providerTime = 0.0;  // ms in the AI cars' providers, since the last reset
    int32_t physicalAiCars = 0;  // the AI cars on full physics, the first ones
};

void BM_DrivingStep32Cars(benchmark::State& state) {
    const int64_t mode = state.range(0);
    DrivingScene scene(state, mode);
    if (!scene.ready) {
        return;
    }
    GServicePhysics* physics = scene.physics.get();
    std::vector<double> times;
    times.reserve(4096);
    double slipstreamTime = 0.0;
    double recordTime = 0.0;
    int32_t phantomsLookedAt = 0;
    scene.providerTime = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        physics->Step(kPeriodSeconds, 0.0f);
        times.push_back(MillisecondsSince(start));
        phantomsLookedAt = std::max(phantomsLookedAt, physics->roadPhantoms.ActiveCount());
        if (mode == kPieces) {
            const auto slipstream = std::chrono::steady_clock::now();
            physics->SlipstreamPass();  // the same drag again: the cars have not moved
            slipstreamTime += MillisecondsSince(slipstream);
            const auto record = std::chrono::steady_clock::now();
            physics->replay.Record(true);
            recordTime += MillisecondsSince(record);
        }
    }
    if (!times.empty()) {
        double sum = 0.0;
        for (const double t : times) {
            sum += t;
        }
        std::sort(times.begin(), times.end());
        const size_t p99 = std::min(times.size() - 1, static_cast<size_t>(static_cast<double>(times.size()) * 0.99));
        state.counters["mean_ms"] = sum / static_cast<double>(times.size());
        state.counters["p99_ms"] = times[p99];
        if (mode == kPieces) {
            const double without = sum - slipstreamTime - recordTime;
            state.counters["slipstream_pct"] = without > 0.0 ? 100.0 * slipstreamTime / without : 0.0;
            state.counters["record_pct"] = without > 0.0 ? 100.0 * recordTime / without : 0.0;
        }
        if (mode == kAiDrivers || mode == kAiTrafficBudget) {
            const double without = sum - scene.providerTime;
            state.counters["providers_pct"] = without > 0.0 ? 100.0 * scene.providerTime / without : 0.0;
        }
    }
    // The cars were driving: their mean speed at the end.
    double speed = 0.0;
    for (int32_t i = 0; i < kCars; ++i) {
        speed += std::fabs(physics->vehicles[i].forwardSpeed) * 3.6;
    }
    state.counters["mean_kmh"] = speed / kCars;
    if (mode == kAiDrivers || mode == kAiTrafficBudget) {
        double aiSpeed = 0.0;
        int32_t keyframed = 0;
        for (int32_t i = kFirstAiCar; i < kCars; ++i) {
            if (scene.PhysicalAiCar(i)) {
                aiSpeed += std::fabs(physics->vehicles[i].forwardSpeed) * 3.6;
            }
            keyframed += physics->vehicles[i].isKeyframed ? 1 : 0;
        }
        state.counters["ai_mean_kmh"] = scene.physicalAiCars > 0 ? aiSpeed / scene.physicalAiCars : 0.0;
        state.counters["ai_physical"] = scene.physicalAiCars;
        state.counters["ai_keyframed"] = keyframed;
    }
    state.counters["frames_recorded"] = static_cast<double>(physics->replay.framesRecorded);
    int32_t impacts = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        impacts += physics->vehicles[i].GetImpactCount();
    }
    state.counters["impact_records"] = impacts;
    if (mode == kBesideRoadPhantoms) {
        state.counters["road_phantoms"] = kRoadPhantoms;
        state.counters["phantoms_looked_at"] = phantomsLookedAt;  // the most in one step
    }
}
BENCHMARK(BM_DrivingStep32Cars)
    ->Arg(kBare)
    ->Arg(kSlipstream)
    ->Arg(kSlipstreamAndReplay)
    ->Arg(kNoContactListeners)
    ->Arg(kPieces)
    ->Unit(benchmark::kMillisecond);
// The same drive of 3,000 steps without (argument 0) and beside 10,000 road phantoms that no car
// overlaps (argument 5): the phantoms' cost is the difference of the same figures.
BENCHMARK(BM_DrivingStep32Cars)
    ->Arg(kBare)
    ->Arg(kBesideRoadPhantoms)
    ->Iterations(3000)
    ->Unit(benchmark::kMillisecond);
// The game's step with 16 AI drivers, 3,000 steps: their straight drive stays on the road.
BENCHMARK(BM_DrivingStep32Cars)->Arg(kAiDrivers)->Iterations(3000)->Unit(benchmark::kMillisecond);
// The same under the traffic's physics budget: the script's count of AI cars simulated, the rest keyframed.
BENCHMARK(BM_DrivingStep32Cars)->Arg(kAiTrafficBudget)->Iterations(3000)->Unit(benchmark::kMillisecond);


// The same 32 cars as bare Bullet raycast vehicles on the same road: a box chassis of a sample car's
// mass and size, four ray wheels, the rear pair driven, the driver's pedal and weave.
class BareBulletScene {
public:
    BareBulletScene() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity({0.0f, -9.81f, 0.0f});
        constexpr int32_t kCells = 20;
        constexpr float kCell = 20.0f;
        for (int32_t z = 0; z < kCells; ++z) {
            for (int32_t x = 0; x < kCells; ++x) {
                const float x0 = (static_cast<float>(x) - kCells * 0.5f) * kCell;
                const float z0 = (static_cast<float>(z) - kCells * 0.5f) * kCell;
                mesh.addTriangle({x0, 0, z0}, {x0, 0, z0 + kCell}, {x0 + kCell, 0, z0});
                mesh.addTriangle({x0 + kCell, 0, z0}, {x0, 0, z0 + kCell}, {x0 + kCell, 0, z0 + kCell});
            }
        }
        roadShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
        road = std::make_unique<btRigidBody>(0.0f, nullptr, roadShape.get());
        world.addRigidBody(road.get());
        btVector3 inertia;
        chassisShape.calculateLocalInertia(kMass, inertia);
        for (int32_t i = 0; i < kCars; ++i) {
            Car& car = cars[i];
            const qvMathVec start = DrivingScene::StartPosition(i);
            car.motion = std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), {start.x, start.y + 0.5f, start.z}));
            car.chassis = std::make_unique<btRigidBody>(
                btRigidBody::btRigidBodyConstructionInfo(kMass, car.motion.get(), &chassisShape, inertia));
            car.chassis->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(car.chassis.get());
            car.raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
            car.vehicle = std::make_unique<btRaycastVehicle>(tuning, car.chassis.get(), car.raycaster.get());
            car.vehicle->setCoordinateSystem(0, 1, 2);
            for (int32_t w = 0; w < 4; ++w) {
                const btVector3 hub{w % 2 == 0 ? -0.8f : 0.8f, -0.2f, w < 2 ? 1.4f : -1.4f};
                car.vehicle->addWheel(hub, {0, -1, 0}, {-1, 0, 0}, 0.3f, 0.33f, tuning, w < 2);
            }
            world.addVehicle(car.vehicle.get());
        }
        for (int32_t i = 0; i < kWarmUpSteps; ++i) {
            Step();
        }
    }
    ~BareBulletScene() {
        for (Car& car : cars) {
            world.removeVehicle(car.vehicle.get());
            world.removeRigidBody(car.chassis.get());
        }
        world.removeRigidBody(road.get());
    }
    BareBulletScene(const BareBulletScene&) = delete;
    BareBulletScene& operator=(const BareBulletScene&) = delete;

    void Step() {
        for (int32_t i = 0; i < kCars; ++i) {
            btRaycastVehicle& vehicle = *cars[i].vehicle;
            const float steering = (i & 1) ? 0.3f * kSteeringLock : -0.3f * kSteeringLock;
            vehicle.setSteeringValue(steering, 0);
            vehicle.setSteeringValue(steering, 1);
            vehicle.applyEngineForce(0.8f * kDriveForce, 2);
            vehicle.applyEngineForce(0.8f * kDriveForce, 3);
        }
        world.stepSimulation(kPeriodSeconds, 0);
    }

private:
    static constexpr float kMass = 1300.0f;
    static constexpr float kDriveForce = 4000.0f;  // N a driven wheel at full throttle
    static constexpr float kSteeringLock = 0.6f;   // rad

    struct Car {
        std::unique_ptr<btDefaultMotionState> motion;
        std::unique_ptr<btRigidBody> chassis;
        std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
        std::unique_ptr<btRaycastVehicle> vehicle;
    };

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> roadShape;
    std::unique_ptr<btRigidBody> road;
    btBoxShape chassisShape{{0.9f, 0.6f, 2.2f}};
    btRaycastVehicle::btVehicleTuning tuning;
    Car cars[kCars];
};

void BM_DrivingStep32CarsVersusBareBullet(benchmark::State& state) {
    DrivingScene scene(state, kSlipstream);
    if (!scene.ready) {
        return;
    }
    BareBulletScene bare;
    GServicePhysics* physics = scene.physics.get();
    bench::MeasurePair(state, "game", [physics] { physics->Step(kPeriodSeconds, 0.0f); }, "bare_bullet",
                       [&bare] { bare.Step(); });
}
BENCHMARK(BM_DrivingStep32CarsVersusBareBullet)->UseManualTime()->Unit(benchmark::kMillisecond);

// One input step of eight cars on the AI driver locomotion against eight calls of the player's input
// controller, on the same eight cars held where the warm-up left them (the player has every action,
// unbound).
void BM_DriverLocomotionVersusPlayerInput(benchmark::State& state) {
    DrivingScene scene(state, kAiDriverLocomotion);
    if (!scene.ready) {
        return;
    }
    constexpr int32_t kEight = 8;
    std::vector<qvDevAction> actions(kPlayerActionSlotCount);
    PlayerControls controls{};
    for (int32_t i = 0; i < kPlayerActionSlotCount; ++i) {
        controls.slots[i] = &actions[static_cast<size_t>(i)];
    }
    PlayerInputSource player;
    player.player = &controls;
    qvPhysVehicle* vehicles = scene.physics->vehicles;
    const TimedProvider* timed = scene.timedProviders;  // the providers themselves, without the timer
    bench::MeasurePair(
        state, "ai_driver",
        [vehicles, timed] {
            for (int32_t i = kFirstAiCar; i < kFirstAiCar + kEight; ++i) {
                qvPhysVehicle& v = vehicles[i];
                timed[i - kFirstAiCar].inner->Control(v.controlForm, v, kPeriodSeconds, v.primaryControllerTag);
            }
        },
        "player",
        [vehicles, &player] {
            for (int32_t i = kFirstAiCar; i < kFirstAiCar + kEight; ++i) {
                qvPhysVehicle& v = vehicles[i];
                player.Control(v.controlForm, v, kPeriodSeconds, 0);
            }
        });
}
BENCHMARK(BM_DriverLocomotionVersusPlayerInput)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

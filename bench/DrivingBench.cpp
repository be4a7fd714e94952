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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSampleData.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "bankwriter/BankWriter.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "physics/ReplayRecordConfig.h"
#include "qvFile/qvFile.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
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
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A flat road of 400 x 400 m in 20 m squares, material 1.
RbBody* BuildRoad(RbWorld* world) {
    constexpr int32_t kCells = 20;
    constexpr float kCell = 20.0f;
    std::vector<RbVec3> vertices;
    std::vector<RbMeshTriangle> triangles;
    for (int32_t z = 0; z <= kCells; ++z) {
        for (int32_t x = 0; x <= kCells; ++x) {
            vertices.push_back({(static_cast<float>(x) - kCells * 0.5f) * kCell, 0.0f, (static_cast<float>(z) - kCells * 0.5f) * kCell});
        }
    }
    for (int32_t z = 0; z < kCells; ++z) {
        for (int32_t x = 0; x < kCells; ++x) {
            const uint32_t a = static_cast<uint32_t>(z * (kCells + 1) + x);
            const uint32_t b = a + 1;
            const uint32_t c = a + kCells + 1;
            const uint32_t d = c + 1;
            triangles.push_back({a, c, b, 1});
            triangles.push_back({b, c, d, 1});
        }
    }
    RbShape* mesh = RbShape::CreateMesh(vertices.data(), static_cast<int32_t>(vertices.size()), triangles.data(),
                                        static_cast<int32_t>(triangles.size()));
    if (!mesh) {
        return nullptr;
    }
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    desc.filterWord = kStaticGeometryWord;
    RbBody* road = RbBody::Create(desc);
    mesh->RemoveReference();
    if (road) {
        world->AddBody(road, true);
    }
    return road;
}

void BM_DrivingStep32Cars(benchmark::State& state) {
    if (!PrepareSample()) {
        state.SkipWithError("the sample data could not be written");
        return;
    }
    auto database = std::make_unique<GServiceDatabase>();
    if (!database->Init(nullptr)) {
        state.SkipWithError("the sample database did not load");
        return;
    }
    VehicleDatabaseTexts texts(*database);
    qvPhysVehicle::SetCarTexts(&texts);
    const int64_t mode = state.range(0);
    const ReplayRecordConfig savedReplay = g_replayRecordConfig;
    g_replayRecordConfig = ReplayRecordConfig{};
    const bool recording = mode == kSlipstreamAndReplay || mode == kPieces;
    if (recording) {
        // RPL_CONFIG = 4194304 8 8 4 1 of the built-in Replay.ini.
        g_replayRecordConfig.bufferSize = 4194304;
        g_replayRecordConfig.strides[0] = 8;
        g_replayRecordConfig.strides[1] = 8;
        g_replayRecordConfig.strides[2] = 4;
        g_replayRecordConfig.worldValue = 1;
    } else {
        g_replayRecordConfig.frequency[0] = 0;  // no recorder
    }
    NoSlipstream noSlipstream;
    auto physics = std::make_unique<GServicePhysics>();
    if (mode == kBare) {
        physics->peers = &noSlipstream;
    }
    const bool started = physics->Init(nullptr);
    g_replayRecordConfig = savedReplay;
    if (!started) {
        state.SkipWithError("the physics service did not start");
        return;
    }
    RbBody* road = BuildRoad(physics->world);
    std::vector<qvPhysCarRecord> cars(kCars);
    Driver driver;
    int32_t installed = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        cars[i].slot = i;
        CarInstallDesc d;
        d.row = database->FindVehicle(kSampleCar);
        d.carState = &cars[i];
        d.controllerKind = 2;
        d.collisionMode = 1;
        d.hasMatrix = 1;
        d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
        d.matrix.row[3].x = static_cast<float>(i % 8) * 12.0f - 42.0f;
        d.matrix.row[3].z = static_cast<float>(i / 8) * 25.0f - 150.0f;
        d.matrix.row[3].y = 1.0f;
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
    } else {
        physics->paused = 0;
        if (mode == kNoContactListeners) {
            physics->world->SetContactListener(nullptr);
            for (int32_t i = 0; i < kCars; ++i) {
                physics->vehicles[i].bodyObject->RemoveCollisionListener(&qvPhysGetChassisListener());
            }
        }
        if (recording) {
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
        std::vector<double> times;
        times.reserve(4096);
        double slipstreamTime = 0.0;
        double recordTime = 0.0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            physics->Step(kPeriodSeconds, 0.0f);
            times.push_back(MillisecondsSince(start));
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
        }
        // The cars were driving: their mean speed at the end.
        double speed = 0.0;
        for (int32_t i = 0; i < kCars; ++i) {
            speed += std::fabs(physics->vehicles[i].forwardSpeed) * 3.6;
        }
        state.counters["mean_kmh"] = speed / kCars;
        state.counters["frames_recorded"] = static_cast<double>(physics->replay.framesRecorded);
        int32_t impacts = 0;
        for (int32_t i = 0; i < kCars; ++i) {
            impacts += physics->vehicles[i].GetImpactCount();
        }
        state.counters["impact_records"] = impacts;
    }
    for (auto& car : cars) {
        if (car.physVehicle) {
            physics->UninstallCar(&car);
        }
    }
    if (road) {
        physics->world->RemoveBody(road);
        road->RemoveReference();
    }
    physics->Term();
    qvPhysVehicle::SetCarTexts(nullptr);
}
BENCHMARK(BM_DrivingStep32Cars)
    ->Arg(kBare)
    ->Arg(kSlipstream)
    ->Arg(kSlipstreamAndReplay)
    ->Arg(kNoContactListeners)
    ->Arg(kPieces)
    ->Unit(benchmark::kMillisecond);

}  // namespace

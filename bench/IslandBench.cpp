// A headless drive over the sample island: the island's car, made by the car-state service on the loop
// road and driven by a scripted driver along the lane (60 frames a second) across sector borders and past
// an origin shift, while the world service streams the island's sectors and areas around it. Reported
// against a 16.6 ms frame: the mean and the worst main-thread frame (the origin, the world, the car
// states, the physics steps and the car display) and the worst job of the worker (a sector or area
// install). Goals: mean under 25% of a frame, no worker job over 50%.
//
// BM_CarOnTheIslandVersusAlone races the physics service's frame of that drive against the same car
// alone on a flat road in a physics service of its own, the two taking turns frame by frame: the
// island's collision is to cost the car little. Goal: at most 3 times the car alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchFlatRoad.h"
#include "BenchPair.h"
#include "BenchSampleData.h"
#include "IslandBenchDrive.h"
#include "data/GServiceDatabase.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

using island_drive::Distance;
using island_drive::Point2;

constexpr double kFrameSeconds = 0.0166;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kMostFrames = 200 * 60;  // the drive's bound: 200 seconds
constexpr int32_t kAloneFrames = 50 * 60;  // the car alone: 50 s, within its road

void BM_IslandDriveAlongTheLoop(benchmark::State& state) {
    double worstFrame = 0.0;
    double worstJob = 0.0;
    double total = 0.0;
    int64_t frames = 0;
    int64_t jobs = 0;
    int64_t jobsOverHalf = 0;
    int32_t shifts = 0;
    float driven = 0.0f;
    bool finished = false;
    int64_t fellAt = -1;  // the frame the car fell under the ground, if it did
    island_bench::IslandBenchDrive drive(kFrame);
    const bool started = drive.Start(state, "mrv_island_bench");
    qvMathVec origin = CWorldPosTracker::GetOrigin();
    Point2 previous = drive.start;
    for (auto _ : state) {
        for (int32_t n = 0; started && n < kMostFrames && drive.Driving(); ++n) {
            const auto begin = std::chrono::steady_clock::now();
            const double job = drive.WorldFrame();  // the worker's job, waited for before the car's part
            drive.cars->Update(kFrame, drive.clock);
            drive.EndFrame();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() - job;
            worstFrame = std::max(worstFrame, took);
            total += took;
            ++frames;
            worstJob = std::max(worstJob, job);
            jobs += job > 0.0 ? 1 : 0;
            jobsOverHalf += job > kFrameSeconds / 2.0 ? 1 : 0;
            qvMathMatrix m{};
            qvPhysVehicle::GetWorldMatrix(drive.vehicle, m);
            const float step = Distance(previous, {m.row[3].x, m.row[3].z});
            driven += step < 5.0f ? step : 0.0f;  // a jump of the origin is no distance driven
            previous = {m.row[3].x, m.row[3].z};
            if (drive.fell) {
                fellAt = frames;
            }
            if (CWorldPosTracker::GetOrigin().x != origin.x || CWorldPosTracker::GetOrigin().z != origin.z) {
                ++shifts;
                origin = CWorldPosTracker::GetOrigin();
            }
        }
        finished = started && drive.driver->Finished();
    }
    drive.Stop();
    state.counters["mean_frame_pct"] = frames > 0 ? total / static_cast<double>(frames) / kFrameSeconds * 100.0 : 0.0;
    state.counters["worst_frame_pct"] = worstFrame / kFrameSeconds * 100.0;
    state.counters["worst_job_pct"] = worstJob / kFrameSeconds * 100.0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["driven_m"] = driven;
    state.counters["origin_shifts"] = static_cast<double>(shifts);
    state.counters["lane_finished"] = finished ? 1.0 : 0.0;
    state.counters["fell_at_frame"] = static_cast<double>(fellAt);
    state.counters["jobs"] = static_cast<double>(jobs);
    state.counters["jobs_over_half_frame"] = static_cast<double>(jobsOverHalf);
}
// One drive: from the loop's south side to the east side's middle, over 2,000 units.
BENCHMARK(BM_IslandDriveAlongTheLoop)->Iterations(1)->Unit(benchmark::kMillisecond);


// Straight ahead at the island driver's cruising speed, the ignition held, at every physics step.
class StraightDriver : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle& vehicle, float, int32_t) override {
        uint8_t record[kVehicleControlSize] = {};
        const float throttle = std::clamp((island_drive::LaneDriver::kCruiseSpeed - vehicle.GetSpeed()) * 0.4f, 0.0f, 1.0f);
        std::memcpy(record + kControlThrottle, &throttle, 4);
        record[kControlIgnition] = 1;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
};

// The island's car alone: the sample database and tyres in a data folder of their own, a physics
// service holding a flat road of 1.6 km a side and the car at its south edge, heading north.
class AloneCar {
public:
    bool Start() {
        if (!BenchWriteSampleDatabase("island_alone") ||
            !BenchWriteDataFile("Physics/tires.bnk", BenchTyreBankBytes()) || !BenchStartFileService()) {
            return false;
        }
        filesUp = true;
        if (!database.Init(nullptr)) {
            return false;
        }
        texts = std::make_unique<VehicleDatabaseTexts>(database);
        qvPhysVehicle::SetCarTexts(texts.get());
        if (!physics.Init(nullptr)) {
            return false;
        }
        physicsUp = true;
        road = BenchBuildFlatRoad(physics.world, 32, 50.0f);
        car.slot = 0;
        CarInstallDesc d;
        d.row = database.FindVehicle(island_drive::kIslandCar);
        d.carState = &car;
        d.controllerKind = 2;
        d.collisionMode = 1;
        d.hasMatrix = 1;
        d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
        d.matrix.row[3] = qvMathVec{0.0f, 0.6f, -750.0f, 1.0f};
        vehicle = road != nullptr ? physics.InstallCar(d, true) : nullptr;
        if (vehicle == nullptr) {
            return false;
        }
        vehicle->primaryController = &driver;
        vehicle->drivetrain.SetAutomatic(true);
        return true;
    }
    ~AloneCar() {
        if (physicsUp) {
            if (car.physVehicle) {
                physics.UninstallCar(&car);
            }
            if (road) {
                physics.world->RemoveBody(road);
                road->RemoveReference();
            }
            physics.Term();
        }
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        database.Term();
        if (filesUp) {
            GetFileService().Term();
        }
        std::error_code ignored;
        std::filesystem::remove_all(BenchDataRoot(), ignored);
    }

    GServiceDatabase database;
    std::unique_ptr<VehicleDatabaseTexts> texts;
    GServicePhysics physics;
    RbBody* road = nullptr;
    qvPhysCarRecord car;
    qvPhysVehicle* vehicle = nullptr;
    StraightDriver driver;
    bool filesUp = false;
    bool physicsUp = false;
};

// The physics service's frame of the car alone, then of the same car on the island: the median of each
// over the drive's frames, one after the other in this process (two physics services cannot run side by
// side: the world's hooks for ground rays and origin shifts are the process's).
void BM_CarOnTheIslandVersusAlone(benchmark::State& state) {
    std::vector<double> island;
    std::vector<double> apart;
    double aloneKmh = 0.0;
    for (auto _ : state) {
        {
            AloneCar alone;
            if (!alone.Start()) {
                state.SkipWithError("the car alone could not be installed");
                return;
            }
            float clock = 0.0f;
            for (int32_t n = 0; n < kAloneFrames; ++n) {
                apart.push_back(bench::TimeOnce([&] { alone.physics.Update(kFrame, clock); }));
                clock += kFrame;
            }
            aloneKmh = std::fabs(alone.vehicle->forwardSpeed) * 3.6;
        }
        island_bench::IslandBenchDrive drive(kFrame);
        if (!drive.Start(state, "mrv_island_pair")) {
            return;
        }
        for (int32_t n = 0; n < kMostFrames && drive.Driving(); ++n) {
            drive.WorldFrame();
            drive.cars->cars.Update(kFrame, drive.clock);
            island.push_back(bench::TimeOnce([&] { drive.cars->physics.Update(kFrame, drive.clock); }));
            drive.cars->display.Update(kFrame, drive.clock);
            drive.EndFrame();
        }
        drive.Stop();
    }
    const double islandMedian = bench::Median(island);
    const double aloneMedian = bench::Median(apart);
    state.counters["island_us"] = islandMedian * 1e6;
    state.counters["alone_us"] = aloneMedian * 1e6;
    state.counters["ratio"] = aloneMedian > 0.0 ? islandMedian / aloneMedian : 0.0;
    state.counters["island_frames"] = static_cast<double>(island.size());
    state.counters["alone_kmh"] = aloneKmh;
}
BENCHMARK(BM_CarOnTheIslandVersusAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

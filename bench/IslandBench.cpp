// A headless drive over the sample island: the island's car, made by the car-state service on the loop
// road and driven by a scripted driver along the lane (60 frames a second) across sector borders and past
// an origin shift, while the world service streams the island's sectors and areas around it. Reported
// against a 16.6 ms frame: the mean and the worst main-thread frame (the origin, the world, the car
// states, the physics steps and the car display) and the worst job of the worker (a sector or area
// install). Goals: mean under 25% of a frame, no worker job over 50%.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/world/IslandDriver.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GSConfigSettings.h"
#include "islandbuilder/IslandBuilder.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvRender/qvRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/RoadNetworkSeam.h"
#include "world/StreamedTerrain.h"
#include "world/World.h"
#include "world/WorldLevel.h"

#ifndef MRV_ISLAND_SOURCES
#error "MRV_ISLAND_SOURCES names the island's source folder"
#endif
#ifndef MRV_SAMPLE_DATABASE
#error "MRV_SAMPLE_DATABASE names the sample database's source folder"
#endif
#ifndef MRV_GAME_SCRIPTS
#error "MRV_GAME_SCRIPTS names the folder of the game's built-in scripts"
#endif

namespace {

using namespace island_drive;

constexpr double kFrameSeconds = 0.0166;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kMostFrames = 200 * 60;  // the drive's bound: 200 seconds

// The lane from the loop's south side, heading east, to the east side's middle: past the origin threshold.
bool DriveLane(const IslandSources& s, Point2 start, std::vector<Point2>* lane) {
    GSBankFile* level = RoadNetworkGetLevelBank();
    uint32_t size0 = 0;
    uint32_t size1 = 0;
    const uint8_t* block0 = level != nullptr ? level->FindFirst(12, 0, &size0) : nullptr;
    const uint8_t* block1 = level != nullptr ? level->FindFirst(12, 1, &size1) : nullptr;
    CRoadGraph graph;
    if (block0 == nullptr || block1 == nullptr || !graph.Load(block0, size0, block1, size1)) {
        return false;
    }
    *lane = LaneFrom(LoopLane(graph, s), start, [&s](Point2 p) {
        return p.x > s.roads[1].corners[1].x - 50.0f && p.z > s.roads[1].corners[2].z - 1100.0f;
    });
    graph.Release();
    return true;
}

void BM_IslandDriveAlongTheLoop(benchmark::State& state) {
    IslandDataRoot() = (std::filesystem::temp_directory_path() / "mrv_island_bench/Data/").string();
    std::filesystem::remove_all(IslandDataRoot());
    std::string error;
    IslandSources sources;
    if (!ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error) ||
        !BuildIsland(MRV_ISLAND_SOURCES, IslandDataRoot(), nullptr, &error) ||
        !WriteIslandDatabase(MRV_SAMPLE_DATABASE, IslandDataRoot(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GSFileHooks hooks;
    hooks.dataRoot = &ProvideIslandDataRoot;
    GSFile::SetHooks(hooks);
    GSFile& files = GetFileService();
    files.Init(nullptr);
    GSConfigSettings settings;
    snprintf(settings.levelName, sizeof settings.levelName, "%s", sources.level.c_str());
    SetWorldConfigSettings(&settings);
    const WorldMachineFigures figures{1024, 4096};
    SetWorldMachineFigures(&figures);
    SetWorldHeightmapFactory(&MakeStreamedTerrain);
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
    {
        NullRenderLibrary render([](qvRenderConfig& config) {
            config.instances = 5000;
            config.hierarchyNodes = 5000;
        });
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game does
        IslandJobApplication app;
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
        GetWorldPosTracker().Init(nullptr);
        GServiceWorld& service = GetWorldService();
        const Point2 start{sources.roads[0].corners[1].x + 150.0f, sources.roads[0].corners[0].z - kLaneOffset};
        qvMathVec followed{start.x, sources.roadLevel, start.z, 1.0f};
        service.defaultStartPosition = followed;
        service.Init(&app);
        service.EnsureStreamingStarted();
        files.WaitPendingLoads();
        MngWorld manager;
        IslandCarServices carServices;
        const bool started = carServices.Start(MRV_GAME_SCRIPTS "/Physics.ini", &error);
        if (!started) {
            state.SkipWithError(error.c_str());
        }
        service.FollowStreamingPosition(&followed);
        float clock = 0.0f;
        double job = 0.0;  // the worker's job of the frame, waited for before the car's part
        const auto frame = [&] {
            GetWorldPosTracker().Update(kFrame, clock);
            service.Update(kFrame, clock);
            service.Draw();
            files.Update(kFrame, clock);
            job = app.RunOneJob();
            carServices.Update(kFrame, clock);
            clock += kFrame;
        };
        // The sectors around the start installed and their ground in the physics world.
        for (int32_t i = 0; i < 10 && started; ++i) {
            files.WaitPendingLoads();
            frame();
        }
        std::vector<Point2> lane;
        if (started && !DriveLane(sources, start, &lane)) {
            state.SkipWithError("the level bank holds no road geometry");
        }
        LaneDriver driver(lane);
        CarState* car = lane.empty() ? nullptr : carServices.CreateCar(Facing(start.x, sources.roadLevel + 0.6f, start.z, 1.0f, 0.0f));
        qvPhysVehicle* vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        if (!lane.empty() && vehicle == nullptr) {
            state.SkipWithError("the island's car was not made");
        }
        if (vehicle != nullptr) {
            vehicle->primaryController = &driver;
            vehicle->drivetrain.SetAutomatic(true);
            GetInputShaping().steeringLinearity = 1.0f;  // the keyboard profile of the device script
            GetInputShaping().steeringTurn = 270.0f;
        }
        qvMathVec origin = CWorldPosTracker::GetOrigin();
        Point2 previous = start;
        for (auto _ : state) {
            for (int32_t n = 0; vehicle != nullptr && n < kMostFrames && !driver.Finished(); ++n) {
                const auto begin = std::chrono::steady_clock::now();
                frame();
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() - job;
                worstFrame = std::max(worstFrame, took);
                total += took;
                ++frames;
                worstJob = std::max(worstJob, job);
                jobs += job > 0.0 ? 1 : 0;
                jobsOverHalf += job > kFrameSeconds / 2.0 ? 1 : 0;
                qvMathMatrix m{};
                qvPhysVehicle::GetWorldMatrix(vehicle, m);
                followed = qvMathVec{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
                const float step = Distance(previous, {m.row[3].x, m.row[3].z});
                driven += step < 5.0f ? step : 0.0f;  // a jump of the origin is no distance driven
                previous = {m.row[3].x, m.row[3].z};
                if (m.row[3].y < sources.roadLevel - 20.0f) {
                    fellAt = frames;  // out of the world: the rest would time an empty fall
                    break;
                }
                if (CWorldPosTracker::GetOrigin().x != origin.x || CWorldPosTracker::GetOrigin().z != origin.z) {
                    ++shifts;
                    origin = CWorldPosTracker::GetOrigin();
                }
            }
            finished = driver.Finished();
        }
        if (vehicle != nullptr) {
            vehicle->primaryController = &carServices.physics.playerInputSource;
            carServices.cars.ReleaseCarStateEx(car, true, false);
            carServices.cars.Update(kFrame, clock);
        }
        service.FollowStreamingPosition(nullptr);
        files.WaitPendingLoads();
        while (app.jobCount > 0) {
            app.RunOneJob();
        }
        carServices.Stop();
        service.Term();
        carServices.StopAfterWorld();
        service.defaultStartPosition = qvMathVec{0, 0, 0, 1};
        GetHeightmapTerrain().Clear();
        GetWorldPosTracker().Term();
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
    }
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
    SetWorldHeightmapFactory(nullptr);
    SetWorldMachineFigures(nullptr);
    SetWorldConfigSettings(nullptr);
    files.Term();
    GSFile::SetHooks(GSFileHooks{});
    std::filesystem::remove_all(std::filesystem::path(IslandDataRoot()).parent_path().parent_path());
}
// One drive: from the loop's south side to the east side's middle, over 2,000 units.
BENCHMARK(BM_IslandDriveAlongTheLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

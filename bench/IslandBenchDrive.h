#pragma once
// The sample island built into a temporary data folder, its world streamed around a start on the loop's
// south side (heading east), and the island's car made there by the car-state service with the scripted
// driver on the lane to the east side's middle, past the origin threshold. Shared by the island benches:
// each runs the world's part of a frame here and its own car part after it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/world/IslandDriver.h"
#include "data/GSFile.h"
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

namespace island_bench {

using island_drive::Point2;

// The lane from a start on the loop's south side, heading east, to the east side's middle.
inline bool DriveLane(const IslandSources& s, Point2 start, std::vector<Point2>* lane) {
    GSBankFile* level = RoadNetworkGetLevelBank();
    uint32_t size0 = 0;
    uint32_t size1 = 0;
    const uint8_t* block0 = level != nullptr ? level->FindFirst(12, 0, &size0) : nullptr;
    const uint8_t* block1 = level != nullptr ? level->FindFirst(12, 1, &size1) : nullptr;
    CRoadGraph graph;
    if (block0 == nullptr || block1 == nullptr || !graph.Load(block0, size0, block1, size1)) {
        return false;
    }
    *lane = island_drive::LaneFrom(island_drive::LoopLane(graph, s), start, [&s](Point2 p) {
        return p.x > s.roads[1].corners[1].x - 50.0f && p.z > s.roads[1].corners[2].z - 1100.0f;
    });
    graph.Release();
    return !lane->empty();
}

class IslandBenchDrive {
public:
    explicit IslandBenchDrive(float frameSeconds) : frame(frameSeconds) {}
    ~IslandBenchDrive() { Stop(); }
    IslandBenchDrive(const IslandBenchDrive&) = delete;
    IslandBenchDrive& operator=(const IslandBenchDrive&) = delete;

    // The island built into `folder` under the temporary folder, the world streamed around the start
    // (ten frames, each after the file service's loads), the lane planned and the car made on it with
    // the driver at its controls. False (the bench skipped) when any of it does not come up.
    bool Start(benchmark::State& state, const char* folder) {
        using namespace island_drive;
        IslandDataRoot() = (std::filesystem::temp_directory_path() / folder / "Data/").string();
        std::filesystem::remove_all(IslandDataRoot());
        std::string error;
        if (!ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error) ||
            !BuildIsland(MRV_ISLAND_SOURCES, IslandDataRoot(), nullptr, &error) ||
            !WriteIslandDatabase(MRV_SAMPLE_DATABASE, IslandDataRoot(), &error)) {
            return Skip(state, error);
        }
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideIslandDataRoot;
        GSFile::SetHooks(hooks);
        GetFileService().Init(nullptr);
        filesUp = true;
        snprintf(settings.levelName, sizeof settings.levelName, "%s", sources.level.c_str());
        SetWorldConfigSettings(&settings);
        SetWorldMachineFigures(&machine);
        SetWorldHeightmapFactory(&MakeStreamedTerrain);
        render = std::make_unique<NullRenderLibrary>([](qvRenderConfig& config) {
            config.instances = 5000;
            config.hierarchyNodes = 5000;
        });
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game does
        app = std::make_unique<IslandJobApplication>();
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
        GetWorldPosTracker().Init(nullptr);
        GServiceWorld& service = GetWorldService();
        start = Point2{sources.roads[0].corners[1].x + 150.0f, sources.roads[0].corners[0].z - kLaneOffset};
        followed = qvMathVec{start.x, sources.roadLevel, start.z, 1.0f};
        service.defaultStartPosition = followed;
        service.Init(app.get());
        service.EnsureStreamingStarted();
        GetFileService().WaitPendingLoads();
        manager = std::make_unique<MngWorld>();
        cars = std::make_unique<IslandCarServices>();
        worldUp = true;
        if (!cars->Start(MRV_GAME_SCRIPTS "/Physics.ini", &error)) {
            return Skip(state, error);
        }
        carsUp = true;
        service.FollowStreamingPosition(&followed);
        for (int32_t i = 0; i < 10; ++i) {  // the sectors around the start and their ground in the physics
            GetFileService().WaitPendingLoads();
            WorldFrame();
            cars->Update(frame, clock);
            EndFrame();
        }
        std::vector<Point2> lane;
        if (!DriveLane(sources, start, &lane)) {
            return Skip(state, "the level bank holds no road geometry");
        }
        driver = std::make_unique<LaneDriver>(lane);
        car = cars->CreateCar(Facing(start.x, sources.roadLevel + 0.6f, start.z, 1.0f, 0.0f));
        vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        if (vehicle == nullptr) {
            return Skip(state, "the island's car was not made");
        }
        vehicle->primaryController = driver.get();
        vehicle->drivetrain.SetAutomatic(true);
        GetInputShaping().steeringLinearity = 1.0f;  // the keyboard profile of the device script
        GetInputShaping().steeringTurn = 270.0f;
        return true;
    }

    // The world's part of a frame: the origin, the world's update and draw, the file service, and the
    // worker's job of the frame waited for. Answers the job's seconds (0 with none queued).
    double WorldFrame() {
        GetWorldPosTracker().Update(frame, clock);
        GServiceWorld& service = GetWorldService();
        service.Update(frame, clock);
        service.Draw();
        GetFileService().Update(frame, clock);
        return app->RunOneJob();
    }

    // After the car's part of a frame: the clock moves on and the streaming follows the car; `fell` once
    // the car is out of the world (the rest would time an empty fall).
    void EndFrame() {
        clock += frame;
        if (vehicle != nullptr) {
            qvMathMatrix m{};
            qvPhysVehicle::GetWorldMatrix(vehicle, m);
            followed = qvMathVec{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
            fell = m.row[3].y < sources.roadLevel - 20.0f;
        }
    }

    bool Driving() const { return vehicle != nullptr && !driver->Finished() && !fell; }

    // The car given back and released, the worker's jobs run out, every service ended and the data
    // folder removed. Safe after a partial start.
    void Stop() {
        if (carsUp && vehicle != nullptr) {
            vehicle->primaryController = &cars->physics.playerInputSource;
            cars->cars.ReleaseCarStateEx(car, true, false);
            cars->cars.Update(frame, clock);
        }
        car = nullptr;
        vehicle = nullptr;
        if (worldUp) {
            GServiceWorld& service = GetWorldService();
            service.FollowStreamingPosition(nullptr);
            GetFileService().WaitPendingLoads();
            while (app->jobCount > 0) {
                app->RunOneJob();
            }
            if (carsUp) {
                cars->Stop();
            }
            service.Term();
            if (carsUp) {
                cars->StopAfterWorld();
            }
            service.defaultStartPosition = qvMathVec{0, 0, 0, 1};
            GetHeightmapTerrain().Clear();
            GetWorldPosTracker().Term();
            GetWorldOriginListeners() = CWorldOriginListenerTable{};
        }
        carsUp = worldUp = false;
        driver.reset();
        cars.reset();
        manager.reset();
        app.reset();
        render.reset();
        SetWorldHeightmapFactory(nullptr);
        SetWorldMachineFigures(nullptr);
        SetWorldConfigSettings(nullptr);
        if (filesUp) {
            GetFileService().Term();
            GSFile::SetHooks(GSFileHooks{});
            const std::filesystem::path data(island_drive::IslandDataRoot());
            std::filesystem::remove_all(data.parent_path().parent_path());
            filesUp = false;
        }
    }

    const float frame;  // seconds a frame
    IslandSources sources;
    Point2 start;
    std::unique_ptr<island_drive::IslandCarServices> cars;
    std::unique_ptr<island_drive::LaneDriver> driver;
    CarState* car = nullptr;
    qvPhysVehicle* vehicle = nullptr;
    float clock = 0.0f;
    bool fell = false;

private:
    static bool Skip(benchmark::State& state, const std::string& why) {
        state.SkipWithError(why.c_str());
        return false;
    }

    GSConfigSettings settings;
    const WorldMachineFigures machine{1024, 4096};
    std::unique_ptr<NullRenderLibrary> render;
    std::unique_ptr<island_drive::IslandJobApplication> app;
    std::unique_ptr<MngWorld> manager;
    qvMathVec followed{};
    bool filesUp = false;
    bool worldUp = false;
    bool carsUp = false;
};

}  // namespace island_bench

// A frame's camera work against one physics sub-step, in the same run: the car-state update's
// FrameUpdate, the copy into the main camera and UpdateRenderCamera, and the Step of each of the frame's
// two sub-steps (a chase camera with obstacle avoidance over 64 gathered shapes, ground rays and terrain
// through the physics service). The goal is a ratio (camera / physics sub-step) under 0.05, with no
// allocation in the camera's frame (camera_allocations 0); the record block is allocated at load.
// The replay director with a running blend against the same sub-step: goal a ratio under 0.02.
// Both are measured twice: on the physics test ground, and on the sample island with its car driven
// along the loop road while the world streams around it (the goals are stated against the island).
// Allocations are counted program-wide: on the island they include what the drive's other threads (the
// worker, the file reader) allocate while the part runs; the test-ground runs count the camera alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/world/IslandDriver.h"
#include "AllocationCounter.h"
#include "BenchPair.h"
#include "camera/CCameraReplayRoad.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "camera/ReplayCameraSettings.h"
#include "camerawriter/CameraWriter.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GSConfigSettings.h"
#include "islandbuilder/IslandBuilder.h"
#include "nullrender/NullRenderLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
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

constexpr float kSubStep = 0.01f;

const char* const kSets = R"(
views 0 1
setzero 9997 12
set 9999
camera 0 FAR
  modeFlags 0x100D2
  shakeSpeedSlow 10
  shakeSpeedFast 30
  shakeSpeedCeiling 30
  shakeX 0.5 1
  shakeY 0.5 1
  shakeRate 20 30
  bumps 1 2 1 2 1 2
camera 1 NEAR
  modeFlags 0x92
)";

CameraVehicle g_vehicle;

// The camera service follows a stand-in car whose state is g_vehicle, on its first camera.
void FollowStandInCar(GSCamera& camera) {
    static int standIn = 0;
    CarState* car = reinterpret_cast<CarState*>(&standIn);
    camera.readVehicle = [](const CarState*, CameraVehicle& out) {
        out = g_vehicle;
        return true;
    };
    camera.carSetKey = [](const CarState*, int32_t& key, bool& twoWheels) {
        key = -1;
        twoWheels = false;
        return true;
    };
    camera.playerCar = nullptr;
    camera.carReady = nullptr;
    camera.carVehicleId = nullptr;
    camera.FollowPlayerCar = false;
    camera.SetFollowedCar(car);
    camera.Car = car;
    camera.SetCameraById(0, 0, 1.0f);
}

// The physics service's own queries, with the gathered shapes padded to the full 64: the loop over the
// shapes runs whole, each answered by the world's ray along the segment.
class SixtyFourShapes : public CameraQueries {
public:
    explicit SixtyFourShapes(CameraQueries* real) : real(real) {}
    float CastVerticalRay(const qvMathVec& p, qvMathVec* n, bool up, bool lock) override {
        return real->CastVerticalRay(p, n, up, lock);
    }
    float GetTerrainHeight(const qvMathVec& p, qvMathVec* n) override { return real->GetTerrainHeight(p, n); }
    int32_t GatherShapes(const qvMathVec& a, const qvMathVec& b, CameraShape* out, int32_t capacity) override {
        const int32_t found = real->GatherShapes(a, b, out, capacity);
        for (int32_t i = found; i < capacity; ++i) {
            out[i] = CameraShape{nullptr, 2, 0.0f};
        }
        return capacity;
    }
    float CastAgainstShape(const CameraShape& s, const qvMathVec& a, const qvMathVec& b, qvMathVec* n) override {
        return real->CastAgainstShape(s, a, b, n);
    }
    float HighestRoof(const qvMathVec& p, int32_t except, float w, float l, float h, qvMathVec* at) override {
        return real->HighestRoof(p, except, w, l, h, at);
    }

private:
    CameraQueries* real;
};

// The physics service on its flat test ground, stepping; false (the bench skipped) when it does not start.
bool StartTestGround(benchmark::State& state, GServicePhysics& physics) {
    if (!physics.Init(nullptr) || !physics.CreateTestGround(0.0f)) {
        state.SkipWithError("the physics service did not start");
        return false;
    }
    physics.paused = 0;
    return true;
}

// The built-in cameras of every type, then the bench's camera sets from the writer.
bool LoadBenchCameras(benchmark::State& state, GSCamera& camera) {
    std::vector<uint8_t> file;
    std::string error;
    if (!CameraWriterBuild(kSets, file, &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    for (int32_t type = 0; type < 12; ++type) {
        camera.AddCamera(type);
    }
    camera.LoadData(file.data(), static_cast<uint32_t>(file.size()));
    return true;
}

void BM_CameraFrameAgainstPhysicsStep(benchmark::State& state) {
    GServicePhysics& physics = GetPhysicsService();  // the one the camera's queries ask
    if (!StartTestGround(state, physics)) {
        return;
    }
    for (int32_t i = 0; i < physics.vehicleCount; ++i) {
        physics.vehicles[i].slotIndex = i;
        physics.vehicles[i].isInstalled = 1;
    }

    GSCamera& camera = GetCameraService();
    if (!LoadBenchCameras(state, camera)) {
        return;
    }
    CameraQueries* const ownQueries = camera.queries;  // put back before `queries` goes out of scope
    SixtyFourShapes queries(ownQueries);
    camera.queries = &queries;
    g_vehicle.slotIndex = 40;  // no installed vehicle is skipped for it: every roof is asked
    g_vehicle.active = true;
    g_vehicle.wheelCount = 4;
    qvMathMat44Identity(g_vehicle.bodyFrame);
    g_vehicle.bodyFrame.row[3] = qvMathVec{0.0f, 0.5f, 0.0f, 1.0f};
    g_vehicle.displayFrame = g_vehicle.bodyFrame;
    g_vehicle.speed = 25.0f;
    FollowStandInCar(camera);

    // One frame first: the physics world makes its query phantom's pair lists once.
    physics.Lock();
    camera.Step(kSubStep, 0.0f, 0);
    camera.FrameUpdate(kSubStep);
    physics.Unlock();
    uint64_t cameraAllocations = 0;
    float t = 0.0f;
    bench::MeasurePair(
        state, "camera",
        [&] {
            const uint64_t before = BenchAllocationCount();
            physics.Lock();
            camera.Step(kSubStep, t, 0);
            camera.Step(kSubStep, t + kSubStep, 0);
            camera.FrameUpdate(2.0f * kSubStep);
            camera.CopyToMainCamera();
            camera.UpdateRenderCamera();
            physics.Unlock();
            cameraAllocations += BenchAllocationCount() - before;
            t += 2.0f * kSubStep;
        },
        "physics_substep", [&] { physics.Step(kSubStep, t); });
    state.counters["camera_allocations"] = static_cast<double>(cameraAllocations);
    state.counters["records"] = camera.RecordCount;
    camera.queries = ownQueries;
    camera.Term();
    physics.Term();
}
BENCHMARK(BM_CameraFrameAgainstPhysicsStep)->UseManualTime()->Iterations(2000);

// The replay director and a running blend, per physics sub-step, against one sub-step of the same test
// ground: the director cuts every few steps (swap times 0.05 to 0.1 s) between the road view and the
// car's views; the blend flies a two-key spline with eased progress between two cameras and never ends.
// The goal is a ratio under 0.02 with no allocation (director_blend_allocations 0). The test ground's
// sub-step is cheaper than the island's, so the ratio against it is the harder one.
void BM_DirectorAndBlendAgainstPhysicsStep(benchmark::State& state) {
    GServicePhysics& physics = GetPhysicsService();
    if (!StartTestGround(state, physics)) {
        return;
    }
    GSCamera& camera = GetCameraService();
    if (!LoadBenchCameras(state, camera)) {
        return;
    }
    qvMathMat44Identity(g_vehicle.bodyFrame);
    g_vehicle.displayFrame = g_vehicle.bodyFrame;
    FollowStandInCar(camera);
    ReplayCameraSettings& settings = g_replayCameraSettings;
    settings.swapTime[0] = 0.05f;
    settings.swapTime[1] = 0.1f;
    camera.StartDirector(true, false);

    CCameraBase from;
    CCameraBase to;
    from.SetEye(qvMathVec{0.0f, 2.0f, 0.0f, 1.0f});
    from.SetTarget(qvMathVec{0.0f, 2.0f, -10.0f, 1.0f});
    from.LookAtTarget();
    to.SetEye(qvMathVec{20.0f, 5.0f, 0.0f, 1.0f});
    to.SetTarget(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    to.LookAtTarget();
    CCameraBlend& blend = camera.BlendCamera;
    blend.Source = &from;
    blend.Destination = &to;
    blend.Activate();
    blend.StartBlend(6, 1.0e6f);

    uint64_t allocations = 0;
    float t = 0.0f;
    bench::MeasurePair(
        state, "director_blend",
        [&] {
            const uint64_t before = BenchAllocationCount();
            camera.RunDirector(kSubStep);
            blend.Update(false, kSubStep, 0);
            allocations += BenchAllocationCount() - before;
            t += kSubStep;
        },
        "physics_substep", [&] { physics.Step(kSubStep, t); });
    state.counters["director_blend_allocations"] = static_cast<double>(allocations);
    blend.Deactivate();
    blend.Source = blend.Destination = nullptr;
    camera.Term();
    physics.Term();
}
BENCHMARK(BM_DirectorAndBlendAgainstPhysicsStep)->UseManualTime()->Iterations(2000);

// A physics sub-step with the steadycam walking on the test ground (its body in the world) and the
// replay director cutting between road shots, against the same sub-step with the car camera stepping,
// in the same run. The goal is a ratio (steadycam and director / car camera) of at most 1.1.
void BM_SteadycamAndDirectorAgainstCarCameraStep(benchmark::State& state) {
    GServicePhysics& physics = GetPhysicsService();
    if (!StartTestGround(state, physics)) {
        return;
    }
    GSCamera& camera = GetCameraService();
    if (!LoadBenchCameras(state, camera)) {
        return;
    }
    qvMathMat44Identity(g_vehicle.bodyFrame);
    g_vehicle.bodyFrame.row[3] = qvMathVec{0.0f, 0.5f, 0.0f, 1.0f};
    g_vehicle.displayFrame = g_vehicle.bodyFrame;
    g_vehicle.speed = 25.0f;
    FollowStandInCar(camera);
    CCameraBase* car = camera.CurrentCamera;

    ReplayCameraSettings& settings = g_replayCameraSettings;
    settings = ReplayCameraSettings{};
    settings.swapTime[0] = 0.05f;
    settings.swapTime[1] = 0.1f;
    settings.swapLength = 60.0f;
    CCameraSteady steadycam;
    steadycam.SetEye(qvMathVec{5.0f, 2.0f, 0.0f, 1.0f});
    steadycam.SetTarget(qvMathVec{5.0f, 2.0f, 10.0f, 1.0f});
    steadycam.Activate();
    steadycam.WalkToggle = 1;
    steadycam.Update(false, kSubStep, 0);  // the walk body enters the world once
    camera.StartDirector(true, false);

    float t = 0.0f;
    bench::MeasurePair(
        state, "steadycam_director",
        [&] {
            physics.Lock();
            camera.RunDirector(kSubStep);
            steadycam.Update(false, kSubStep, 0);
            physics.Unlock();
            physics.Step(kSubStep, t);
            t += kSubStep;
        },
        "car_camera",
        [&] {
            physics.Lock();
            car->Update(false, kSubStep, 0);
            physics.Unlock();
            physics.Step(kSubStep, t);
            t += kSubStep;
        });
    steadycam.WalkToggle = 0;
    steadycam.SyncWalkBody();
    camera.StartDirector(false, false);
    settings = ReplayCameraSettings{};
    camera.Term();
    physics.Term();
}
BENCHMARK(BM_SteadycamAndDirectorAgainstCarCameraStep)->UseManualTime()->Iterations(2000);

// ---- the sample island ----

constexpr float kIslandFrame = 2.0f * kSubStep;  // a frame of the drive: two physics sub-steps
constexpr int32_t kIslandFrames = 1500;           // frames measured at most (30 s of driving)
constexpr int32_t kIslandLandingFrames = 50;      // the car lands before the measure
constexpr int32_t kIslandWarmFrames = 10;         // frames whose allocations are not counted: the queries'
                                                  // phantom makes its pair lists once

template <class Operation>
double TimeOf(Operation operation) {
    return bench::TimeOnce(operation);
}

// The sample island built into a temporary data folder, its world streamed around the start on the
// loop's south side, and the island's car made there by the car-state service and driven along the
// lane (as the island bench drives it). Each frame times the physics service's update and counts its
// sub-steps: one sub-step's time is the frame's physics time over its sub-steps.
class IslandDrive {
public:
    ~IslandDrive() { Stop(); }

    // False (the bench skipped) when the island, its world or its car does not come up.
    bool Start(benchmark::State& state) {
        using namespace island_drive;
        island_drive::IslandDataRoot() = (std::filesystem::temp_directory_path() / "mrv_camera_bench/Data/").string();
        std::filesystem::remove_all(island_drive::IslandDataRoot());
        std::string error;
        if (!ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error) ||
            !BuildIsland(MRV_ISLAND_SOURCES, island_drive::IslandDataRoot(), nullptr, &error) ||
            !WriteIslandDatabase(MRV_SAMPLE_DATABASE, island_drive::IslandDataRoot(), &error)) {
            return Skip(state, error);
        }
        GSFileHooks hooks;
        hooks.dataRoot = &island_drive::ProvideIslandDataRoot;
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
        qvRenderGetLibrary().config.nameHash = true;
        app = std::make_unique<island_drive::IslandJobApplication>();
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
        GetWorldPosTracker().Init(nullptr);
        GServiceWorld& service = GetWorldService();
        const Point2 start{sources.roads[0].corners[1].x + 150.0f, sources.roads[0].corners[0].z - kLaneOffset};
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
        for (int32_t i = 0; i < 10; ++i) {
            GetFileService().WaitPendingLoads();
            Frame([](int64_t) {});
        }
        std::vector<Point2> lane;
        if (!Lane(start, &lane)) {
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
        for (int32_t i = 0; i < kIslandLandingFrames; ++i) {
            Frame([](int64_t) {});
        }
        subSteps.clear();
        return true;
    }

    // Frames until the lane ends, the car leaves the world or kIslandFrames: `part`(sub-steps of the
    // frame) runs after the frame's physics.
    template <class Part>
    void Drive(Part part) {
        for (int32_t n = 0; n < kIslandFrames && !driver->Finished() && !fell; ++n) {
            Frame(part);
        }
    }

    void Stop() {
        if (carsUp) {
            if (vehicle != nullptr) {
                vehicle->primaryController = &cars->physics.playerInputSource;
                cars->cars.ReleaseCarStateEx(car, true, false);
                cars->cars.Update(kIslandFrame, clock);
                vehicle = nullptr;
            }
        }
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

    double SubStepMedian() const { return bench::Median(subSteps); }

    CarState* car = nullptr;
    qvPhysVehicle* vehicle = nullptr;
    float clock = 0.0f;
    bool fell = false;

private:
    template <class Part>
    void Frame(Part&& part) {
        GetWorldPosTracker().Update(kIslandFrame, clock);
        GServiceWorld& service = GetWorldService();
        service.Update(kIslandFrame, clock);
        service.Draw();
        GetFileService().Update(kIslandFrame, clock);
        app->RunOneJob();
        cars->cars.Update(kIslandFrame, clock);
        GServicePhysics& physics = cars->physics;
        const uint64_t before = physics.frameStepCount;
        const double took = TimeOf([&] { physics.Update(kIslandFrame, clock); });
        const int64_t steps = static_cast<int64_t>(physics.frameStepCount - before);
        if (steps > 0) {
            subSteps.push_back(took / static_cast<double>(steps));
        }
        // The file service's reader allocates on its own thread: its reads are done before the part, whose
        // allocations are counted program-wide.
        GetFileService().WaitPendingLoads();
        part(steps);
        cars->display.Update(kIslandFrame, clock);
        clock += kIslandFrame;
        if (vehicle != nullptr) {
            qvMathMatrix m{};
            qvPhysVehicle::GetWorldMatrix(vehicle, m);
            followed = qvMathVec{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
            fell = m.row[3].y < sources.roadLevel - 20.0f;
        }
    }
    bool Lane(island_drive::Point2 start, std::vector<island_drive::Point2>* lane) {
        GSBankFile* level = RoadNetworkGetLevelBank();
        uint32_t size0 = 0;
        uint32_t size1 = 0;
        const uint8_t* block0 = level != nullptr ? level->FindFirst(12, 0, &size0) : nullptr;
        const uint8_t* block1 = level != nullptr ? level->FindFirst(12, 1, &size1) : nullptr;
        CRoadGraph graph;
        if (block0 == nullptr || block1 == nullptr || !graph.Load(block0, size0, block1, size1)) {
            return false;
        }
        const IslandSources& s = sources;
        *lane = island_drive::LaneFrom(island_drive::LoopLane(graph, s), start, [&s](island_drive::Point2 p) {
            return p.x > s.roads[1].corners[1].x - 50.0f && p.z > s.roads[1].corners[2].z - 1100.0f;
        });
        graph.Release();
        return !lane->empty();
    }
    static bool Skip(benchmark::State& state, const std::string& why) {
        state.SkipWithError(why.c_str());
        return false;
    }

    IslandSources sources;
    GSConfigSettings settings;
    const WorldMachineFigures machine{1024, 4096};
    std::unique_ptr<NullRenderLibrary> render;
    std::unique_ptr<island_drive::IslandJobApplication> app;
    std::unique_ptr<MngWorld> manager;
    std::unique_ptr<island_drive::IslandCarServices> cars;
    std::unique_ptr<island_drive::LaneDriver> driver;
    qvMathVec followed{};
    std::vector<double> subSteps;
    bool filesUp = false;
    bool worldUp = false;
    bool carsUp = false;
};

// The camera service on the bench's sets with the game's own links, following the island's car.
bool FollowIslandCar(benchmark::State& state, GSCamera& camera, CarState* car) {
    if (!LoadBenchCameras(state, camera)) {
        return false;
    }
    camera.InstallGameLinks();
    camera.FollowPlayerCar = false;
    camera.SetFollowedCar(car);
    camera.Car = car;
    camera.SetCameraById(0, 0, 1.0f);
    return true;
}

void SetIslandCounters(benchmark::State& state, const IslandDrive& drive, const std::string& name,
                       const std::vector<double>& times, uint64_t allocations) {
    const double part = bench::Median(times);
    const double subStep = drive.SubStepMedian();
    state.counters[name + "_us"] = part * 1e6;
    state.counters["island_substep_us"] = subStep * 1e6;
    state.counters["ratio"] = subStep > 0.0 ? part / subStep : 0.0;
    state.counters[name + "_allocations"] = static_cast<double>(allocations);
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["car_fell"] = drive.fell ? 1.0 : 0.0;
}

// A frame's camera work on the island (the car camera following the driven car, 64 shapes gathered at
// each sub-step) against one physics sub-step of the same drive. Goal: ratio under 0.05, no allocation.
void BM_CameraFrameAgainstIslandSubStep(benchmark::State& state) {
    IslandDrive drive;
    if (!drive.Start(state)) {
        return;
    }
    GSCamera& camera = GetCameraService();
    if (!FollowIslandCar(state, camera, drive.car)) {
        return;
    }
    CameraQueries* const ownQueries = camera.queries;
    SixtyFourShapes queries(ownQueries);
    camera.queries = &queries;
    GServicePhysics& physics = GetPhysicsService();
    std::vector<double> times;
    uint64_t allocations = 0;
    for (auto _ : state) {
        drive.Drive([&](int64_t) {
            const float t = drive.clock;
            const uint64_t before = BenchAllocationCount();
            times.push_back(TimeOf([&] {
                physics.Lock();
                camera.Step(kSubStep, t, 0);
                camera.Step(kSubStep, t + kSubStep, 0);
                camera.FrameUpdate(kIslandFrame);
                camera.CopyToMainCamera();
                camera.UpdateRenderCamera();
                physics.Unlock();
            }));
            allocations += times.size() > kIslandWarmFrames ? BenchAllocationCount() - before : 0;
        });
        state.SetIterationTime(1.0);
    }
    SetIslandCounters(state, drive, "camera_frame", times, allocations);
    camera.queries = ownQueries;
    camera.Term();
}
BENCHMARK(BM_CameraFrameAgainstIslandSubStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The replay director cutting every few steps and a running blend, per physics sub-step, on the island
// (the director's road shots on the island's roads around the driven car), against one physics
// sub-step of the same drive. Goal: ratio under 0.02, no allocation.
void BM_DirectorAndBlendAgainstIslandSubStep(benchmark::State& state) {
    IslandDrive drive;
    if (!drive.Start(state)) {
        return;
    }
    GSCamera& camera = GetCameraService();
    if (!FollowIslandCar(state, camera, drive.car)) {
        return;
    }
    ReplayCameraSettings& settings = g_replayCameraSettings;
    settings = ReplayCameraSettings{};
    settings.swapTime[0] = 0.05f;
    settings.swapTime[1] = 0.1f;
    camera.StartDirector(true, false);
    CCameraBase from;
    CCameraBase to;
    from.SetEye(qvMathVec{0.0f, 2.0f, 0.0f, 1.0f});
    from.SetTarget(qvMathVec{0.0f, 2.0f, -10.0f, 1.0f});
    from.LookAtTarget();
    to.SetEye(qvMathVec{20.0f, 5.0f, 0.0f, 1.0f});
    to.SetTarget(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    to.LookAtTarget();
    CCameraBlend& blend = camera.BlendCamera;
    blend.Source = &from;
    blend.Destination = &to;
    blend.Activate();
    blend.StartBlend(6, 1.0e6f);
    std::vector<double> times;
    uint64_t allocations = 0;
    for (auto _ : state) {
        drive.Drive([&](int64_t) {
            const uint64_t before = BenchAllocationCount();
            const double took = TimeOf([&] {
                for (int32_t i = 0; i < 2; ++i) {
                    camera.RunDirector(kSubStep);
                    blend.Update(false, kSubStep, 0);
                }
            });
            times.push_back(took / 2.0);  // per sub-step
            allocations += times.size() > kIslandWarmFrames ? BenchAllocationCount() - before : 0;
        });
        state.SetIterationTime(1.0);
    }
    SetIslandCounters(state, drive, "director_blend", times, allocations);
    blend.Deactivate();
    blend.Source = blend.Destination = nullptr;
    camera.StartDirector(false, false);
    settings = ReplayCameraSettings{};
    camera.Term();
}
BENCHMARK(BM_DirectorAndBlendAgainstIslandSubStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

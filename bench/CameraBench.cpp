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

#include <vector>

#include "AllocationCounter.h"
#include "BenchPair.h"
#include "IslandBenchDrive.h"
#include "camera/CCameraReplayRoad.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "camera/ReplayCameraSettings.h"
#include "camerawriter/CameraWriter.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"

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

// The replay director cutting every few steps (swap times 0.05 to 0.1 s) and a running blend flying a
// two-key spline with eased progress between two cameras, never ending; both stopped when it goes.
class DirectorAndBlend {
public:
    explicit DirectorAndBlend(GSCamera& camera) : camera(camera), blend(camera.BlendCamera) {
        ReplayCameraSettings& settings = g_replayCameraSettings;
        settings = ReplayCameraSettings{};
        settings.swapTime[0] = 0.05f;
        settings.swapTime[1] = 0.1f;
        camera.StartDirector(true, false);
        from.SetEye(qvMathVec{0.0f, 2.0f, 0.0f, 1.0f});
        from.SetTarget(qvMathVec{0.0f, 2.0f, -10.0f, 1.0f});
        from.LookAtTarget();
        to.SetEye(qvMathVec{20.0f, 5.0f, 0.0f, 1.0f});
        to.SetTarget(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        to.LookAtTarget();
        blend.Source = &from;
        blend.Destination = &to;
        blend.Activate();
        blend.StartBlend(6, 1.0e6f);
    }
    ~DirectorAndBlend() {
        blend.Deactivate();
        blend.Source = blend.Destination = nullptr;
        camera.StartDirector(false, false);
        g_replayCameraSettings = ReplayCameraSettings{};
    }
    DirectorAndBlend(const DirectorAndBlend&) = delete;
    DirectorAndBlend& operator=(const DirectorAndBlend&) = delete;

    void Step(float dt) {
        camera.RunDirector(dt);
        blend.Update(false, dt, 0);
    }

private:
    GSCamera& camera;
    CCameraBlend& blend;
    CCameraBase from;
    CCameraBase to;
};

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
    {
        DirectorAndBlend cuts(camera);
        uint64_t allocations = 0;
        float t = 0.0f;
        bench::MeasurePair(
            state, "director_blend",
            [&] {
                const uint64_t before = BenchAllocationCount();
                cuts.Step(kSubStep);
                allocations += BenchAllocationCount() - before;
                t += kSubStep;
            },
            "physics_substep", [&] { physics.Step(kSubStep, t); });
        state.counters["director_blend_allocations"] = static_cast<double>(allocations);
    }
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

// The island drive with each frame's physics timed: the car states, the physics service's update (its
// time over its sub-steps is one sub-step's time), the part measured, the car display.
class IslandDrive {
public:
    // False (the bench skipped) when the island, its world or its car does not come up; the car lands
    // before the measure.
    bool Start(benchmark::State& state) {
        if (!drive.Start(state, "mrv_camera_bench")) {
            return false;
        }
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
        for (int32_t n = 0; n < kIslandFrames && drive.Driving(); ++n) {
            Frame(part);
        }
    }

    double SubStepMedian() const { return bench::Median(subSteps); }
    CarState* Car() const { return drive.car; }
    float Clock() const { return drive.clock; }
    bool Fell() const { return drive.fell; }

private:
    template <class Part>
    void Frame(Part&& part) {
        drive.WorldFrame();
        island_drive::IslandCarServices& cars = *drive.cars;
        cars.cars.Update(kIslandFrame, drive.clock);
        GServicePhysics& physics = cars.physics;
        const uint64_t before = physics.frameStepCount;
        const double took = TimeOf([&] { physics.Update(kIslandFrame, drive.clock); });
        const int64_t steps = static_cast<int64_t>(physics.frameStepCount - before);
        if (steps > 0) {
            subSteps.push_back(took / static_cast<double>(steps));
        }
        // The file service's reader allocates on its own thread: its reads are done before the part, whose
        // allocations are counted program-wide.
        GetFileService().WaitPendingLoads();
        part(steps);
        cars.display.Update(kIslandFrame, drive.clock);
        drive.EndFrame();
    }

    island_bench::IslandBenchDrive drive{kIslandFrame};
    std::vector<double> subSteps;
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
    state.counters["car_fell"] = drive.Fell() ? 1.0 : 0.0;
}

// A frame's camera work on the island (the car camera following the driven car, 64 shapes gathered at
// each sub-step) against one physics sub-step of the same drive. Goal: ratio under 0.05, no allocation.
void BM_CameraFrameAgainstIslandSubStep(benchmark::State& state) {
    IslandDrive drive;
    if (!drive.Start(state)) {
        return;
    }
    GSCamera& camera = GetCameraService();
    if (!FollowIslandCar(state, camera, drive.Car())) {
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
            const float t = drive.Clock();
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
    if (!FollowIslandCar(state, camera, drive.Car())) {
        return;
    }
    {
        DirectorAndBlend cuts(camera);
        std::vector<double> times;
        uint64_t allocations = 0;
        for (auto _ : state) {
            drive.Drive([&](int64_t) {
                const uint64_t before = BenchAllocationCount();
                const double took = TimeOf([&] {
                    cuts.Step(kSubStep);
                    cuts.Step(kSubStep);
                });
                times.push_back(took / 2.0);  // per sub-step
                allocations += times.size() > kIslandWarmFrames ? BenchAllocationCount() - before : 0;
            });
            state.SetIterationTime(1.0);
        }
        SetIslandCounters(state, drive, "director_blend", times, allocations);
    }
    camera.Term();
}
BENCHMARK(BM_DirectorAndBlendAgainstIslandSubStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

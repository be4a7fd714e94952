// A headless drive over the sample island: the world service streams the island's sectors and areas
// around a position driven along the loop road's south side at 30 m/s (60 frames a second), past an
// origin shift, while the four wheels of a car ask the physics terrain for their ground each frame.
// Reported against a 16.6 ms frame: the mean and the worst main-thread frame (the world update and the
// ground queries) and the worst job of the worker (a sector or area install). Goals: mean under 25% of
// a frame, no worker job over 50%.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GSConfigSettings.h"
#include "islandbuilder/IslandBuilder.h"
#include "nullrender/NullRenderLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/StreamedTerrain.h"
#include "world/World.h"
#include "world/WorldLevel.h"

#ifndef MRV_ISLAND_SOURCES
#error "MRV_ISLAND_SOURCES names the island's source folder"
#endif

namespace {

constexpr double kFrameSeconds = 0.0166;
constexpr float kStep = 0.5f;  // 30 m/s at 60 frames a second

std::string& BenchRoot() {
    static std::string root;
    return root;
}
const char* ProvideRoot() { return BenchRoot().c_str(); }

// The worker runs one queued job a frame, timed from its dispatch until the worker is idle again.
class JobApplication : public GApplication {
public:
    JobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
    double RunOneJob() {
        if (jobCount == 0) {
            return 0.0;
        }
        const auto start = std::chrono::steady_clock::now();
        DispatchJob();
        while (!IsWorkerIdle()) {
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_IslandDriveAlongTheLoop(benchmark::State& state) {
    BenchRoot() = (std::filesystem::temp_directory_path() / "mrv_island_bench/Data/").string();
    std::filesystem::remove_all(BenchRoot());
    std::string error;
    IslandSources sources;
    if (!ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error) ||
        !BuildIsland(MRV_ISLAND_SOURCES, BenchRoot(), nullptr, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GSFileHooks hooks;
    hooks.dataRoot = &ProvideRoot;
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
    float origins = 0.0f;
    {
        NullRenderLibrary render([](qvRenderConfig& config) {
            config.instances = 512;
            config.hierarchyNodes = 512;
        });
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game does
        JobApplication app;
        GetWorldPosTracker().Init(nullptr);
        GServiceWorld& service = GetWorldService();
        const float south = sources.junctions[0].at.z + 5.25f;
        const float west = sources.roads[0].corners[1].x + 50.0f;
        const float east = sources.roads[1].corners[1].x - 50.0f;
        qvMathVec car{west, 0.0f, south, 1.0f};
        service.defaultStartPosition = car;
        service.Init(&app);
        service.EnsureStreamingStarted();
        files.WaitPendingLoads();
        MngWorld manager;
        service.FollowStreamingPosition(&car);
        const float startOrigin = CWorldPosTracker::GetOrigin().x;
        for (auto _ : state) {
            car.x += kStep;
            if (car.x > east) {
                car.x = west;  // back to the start: a jump of the rings
            }
            const auto start = std::chrono::steady_clock::now();
            GetWorldPosTracker().Update(0.0f, 0.0f);
            service.Update(1.0f / 60.0f, 0.0f);
            service.Draw();
            files.Update(0.0f, 0.0f);
            // The four wheels' ground.
            float ground = 0.0f;
            for (const float dx : {-1.3f, 1.3f}) {
                for (const float dz : {-0.8f, 0.8f}) {
                    ground += GetPhysicsService().GetTerrainHeight(qvMathVec{car.x + dx, 0.0f, car.z + dz, 1.0f}, nullptr);
                }
            }
            benchmark::DoNotOptimize(ground);
            const double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            worstFrame = std::max(worstFrame, frame);
            total += frame;
            ++frames;
            const double job = app.RunOneJob();
            worstJob = std::max(worstJob, job);
            jobs += job > 0.0 ? 1 : 0;
            jobsOverHalf += job > kFrameSeconds / 2.0 ? 1 : 0;
            origins = std::max(origins, CWorldPosTracker::GetOrigin().x - startOrigin);
        }
        service.FollowStreamingPosition(nullptr);
        files.WaitPendingLoads();
        while (app.jobCount > 0) {
            app.RunOneJob();
        }
        service.Term();
        service.defaultStartPosition = qvMathVec{0, 0, 0, 1};
        GetHeightmapTerrain().Clear();
        GetWorldPosTracker().Term();
    }
    state.counters["mean_frame_pct"] = frames > 0 ? total / static_cast<double>(frames) / kFrameSeconds * 100.0 : 0.0;
    state.counters["worst_frame_pct"] = worstFrame / kFrameSeconds * 100.0;
    state.counters["worst_job_pct"] = worstJob / kFrameSeconds * 100.0;
    state.counters["origin_moved"] = origins;
    state.counters["jobs"] = static_cast<double>(jobs);
    state.counters["jobs_over_half_frame"] = static_cast<double>(jobsOverHalf);
    SetWorldHeightmapFactory(nullptr);
    SetWorldMachineFigures(nullptr);
    SetWorldConfigSettings(nullptr);
    files.Term();
    GSFile::SetHooks(GSFileHooks{});
    std::filesystem::remove_all(std::filesystem::path(BenchRoot()).parent_path().parent_path());
}
// 4,200 frames: the south side of the loop once, 2,100 units.
BENCHMARK(BM_IslandDriveAlongTheLoop)->Iterations(4200)->Unit(benchmark::kMillisecond);

}  // namespace

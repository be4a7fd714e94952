// The road-follow camera's frame: inputs, the advance along a road or a junction curve (with the
// curve's length by chords of 0.01), the exit choice at each junction and the eye's placement, on a
// lattice of 400 junctions 100 units apart, travelling at 300 units a second in 1/60 s frames so that
// a junction comes every 20 frames. The "frame_share" counter is the mean time of one camera update
// over a 16.6 ms frame: the goal is under 0.005.

#include <benchmark/benchmark.h>

#include <chrono>

#include "camera/CCameraRoadFollow.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kFrameSeconds = 0.0166;
constexpr int kFramesPerSample = 600;

void RoadFollowFrames(benchmark::State& state) {
    RoadNetworkBlocks blocks;
    WriteRoadNetwork(MakeLatticeNetwork(20, 100.0f), blocks);
    CRoadNodePool pool;
    pool.Init(64);
    CRoadCache cache;
    cache.Attach(&pool);
    CRoadGraph graph;
    graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
               static_cast<uint32_t>(blocks.block1.size()));
    CCameraRoadFollow camera;
    camera.readInput = [] { return RoadFollowInput{}; };
    camera.setStreamingPosition = [](const qvMathVec&) {};
    camera.SetTarget(qvMathVec{950.0f, 0.0f, 1000.0f, 1.0f});
    camera.Activate();
    camera.Speed = 300.0f;
    double seconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerSample; ++i) {
            camera.Update(false, kFrame, 0);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
        frames += kFramesPerSample;
        benchmark::DoNotOptimize(camera.Eye);
    }
    state.counters["frame_share"] = frames > 0 ? seconds / static_cast<double>(frames) / kFrameSeconds : 0.0;
    state.counters["on_road"] = camera.RoadPos.IsEmpty() ? 0.0 : 1.0;
}
BENCHMARK(RoadFollowFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

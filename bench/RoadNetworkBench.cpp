// The road network's hot paths: GetData on a cached road against a plain indexed read of the same
// cache entry (goal: at most 2x), and binding a network of 2,000 roads against one linear pass over
// the blocks' bytes (goal: at most 3x). The "ratio" counter of each is first / second.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchPair.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int kReadsPerSample = 4096;

void CachedGetData(benchmark::State& state) {
    RoadNetworkBlocks blocks;
    WriteRoadNetwork(MakeGridNetwork(64, 3), blocks);
    CRoadNodePool pool;
    pool.Init(16);
    CRoadCache cache;
    cache.Attach(&pool);
    CRoadGraph graph;
    graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
               static_cast<uint32_t>(blocks.block1.size()));
    CRoad* road = graph.GetRoad(7);
    CRoadData* entry = road->GetData();
    const int index = static_cast<int>(entry - cache.entries);
    CRoadData* volatile entries = cache.entries;
    auto getData = [&] {
        for (int i = 0; i < kReadsPerSample; ++i) {
            benchmark::DoNotOptimize(road->GetData()->totalLength);
        }
    };
    auto indexed = [&] {
        for (int i = 0; i < kReadsPerSample; ++i) {
            CRoadData& e = entries[index];
            benchmark::DoNotOptimize(e.totalLength);
            benchmark::DoNotOptimize(e.stamp = e.stamp + 1);
        }
    };
    bench::MeasurePair(state, "GetData", getData, "indexed", indexed);
}
BENCHMARK(CachedGetData)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BindTwoThousandRoads(benchmark::State& state) {
    RoadNetworkBlocks blocks;
    WriteRoadNetwork(MakeGridNetwork(2000, 3), blocks);
    CRoadGraph graph;
    auto bind = [&] {
        graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                   static_cast<uint32_t>(blocks.block1.size()));
        benchmark::DoNotOptimize(graph.GetRoad(2000));
    };
    auto pass = [&] {
        uint32_t sum = 0;
        for (const ByteBuffer* b : {&blocks.block0, &blocks.block1}) {
            for (uint8_t byte : *b) {
                sum += byte;
            }
        }
        benchmark::DoNotOptimize(sum);
    };
    bench::MeasurePair(state, "bind", bind, "pass", pass);
    state.counters["bytes"] = static_cast<double>(blocks.block0.size() + blocks.block1.size());
}
BENCHMARK(BindTwoThousandRoads)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The route planner and the nearest-road search: a route across a generated network of 2,000 roads,
// and 100 LocatePosition calls around one place (what a frame of AI, police and HUD may ask). Each
// is shown as a share of a 16.6 ms frame ("frame%", goal under 5) with its allocations per call
// ("allocations", goal 0) once the road-data cache holds the roads near the positions.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "AllocationCounter.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace {

constexpr double kFrameSeconds = 0.0166;

struct Network {
    Network() {
        WriteRoadNetwork(MakeGridNetwork(2000, 3), blocks);
        nodes.Init(64);
        cache.Attach(&nodes);
        graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                   static_cast<uint32_t>(blocks.block1.size()));
        pool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&pool);
        CRoutePool::SetGlobal(&pool);
        CRouteSearch::SetGlobal(&search);
    }
    RoadNetworkBlocks blocks;
    CRoadNodePool nodes;
    CRoadCache cache;
    CRoadGraph graph;
    CRoutePool pool;
    CRouteSearch search;
};

void Report(benchmark::State& state, double seconds, uint64_t allocations, int64_t calls) {
    const double perIteration = seconds / static_cast<double>(state.iterations());
    state.counters["frame%"] = perIteration / kFrameSeconds * 100.0;
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(calls);
}

void RouteAcrossTwoThousandRoads(benchmark::State& state) {
    Network net;
    CRoadPos start, destination;
    CRoad::UToSegmentPos(net.graph.GetRoad(1)->GetData(), 0.5f, &start);
    CRoad::UToSegmentPos(net.graph.GetRoad(2000)->GetData(), 0.5f, &destination);
    CRoute route;
    route.SetStart(start, 0);
    route.SetDestination(destination);
    route.Compute(false);  // warms the road data of both ends
    if (route.status != kRouteStatusFound) {
        state.SkipWithError("no route across the network");
        return;
    }
    double seconds = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = BenchAllocationCount();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(route.Compute(false));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocations += BenchAllocationCount() - before;
    }
    state.counters["nodes"] = route.nodeCount;
    Report(state, seconds, allocations, state.iterations());
    route.Clear();
}
BENCHMARK(RouteAcrossTwoThousandRoads)->Unit(benchmark::kMillisecond);

void HundredLocates(benchmark::State& state) {
    Network net;
    // Around road 20 of the first row: x from 1,500 to 2,500, z from -40 to 40.
    qvMathVec positions[100];
    for (int32_t i = 0; i < 100; ++i) {
        positions[i] = {1500.0f + 10.0f * static_cast<float>(i), 0.0f, static_cast<float>(i % 9 - 4) * 10.0f, 1.0f};
        net.graph.LocatePosition(positions[i], true);
    }
    double seconds = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = BenchAllocationCount();
        const auto t0 = std::chrono::steady_clock::now();
        for (const qvMathVec& p : positions) {
            benchmark::DoNotOptimize(net.graph.LocatePosition(p, true));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocations += BenchAllocationCount() - before;
    }
    Report(state, seconds, allocations, state.iterations() * 100);
}
BENCHMARK(HundredLocates)->Unit(benchmark::kMicrosecond);

}  // namespace

// The route planner and the nearest-road search: a route corner to corner across a generated lattice
// of 1,984 roads (32 x 32 junctions),
// and 100 LocatePosition calls around one place (what a frame of AI, police and HUD may ask). Each
// is shown as a share of a 16.6 ms frame ("frame%", goal under 5) with its allocations per call
// ("allocations", goal 0) once the road-data cache holds the roads near the positions.

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>

#include "AllocationCounter.h"
#include "BenchLattice.h"
#include "BenchPair.h"

namespace {

constexpr double kFrameSeconds = 0.0166;

// The thread's processor time: the measure stays fair on a machine shared with other work.
using bench::ThreadSeconds;

void Report(benchmark::State& state, double seconds, uint64_t allocations, int64_t calls) {
    const double perIteration = seconds / static_cast<double>(state.iterations());
    state.counters["frame%"] = perIteration / kFrameSeconds * 100.0;
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(calls);
}

void RouteAcrossTheLattice(benchmark::State& state) {
    bench::LatticeNetwork net(static_cast<float>(state.range(0)));
    const CRoadPos start = net.At(1, 0.5f);
    const CRoadPos destination = net.At(net.graph.GetRoadCount(), 0.5f);
    CRoute route;
    route.skipUnlockTests = 1;  // the generated ids include the progression's locked road groups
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
        const double t0 = ThreadSeconds();
        benchmark::DoNotOptimize(route.Compute(false));
        seconds += ThreadSeconds() - t0;
        allocations += BenchAllocationCount() - before;
    }
    state.counters["nodes"] = route.nodeCount;
    Report(state, seconds, allocations, state.iterations());
    route.Clear();
}
// Argument: the lattice's spacing in metres (100: a dense town; 250: roads as far apart as the
// island's country roads may be).
BENCHMARK(RouteAcrossTheLattice)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

void HundredLocates(benchmark::State& state) {
    const float spacing = static_cast<float>(state.range(0));
    bench::LatticeNetwork net(spacing);
    // A square of one spacing between four junctions near the lattice's middle.
    const float corner = 15.0f * spacing;
    qvMathVec positions[100];
    for (int32_t i = 0; i < 100; ++i) {
        positions[i] = {corner + spacing * 0.1f * static_cast<float>(i % 10), 0.0f,
                        corner + spacing * 0.1f * static_cast<float>(i / 10), 1.0f};
        net.graph.LocatePosition(positions[i], true);
    }
    double seconds = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = BenchAllocationCount();
        const double t0 = ThreadSeconds();
        for (const qvMathVec& p : positions) {
            benchmark::DoNotOptimize(net.graph.LocatePosition(p, true));
        }
        seconds += ThreadSeconds() - t0;
        allocations += BenchAllocationCount() - before;
    }
    Report(state, seconds, allocations, state.iterations() * 100);
}
BENCHMARK(HundredLocates)->Arg(100)->Arg(250)->Unit(benchmark::kMicrosecond);

}  // namespace

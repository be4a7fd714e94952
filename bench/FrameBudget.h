#pragma once
// Runs a benchmark's frame once per iteration and reports its share of a 1/60 s frame with what it
// allocated: operator new calls per frame and the heap's growth over the run. A frame that allocates
// ends the benchmark with an error naming `what`.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "AllocationCounter.h"

constexpr double kBudgetFrameSeconds = 1.0 / 60.0;

template <typename Frame>
void RunFrameBudget(benchmark::State& state, const char* what, Frame&& frame) {
    const uint64_t before = BenchAllocationCount();
    const size_t heapBefore = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t allocations = BenchAllocationCount() - before;
    const double heapDelta = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["heap_bytes_delta"] = heapDelta;
    const double perFrame = state.iterations() > 0 ? elapsed / static_cast<double>(state.iterations()) : 0.0;
    state.counters["frame_share_pct"] = perFrame / kBudgetFrameSeconds * 100.0;
    if (allocations != 0 || heapDelta != 0.0) {
        state.SkipWithError((std::string(what) + " allocated").c_str());
    }
}

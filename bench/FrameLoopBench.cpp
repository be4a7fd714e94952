// One frame of the mode loop (FrameUpdate + FrameDraw) over a full table of idle services,
// counting the heap allocations the frame makes: there should be none.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "../tests/frame/FrameFakes.h"
#include "frame/GGameLibrary.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace {

class IdleService : public GService {
public:
    const char* GetName() override { return "Idle"; }
};

class IdleManager : public MngBase {};

class IdleMode : public GameMode {};

constexpr int kIdleServices = 50;  // the game's full table
constexpr int kIdleManagers = 4;

void BM_FrameLoop(benchmark::State& state) {
    FakeHost host;
    TestApplication app(&host);
    std::vector<std::unique_ptr<IdleService>> services;
    for (int i = 0; i < kIdleServices; ++i) {
        services.push_back(std::make_unique<IdleService>());
        app.AddService(services.back().get());
    }
    IdleMode mode;
    IdleManager managers[kIdleManagers];
    for (IdleManager& m : managers) {
        mode.AddManagerLast(&m);
    }
    app.WaitJobs(false);

    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        FrameUpdate(0.016f, 1.0f);
        FrameDraw(&mode);
    }
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) {
        state.SkipWithError("the frame loop allocated");
    }
    app.WaitJobs(false);
    app.Terminate();
}
BENCHMARK(BM_FrameLoop);

}  // namespace

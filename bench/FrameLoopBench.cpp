// One frame of the mode loop (FrameUpdate + FrameDraw) over a full table of idle services,
// counting the heap allocations the frame makes: there should be none.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "../tests/frame/FrameFakes.h"
#include "frame/GGameLibrary.h"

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

    const uint64_t before = BenchAllocationCount();
    for (auto _ : state) {
        FrameUpdate(0.016f, 1.0f);
        FrameDraw(&mode);
    }
    const uint64_t allocations = BenchAllocationCount() - before;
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

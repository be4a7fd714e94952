// The render service's frame on the null device and the state cache under repeated binds.
// Goals: a frame of the 76 empty passes takes under 2% of a 10 ms frame (200 us); of 10,000 binds of
// which 90% repeat the bound value, only the changes reach the device (the "device calls" counter).

#include <benchmark/benchmark.h>

#include <memory>

#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"

namespace {

constexpr int32_t kBinds = 10000;
constexpr int32_t kRepeatsPerChange = 10;  // one bind in ten changes the value

// The render service started on the null device, its passes built.
class NullRenderService {
public:
    NullRenderService() {
        GfxNullResetState();
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        render = std::make_unique<GSRender>();
        render->video.backend = kGfxBackendNull;
        render->video.windowed = true;
        started = render->Init(nullptr);
    }
    ~NullRenderService() {
        if (started) {
            render->Term();
        }
    }
    static void ForgetCalls() {
        GfxNullGetState().calls.clear();
        GfxNullGetState().draws.clear();
    }

    std::unique_ptr<GSRender> render;
    bool started = false;
};

void BM_FrameOf76EmptyPasses(benchmark::State& state) {
    NullRenderService service;
    if (!service.started) {
        state.SkipWithError("the render service did not start on the null device");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvRender::DrawFrame(true));
        state.PauseTiming();
        NullRenderService::ForgetCalls();
        state.ResumeTiming();
    }
    // Seconds a frame divided by 10 ms, in percent: the rate counter inverted gives time / value.
    constexpr double kPercentOf10Ms = 1e-4;
    state.counters["% of 10 ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPercentOf10Ms,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOf76EmptyPasses)->Unit(benchmark::kMicrosecond);

void BM_BindsThatMostlyRepeat(benchmark::State& state) {
    NullRenderService service;
    if (!service.started) {
        state.SkipWithError("the render service did not start on the null device");
        return;
    }
    int64_t deviceCalls = 0;
    for (auto _ : state) {
        qvRenderStateCache::InitRenderStateCache();
        NullRenderService::ForgetCalls();
        for (int32_t i = 0; i < kBinds; ++i) {
            const uint32_t value = static_cast<uint32_t>(i / kRepeatsPerChange) & 1;
            qvRenderSetBlend(2, 3 + value, value ? 1 : 2);
            qvRenderSetDepthMode(value ? 2 : 0);
        }
        state.PauseTiming();
        deviceCalls += GfxNullGetState().Count(kGfxNullSetRenderState);
        state.ResumeTiming();
    }
    state.counters["device calls"] =
        benchmark::Counter(static_cast<double>(deviceCalls), benchmark::Counter::kAvgIterations);
    state.counters["binds"] = 2 * kBinds;
}
BENCHMARK(BM_BindsThatMostlyRepeat)->Unit(benchmark::kMicrosecond);

}  // namespace

// One frame of the weather service: the day clock, the period search, the blend of two periods with
// its gust, and eight listeners told of the new light. The goal is under 0.5% of a 60 Hz frame
// (frame_share_pct below 0.5), with no heap allocation (allocs_per_frame and heap_bytes_delta 0).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "FrameBudget.h"
#include "frame/GSTimer.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/GSWeather.h"

namespace {

constexpr int kListeners = 8;
constexpr int kPeriods = 4;
constexpr double kFrameSeconds = 1.0 / 60.0;

// A renderer that keeps what it needs of the blend.
class FogListener : public CWeatherListener {
public:
    void OnLightingChanged(const WeatherConfig& blend) override {
        fogEnd = blend.fogEnd;
        benchmark::DoNotOptimize(fogEnd);
    }
    void OnPeriodChanged(int32_t p) override { period = p; }
    float fogEnd = 0.0f;
    int32_t period = 0;
};

void BM_WeatherUpdate(benchmark::State& state) {
    GSWeather& weather = GetWeatherService();
    weather.Reset();
    WeatherDesc* desc = weather.InitDesc("Bench");
    weather.AddDesc(desc);
    for (int i = 0; i < kPeriods; ++i) {
        auto* config = new (qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig))) WeatherConfig();
        config->Init(false, "BENCH");
        config->fogEnd = 1000.0f * static_cast<float>(i + 1);
        config->windSpeed = 5.0f * static_cast<float>(i);
        weather.AddConfig(config);
        desc->configIndex[i] = desc->hdrIndex[i] = weather.configCount - 1;
        ++desc->periodCount;
    }
    weather.SetWeatherDesc("Bench");
    FogListener listeners[kListeners];
    for (FogListener& l : listeners) {
        weather.AddListener(&l);
    }
    weather.timeScale = 5000.0f;  // the periods change often
    GSTimer& timer = GetTimer();

    RunFrameBudget(state, "the weather update", [&] {
        timer.scaledTotalTime += static_cast<float>(kFrameSeconds);
        weather.Update(static_cast<float>(kFrameSeconds), timer.scaledTotalTime);
    });
    for (FogListener& l : listeners) {
        weather.RemoveListener(&l);
    }
    weather.Reset();
}
BENCHMARK(BM_WeatherUpdate);

}  // namespace

#pragma once
// The weather service from its built state, with a game clock at 0, a reseeded random generator, the
// normal rendering path, and helpers that fill its tables as the scripts would.

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "frame/GSTimer.h"
#include "qvMath/qvCRand.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/GSWeather.h"

class WeatherFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        GetWeatherService().Reset();
        GetTimer().scaledTotalTime = 0.0f;
        GSWeather::SetRendererHdrMode(0);
        qvCRandSeed(1);
    }

    // A configuration of the table whose fog end and wind speed tell it apart.
    static WeatherConfig& AddConfig(const char* name, float fogEnd, bool hdr = false) {
        void* memory = qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig));
        WeatherConfig* config = new (memory) WeatherConfig();
        config->Init(hdr, name);
        config->fogEnd = fogEnd;
        EXPECT_TRUE(GetWeatherService().AddConfig(config));
        return *config;
    }
    // A description whose periods use these table indices on both paths.
    static WeatherDesc& AddDesc(const char* name, const std::vector<int32_t>& periods) {
        GSWeather& weather = GetWeatherService();
        WeatherDesc* desc = weather.InitDesc(name);
        EXPECT_TRUE(weather.AddDesc(desc));
        for (int32_t index : periods) {
            desc->configIndex[desc->periodCount] = index;
            desc->hdrIndex[desc->periodCount] = index;
            ++desc->periodCount;
        }
        return *desc;
    }

    GSWeather& weather = GetWeatherService();
};

// Records every call in order, as "period 2", "lighting 1200", "desc Day".
class RecordingListener : public CWeatherListener {
public:
    void OnPeriodChanged(int32_t period) override { calls.push_back("period " + std::to_string(period)); }
    void OnLightingChanged(const WeatherConfig& blend) override {
        char text[64];
        snprintf(text, sizeof text, "lighting %.0f", static_cast<double>(blend.fogEnd));
        calls.push_back(text);
    }
    void OnDescChanged(const WeatherDesc& desc) override { calls.push_back(std::string("desc ") + desc.name); }
    std::vector<std::string> calls;
};

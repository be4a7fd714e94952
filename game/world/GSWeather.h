#pragma once
// "GSWeather": weather, time of day and their descriptions.
// It owns the weather configurations, the HDR configurations and the weather descriptions that the
// effect and weather scripts define; the records come from the global heap and stay for the run.
// Placeholder: the day clock and the weather blending come with the world subsystem.

#include <cstdint>

#include "frame/GService.h"
#include "world/GSWeatherListener.h"
#include "world/WeatherConfig.h"

constexpr int32_t kWeatherConfigMax = 160;     // weather configurations the service keeps
constexpr int32_t kWeatherDescMax = 80;        // weather descriptions the service keeps
constexpr int32_t kHdrConfigMax = 16;          // HDR configurations the service keeps
constexpr int32_t kWeatherDescSlotCount = 31;  // description names chosen by index
constexpr float kWeatherDefaultTimeScale = 1.0f;

class GSWeather : public GService {
public:
    const char* GetName() override { return "GSWeather"; }
    // Gives every record back to the global heap; nothing is current afterwards.
    void Term() override;

    // Exact match among the descriptions, or null.
    WeatherDesc* FindDesc(const char* name);
    // Every period unset and no periods.
    static void ClearDesc(WeatherDesc& desc);
    // A fresh description from the global heap, cleared and named (31 characters); null without memory.
    WeatherDesc* InitDesc(const char* name);
    // Appends to the list; false (logged) when the list holds kWeatherDescMax.
    bool AddDesc(WeatherDesc* desc);
    // The period's weather configuration by name, upper-cased (index 0 when unknown); true when found.
    bool AddPeriodConfig(WeatherDesc& desc, const char* name);
    // The period's HDR variant "HDR_" + name, upper-cased; links a found variant without a link to
    // the HDR configuration named hdrName ("Default" when empty). True when the variant was found.
    bool AddPeriodHdr(WeatherDesc& desc, const char* name, const char* hdrName);

    // Exact, case-sensitive look-up in list order; -1 when absent.
    int32_t FindConfig(const char* name) const;
    // Every field its default, then the flag and the name (47 characters; WEATHER_CFG_UNKNOWN for none).
    static void InitConfig(WeatherConfig& config, bool hdrVariant, const char* name);
    // Normalises the sun and wind directions and appends; false for null or a full list (logged).
    bool AddConfig(WeatherConfig* config);

    // A new HDR configuration with its defaults, appended; null once kHdrConfigMax exist.
    HdrConfig* NewHdrConfig();
    // The first HDR configuration of that name, or null.
    HdrConfig* FindHdrConfig(const char* name);

    // Listeners. Until the day clock and the blending exist the lighting stays the default one:
    // UpdateLighting tells the listeners nothing, the gust is calm and the shader clock runs at 1.
    void AddListenerHead(GSWeatherListener* listener);
    void RemoveListener(GSWeatherListener* listener);
    void UpdateLighting() {}
    float GetGustStrength(float) const { return 0.0f; }
    qvMathVec GetGustVector() const { return qvMathVec{0.0f, 0.0f, 0.0f, 0.0f}; }
    float GetShaderTimeFactor() const { return 1.0f; }
    float GetWindValue() const { return 0.0f; }
    GSWeatherListener* listeners = nullptr;
    bool lightingFrozen = false;  // no lighting updates while set
    float weatherTime = 0.0f;

    bool enabled = false;
    char defaultDescName[kWeatherDescNameSize] = {};
    char descNames[kWeatherDescSlotCount][kWeatherDescNameSize] = {};
    float timeScale = kWeatherDefaultTimeScale;  // speed of the day clock

    WeatherConfig* configs[kWeatherConfigMax] = {};
    int32_t configCount = 0;
    WeatherDesc* descs[kWeatherDescMax] = {};
    int32_t descCount = 0;
    HdrConfig* hdrConfigs[kHdrConfigMax] = {};
    int32_t hdrConfigCount = 0;

    // What the configuration scripts are filling: each stays current across scripts until replaced.
    WeatherConfig* currentConfig = nullptr;
    WeatherDesc* currentDesc = nullptr;
    HdrConfig* currentHdr = nullptr;
};

inline GSWeather& GetWeatherService() {
    static GSWeather service;
    return service;
}

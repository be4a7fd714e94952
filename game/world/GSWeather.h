#pragma once
// "GSWeather": the weather of the island and its time of day. A weather description divides the day
// into equal periods, each with a weather configuration for the normal rendering path and one for
// the HDR path. Every frame the service advances the day clock, finds the current period and its
// progress, blends the period's configuration with the next one's and hands the blend to its
// listeners (sky, clouds, ocean, sun, fog, vegetation, car display...). It also holds the glow
// configurations of the HDR path. The scripts fill the tables at game start; their records come from
// the global heap and stay for the run. The built-in "DEFAULT" records head the tables.

#include <cstdint>

#include "frame/GService.h"
#include "world/CDayTime.h"
#include "world/CWindGust.h"
#include "world/WeatherLightingDesc.h"
#include "world/WeatherConfig.h"

constexpr int32_t kWeatherConfigMax = 160;     // weather configurations the service keeps
constexpr int32_t kWeatherDescMax = 80;        // weather descriptions the service keeps
constexpr int32_t kHdrConfigMax = 16;          // glow configurations the service keeps
constexpr int32_t kWeatherDescSlotCount = 31;  // description names chosen by number
constexpr int32_t kWeatherBuiltInConfigs = 2;  // "DEFAULT" and "HDR_DEFAULT"
constexpr int32_t kWeatherBuiltInDescs = 1;    // "DEFAULT"
constexpr float kWeatherDefaultTimeScale = 50.0f;  // game seconds per real second
constexpr const char* kWeatherDefaultName = "DEFAULT";

// Receives the weather as it changes. Registered objects must outlive their registration.
class CWeatherListener {
public:
    virtual ~CWeatherListener() = default;
    virtual void OnPeriodChanged(int32_t period) {}
    virtual void OnLightingChanged(const WeatherConfig& blend) {}
    virtual void OnDescChanged(const WeatherDesc& desc) {}

    CWeatherListener* nextListener = nullptr;
};

enum WeatherNotifyKind : int32_t {
    WEATHER_NOTIFY_PERIOD = 0,
    WEATHER_NOTIFY_LIGHTING = 1,
    WEATHER_NOTIFY_DESC = 2,
};

class GSWeather : public GService {
public:
    using LightingHook = void (*)(WeatherConfig& blend);
    using GlowHook = void (*)(HdrConfig& glow);

    GSWeather();

    const char* GetName() override { return "GSWeather"; }
    // Picks the default description (the one named by defaultDescName, else "DEFAULT") and makes it
    // current; period 0, progress 0.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    // Gives back what the scripts made; the built-in records stay at the head of the tables.
    void Term() override;
    // Term, then every value as built: tests and a restarted game start from here.
    void Reset();

    // ---- the scripts' tables ----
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
    // the glow configuration named hdrName ("Default" when empty). True when the variant was found.
    bool AddPeriodHdr(WeatherDesc& desc, const char* name, const char* hdrName);
    // Exact, case-sensitive look-up in list order; -1 when absent.
    int32_t FindConfig(const char* name) const;
    static void InitConfig(WeatherConfig& config, bool hdrVariant, const char* name) {
        config.Init(hdrVariant, name);
    }
    // Normalises the sun and wind directions and appends; false for null or a full list (logged).
    bool AddConfig(WeatherConfig* config);
    // A new glow configuration with its defaults, appended; null once kHdrConfigMax exist.
    HdrConfig* NewHdrConfig();
    // The first glow configuration of that name, or null.
    HdrConfig* FindHdrConfig(const char* name);

    // ---- the day clock and the blend ----
    // Stores the time, the current period and its progress; with notify the listeners hear of a
    // changed period and of the new lighting.
    void SetDayTime(const CDayTime& time, bool notify);
    // Moves the time of day on by the amount (wrapped into the day) and tells the listeners; an amount of
    // zero resynchronises them with the clock.
    void AddDayTime(const CDayTime& amount) { SetDayTime(dayTime.Sum(amount), true); }
    // The description of that name, or the default one for an empty or unknown name.
    void SetWeatherDesc(const char* name);
    void SetWeatherDescBySlot(int32_t slot);  // 0 to 30; other values do nothing
    void AddListener(CWeatherListener* listener);
    void RemoveListener(CWeatherListener* listener);
    void NotifyListeners(bool force, WeatherNotifyKind kind);
    // Blends the current period with the next one into the lighting and wind blends.
    void UpdateLighting();
    void SetTimeShift(bool on, const CDayTime& offset);
    void SetLightingHook(LightingHook hook) { lightingHook = hook; }
    void SetGlowHook(GlowHook hook) { glowHook = hook; }

    // ---- queries ----
    // The renderer's HDR mode: 1 when the HDR path draws, and the HDR configurations apply.
    static bool IsHdrPath();
    // The render service tells its rendering mode here whenever it sets one (1: the HDR path).
    static void SetRendererHdrMode(int32_t mode);
    // The configuration of a description's period on the active path; null out of range.
    WeatherConfig* GetPeriodConfig(const WeatherDesc* desc, int32_t p) const;
    WeatherConfig* GetCurrentConfig() const { return GetPeriodConfig(selectedDesc, period); }
    WeatherConfig* GetConfig(int32_t index) const;
    WeatherConfig* GetConfigByName(const char* name) const { return GetConfig(FindConfig(name)); }
    int32_t GetPrevPeriod() const;
    int32_t GetNextPeriod() const;
    // A description without periods counts as one.
    int32_t GetPeriodCount() const;
    const WeatherDesc* GetCurrentDesc() const { return selectedDesc; }
    const WeatherDesc* GetDefaultDesc() const { return defaultDesc; }
    int32_t GetPeriod() const { return period; }
    float GetProgress() const { return progress; }
    const CDayTime& GetDayTime() const { return dayTime; }
    // Out of range gives period 0's start.
    const CDayTime& GetPeriodStart(int32_t p) const { return periodStart[p >= 0 && p < kWeatherPeriodMax ? p : 0]; }
    const WeatherConfig& GetLightingBlend() const { return lightingBlend; }
    const WeatherConfig& GetWindBlend() const { return windBlend; }
    const HdrConfig& GetGlow() const { return glow; }
    bool IsLightingUpToDate() const { return lightingUpToDate; }
    CWeatherListener* GetFirstListener() const { return listeners; }

    // ---- saving ----
    // "AllWeatherConfig.txt" (hdr false) or "AllWeatherConfigHDR.txt" in the storage root.
    bool SaveAllConfigs(bool hdr);
    // "<name>.txt" of the current period's configuration on the active path.
    bool SaveCurrentConfig();

    // Prints the weather page of the debug text.
    void DrawDebugPage();

    bool enabled = true;  // the day clock runs
    bool frozen = false;
    bool showDebugPage = false;
    bool timeShifted = false;
    CDayTime shiftedTime;

    // What the renderer reads each frame for its wind constants: the gusted wind of the blend.
    float GetGustStrength(float) const { return windBlend.windSpeed; }
    qvMathVec GetGustVector() const { return windBlend.windDirection; }
    float GetShaderTimeFactor() const { return 1.0f; }
    float GetWindValue() const { return gust.gust; }
    static float GetWeatherTime() { return WeatherClock(); }
    char defaultDescName[kWeatherDescNameSize] = {};
    char descNames[kWeatherDescSlotCount][kWeatherDescNameSize] = {};
    float timeScale = kWeatherDefaultTimeScale;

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

    CWindGust gust;

private:
    void InstallBuiltIns();
    void ComputePeriodStarts();
    // The period holding the day time and the progress within it.
    void FindPeriod(int32_t& outPeriod, float& outProgress) const;
    void NotifyPeriod();
    void NotifyLighting();
    void NotifyDesc();
    void BringLightingUpToDate() {
        if (!lightingUpToDate) {
            UpdateLighting();
        }
    }

    WeatherConfig builtInConfigs[kWeatherBuiltInConfigs];
    WeatherDesc builtInDesc;
    WeatherDesc* defaultDesc = nullptr;
    WeatherDesc* selectedDesc = nullptr;
    CDayTime dayTime;
    CDayTime periodStart[kWeatherPeriodMax];
    int32_t period = 0;
    float progress = 0.0f;
    WeatherConfig lightingBlend;
    WeatherConfig windBlend;
    HdrConfig glow;
    bool lightingUpToDate = false;
    CWeatherListener* listeners = nullptr;
    LightingHook lightingHook = nullptr;
    GlowHook glowHook = nullptr;
};

GSWeather& GetWeatherService();

#include "world/GSWeather.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/WeatherTuningPages.h"

namespace {

constexpr size_t kRecordAlignment = 16;  // records hold vectors

template <class T>
T* NewRecord() {
    void* memory = qvMemAllocAligned(sizeof(T), kRecordAlignment);
    return memory ? new (memory) T() : nullptr;
}

template <class T>
void FreeRecords(T** records, int32_t& count) {
    for (int32_t i = 0; i < count; ++i) {
        qvMemFree(records[i]);
        records[i] = nullptr;
    }
    count = 0;
}

// The name cut to the buffer and upper-cased, as periods name configurations.
void UpperName(char (&out)[kWeatherConfigNameSize], const char* prefix, const char* name) {
    snprintf(out, sizeof out, "%s%s", prefix, name ? name : "");
    for (char* c = out; *c != '\0'; ++c) {
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    }
}

}  // namespace

GSWeather& GetWeatherService() {
    static GSWeather service;
    return service;
}

GSWeather::GSWeather() {
    InstallBuiltIns();
    selectedDesc = defaultDesc = &builtInDesc;
    ComputePeriodStarts();
}

// "DEFAULT" with one period on the "DEFAULT" configuration and its HDR variant.
void GSWeather::InstallBuiltIns() {
    char hdrName[kWeatherConfigNameSize];
    snprintf(hdrName, sizeof hdrName, "%s%s", kWeatherHdrPrefix, kWeatherDefaultName);
    builtInConfigs[0].Init(false, kWeatherDefaultName);
    builtInConfigs[1].Init(true, hdrName);
    configs[0] = &builtInConfigs[0];
    configs[1] = &builtInConfigs[1];
    configCount = kWeatherBuiltInConfigs;
    builtInDesc = WeatherDesc{};
    ClearDesc(builtInDesc);
    snprintf(builtInDesc.name, sizeof builtInDesc.name, "%s", kWeatherDefaultName);
    builtInDesc.configIndex[0] = 0;
    builtInDesc.hdrIndex[0] = 1;
    builtInDesc.periodCount = 1;
    descs[0] = &builtInDesc;
    descCount = kWeatherBuiltInDescs;
}

bool GSWeather::Init(GApplication* app) {
    application = app;
    defaultDesc = FindDesc(defaultDescName);
    if (!defaultDesc) {
        defaultDesc = FindDesc(kWeatherDefaultName);
    }
    if (!defaultDesc) {
        defaultDesc = &builtInDesc;  // the tables are open to the scripts: "DEFAULT" may have been renamed
    }
    selectedDesc = defaultDesc;
    ComputePeriodStarts();
    period = 0;
    progress = 0.0f;
    lightingUpToDate = false;
    WeatherTuningRegisterPages();
    return true;
}

void GSWeather::Term() {
    for (int32_t i = kWeatherBuiltInConfigs; i < configCount; ++i) {
        qvMemFree(configs[i]);
        configs[i] = nullptr;
    }
    for (int32_t i = kWeatherBuiltInDescs; i < descCount; ++i) {
        qvMemFree(descs[i]);
        descs[i] = nullptr;
    }
    FreeRecords(hdrConfigs, hdrConfigCount);
    // The built-in records may hold links to what was just freed.
    InstallBuiltIns();
    currentConfig = nullptr;
    currentDesc = nullptr;
    currentHdr = nullptr;
    selectedDesc = defaultDesc = &builtInDesc;
    ComputePeriodStarts();
    period = 0;
    lightingBlend.hdrConfig = nullptr;
    windBlend.hdrConfig = nullptr;
    lightingUpToDate = false;
    GService::Term();
}

void GSWeather::Reset() {
    Term();
    enabled = true;
    frozen = false;
    showDebugPage = false;
    timeShifted = false;
    shiftedTime = CDayTime();
    memset(defaultDescName, 0, sizeof defaultDescName);
    memset(descNames, 0, sizeof descNames);
    timeScale = kWeatherDefaultTimeScale;
    dayTime = CDayTime();
    period = 0;
    progress = 0.0f;
    lightingBlend = WeatherConfig{};
    windBlend = WeatherConfig{};
    glow = HdrConfig{};
    lightingUpToDate = false;
    listeners = nullptr;
    lightingHook = nullptr;
    glowHook = nullptr;
    gust = CWindGust{};
    ComputePeriodStarts();
}

WeatherDesc* GSWeather::FindDesc(const char* name) {
    for (int32_t i = 0; name && i < descCount; ++i) {
        if (strcmp(descs[i]->name, name) == 0) {
            return descs[i];
        }
    }
    return nullptr;
}

void GSWeather::ClearDesc(WeatherDesc& desc) {
    for (int32_t i = 0; i < kWeatherPeriodMax; ++i) {
        desc.configIndex[i] = kWeatherNoIndex;
        desc.hdrIndex[i] = kWeatherNoIndex;
    }
    desc.periodCount = 0;
}

WeatherDesc* GSWeather::InitDesc(const char* name) {
    WeatherDesc* desc = NewRecord<WeatherDesc>();
    QV_GUARD_RET(g_gameLibrary, desc != nullptr, nullptr, "GSWeather::InitDesc: no memory for the description %s",
                 name ? name : "");
    ClearDesc(*desc);
    snprintf(desc->name, sizeof desc->name, "%s", name ? name : "");
    return desc;
}

bool GSWeather::AddDesc(WeatherDesc* desc) {
    QV_GUARD_NULL(g_gameLibrary, desc, false);
    QV_GUARD_RET(g_gameLibrary, descCount < kWeatherDescMax, false,
                 "GSWeather::AddDesc: %s refused, kWeatherDescMax = %d descriptions already", desc->name,
                 kWeatherDescMax);
    descs[descCount++] = desc;
    return true;
}

bool GSWeather::AddPeriodConfig(WeatherDesc& desc, const char* name) {
    char upper[kWeatherConfigNameSize];
    UpperName(upper, "", name);
    const int32_t found = FindConfig(upper);
    const int32_t index = found < 0 ? 0 : found;
    if (desc.periodCount < kWeatherPeriodMax) {
        desc.configIndex[desc.periodCount] = index;
        if (index < configCount) {
            configs[index]->hdrConfig = nullptr;
        }
    }
    return found >= 0;
}

bool GSWeather::AddPeriodHdr(WeatherDesc& desc, const char* name, const char* hdrName) {
    char upper[kWeatherConfigNameSize];
    UpperName(upper, kWeatherHdrPrefix, name);
    const int32_t found = FindConfig(upper);
    if (desc.periodCount < kWeatherPeriodMax) {
        desc.hdrIndex[desc.periodCount] = found < 0 ? 0 : found;
    }
    if (found < 0) {
        return false;
    }
    WeatherConfig& variant = *configs[found];
    if (!variant.hdrConfig) {
        variant.hdrConfig = FindHdrConfig(hdrName && hdrName[0] ? hdrName : kHdrConfigDefaultLink);
    }
    return true;
}

int32_t GSWeather::FindConfig(const char* name) const {
    for (int32_t i = 0; name && i < configCount; ++i) {
        if (strcmp(configs[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

bool GSWeather::AddConfig(WeatherConfig* config) {
    QV_GUARD_NULL(g_gameLibrary, config, false);
    QV_GUARD_RET(g_gameLibrary, configCount < kWeatherConfigMax, false,
                 "GSWeather::AddConfig: %s refused, kWeatherConfigMax = %d configurations already", config->name,
                 kWeatherConfigMax);
    config->Normalize();
    configs[configCount++] = config;
    return true;
}

HdrConfig* GSWeather::NewHdrConfig() {
    if (hdrConfigCount >= kHdrConfigMax) {
        qvDebugLog(g_gameLibrary, "GSWeather::NewHdrConfig: none given, kHdrConfigMax = %d already", kHdrConfigMax);
        return nullptr;
    }
    HdrConfig* config = NewRecord<HdrConfig>();
    QV_GUARD_RET(g_gameLibrary, config != nullptr, nullptr, "GSWeather::NewHdrConfig: no memory");
    hdrConfigs[hdrConfigCount++] = config;
    return config;
}

// HDR configurations keep 15 characters of their names, so a longer name is compared by those.
HdrConfig* GSWeather::FindHdrConfig(const char* name) {
    for (int32_t i = 0; name && i < hdrConfigCount; ++i) {
        if (strncmp(hdrConfigs[i]->name, name, kHdrConfigNameSize - 1) == 0) {
            return hdrConfigs[i];
        }
    }
    return nullptr;
}

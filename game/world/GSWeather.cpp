/*
 * Fills, searches and empties the weather service's tables of configurations, descriptions and
 * glow configurations, and links and unlinks its listeners. The tables hold pointers in the order
 * of adding, and searches return the first match, so an earlier record hides a later one of the
 * same name. A description stores table indices, not names, looked up at the moment a period is
 * added; configurations must therefore be added before the periods that name them. Entries are not
 * moved or removed singly here, which keeps those indices valid until Term.
 */
#include "world/GSWeather.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kRecordAlignment = 16;  // records hold vectors

template <class T>
T* NewRecord() {
    void* memory = qvMemAllocAligned(sizeof(T), kRecordAlignment);
    return memory ? new (memory) T() : nullptr;
}

// The memory is given back without running destructors, so a record type must own nothing that its
// destructor would have to release.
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
    // The prefix counts toward the buffer size, so a long name loses more of its end with a prefix
    // than without.
    snprintf(out, sizeof out, "%s%s", prefix, name ? name : "");
    for (char* c = out; *c != '\0'; ++c) {
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    }
}

// x, y and z scaled to unit length; a zero vector is left alone.
void NormalizeDirection(qvMathVec& v) {
    // Only x, y and z count, and w is left as it was: (3, 0, 4) has length 5 and becomes (0.6, 0,
    // 0.8).
    const float length = qvMathVec4Length(qvMathVec(v.x, v.y, v.z, 0.0f));
    if (length > 0.0f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
}

}  // namespace

void GSWeather::Term() {
    FreeRecords(configs, configCount);
    FreeRecords(descs, descCount);
    FreeRecords(hdrConfigs, hdrConfigCount);
    // These may point at records just freed.
    currentConfig = nullptr;
    currentDesc = nullptr;
    currentHdr = nullptr;
    GService::Term();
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

// The new description is in no table yet: it belongs to the caller until AddDesc accepts it.
WeatherDesc* GSWeather::InitDesc(const char* name) {
    WeatherDesc* desc = NewRecord<WeatherDesc>();
    QV_GUARD_RET(g_gameLibrary, desc != nullptr, nullptr, "GSWeather::InitDesc: no memory for the description %s",
                 name ? name : "");
    ClearDesc(*desc);
    snprintf(desc->name, sizeof desc->name, "%s", name ? name : "");
    return desc;
}

// Names are not checked for duplicates. After a refusal the caller still holds the record.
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
    // The search is case-sensitive and the name is now upper case, so a configuration stored with
    // lower-case letters is not found.
    const int32_t found = FindConfig(upper);
    const int32_t index = found < 0 ? 0 : found;
    // Neither this method nor AddPeriodHdr advances periodCount, so both fill the same period and
    // the caller raises the count afterwards. With all periods taken nothing is stored, yet the
    // result still tells whether the name was found.
    if (desc.periodCount < kWeatherPeriodMax) {
        desc.configIndex[desc.periodCount] = index;
        // Index 0 is also the fallback for an unknown name, so this test matters when the table is
        // still empty.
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
    // Several periods may share a variant, and the first link that succeeds stays. If the glow
    // configuration does not exist yet the link remains null, and a later call for the same
    // variant tries again.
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

void GSWeather::InitConfig(WeatherConfig& config, bool hdrVariant, const char* name) {
    config = WeatherConfig{};
    config.hdrVariant = hdrVariant ? 1 : 0;
    snprintf(config.name, sizeof config.name, "%s", name ? name : kWeatherUnknownName);
}

bool GSWeather::AddConfig(WeatherConfig* config) {
    QV_GUARD_NULL(g_gameLibrary, config, false);
    QV_GUARD_RET(g_gameLibrary, configCount < kWeatherConfigMax, false,
                 "GSWeather::AddConfig: %s refused, kWeatherConfigMax = %d configurations already", config->name,
                 kWeatherConfigMax);
    // Done after the checks, so a refused configuration keeps its directions unchanged; an
    // accepted one is altered in the caller's record, since the table holds the same pointer.
    NormalizeDirection(config->sunDirection);
    NormalizeDirection(config->windDirection);
    configs[configCount++] = config;
    return true;
}

HdrConfig* GSWeather::NewHdrConfig() {
    // Tested before allocating, so a full table leaves no record without an owner.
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

void GSWeather::AddListenerHead(GSWeatherListener* listener) {
    if (!listener) {
        return;
    }
    // Taking it out first keeps a listener in the list once and moves it to the front: adding B to
    // A, B gives B, A. Without this, adding the current head again would link it to itself and a
    // walk would never end.
    RemoveListener(listener);
    listener->nextWeatherListener = listeners;
    listeners = listener;
}

void GSWeather::RemoveListener(GSWeatherListener* listener) {
    // Walks the links rather than the listeners, so the head needs no case of its own. A listener
    // that is not in the list is left untouched.
    for (GSWeatherListener** link = &listeners; *link; link = &(*link)->nextWeatherListener) {
        if (*link == listener) {
            *link = listener->nextWeatherListener;
            // A loop over the list must read the next link before calling a listener that may
            // remove itself.
            listener->nextWeatherListener = nullptr;
            return;
        }
    }
}

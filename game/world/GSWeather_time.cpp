// The day clock, its periods and the blend of the current period with the next one.

#include <algorithm>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

// The three weights add up to 1, so a grey of 0.5 in each channel has a luminance of 0.5.
constexpr float kLumaRed = 0.299f;
constexpr float kLumaGreen = 0.587f;
constexpr float kLumaBlue = 0.114f;
constexpr float kMinDiffuseLuma = 0.01f;   // a black sun does not divide by zero
constexpr float kMinAmbientRatio = 0.5f;
constexpr float kMaxAmbientRatio = 2.0f;
constexpr float kGlobalAmbientScale = 0.2f;
constexpr int32_t kHdrModeOn = 1;

float Luminance(const qvMathVec& c) { return kLumaRed * c.x + kLumaGreen * c.y + kLumaBlue * c.z; }

// w is the share of a, and b gets the rest: at w 0.75 a threshold of 4 in a and 8 in b gives 5.
// Other fields of out are left as they are.
void BlendGlow(HdrConfig& out, const HdrConfig& a, const HdrConfig& b, float w) {
    out.brightThresholdGlow = a.brightThresholdGlow * w + b.brightThresholdGlow * (1.0f - w);
    out.glowModulation = a.glowModulation * w + b.glowModulation * (1.0f - w);
    out.brightThresholdStar = a.brightThresholdStar * w + b.brightThresholdStar * (1.0f - w);
    out.starModulation = a.starModulation * w + b.starModulation * (1.0f - w);
}

}  // namespace

namespace {
int32_t g_rendererHdrMode = 0;  // what the render service last said of its rendering mode
}  // namespace

// Storing the mode does not rebuild the blend. The other set of configurations is picked up at the
// next rebuild, which Update asks for by clearing lightingUpToDate.
void GSWeather::SetRendererHdrMode(int32_t mode) { g_rendererHdrMode = mode; }

bool GSWeather::IsHdrPath() { return g_rendererHdrMode == kHdrModeOn; }

// The result lies between 1 and kWeatherPeriodMax whatever the description says, so callers can
// divide by it and index periodStart with any period below it.
int32_t GSWeather::GetPeriodCount() const {
    return selectedDesc && selectedDesc->periodCount > 0 ? std::min(selectedDesc->periodCount, kWeatherPeriodMax) : 1;
}

// Equal periods over the day up to 23:59:59.999.
void GSWeather::ComputePeriodStarts() {
    // With 4 periods the starts fall at about 0, 6, 12 and 18 hours. The starts depend on the
    // selected description, so they must be computed again whenever it changes.
    const int32_t count = GetPeriodCount();
    const CDayTime length = kDayTimeEndOfDay.Divided(static_cast<float>(count));
    for (int32_t i = 0; i < kWeatherPeriodMax; ++i) {
        periodStart[i] = i < count ? length.Scaled(static_cast<float>(i)) : CDayTime();
    }
}

void GSWeather::FindPeriod(int32_t& outPeriod, float& outProgress) const {
    const int32_t count = GetPeriodCount();
    const double now = dayTime.ToSeconds();
    // Period 0 is the answer when there is a single period or when no interval holds the time.
    outPeriod = 0;
    if (count > 1 && now <= kDayTimeEndOfDay.ToSeconds()) {
        for (int32_t i = 0; i < count; ++i) {
            // Each period includes its start and excludes its end, so a time on a boundary belongs
            // to the later one. The last period has no following start and ends with the day.
            const double end = i + 1 < count ? periodStart[i + 1].ToSeconds() : kDayTimeEndOfDay.ToSeconds();
            if (periodStart[i].ToSeconds() <= now && end > now) {
                outPeriod = i;
                break;
            }
        }
    }
    const double start = periodStart[outPeriod].ToSeconds();
    const double end = outPeriod + 1 < count ? periodStart[outPeriod + 1].ToSeconds() : kDayTimeEndOfDay.ToSeconds();
    const double span = end - start;
    // At 09:00 in a period from 06:00 to 12:00 the progress is 0.5. The test of span comes before
    // the division, so an empty period gives 0.
    outProgress = now == start || span <= 0.0 ? 0.0f : static_cast<float>(std::clamp((now - start) / span, 0.0, 1.0));
}

void GSWeather::Update(float dt, float) {
    // The progress moves with the clock, so a blend from the last frame is stale even when the
    // period is the same.
    lightingUpToDate = false;
    if (!frozen && enabled) {
        // With a timeScale of 60, a dt of 0.5 moves the day clock on by 30 seconds.
        dayTime.FromSeconds(dayTime.ToSeconds() + static_cast<double>(timeScale) * dt);
    }
    int32_t found = 0;
    FindPeriod(found, progress);
    // The comparison needs the old period, so it comes before the store; the store comes before
    // the notifications, because the blend and the listeners read the new one.
    const bool changed = found != period;
    period = found;
    if (!frozen) {
        if (changed) {
            NotifyPeriod();
        }
        NotifyLighting();
    }
    if (showDebugPage) {
        DrawDebugPage();
    }
}

// The progress is found with the period, so listeners told while the clock is frozen see the light
// of the time they were given.
void GSWeather::SetDayTime(const CDayTime& time, bool notify) {
    dayTime = time;
    int32_t found = 0;
    FindPeriod(found, progress);
    const bool changed = found != period;
    period = found;
    // A silent change still stores the period. The next Update compares with this value, so it
    // will not report the change either.
    if (!notify) {
        return;
    }
    if (changed) {
        lightingUpToDate = false;
        NotifyPeriod();
    }
    // NotifyPeriod has already brought the blend up to date, so the mark is cleared again to have
    // it rebuilt for the lighting call.
    lightingUpToDate = false;
    NotifyLighting();
}

void GSWeather::SetWeatherDesc(const char* name) {
    WeatherDesc* found = name && name[0] ? FindDesc(name) : nullptr;
    // A null, empty or unknown name selects the default description.
    selectedDesc = found ? found : defaultDesc;
    // The order matters: the starts follow from the new description, the period from the starts,
    // and the blend handed to the listeners from both. Listeners hear of the description first,
    // and of the period even if its number is the same.
    ComputePeriodStarts();
    FindPeriod(period, progress);
    gust.Reset();
    lightingUpToDate = false;
    NotifyDesc();
    NotifyPeriod();
    NotifyLighting();
}

void GSWeather::SetWeatherDescBySlot(int32_t slot) {
    // A slot outside the table leaves the current weather in place.
    if (slot >= 0 && slot < kWeatherDescSlotCount) {
        SetWeatherDesc(descNames[slot]);
    }
}

void GSWeather::AddListener(CWeatherListener* listener) {
    QV_GUARD_NULL(g_gameLibrary, listener, );
    // The newest listener is told first. A listener may be linked only once: adding the head again
    // would make it its own successor and the notify loops would not end. The list does not own
    // its listeners, so each must be removed before it is destroyed.
    listener->nextListener = listeners;
    listeners = listener;
}

void GSWeather::RemoveListener(CWeatherListener* listener) {
    // Walks the links instead of the listeners, so the head and a later entry are unlinked by the
    // same assignment. A listener that is not in the list is ignored.
    for (CWeatherListener** link = &listeners; *link; link = &(*link)->nextListener) {
        if (*link == listener) {
            *link = listener->nextListener;
            listener->nextListener = nullptr;
            return;
        }
    }
}

void GSWeather::NotifyPeriod() {
    BringLightingUpToDate();
    // The next link is read after the call, so a listener must stay linked while it is being told.
    for (CWeatherListener* l = listeners; l; l = l->nextListener) {
        l->OnPeriodChanged(period);
    }
}

void GSWeather::NotifyLighting() {
    BringLightingUpToDate();
    for (CWeatherListener* l = listeners; l; l = l->nextListener) {
        l->OnLightingChanged(lightingBlend);
    }
}

void GSWeather::NotifyDesc() {
    BringLightingUpToDate();
    for (CWeatherListener* l = listeners; l; l = l->nextListener) {
        l->OnDescChanged(*selectedDesc);
    }
}

void GSWeather::NotifyListeners(bool force, WeatherNotifyKind kind) {
    if (force) {
        lightingUpToDate = false;
    }
    switch (kind) {
        case WEATHER_NOTIFY_PERIOD: NotifyPeriod(); break;
        case WEATHER_NOTIFY_LIGHTING: NotifyLighting(); break;
        case WEATHER_NOTIFY_DESC: NotifyDesc(); break;
    }
}

WeatherConfig* GSWeather::GetConfig(int32_t index) const {
    return index >= 0 && index < configCount ? configs[index] : nullptr;
}

WeatherConfig* GSWeather::GetPeriodConfig(const WeatherDesc* desc, int32_t p) const {
    // periodCount comes from the description and may exceed the arrays, hence the second upper
    // bound. GetConfig then checks the stored index, so a bad one gives null and UpdateLighting
    // falls back.
    if (!desc || p < 0 || p >= desc->periodCount || p >= kWeatherPeriodMax) {
        return nullptr;
    }
    return GetConfig(IsHdrPath() ? desc->hdrIndex[p] : desc->configIndex[p]);
}

// The periods form a ring: of 4, period 0 is preceded by 3 and period 3 is followed by 0.
int32_t GSWeather::GetPrevPeriod() const { return period > 0 ? period - 1 : GetPeriodCount() - 1; }
int32_t GSWeather::GetNextPeriod() const { return period + 1 < GetPeriodCount() ? period + 1 : 0; }

void GSWeather::SetTimeShift(bool on, const CDayTime& offset) {
    timeShifted = on;
    if (on) {
        // The shifted time is worked out once, when the shift is turned on; dayTime itself is not
        // changed.
        shiftedTime = dayTime.Sum(offset);
    }
}

// A period without a configuration takes period 0's; a description without periods, or one whose
// indices lead nowhere, takes configuration 0.
void GSWeather::UpdateLighting() {
    if (lightingUpToDate) {
        return;
    }
    WeatherConfig* a = GetPeriodConfig(selectedDesc, period);
    if (!a) {
        a = GetPeriodConfig(selectedDesc, 0);
    }
    if (!a) {
        // The last resort needs at least one loaded configuration.
        a = configs[0];
    }
    WeatherConfig* b = GetPeriodConfig(selectedDesc, GetNextPeriod());
    if (!b) {
        b = a;
    }
    // w is the share of the current period: a progress of 0.25 gives 0.75 of a and 0.25 of b. The
    // last period blends towards the first one.
    const float w = std::clamp(1.0f - progress, 0.0f, 1.0f);
    lightingBlend = *a;
    lightingBlend.Scale(w);
    windBlend.ScaledCopy(*b, 1.0f - w);  // the wind blend serves as scratch until step 7
    lightingBlend.Add(windBlend);
    if (lightingHook) {
        lightingHook(lightingBlend);
    }
    // An ambient luminance of 0.4 against a diffuse one of 0.8 gives a ratio of 0.5 and a factor
    // of 1 / 0.5 * 0.2 = 0.4. The clamp keeps the factor between 0.1 and 0.4, so a dim ambient
    // light raises the global one only so far.
    const float ratio = std::clamp(Luminance(lightingBlend.sunAmbientColor) /
                                       std::max(Luminance(lightingBlend.sunDiffuseColor), kMinDiffuseLuma),
                                   kMinAmbientRatio, kMaxAmbientRatio);
    const qvMathVec& diffuse = lightingBlend.sunDiffuseColor;
    const float factor = 1.0f / ratio * kGlobalAmbientScale;
    lightingBlend.globalAmbientColor = {diffuse.x * factor, diffuse.y * factor, diffuse.z * factor, 1.0f};
    // Unless both configurations have an HDR one, glow keeps its earlier values; the hook below
    // still receives them.
    if (a->hdrConfig && b->hdrConfig) {
        BlendGlow(glow, *a->hdrConfig, *b->hdrConfig, w);
    }
    if (glowHook) {
        glowHook(glow);
    }
    // The gust changes just this copy, so lightingBlend keeps the steady wind. It works on the
    // blend before Normalize, so the two steps must not be swapped.
    windBlend = lightingBlend;
    gust.Update(windBlend);
    lightingBlend.Normalize();
    windBlend.Normalize();
    lightingUpToDate = true;
}

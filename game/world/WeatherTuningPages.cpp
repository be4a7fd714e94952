/*
 * Builds the weather pages of the debug menu and carries their edits into the running weather.
 * Registration puts five page records, each with a build function, into the page table; a build
 * function turns its handle into a menu and adds items bound by pointer to live fields of the
 * weather service, the current configuration or the renderers' wind factors. Where writing a field
 * is not enough, a hidden idle item names a function that does the rest, such as moving the clock,
 * notifying listeners or printing values. The save page's actions hand over to the weather
 * service.
 */
#include "world/WeatherTuningPages.h"

#include <algorithm>

#include "world/WeatherTuningTargets.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "world/GSWeather.h"
#include "world/WorldEffectHooks.h"

// The DAY_PERIOD item writes chosenPeriod, and WeatherTuningVarIdle copies it to appliedPeriod
// once the clock has moved; a difference between the two is a pending request.
WeatherTuningState g_weatherTuning;

namespace {

// 5 / 255 = 0.0196078, so 51 steps take a channel from 0 to 1.
constexpr float kColorStep = 0.019607844f;  // one step of 255
constexpr float kColorMax = 1000.0f;
// Used with both signs, so the range offered for the time scale takes in zero and negative values.
constexpr float kTimeScaleLimit = 100000.0f;
constexpr int32_t kWindLabelX = 0;
constexpr int32_t kWindLabelY = 450;
constexpr uint32_t kWindLabelColour = 0xFF0000FF;

// The item object lasts only for this statement, but the value is edited later through the
// pointer, so target must outlive the page's use of it.
void Float(qvDebugMenu& menu, const char* label, float* target, float min, float max, float step) {
    qvDebugMenuFloatItem(label, target, min, max, step).AddTo(menu);
}

void Idle(qvDebugMenu& menu, const char* label, qvDebugMenuCallback function) {
    qvDebugMenuCallbackItem(label, function, kDebugItemHidden).AddTo(menu);
}

void Action(qvDebugMenu& menu, const char* label, qvDebugMenuCallback function) {
    qvDebugMenuCallbackItem(label, function, kDebugItemAction).AddTo(menu);
}

// Adds one item per lane x, y, z, with 0 to kColorMax as the range; w is not offered for editing.
// The array reference makes the compiler reject a label set that does not hold exactly three
// names.
void Color3(qvDebugMenu& menu, const char* const (&labels)[3], qvMathVec& color, float step) {
    for (int lane = 0; lane < 3; ++lane) {
        Float(menu, labels[lane], &color[lane], 0.0f, kColorMax, step);
    }
}

// The day clock stops at the start of the current period, and the listeners see it.
void FreezeAtPeriodStart(GSWeather& weather) {
    weather.SetDayTime(weather.GetPeriodStart(weather.GetPeriod()), true);
    weather.frozen = true;
}

// The format must hold exactly four float conversions, which take x, y, z and w in that order.
void PrintIntensity(qvDebug& out, const char* format, const qvMathVec& v) {
    qvDebugPrintLine(out, format, v.x, v.y, v.z, v.w);
}

}  // namespace

void WeatherTuningRegisterPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Tweak Var", kWeatherMenuName, WeatherTuningBuildVar},
        {"Tweak weather config", kWeatherMenuName, WeatherTuningBuildConfig},
        {"Tweak hdr", kWeatherMenuName, WeatherTuningBuildHdr},
        {"Tweak wind config", kWeatherMenuName, WeatherTuningBuildWind},
        {"Save", kWeatherMenuName, WeatherTuningBuildSave},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page is looked up by parent and name before it is added, so calling the registration
        // again adds no duplicates and fills in only the pages that are absent.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

void WeatherTuningBuildVar(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    g_weatherTuning.chosenPeriod = weather.GetPeriod();
    g_weatherTuning.appliedPeriod = g_weatherTuning.chosenPeriod;  // opening the page changes nothing
    qvDebugMenuBoolItem("DISPLAY_INFO", &weather.showDebugPage).AddTo(*menu);
    qvDebugMenuBoolItem("FREEZE_TIME", &weather.frozen).AddTo(*menu);
    Float(*menu, "SCALE_TIME", &weather.timeScale, -kTimeScaleLimit, kTimeScaleLimit, 1.0f);
    // The item edits the shared state and not the weather, because a new period also needs the
    // clock moved, which WeatherTuningVarIdle does. With 4 periods the range is 0 to 3.
    qvDebugMenuIntItem("DAY_PERIOD", &g_weatherTuning.chosenPeriod, 0, weather.GetPeriodCount() - 1, 1).AddTo(*menu);
    Idle(*menu, "IDLE", WeatherTuningVarIdle);
}

// Does nothing while the chosen and applied periods agree, so repeated calls do not pull the clock
// back to the period's start. On a change from 1 to 3 the weather is frozen, the day time is set
// to the start of period 3 and appliedPeriod becomes 3, which ends the request.
int WeatherTuningVarIdle(qvDebugHandle) {
    GSWeather& weather = GetWeatherService();
    WeatherTuningState& state = g_weatherTuning;
    if (state.chosenPeriod != state.appliedPeriod) {
        weather.frozen = true;
        // The clamped index is written back before it is used, so the menu item, the clock and
        // appliedPeriod end up on the same period.
        state.chosenPeriod = std::clamp(state.chosenPeriod, 0, weather.GetPeriodCount() - 1);
        weather.SetDayTime(weather.GetPeriodStart(state.chosenPeriod), true);
        state.appliedPeriod = state.chosenPeriod;
    }
    return 0;
}

void WeatherTuningBuildConfig(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    // The clock is moved and stopped before the configuration is fetched, because the items below
    // point into that one object. The clock therefore stays stopped even when there is no current
    // configuration and the page remains empty.
    FreezeAtPeriodStart(weather);
    WeatherConfig* c = weather.GetCurrentConfig();
    if (!c) {
        return;
    }
    static const char* const kSunDir[] = {"SunDirX", "SunDirY", "SunDirZ"};
    static const char* const kAmbient[] = {"SunAmbientR", "SunAmbientG", "SunAmbientB"};
    static const char* const kDiffuse[] = {"SunDiffuseR", "SunDiffuseG", "SunDiffuseB"};
    static const char* const kSpecular[] = {"SunSpecularR", "SunSpecularG", "SunSpecularB"};
    static const char* const kHeightMap[] = {"HeightMapR", "HeightMapG", "HeightMapB"};
    static const char* const kDome[] = {"EmissiveDomeR", "EmissiveDomeG", "EmissiveDomeB"};
    static const char* const kBalance[] = {"BalanceR", "BalanceG", "BalanceB"};
    static const char* const kClouds[] = {"Clouds r", "Clouds g", "Clouds b"};
    for (int lane = 0; lane < 3; ++lane) {
        Float(*menu, kSunDir[lane], &c->sunDirection[lane], -1.0f, 1.0f, 0.1f);
    }
    Color3(*menu, kAmbient, c->sunAmbientColor, kColorStep);
    Color3(*menu, kDiffuse, c->sunDiffuseColor, kColorStep);
    Color3(*menu, kSpecular, c->sunSpecularColor, kColorStep);
    Float(*menu, "OceanAmplitude", &c->oceanAmplitude, 0.0f, 0.0f, 1.0f);
    Color3(*menu, kHeightMap, c->heightMapColor, kColorStep);
    Float(*menu, "HeightMapContrast", &c->heightMapContrast, -5.0f, 5.0f, 0.05f);
    Color3(*menu, kDome, c->domeEmissive, kColorStep);
    Float(*menu, "EmissiveClouds", &c->cloudsEmissive, 0.0f, kColorMax, kColorStep);
    Float(*menu, "EmissiveSun", &c->sunEmissive, 0.0f, kColorMax, kColorStep);
    Float(*menu, "WindDirectionX", &c->windDirection.x, -1.0f, 1.0f, 0.1f);
    // The label's Y is the vector's z lane: the two wind items edit the x and z lanes, and y is
    // not offered.
    Float(*menu, "WindDirectionY", &c->windDirection.z, -1.0f, 1.0f, 0.1f);
    Float(*menu, "WindStrenght", &c->windSpeed, 0.0f, 100.0f, 0.1f);
    Float(*menu, "CarReflectionLum", &c->carReflectionLum, 0.0f, 100.0f, 0.1f);
    Float(*menu, "CarCubeMapEnv", &c->carGlobalEnv, 0.0f, 2.0f, 0.1f);
    Float(*menu, "Contrast", &c->contrast, -500.0f, 500.0f, 0.005f);
    Float(*menu, "Desaturation", &c->desaturation, 0.0f, 1.0f, 0.01f);
    for (int i = 0; i < 3; ++i) {
        Float(*menu, kBalance[i], &c->balance[i], -1.0f, 1.0f, 0.01f);
    }
    // Each layer adds three items under the same three labels, so they are told apart by their
    // order. A cloudCount above kWeatherCloudLayerMax adds no items past that limit, and the step
    // here is a whole unit.
    for (int32_t layer = 0; layer < c->cloudCount && layer < kWeatherCloudLayerMax; ++layer) {
        Color3(*menu, kClouds, c->cloudColors[layer], 1.0f);
    }
    Idle(*menu, "Idle", WeatherTuningConfigIdle);
}

// The edited configuration reaches the listeners again, its first 3-D cloud colour the sky's current
// clouds, and the brightest values it can give.
int WeatherTuningConfigIdle(qvDebugHandle handle) {
    GSWeather& weather = GetWeatherService();
    WeatherConfig* c = weather.GetCurrentConfig();
    if (!c) {
        return 0;
    }
    // Normalising comes before the notification, so the listeners are told about the normalised
    // configuration and not the raw menu values.
    c->Normalize();
    weather.NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
    // The hook is optional, and a configuration without cloud layers has no first colour to pass;
    // in both cases only this step is skipped and the intensities are still printed.
    const auto skyColour = GetWorldEffectHooks().setSkyObjectColour;
    if (skyColour != nullptr && c->cloudCount > 0) {
        const float rgb[3] = {c->cloudColors[0].x, c->cloudColors[0].y, c->cloudColors[0].z};
        skyColour(rgb);
    }
    qvDebug& out = qvDebugPageLibrary(handle);
    // The upper bound for a surface that takes all three sun terms in full, summed lane by lane:
    // ambient 0.2, diffuse 1.0 and specular 0.5 give 1.7.
    const qvMathVec standard(c->sunAmbientColor.x + c->sunDiffuseColor.x + c->sunSpecularColor.x,
                             c->sunAmbientColor.y + c->sunDiffuseColor.y + c->sunSpecularColor.y,
                             c->sunAmbientColor.z + c->sunDiffuseColor.z + c->sunSpecularColor.z,
                             c->sunAmbientColor.w + c->sunDiffuseColor.w + c->sunSpecularColor.w);
    const float e = c->cloudsEmissive;
    // The emissive is one number, so it fills all four lanes; the same vector serves both cloud
    // lines below.
    const qvMathVec clouds(e, e, e, e);
    const float s = c->sunEmissive;
    // The core colour is scaled by the sun's emissive, w included: a lane of 0.5 with an emissive
    // of 4 prints 2.
    const qvMathVec sun(c->sunCoreColor.x * s, c->sunCoreColor.y * s, c->sunCoreColor.z * s, c->sunCoreColor.w * s);
    qvDebugPrintLine(out, "Max intensity");
    PrintIntensity(out, "Standard[P][T][F]: %f.%f.%f[%f]", standard);
    PrintIntensity(out, "Clouds[P]T[F]: %f.%f.%f[%f]", clouds);
    PrintIntensity(out, "PerlinClouds PT[F]: %f.%f.%f[%f]", clouds);
    PrintIntensity(out, "Sun PT: %f.%f.%f[%f]", sun);
    PrintIntensity(out, "Dome PT: %f.%f.%f[%f]", c->domeEmissive);
    return 0;
}

void WeatherTuningBuildHdr(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    GSWeather& weather = GetWeatherService();
    WeatherConfig* c = weather.GetCurrentConfig();
    if (!menu || !c || !c->hdrConfig) {
        return;
    }
    // Only freezes the clock where it stands, unlike the configuration page, which first moves it
    // to the period's start. This comes after the checks, so a configuration without an hdrConfig
    // leaves the clock running.
    weather.frozen = true;
    HdrConfig& glow = *c->hdrConfig;
    Float(*menu, "Glow lum treshold", &glow.brightThresholdGlow, 0.0f, kColorMax, 0.1f);
    Float(*menu, "Star lum treshold", &glow.brightThresholdStar, 0.0f, kColorMax, 0.1f);
    Float(*menu, "Glow modulation", &glow.glowModulation, 0.0f, kColorMax, 0.1f);
    Float(*menu, "Star modulation", &glow.starModulation, 0.0f, kColorMax, 0.1f);
}

void WeatherTuningBuildWind(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    // The existence flags are read while the page is built, so a renderer that appears later gets
    // its items only at the next build. The factors live in a global, so the items' pointers stay
    // valid when a renderer goes.
    WeatherTuningTargets& t = g_weatherTuningTargets;
    auto factor = [menu](const char* label, float* target) { Float(*menu, label, target, 0.0f, kColorMax, 1.0f); };
    if (t.cloudsExist) {
        factor("Clouds factor", &t.cloudFactor);
        factor("Clouds wind speed limit", &t.cloudWindSpeedLimit);
    }
    if (t.cloudSpeedExists) {
        factor("Clouds Speed Factor", &t.cloudSpeedFactor);
    }
    if (t.vegetationExists) {
        factor("Veget factor", &t.vegetationFactor);
        factor("Veget Period", &t.vegetationPeriod);
        factor("Tree wind speed limit", &t.treeWindSpeedLimit);
        factor("Veget UVA factor", &t.vegetationUvaFactor);
        factor("Veget wind speed limit", &t.vegetationWindSpeedLimit);
    }
    if (t.grassExists) {
        factor("Grass wind factor", &t.grassWindFactor);
        factor("Grass wind speed limit", &t.grassWindSpeedLimit);
    }
    if (t.wiresExist) {
        factor("EN small wire factor", &t.smallWireFactor);
        factor("EN big wire factor", &t.bigWireFactor);
        factor("EN wire wind speed limit", &t.wireWindSpeedLimit);
    }
    Idle(*menu, "IDLE", WeatherTuningWindIdle);
}

int WeatherTuningWindIdle(qvDebugHandle handle) {
    qvDebug& out = qvDebugPageLibrary(handle);
    // The print colour belongs to the debug library and is shared with other output, so it is read
    // first and put back after the label.
    uint32_t saved = 0;
    qvDebugGetColourValue(out, &saved);
    qvDebugSetColourValue(out, kWindLabelColour);
    qvDebugPrintAt(out, kWindLabelX, kWindLabelY, "Wind speed : %f", GetWeatherService().GetWindBlend().windSpeed);
    qvDebugSetColourValue(out, saved);
    return 0;
}

void WeatherTuningBuildSave(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    Action(*menu, "Save current weather config", WeatherTuningSaveCurrent);
    Action(*menu, "Save all weather config", WeatherTuningSaveAll);
}

// Answers 1 for a completed save and 0 for a failed one, as WeatherTuningSaveAll does.
int WeatherTuningSaveCurrent(qvDebugHandle) { return GetWeatherService().SaveCurrentConfig() ? 1 : 0; }

int WeatherTuningSaveAll(qvDebugHandle) {
    GSWeather& weather = GetWeatherService();
    // Both saves run before their results are combined; joining the calls directly with && would
    // skip the second one when the first fails. The answer is 1 only if both succeed.
    const bool plain = weather.SaveAllConfigs(false);
    const bool hdr = weather.SaveAllConfigs(true);
    return plain && hdr ? 1 : 0;
}

#pragma once
// The weather menu's pages of the debug menu: the time of day, the current period's configuration,
// its glow configuration, the renderers' wind factors, and saving the configurations as text. The
// fog, sun-flare and perlin-cloud pages belong to their renderers.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

constexpr const char* kWeatherMenuName = "Weather";

// What the pages share: the period chosen on the time page and the last one applied.
struct WeatherTuningState {
    int32_t chosenPeriod = 0;
    int32_t appliedPeriod = 0;
};
extern WeatherTuningState g_weatherTuning;

// Adds the five pages to the debug page table, once.
void WeatherTuningRegisterPages();

void WeatherTuningBuildVar(qvDebugHandle handle);      // "Tweak Var"
void WeatherTuningBuildConfig(qvDebugHandle handle);   // "Tweak weather config"
void WeatherTuningBuildHdr(qvDebugHandle handle);      // "Tweak hdr"
void WeatherTuningBuildWind(qvDebugHandle handle);     // "Tweak wind config"
void WeatherTuningBuildSave(qvDebugHandle handle);     // "Save"

// The idle and action items' functions.
int WeatherTuningVarIdle(qvDebugHandle handle);
int WeatherTuningConfigIdle(qvDebugHandle handle);
int WeatherTuningWindIdle(qvDebugHandle handle);
int WeatherTuningSaveCurrent(qvDebugHandle handle);
int WeatherTuningSaveAll(qvDebugHandle handle);

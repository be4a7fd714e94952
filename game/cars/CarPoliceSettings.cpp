/*
 * Keeps an unowned pointer to the registered police settings; while it is null, readers get local
 * defaults.
 */
#include "cars/CarPoliceSettings.h"

namespace {
CarPoliceSettings g_defaultSettings;
CarPoliceSettings* g_settings = nullptr;
}  // namespace

CarPoliceSettings& GetCarPoliceSettings() { return g_settings ? *g_settings : g_defaultSettings; }

void SetCarPoliceSettings(CarPoliceSettings* settings) { g_settings = settings; }

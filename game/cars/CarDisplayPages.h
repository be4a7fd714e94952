#pragma once
// The car display's tuning pages of the debug menu: "Sun settings" (level of detail, lighting, flare,
// satin and glass-dirt values, and the "DISPLAY" report), "FX" (the wheel and exhaust effects) and
// "Helmet" (the rider's helmet offset). Every item edits the global tuning values in place.

#include "qvDebug/qvDebugMenu.h"

constexpr char kCarDisplayMenu[] = "CarDisplay";

// Adds the three pages to the debug menu's page table once.
void CarDisplayRegisterPages();
void FillSunSettingsPage(qvDebugHandle handle);
void FillFxPage(qvDebugHandle handle);
void FillHelmetPage(qvDebugHandle handle);

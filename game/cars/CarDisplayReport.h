#pragma once
// The "DISPLAY" report of the car display's debug page: free bank slots by kind, the global lighting
// values, each drawn model's lighting and body bank, and the weather's light direction drawn over the
// player's car.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

constexpr int32_t kDisplayReportX = 60;
constexpr int32_t kDisplayReportY = 220;
constexpr uint32_t kDisplayReportColour = 0xFFFF6464;  // ARGB
constexpr float kDisplayReportLift = 3.0f;             // the light marker stands this high over the car
constexpr float kDisplayReportTick = 0.3f;

// The page's callback: prints the report and draws the marker; answers 0.
int ShowDisplayReport(qvDebugHandle handle);

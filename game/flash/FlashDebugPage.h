#pragma once
// The Flash page of the debug key pages: shortcuts over the movies of the first two layers and a
// memory report of the selected movie, printed every frame the page is active.

#include <cstdint>

#include "qvDebug/qvDebugKeyPage.h"

constexpr int32_t kFlashDebugReason = 9;  // the reason bit the page sets in the movies' masks

struct FlashDebugState {
    int32_t selectedLevel = 0;
    int32_t selectedIndex = 0;
    int32_t stepCounter = 0;
    bool paused = false;
    bool showMasks = false;
    bool showBoxes = false;
    bool showClears = false;
    int32_t reportColor = 7;
    bool showButtons = false;
};

FlashDebugState& GetFlashDebugState();
const qvDebugKeyPage& GetFlashDebugPage();
void UpdateFlashDebugPage();

#pragma once
// Options of the head-up display and the minimap that the game script sets: the length of the trace,
// the length of the automatic bookmark save, and what the minimap shows besides the roads.

#include <cstdint>

struct HudSettings {
    int32_t traceSize = 300;              // points of the minimap's trail
    int32_t autoSaveBookmarkLength = -1;  // none
    bool minimapDensity = false;    // traffic density
    bool minimapAI = true;          // AI vehicles
    bool minimapNetPlayer = true;   // the other network players
};

inline HudSettings& GetHudSettings() {
    static HudSettings settings;
    return settings;
}

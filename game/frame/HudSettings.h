#pragma once
// Options of the head-up display and the minimap that the game script sets: the length of the trace,
// the length of the automatic bookmark save, and what the minimap shows besides the roads.

#include <cstdint>

struct HudSettings {
    int32_t traceSize = 0;
    int32_t autoSaveBookmarkLength = 0;
    bool minimapDensity = false;    // traffic density
    bool minimapAI = false;         // AI vehicles
    bool minimapNetPlayer = false;  // the other network players
};

inline HudSettings& GetHudSettings() {
    static HudSettings settings;
    return settings;
}

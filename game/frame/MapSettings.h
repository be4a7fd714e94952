#pragma once
// What the map shows: spots hidden from it by the game script, and whether the map screenshot
// manager runs.

#include <cstdint>

constexpr int32_t kMapHiddenSpotMax = 256;  // spots the scripts may hide; far above what a level hides

struct MapSettings {
    uint64_t hiddenSpots[kMapHiddenSpotMax] = {};  // hashcodes of the spots' names
    int32_t hiddenSpotCount = 0;
    bool screenshotsMngEnabled = false;
};

inline MapSettings g_mapSettings;

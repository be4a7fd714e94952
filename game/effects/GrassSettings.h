#pragma once
// The grass and bush layers: elements drawn in three distance bands, each fading and growing in over
// its own distances, and the size of a blade or a bush. The game script's "Grass" section sets them.

#include <cstdint>

enum GrassBandId : int32_t { GRASS_BAND_ULTRANEAR = 0, GRASS_BAND_NEAR = 1, GRASS_BAND_FAR = 2, GRASS_BAND_COUNT = 3 };

struct GrassBand {
    int32_t elementCount = 0;
    float alphaStart = 0.0f;
    float alphaLength = 0.0f;
    float scaleStart = 0.0f;
    float scaleLength = 0.0f;
    float scaleFactor = 1.0f;
};

// Height, width ratio and size delta of one kind of element.
struct GrassElementSize {
    float height = 0.0f;
    float widthRatio = 1.0f;
    float sizeDelta = 0.0f;
};

struct GrassSettings {
    GrassBand bands[GRASS_BAND_COUNT];
    int32_t alphaRef = 0;
    GrassElementSize grass;
    GrassElementSize bushes;
};

inline GrassSettings g_grassSettings;

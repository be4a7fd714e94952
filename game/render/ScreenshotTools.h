#pragma once
// Settings of the screenshot tools, read when a screenshot is taken: cube-map shooting (six faces) and
// the high-resolution shot assembled from size increase × size increase sample renders.

#include <cstdint>

struct ScreenshotTools {
    bool cubeMapShooting = false;
    bool highResEnabled = false;
    int32_t sizeIncrease = 5;
    float sampleMinSpace = 0.04f;     // passed to the renderer's sample capture
    double pixSamplingWidth = 1.0;    // passed to the sample capture
};

inline ScreenshotTools& GetScreenshotTools() {
    static ScreenshotTools tools;
    return tools;
}

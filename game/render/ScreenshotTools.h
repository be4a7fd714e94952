#pragma once
// Settings of the screenshot tools, read when a screenshot is taken: cube-map shooting (six faces) and
// the high-resolution shot assembled from size increase × size increase sample renders; and the two
// counters that number the shots for the whole run.

#include <cstdint>

constexpr int32_t kScreenshotDefaultSizeIncrease = 5;
// A high-resolution shot maps all n x n sample files at once: 8 x 8 = 64 mappings stays well inside
// what a process may hold.
constexpr int32_t kScreenshotMaxSizeIncrease = 8;
constexpr int32_t kScreenshotCubeFaces = 6;

struct ScreenshotTools {
    bool cubeMapShooting = false;
    bool highResEnabled = false;
    int32_t sizeIncrease = kScreenshotDefaultSizeIncrease;
    float sampleMinSpace = 0.04f;     // passed to the renderer's sample capture
    double pixSamplingWidth = 1.0;    // passed to the sample capture
    int32_t shotCounter = 0;          // the next plain shot's number, at least
    int32_t cubeFace = 1;             // the next cube-map face, 1 to 6
};

inline ScreenshotTools& GetScreenshotTools() {
    static ScreenshotTools tools;
    return tools;
}

// "SIZEINCREASE": below 1 the factor is kept (logged); above kScreenshotMaxSizeIncrease it is capped
// (logged). Answers the factor in force.
int32_t ScreenshotSetSizeIncrease(ScreenshotTools& tools, int32_t value);

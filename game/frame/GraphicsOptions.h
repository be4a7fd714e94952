#pragma once
// The graphics options the options screens write and the render service reads: multisampling, the
// floating-point rendering switch, the detail level and the stored brightness; and the display size in
// force, which the render service writes when it starts and when the video mode changes.

#include <cstdint>

struct GraphicsOptions {
    int32_t multisample = 0;      // 0 none, 1 two samples, 2 four samples
    uint8_t floatingPoint = 0;    // floating-point main targets
    int32_t detailLevel = 2;      // 0..2
    float brightness = 0.5f;      // 0..1
    int32_t displayWidth = 0;     // pixels; 0 until the render service has started
    int32_t displayHeight = 0;
};

inline GraphicsOptions& GetGraphicsOptions() {
    static GraphicsOptions options;
    return options;
}

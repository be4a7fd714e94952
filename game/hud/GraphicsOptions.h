#pragma once
// The graphics options the options screens write and the render service reads: multisampling, the
// floating-point rendering switch, the detail level and the stored brightness.

#include <cstdint>

struct GraphicsOptions {
    int32_t multisample = 0;      // 0 none, 1 two samples, 2 four samples
    uint8_t floatingPoint = 0;    // floating-point main targets
    int32_t detailLevel = 2;      // 0..2
    float brightness = 0.5f;      // 0..1
};

inline GraphicsOptions& GetGraphicsOptions() {
    static GraphicsOptions options;
    return options;
}

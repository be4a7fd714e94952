#pragma once
// The bytes sent to one target over the last second, in ten slices of 100 ms, against the target's
// bandwidth in bytes per second.

#include <cstdint>

constexpr int kMeterSlices = 10;
constexpr uint32_t kMeterSliceMs = 100;
constexpr uint32_t kMeterDefaultBandwidth = 1000;

class CP2PBandwidthMeter {
public:
    // Back to 1000 bytes per second, every slice a twentieth of it, the cursor at now.
    void Build(uint32_t nowMs);
    void SetBandwidth(uint32_t bytesPerSecond, bool rebuild, uint32_t nowMs);
    // Slices older than a second leave the sum.
    void Advance(uint32_t nowMs);
    void Add(uint32_t bytes);
    float Rate(uint32_t nowMs) const;  // bytes per second over the ring
    bool HasRoom(uint32_t bytes) const { return sum + bytes <= bandwidth; }

    uint32_t slices[kMeterSlices] = {};
    uint32_t sum = 0;
    int index = 0;
    uint32_t bandwidth = kMeterDefaultBandwidth;
    uint32_t perSlice = kMeterDefaultBandwidth / 10;
    uint32_t cursorMs = 0;
};

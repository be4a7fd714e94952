/*
 * Keeps a running byte total over a ring of time slices and turns it into a rate. Add writes into
 * the slice at index; Advance moves index on with time and takes each slice it reuses out of sum,
 * so sum stays the total of the ring. Add and HasRoom do not look at the clock, so Advance has to
 * run before them.
 */
#include "p2p/CP2PBandwidthMeter.h"

void CP2PBandwidthMeter::Build(uint32_t nowMs) {
    bandwidth = kMeterDefaultBandwidth;
    perSlice = bandwidth / 10;
    sum = 0;
    for (uint32_t& slice : slices) {
        // 50 bytes in each of ten slices start the sum at 500, half of the default 1000.
        slice = bandwidth / 20;
        sum += slice;
    }
    index = 0;
    cursorMs = nowMs;
}

void CP2PBandwidthMeter::SetBandwidth(uint32_t bytesPerSecond, bool rebuild, uint32_t nowMs) {
    bandwidth = bytesPerSecond;
    perSlice = bytesPerSecond / 10;
    if (rebuild) {
        Build(nowMs);
    }
}

void CP2PBandwidthMeter::Advance(uint32_t nowMs) {
    // A cursor far behind (a long pause) empties the ring once instead of walking every slice.
    if (static_cast<int32_t>(nowMs - cursorMs) > static_cast<int32_t>(kMeterSliceMs * kMeterSlices * 2)) {
        for (uint32_t& slice : slices) {
            slice = 0;
        }
        sum = 0;
        cursorMs = nowMs - kMeterSliceMs;
    }
    // The signed difference holds across a wrap of the millisecond counter. With now 250 ms past
    // the cursor the loop steps twice and leaves the cursor 50 ms behind.
    while (static_cast<int32_t>(nowMs - (cursorMs + kMeterSliceMs)) > 0) {
        index = (index + 1) % kMeterSlices;
        sum -= slices[index];
        slices[index] = 0;
        cursorMs += kMeterSliceMs;
    }
}

void CP2PBandwidthMeter::Add(uint32_t bytes) {
    slices[index] += bytes;
    sum += bytes;
}

float CP2PBandwidthMeter::Rate(uint32_t nowMs) const {
    const float window = static_cast<float>(kMeterSliceMs * kMeterSlices) - static_cast<float>(cursorMs) +
                         static_cast<float>(nowMs);
    return window > 0.0f ? static_cast<float>(sum) * 1000.0f / window : 0.0f;
}

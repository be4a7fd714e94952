#pragma once
// Replay recording as the physics service sets it up: the recording buffer's size in bytes, the
// recorder's three nested strides (the innermost last) and the physics world's value.

#include <cstdint>

struct ReplayRecordConfig {
    int32_t bufferSize = 0;
    int32_t strides[3] = {};
    int32_t worldValue = 0;
};

inline ReplayRecordConfig g_replayRecordConfig;

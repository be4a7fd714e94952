#pragma once
// Replay recording as the physics service sets it up: the recording buffer's size in bytes, the
// recorder's three nested strides (full states per pose, poses per control record, steps per control
// record) and the blend percentage of the played poses.

#include <cstdint>

struct ReplayRecordConfig {
    int32_t bufferSize = 0;
    int32_t strides[3] = {};
    int32_t worldValue = 0;
    // Both non-zero: replays are recorded (the replay cameras keep their copy of the pair).
    int32_t frequency[2] = {4, 4};
};

inline ReplayRecordConfig g_replayRecordConfig;

#pragma once
// The replay player's speed as the replay cameras read it: normal, slow or fast playback, and the step
// ratio of each of the two changed speeds (game time per real time).

#include <cstdint>

enum ReplaySpeedMode : int32_t {
    kReplaySpeedNormal = 0,
    kReplaySpeedSlow = 1,
    kReplaySpeedFast = 2,
};

struct ReplayPlayback {
    int32_t speedMode = kReplaySpeedNormal;
    float slowStepRatio = 0.25f;
    float fastStepRatio = 4.0f;

    // How much faster than real time the replay runs: 1 at normal speed.
    float SpeedFactor() const {
        if (speedMode == kReplaySpeedSlow) {
            return slowStepRatio;
        }
        return speedMode == kReplaySpeedFast ? fastStepRatio : 1.0f;
    }
};

inline ReplayPlayback& GetReplayPlayback() {
    static ReplayPlayback playback;
    return playback;
}

#pragma once
// The lobby's switches that other modes read: the practice run (set only by the lobby's training
// command, cleared by the lobby and by the mission mode; while it is set the run has no opponents) and
// the ranked match (set by the lobby browser for a ranked race); the lobby opened from the drive-in (set
// by the drive-in, cleared when the lobby goes back to it) with the player's best score on its challenge
// as the drive-in stores it. Main thread only.

#include <cstdint>

struct LobbySwitches {
    bool practiceRun = false;
    bool rankedMatch = false;
    bool fromDriveIn = false;
    uint32_t driveInBestScore = 0;
};

inline LobbySwitches& GetLobbySwitches() {
    static LobbySwitches switches;
    return switches;
}

#pragma once
// What the lobby's route preview reads of the chosen race: the checkpoints with their flags, the start
// object and its copies placed at the end of a loop, whether the race loops, and the readiness of the
// network game and of the race. The lobby fills it from its mission.

#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"

constexpr uint32_t kLobbyCheckpointCurrent = 0x1;  // a checkpoint's flag: the current one

// An object of the chosen race placed in the world.
struct LobbyRouteObject {
    qvMathMatrix matrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
};

struct LobbyRouteInput {
    std::vector<qvMathVec> checkpoints;     // checkpoint 1 first
    std::vector<uint32_t> checkpointFlags;  // one a checkpoint (missing ones count as 0)
    LobbyRouteObject startObject;
    std::vector<LobbyRouteObject> placedCopies;  // the copies of the start object at the end of a loop
    bool raceLoops = false;
    bool networkGameReady = false;
    bool raceReady = false;
};

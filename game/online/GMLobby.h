#pragma once
// Game mode 23: "LOBBY", the online lobby.
// The mode runs no managers of its own yet and idles until asked to leave. It holds what the route
// preview reads of the chosen race: the checkpoints with their flags, the start object, whether the
// race loops, and the readiness of the network game and of the race.

#include <cstdint>
#include <vector>

#include "frame/GameMode.h"
#include "qvMath/qvMathTypes.h"

constexpr uint32_t kLobbyCheckpointCurrent = 0x1;  // a checkpoint's flag: the current one

// An object of the chosen race placed in the world.
struct GMLobbyObject {
    qvMathMatrix matrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
};

class GMLobby : public GameMode {
public:
    std::vector<qvMathVec> checkpoints;     // checkpoint 1 first
    std::vector<uint32_t> checkpointFlags;  // one a checkpoint (missing ones count as 0)
    GMLobbyObject startObject;
    std::vector<GMLobbyObject> placedCopies;  // the copies of the start object at the end of a loop
    bool raceLoops = false;
    bool networkGameReady = false;
    bool raceReady = false;
};

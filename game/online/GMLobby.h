#pragma once
// Game mode 23: "LOBBY", the online lobby.
// The mode runs no managers of its own yet and idles until asked to leave. It holds what the route
// preview reads of the chosen race: the checkpoints, whether the race loops, and the readiness of the
// network game and of the race.

#include <vector>

#include "frame/GameMode.h"
#include "qvMath/qvMathTypes.h"

class GMLobby : public GameMode {
public:
    std::vector<qvMathVec> checkpoints;  // checkpoint 1 first
    bool raceLoops = false;
    bool networkGameReady = false;
    bool raceReady = false;
};

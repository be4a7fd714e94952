#pragma once
// "Service : World": the island streamed around the player under a floating origin.
// Every service that keeps the base Start makes sure the world's streaming runs: the world installs
// that step as the services' default Start when it initialises.
// Placeholder: the streaming parts keep only their started bytes until world streaming is built.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

// One streaming part of the world: it starts once; a part that already runs is left alone.
struct GWorldStreamingPart {
    bool started = false;
};

// The spot streaming: starting it clears its two flags; the mode loop raises both at game start.
struct GWorldSpotStreaming : GWorldStreamingPart {
    bool flags[2] = {false, false};
};

class GServiceWorld : public GService {
public:
    const char* GetName() override { return "Service : World"; }
    bool Init(GApplication* app) override;  // installs EnsureStreamingStarted as the default Start
    void Term() override;

    // Starts the sector and area, the tile and heightmap and the spot streaming, each once,
    // then raises the streaming flag.
    void EnsureStreamingStarted();
    void SetSpotStreamingFlags();  // both flags of the spot streaming := 1

    GWorldStreamingPart sectorStreaming;
    GWorldStreamingPart tileStreaming;
    GWorldSpotStreaming spotStreaming;
    bool streaming = false;
    qvMathVec defaultStartPosition{0.0f, 0.0f, 0.0f, 1.0f};  // where a game starts without a saved position
    bool logChallengesInfo = false;                           // log the challenges' information
};

GServiceWorld& GetWorldService();

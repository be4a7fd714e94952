#pragma once
// "Service : World": the island streamed around the player under a floating origin. It owns the
// streamed world and its streaming position, tells the world where to stream every frame, and answers
// whether the ground around a position is loaded, how high it is and what colour it has.
// Every service that keeps the base Start makes sure the world's streaming runs: the world installs
// that step as the services' default Start when it initialises.

#include <cstdint>
#include <memory>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

class World;
struct RenderEntry;

// One streaming part of the world: it starts once; a part that already runs is left alone.
struct GWorldStreamingPart {
    bool started = false;
};

// The spot streaming: starting it clears its two flags; the mode loop raises both at game start.
struct GWorldSpotStreaming : GWorldStreamingPart {
    bool flags[2] = {false, false};
};

constexpr int32_t kWorldServiceAreaRows = 9;
constexpr int32_t kWorldServiceAreaColumns = 11;
constexpr int32_t kWorldServiceSectorsPerArea = 8;

class GServiceWorld : public GService {
public:
    GServiceWorld();
    ~GServiceWorld() override;
    const char* GetName() override { return "Service : World"; }
    // Builds the world (false when it cannot be had: start-up stops), places the reference frame at
    // the default start, streams to the rest point and loads the world banks.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Stop() override;
    void Term() override;

    // Starts the sector and area rings and the spot streaming, each once, then raises the streaming flag.
    void EnsureStreamingStarted();
    void SetSpotStreamingFlags();  // both flags of the spot streaming := 1
    // A driving mode runs on the world: it takes streaming positions and streams and draws again (the
    // map view clears both while it shows the island from above).
    void SetDrivingFlags() {
        acceptPositions = 1;
        streamingOn = 1;
    }

    void SetStreamingPosition(const qvMathVec& position);
    void FollowStreamingPosition(const qvMathVec* position);
    void SetReferenceFrame(const qvMathVec& position);
    bool IsAreaLoaded(const qvMathVec& position, bool areaTest, bool allSectorsTest) const;
    bool GetGroundHeight(const qvMathVec& position, float* height) const;
    bool GetGroundColour(const qvMathVec& position, qvMathVec* colour) const;
    bool GetGroundColourRGBA(const qvMathVec& position, uint32_t* packed) const;
    int32_t QuerySectorObjects(const qvMathVec& position, int32_t radius, RenderEntry** out, int32_t capacity,
                               uint32_t type) const;
    void ActivateSectorCells(const qvMathVec& position, float value);
    void UpdateSectorCollisions(const qvMathVec* positions, const int32_t* radii, int32_t count);
    World* GetWorld() const { return world.get(); }

    GWorldStreamingPart sectorStreaming;
    GWorldStreamingPart tileStreaming;
    GWorldSpotStreaming spotStreaming;
    bool streaming = false;
    qvMathVec defaultStartPosition{0.0f, 0.0f, 0.0f, 1.0f};  // where a game starts without a saved position
    bool logChallengesInfo = false;                           // log the challenges' information

    std::unique_ptr<World> world;
    const qvMathVec* streamingPosition = nullptr;
    qvMathVec ownStreamingPosition{};
    qvMathMatrix referenceFrame{};
    qvMathVec restPoint{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t acceptPositions = 1;
    uint8_t flushAfterUpdate = 0;
    uint8_t updated = 0;
    uint8_t streamingOn = 1;
    uint8_t keepReferenceFrame = 0;  // set by game modes: leaving a world mode keeps the reference frame
    uint8_t fixedStartArea = 0;  // the manager streams around the configured start cell instead
    uint8_t managerPresent = 0;  // a world manager exists: the broadcasts reach the sectors
    // Tests make the allocation of the world fail.
    static bool failWorldAllocation;
};

GServiceWorld& GetWorldService();

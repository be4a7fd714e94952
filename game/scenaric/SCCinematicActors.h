#pragma once
// The actors a cut-scene makes by name: the car actor (SCCinematicCar) that moves the player's car along
// the cut-scene's path under keyframed motion, and the avatar proxy (SCCinematicAvatarProxy) that stands
// for a figure the game seats (the player's own figure for "Avatar"). Both are scenaric root objects;
// the cinematic player reads their kind through CanActivate: 0 a car, 2 a proxy.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/Entity.h"

struct qvCinObjState;
class SCCinematicPlayer;

constexpr uint32_t kCinematicActorCar = 0;
constexpr uint32_t kCinematicActorEntity = 1;
constexpr uint32_t kCinematicActorProxy = 2;

// What a name makes (the generic rules that this game has actors for).
enum class SCCinematicActorKind : int32_t { kNone = 0, kPlayerAvatar, kAvatarProxy, kPlayerCar, kTrafficCar };
SCCinematicActorKind SCCinematicActorKindOf(const char* name);

// A door or window element of a car: progress and duration in seconds, the direction it moves (+1
// opening, -1 closing, 0 still).
struct SCCinematicDoor {
    float progress = 0.0f;
    float duration = 0.0f;
    int32_t direction = 0;
    // Moves in `direction` over `newDuration` from where it is (0: at its end at once).
    void Command(int32_t newDirection, float newDuration);
};

class SCCinematicCar : public SCObject {
public:
    explicit SCCinematicCar(const char* actorName);

    uint32_t CanActivate() override { return kCinematicActorCar; }
    // The door and window commands, the engine and the reset mark.
    bool HandleCommand(const char* text, void* argument) override;
    // The first frame: the player car becomes keyframed.
    void Start(void* state, void* player) override;
    bool IsEnabled() override;
    // Each frame: the path matrix from the state, through the scene placement; the physics vehicle is
    // moved there (a jump when marked for a reset).
    void UpdateWorldMatrix(const qvCinObjState& state, SCCinematicPlayer& player);
    // Gives the car back to its driver.
    void ReleaseCar();

    char name[32] = {};
    bool resetMark = true;
    bool teleport = true;
    bool started = false;
    bool engineOn = true;
    qvMathMatrix pathMatrix;
    qvMathMatrix physicsMatrix;
    SCCinematicDoor doors[2];
    SCCinematicDoor windows[2];
};

class SCCinematicAvatarProxy : public SCObject {
public:
    explicit SCCinematicAvatarProxy(bool playerFigure) : player(playerFigure) {}

    uint32_t CanActivate() override { return kCinematicActorProxy; }
    // "avm1" to "avm4": the figure's driver pose (the player's figure is seated in the player car).
    bool HandleCommand(const char* text, void* argument) override;

    bool player = false;
    int32_t pose = 0;
};

#pragma once
// What the scenaric objects call in the areas above them, one table per owner. The game installs the
// tables at start-up (game/app's InstallScenaricHooks); a test installs fakes and puts an empty table
// back. An entry left null is a service that is not there: the caller carries on without it, as it
// does when the service answers nothing (no emitter started, the entity not listed).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class Entity;

// The states an emitter of the particles service is given when its entity lets it go.
constexpr int32_t kSCEmitterFree = 0;       // stopped at once, its slot free again
constexpr int32_t kSCEmitterFinishing = 2;  // stops emitting and dies out

// The particles service.
struct SCEffectHooks {
    // Starts an emitter of the effect whose name has that hashcode; the emitter, or null when the
    // effect is unknown or no emitter is free.
    void* (*startEmitterByHash)(uint64_t hashcode) = nullptr;
    // Gives the emitter the state and calls its stop operation.
    void (*stopEmitter)(void* emitter, int32_t state) = nullptr;
    // Places the emitter (absolute world coordinates).
    void (*placeEmitter)(void* emitter, const qvMathMatrix& world) = nullptr;
};

// The game modes.
struct SCModeHooks {
    // Appends the entity to the current game mode's list of started scenario entities; false without
    // a mode or when its list is full.
    bool (*offerStartedEntity)(Entity* entity) = nullptr;
};

// The cars.
struct SCCarHooks {
    // The player's car: true when it is ready to drive, with its position in world coordinates; false
    // without one.
    bool (*playerCar)(qvMathVec& position) = nullptr;
};

struct SCHooks {
    SCEffectHooks effects;
    SCModeHooks modes;
    SCCarHooks cars;
};

void SCSetHooks(const SCHooks& hooks);
const SCHooks& SCGetHooks();

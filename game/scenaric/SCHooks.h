#pragma once
// What the scenaric objects call in the areas above them, one table per owner. The game installs the
// tables at start-up (game/app's InstallScenaricHooks); a test installs fakes and puts an empty table
// back. An entry left null is a service that is not there: the caller carries on without it, as it
// does when the service answers nothing (no emitter started, the entity not listed).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarState;
class Entity;
class qvStore;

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
    // Tells the car-state service that the scenaric player record lets the previous car go (null: none)
    // and is bound to the new one (null: none); false when the car-state service does not exist, and
    // nothing changes then.
    bool (*bindPlayerCar)(CarState* previous, CarState* car) = nullptr;
};

// The player's data.
struct SCPlayerHooks {
    // Adds the seconds to the driving time of the car selected in the player's garage, when that garage
    // place holds a car.
    void (*addDrivingTime)(double seconds) = nullptr;
    // The player owns the item of the key (a spot's id: the house bought there); false without player.
    bool (*ownsItem)(uint64_t key) = nullptr;
};

// A player slot's car as the peer-to-peer session announces it.
struct SCNetCarDesc {
    uint32_t carId = 0;
    int32_t colours[3] = {};  // colour indexes, -1 for none
    uint8_t paint[4] = {};
    uint8_t kit[4] = {};
    uint32_t extra[2] = {};
    char code[4] = {};  // the car's three-character code, empty to keep the slot's own
    uint8_t upgrade = 0;
};

// A player's line of the HUD's players panel.
constexpr int32_t kSCHudTextSize = 32;
struct SCPlayerHudLine {
    char name[kSCHudTextSize] = {};
    char car[kSCHudTextSize] = {};    // the car's display name
    char group[kSCHudTextSize] = {};  // the car group
    int32_t upgrade = 0;              // 0 when unknown
};

// The peer-to-peer service.
struct SCNetHooks {
    // The line of a session player (slots 0 to 15): from the player slot, or from the player's own data and
    // car for the local player and outside a session; false when there is no such player.
    bool (*playerHudLine)(int32_t player, SCPlayerHudLine& line) = nullptr;
    // A free reliable action, re-sent every `interval` ms at most `tries` times, its message of that kind
    // begun; null when none is free. Sent to a player (false: not sent, the action given back).
    qvStore* (*beginReliable)(uint16_t kind, uint32_t interval, uint32_t tries) = nullptr;
    bool (*sendReliable)(qvStore* action, int32_t player) = nullptr;
    // The local player's name, null when not connected; a message kind's name.
    const char* (*localName)() = nullptr;
    const char* (*messageName)(uint16_t kind) = nullptr;
    // Tells the player slot it is ready or not; false when there is no such slot.
    bool (*setPlayerReady)(int32_t slot, bool ready) = nullptr;
    // Notifies the peer-to-peer game's change notifier.
    void (*notifyChange)(uint32_t value) = nullptr;
    // The number of colours of a car of the database; -1 for an unknown car id.
    int32_t (*carColourCount)(uint32_t carId) = nullptr;
    // Takes the slot's car out of the world, replaces its description and installs it again; false when
    // there is no such slot.
    bool (*replaceCar)(int32_t slot, const SCNetCarDesc& desc) = nullptr;
    // The local player enters the running session (in game, session start time taken); false when the
    // session has no local player.
    bool (*enterSession)() = nullptr;
    bool (*invitationPending)() = nullptr;
    // True when the slot is valid, its record answers and it is the local player's.
    bool (*isLocalSlot)(int32_t slot) = nullptr;
    // The lobby's refresh; the online word of the service; the current mode's leave; the multiplayer
    // menu's "multi" entry refresh.
    void (*refreshLobby)() = nullptr;
    bool (*onlineSet)() = nullptr;
    void (*leaveMode)() = nullptr;
    void (*refreshMultiMenu)() = nullptr;
};

// The interface: popups, the HUD, the current mode's state.
struct SCUiHooks {
    void (*showPopup)(uint32_t textId) = nullptr;
    void (*notifyHud)() = nullptr;
    // The live HUD's variables.
    void (*setHudText)(const char* variable, const char* text) = nullptr;
    void (*setHudInt)(const char* variable, int32_t value) = nullptr;
    // The current game mode's state; -1 without a mode.
    int32_t (*modeState)() = nullptr;
};

struct SCHooks {
    SCEffectHooks effects;
    SCModeHooks modes;
    SCCarHooks cars;
    SCPlayerHooks player;
    SCNetHooks net;
    SCUiHooks ui;
};

void SCSetHooks(const SCHooks& hooks);
const SCHooks& SCGetHooks();

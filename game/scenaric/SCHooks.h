#pragma once
// What the scenaric objects call in the areas above them, one table per owner. The game installs the
// tables at start-up (game/app's InstallScenaricHooks); a test installs fakes and puts an empty table
// back. An entry left null is a service that is not there: the caller carries on without it, as it
// does when the service answers nothing (no emitter started, the entity not listed).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarState;
class Entity;
class qvRenderInstanceNode;
class qvRenderScene;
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

// The kinds of a car's display model, and its two node trees.
constexpr int32_t kSCDisplayNone = -1;
constexpr int32_t kSCDisplayCar = 0;
constexpr int32_t kSCDisplayBike = 1;
constexpr int32_t kSCTreeHigh = 0;
constexpr int32_t kSCTreeLow = 1;

// A car's gear request of the frame.
constexpr int32_t kSCGearRequestNone = 1;
constexpr int32_t kSCGearRequestDown = 3;
constexpr int32_t kSCGearRequestUp = 5;

// What a driver figure reads of its car each frame.
struct SCCarDriving {
    float steering = 0.0f;     // -1 (left) to 1 (right)
    bool averaged = false;     // the car state's averaging flag: the figure averages its last four values
    bool controller = false;   // the car has a controller (player or AI)
    bool smoothing = false;    // the controller's smoothing byte
    int32_t gearRequest = 0;   // the controller's gear request of the frame (kSCGearRequest...)
    int32_t gear = 0;          // the gear engaged
    float shiftTimer = 0.0f;   // the controller's seconds since the gear last changed
    float speed = 0.0f;        // metres a second
    float lean = 0.0f;         // the lateral lean value
    bool rideState = false;    // the car state's ride-state byte
    bool substitute = false;   // the car state's model is a substitute model
    bool highDetail = false;   // the display model shows its high-detail tree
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
    // The car's database id; -1 for none.
    int32_t (*databaseId)(const CarState* car) = nullptr;
    // The kind of the car's display model (kSCDisplay...).
    int32_t (*displayModelKind)(const CarState* car) = nullptr;
    // Whether the display model has the high-detail (kSCTreeHigh) or low-detail (kSCTreeLow) node tree,
    // and the node of that tree whose name has the hashcode (null when there is none).
    bool (*hasDisplayTree)(const CarState* car, int32_t tree) = nullptr;
    qvRenderInstanceNode* (*findDisplayNode)(const CarState* car, int32_t tree, uint64_t hashcode) = nullptr;
    // Places a node of the car's display model from its local matrix (its world matrix and its children's).
    void (*placeDisplayNode)(const CarState* car, qvRenderInstanceNode* node) = nullptr;
    // What a driver figure reads of the car; false when the car cannot say.
    bool (*readDriving)(const CarState* car, SCCarDriving& out) = nullptr;
    // The car state's driver figure (null for none), and the car state's driver set (null: none).
    void* (*driverAvatar)(const CarState* car) = nullptr;
    void (*setDriverAvatar)(CarState* car, void* avatar) = nullptr;
    // The car state's passenger figure (null for none), and the car state's passenger set (null: none).
    void* (*passengerAvatar)(const CarState* car) = nullptr;
    void (*setPassengerAvatar)(CarState* car, void* avatar) = nullptr;
    // Shows or hides the display model's built-in driver and passenger figures.
    void (*showBuiltInDriver)(const CarState* car, bool show) = nullptr;
    void (*showBuiltInPassenger)(const CarState* car, bool show) = nullptr;
    // The car's matrix relative to the world origin; false when the car cannot say.
    bool (*carMatrix)(const CarState* car, qvMathMatrix& out) = nullptr;
};

// The camera.
struct SCCameraHooks {
    // The current camera's flag word and its view's seat byte; false without a camera.
    bool (*currentView)(uint32_t& flags, uint8_t& seatByte) = nullptr;
    // The current camera's eye relative to the world origin and its view's LOD factor; false without a
    // camera.
    bool (*viewEye)(qvMathVec& eye, float& lodFactor) = nullptr;
};

// The renderer.
struct SCRenderHooks {
    // The scene of a render layer; null for a layer the renderer has not.
    qvRenderScene* (*layerScene)(int32_t layer) = nullptr;
};

// The player's data.
struct SCPlayerHooks {
    // Adds the seconds to the driving time of the car selected in the player's garage, when that garage
    // place holds a car.
    void (*addDrivingTime)(double seconds) = nullptr;
    // The player owns the item of the key (a spot's id: the house bought there); false without player.
    bool (*ownsItem)(uint64_t key) = nullptr;
    // The player's 16-bit mission state of the mission index (stage in the low byte, flags in the high
    // byte); 0 without player or for an index the player's table does not hold.
    uint16_t (*missionState)(int32_t index) = nullptr;
    // The player's two-letter language code (the voices' folder); null or none: "us".
    const char* (*language)() = nullptr;
    // The current passenger's mission kind (16 to 19) and character variant; false when none rides.
    bool (*currentPassenger)(int32_t& kind, uint32_t& variant) = nullptr;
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
    SCCameraHooks camera;
    SCRenderHooks render;
    SCPlayerHooks player;
    SCNetHooks net;
    SCUiHooks ui;
};

void SCSetHooks(const SCHooks& hooks);
const SCHooks& SCGetHooks();

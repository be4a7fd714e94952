#pragma once
// What the car services need of the services built above or beside them (world streaming, cameras,
// sound, scenaric, HUD, shadows, AI, peer-to-peer). Each is optional: without it the car services do
// what the notes say. The services that own these register them when they start.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarAiLink;
class CarState;
class VehicleDisplayModel;
class qvRenderTexture;

constexpr int32_t kCopEventWanted = 0;
constexpr int32_t kCopEventAggressive = 5;
constexpr int32_t kAiNoVehicleType = -1;  // a parked vehicle of any type

struct CarHooks {
    // World: the streaming position; the ground colour at a world position (flags as the world takes
    // them), false when there is none (the wheels are then lit white).
    void (*setStreamingPosition)(const qvMathVec& position) = nullptr;
    bool (*getGroundColour)(const qvMathVec& position, uint32_t flags, qvMathVec& colour) = nullptr;
    // The world manager's flags: the streaming position follows the camera (second), the camera may
    // feed it (third). Without a world manager nothing is fed.
    bool (*worldManagerFlags)(bool& followCamera, bool& cameraMayFeed) = nullptr;
    // Cameras: the current camera's position (false: none); the camera service's frame update.
    bool (*cameraPosition)(qvMathVec& position) = nullptr;
    void (*updateCamera)(float dt) = nullptr;
    // Sound: the listener from the camera, the vehicle sound's frame update, one instance per car.
    void (*updateListener)() = nullptr;
    void (*updateVehicleSound)() = nullptr;
    void* (*createSoundInstance)(CarState& car) = nullptr;
    void (*destroySoundInstance)(void* instance) = nullptr;
    // The current camera's id and flag word (the vehicle sound's tracking and cockpit); false: none.
    bool (*currentCameraView)(int32_t& cameraId, uint32_t& flags) = nullptr;
    // Whether the local player holds the horn (the player's car sounds it); false without it.
    bool (*playerHornHeld)() = nullptr;
    // Scenaric: the player's car state (default: the car made as the local player's); a seated driver
    // leaves its car.
    CarState* (*playerCarState)() = nullptr;
    void (*removeDriverAvatar)(CarState& car, bool releaseBank) = nullptr;
    // AI: the police manager hears that a car became wanted (event 0) or aggressive (event 5), and
    // gives its two report switches (without the AI: aggressive reports on, collision reports not
    // suppressed). The traffic parks a vehicle at the matrix (world units) for an owner (null when it
    // refuses; without the AI there is no vehicle), and lets go of a car's AI vehicle at once, with a
    // reason: with release its car goes too, without (the car's own release) the car stays with whoever
    // releases it. A parked vehicle's owner lets go of it through the traffic's removal queue instead:
    // the vehicle forgets its owner at once, and it goes with its car on the traffic's next update, out
    // of whatever lock the owner holds (a spot goes under "PhysicsLock").
    void (*reportInfringement)(CarState* car, int32_t event) = nullptr;
    void (*copReportSwitches)(uint8_t& aggressiveReportsOn, uint8_t& suppressReports) = nullptr;
    CarAiLink* (*addParkedVehicle)(const qvMathMatrix& m, int32_t vehicleType, void* owner) = nullptr;
    void (*removeAiVehicle)(CarAiLink* aiVehicle, const char* reason, bool release) = nullptr;
    void (*queueAiRemoval)(CarAiLink* aiVehicle, const char* reason) = nullptr;
    // Peer-to-peer: the owning player loses its car.
    void (*notifyPlayerCarRemoved)(void* player, CarState& car) = nullptr;
    bool (*describePlayer)(void* player, int32_t* id, const char** name) = nullptr;
    // HUD: writes a variable of the HUD movie; false when there is no movie. The map's two scale
    // values for a GPS screen that shows the HUD's map (false without a HUD); the map manager's
    // satellite map once it is ready (null while there is none).
    bool (*setHudVariable)(const char* path, int32_t value) = nullptr;
    bool (*hudMapScales)(float& first, float& second) = nullptr;
    qvRenderTexture* (*satelliteMap)() = nullptr;
    // Shop: applies the after-market pack of a kind 1 to 4 with its option ids to the model (the shop
    // screens' after-market application); without it no pack is applied.
    void (*applyAfterMarket)(VehicleDisplayModel& model, int32_t option1, int32_t kind, int32_t option2, int32_t option3,
                             int32_t option4) = nullptr;
    // Shadows: a car in the physics world this frame.
    void (*notifyShadow)(CarState& car) = nullptr;
    // Shadows: the player's car whose interior is installed, for the cockpit's own shadow.
    void (*notifyCockpitShadow)(CarState& car) = nullptr;
    // The environment-map manager exists (the player's model then takes the dynamic reflections).
    bool (*hasEnvironmentMaps)() = nullptr;
};

void SetCarHooks(const CarHooks& hooks);
const CarHooks& GetCarHooks();

// The floating world origin: a world position is a physics position plus it.
qvMathVec CarWorldOrigin();

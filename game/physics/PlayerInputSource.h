#pragma once
// The controller of the player's car: reads the first player's driving actions once a frame, applies
// the dead zones and writes the control record, packed into the vehicle's control form.

#include <atomic>
#include <cstdint>

#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/PlayerControls.h"

class PlayerInputSource : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle& vehicle, float dt, int32_t tag) override;

    // The first player's action slots (null: the record is written with everything at rest).
    PlayerControls* player = nullptr;
    // The service's two control override bytes: mode 3 when the first is set, else 2 for the second.
    uint8_t overrideFirst = 0;
    uint8_t overrideSecond = 0;
    // Set while the physics trainer runs: the inputs are not read.
    uint8_t trainerRunning = 0;
    // Hold time of the short-press command of slot 26.
    float shortPressTime = 0.0f;
    // The radio's current station, asked each step (the radio lives above the physics); false while
    // there is no radio. The station last seen goes into the control record.
    using RadioStationSource = bool (*)(int8_t& station);
    RadioStationSource radioStationSource = nullptr;
    // Told of each new station the record takes, for the other players of a networked session;
    // without one nobody is told.
    using RadioStationReport = void (*)(int8_t station);
    RadioStationReport radioStationReport = nullptr;
    // Whether the game holds the two view commands (the short press of slot 26 and slot 27) back: the
    // view is locked. Asked only when a command would be given; without one nothing is held back.
    using CommandBlocker = bool (*)();
    CommandBlocker commandsBlocked = nullptr;
    int8_t radioStation = -1;
    // Set while a challenge's start holds the player's car at its grid place (the physics service's
    // start-hold flags): the engine may be started, but the car stands braked and takes no throttle.
    std::atomic<uint8_t> startHeld{0};
};

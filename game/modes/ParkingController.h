#pragma once
// The controller that holds the player's car where it stands while a managed mode has it parked (the
// map over the driving view): no throttle, no steering, brake and hand brake full on.

#include "qvPhysVehicle/qvPhysVehicle.h"

constexpr float kParkingBrake = 1.0f;
constexpr float kParkingHandbrake = 1.0f;

class ParkingController : public VehicleController {
public:
    void Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t tag) override;
};

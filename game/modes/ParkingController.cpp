/*
 * Packs a zeroed control record with only brake and hand brake set, both 1.0; the vehicle, time
 * step and tag play no part.
 */
#include "modes/ParkingController.h"

#include <cstring>

void ParkingController::Control(VehicleControls& controls, qvPhysVehicle&, float, int32_t) {
    uint8_t record[kVehicleControlSize] = {};
    const float brake = kParkingBrake;
    const float handbrake = kParkingHandbrake;
    std::memcpy(record + kControlBrake, &brake, sizeof brake);
    std::memcpy(record + kControlHandbrake, &handbrake, sizeof handbrake);
    qvPhysVehicle::PackControls(controls.bytes, record);
}

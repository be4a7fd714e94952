#pragma once
// What the vehicle sound asks of a car: its input block of the frame, its sound bank and kind, its
// categories for the mute mask and whether its physics vehicle is heard. The game installs these as
// the vehicle sound service's car link; the car is a CarState.

#include <cstdint>

#include "audio/GSVehicleSound.h"
#include "audio/VehicleSoundInputs.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"

class CarState;

// The current camera as the input block needs it: its id and flag word; and whether the local player
// holds the horn.
struct CarSoundView {
    int32_t cameraId = -1;
    uint32_t cameraFlags = 0;
    bool playerHorn = false;
};

// What the input block reads of the physics vehicle beyond the car state's read-back: the vehicle's mass
// (kg), the gear the gearbox is shifting to (-1 while it is not shifting), the turbo's pressure, spool
// speed and its rate (rad/s and rad/s2), the air stream and, per physics wheel, its traction and contact.
struct CarSoundDrive {
    float mass = 0.0f;
    int32_t shiftTarget = -1;
    float turboPressure = 0.0f;
    float turboSpeed = 0.0f;
    float turboAcceleration = 0.0f;
    // The air the car drives through: its drag coefficient over its free-air one (below 1 in another car's
    // wake), between a minimum of 0 and a maximum of 1.
    float airStream = 1.0f;
    float airStreamMin = 0.0f;
    float airStreamMax = 1.0f;
    int32_t wheelCount = 0;
    // The two traction values of a wheel: the longitudinal force its tyre gives and the force its load and
    // grip allow (N).
    float traction[kCarRecordWheelCount][2] = {};
    // The two contact values of a wheel: its wheel state's grip value (1 while it touches the ground) and
    // grip weight (the ground's grip there).
    float contact[kCarRecordWheelCount][2] = {};
};

// The drive values of a car's physics vehicle (all 0 without one); read under the physics lock.
CarSoundDrive CarSoundReadDrive(const CarState& car);

// The tracking index of a camera id (0 to 6), or -1 for an id that does not track the car.
int32_t CarSoundTrackingIndex(int32_t cameraId);
// The physics vehicle's wheel behind wheel slot i (0 to 3) of a car with n wheels; -1 when there is none.
int32_t CarSoundWheelOfSlot(int32_t slot, int32_t wheelCount);
// The input block of a car for the view; fullCar reads the windows and doors of its display model.
void CarSoundFillInputs(const CarState& car, const CarSoundView& view, const CarSoundDrive& drive, bool fullCar,
                        VehicleSoundInputs& inputs);

// The service's fill: the view from the car hooks' current camera.
void CarSoundFill(void* car, VehicleSoundInputs& inputs, bool fullCar);
bool CarSoundDescribe(void* car, VehicleSoundCarInfo& info);
uint32_t CarSoundCategories(void* car);
int32_t CarSoundPhysicsState(void* car);

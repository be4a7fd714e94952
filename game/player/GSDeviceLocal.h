#pragma once
// Private to the device service: force feedback and the head tracker.

#include <cstdint>

// Creates, updates or releases the effects on the device that drives the steering action of the
// player's vehicle (vehicleKind -1 none, 0 car, 1 motorbike).
void GSDeviceForceFeedbackStep(int32_t vehicleKind);
void GSDeviceForceFeedbackRelease();

constexpr int32_t kHeadTrackerMissing = 4;  // what loading the client answers when it is not installed

// True when the tracker's client was loaded, verified and started.
bool GSDeviceHeadTrackerStart();
// The angles in radians; false when the tracker gave none.
bool GSDeviceHeadTrackerRead(float* yaw, float* pitch);
void GSDeviceHeadTrackerStop();

#pragma once
// The text of the input axes the device calibration found.

#include <cstdint>

class qvDev;
class qvDevDevice;

// The device's place in the library's device list (its table up to the first empty slot); the list's
// length when the device is not in it.
int32_t PhysicsDeviceListIndex(const qvDev& library, const qvDevDevice* device);
// "Detected : %s[%d] - %s - %s" for each of the count axes: device name, its list index, the axis
// name, "INVERT" or "NORMAL".
void PrintDetectedAxes(const qvDev& library, int32_t count, const qvDevDevice* const* devices,
                       const char* const* axes, const uint8_t* inverted);

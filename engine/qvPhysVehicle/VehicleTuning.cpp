/*
 * Owns the shared car and motorbike coefficient blocks and fills, clears or copies their
 * electronic parameters and vehicle-side tail.
 */
#include "qvPhysVehicle/VehicleTuning.h"

#include <cstdio>
#include <cstring>

HandlingTuning& GetHandlingTuning() {
    static HandlingTuning tuning;
    return tuning;
}

bool VehicleTuning::AddElectronicParam(const char* name, float value) {
    for (int i = 0; i < kElectronicParamCount; ++i) {
        // An empty name marks a free slot, so adding a null or empty name leaves its slot open to
        // the next call.
        if (electronicParamNames[i][0] == '\0') {
            snprintf(electronicParamNames[i], kElectronicParamNameSize, "%s", name ? name : "");
            electronicParamValues[i] = value;
            return true;
        }
    }
    return false;
}

void VehicleTuning::ClearElectronicParams() {
    memset(electronicParamNames, 0, sizeof electronicParamNames);
    memset(electronicParamValues, 0, sizeof electronicParamValues);
}

void VehicleTuning::ClearVehicleTail() {
    vehicleWord = 0;
    vehicleBytes[0] = 0;
    vehicleBytes[1] = 0;
    vehicleBytes[2] = 1;
    vehicleBytes[3] = 1;
    simulationTuning = 0;
    vehicleByte5 = 0;
    vehicleWords[0] = 0;
    vehicleWords[1] = 0;
}

void HandlingTuning::CopyCarOverBike() {
    // Copies the whole block, including the set's name in electronicParams; only the named slots
    // are then emptied.
    bike = car;
    bike.ClearElectronicParams();
}

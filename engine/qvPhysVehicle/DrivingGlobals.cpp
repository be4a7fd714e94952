/*
 * Keeps the one DrivingGlobals all callers share, built on first use.
 */
#include "qvPhysVehicle/DrivingGlobals.h"

DrivingGlobals& GetDrivingGlobals() {
    static DrivingGlobals globals;
    return globals;
}

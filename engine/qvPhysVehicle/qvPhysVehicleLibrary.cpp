/*
 * Defines the vehicle library's global descriptor, constructed during static initialisation.
 */
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"

qvPhysVehicleLibrary g_qvPhysVehicle;

qvPhysVehicleLibrary::qvPhysVehicleLibrary() : qvLibrary("qvPhysVehicle", 1, 1, 0, "Jun  7 2006", "14:21:29") {}

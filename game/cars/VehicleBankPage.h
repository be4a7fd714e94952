#pragma once
// The vehicle banks page of the debug menu: every bank set in use, brand models then traffic models,
// with the database's names, the set's instance count, its body bank and whether it is loaded.

#include "qvDebug/qvDebugMenu.h"

class CarResourcesPool;

extern const qvDebugPage g_vehicleBankPage;

// Prints the page for a pool of bank sets.
void VehicleBankPagePrint(qvDebugHandle handle, const CarResourcesPool& pool);
// Registers the page with the game's debug library, once.
void VehicleBankPageRegister();

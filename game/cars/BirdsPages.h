#pragma once
// The details service's page of the birds in the debug menu: its items point straight at the settings
// of the birds group, found among the service's groups by its type code ("bird"); without the group
// the page stays empty. "DISPLAY" prints the number of live birds.

#include "qvDebug/qvDebugMenu.h"

constexpr char kDetailsMenu[] = "Details";

void BirdsRegisterPages();
void FillBirdsPage(qvDebugHandle handle);
int ShowBirdCount(qvDebugHandle handle);  // "Number of birds\t: %d" at (10, 220) in colour 6

#pragma once
// The modes name the zone manager by its manager name.

#include "scenaric/ZoneManager.h"

using ZONE = ZoneManager;

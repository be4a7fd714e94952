/*
 * Sets the map's selection before calling the hook, so the owner is told afterwards.
 */
#include "hud/Spots.h"

#include "hud/MngMap.h"

bool Spots::Select(const CSpot* spot) {
    MngMap* map = MngMapInstance();
    if (!map) {
        return false;
    }
    map->SetSelectedSpot(spot);
    if (selectedHook) {
        selectedHook(owner);
    }
    return true;
}

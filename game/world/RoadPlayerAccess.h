#pragma once
// What the road network asks of the player's progression: whether a road's lock group is open and
// which parts of a road the player has opened. The player data lies above the world, so its owner
// registers the two readers; without them only lock group 0 is open and no part is.

#include <cstdint>

class CRoad;

struct RoadPlayerAccess {
    bool (*isLockGroupUnlocked)(int32_t lockGroup) = nullptr;
    // The base of the enciphered road-part blocks (block r for road r), null when there is none, and
    // the number of blocks: a road whose id has no block has no part opened.
    const uint8_t* (*roadPartMask)() = nullptr;
    uint32_t roadPartBlocks = 0;
};

void RoadSetPlayerAccess(const RoadPlayerAccess& access);
const RoadPlayerAccess& RoadGetPlayerAccess();

bool RoadIsUnlockedForPlayer(const CRoad* road);
bool RoadIsPartOpenedForPlayer(const CRoad* road, int32_t part);
// The road has a part the player opened: it counts as discovered.
bool RoadIsDiscoveredByPlayer(const CRoad* road);

#pragma once
// What the physics service reads of the streamed world's terrain: the height maps of the world's seven
// sector slots. The world registers itself (GServicePhysics::terrainWorld); without it there is no
// terrain and every terrain answer is kTerrainNoGround.

#include <cstdint>

#include "qvPhys/qvPhysTerrain.h"

constexpr int32_t kTerrainSectorSlots = 7;
constexpr float kHeightfieldBoxLow = -1000.0f;   // a heightfield's box along y
constexpr float kHeightfieldBoxHigh = 6000.0f;
constexpr int32_t kHeightfieldKind = 4;          // owner kind of heightfield bodies
constexpr float kHeightfieldFriction = 0.5f;

class PhysicsTerrainWorld {
public:
    // The height map of sector slot `slot` (0 to 6) when it has one placed; null otherwise.
    const qvPhysTerrainMap* GetSectorMap(int32_t slot) const {
        if (slot < 0 || slot >= kTerrainSectorSlots || !maps[slot] || !maps[slot]->terrainGrid.Present()) {
            return nullptr;
        }
        return maps[slot];
    }

    // The sector slots' height maps, null for none.
    const qvPhysTerrainMap* maps[kTerrainSectorSlots] = {};
};

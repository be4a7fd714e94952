#pragma once
// The sectors' placed objects meet the physics world here: an entry of a wanted cell whose object is
// named after a mechanism of the library gets that mechanism at its matrix, and loses it when its cell
// is no longer wanted or its sector goes.

#include <cstdint>

#include "world/SectorContent.h"

class PlacedCollisionSink : public SectorCollisionSink {
public:
    void AddCollisions(RenderEntry* const* entries, int32_t count) override;
    void RemoveCollision(uint64_t key, RenderEntry* entry) override;
};

PlacedCollisionSink& GetPlacedCollisionSink();

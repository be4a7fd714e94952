#pragma once
// What a sector's actor manager does for the sector's cells as the cars come and go: the actors of a
// cell that becomes wanted are placed, those of a cell no longer wanted released, and the placement
// entries of a wanted cell may each bring a scenaric actor of their object. The manager lies in the
// scenaric area above the world; the sector content reaches it through this interface.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class SectorCellActors {
public:
    virtual ~SectorCellActors() = default;
    virtual void ActivateCell(int32_t cell) = 0;
    virtual void ReleaseCell(int32_t cell) = 0;
    // An actor of the object's key (a template with that key), made for the entry of the newly wanted
    // cell at the position (world units); false when no template has that key.
    virtual bool CreateEntryActor(int32_t cell, uint64_t key, const qvMathVec& position) = 0;
};

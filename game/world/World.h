#pragma once
// The grid of the island: areas, each a grid of 768-unit sectors whose odd rows start 384 further
// along x, and the seven sector slots kept around the streaming position.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr float kSectorSize = 768.0f;
constexpr float kSectorHalf = 384.0f;
constexpr int kSectorSlots = 7;

// Area rows (z), area columns (x), and the sectors of an area: along z (Nz) first, along x (Nx).
struct WorldAreaGrid {
    int32_t areaRows = 0;
    int32_t areaColumns = 0;
    const int32_t* sectorsPerArea = nullptr;  // [Nz, Nx]
};

struct WorldCell {
    int32_t x = -1;  // area: ax; sector: sx
    int32_t z = -1;  // area: az; sector: sz
    bool operator==(const WorldCell&) const = default;
};

enum WorldSlotState : int32_t { kSlotEmpty = 0, kSlotLoaded = 1, kSlotBusy = 2, kSlotNoSector = 3 };

struct WorldSectorSlot {
    int32_t state = kSlotEmpty;
    WorldCell area;
    WorldCell sector;
};

class World {
public:
    // Rows and columns of sectors per area come from the grid record.
    void SetGrid(const WorldAreaGrid* record);

    bool GetAreaCoords(const qvMathVec& position, WorldCell* area) const;
    bool GetSectorCoords(const qvMathVec& position, WorldCell* area, WorldCell* sector) const;
    qvMathVec GetSectorOrigin(const WorldCell& area, const WorldCell& sector) const;
    bool IsInSector(const WorldSectorSlot& slot, const qvMathVec& position) const;
    // Directions 0, 1 (same row), 4, 5 (row below), 6, 7 (row above); others name no neighbour.
    bool GetNeighbourCell(const WorldCell& area, const WorldCell& sector, int direction, WorldCell* outArea,
                          WorldCell* outSector) const;
    int GetSlotDirection(const WorldSectorSlot& slot) const;
    WorldSectorSlot* FindSlotByCell(const WorldCell& area, const WorldCell& sector);
    // The first slot, in slot order, whose square holds the position.
    WorldSectorSlot* FindSectorSlot(const qvMathVec& position);
    bool IsPositionInRing(const qvMathVec& position) const;  // the centre first, then the others
    bool IsSlotLoaded(const WorldSectorSlot& slot) const;    // inside the per-area bounds and loaded

    int32_t sectorRowsPerArea = 0;
    int32_t sectorColumnsPerArea = 0;
    WorldSectorSlot slots[kSectorSlots];
    WorldSectorSlot* centre = nullptr;
    const WorldAreaGrid* grid = nullptr;
};

// The district names of the island, by sector.
struct MngDistrictTable {
    int32_t areaColumns = 0;
    int32_t sectorsPerRow = 0;
    const int32_t* const* areaLists = nullptr;  // [az * areaColumns + ax] -> [sz * sectorsPerRow + sx]
    int32_t areaListCount = 0;
    int32_t sectorsPerList = 0;
    int32_t nameCount = 0;
    const char* const* names = nullptr;
};

namespace MngDistrict {
// Null without a position; "Zuze" for a sector with no valid district index.
const char* GetName(const World& world, const MngDistrictTable* table, const qvMathVec* position);
}

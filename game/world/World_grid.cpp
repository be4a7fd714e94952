/*
 * Converts between world positions and cells of a two-level grid: areas made of sectors, where odd
 * sector rows sit half a sector further along x, like bricks. SetGrid supplies the sizes the
 * conversions read, so it has to come first. GetSectorCoords leads from a position to a cell,
 * GetSectorOrigin from a cell back to its corner, and IsInSector tests a slot's square.
 * GetNeighbourCell carries single steps over area borders, and GetSlotDirection searches it
 * backwards.
 */
#include <cmath>

#include "world/World.h"

namespace {

// Positions west or south of the grid origin fall outside: the divisions round down.
int32_t CellOf(float value) { return static_cast<int32_t>(std::floor(value / kSectorSize)); }

bool IsOdd(int32_t row) { return (row & 1) != 0; }

}  // namespace

void World::SetGrid(const WorldAreaGrid* record) {
    // Only the pointer is kept, so the record must outlive its use here. Rows come first in
    // sectorsPerArea, columns second; a missing record gives counts of 0, and GetAreaCoords then
    // answers false.
    grid = record;
    sectorRowsPerArea = record != nullptr && record->sectorsPerArea != nullptr ? record->sectorsPerArea[0] : 0;
    sectorColumnsPerArea = record != nullptr && record->sectorsPerArea != nullptr ? record->sectorsPerArea[1] : 0;
}

bool World::GetAreaCoords(const qvMathVec& position, WorldCell* area) const {
    if (grid == nullptr || sectorRowsPerArea <= 0 || sectorColumnsPerArea <= 0) {
        return false;
    }
    // Rounding down turns positions before the origin into negative cells, which the bounds test
    // rejects; a plain cast would turn -0.5 into 0 and accept them. The cell is written even when
    // the answer is false.
    area->x = static_cast<int32_t>(std::floor(position.x / (static_cast<float>(sectorColumnsPerArea) * kSectorSize)));
    area->z = static_cast<int32_t>(std::floor(position.z / (static_cast<float>(sectorRowsPerArea) * kSectorSize)));
    return area->x >= 0 && area->x < grid->areaColumns && area->z >= 0 && area->z < grid->areaRows;
}

bool World::GetSectorCoords(const qvMathVec& position, WorldCell* area, WorldCell* sector) const {
    if (!GetAreaCoords(position, area)) {
        return false;
    }
    const float areaWidth = static_cast<float>(sectorColumnsPerArea) * kSectorSize;
    const float areaDepth = static_cast<float>(sectorRowsPerArea) * kSectorSize;
    sector->z = CellOf(position.z - static_cast<float>(area->z) * areaDepth);
    if (!IsOdd(sector->z)) {
        sector->x = CellOf(position.x - static_cast<float>(area->x) * areaWidth);
    } else {
        // The first half sector of an odd row belongs to the area before it. With 4 columns, a
        // point 0.25 sectors into area 1 gives 0.25 - 0.5 < 0, so the area becomes 0 and the
        // column floor(4.25 - 0.5) = 3.
        if (position.x - kSectorHalf - static_cast<float>(area->x) * areaWidth < 0.0f) {
            // The shifted last sector of the previous area column.
            area->x -= 1;
            if (area->x < 0) {
                return false;
            }
        }
        sector->x = CellOf(position.x - kSectorHalf - static_cast<float>(area->x) * areaWidth);
    }
    return sector->x >= 0 && sector->x < sectorColumnsPerArea && sector->z >= 0 && sector->z < sectorRowsPerArea;
}

qvMathVec World::GetSectorOrigin(const WorldCell& area, const WorldCell& sector) const {
    float x = static_cast<float>(area.x * sectorColumnsPerArea + sector.x) * kSectorSize;
    if (IsOdd(sector.z)) {
        x += kSectorHalf;
    }
    const float z = static_cast<float>(area.z * sectorRowsPerArea + sector.z) * kSectorSize;
    return qvMathVec{x, 0.0f, z, 1.0f};
}

bool World::IsInSector(const WorldSectorSlot& slot, const qvMathVec& position) const {
    const qvMathVec origin = GetSectorOrigin(slot.area, slot.sector);
    // Both edges count as inside, so a point on a shared edge lies in two sectors and
    // FindSectorSlot answers the first such slot.
    return origin.x <= position.x && position.x <= origin.x + kSectorSize && origin.z <= position.z &&
           position.z <= origin.z + kSectorSize;
}

bool World::GetNeighbourCell(const WorldCell& area, const WorldCell& sector, int direction, WorldCell* outArea,
                             WorldCell* outSector) const {
    int32_t dx = 0;
    int32_t dz = 0;
    const bool odd = IsOdd(sector.z);
    // 0 and 1 step along +x and -x. 4 and 5 reach the two sectors at lower z, 6 and 7 those at
    // higher z, the even number lying towards +x. 2 and 3 are refused: the shifted rows leave no
    // single neighbour straight ahead.
    switch (direction) {
        case 0: dx = 1; break;
        case 1: dx = -1; break;
        case 4: dz = -1; dx = odd ? 1 : 0; break;
        case 5: dz = -1; dx = odd ? 0 : -1; break;
        case 6: dz = 1; dx = odd ? 1 : 0; break;
        case 7: dz = 1; dx = odd ? 0 : -1; break;
        default: return false;
    }
    WorldCell a = area;
    WorldCell s{sector.x + dx, sector.z + dz};
    // With 4 columns, x = -1 becomes 3 and the area drops by 1; both axes can wrap in one step.
    // Parity is that of the row inside its area, so the brick pattern continues across areas only
    // with an even row count.
    if (s.x >= sectorColumnsPerArea) {
        s.x = 0;
        a.x += 1;
    } else if (s.x < 0) {
        s.x = sectorColumnsPerArea - 1;
        a.x -= 1;
    }
    if (s.z >= sectorRowsPerArea) {
        s.z = 0;
        a.z += 1;
    } else if (s.z < 0) {
        s.z = sectorRowsPerArea - 1;
        a.z -= 1;
    }
    if (grid == nullptr || a.x < 0 || a.x >= grid->areaColumns || a.z < 0 || a.z >= grid->areaRows) {
        *outArea = WorldCell{};
        *outSector = WorldCell{};
        return false;
    }
    *outArea = a;
    *outSector = s;
    return true;
}

int World::GetSlotDirection(const WorldSectorSlot& slot) const {
    if (centre == nullptr) {
        return -1;
    }
    // The centre itself and cells that do not touch it match no direction and give -1.
    for (int direction = 0; direction < 8; ++direction) {
        WorldCell area;
        WorldCell sector;
        if (GetNeighbourCell(centre->area, centre->sector, direction, &area, &sector) && area == slot.area &&
            sector == slot.sector) {
            return direction;
        }
    }
    return -1;
}

WorldSectorSlot* World::FindSlotByCell(const WorldCell& area, const WorldCell& sector) {
    for (WorldSectorSlot& slot : slots) {
        if (slot.area == area && slot.sector == sector) {
            return &slot;
        }
    }
    return nullptr;
}

WorldSectorSlot* World::FindSectorSlot(const qvMathVec& position) {
    for (WorldSectorSlot& slot : slots) {
        if (IsInSector(slot, position)) {
            return &slot;
        }
    }
    return nullptr;
}

bool World::IsPositionInRing(const qvMathVec& position) const {
    if (centre != nullptr && IsInSector(*centre, position)) {
        return true;
    }
    for (const WorldSectorSlot& slot : slots) {
        if (&slot != centre && IsInSector(slot, position)) {
            return true;
        }
    }
    return false;
}

bool World::IsSlotLoaded(const WorldSectorSlot& slot) const {
    return slot.sector.x >= 0 && slot.sector.x < sectorColumnsPerArea && slot.sector.z >= 0 &&
           slot.sector.z < sectorRowsPerArea && slot.State() == kSlotLoaded;
}

const char* MngDistrictTable::GetName(const World& world, const MngDistrictTable* table, const qvMathVec* position) {
    if (position == nullptr) {
        return nullptr;
    }
    static const char kFallback[] = "Zuze";
    WorldCell area;
    WorldCell sector;
    if (table == nullptr || !world.GetSectorCoords(*position, &area, &sector)) {
        return nullptr;
    }
    // Both indices run row by row: with 8 area columns, area x = 3, z = 2 is list 2 * 8 + 3 = 19.
    // The strides come from the table, not from the world's grid, hence the range checks before
    // any read.
    const int32_t listIndex = area.z * table->areaColumns + area.x;
    const int32_t entry = sector.z * table->sectorsPerRow + sector.x;
    if (table->areaLists == nullptr || listIndex < 0 || listIndex >= table->areaListCount || entry < 0 ||
        entry >= table->sectorsPerList || table->areaLists[listIndex] == nullptr) {
        return kFallback;
    }
    const int32_t district = table->areaLists[listIndex][entry];
    if (district >= 0 && district < table->nameCount && table->names != nullptr) {
        return table->names[district];
    }
    return kFallback;
}

#include <cstdio>
#include <initializer_list>

#include "data/GSFile.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

struct ShiftRow {
    int32_t far[3];
    int32_t near[3];
};

// Which old neighbours are recycled into which new ones when the centre moves one sector.
ShiftRow ShiftRowOf(int32_t direction) {
    switch (direction) {
    case 0: return {{5, 1, 7}, {0, 4, 6}};
    case 1: return {{4, 0, 6}, {1, 5, 7}};
    case 4: return {{1, 7, 6}, {4, 5, 0}};
    case 5: return {{0, 6, 7}, {5, 4, 1}};
    case 6: return {{4, 5, 1}, {6, 7, 0}};
    case 7: return {{4, 5, 0}, {7, 6, 1}};
    default: return {{-1, -1, -1}, {-1, -1, -1}};
    }
}

bool IsHidden(uint8_t v) { return v == 255 || v == 254; }

}  // namespace

bool (*World::interiorSceneLoaded)() = nullptr;

int32_t WorldSectorSlot::State() const { return unit != nullptr ? unit->state.load() : state; }

void World::SetStreamingEnabled(bool flag) {
    streamSectors = flag ? 1 : 0;
    if (flag) {
        GetWorldPosTracker().Update();
    }
}

void World::AssignSectorSlot(WorldSectorSlot& slot, const WorldCell& area, const WorldCell& sector) {
    if (slot.unit != nullptr) {
        slot.unit->Unload();
    }
    const bool inside = grid != nullptr && area.x >= 0 && area.x < grid->areaColumns && area.z >= 0 &&
                        area.z < grid->areaRows && sector.x >= 0 && sector.x < sectorColumnsPerArea &&
                        sector.z >= 0 && sector.z < sectorRowsPerArea;
    if (!inside) {
        slot.area = WorldCell{};
        slot.sector = WorldCell{};
        slot.state = kSlotNoSector;
        if (slot.unit != nullptr) {
            slot.unit->state = kSectorNoBank;
        }
        return;
    }
    char path[96];
    char name[kSectorNameSize];
    snprintf(path, sizeof path, "Area-%d\\Area-%d-%d\\Sector-%d-%d-%d-%d", area.x, area.x, area.z, area.x, area.z,
             sector.x, sector.z);
    snprintf(name, sizeof name, "Sector-%d-%d-%d-%d", area.x, area.z, sector.x, sector.z);
    const qvMathVec origin = GetSectorOrigin(area, sector);
    if (slot.unit != nullptr) {
        slot.unit->Load(name, path, static_cast<float>(sectorColumnsPerArea * area.x) * kSectorSize,
                        static_cast<float>(sectorRowsPerArea * area.z) * kSectorSize, origin.x, origin.z,
                        kSectorCellSize, loadParameter, level.get());
    } else {
        slot.state = kSlotBusy;
    }
    ++loadsRequested;
    slot.value = level ? level->GetSectorValue(area, sector) : 0;
    slot.area = area;
    slot.sector = sector;
}

bool World::AnySlotBusy() const {
    for (const WorldSectorSlot& slot : slots) {
        if (slot.State() == kSlotBusy) {
            return true;
        }
    }
    return false;
}

void World::WaitBusySlots() {
    if (AnySlotBusy()) {
        GetFileService().WaitPendingLoads();
    }
}

bool World::BuildRing(const WorldCell& area, const WorldCell& sector, int32_t parameter) {
    if (ringValid) {
        return false;
    }
    loadParameter = parameter;
    centre = &slots[kSectorSlots - 1];
    AssignSectorSlot(*centre, area, sector);
    GetFileService().WaitPendingLoads();
    int32_t next = 0;
    for (int32_t direction = 0; direction < 8 && next < kSectorSlots - 1; ++direction) {
        if (direction == 2 || direction == 3) {
            continue;
        }
        WorldCell a;
        WorldCell s;
        if (GetNeighbourCell(area, sector, direction, &a, &s)) {
            AssignSectorSlot(slots[next], a, s);
        } else {
            AssignSectorSlot(slots[next], WorldCell{}, WorldCell{});
        }
        ++next;
    }
    ringValid = 1;
    drawSectors = 1;
    drawOffRequest = 0;
    return true;
}

void World::ShiftRing(int32_t direction, const WorldCell& area, const WorldCell& sector) {
    if (centre == nullptr) {
        return;
    }
    const ShiftRow row = ShiftRowOf(direction);
    const WorldCell oldArea = centre->area;
    const WorldCell oldSector = centre->sector;
    for (int32_t k = 0; k < 3 && row.far[k] >= 0; ++k) {
        WorldCell fa;
        WorldCell fs;
        if (!GetNeighbourCell(oldArea, oldSector, row.far[k], &fa, &fs)) {
            continue;
        }
        WorldSectorSlot* old = FindSlotByCell(fa, fs);
        if (old == nullptr) {
            continue;
        }
        WorldCell na;
        WorldCell ns;
        if (GetNeighbourCell(area, sector, row.near[k], &na, &ns)) {
            AssignSectorSlot(*old, na, ns);
        } else {
            AssignSectorSlot(*old, WorldCell{}, WorldCell{});
        }
    }
    WorldSectorSlot* now = FindSlotByCell(area, sector);
    if (now != nullptr) {
        centre = now;
    }
}

void World::ResetRing() {
    if (!ringValid) {
        return;
    }
    WaitBusySlots();
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit != nullptr) {
            slot.unit->Unload();
        }
        slot.state = kSlotEmpty;
        slot.area = WorldCell{};
        slot.sector = WorldCell{};
    }
    ringValid = 0;
}

bool World::UpdateRing(const qvMathVec& at) {
    if (!streamSectors) {
        return false;
    }
    if (AnySlotBusy()) {
        return true;
    }
    if (ringValid && centre != nullptr) {
        if (IsInSector(*centre, at)) {
            shiftDelay = 0;
            return false;
        }
        if (interiorSceneLoaded != nullptr && interiorSceneLoaded()) {
            ++shiftDelay;
            if (shiftDelay <= kRingShiftDelay) {
                return false;
            }
        } else {
            shiftDelay = kRingShiftDelay + 1;
        }
        WaitBusySlots();
        for (WorldSectorSlot& slot : slots) {
            if (&slot == centre || slot.area.x < 0 || !IsInSector(slot, at)) {
                continue;
            }
            const int32_t direction = GetSlotDirection(slot);
            WorldCell a;
            WorldCell s;
            if (direction >= 0 && GetNeighbourCell(centre->area, centre->sector, direction, &a, &s)) {
                ShiftRing(direction, a, s);
            }
            return true;
        }
        ResetRing();
    }
    WorldCell a;
    WorldCell s;
    if (GetSectorCoords(at, &a, &s)) {
        BuildRing(a, s, loadParameter);
    }
    return true;
}

int32_t World::DrawSlots(const qvMathVec& camera) {
    int32_t drawn = 0;
    if (drawSectors && centre != nullptr) {
        for (WorldSectorSlot& slot : slots) {
            if (slot.unit != nullptr) {
                drawn += slot.unit->Draw(camera);
            }
        }
    }
    if (drawOffRequest) {
        drawSectors = 0;
        drawOffRequest = 0;
    }
    return drawn;
}

void World::UpdateSlots(float dt, float t) {
    if (centre == nullptr) {
        return;
    }
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit == nullptr) {
            continue;
        }
        slot.unit->Update(dt, t, position);
        if (slot.unit->IsInstalled() && !slot.unit->areaLinked && areaRing) {
            Area* area = areaRing->FindSlot(slot.area);
            if (area != nullptr && area->IsInstalled()) {
                slot.unit->areaLinked = 1;
            }
        }
    }
}

void World::StitchSectorEdges(int32_t relation, WorldSectorSlot& a, WorldSectorSlot& b) {
    if (a.area.x < 0 || b.area.x < 0 || a.State() != kSlotLoaded || b.State() != kSlotLoaded || a.unit == nullptr ||
        b.unit == nullptr || !a.unit->heightmap || !b.unit->heightmap) {
        return;
    }
    const WorldTileGrid ga = a.unit->heightmap->TileLevels();
    const WorldTileGrid gb = b.unit->heightmap->TileLevels();
    if (ga.bytes == nullptr || gb.bytes == nullptr || ga.columns != gb.columns || ga.rows != gb.rows) {
        return;
    }
    auto agree = [](uint8_t* p, uint8_t* q) {
        const uint8_t x = *p > 4 ? 4 : *p;
        const uint8_t y = *q > 4 ? 4 : *q;
        if (x != y) {
            *p = 4;
            *q = 4;
        }
    };
    const int32_t half = ga.columns >> 1;
    switch (relation) {
    case 0:
    case 1:
        for (int32_t row = 0; row < ga.rows; ++row) {
            if (relation == 0) {
                agree(ga.At(ga.columns, row), gb.At(-1, row));
            } else {
                agree(ga.At(-1, row), gb.At(gb.columns, row));
            }
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        const bool below = relation == 4 || relation == 5;
        const int32_t rowA = below ? -1 : ga.rows;
        const int32_t rowB = below ? gb.rows : -1;
        const bool aFromMiddle = relation == 4 || relation == 6;
        for (int32_t i = 0; i < half; ++i) {
            agree(ga.At((aFromMiddle ? half : 0) + i, rowA), gb.At((aFromMiddle ? 0 : half) + i, rowB));
        }
        break;
    }
    default:
        break;
    }
}

void World::StitchRing() {
    if (!streamSectors || centre == nullptr) {
        return;
    }
    WorldSectorSlot* byDirection[8] = {};
    for (WorldSectorSlot& slot : slots) {
        if (&slot == centre) {
            continue;
        }
        const int32_t direction = GetSlotDirection(slot);
        if (direction >= 0) {
            byDirection[direction] = &slot;
            StitchSectorEdges(direction, *centre, slot);
        }
    }
    static constexpr int32_t kPairs[6][3] = {{5, 4, 0}, {4, 0, 6}, {0, 6, 7}, {6, 7, 1}, {7, 1, 5}, {1, 5, 4}};
    for (const auto& pair : kPairs) {
        if (byDirection[pair[0]] != nullptr && byDirection[pair[1]] != nullptr) {
            StitchSectorEdges(pair[2], *byDirection[pair[0]], *byDirection[pair[1]]);
        }
    }
}

void World::MarkMissingNeighbour(int32_t direction) {
    if (areaRing) {
        MarkAreaSide(areaRing->current, direction);
    }
}

// The world-level tile of the area's neighbour cell becomes level 0 and the area's line on that side
// level 4: a coarser piece meets it there.
void World::MarkAreaSide(Area* area, int32_t direction) {
    if (area == nullptr || !area->heightmap || area->cell.x < 0) {
        return;
    }
    WorldCell n;
    if (AreaNeighbourCell(*grid, area->cell, direction, &n) && level && level->heightmap) {
        const WorldTileGrid world = level->heightmap->TileLevels();
        if (world.bytes != nullptr && n.x < world.columns && n.z < world.rows && !IsHidden(*world.At(n.x, n.z))) {
            *world.At(n.x, n.z) = 0;
        }
    }
    const WorldTileGrid g = area->heightmap->TileLevels();
    if (g.bytes == nullptr) {
        return;
    }
    auto mark = [](uint8_t* p) {
        if (!IsHidden(*p)) {
            *p = 4;
        }
    };
    switch (direction) {
    case kAreaEast:
        for (int32_t y = 0; y < g.rows; ++y) mark(g.At(g.columns, y));
        break;
    case kAreaWest:
        for (int32_t y = 0; y < g.rows; ++y) mark(g.At(0, y));
        break;
    case kAreaSouth:
        for (int32_t x = 0; x < g.columns; ++x) mark(g.At(x, g.rows));
        break;
    case kAreaNorth:
        for (int32_t x = 0; x < g.columns; ++x) mark(g.At(x, 0));
        break;
    default:
        break;
    }
}

void World::MarkSectorBorders() {
    if (!areaRing || areaRing->current == nullptr || !areaRing->streamAreas || !streamSectors || centre == nullptr ||
        centre->unit == nullptr || !centre->unit->IsInstalled() || !centre->unit->heightmap) {
        return;
    }
    const WorldTileGrid g = centre->unit->heightmap->TileLevels();
    if (g.bytes == nullptr) {
        return;
    }
    auto mark = [](uint8_t* p, uint8_t level) {
        if (!IsHidden(*p)) {
            *p = level;
        }
    };
    const int32_t half = g.columns >> 1;
    for (int32_t direction : {0, 1, 4, 5, 6, 7}) {
        WorldCell a;
        WorldCell s;
        if (!GetNeighbourCell(centre->area, centre->sector, direction, &a, &s)) {
            continue;
        }
        const WorldSectorSlot* n = FindSlotByCell(a, s);
        if (n != nullptr && n->unit != nullptr && n->unit->IsInstalled()) {
            continue;
        }
        switch (direction) {
        case 0:
        case 1:
            for (int32_t y = 0; y < g.rows; ++y) mark(g.At(direction == 0 ? g.columns - 1 : 0, y), 4);
            break;
        default: {
            const int32_t row = direction == 4 || direction == 5 ? 0 : g.rows - 1;
            const int32_t first = direction == 4 || direction == 6 ? half : 0;
            for (int32_t i = 0; i < half; ++i) mark(g.At(first + i, row), 4);
            break;
        }
        }
        Area* holder = areaRing->FindSlot(a);
        if (holder != nullptr && holder->IsInstalled() && holder->heightmap) {
            const WorldTileGrid ga = holder->heightmap->TileLevels();
            const int32_t x0 = 2 * s.x + (s.z & 1);
            for (int32_t y = 2 * s.z; y <= 2 * s.z + 1 && ga.bytes != nullptr && y < ga.rows; ++y) {
                for (int32_t x = x0; x <= x0 + 1 && x < ga.columns; ++x) {
                    mark(ga.At(x, y), 1);
                }
            }
        }
    }
}

namespace {

// The facing tiles of two areas, b lying in `direction` (east, west, south or north) of a, take the
// larger level of the two where both are drawn.
void EqualiseFacing(Area* a, Area* b, int32_t direction) {
    if (a == nullptr || b == nullptr || !a->IsInstalled() || !b->IsInstalled() || !a->heightmap || !b->heightmap) {
        return;
    }
    const WorldTileGrid ga = a->heightmap->TileLevels();
    const WorldTileGrid gb = b->heightmap->TileLevels();
    if (ga.bytes == nullptr || gb.bytes == nullptr || ga.columns != gb.columns || ga.rows != gb.rows) {
        return;
    }
    const bool alongRows = direction == kAreaEast || direction == kAreaWest;
    const int32_t length = alongRows ? ga.rows : ga.columns;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t* p = nullptr;
        uint8_t* q = nullptr;
        switch (direction) {
        case kAreaEast: p = ga.At(ga.columns - 1, i); q = gb.At(0, i); break;
        case kAreaWest: p = ga.At(0, i); q = gb.At(gb.columns - 1, i); break;
        case kAreaSouth: p = ga.At(i, ga.rows - 1); q = gb.At(i, 0); break;
        default: p = ga.At(i, 0); q = gb.At(i, gb.rows - 1); break;
        }
        if (!IsHidden(*p) && !IsHidden(*q)) {
            const uint8_t high = *p > *q ? *p : *q;
            *p = high;
            *q = high;
        }
    }
}

void CopyBorders(Area* area) {
    if (area == nullptr || !area->IsInstalled() || !area->heightmap) {
        return;
    }
    const WorldTileGrid g = area->heightmap->TileLevels();
    if (g.bytes == nullptr || g.columns < 1 || g.rows < 1) {
        return;
    }
    auto copy = [](uint8_t* to, const uint8_t* from) {
        if (!IsHidden(*to)) {
            *to = *from;
        }
    };
    for (int32_t y = 0; y < g.rows; ++y) {
        copy(g.At(-1, y), g.At(0, y));
        copy(g.At(g.columns, y), g.At(g.columns - 1, y));
    }
    for (int32_t x = -1; x <= g.columns; ++x) {
        copy(g.At(x, -1), g.At(x < 0 ? 0 : x >= g.columns ? g.columns - 1 : x, 0));
        copy(g.At(x, g.rows), g.At(x < 0 ? 0 : x >= g.columns ? g.columns - 1 : x, g.rows - 1));
    }
}

}  // namespace

void World::StitchAreaBorders() {
    if (!areaRing || areaRing->current == nullptr) {
        return;
    }
    for (const std::unique_ptr<Area>& area : areaRing->slots) {
        CopyBorders(area.get());
    }
    Area* current = areaRing->current;
    for (int32_t direction : {kAreaEast, kAreaWest, kAreaSouth, kAreaNorth}) {
        EqualiseFacing(current, areaRing->FindNeighbourSlot(direction), direction);
    }
    // Neighbours sharing an edge: (first, second, where the second lies from the first).
    static constexpr int32_t kPairs[8][3] = {
        {kAreaWest, kAreaNorthWest, kAreaNorth},  {kAreaNorthWest, kAreaNorth, kAreaEast},
        {kAreaNorth, kAreaNorthEast, kAreaEast},  {kAreaNorthEast, kAreaEast, kAreaSouth},
        {kAreaEast, kAreaSouthEast, kAreaSouth},  {kAreaSouthEast, kAreaSouth, kAreaWest},
        {kAreaSouth, kAreaSouthWest, kAreaWest},  {kAreaSouthWest, kAreaWest, kAreaNorth},
    };
    for (const auto& pair : kPairs) {
        EqualiseFacing(areaRing->FindNeighbourSlot(pair[0]), areaRing->FindNeighbourSlot(pair[1]), pair[2]);
    }
}

void World::MarkOuterEdges() {
    if (!areaRing || areaRing->current == nullptr || !areaRing->streamAreas || !level || !level->heightmap ||
        !level->heightmap->IsInstalled()) {
        return;
    }
    auto missing = [this](int32_t direction) {
        Area* a = areaRing->FindNeighbourSlot(direction);
        return a == nullptr || !a->IsInstalled();
    };
    auto outer = [this](int32_t direction, std::initializer_list<int32_t> always) {
        Area* a = areaRing->FindNeighbourSlot(direction);
        if (a == nullptr || !a->IsInstalled()) {
            return static_cast<Area*>(nullptr);
        }
        for (int32_t side : always) {
            MarkAreaSide(a, side);
        }
        return a;
    };
    if (Area* w = outer(kAreaWest, {kAreaWest})) {
        if (missing(kAreaNorthWest)) MarkAreaSide(w, kAreaNorth);
        if (missing(kAreaSouthWest)) MarkAreaSide(w, kAreaSouth);
    }
    if (Area* n = outer(kAreaNorth, {kAreaNorth})) {
        if (missing(kAreaNorthWest)) MarkAreaSide(n, kAreaWest);
        if (missing(kAreaNorthEast)) MarkAreaSide(n, kAreaEast);
    }
    if (Area* e = outer(kAreaEast, {kAreaEast})) {
        if (missing(kAreaNorthEast)) MarkAreaSide(e, kAreaNorth);
        if (missing(kAreaSouthEast)) MarkAreaSide(e, kAreaSouth);
    }
    if (Area* s = outer(kAreaSouth, {kAreaSouth})) {
        if (missing(kAreaSouthEast)) MarkAreaSide(s, kAreaEast);
        if (missing(kAreaSouthWest)) MarkAreaSide(s, kAreaWest);
    }
    outer(kAreaNorthWest, {kAreaNorth, kAreaWest});
    outer(kAreaNorthEast, {kAreaNorth, kAreaEast});
    outer(kAreaSouthEast, {kAreaSouth, kAreaEast});
    outer(kAreaSouthWest, {kAreaSouth, kAreaWest});
}

void World::CoverSectors() {
    if (!areaRing || areaRing->current == nullptr || !drawSectors) {
        return;
    }
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit == nullptr || !slot.unit->IsInstalled() || !slot.unit->heightmap ||
            !slot.unit->heightmap->IsInstalled()) {
            continue;
        }
        Area* area = areaRing->FindSlot(slot.area);
        if (area == nullptr || !area->IsInstalled() || !area->heightmap) {
            continue;
        }
        const WorldTileGrid g = area->heightmap->TileLevels();
        if (g.bytes == nullptr) {
            continue;
        }
        Area* east = areaRing->FindNeighbourSlot(kAreaEast);
        WorldCell eastCell;
        if (AreaNeighbourCell(*grid, slot.area, kAreaEast, &eastCell)) {
            east = areaRing->FindSlot(eastCell);
        }
        const int32_t first = 2 * slot.sector.x + (slot.sector.z & 1);
        for (int32_t row = 2 * slot.sector.z; row <= 2 * slot.sector.z + 1 && row < g.rows; ++row) {
            for (int32_t column = first; column <= first + 1; ++column) {
                if (column < g.columns) {
                    *g.At(column, row) = 255;
                } else if (east != nullptr && east->IsInstalled() && east->heightmap) {
                    const WorldTileGrid ge = east->heightmap->TileLevels();
                    if (ge.bytes != nullptr) {
                        *ge.At(column - g.columns, row) = 255;
                    }
                }
            }
        }
    }
}

void World::CoverWorldLevel() {
    if (!areaRing || !areaRing->draw || !level || !level->heightmap || !level->heightmap->IsInstalled()) {
        return;
    }
    const WorldTileGrid g = level->heightmap->TileLevels();
    if (g.bytes == nullptr) {
        return;
    }
    for (int32_t y = 0; y < g.rows; ++y) {
        for (int32_t x = 0; x < g.columns; ++x) {
            if (x >= grid->areaColumns || y >= grid->areaRows) {
                *g.At(x, y) = 255;
            }
        }
    }
    for (const std::unique_ptr<Area>& area : areaRing->slots) {
        if (area && area->IsInstalled() && area->cell.x >= 0 && area->cell.x < g.columns && area->cell.z < g.rows) {
            *g.At(area->cell.x, area->cell.z) = 255;
        }
    }
}

void World::RunSeams() {
    if (areaRing && areaRing->current != nullptr) {
        for (int32_t direction : {kAreaWest, kAreaEast, kAreaNorth, kAreaSouth}) {
            Area* n = areaRing->FindNeighbourSlot(direction);
            if (n == nullptr || !n->IsInstalled()) {
                MarkMissingNeighbour(direction);
            }
        }
    }
    CoverSectors();
    CoverWorldLevel();
    StitchRing();
    MarkSectorBorders();
    StitchAreaBorders();
    MarkOuterEdges();
}

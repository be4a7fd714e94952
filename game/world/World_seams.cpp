// The terrain seams between the levels of detail, run every frame after the rings moved: the world
// level and the areas hide what finer pieces cover, and the tile levels agree where pieces meet.

#include <initializer_list>

#include "world/Area.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

// 255 is what the cover steps write into tiles that finer terrain replaces. Marking and levelling
// steps must leave both values alone, or a covered tile would be drawn again beneath the finer
// piece.
bool IsHidden(uint8_t v) { return v == 255 || v == 254; }

}  // namespace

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
    // The world level has one tile per area, so the neighbour's cell is also its tile index. At
    // the edge of the grid there is no neighbour, and only the area's own line is marked.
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
    // A tile grid has a border line around its own tiles, at index -1 and at columns or rows. East
    // and south mark that border, west and north the first line of the area's own tiles.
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
    // Works only while both areas and sectors stream and the centre sector is installed, because
    // its tiles are the ones to mark.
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
        // Beyond the edge of the grid no sector can arrive, so that side keeps its levels.
        if (!GetNeighbourCell(centre->area, centre->sector, direction, &a, &s)) {
            continue;
        }
        const WorldSectorSlot* n = FindSlotByCell(a, s);
        // An installed neighbour meets the centre at its own detail, which StitchRing has already
        // matched; only the sides where the area shows through go on.
        if (n != nullptr && n->unit != nullptr && n->unit->IsInstalled()) {
            continue;
        }
        switch (direction) {
        case 0:
        case 1:
            for (int32_t y = 0; y < g.rows; ++y) mark(g.At(direction == 0 ? g.columns - 1 : 0, y), 4);
            break;
        default: {
            // The missing sector touches half of the edge. With 8 columns, direction 4 marks
            // columns 4 to 7 of row 0, and direction 7 marks columns 0 to 3 of the last row.
            const int32_t row = direction == 4 || direction == 5 ? 0 : g.rows - 1;
            const int32_t first = direction == 4 || direction == 6 ? half : 0;
            for (int32_t i = 0; i < half; ++i) mark(g.At(first + i, row), 4);
            break;
        }
        }
        Area* holder = areaRing->FindSlot(a);
        if (holder != nullptr && holder->IsInstalled() && holder->heightmap) {
            const WorldTileGrid ga = holder->heightmap->TileLevels();
            // A sector covers two by two area tiles, and an odd row starts one tile later. Sector
            // x = 1, z = 3 covers columns 3 and 4 of rows 6 and 7. A column past the area's last
            // one is left out here.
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
    // Null is accepted because FindNeighbourSlot's answers are passed in unchecked.
    if (a == nullptr || b == nullptr || !a->IsInstalled() || !b->IsInstalled() || !a->heightmap || !b->heightmap) {
        return;
    }
    const WorldTileGrid ga = a->heightmap->TileLevels();
    const WorldTileGrid gb = b->heightmap->TileLevels();
    if (ga.bytes == nullptr || gb.bytes == nullptr || ga.columns != gb.columns || ga.rows != gb.rows) {
        return;
    }
    // An edge facing east or west is walked by rows, one facing south or north by columns. The
    // tiles compared are the areas' own outermost ones, not the border copies.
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
        // Levels 1 and 3 both become 3. A pair with a hidden tile is skipped, since 255 would win
        // the comparison and hide its partner as well.
        if (!IsHidden(*p) && !IsHidden(*q)) {
            const uint8_t high = *p > *q ? *p : *q;
            *p = high;
            *q = high;
        }
    }
}

// Fills the border line around an area with the levels of the edge tiles next to it, so the border
// does not keep levels from earlier marks.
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
    // Running from -1 to columns includes the four corners. There x is clamped to the nearest
    // tile, so the corner at (-1, -1) takes the level of tile (0, 0).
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
    // The current area is matched with its four straight neighbours first, then the neighbours
    // with one another going round the ring.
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

// Gives the outer rim of the installed areas its coarse level. The current area's own open sides
// are not handled here but by MarkMissingNeighbour in RunSeams.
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
        // The sides in this list face away from the ring, so they are marked whenever the area is
        // installed.
        for (int32_t side : always) {
            MarkAreaSide(a, side);
        }
        return a;
    };
    if (Area* w = outer(kAreaWest, {kAreaWest})) {
        // The west area's north side normally meets the north-west area; it belongs to the rim
        // only while that one is not installed. The other straight neighbours follow the same
        // pattern.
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
    // A corner area has two outward sides. The sides facing its ring neighbours are left to
    // EqualiseFacing.
    outer(kAreaNorthWest, {kAreaNorth, kAreaWest});
    outer(kAreaNorthEast, {kAreaNorth, kAreaEast});
    outer(kAreaSouthEast, {kAreaSouth, kAreaEast});
    outer(kAreaSouthWest, {kAreaSouth, kAreaWest});
}

void World::CoverSectors() {
    // With sector drawing off, the area tiles must stay visible, or holes would appear where the
    // sectors stood.
    if (!areaRing || areaRing->current == nullptr || !drawSectors) {
        return;
    }
    for (WorldSectorSlot& slot : slots) {
        // The sector and its heightmap must both be installed before the coarser tiles go,
        // otherwise nothing would be drawn in their place.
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
        // The eastern area is looked up from the slot's own area, because a ring slot need not lie
        // in the current one.
        if (AreaNeighbourCell(*grid, slot.area, kAreaEast, &eastCell)) {
            east = areaRing->FindSlot(eastCell);
        }
        // Sector x = 3, z = 1 starts at column 7 and covers 7 and 8. If the area has 8 columns,
        // the second lies in the next area, as its column 8 - 8 = 0.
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
            // The heightmap may have more tiles than the grid has areas; the surplus is hidden.
            if (x >= grid->areaColumns || y >= grid->areaRows) {
                *g.At(x, y) = 255;
            }
        }
    }
    for (const std::unique_ptr<Area>& area : areaRing->slots) {
        // Only installed areas hide their world tile, so the coarse terrain stays visible until an
        // area can replace it.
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
    // Covering comes before the steps that compare or copy area levels, so that hidden tiles are
    // already known and do not raise the levels of their neighbours.
    CoverSectors();
    CoverWorldLevel();
    StitchRing();
    MarkSectorBorders();
    StitchAreaBorders();
    // Runs after StitchAreaBorders, whose border copies would otherwise overwrite the marks on the
    // east and south lines.
    MarkOuterEdges();
}

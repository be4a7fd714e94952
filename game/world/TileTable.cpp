/*
 * Keeps a fixed table of the squares a sector is divided into, from 48-unit tiles up to the whole
 * sector, and works out from it their centres and a distance measure for level of detail.
 * UpdateMetaTiles condenses a tile grid into visibility flags for the larger squares, each level
 * from the one below. The debug part shares one state: page actions change it, and
 * ApplyTileDebugFilters uses it to blank the grid and flags. Running UpdateMetaTiles after those
 * filters would overwrite the chosen meta tile.
 */
#include "world/TileTable.h"

#include <cstdio>
#include <cstring>

namespace {

TileCell g_cells[kTileCells];
bool g_built = false;

// Squared bounding radii of the cells, by size.
constexpr float kTileRadius2 = 1151.978f;
// Each is about twice the square of half the side, the squared half diagonal: for 96 units, 2 * 48
// * 48 = 4608.
constexpr float kMeta96Radius2 = 4607.912f;
constexpr float kMeta192Radius2 = 18431.646f;
constexpr float kMeta384Radius2 = 73726.586f;
constexpr float kSectorRadius2 = 294906.34f;

// The sizes follow one another in a single index range, smallest first; GetLodMetric finds the
// size of a cell from these limits.
constexpr int kFirst96 = kTileCount;      // 324
constexpr int kFirst192 = kFirst96 + 64;  // 388
constexpr int kFirst384 = kFirst192 + 16;  // 404
constexpr int kWholeSector = kFirst384 + 4;  // 408

// The highest selectable tile and meta-tile indices of the debug page.
constexpr int32_t kMaxDebugTile = kTileCount - 1;
constexpr int32_t kMaxDebugMeta = kMetaTileFlags - 1;
constexpr int32_t kMaxDebugHeightmap = 12;

void Set(int index, int column, int row, float size) {
    g_cells[index] = TileCell{static_cast<float>(column) * size, static_cast<float>(row) * size, size * 0.5f};
}

int Clamp(int index) { return index < 0 ? 0 : (index >= kTileCells ? kTileCells - 1 : index); }

}  // namespace

float TileTable::lodFactor = 1.0f;

void TileTable::Build() {
    for (int i = 0; i < kTileCount; ++i) {
        // The tile grid is 18 wide with a border tile on each side, so columns and rows start at
        // -1: index 0 lies at (-48, -48), and index 19 is the sector's first tile at (0, 0).
        Set(i, i % kTileGridSide - 1, i / kTileGridSide - 1, 48.0f);
    }
    for (int k = 0; k < 64; ++k) {
        Set(kFirst96 + k, k % 8, k / 8, 96.0f);
    }
    for (int k = 0; k < 16; ++k) {
        Set(kFirst192 + k, k % 4, k / 4, 192.0f);
    }
    for (int k = 0; k < 4; ++k) {
        Set(kFirst384 + k, k % 2, k / 2, 384.0f);
    }
    Set(kWholeSector, 0, 0, 768.0f);
    g_built = true;
}

bool TileTable::IsBuilt() { return g_built; }

// Fills the table at the first use, so no set-up call is needed; an index out of range gives the
// first or last cell.
const TileCell& TileTable::Cell(int index) {
    if (!g_built) {
        Build();
    }
    return g_cells[Clamp(index)];
}

qvMathVec TileTable::GetCentre(const qvMathVec& sectorOrigin, int index) {
    const TileCell& cell = Cell(index);
    return qvMathVec{sectorOrigin.x + cell.x + cell.half, 0.0f, sectorOrigin.z + cell.z + cell.half, 0.0f};
}

// Squared distance on the ground from the position to the cell's centre, less the cell's squared
// radius, so it is negative inside the bounding circle; height plays no part. At 100 units from a
// 48-unit tile, with both factors 1, it is 10000 - 1151.978 = 8848.022. The factors enter squared,
// as the distance does.
float TileTable::GetLodMetric(const qvMathVec& sectorOrigin, int index, const qvMathVec& position, float scale) {
    const qvMathVec centre = GetCentre(sectorOrigin, index);
    const float dx = centre.x - position.x;
    const float dz = centre.z - position.z;
    const int i = Clamp(index);
    float radius2 = kSectorRadius2;
    if (i < kFirst96) {
        radius2 = kTileRadius2;
    } else if (i < kFirst192) {
        radius2 = kMeta96Radius2;
    } else if (i < kFirst384) {
        radius2 = kMeta192Radius2;
    } else if (i < kWholeSector) {
        radius2 = kMeta384Radius2;
    }
    return (dx * dx + dz * dz - radius2) * lodFactor * lodFactor * scale * scale;
}

uint8_t UpdateMetaTiles(const uint8_t* tileGrid, MetaTileRecord* record) {
    uint8_t* flags = record->flags;
    // 96: 2 by 2 tiles of the sector (grid column and row start one in, past the border).
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            uint8_t set = 0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    // For r = 0 and c = 0 this reads grid indices 19, 20, 37 and 38.
                    const int gridIndex = (2 * r + j + 1) * kTileGridSide + (2 * c + i + 1);
                    set |= tileGrid[gridIndex] != kTileHidden ? 1 : 0;
                }
            }
            flags[r * 8 + c] = set;
        }
    }
    // 192 and 384: 2 by 2 children of the level below.
    int childBase = 0;
    int childSide = 8;
    int base = 64;
    // Sides 4, 2 and 1 write from flags 64, 80 and 84 on; the last is the whole sector, and it is
    // returned. It is 0 when all the sector's tiles are hidden.
    for (int side = 4; side >= 1; side /= 2) {
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                uint8_t set = 0;
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        set |= flags[childBase + (2 * r + j) * childSide + 2 * c + i];
                    }
                }
                flags[base + r * side + c] = set;
            }
        }
        childBase = base;
        base += side * side;
        childSide = side;
    }
    return flags[kMetaTileFlags - 1];
}

TileDebugState& GetTileDebugState() {
    static TileDebugState state;
    return state;
}

// Indices stop at their limits and do not wrap round.
void ApplyTileDebugAction(TileDebugState* state, TileDebugAction action) {
    switch (action) {
        case kTilesToggle: state->showTiles = !state->showTiles; break;
        case kOneTileToggle: state->oneTile = !state->oneTile; break;
        case kOneTileDec: state->tileIndex = state->tileIndex > 0 ? state->tileIndex - 1 : 0; break;
        case kOneTileInc:
            state->tileIndex = state->tileIndex < kMaxDebugTile ? state->tileIndex + 1 : kMaxDebugTile;
            break;
        case kOneMetaTileToggle: state->oneMetaTile = !state->oneMetaTile; break;
        case kOneMetaTileDec: state->metaIndex = state->metaIndex > 0 ? state->metaIndex - 1 : 0; break;
        case kOneMetaTileInc:
            state->metaIndex = state->metaIndex < kMaxDebugMeta ? state->metaIndex + 1 : kMaxDebugMeta;
            break;
        case kOneHeightmapToggle: state->oneHeightmap = !state->oneHeightmap; break;
        case kOneHeightmapDec: state->heightmapIndex = state->heightmapIndex > 0 ? state->heightmapIndex - 1 : 0; break;
        case kOneHeightmapInc:
            state->heightmapIndex =
                state->heightmapIndex < kMaxDebugHeightmap ? state->heightmapIndex + 1 : kMaxDebugHeightmap;
            break;
    }
}

void FormatTileDebugLines(const TileDebugState& state, char lines[4][96]) {
    snprintf(lines[0], 96, "%s", state.showTiles ? "SHOW TILES ON" : "SHOW TILES OFF");
    // x and y count from the border, so index 19 prints as 1, 1.
    snprintf(lines[1], 96, "DRAW ONE TILES %d: indix:%d, x:%d, y:%d", state.oneTile ? 1 : 0, state.tileIndex,
             state.tileIndex % kTileGridSide, state.tileIndex / kTileGridSide);
    snprintf(lines[2], 96, "DRAW ONE META TILES %d: indix:%d", state.oneMetaTile ? 1 : 0, state.metaIndex);
    snprintf(lines[3], 96, "DRAW ONE HEIGHTMAP %d: indix:%d", state.oneHeightmap ? 1 : 0, state.heightmapIndex);
}

void ApplyTileDebugFilters(TileDebugState* state, uint8_t* tileGrid, MetaTileRecord* record) {
    if (state->oneHeightmap) {
        // The counter goes up by one per call while this filter is on, so the calls must come once
        // per heightmap, and BeginTileDebugFrame must reset it each frame or the chosen index
        // would not match again.
        if (state->heightmapCounter != state->heightmapIndex) {
            memset(tileGrid, kTileHidden, kTileCount);
            memset(record->flags, 0, sizeof record->flags);
        }
        state->heightmapCounter += 1;
    }
    // Indices set outside the page are held inside the grids.
    if (state->oneTile) {
        const int32_t keep = state->tileIndex < 0 ? 0 : (state->tileIndex > kMaxDebugTile ? kMaxDebugTile : state->tileIndex);
        memset(tileGrid, kTileHidden, kTileCount);
        tileGrid[keep] = 0;
    }
    if (state->oneMetaTile) {
        const int32_t keep = state->metaIndex < 0 ? 0 : (state->metaIndex > kMaxDebugMeta ? kMaxDebugMeta : state->metaIndex);
        memset(record->flags, 0, sizeof record->flags);
        record->flags[keep] = 1;
    }
}

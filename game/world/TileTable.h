#pragma once
// The fixed cells of a sector (768 square): 18 by 18 tiles of 48 (the 16 by 16 of the sector and a
// one-tile border), then meta tiles of 96, 192, 384 and the whole sector. One shared table of 409.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int kTileCells = 409;
constexpr int kTileGridSide = 18;
constexpr int kTileCount = kTileGridSide * kTileGridSide;  // 324
constexpr int kMetaTileFlags = 85;                          // 64 + 16 + 4 + 1
constexpr uint8_t kTileHidden = 255;

struct TileCell {
    float x;     // lowest corner, relative to the sector origin
    float z;
    float half;  // half the cell's side
};

namespace TileTable {
void Build();
bool IsBuilt();
const TileCell& Cell(int index);  // index clamped into the table
qvMathVec GetCentre(const qvMathVec& sectorOrigin, int index);
// Squared horizontal distance to the cell centre less the cell's squared bounding radius, times the
// squares of the level-of-detail factor and of scale.
float GetLodMetric(const qvMathVec& sectorOrigin, int index, const qvMathVec& position, float scale);
extern float lodFactor;
}  // namespace TileTable

// The visibility summary of one heightmap: 85 meta flags and one ready byte per heightfield level.
struct MetaTileRecord {
    uint8_t flags[kMetaTileFlags] = {};
    uint8_t ready[3] = {};
};

// Derives the meta flags from an 18 by 18 tile grid (255 hidden); returns the whole-sector flag.
uint8_t UpdateMetaTiles(const uint8_t* tileGrid, MetaTileRecord* record);

// The tiles debug page and its filters.
struct TileDebugState {
    bool showTiles = false;
    bool oneTile = false;
    int32_t tileIndex = 0;
    bool oneMetaTile = false;
    int32_t metaIndex = 0;
    bool oneHeightmap = false;
    int32_t heightmapIndex = 0;
    int32_t heightmapCounter = 0;
};

TileDebugState& GetTileDebugState();

enum TileDebugAction : int {
    kTilesToggle,
    kOneTileToggle,
    kOneTileDec,
    kOneTileInc,
    kOneMetaTileToggle,
    kOneMetaTileDec,
    kOneMetaTileInc,
    kOneHeightmapToggle,
    kOneHeightmapDec,
    kOneHeightmapInc,
};

void ApplyTileDebugAction(TileDebugState* state, TileDebugAction action);
// The page's four display lines.
void FormatTileDebugLines(const TileDebugState& state, char lines[4][96]);
// Applied to a heightmap's tile grid and meta flags every frame before drawing.
void ApplyTileDebugFilters(TileDebugState* state, uint8_t* tileGrid, MetaTileRecord* record);

#pragma once
// Writers of the streamed world's data: the object bounds table "PST", the placement images ".PMI"
// with their quantisation, and the sector, area, common-world, level and spot banks, each refused when
// it would not fit the arena the game reads it into. Also a small generated level for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

// Arenas the game loads these banks into; a bank must leave the file service's 2049 bytes of slack.
constexpr uint32_t kWorldWriterSectorArena = 4718592;
constexpr uint32_t kWorldWriterAreaArena = 1572864;
constexpr uint32_t kWorldWriterLoadSlack = 2049;
constexpr uint32_t kWorldWriterNoArena = 0;  // synchronous banks: any size a bank can hold

// Quantisation of the placement images; each the inverse of the reader's decoding, clamped.
uint16_t QuantisePlacementCoordinate(float local);  // value x 0.0156252384 - 128
uint16_t QuantisePlacementHeight(float y, float yMin, float yMax);
uint16_t QuantisePlacementScale(float scale);  // value x 4 / 65535
uint16_t QuantisePlacementAngle(float radians);  // value x 2 pi / 65535, the angle brought into [0, 2 pi)

// The cell group of the sector's tile grid (48-unit tiles, 18 cells to a row with a border row and
// column first) that a placed instance at this sector-local position lies in once read back: taken
// from its quantised coordinates as the game decodes them, each truncated toward zero, so an instance
// on a tile edge is filed in the cell the game finds it in.
uint16_t PlacementTileCell(float localX, float localZ);

struct PlacementInstanceSpec {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // sector-local
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
    float angleX = 0.0f, angleY = 0.0f, angleZ = 0.0f;
    uint16_t cell = 0;
    uint8_t shade = 255;
    ByteBuffer extra;  // padded with zeros to the group's rounded extra size
};

struct PlacementGroupSpec {
    uint64_t key = 0;
    uint8_t mode = 1;           // 0 and 2 skipped by the reader, 3 far-visible, 4 keeps extra data
    uint16_t extraSize = 0;     // per instance; stored rounded up to a multiple of 16
    std::vector<PlacementInstanceSpec> instances;
};

// Version 0.6; the per-cell counts are those of the instances' cells (below 409). A sector's actor
// entry (kind 5 type 14) has the same layout: the keys name scenaric templates and the cells are the
// groups of the placed instances.
ByteBuffer BuildPlacementImage(const std::vector<PlacementGroupSpec>& groups, float yMin, float yMax);

struct BoundsSpec {
    uint64_t key = 0;
    uint32_t value = 0;
    float extent[4] = {};
};
ByteBuffer BuildBoundsTable(const std::vector<BoundsSpec>& records, uint32_t version = 100);

struct WorldBankEntry {
    uint16_t kind = 0;
    uint16_t type = 0;
    std::string name;
    ByteBuffer data;
};

// A bank of the given entries; false (with the reason) when it would not fit the arena.
bool BuildWorldBank(const std::vector<WorldBankEntry>& entries, uint32_t arena, ByteBuffer& out,
                    std::string* error = nullptr);

// The spot bank: the spot table first, then one (8, 19) entry per sector, named
// "Spots\Spot-<c>-<r>-<x>-<y>.spt" so that the level finds its cell.
struct SpotSectorSpec {
    int32_t column = 0, row = 0, x = 0, y = 0;
    ByteBuffer data;
};
ByteBuffer BuildSpotTableStub();  // ".SPT" version 1, kind 6, "SPTA" and no record
bool BuildSpotBank(const ByteBuffer& table, const std::vector<SpotSectorSpec>& sectors, ByteBuffer& out,
                   std::string* error = nullptr);

// Bank names of the grid, as the game forms them ('\' separators).
std::string SectorBankName(int32_t ax, int32_t az, int32_t sx, int32_t sz);
std::string AreaBankName(int32_t ax, int32_t az);

// A generated level under <root>Level/<level>/: both common banks (with a "PST" table and the sector
// value and district tables), the level bank "Isle.bnk", the spot bank "IsleSpt.bnk", the areas and
// sectors listed. The heightmap entries of each piece and further level-bank entries come from the caller.
struct GeneratedLevelSpec {
    std::string dataRoot;   // ends with '/'
    std::string levelName = "Level_0";
    std::vector<std::pair<int32_t, int32_t>> areas;                     // (ax, az)
    struct SectorCell { int32_t ax, az, sx, sz; };
    std::vector<SectorCell> sectors;
    // Kind-4 entries of a piece: kind 4 the world, 2 an area, 1 a sector; origin in world units.
    std::vector<WorldBankEntry> (*heightmapEntries)(uint32_t pieceKind, float originX, float originZ) = nullptr;
    // Placements of every sector: one group of this many uniform instances (0: no image).
    int32_t placementsPerSector = 8;
    // More entries of the level bank "Isle.bnk" (the road network's, for one).
    std::vector<WorldBankEntry> levelEntries;
};
bool WriteGeneratedLevel(const GeneratedLevelSpec& spec, std::string* error = nullptr);

/*
 * Checks the numbering of a sector's tile quadtree and the functions built on it: cell lookup, the
 * LOD metric, the summary flags and the debug page's filters. Cells 0 to 323 are an 18 by 18 grid
 * of 48-unit tiles with a one-tile border around the sector, followed by 8 by 8, 4 by 4 and 2 by 2
 * grids of larger cells and, at 408, the whole sector. The 85 meta flags follow the same order
 * without the tile level, so flag n belongs to cell 324 + n. Tests that change the static
 * `lodFactor` have to restore it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "world/TileTable.h"

namespace {

TEST(TileTableTest, CellsOfEachLevel) {
    TileTable::Build();
    struct Case {
        int index;
        float x, z, half;
    };
    // Indices run along x first. Cell 17 is the last of the first row, 17 * 48 - 48 = 768, and 19
    // is the first tile inside the border, at 0, 0. Cell 407 is 404 + 3, the last of the 2 by 2
    // grid, at 384, 384. `x` and `z` are a cell's low corner, not its centre.
    const Case cases[] = {
        {0, -48.0f, -48.0f, 24.0f},   {17, 768.0f, -48.0f, 24.0f}, {19, 0.0f, 0.0f, 24.0f},
        {323, 768.0f, 768.0f, 24.0f}, {324, 0.0f, 0.0f, 48.0f},    {387, 672.0f, 672.0f, 48.0f},
        {389, 192.0f, 0.0f, 96.0f},   {407, 384.0f, 384.0f, 192.0f}, {408, 0.0f, 0.0f, 384.0f},
    };
    for (const Case& c : cases) {
        const TileCell& cell = TileTable::Cell(c.index);
        EXPECT_FLOAT_EQ(cell.x, c.x) << c.index;
        EXPECT_FLOAT_EQ(cell.z, c.z) << c.index;
        EXPECT_FLOAT_EQ(cell.half, c.half) << c.index;
    }
    // Origin plus corner plus half size: 1000 + 0 + 384 and 2000 + 0 + 384.
    const qvMathVec centre = TileTable::GetCentre(qvMathVec{1000.0f, 0.0f, 2000.0f, 1.0f}, 408);
    EXPECT_FLOAT_EQ(centre.x, 1384.0f);
    EXPECT_FLOAT_EQ(centre.z, 2384.0f);
}

TEST(TileTableTest, LodMetricSubtractsTheBoundingRadius) {
    const float savedFactor = TileTable::lodFactor;
    const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        int index;
        float radius2;
    };
    // One cell from each level. Each squared radius lies just under twice the squared half size,
    // for example 2 * 24 * 24 = 1152 for a tile.
    const Case cases[] = {{100, 1151.978f}, {330, 4607.912f}, {390, 18431.646f}, {405, 73726.586f}, {408, 294906.34f}};
    for (const Case& c : cases) {
        const qvMathVec centre = TileTable::GetCentre(origin, c.index);
        // The offset is 300 by 400 on the ground, 250000 squared; the height of 55 must not count.
        // Cell 408 has a larger squared radius than that, so its metric is negative.
        const qvMathVec p{centre.x + 300.0f, 55.0f, centre.z - 400.0f, 1.0f};
        TileTable::lodFactor = 1.0f;
        EXPECT_FLOAT_EQ(TileTable::GetLodMetric(origin, c.index, p, 1.0f), 250000.0f - c.radius2) << c.index;
        TileTable::lodFactor = 2.0f;
        // LOD factor and scale are multiplied and then squared: 2 * 0.5 leaves the metric as it
        // was, and 3 * 1 makes it nine times as large.
        EXPECT_FLOAT_EQ(TileTable::GetLodMetric(origin, c.index, p, 0.5f), 250000.0f - c.radius2) << c.index;
        TileTable::lodFactor = 3.0f;
        EXPECT_FLOAT_EQ(TileTable::GetLodMetric(origin, c.index, p, 1.0f), 9.0f * (250000.0f - c.radius2)) << c.index;
    }
    TileTable::lodFactor = savedFactor;
}

TEST(TileTableTest, MetaTilesSummariseVisibleTiles) {
    uint8_t grid[kTileCount];
    MetaTileRecord record;
    memset(grid, kTileHidden, sizeof grid);
    // Preset to 1 so that the update has to clear old flags, not only set new ones.
    memset(record.flags, 1, sizeof record.flags);
    EXPECT_EQ(UpdateMetaTiles(grid, &record), 0);
    for (uint8_t flag : record.flags) {
        EXPECT_EQ(flag, 0);
    }
    // The border ring alone sets nothing.
    for (int i = 0; i < kTileGridSide; ++i) {
        grid[i] = 0;
        grid[i * kTileGridSide] = 0;
    }
    EXPECT_EQ(UpdateMetaTiles(grid, &record), 0);
    // Sector tile (column 15, row 2) -> 96 cell (7, 1), 192 cell (3, 0), 384 cell (1, 0).
    grid[(2 + 1) * kTileGridSide + 15 + 1] = 3;
    EXPECT_EQ(UpdateMetaTiles(grid, &record), 1);
    int setCount = 0;
    for (uint8_t flag : record.flags) {
        setCount += flag;
    }
    // The sum shows that only the four flags checked below are set, one per level.
    EXPECT_EQ(setCount, 4);
    EXPECT_EQ(record.flags[1 * 8 + 7], 1);
    EXPECT_EQ(record.flags[64 + 3], 1);
    EXPECT_EQ(record.flags[80 + 1], 1);
    EXPECT_EQ(record.flags[84], 1);
}

TEST(TileTableTest, DebugPageClampsAndFilters) {
    TileDebugState state;
    // 400 steps go beyond each of the three ranges, so each index has to stop at its last value
    // and not wrap round.
    for (int i = 0; i < 400; ++i) {
        ApplyTileDebugAction(&state, kOneTileInc);
        ApplyTileDebugAction(&state, kOneMetaTileInc);
        ApplyTileDebugAction(&state, kOneHeightmapInc);
    }
    EXPECT_EQ(state.tileIndex, 323);
    EXPECT_EQ(state.metaIndex, 84);
    EXPECT_EQ(state.heightmapIndex, 12);
    ApplyTileDebugAction(&state, kOneTileToggle);
    ApplyTileDebugAction(&state, kOneMetaTileToggle);
    char lines[4][96];
    FormatTileDebugLines(state, lines);
    EXPECT_STREQ(lines[0], "SHOW TILES OFF");
    // 323 is 17 * 18 + 17, so column and row are both 17.
    EXPECT_STREQ(lines[1], "DRAW ONE TILES 1: indix:323, x:17, y:17");
    EXPECT_STREQ(lines[2], "DRAW ONE META TILES 1: indix:84");
    EXPECT_STREQ(lines[3], "DRAW ONE HEIGHTMAP 0: indix:12");

    uint8_t grid[kTileCount] = {};
    MetaTileRecord record;
    state.metaIndex = 85;  // set from outside the page: held inside the 85 flags
    ApplyTileDebugFilters(&state, grid, &record);
    EXPECT_EQ(grid[323], 0);
    EXPECT_EQ(grid[0], kTileHidden);
    EXPECT_EQ(record.flags[84], 1);
    EXPECT_EQ(record.flags[0], 0);

    TileDebugState one;
    one.oneHeightmap = true;
    one.heightmapIndex = 1;
    uint8_t first[kTileCount] = {};
    uint8_t second[kTileCount] = {};
    MetaTileRecord firstRecord;
    MetaTileRecord secondRecord;
    firstRecord.flags[3] = 1;
    secondRecord.flags[3] = 1;
    // Calls are counted from 0 to choose the heightmap. With index 1 selected, the first call
    // hides its tiles and clears its flags, and the second leaves everything as it was.
    ApplyTileDebugFilters(&one, first, &firstRecord);
    ApplyTileDebugFilters(&one, second, &secondRecord);
    EXPECT_EQ(first[100], kTileHidden);
    EXPECT_EQ(firstRecord.flags[3], 0);
    EXPECT_EQ(second[100], 0);
    EXPECT_EQ(secondRecord.flags[3], 1);
    for (int i = 0; i < 20; ++i) {
        ApplyTileDebugAction(&one, kOneHeightmapDec);
    }
    EXPECT_EQ(one.heightmapIndex, 0);
}

}  // namespace

// Height grids over height maps written by our tools: samples in both formats, heights and normals,
// holes, cell ranges, triangle lists against their capacity, the diagonal rule and the tile levels.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRenderHeightGrid.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

// A grid loaded from a bank and placed by an instance at `origin`.
class PlacedGrid {
public:
    // The bank holds the map and a template whose key is the map's plus one, and the instance is
    // made from that template. The origin goes into the translation row before Setup is given the
    // instance. There is one byte per tile plus a border of one tile all round: 2 x 2 tiles take 4
    // x 4 = 16 bytes. If no instance could be made, `ready` stays false, so tests assert it first.
    PlacedGrid(const HeightMapDesc& map, const qvMathVec& origin) : loaded(Bank(map)) {
        set.AddModel(&loaded.bank);
        instance = set.CreateInstanceOf(map.key + 1);
        if (instance) {
            instance->matrix[3] = origin;
            bytes.assign((map.tilesX + 2) * (map.tilesZ + 2), 0);
            ready = grid.Setup(*instance, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    }
    // The reverse of the construction: the instance goes before the model it was made from.
    ~PlacedGrid() {
        set.FreeInstance(instance);
        set.RemoveModel(&loaded.bank);
    }
    static std::vector<uint8_t> Bank(const HeightMapDesc& map) {
        ObjectBankWriter writer;
        writer.AddHeightMap(map);
        writer.AddTemplate(PlacedTemplate(map.key + 1, map.key, 0, 0, 0));
        return writer.Build();
    }

    // Declared first, so destroyed last: the set, the instance and the grid refer to what this
    // bank holds.
    LoadedBank loaded;
    qvRenderInstanceSet set;
    qvRenderInstance* instance = nullptr;
    // The grid works on this storage in place, and a test may write tile bytes here directly. It
    // must not be resized once Setup has been given its address.
    std::vector<uint8_t> bytes;
    qvRenderHeightGrid grid;
    bool ready = false;
};

// Samples that name their place: col + 10 row (tenths when stored as 16-bit).
HeightMapDesc CountingMap(uint32_t tiles, uint32_t cells, uint8_t format) {
    HeightMapDesc map = FlatHeightMap(0x5000, tiles, cells, 2.0f, 0.0f, 0xFFFFFFFF);
    map.sampleFormat = format;
    // There is one more sample than cells along a side, as the last cell needs a far edge: 2 tiles
    // of 2 cells make 5 samples. Samples are stored row by row.
    const uint32_t side = tiles * cells + 1;
    for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t col = 0; col < side; ++col) {
            map.samples[row * side + col] = static_cast<float>(col) + 10.0f * static_cast<float>(row);
        }
    }
    return map;
}

using RenderHeightGridTest = RenderNullTest;

TEST_F(RenderHeightGridTest, SamplesReadInBothFormats) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    HeightMapDesc wide = FlatHeightMap(0x5100, 16, 16, 1.0f, 0.0f, 0xFFFFFFFF);
    wide.sampleFormat = kSamplesTenths;
    // 16 tiles of 16 cells give 257 samples a side, so this is column 3 of row 2.
    wide.samples[2 * 257 + 3] = 123.4f;  // stored as 1234
    PlacedGrid big(wide, qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(big.ready);
    int32_t col = 0;
    int32_t row = 0;
    // The answer is the index of the sample, row * 257 + col = 517, while column and row go out
    // through the pointers. With cells of 1 unit the position reads as the cell.
    EXPECT_EQ(big.grid.WorldToCell(qvMathVec{3.0f, 0.0f, 2.0f, 1.0f}, &col, &row), 2 * 257 + 3);
    EXPECT_FLOAT_EQ(big.grid.GetSample(3, 2), 1234 * 0.1f);
    EXPECT_FLOAT_EQ(big.grid.GetSample(256, 256), 0.0f);
    EXPECT_EQ(big.grid.GetSample(257, 0), kRenderHeightOutside) << "past the last sample";

    HeightMapDesc floats = CountingMap(2, 2, kSamplesFloat);
    floats.samples[1] = 0.3333f;
    PlacedGrid small(floats, qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(small.ready);
    // Compared exactly, unlike the 16-bit case above, where a multiplication by 0.1 lies between
    // the stored value and the answer.
    EXPECT_EQ(small.grid.GetSample(1, 0), 0.3333f) << "a float sample is returned as stored";
    EXPECT_EQ(small.grid.GetSample(2, 3), 32.0f);
}

TEST_F(RenderHeightGridTest, HeightsInterpolateInsideAndAreOutsideOffTheGrid) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Cells are 2 units wide, so the grid spans x from 100 to 108. The origin's y of 5 does not
    // show in the heights expected below: they are those of the samples alone.
    PlacedGrid placed(CountingMap(2, 2, kSamplesFloat), qvMathVec{100.0f, 5.0f, 200.0f, 1.0f});
    ASSERT_TRUE(placed.ready);
    const qvRenderHeightGrid& grid = placed.grid;
    struct Case {
        float x;
        float z;
        float height;
    };
    const Case cases[] = {
        {100.0f + 2 * 1, 200.0f + 2 * 3, 31.0f},   // exactly on sample (1, 3)
        {100.0f + 2 * 1.5f, 200.0f, 1.5f},         // halfway along x
        {100.0f + 2 * 1.5f, 200.0f + 2 * 0.5f, 6.5f},
        {100.0f + 2 * 4, 200.0f, kRenderHeightOutside},  // one cell past the last column
        {100.0f, 199.0f - 2.0f, kRenderHeightOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.z);
        // For the third case the cell position is (1.5, 0.5), giving 1.5 + 10 * 0.5 = 6.5. The
        // last case lies 1.5 cells before the grid, far enough to truncate to row -1; less than
        // one cell before it would still count as row 0.
        EXPECT_FLOAT_EQ(grid.GetHeight(qvMathVec{c.x, 0.0f, c.z, 1.0f}), c.height);
    }
    // Starts at -5 so that the 0 expected must have been written. Either output pointer may be
    // left out, as the row is here.
    int32_t col = -5;
    grid.WorldToCell(qvMathVec{99.9f, 0.0f, 200.0f, 1.0f}, &col, nullptr);
    EXPECT_EQ(col, 0) << "truncated toward zero";
    // (99.9 - 100) / 2 = -0.05 of a cell, truncated to column 0. The fraction stays negative, so
    // the height is carried on outward from the first cell.
    EXPECT_NEAR(grid.GetHeight(qvMathVec{99.9f, 0.0f, 200.0f, 1.0f}), -0.05f, 1e-4) << "column 0, a little before it";
    qvMathVec normal;
    grid.GetHeightAndNormal(qvMathVec{101.0f, 0.0f, 201.0f, 1.0f}, &normal);
    // h10 - h00 = 1 and h01 - h00 = 10 over cells of 2 units.
    EXPECT_FLOAT_EQ(normal.x, -2.0f);
    EXPECT_FLOAT_EQ(normal.y, 4.0f);
    EXPECT_FLOAT_EQ(normal.z, -20.0f);
    EXPECT_EQ(normal.w, 0.0f);
}

TEST_F(RenderHeightGridTest, HoleTilesHaveNoGroundAndTheirLevelsCountTheErrorsBelowTheThreshold) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    HeightMapDesc map = CountingMap(3, 2, kSamplesFloat);
    // Tiles are stored row by row, three to a row here, so index 1 is tile (1, 0) and index 3 is
    // tile (0, 1). A negative first error is what marks a hole.
    map.tiles[1].errors[0] = -1.0f;                   // tile (1, 0): a hole
    map.tiles[3] = TileDesc{{1e9f, 1e9f, 1e9f, 1e9f}, 0.0f};  // tile (0, 1): every error too large
    PlacedGrid placed(map, qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(placed.ready);
    qvRenderCamera camera;
    camera.SetFromEyeTarget(qvMathVec{1.0f, 10.0f, 1.0f, 1.0f}, qvMathVec{1.0f, 0.0f, 0.0f, 1.0f});
    // Writes the tile bytes from the camera and the tile errors; the expectations below read them.
    placed.grid.ChooseTileLevels(camera);
    const qvRenderHeightGrid& grid = placed.grid;
    EXPECT_EQ(grid.TileByte(1, 0), kRenderTileHole);
    EXPECT_EQ(grid.TileByte(0, 1), 0) << "its first error is not below the threshold";
    // A tile byte counts the errors below the threshold, so a tile whose errors are all 0 gets the
    // highest count and one that fails at the first gets 0.
    EXPECT_EQ(grid.TileByte(0, 0), kRenderTileErrors) << "all four errors (0) below it";
    EXPECT_EQ(grid.TileByte(-1, 1), grid.TileByte(0, 1)) << "the border repeats its edge tile";
    EXPECT_EQ(grid.TileByte(1, -1), kRenderTileHole);
    // x = 5 is cell 2, and with 2 cells to a tile that is tile 1, the hole.
    EXPECT_EQ(grid.GetHeight(qvMathVec{5.0f, 0.0f, 1.0f, 1.0f}), kRenderHeightHole);
    EXPECT_EQ(grid.GetSample(2, 0), kRenderHeightHole) << "sample (2, 0) is in the hole's cell";
    // Sample 2 lies on the edge shared by tiles 0 and 1. Asked for as a corner of cell 1, in tile
    // 0, it has its height; GetSample judges it by cell 2, in the hole.
    EXPECT_FLOAT_EQ(grid.GetSampleOfCell(2, 0, 1, 0), 2.0f) << "tested on the cell given";

    std::vector<qvMathVec> out(64);
    const qvMathVec low{0, 0, 0, 1};
    // 11.9 / 2 truncates to column 5 and 1.9 / 2 to row 0. Staying just short of 12 and 2 keeps
    // the next row out of the range.
    const qvMathVec high{11.9f, 0, 1.9f, 1};  // the first row of six cells
    // Six cells of two triangles, three vertices each: 6 * 6 = 36. With holes skipped, cells 2 and
    // 3 drop out and 4 * 6 = 24 remain. Without the flag the hole is built like any other tile.
    EXPECT_EQ(grid.BuildTriangles(out.data(), 64, low, high, false), 36);
    EXPECT_EQ(grid.BuildTriangles(out.data(), 64, low, high, true), 24) << "the hole's two cells skipped";
}

TEST_F(RenderHeightGridTest, TrianglesStopBeforeTheCapacityAndFollowTheDiagonalRule) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    PlacedGrid placed(CountingMap(1, 2, kSamplesFloat), qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(placed.ready);
    const qvMathVec low{0, 0, 0, 1};
    const qvMathVec high{3.9f, 0, 1.9f, 1};  // 2 x 1 cells
    struct Case {
        int32_t capacity;
        int32_t count;
    };
    // A cell is written whole or not at all, six vertices at a time: with room for 9 the second
    // cell would need 12, so 6 are written, and with room for 5 there are none.
    const Case cases[] = {{9, 6}, {12, 12}, {6, 6}, {5, 0}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Larger than any capacity tried and filled with -7, which no vertex of this map has, so a
        // write past the capacity shows up in the loop below.
        std::vector<qvMathVec> out(16, qvMathVec{-7, -7, -7, -7});
        EXPECT_EQ(placed.grid.BuildTriangles(out.data(), c.capacity, low, high, false), c.count);
        for (int32_t i = c.capacity; i < 16; ++i) {
            EXPECT_EQ(out[i].x, -7.0f) << "written at or past the capacity: " << i;
        }
    }
    std::vector<qvMathVec> out(12);
    placed.grid.BuildTriangles(out.data(), 12, low, high, false);
    // Cell (0, 0): first diagonal, V00 V01 V10 V10 V01 V11; cell (1, 0): second, V01 V11 V00 ...
    EXPECT_FLOAT_EQ(out[0].y, 0.0f);
    EXPECT_FLOAT_EQ(out[1].y, 10.0f);
    EXPECT_FLOAT_EQ(out[5].y, 11.0f);
    // Vertex 6 opens the second cell. Its V01 is the corner at column 1, row 1, so the height is 1
    // + 10 = 11 and the position (2, 2) in units.
    EXPECT_FLOAT_EQ(out[6].y, 11.0f);
    EXPECT_FLOAT_EQ(out[6].x, 2.0f);
    EXPECT_FLOAT_EQ(out[6].z, 2.0f);
    EXPECT_EQ(out[6].w, 1.0f);

    struct Diagonal {
        int32_t col;
        int32_t row;
        bool first;
    };
    // The rule is not the parity of col + row: (1, 0) and (14, 1) both have an odd sum, but only
    // the second uses the first diagonal. Columns past 15 and below 0 are asked for as well.
    const Diagonal diagonals[] = {{16, 17, false}, {5, 7, true}, {0, 0, true}, {1, 0, false}, {0, 15, false},
                                  {15, 15, true}, {-1, 0, false}, {14, 1, true}};
    for (const Diagonal& d : diagonals) {
        EXPECT_EQ(qvRenderHeightGrid::UsesFirstDiagonal(d.col, d.row), d.first) << d.col << ", " << d.row;
    }
}

TEST_F(RenderHeightGridTest, CellRangesAreClippedToTheGrid) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    PlacedGrid placed(CountingMap(2, 2, kSamplesFloat), qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(placed.ready);
    struct Case {
        float x0, z0, x1, z1;
        bool inside;
        int32_t firstCol, firstRow, lastCol, lastRow;
    };
    const Case cases[] = {
        {-10, -10, 100, 100, true, 0, 0, 3, 3},
        {2.5f, 2.5f, 5.0f, 3.0f, true, 1, 1, 2, 1},
        {-10, 0, -4, 4, false, 0, 0, 0, 0},
        {10, 0, 20, 4, false, 0, 0, 0, 0},
        {0, 10, 4, 20, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        // The last cell comes out before the first in the parameter list. For the second case 2.5
        // / 2 and 5 / 2 give columns 1 to 2, and 2.5 / 2 and 3 / 2 give row 1 alone.
        EXPECT_EQ(placed.grid.GetCellRange(qvMathVec{c.x0, 0, c.z0, 1}, qvMathVec{c.x1, 0, c.z1, 1}, &c1, &r1, &c0, &r0),
                  c.inside);
        // For a range wholly off the grid only the answer false counts; the four outputs are not
        // looked at.
        if (c.inside) {
            EXPECT_EQ(c0, c.firstCol);
            EXPECT_EQ(r0, c.firstRow);
            EXPECT_EQ(c1, c.lastCol);
            EXPECT_EQ(r1, c.lastRow);
        }
    }
}

// A map of 2 x 2 tiles of 2 cells loaded and instanced, with no grid set up over it.
class InstancedMap {
public:
    InstancedMap() : map(CountingMap(2, 2, kSamplesFloat)), loaded(PlacedGrid::Bank(map)) {
        set.AddModel(&loaded.bank);
        instance = set.CreateInstanceOf(map.key + 1);
    }
    ~InstancedMap() {
        set.FreeInstance(instance);
        set.RemoveModel(&loaded.bank);
    }

    // Declared before `loaded`, whose initializer builds the bank from it.
    HeightMapDesc map;
    LoadedBank loaded;
    qvRenderInstanceSet set;
    qvRenderInstance* instance = nullptr;
};

TEST_F(RenderHeightGridTest, SetupRefusesWhatIsNotASoundHeightMap) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ScopedLogCapture log(qvRenderGetLibrary());
    InstancedMap placed;
    qvRenderInstance* instance = placed.instance;
    ASSERT_NE(instance, nullptr);
    // One byte short of the 16 that 2 x 2 tiles with their border need.
    std::vector<uint8_t> bytes(15);  // (2 + 2) x (2 + 2) needed
    qvRenderHeightGrid grid;
    EXPECT_FALSE(grid.Setup(*instance, 0, bytes.data(), 15));
    EXPECT_TRUE(log.channel.Contains("tile bytes"));
    EXPECT_FALSE(grid.Setup(*instance, 1, bytes.data(), 15));
    EXPECT_EQ(grid.GetHeight(qvMathVec{1, 0, 1, 1}), kRenderHeightOutside) << "a grid never set up has no ground";
    EXPECT_NE(instance->flags & kRenderInstanceChooseLevel, 0u) << "the refused set-up left the instance alone";
}

// Cell and tile counts read from a damaged map: each is refused before the sizes built from them are
// worked out, however large the fields are.
TEST_F(RenderHeightGridTest, SetupRefusesCountsOutOfRangeWithoutOverflow) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ScopedLogCapture log(qvRenderGetLibrary());
    InstancedMap placed;
    qvRenderInstance* instance = placed.instance;
    ASSERT_NE(instance, nullptr);
    // Kept so that the instance can be given its own map back at the end of the test.
    const uint8_t* chunk = instance->levels[0].object;
    ASSERT_NE(chunk, nullptr);
    // A copy of the whole chunk, its length read from its header, so that each case below differs
    // from a sound map in the three counts alone.
    const std::vector<uint8_t> sound(chunk, chunk + qvSysReadLE32(chunk + kRenderChunkSize));
    struct Case {
        uint32_t cells, tilesX, tilesZ;
    };
    const Case cases[] = {
        {0xFFFF0004u, 0xFFFFFFFFu, 1},  // each product far past 64 bits' signed range
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu},
        {1u << 24, 2, 1},               // one side of 2^25 cells
        {1, 1, (1u << 24) + 1},
        {0, 2, 2},
    };
    std::vector<uint8_t> bytes(16 * 16);
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = sound;
        uint8_t* record = damaged.data() + kRenderChunkHeaderSize;
        qvSysWriteLE32(record + kHeightMapCellsPerTile, c.cells);
        qvSysWriteLE32(record + kHeightMapTilesX, c.tilesX);
        qvSysWriteLE32(record + kHeightMapTilesZ, c.tilesZ);
        // Points the instance into a buffer that lives for this round only; the next round
        // replaces the pointer, and after the last one the original is restored before the
        // instance is freed.
        instance->levels[0].object = damaged.data();
        qvRenderHeightGrid grid;
        // Cleared each round, so the message found below belongs to this case. It also shows that
        // the counts were the reason for the refusal, and not a shortage of tile bytes.
        log.channel.Clear();
        EXPECT_FALSE(grid.Setup(*instance, 0, bytes.data(), static_cast<uint32_t>(bytes.size())))
            << c.cells << " cells, " << c.tilesX << " x " << c.tilesZ << " tiles";
        EXPECT_TRUE(log.channel.Contains("out of range")) << c.cells << " cells";
    }
    instance->levels[0].object = chunk;
}

// The ground drawn tile by tile: a map of 4 x 4 tiles of 4 cells, its ground one vertex every 2 samples
// (8 x 8 ground cells, 12 indices a tile along a ground row, 48 a row). Runs that meet are joined.
TEST_F(RenderHeightGridTest, GroundRunsCoverTheDrawnTilesOnly) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    HeightMapDesc map = FlatHeightMap(0x5600, 4, 4, 1.0f, 0.0f, 0xFFFFFFFF);
    map.groundStep = 2;
    PlacedGrid placed(map, qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(placed.ready);
    const qvRenderHeightGrid& grid = placed.grid;
    // The ground mesh is found through the first chunk reference in the map's body; what is passed
    // on starts after the chunk's header.
    const uint8_t* ground =
        placed.instance->image->ResolveChunk(qvSysReadLE32(grid.body + kObjectFirst)) + kRenderChunkHeaderSize;
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    // Captures nothing and gets the list through the context pointer, so it can be passed as a
    // plain callback.
    auto collect = [](void* c, uint32_t first, uint32_t count) { static_cast<Runs*>(c)->emplace_back(first, count); };
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> hidden;
        uint8_t byte;
        Runs runs;
    };
    const Case cases[] = {
        {"all drawn", {}, kRenderPatchHidden, {{0, 384}}},
        {"tile (1, 0) culled", {{1, 0}}, kRenderPatchHidden, {{0, 12}, {24, 36}, {72, 312}}},
        {"tile (3, 3) a hole", {{3, 3}}, kRenderTileHole, {{0, 324}, {336, 36}}},
        {"every tile culled", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1},
                               {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}},
         kRenderPatchHidden, {}},
    };
    for (const Case& c : cases) {
        std::fill(placed.bytes.begin(), placed.bytes.end(), 0);
        for (const auto& [x, z] : c.hidden) {
            // The bytes include the border, so a row is 4 + 2 = 6 long and tile (0, 0) starts at
            // 7; tile (3, 3) is byte 28.
            placed.bytes[static_cast<size_t>(z + 1) * 6 + static_cast<size_t>(x + 1)] = c.byte;
        }
        Runs runs;
        // True also when no tile is drawn: no runs then means there is nothing to draw. False is
        // kept for a ground that does not fit the grid, where the caller draws the whole mesh.
        EXPECT_TRUE(grid.ForEachDrawnGroundRun(ground, collect, &runs)) << c.name;
        EXPECT_EQ(runs, c.runs) << c.name;
    }
    // A ground that is not this grid's mesh is refused: it is drawn whole.
    PlacedGrid other(FlatHeightMap(0x5700, 3, 4, 1.0f, 0.0f, 0xFFFFFFFF), qvMathVec{0, 0, 0, 1});
    ASSERT_TRUE(other.ready);
    const uint8_t* otherGround =
        other.instance->image->ResolveChunk(qvSysReadLE32(other.grid.body + kObjectFirst)) + kRenderChunkHeaderSize;
    Runs none;
    EXPECT_FALSE(grid.ForEachDrawnGroundRun(otherGround, collect, &none));
    EXPECT_TRUE(none.empty());
}

}  // namespace

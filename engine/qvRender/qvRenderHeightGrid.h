#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Height grids: the run-time view of a height map ("HMAP" object of an object bank) placed in the world
// by an instance. It answers the height of the ground under a point (with or without its normal), builds
// triangle lists over a region, and chooses a level of detail per tile from the camera's distance. Tiles
// of c x c cells can be holes, where there is no ground.
//
// "HMAP" body, offsets from the body: 8 offset of the ground's "PRIM" chunk (its sample format at body
// offset 49: 15 for f32 samples, else u16 tenths; its sample array at body offset 120, counted from the
// chunk's start), 16 bounding-sphere centre, 28 radius, 32 u32 cells per tile side c, 36 u32 tiles along
// x, 40 u32 tiles along z, 44 f32 cell size, 48 the tile records (x fastest): four f32 errors and the
// tile's f32 height; a first error below 0 marks a hole. The samples are (tx c + 1) x (tz c + 1), row by
// row along z.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderCamera;
class qvRenderInstance;
struct qvRenderHeightStream;

constexpr float kRenderHeightOutside = 100000.0f;   // the height of a point off the grid
constexpr float kRenderHeightHole = -100000.0f;     // a sample of a hole tile
constexpr uint8_t kRenderTileHole = 254;
constexpr float kRenderTileThreshold = 0.00005f;
constexpr int32_t kRenderTileErrors = 4;
constexpr uint32_t kRenderTileRecordSize = 20;
constexpr uint32_t kRenderHeightMapHeader = 48;     // the "HMAP" body up to its tile records
constexpr int32_t kRenderDiagonalBlock = 16;        // cells of a diagonal block's side

// Body offsets.
constexpr uint32_t kHeightMapCellsPerTile = 32;
constexpr uint32_t kHeightMapTilesX = 36;
constexpr uint32_t kHeightMapTilesZ = 40;
constexpr uint32_t kHeightMapCellSize = 44;
constexpr uint32_t kHeightMapTiles = 48;

class qvRenderHeightGrid {
public:
    // Checks the height map of the instance's level (records, ground chunk and samples inside their
    // image, sizes that do not overflow) and the caller's tile bytes ((tx + 2) x (tz + 2)), then fills
    // the grid, stores it in the level entry and clears the instance's sphere-test and level-choice flags.
    // False (logged, nothing kept) for a height map that is not sound.
    bool Setup(qvRenderInstance& instance, int32_t level, uint8_t* tileBytes, uint32_t tileBytesSize);

    float GetSample(int32_t col, int32_t row) const;
    float GetSampleOfCell(int32_t col, int32_t row, int32_t cellCol, int32_t cellRow) const;
    // The cell under a point (truncated toward zero) and its sample index row x (W + 1) + col.
    int64_t WorldToCell(const qvMathVec& p, int32_t* col, int32_t* row) const;
    float GetHeight(const qvMathVec& p) const;
    float GetHeightAndNormal(const qvMathVec& p, qvMathVec* normal) const;
    bool GetCellRange(const qvMathVec& minimum, const qvMathVec& maximum, int32_t* lastCol, int32_t* lastRow,
                      int32_t* firstCol, int32_t* firstRow) const;
    // Six vertices (x, y, z, 1) per cell over the region, never at or past the capacity; the count.
    int32_t BuildTriangles(qvMathVec* out, int32_t capacity, const qvMathVec& minimum, const qvMathVec& maximum,
                           bool skipHoles) const;
    // The ground as it is drawn over the region: through the patch grid (a grid of its shape with its
    // heights stream and tile bytes), the triangles of each patch at the level its tile byte chose, three
    // points each in world units; otherwise BuildTriangles' cells (holes skipped). `cells` is set to
    // whether the points are BuildTriangles' six a cell. The count.
    int32_t BuildDrawnTriangles(qvMathVec* out, int32_t capacity, const qvMathVec& minimum, const qvMathVec& maximum,
                                bool* cells) const;
    static bool UsesFirstDiagonal(int32_t col, int32_t row);
    void ChooseTileLevels(const qvRenderCamera& camera);
    uint8_t TileByte(int32_t tileX, int32_t tileZ) const;  // -1..tx and -1..tz, the border included
    // The index runs of a ground mesh that cover the drawn tiles (neither hidden nor holes): `run` is
    // called with the first index and the index count of each run of neighbouring drawn cells. The
    // ground must be the plain triangle list of the grid's cells, row by row along z, six indices a cell,
    // at one vertex every s samples (s dividing the cells per tile); false, with nothing called, for any
    // other ground (it is drawn whole then).
    bool ForEachDrawnGroundRun(const uint8_t* primBody, void (*run)(void* context, uint32_t first, uint32_t count),
                               void* context) const;

    // The patch grid's shape: 16 x 16 tiles of 16 cells of float samples, 257 x 257 of them.
    bool FitsPatchGrid() const;
    const float* FloatSamples() const { return floatSamples ? reinterpret_cast<const float*>(samples) : nullptr; }
    float CellSize() const { return Cell(); }

    uint32_t stride = 0;
    uint32_t rows = 0;
    const qvRenderInstance* instance = nullptr;
    const uint8_t* body = nullptr;
    const uint8_t* tiles = nullptr;
    uint8_t* tileBytes = nullptr;
    float threshold = kRenderTileThreshold;
    // The owner's stream of the samples for the patch grid; null: the ground mesh is drawn instead.
    qvRenderHeightStream* heights = nullptr;

private:
    float Cell() const;
    qvMathVec Origin() const;
    bool HoleAt(int32_t cellCol, int32_t cellRow) const;
    float RawSample(int32_t col, int32_t row) const;  // no hole test; the outside height off the grid

    int32_t cellsPerTile = 0;
    int32_t tilesX = 0;
    int32_t tilesZ = 0;
    int32_t width = 0;   // cells along x: W
    int32_t height = 0;  // cells along z: H
    const uint8_t* samples = nullptr;
    bool floatSamples = false;
};

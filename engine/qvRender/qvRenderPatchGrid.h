#pragma once
// Height fields drawn as a grid of 257 x 257 vertices in 16 x 16 patches of 16 x 16 cells. Each patch is
// drawn at one of five levels of detail (16, 8, 4, 2, 1 cells a side) given by the caller's level map;
// edge triangles built for every pair (own level, coarser neighbour) close the seams between levels.
// One shared buffer holds the horizontal positions; a height field brings a stream of heights. Index
// data is built once per device reset.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kRenderGridVertices = 257;                 // a side
constexpr int32_t kRenderGridPatches = 16;                   // a side
constexpr int32_t kRenderPatchCells = 16;                    // a side, at level 0
constexpr int32_t kRenderPatchLevels = 5;
constexpr int32_t kRenderPatchEdges = 5;                     // the interior, then sides x = 0, x = 16, z = 0, z = 16
constexpr int32_t kRenderPatchRecords = kRenderPatchEdges * kRenderPatchLevels * kRenderPatchLevels;  // 125
constexpr uint32_t kRenderPatchRowStride = kRenderPatchCells * kRenderGridVertices;                 // 4112
constexpr uint32_t kRenderGridVertexCount = kRenderGridVertices * kRenderGridVertices;             // 66049
constexpr uint32_t kRenderGridBufferBytes = kRenderGridVertexCount * 8;                            // 528,392
constexpr uint32_t kRenderCoarseIndices = 2175;
constexpr uint32_t kRenderCoarsePrimitives = 2173;
constexpr uint32_t kRenderCoarseBufferBytes = 8704;
constexpr uint16_t kRenderPatchEmptyStart = 0xFFFF;
constexpr uint8_t kRenderPatchHidden = 0xFF;   // a patch not drawn
constexpr uint8_t kRenderPatchAbsent = 0xFE;   // a neighbour that does not exist

enum qvRenderPatchEdge : int32_t {
    kPatchInterior = 0,
    kPatchSideX0 = 1,
    kPatchSideX16 = 2,
    kPatchSideZ0 = 3,
    kPatchSideZ16 = 4,
};

// A draw record: an index list of the level buffer.
struct qvRenderPatchRecord {
    uint16_t count = 0;
    uint16_t start = kRenderPatchEmptyStart;
    uint16_t minIndex = 0;
    uint16_t range = 0;  // largest index - smallest; the device gets range + 1 vertices
};

constexpr int32_t qvRenderPatchRecordIndex(int32_t edge, int32_t level, int32_t neighbour) {
    return 25 * edge + 5 * level + neighbour;
}

class qvRenderPatchIndices {
public:
    // Builds both index lists and the records; false on a device failure.
    bool Build(GfxDevice& device);
    void Release();
    // The index lists without the device: the coarse strip and the level buffer.
    void BuildLists();

    GfxBuffer levelBuffer;
    GfxBuffer coarseBuffer;
    qvRenderPatchRecord records[kRenderPatchRecords];
    uint32_t coarsePrimitives = 0;
    uint32_t coarse[kRenderCoarseIndices] = {};
    uint16_t levels[4096] = {};
    uint32_t levelCount = 0;
};
qvRenderPatchIndices& qvRenderGetPatchIndices();

// The shared grid: positions (column, row) and its declaration.
bool qvRenderPatchGridCreate(GfxDevice& device);
void qvRenderPatchGridRelease();
GfxBuffer qvRenderPatchGridBuffer();
GfxVertexDecl qvRenderPatchGridDeclaration();

// The heights of one height field: one float per grid vertex.
struct qvRenderHeightStream {
    const float* heights = nullptr;
    uint32_t vertexCount = 0;  // a square number
    GfxBuffer buffer;
    uint8_t installed = 0;
};
bool qvRenderHeightStreamCreate(qvRenderHeightStream& stream);
bool qvRenderHeightStreamEnsure(qvRenderHeightStream& stream);
void qvRenderHeightStreamRelease(qvRenderHeightStream& stream);

// The caller's level map: `width` entries a row, a border of one entry on every side.
struct qvRenderPatchLevelMap {
    uint32_t width = 0;
    const uint8_t* levels = nullptr;
    uint32_t size = 0;  // bytes at `levels`: at least width x 18
};
// The triangles a patch draw of the map lays over the cells from (firstColumn, firstRow) to (lastColumn,
// lastRow), both included: those whose cells' box meets that range, each as three object-space points
// (column x `cell`, height, row x `cell`, 1) turned to face up. What is laid over the ground must follow
// these, not the cells of the full grid: a patch drawn at a coarser level, or a cell split along its other
// diagonal, lies above or below them. Whole triangles only, never at or past the capacity; the points
// written.
int32_t qvRenderPatchGridTriangles(const float* heights, const qvRenderPatchLevelMap& map, float cell,
                                   int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                   qvMathVec* out, int32_t capacity);

// Draws a height field: the coarse strip without a map, else every patch of the map at its level.
// `ccw` culls counter-clockwise (the pass's flag bit 0).
void qvRenderPatchGridDraw(qvRenderHeightStream& heights, const qvRenderPatchLevelMap* map, bool ccw);

// Releases a height stream's buffer without touching the draw state: for an owner on another thread
// (a terrain uninstalled by the worker). The next patch draw binds its own stream again.
void qvRenderHeightStreamDrop(qvRenderHeightStream& stream);

// A height map's ground through the patch grid, with the grid's own vertex shader in place of the
// material's: grid vertex (column, row) and its height become the object-space point (column x `cell`,
// height, row x `cell`); the texture coordinates span the grid once and the vertex colour is white. The
// cull mode is the one in force. The vertex shader bound before is put back. False when the grid or its
// shader is not made (nothing drawn).
constexpr int32_t kRenderPatchCellRegister = 254;  // vertex register holding the cell size
bool qvRenderPatchGridDrawGround(qvRenderHeightStream& heights, const qvRenderPatchLevelMap& map, float cell);

// Device hooks: made at a reset, released at a loss.
bool qvRenderPatchGridOnReset();
bool qvRenderPatchGridOnLost();

#pragma once
// The terrain as physics sees it: a height map sampled on a regular grid of square cells (the game's
// sector heightmaps answer it), and the collision shape that stands for one such map in the rigid-body
// world. The shape lives in its own frame: x and z from its box's minimum, y the height itself; its body
// is placed at that minimum, so moving the body moves the terrain.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

constexpr float kTerrainNoGround = -99999.99f;  // no ground found, in every terrain answer
constexpr float kTerrainHoleHeight = -100000.0f;  // a sample of a hole block
constexpr float kTerrainHoleLimit = -9000.0f;     // heights at or below it are holes
constexpr int32_t kTerrainBlockCells = 16;        // cells along a block's side
constexpr int32_t kTerrainShapeType = 18;

// The sample grid of a height map: (cellsX + 1) x (cellsZ + 1) samples row by row along z, sample
// (0, 0) at the origin, little-endian f32 or u16 tenths of a unit; and one block byte per block of
// cellsPerBlock x cellsPerBlock cells with a border of one block around them (254 marks a hole).
// The owner fills it once placed and clears `samples` before the memory goes.
struct qvPhysTerrainGrid {
    float originX = 0.0f;  // world coordinates
    float originZ = 0.0f;
    float cellSize = 0.0f;
    float invCellSize = 0.0f;
    float endX = 0.0f;  // origin + cells x cell size
    float endZ = 0.0f;
    int32_t cellsX = 0;
    int32_t cellsZ = 0;
    const uint8_t* samples = nullptr;  // null: no map
    bool floatSamples = true;
    const uint8_t* blocks = nullptr;
    int32_t blockStride = 0;  // blocks along x + 2
    int32_t cellsPerBlock = kTerrainBlockCells;

    bool Present() const { return samples != nullptr && cellsX > 0 && cellsZ > 0; }
    // Whether cell (cellCol, cellRow) lies in a hole block; the cell must lie on the grid.
    bool HoleCell(int32_t cellCol, int32_t cellRow) const {
        return blocks && blocks[(cellRow / cellsPerBlock + 1) * blockStride + cellCol / cellsPerBlock + 1] == 254;
    }
    // Sample (col, row) as stored; the indices must lie on the grid.
    float Raw(int32_t col, int32_t row) const {
        const size_t index = static_cast<size_t>(row) * static_cast<size_t>(cellsX + 1) + static_cast<size_t>(col);
        if (floatSamples) {
            const uint8_t* p = samples + index * 4;
            const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            float value;
            __builtin_memcpy(&value, &bits, sizeof(value));
            return value;
        }
        const uint8_t* p = samples + index * 2;
        return static_cast<float>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) * 0.1f;
    }
    // Sample (col, row), kTerrainHoleHeight when cell (cellCol, cellRow) lies in a hole block.
    float Sample(int32_t col, int32_t row, int32_t cellCol, int32_t cellRow) const {
        return HoleCell(cellCol, cellRow) ? kTerrainHoleHeight : Raw(col, row);
    }
};

// A terrain height map as physics samples it: the owner keeps `terrainGrid` current.
class qvPhysTerrainMap {
public:
    virtual ~qvPhysTerrainMap() = default;
    bool GetTerrainGrid(qvPhysTerrainGrid& grid) const {
        grid = terrainGrid;
        return terrainGrid.Present();
    }
    // Off the grid: kTerrainHoleHeight.
    float GetTerrainSample(int32_t col, int32_t row, int32_t cellCol, int32_t cellRow) const {
        const qvPhysTerrainGrid& g = terrainGrid;
        if (!g.Present() || col < 0 || row < 0 || col > g.cellsX || row > g.cellsZ || cellCol < 0 || cellRow < 0 ||
            cellCol >= g.cellsX || cellRow >= g.cellsZ) {
            return kTerrainHoleHeight;
        }
        return g.Sample(col, row, cellCol, cellRow);
    }

    qvPhysTerrainGrid terrainGrid;
};

// One height map in the rigid-body world. The map stays the caller's and must outlive the shape.
class qvPhysTerrainShape : public RbHeightField {
public:
    // Box in the shape's frame (x and z from 0); cells from the map's grid.
    void Init(const qvPhysTerrainMap* map, const qvMathVec& boxMin, const qvMathVec& boxMax, uint32_t value);
    int32_t GetType() const { return kTerrainShapeType; }

    void GetAabb(const RbMatrix& transform, float tolerance, RbVec3& min, RbVec3& max) const override;
    // planes: four floats a sphere, the contact normal and the distance from the sphere's surface;
    // (0, 1, 0, radius + 1) for no contact. A sphere sunk 0.5 or more gets none.
    void CollideSpheres(const Sphere* spheres, int32_t count, float tolerance, float* planes) const override;
    bool HasTriangles() const override { return map != nullptr; }
    void ProcessTriangles(const RbVec3& min, const RbVec3& max, TriangleVisitor visit, void* context) const override;
    // A grid walk along the segment; segments shorter than 0.001 hit nothing.
    bool CastRay(const RbVec3& from, const RbVec3& to, float& fraction, RbVec3& normal) const override;

    // The two triangles of a cell, (A, B, C) and (B, D, C); false for a cell outside or in a hole.
    bool CellTriangles(int32_t col, int32_t row, qvMathVec triangles[2][3]) const;

    const qvPhysTerrainMap* map = nullptr;
    uint32_t userValue = 0;
    uintptr_t key = 0;  // what it was made for (the sector's map)
    qvMathVec boundsMin{};
    qvMathVec boundsMax{};
    int32_t cellsX = 0;
    int32_t cellsZ = 0;
    float cellSizeX = 0.0f;
    float cellSizeZ = 0.0f;
    float invCellSizeX = 0.0f;
    float invCellSizeZ = 0.0f;
};

// Closest point of a triangle to a point (the region test of the usual construction).
qvMathVec qvPhysClosestOnTriangle(const qvMathVec& p, const qvMathVec& a, const qvMathVec& b, const qvMathVec& c);
// The segment from `from` along `direction` (length 1 = the whole segment) against a triangle: the
// parameter of the hit, or a negative value for none.
float qvPhysRayTriangle(const qvMathVec& from, const qvMathVec& direction, const qvMathVec& a, const qvMathVec& b,
                        const qvMathVec& c);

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

// The sample grid of a height map: (cellsX + 1) x (cellsZ + 1) samples, sample (0, 0) at the origin.
struct qvPhysTerrainGrid {
    float originX = 0.0f;  // world coordinates
    float originZ = 0.0f;
    float cellSize = 0.0f;
    int32_t cellsX = 0;
    int32_t cellsZ = 0;
};

class qvPhysTerrainMap {
public:
    virtual ~qvPhysTerrainMap() = default;
    // False while the map has no grid (not installed or not placed).
    virtual bool GetTerrainGrid(qvPhysTerrainGrid& grid) const = 0;
    // The height under a world position: below kTerrainHoleLimit over a hole, +100000 off the grid.
    virtual float GetTerrainHeight(const qvMathVec& worldPosition) const = 0;
    // Sample (col, row), kTerrainHoleHeight when cell (cellCol, cellRow) lies in a hole block.
    virtual float GetTerrainSample(int32_t col, int32_t row, int32_t cellCol, int32_t cellRow) const = 0;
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

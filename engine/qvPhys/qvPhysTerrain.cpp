/*
 * Answers collision queries against a height-field terrain: planes for spheres, triangles for a
 * box, and the first hit of a ray. Init must run before the queries, since they turn an x/z
 * position into a cell through the bounds and cell sizes it stores. The queries get their geometry
 * through CellTriangles, which reads the map's heights at the time of the call, so the map must
 * stay alive as long as the shape is used. Holes and cells outside the grid yield no triangles,
 * which the queries treat as empty space.
 */
#include "qvPhys/qvPhysTerrain.h"

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"

namespace {

constexpr float kMinRayLength = 0.001f;
constexpr float kSinkLimit = -0.5f;  // deeper than this a sphere gets no contact

qvMathVec V(float x, float y, float z) { return qvMathVec{x, y, z, 1.0f}; }
RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }

int32_t FloorIndex(float value) {
    if (!(value > -2.0e9f)) {
        return INT32_MIN;
    }
    return value < 2.0e9f ? static_cast<int32_t>(std::floor(value)) : INT32_MAX;
}

// The direction follows the winding a, b, c; a triangle without area has no direction and gets
// straight up.
qvMathVec TriangleNormal(const qvMathVec& a, const qvMathVec& b, const qvMathVec& c) {
    const qvMathVec n = qvMathVec3Cross(qvMathVec3Sub(b, a), qvMathVec3Sub(c, a));
    const float length = std::sqrt(qvMathVec3DotScalar(n, n));
    return length > 0.0f ? qvMathVec3Scale(n, 1.0f / length) : qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
}

}  // namespace

// Finds which feature of the triangle p projects to, testing the corners and edges before the
// interior. The d values are projections of p, relative to each corner, on the edges ab and ac;
// va, vb and vc are unnormalised barycentric weights, and one at or below zero means p lies beyond
// the opposite edge. With a (0,0,0), b (0,0,1), c (1,0,0) and p (0.25,2,0.25) the weights are 0.5,
// 0.25 and 0.25, giving (0.25,0,0.25).
qvMathVec qvPhysClosestOnTriangle(const qvMathVec& p, const qvMathVec& a, const qvMathVec& b, const qvMathVec& c) {
    const qvMathVec ab = qvMathVec3Sub(b, a);
    const qvMathVec ac = qvMathVec3Sub(c, a);
    const qvMathVec ap = qvMathVec3Sub(p, a);
    const float d1 = qvMathVec3DotScalar(ab, ap);
    const float d2 = qvMathVec3DotScalar(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        return a;
    }
    const qvMathVec bp = qvMathVec3Sub(p, b);
    const float d3 = qvMathVec3DotScalar(ab, bp);
    const float d4 = qvMathVec3DotScalar(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        return b;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 - d3 equals the squared length of ab, so the quotient is the position along the edge
        // from 0 to 1; the other two edges work the same way.
        return qvMathVec3Add(a, qvMathVec3Scale(ab, d1 / (d1 - d3)));
    }
    const qvMathVec cp = qvMathVec3Sub(p, c);
    const float d5 = qvMathVec3DotScalar(ab, cp);
    const float d6 = qvMathVec3DotScalar(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        return c;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        return qvMathVec3Add(a, qvMathVec3Scale(ac, d2 / (d2 - d6)));
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        return qvMathVec3Add(b, qvMathVec3Scale(qvMathVec3Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    const float denom = 1.0f / (va + vb + vc);
    return qvMathVec3Add(a, qvMathVec3Add(qvMathVec3Scale(ab, vb * denom), qvMathVec3Scale(ac, vc * denom)));
}

// Möller-Trumbore test that accepts hits on both faces. The direction is the whole segment and
// must not be normalised: the result is the fraction of it travelled, 0 to 1, and -1 stands for a
// miss.
float qvPhysRayTriangle(const qvMathVec& from, const qvMathVec& direction, const qvMathVec& a, const qvMathVec& b,
                        const qvMathVec& c) {
    const qvMathVec e1 = qvMathVec3Sub(b, a);
    const qvMathVec e2 = qvMathVec3Sub(c, a);
    const qvMathVec p = qvMathVec3Cross(direction, e2);
    const float det = qvMathVec3DotScalar(e1, p);
    // A determinant near zero means the segment runs parallel to the plane or the triangle has no
    // area, and the division below would blow up.
    if (std::fabs(det) < 1.0e-12f) {
        return -1.0f;
    }
    const float inv = 1.0f / det;
    const qvMathVec s = qvMathVec3Sub(from, a);
    const float u = qvMathVec3DotScalar(s, p) * inv;
    if (u < 0.0f || u > 1.0f) {
        return -1.0f;
    }
    const qvMathVec q = qvMathVec3Cross(s, e1);
    const float v = qvMathVec3DotScalar(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) {
        return -1.0f;
    }
    const float t = qvMathVec3DotScalar(e2, q) * inv;
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

// Stores the bounds even without a usable grid, so GetAabb still works, while zero cell counts
// make the other queries find nothing. Cell sizes come from the box rather than the grid: 64 cells
// over x from -32 to 32 are 1 wide.
void qvPhysTerrainShape::Init(const qvPhysTerrainMap* terrain, const qvMathVec& boxMin, const qvMathVec& boxMax,
                              uint32_t value) {
    map = terrain;
    userValue = value;
    boundsMin = boxMin;
    boundsMax = boxMax;
    qvPhysTerrainGrid grid;
    if (!terrain || !terrain->GetTerrainGrid(grid) || grid.cellsX <= 0 || grid.cellsZ <= 0) {
        cellsX = cellsZ = 0;
        cellSizeX = cellSizeZ = invCellSizeX = invCellSizeZ = 0.0f;
        return;
    }
    cellsX = grid.cellsX;
    cellsZ = grid.cellsZ;
    cellSizeX = (boxMax.x - boxMin.x) / static_cast<float>(cellsX);
    cellSizeZ = (boxMax.z - boxMin.z) / static_cast<float>(cellsZ);
    // A box without width gets an inverse of 0, so index calculations stay free of a division by
    // zero.
    invCellSizeX = cellSizeX > 0.0f ? 1.0f / cellSizeX : 0.0f;
    invCellSizeZ = cellSizeZ > 0.0f ? 1.0f / cellSizeZ : 0.0f;
}

// Rows 0 to 2 of the matrix hold the rotation and row 3 the translation, which seeds both corners.
void qvPhysTerrainShape::GetAabb(const RbMatrix& t, float tolerance, RbVec3& min, RbVec3& max) const {
    float lo[3] = {t.m[3][0], t.m[3][1], t.m[3][2]};
    float hi[3] = {t.m[3][0], t.m[3][1], t.m[3][2]};
    const float bmin[3] = {boundsMin.x, boundsMin.y, boundsMin.z};
    const float bmax[3] = {boundsMax.x, boundsMax.y, boundsMax.z};
    // The box's extent along each world axis, row by row of the rotation.
    for (int axis = 0; axis < 3; ++axis) {
        for (int row = 0; row < 3; ++row) {
            const float a = t.m[row][axis] * bmin[row];
            const float b = t.m[row][axis] * bmax[row];
            // A negative matrix element swaps which bound is lower: -1 with bounds 0 and 10 gives
            // products 0 and -10, so -10 goes to the minimum.
            lo[axis] += std::min(a, b);
            hi[axis] += std::max(a, b);
        }
    }
    min = RbVec3{lo[0] - tolerance, lo[1] - tolerance, lo[2] - tolerance};
    max = RbVec3{hi[0] + tolerance, hi[1] + tolerance, hi[2] + tolerance};
}

// Builds the two triangles of a cell, or returns false and leaves the array untouched. Heights are
// used as they are, without adding boundsMin.y, so the queries must not shift y either.
bool qvPhysTerrainShape::CellTriangles(int32_t col, int32_t row, qvMathVec triangles[2][3]) const {
    if (!map || col < 0 || row < 0 || col >= cellsX || row >= cellsZ) {
        return false;
    }
    const qvPhysTerrainGrid& g = map->terrainGrid;
    // The cell counts were copied at Init but the grid is read live, so its present size is
    // checked too.
    if (!g.Present() || col >= g.cellsX || row >= g.cellsZ) {
        return false;
    }
    if (g.HoleCell(col, row)) {
        return false;
    }
    const float hA = g.Raw(col, row);
    const float hB = g.Raw(col, row + 1);
    // The last cell reads sample column cellsX, one beyond the last cell index; rows work
    // likewise.
    const float hC = g.Raw(col + 1, row);
    const float hD = g.Raw(col + 1, row + 1);
    const float x0 = boundsMin.x + static_cast<float>(col) * cellSizeX;
    const float x1 = boundsMin.x + static_cast<float>(col + 1) * cellSizeX;
    const float z0 = boundsMin.z + static_cast<float>(row) * cellSizeZ;
    const float z1 = boundsMin.z + static_cast<float>(row + 1) * cellSizeZ;
    const qvMathVec a = V(x0, hA, z0);
    const qvMathVec b = V(x0, hB, z1);
    const qvMathVec c = V(x1, hC, z0);
    const qvMathVec d = V(x1, hD, z1);
    // Both triangles share the diagonal b-c and are wound so that their normals point up. Only d
    // is missing from the first one, which ProcessTriangles relies on for its height range.
    triangles[0][0] = a;
    triangles[0][1] = b;
    triangles[0][2] = c;
    triangles[1][0] = b;
    triangles[1][1] = d;
    triangles[1][2] = c;
    return true;
}

// Writes four floats per sphere, a normal and a distance, so planes must hold 4 * count. Only the
// cell that contains the sphere's centre in x and z is tested, and the first of its triangles
// within reach supplies the plane.
void qvPhysTerrainShape::CollideSpheres(const Sphere* spheres, int32_t count, float tolerance, float* planes) const {
    for (int32_t i = 0; i < count; ++i) {
        const Sphere& s = spheres[i];
        float* out = planes + 4 * i;
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        // Default for no contact: an upward plane at a positive distance, kept when no triangle is
        // in reach.
        out[3] = s.radius + 1.0f;
        const qvMathVec centre = V(s.centre.x, s.centre.y, s.centre.z);
        const int32_t col = FloorIndex((centre.x - boundsMin.x) * invCellSizeX);
        const int32_t row = FloorIndex((centre.z - boundsMin.z) * invCellSizeZ);
        qvMathVec triangles[2][3];
        if (!CellTriangles(col, row, triangles)) {
            continue;
        }
        for (const auto& t : triangles) {
            const qvMathVec normal = TriangleNormal(t[0], t[1], t[2]);
            const qvMathVec closest = qvPhysClosestOnTriangle(centre, t[0], t[1], t[2]);
            const qvMathVec away = qvMathVec3Sub(centre, closest);
            float d = std::sqrt(qvMathVec3DotScalar(away, away));
            const bool below = qvMathVec3DotScalar(qvMathVec3Sub(centre, t[0]), normal) < 0.0f;
            // The direction from the closest point is useless when the centre lies on the
            // triangle, and points down when it is below, so the face normal replaces it in both
            // cases.
            qvMathVec contact = d > 1.0e-6f && !below ? qvMathVec3Scale(away, 1.0f / d) : normal;
            if (below) {
                d = -d;
            }
            // With radius 0.5 and tolerance 0.1, a centre 0.55 away gives v = -0.05 and a stored
            // distance of 0.05, the real gap without the tolerance. A centre 0.2 below gives -0.8,
            // past the sink limit, and no contact.
            const float v = d - s.radius - tolerance;
            if (v > kSinkLimit && v < 0.0f) {
                out[0] = contact.x;
                out[1] = contact.y;
                out[2] = contact.z;
                out[3] = tolerance + v;
                break;
            }
        }
    }
}

// Visits both triangles of each cell the box touches in x and z, unless the cell's heights miss
// the box. A box wholly beside the grid leaves a start index above the end index, so the loops do
// not run.
void qvPhysTerrainShape::ProcessTriangles(const RbVec3& min, const RbVec3& max, TriangleVisitor visit,
                                          void* context) const {
    if (!map || cellsX <= 0 || cellsZ <= 0) {
        return;
    }
    const int32_t c0 = std::max(0, FloorIndex((min.x - boundsMin.x) * invCellSizeX));
    const int32_t r0 = std::max(0, FloorIndex((min.z - boundsMin.z) * invCellSizeZ));
    const int32_t c1 = std::min(cellsX - 1, FloorIndex((max.x - boundsMin.x) * invCellSizeX));
    const int32_t r1 = std::min(cellsZ - 1, FloorIndex((max.z - boundsMin.z) * invCellSizeZ));
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t col = c0; col <= c1; ++col) {
            qvMathVec t[2][3];
            if (!CellTriangles(col, row, t)) {
                continue;
            }
            const float low = std::min({t[0][0].y, t[0][1].y, t[0][2].y, t[1][1].y});
            const float high = std::max({t[0][0].y, t[0][1].y, t[0][2].y, t[1][1].y});
            if (low > max.y || high < min.y) {
                continue;
            }
            // Key of the cell's first triangle, unique within the grid: with 10 columns, row 2 and
            // column 3 give 46, and the second triangle gets 47.
            const int32_t key = (row * cellsX + col) * 2;
            for (int k = 0; k < 2; ++k) {
                // The corners live only for this pass of the loop; a visitor that needs them later
                // must copy them.
                const RbVec3 corners[3] = {ToRb(t[k][0]), ToRb(t[k][1]), ToRb(t[k][2])};
                visit(corners, key + k, context);
            }
        }
    }
}

// Returns the first hit along the segment as a fraction of its full length. fraction and normal
// are written only on a hit.
bool qvPhysTerrainShape::CastRay(const RbVec3& fromRb, const RbVec3& toRb, float& fraction, RbVec3& normal) const {
    if (!map || cellsX <= 0 || cellsZ <= 0 || !(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f)) {
        return false;
    }
    // Only x and z move to the grid's corner, for the cell walk; the triangle tests below use the
    // unshifted points.
    const qvMathVec from = V(fromRb.x - boundsMin.x, fromRb.y, fromRb.z - boundsMin.z);
    const qvMathVec to = V(toRb.x - boundsMin.x, toRb.y, toRb.z - boundsMin.z);
    const qvMathVec delta = qvMathVec3Sub(to, from);
    const float length = std::sqrt(qvMathVec3DotScalar(delta, delta));
    // Written as a negation so that a NaN length is refused along with a too short one.
    if (!(length >= kMinRayLength) || !std::isfinite(length)) {
        return false;
    }
    // Clip the segment's horizontal run to the grid's rectangle.
    const float width = static_cast<float>(cellsX) * cellSizeX;
    const float depth = static_cast<float>(cellsZ) * cellSizeZ;
    float t0 = 0.0f;
    float t1 = 1.0f;
    const float start[2] = {from.x, from.z};
    const float run[2] = {delta.x, delta.z};
    const float limit[2] = {width, depth};
    for (int axis = 0; axis < 2; ++axis) {
        if (std::fabs(run[axis]) < 1.0e-12f) {
            // A segment parallel to this pair of borders never crosses them, so it is either
            // within them all along or misses the grid.
            if (start[axis] < 0.0f || start[axis] > limit[axis]) {
                return false;
            }
            continue;
        }
        // Fractions at which the segment crosses the two borders: start -5, run 20 and limit 10
        // give 0.25 and 0.75. The overlap of both axes remains in t0 to t1.
        float a = (0.0f - start[axis]) / run[axis];
        float b = (limit[axis] - start[axis]) / run[axis];
        if (a > b) {
            std::swap(a, b);
        }
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 > t1) {
        return false;
    }
    // Walk the cells from the entry point, through the nearer border each time.
    const float ex = from.x + delta.x * t0;
    const float ez = from.z + delta.z * t0;
    // An entry exactly on the far border would floor to cellsX, and rounding may put one just
    // below zero; clamping keeps both in a border cell.
    int32_t col = std::clamp(FloorIndex(ex / cellSizeX), 0, cellsX - 1);
    int32_t row = std::clamp(FloorIndex(ez / cellSizeZ), 0, cellsZ - 1);
    const int32_t stepX = delta.x > 0.0f ? 1 : (delta.x < 0.0f ? -1 : 0);
    const int32_t stepZ = delta.z > 0.0f ? 1 : (delta.z < 0.0f ? -1 : 0);
    const float inf = 3.0e38f;
    // Fraction of the segment needed to cross one cell: size 1 and a run of 4 give 0.25. An axis
    // without movement gets a huge value, so its border always lies beyond t1.
    const float dtX = stepX != 0 ? cellSizeX / std::fabs(delta.x) : inf;
    const float dtZ = stepZ != 0 ? cellSizeZ / std::fabs(delta.z) : inf;
    // Measured from the segment's start, not from the entry point, so it compares directly with
    // t1. Starting at x 0.5 in column 0 with size 1 and run 4, the borders come at 0.125, 0.375
    // and so on.
    float nextX = stepX > 0 ? (static_cast<float>(col + 1) * cellSizeX - from.x) / delta.x
                            : (stepX < 0 ? (static_cast<float>(col) * cellSizeX - from.x) / delta.x : inf);
    float nextZ = stepZ > 0 ? (static_cast<float>(row + 1) * cellSizeZ - from.z) / delta.z
                            : (stepZ < 0 ? (static_cast<float>(row) * cellSizeZ - from.z) / delta.z : inf);
    const qvMathVec origin = V(fromRb.x, fromRb.y, fromRb.z);
    const qvMathVec direction = qvMathVec3Sub(V(toRb.x, toRb.y, toRb.z), origin);
    // The walk never turns back on an axis, so it cannot visit more cells than this; the cap
    // bounds the loop independently of rounding.
    const int32_t maxSteps = cellsX + cellsZ + 2;
    for (int32_t step = 0; step < maxSteps; ++step) {
        qvMathVec t[2][3];
        if (CellTriangles(col, row, t)) {
            float best = -1.0f;
            qvMathVec bestNormal{};
            for (const auto& tri : t) {
                const float hit = qvPhysRayTriangle(origin, direction, tri[0], tri[1], tri[2]);
                if (hit >= 0.0f && (best < 0.0f || hit < best)) {
                    best = hit;
                    bestNormal = TriangleNormal(tri[0], tri[1], tri[2]);
                }
            }
            // Cells are visited in order along the segment, so the nearer hit of this cell's two
            // triangles is the nearest of all and ends the walk.
            if (best >= 0.0f) {
                fraction = best;
                normal = ToRb(bestNormal);
                return true;
            }
        }
        // Ties leave through the x border first.
        if (nextX <= nextZ) {
            // The next border lies past the clipped end, so the segment ends or leaves the grid
            // within this cell.
            if (nextX > t1) {
                break;
            }
            col += stepX;
            nextX += dtX;
        } else {
            if (nextZ > t1) {
                break;
            }
            row += stepZ;
            nextZ += dtZ;
        }
        if (col < 0 || row < 0 || col >= cellsX || row >= cellsZ) {
            break;
        }
    }
    return false;
}

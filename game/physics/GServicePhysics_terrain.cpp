// Terrain heights, the sector heightfields, vertical rays and the shape queries of the physics world.
// Physics space is world space minus the current world origin.

#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <new>

#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kRayReach = 1000.0f;      // a vertical ray's reach past the position
constexpr float kRayBack = 1.0f;          // and behind it
constexpr float kMeshReach = 2000.0f;     // the mesh routine's reach
constexpr float kMeshBack = 1.0f;         // downwards, above the point
constexpr float kMeshBackUp = 0.1f;       // upwards, below the point
constexpr float kMeshHalfWidth = 0.1f;    // the mesh routine's box around the vertical line
constexpr float kProbeHalfWidth = 1.0f;
constexpr int32_t kOverlapCapacity = 256;
constexpr float kClosestTolerance = 1.1920929e-7f;  // 2^-23
constexpr float kNoHitDistance = 99999.0f;
constexpr float kMinSegment = 1.0e-6f;

qvMathVec Origin() { return GetCurrentWorldOrigin(); }
RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
qvMathVec FromRb(const RbVec3& v, float w = 0.0f) { return qvMathVec{v.x, v.y, v.z, w}; }
qvMathVec Less(const qvMathVec& v, const qvMathVec& o) { return qvMathVec{v.x - o.x, v.y - o.y, v.z - o.z, v.w}; }

RbShape* ShapeOf(RbWorldObject* object) {
    if (!object) {
        return nullptr;
    }
    return object->IsBody() ? static_cast<RbBody*>(object)->GetShape() : static_cast<RbPhantom*>(object)->GetShape();
}

// The probes count road sectors, world objects, road meshes and kind-5 objects.
class ProbeKindFilter : public RbOverlapFilter {
public:
    bool AcceptOverlap(const RbPhantom&, const RbWorldObject& other) override {
        const int32_t kind = PhysicsGetOwnerKind(&other);
        return kind == 1 || kind == 2 || kind == 3 || kind == 5;
    }
};
ProbeKindFilter probeKindFilter;

// Triangles collected from a shape's ProcessTriangles.
struct TriangleSink {
    const RbMatrix* transform;
    qvMathVec* out;
    int32_t capacity;
    int32_t count;
};

// Row-vector convention: rows 0 to 2 of the matrix are the body's axes and row 3 is its position.
qvMathVec Transform(const RbMatrix& m, const RbVec3& p) {
    return qvMathVec{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                     p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                     p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// Local coordinates of a world point for an orthonormal transform.
RbVec3 Untransform(const RbMatrix& m, const qvMathVec& p) {
    // Undoes Transform by taking off the position and projecting on each axis, which amounts to
    // the transposed rotation. With scaled or skewed axes the result would be wrong.
    const float d[3] = {p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]};
    RbVec3 out;
    out.x = d[0] * m.m[0][0] + d[1] * m.m[0][1] + d[2] * m.m[0][2];
    out.y = d[0] * m.m[1][0] + d[1] * m.m[1][1] + d[2] * m.m[1][2];
    out.z = d[0] * m.m[2][0] + d[1] * m.m[2][1] + d[2] * m.m[2][2];
    return out;
}

void CollectTriangle(const RbVec3* triangle, int32_t, void* context) {
    auto* sink = static_cast<TriangleSink*>(context);
    if (sink->count >= sink->capacity) {
        return;
    }
    // capacity and count are in triangles, so out needs room for 3 * capacity vertices.
    qvMathVec* out = sink->out + 3 * sink->count;
    for (int k = 0; k < 3; ++k) {
        out[k] = Transform(*sink->transform, triangle[k]);
    }
    ++sink->count;
}

// The vertical line through a local point against local triangles.
struct VerticalLine {
    // Held in the body's local space. best and normal mean something only once found is set;
    // TestVertical updates the three together.
    RbVec3 point;
    bool upwards;
    float best;
    RbVec3 normal;
    bool found;
};

void TestVertical(const RbVec3* t, int32_t, void* context) {
    auto* line = static_cast<VerticalLine*>(context);
    const qvMathVec a{t[0].x, t[0].y, t[0].z, 1.0f};
    const qvMathVec b{t[1].x, t[1].y, t[1].z, 1.0f};
    const qvMathVec c{t[2].x, t[2].y, t[2].z, 1.0f};
    // Barycentric test in x and z, then the plane's height there.
    const float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
    // det is twice the triangle's signed area seen from above, so an upright triangle comes near 0
    // and is skipped before the divisions.
    if (std::fabs(det) < 1.0e-12f) {
        return;
    }
    // Weights of the three corners. With a (0, 1, 0), b (4, 1, 0), c (0, 5, 4) and the point at x
    // = 1, z = 1, det is 16, the weights are 0.5, 0.25 and 0.25, and the height is 0.5 + 0.25 +
    // 1.25 = 2. A weight of 0 passes, so points on an edge count.
    const float l1 = ((b.z - c.z) * (line->point.x - c.x) + (c.x - b.x) * (line->point.z - c.z)) / det;
    const float l2 = ((c.z - a.z) * (line->point.x - c.x) + (a.x - c.x) * (line->point.z - c.z)) / det;
    const float l3 = 1.0f - l1 - l2;
    if (l1 < 0.0f || l2 < 0.0f || l3 < 0.0f) {
        return;
    }
    const float height = l1 * a.y + l2 * b.y + l3 * c.y;
    const float d = line->upwards ? height - line->point.y : line->point.y - height;
    // d is the distance in the direction of the search. Looking down, a surface less than 1 above
    // the point still counts; looking up, the allowance behind the point is 0.1. Among the hits,
    // the highest is kept.
    const bool inReach = line->upwards ? (d > -kMeshBackUp && d < kMeshReach) : (d > -kMeshBack && d < kMeshReach);
    if (!inReach || (line->found && height <= line->best)) {
        return;
    }
    qvMathVec n = qvMathVec3Cross(qvMathVec3Sub(b, a), qvMathVec3Sub(c, a));
    const float length = std::sqrt(qvMathVec3DotScalar(n, n));
    n = length > 0.0f ? qvMathVec3Scale(n, 1.0f / length) : qvMathVecAxisY;
    if (n.y < 0.0f) {
        n = qvMathVec3Negate(n);
    }
    line->best = height;
    line->normal = RbVec3{n.x, n.y, n.z};
    line->found = true;
}

// The triangles of a mesh body meeting the physics-space box (lo, hi): three world vertices each (the
// origin `o` added back), at most maxCount; the count. Nothing for a body without a mesh.
int32_t BodyTrianglesInBox(RbBody* body, const qvMathVec& lo, const qvMathVec& hi, const qvMathVec& o,
                           qvMathVec* trianglesOut, int32_t maxCount) {
    RbShape* shape = body ? body->GetShape() : nullptr;
    if (!shape || shape->GetKind() != kRbShapeMesh || maxCount <= 0) {
        return 0;
    }
    const RbMatrix transform = body->GetTransform();
    // The box's corners in the body's frame, and their bounds.
    RbVec3 localMin{3.0e38f, 3.0e38f, 3.0e38f};
    RbVec3 localMax{-3.0e38f, -3.0e38f, -3.0e38f};
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose the side on each axis: corner 5 is hi.x, lo.y, hi.z. For a
        // turned body the local bounds are larger than the box: a 2 by 2 square turned 45 degrees
        // spans 2.83, so triangles a little outside the box may be returned.
        const qvMathVec p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z, 1.0f};
        const RbVec3 l = Untransform(transform, p);
        localMin = RbVec3{std::fmin(localMin.x, l.x), std::fmin(localMin.y, l.y), std::fmin(localMin.z, l.z)};
        localMax = RbVec3{std::fmax(localMax.x, l.x), std::fmax(localMax.y, l.y), std::fmax(localMax.z, l.z)};
    }
    TriangleSink sink{&transform, trianglesOut, maxCount, 0};
    shape->ProcessTriangles(localMin, localMax, &CollectTriangle, &sink);
    for (int32_t k = 0; k < 3 * sink.count; ++k) {
        sink.out[k].x += o.x;
        sink.out[k].y += o.y;
        sink.out[k].z += o.z;
    }
    return sink.count;
}

}  // namespace

// ---- terrain heights ----

float GServicePhysics::GetTerrainHeight(const qvMathVec& position, qvMathVec* normalOut) const {
    if (!terrainWorld) {
        return kTerrainNoGround;
    }
    // World positions against each map's world square: no origin is needed, so an origin shift
    // cannot change an answer.
    for (const qvPhysTerrainMap* map : terrainWorld->maps) {
        if (!map) {
            continue;
        }
        const qvPhysTerrainGrid& g = map->terrainGrid;
        // The negated comparisons make a NaN coordinate skip the map. The upper bounds are
        // exclusive, so a point on the border of two adjoining maps belongs to one of them.
        if (!g.samples || !(position.x >= g.originX) || !(position.x < g.endX) || !(position.z >= g.originZ) ||
            !(position.z < g.endZ)) {
            continue;
        }
        const float fx = (position.x - g.originX) * g.invCellSize;
        const float fz = (position.z - g.originZ) * g.invCellSize;
        // The clamp catches a point just below the end whose scaled coordinate rounds up to
        // cellsX, so that col + 1 is at most cellsX. With originX 100 and invCellSize 0.5, x = 107
        // gives fx 3.5: col 3, and u 0.5 below.
        const int32_t col = std::min(static_cast<int32_t>(fx), g.cellsX - 1);
        const int32_t row = std::min(static_cast<int32_t>(fz), g.cellsZ - 1);
        if (g.HoleCell(col, row)) {
            continue;  // a hole block: the next sector may have ground here
        }
        const float h00 = g.Raw(col, row);
        const float h10 = g.Raw(col + 1, row);
        const float h01 = g.Raw(col, row + 1);
        const float h11 = g.Raw(col + 1, row + 1);
        const float u = fx - static_cast<float>(col);
        const float v = fz - static_cast<float>(row);
        // Bilinear height: along x on both sides of the cell, then along z. Corners 10 and 12 with
        // u = 0.5 give a = 11, corners 14 and 16 give b = 15, and v = 0.25 gives 12.
        const float a = h00 + (h10 - h00) * u;
        const float b = h01 + (h11 - h01) * u;
        if (normalOut) {
            // One triangle of the cell, whatever the point's place in it.
            const float c = g.cellSize;
            // This order of the edges gives the cross product a y of c * c, so the normal points
            // up. A rise of 2 along x over a cell of 2, level along z, gives (-0.707, 0.707, 0).
            const qvMathVec e1{0.0f, h01 - h00, c, 0.0f};
            const qvMathVec e2{c, h10 - h00, 0.0f, 0.0f};
            const qvMathVec n = qvMathVec3Cross(e1, e2);
            const float length = std::sqrt(qvMathVec3DotScalar(n, n));
            *normalOut = length > 0.0f ? qvMathVec3Scale(n, 1.0f / length) : qvMathVecAxisY;
        }
        return a + (b - a) * v;
    }
    // normalOut is left untouched without ground, so a caller that reads it anyway has to set a
    // default first.
    return kTerrainNoGround;
}

namespace {

// The vehicles' height hooks are plain functions without a context argument, so they reach the
// service through this pointer. It is borrowed, and while it is null they report no ground.
const GServicePhysics* vehicleSourceService = nullptr;

float VehicleTerrainHeight(float x, float z, qvMathVec* normalOut) {
    return vehicleSourceService ? vehicleSourceService->GetTerrainHeightPhysics(x, z, normalOut) : kTerrainNoGround;
}

// Takes and returns world-space values, unlike VehicleTerrainHeight, which works in physics space.
// With roads set, only what vehicleProbe meets counts; otherwise the terrain is included. takeLock
// is false, so the terrain is read without locking here, and the caller needs to hold lock, as
// Step does.
float VehicleGroundRay(const qvMathVec& worldPoint, uint8_t roads, qvMathVec* normalOut) {
    if (!vehicleSourceService) {
        return kTerrainNoGround;
    }
    auto& service = const_cast<GServicePhysics&>(*vehicleSourceService);
    return roads ? service.CastVerticalRay(worldPoint, normalOut, false)
                 : service.GetGroundHeight(worldPoint, normalOut, false, false, nullptr);
}

bool VehicleWorldOrigin(qvMathVec& origin) {
    if (!GetWorldOriginListeners().trackerActive) {
        return false;
    }
    origin = GetCurrentWorldOrigin();
    return true;
}

}  // namespace

float GServicePhysics::GetTerrainHeightPhysics(float x, float z, qvMathVec* normalOut) const {
    const qvMathVec o = Origin();
    const float height = GetTerrainHeight(qvMathVec{x + o.x, 0.0f, z + o.z, 1.0f}, normalOut);
    // The no-ground value is passed on unshifted, or a caller comparing with it would not
    // recognise it. With the origin at (1000, 50, 2000), x = 10 and z = 20 ask for world (1010,
    // 2020), and a world height of 62 comes back as 12.
    return height == kTerrainNoGround ? height : height - o.y;
}

void GServicePhysics::ConnectVehicleSources() {
    vehicleSourceService = this;
    qvPhysVehicle::terrainHeightSource = &VehicleTerrainHeight;
    qvPhysVehicle::groundRaySource = &VehicleGroundRay;
    qvPhysVehicle::SetOriginSource(&VehicleWorldOrigin);
}

void GServicePhysics::DisconnectVehicleSources() {
    // The hooks are static and the last service to connect has them, so one that was replaced must
    // not cut off its successor.
    if (vehicleSourceService != this) {
        return;
    }
    vehicleSourceService = nullptr;
    qvPhysVehicle::terrainHeightSource = nullptr;
    qvPhysVehicle::groundRaySource = nullptr;
    qvPhysVehicle::SetOriginSource(nullptr);
}

// Takes and returns physics-space values and does not lock; VerticalRay calls it with lock held.
// The line runs along the body's local y axis, which is the world's vertical as long as the body
// is turned about y only. Objects other than mesh bodies give no ground.
float GServicePhysics::RayMeshHeight(RbWorldObject* object, const qvMathVec& p, qvMathVec* normalOut, bool upwards) {
    RbShape* shape = ShapeOf(object);
    if (!shape || shape->GetKind() != kRbShapeMesh || !object->IsBody()) {
        return kTerrainNoGround;
    }
    const RbMatrix transform = static_cast<RbBody*>(object)->GetTransform();
    VerticalLine line{Untransform(transform, p), upwards, kTerrainNoGround, RbVec3{0, 1, 0}, false};
    // The box has the same reach as TestVertical: looking down from y = 5 it spans -1995 to 6. Its
    // width of 0.2 only gathers candidates; the line itself is tested against each triangle.
    const RbVec3 min{line.point.x - kMeshHalfWidth, upwards ? line.point.y - kMeshBackUp : line.point.y - kMeshReach,
                     line.point.z - kMeshHalfWidth};
    const RbVec3 max{line.point.x + kMeshHalfWidth, upwards ? line.point.y + kMeshReach : line.point.y + kMeshBack,
                     line.point.z + kMeshHalfWidth};
    shape->ProcessTriangles(min, max, &TestVertical, &line);
    if (!line.found) {
        return kTerrainNoGround;
    }
    const qvMathVec at = Transform(transform, RbVec3{line.point.x, line.best, line.point.z});
    if (normalOut) {
        const RbVec3& n = line.normal;
        *normalOut = qvMathVec{n.x * transform.m[0][0] + n.y * transform.m[1][0] + n.z * transform.m[2][0],
                               n.x * transform.m[0][1] + n.y * transform.m[1][1] + n.z * transform.m[2][1],
                               n.x * transform.m[0][2] + n.y * transform.m[1][2] + n.z * transform.m[2][2], 0.0f};
    }
    return at.y;
}

namespace {

// The core of the vertical rays: the probe's box around the vertical line, the overlapping entities.
float VerticalRay(GServicePhysics& service, RbPhantom* probe, const qvMathVec& position, qvMathVec* normalOut,
                  bool upwards, bool manageProbe) {
    const qvMathVec o = GetCurrentWorldOrigin();
    const qvMathVec p = Less(position, o);
    // Replaced only by greater heights, which needs the no-ground value to lie below the real
    // ones.
    float result = kTerrainNoGround;
    if (normalOut) {
        *normalOut = qvMathVecAxisY;
    }
    if (!probe || !service.world) {
        return result;
    }
    const float below = upwards ? kRayBack : kRayReach;
    const float above = upwards ? kRayReach : kRayBack;
    // Taken whatever takeLock the callers were given, so lock has to be re-entrant:
    // GetGroundHeight may hold it already.
    qvSysMutexLock hold(service.lock);
    probe->SetOverlapFilter(&probeKindFilter);
    probe->SetAabb(RbVec3{p.x - kProbeHalfWidth, p.y - below, p.z - kProbeHalfWidth},
                   RbVec3{p.x + kProbeHalfWidth, p.y + above, p.z + kProbeHalfWidth});
    // With manageProbe the probe is in the world for this query only, and it is taken out below
    // even if GetOverlappingEntities had left it there. Without manageProbe its membership is not
    // touched, so it should be in the world beforehand.
    if (manageProbe && !probe->GetWorld()) {
        service.world->AddPhantom(probe);
    }
    RbWorldObject* overlaps[kOverlapCapacity];
    const int32_t count = probe->GetOverlaps(overlaps, kOverlapCapacity);
    for (int32_t i = 0; i < count; ++i) {
        RbWorldObject* object = overlaps[i];
        if (!object || !object->IsBody()) {
            continue;
        }
        const int32_t kind = PhysicsGetOwnerKind(object);
        const RbShape* shape = ShapeOf(object);
        const float bodyHeight = static_cast<RbBody*>(object)->GetPosition().y;
        // Kind 1 passes the filter but adds no height here. A mesh is tested along the line and
        // brings its own normal. A sphere counts by its top wherever it lies in the box: centre 3
        // and radius 0.5 give 3.5.
        if ((kind == 2 || kind == 3) && shape->GetKind() == kRbShapeMesh) {
            qvMathVec normal = qvMathVecAxisY;
            const float h = service.RayMeshHeight(object, p, &normal, upwards);
            if (h > result) {
                result = h;
                if (normalOut) {
                    *normalOut = normal;
                }
            }
        } else if ((kind == 2 || kind == 3) && shape->GetKind() == kRbShapeSphere) {
            if (result < bodyHeight + shape->GetRadius()) {
                result = bodyHeight + shape->GetRadius();
            }
        } else if (kind == 5 && bodyHeight > result) {
            result = bodyHeight + shape->GetRadius();
        }
    }
    if (manageProbe && probe->GetWorld()) {
        probe->GetWorld()->RemovePhantom(probe);
    }
    // Back to a world height, but only after a hit: shifting the no-ground value would hide the
    // miss from callers.
    return result > kTerrainNoGround ? result + o.y : result;
}

}  // namespace

float GServicePhysics::CastVerticalRay(const qvMathVec& position, qvMathVec* normalOut, bool upwards) {
    return VerticalRay(*this, vehicleProbe, position, normalOut, upwards, false);
}

float GServicePhysics::CastGroundRay(const qvMathVec& position, qvMathVec* normalOut, bool upwards, bool takeLock) {
    qvSysOptionalLock hold(takeLock ? &lock : nullptr);
    return VerticalRay(*this, groundProbe, position, normalOut, upwards, true);
}

float GServicePhysics::GetGroundHeight(const qvMathVec& position, qvMathVec* normalOut, bool upwards, bool takeLock,
                                       bool* hitOut) {
    // The worker installs sectors' terrain maps under the lock: the terrain is read under it too.
    qvSysOptionalLock hold(takeLock ? &lock : nullptr);
    qvMathVec rayNormal = qvMathVecAxisY;
    float result = CastGroundRay(position, &rayNormal, upwards, false);
    // Tells about the ray alone: where only terrain is found, hitOut is false although a height is
    // returned.
    if (hitOut) {
        *hitOut = result != kTerrainNoGround;
    }
    qvMathVec terrainNormal = qvMathVecAxisY;
    const float t = GetTerrainHeight(position, &terrainNormal);
    if (t != kTerrainNoGround) {
        // Looking down, the higher of ray and terrain wins, and terrain counts if less than 1
        // above the position. From y = 10, a road at 10.2 loses to terrain at 10.8, but terrain at
        // 12 is ignored. Looking up, terrain wins when it is lower than the ray's hit or the ray
        // found nothing.
        const bool better = upwards ? (t < result || result == kTerrainNoGround) && t > position.y - 1.0f
                                    : t > result && t < position.y + 1.0f;
        if (better) {
            result = t;
            rayNormal = terrainNormal;
        }
    }
    if (normalOut) {
        *normalOut = rayNormal;
    }
    return result;
}

// ---- shape queries ----

int32_t GServicePhysics::GetOverlappingEntities(const qvMathVec& boxMin, const qvMathVec& boxMax, int32_t maxCount,
                                                RbWorldObject** ownersOut) {
    if (!world || !groundProbe || !ownersOut || maxCount <= 0) {
        return 0;
    }
    const qvMathVec o = Origin();
    qvSysMutexLock hold(lock);
    // The probe stays in the world after this call. No reference is taken on the objects, so a
    // caller that goes on to use them needs to hold lock around both, as MeshTrianglesInBox does.
    groundProbe->SetOverlapFilter(&probeKindFilter);
    groundProbe->SetAabb(ToRb(Less(boxMin, o)), ToRb(Less(boxMax, o)));
    if (!groundProbe->GetWorld()) {
        world->AddPhantom(groundProbe);
    }
    return groundProbe->GetOverlaps(ownersOut, maxCount);
}

int32_t GServicePhysics::GetMeshTrianglesInBox(const qvMathVec& boxMin, const qvMathVec& boxMax,
                                               qvMathVec* trianglesOut, int32_t maxCount) {
    return MeshTrianglesInBox(boxMin, boxMax, trianglesOut, maxCount, [](int32_t kind) { return kind == 2 || kind == 3; });
}

int32_t GServicePhysics::RoadTriangleQuery(qvMathVec* verticesOut, int32_t capacity, const qvMathVec& boxMin,
                                           const qvMathVec& boxMax) {
    // capacity counts vertices, three to a triangle, and so does the result: 100 gives room for 33
    // triangles, and at most 99 is returned.
    const int32_t maxCount = capacity / 3;
    if (!verticesOut || maxCount <= 0) {
        return 0;
    }
    qvSysMutexLock hold(lock);
    const qvMathVec o = Origin();
    int32_t written = 0;
    // The road sectors' surfaces: on the wheels' own layer, which no probe meets, so taken from the records.
    for (int32_t r = 0; roadSectors && r < roadSectorCount && written < maxCount; ++r) {
        const SectorCollisionRecord& record = roadSectors[r];
        // Records with key 0 are passed over. Each body writes behind the earlier ones and is
        // offered only the space that is left.
        for (int32_t i = 0; record.key != 0 && record.items && i < record.count && written < maxCount; ++i) {
            written += BodyTrianglesInBox(record.items[i].body, Less(boxMin, o), Less(boxMax, o), o,
                                          verticesOut + 3 * written, maxCount - written);
        }
    }
    // The road meshes along them.
    written += MeshTrianglesInBox(boxMin, boxMax, verticesOut + 3 * written, maxCount - written,
                                  [](int32_t kind) { return kind == 3; });
    return 3 * written;
}

int32_t GServicePhysics::MeshTrianglesInBox(const qvMathVec& boxMin, const qvMathVec& boxMax, qvMathVec* trianglesOut,
                                            int32_t maxCount, bool (*accept)(int32_t kind)) {
    if (!trianglesOut || maxCount <= 0) {
        return 0;
    }
    RbWorldObject* overlaps[kOverlapCapacity];
    // Held from before the overlap query to the end, so the objects stay in place between being
    // listed and being read. The 256 places are shared by the kinds the probe accepts, as accept
    // is applied only afterwards.
    qvSysMutexLock hold(lock);
    const int32_t count = GetOverlappingEntities(boxMin, boxMax, kOverlapCapacity, overlaps);
    const qvMathVec o = Origin();
    const qvMathVec lo = Less(boxMin, o);
    const qvMathVec hi = Less(boxMax, o);
    int32_t written = 0;
    for (int32_t i = 0; i < count && written < maxCount; ++i) {
        RbWorldObject* object = overlaps[i];
        const int32_t kind = PhysicsGetOwnerKind(object);
        RbShape* shape = ShapeOf(object);
        if (!object || !object->IsBody() || !accept(kind) || !shape || shape->GetKind() != kRbShapeMesh) {
            continue;
        }
        written += BodyTrianglesInBox(static_cast<RbBody*>(object), lo, hi, o, trianglesOut + 3 * written,
                                      maxCount - written);
    }
    return written;
}

float GServicePhysics::CastShapeClosest(const qvMathVec& from, qvPhysPointHit* hitsOut, int32_t* inOutCount,
                                        RbBody* shapeObject) {
    // On entry the count is the room in hitsOut, on return the number of hits. A null pointer
    // means no room and ends the query.
    const int32_t capacity = inOutCount ? *inOutCount : 0;
    if (inOutCount) {
        *inOutCount = 0;
    }
    if (!world || !shapeObject || !hitsOut || capacity <= 0) {
        return kTerrainNoGround;
    }
    qvSysMutexLock hold(lock);
    const qvMathVec o = Origin();
    const qvMathVec target = Less(from, o);
    const RbVec3 start = shapeObject->GetPosition();
    const qvMathVec p = FromRb(start);
    const qvMathVec toTarget = qvMathVec3Sub(target, p);
    const float length = std::sqrt(qvMathVec3DotScalar(toTarget, toTarget));
    const bool added = !shapeObject->GetWorld();
    // The shape is put at the target and asked for its closest points there, not swept along the
    // way. A body from outside joins the world just for the query, and the start position is
    // restored afterwards.
    shapeObject->SetPosition(ToRb(target));
    if (added) {
        world->AddBody(shapeObject, false);
    }
    qvPhysPointHitCollector collector(hitsOut, capacity);
    if (shapeObject->GetWorld() == world) {
        world->GetClosestPoints(shapeObject, kClosestTolerance, collector);
    }
    if (added) {
        world->RemoveBody(shapeObject);
    }
    shapeObject->SetPosition(start);
    *inOutCount = collector.count;
    // Over a segment no longer than 1e-6 only the ratio is given up: the hits and their count are
    // still handed back.
    if (collector.count == 0 || !(length > kMinSegment)) {
        return kTerrainNoGround;
    }
    const qvMathVec u = qvMathVec3Scale(toTarget, 1.0f / length);
    float nearest = kNoHitDistance;
    for (int32_t i = 0; i < collector.count; ++i) {
        const qvMathVec hit{hitsOut[i].point.position[0], hitsOut[i].point.position[1], hitsOut[i].point.position[2],
                            0.0f};
        nearest = std::fmin(nearest, qvMathVec3DotScalar(qvMathVec3Sub(hit, p), u));
    }
    // The smallest projection of a hit on the way, as a part of its length: going from x = 0 to x
    // = 10, hits at 8 and 9 give 0.8. The value is not clamped.
    return nearest / length;
}

float GServicePhysics::CastTemporaryShape(int32_t kind, float size, const qvMathVec& from, qvPhysPointHit* hitsOut,
                                          int32_t* inOutCount, bool takeLock) {
    if (kind != 0 || !(size > 0.0f) || !world) {
        if (inOutCount) {
            *inOutCount = 0;
        }
        return kTerrainNoGround;
    }
    qvSysOptionalLock hold(takeLock ? &lock : nullptr);
    qvSysMutexLock query(lock);
    RbBody* body = PhysicsCreateSphereBody(WorldAccess(), kPhysMotionKeyframed, Less(from, Origin()), size, 1.0f, 0,
                                           0.5f, 0.0f, false);
    if (!body) {
        if (inOutCount) {
            *inOutCount = 0;
        }
        return kTerrainNoGround;
    }
    // The sphere is created at the point it is then moved to, so the hits and their count carry
    // the answer.
    const float result = CastShapeClosest(from, hitsOut, inOutCount, body);
    body->RemoveReference();
    return result;
}

float GServicePhysics::LinearCast(const qvMathVec& start, const qvMathVec& end, uint32_t filterWord, int32_t layerKind,
                                  qvMathVec* normalOut) {
    const qvMathVec d = qvMathVec3Sub(end, start);
    if (!world || !(qvMathVec3DotScalar(d, d) > 0.0f)) {
        return kTerrainNoGround;  // a segment of length 0 hits nothing
    }
    // A filter word of 0 asks for a default: the low five bits of systemGroup placed at bit 17,
    // plus 1. Group 3 gives 0x60001, and so does group 35, whose low five bits are also 3.
    // layerKind 1 then sets layer 3, in a word the caller gave as well.
    uint32_t word = filterWord != 0 ? filterWord : ((static_cast<uint32_t>(systemGroup) & 31u) << 17) | 1u;
    if (layerKind == 1) {
        word = qvPhysWordWithLayer(word, 3);
    }
    const qvMathVec o = Origin();
    RbRayHit hit;
    qvSysMutexLock hold(lock);
    if (!world->CastRay(ToRb(Less(start, o)), ToRb(Less(end, o)), word, hit)) {
        return kTerrainNoGround;
    }
    lastCastHit = 1;
    if (normalOut) {
        *normalOut = FromRb(hit.normal);
    }
    return hit.fraction;
}

float GServicePhysics::CastRay(const qvMathVec& start, const qvMathVec& direction, float length, uint32_t filterWord,
                               qvMathVec* normalOut) {
    // direction is not normalised, so its own length scales the reach: (0, -2, 0) with a length of
    // 5 ends 10 below start.
    const qvMathVec end = qvMathVec3Add(start, qvMathVec3Scale(direction, length));
    return LinearCast(qvMathVec{start.x, start.y, start.z, 1.0f}, qvMathVec{end.x, end.y, end.z, 1.0f}, filterWord, 0,
                      normalOut);
}

// Where point falls on the way from start to end, as a part of its length and not held to 0..1: on
// a segment from 0 to 10, a point at 25 gives 2.5. end comes first among the arguments. A segment
// too short to have a direction gives 0.
float GServicePhysics::ProjectOnSegment(const qvMathVec& end, const qvMathVec& point, const qvMathVec& start) {
    const qvMathVec d = qvMathVec3Sub(end, start);
    const float length = std::sqrt(qvMathVec3DotScalar(d, d));
    if (!(length > kMinSegment)) {
        return 0.0f;
    }
    return qvMathVec3DotScalar(qvMathVec3Scale(d, 1.0f / length), qvMathVec3Sub(point, start)) / length;
}

qvMathVec GServicePhysics::Lerp(const qvMathVec& a, const qvMathVec& b, float t) {
    return qvMathVec{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// ---- heightfields ----

HeightfieldPair* GServicePhysics::FindHeightfield(uintptr_t key) {
    for (int32_t i = 0; heightfields && i < heightfieldCount; ++i) {
        HeightfieldPair& pair = heightfields[i];
        // Key 0 asks for a free pair, one without a shape; other keys are compared with the key
        // kept in the terrain shape.
        if (key == 0 ? pair.shape == nullptr : (pair.terrain && pair.terrain->key == key)) {
            return &pair;
        }
    }
    return nullptr;
}

bool GServicePhysics::CreateHeightfield(HeightfieldPair& pair, RbWorld* target, const qvMathVec& boxMin,
                                        const qvMathVec& boxMax, const qvPhysTerrainMap* map, uint32_t filterWord,
                                        int32_t kind) {
    // pair is written only after the terrain, the shape and the body have all been made, so a
    // failure leaves it free. The terrain is not deleted with a failed body until the shape made
    // over it has been released.
    auto* terrain = new (std::nothrow) qvPhysTerrainShape();
    if (!terrain) {
        return false;
    }
    // The shape's frame starts at the box's minimum corner in x and z; the body is placed there.
    terrain->Init(map, qvMathVec{0.0f, boxMin.y, 0.0f, 1.0f},
                  qvMathVec{boxMax.x - boxMin.x, boxMax.y, boxMax.z - boxMin.z, 1.0f}, 0);
    RbShape* shape = RbShape::CreateHeightField(terrain);
    if (!shape) {
        delete terrain;
        return false;
    }
    RbBodyDesc desc;
    desc.shape = shape;
    desc.motionType = kRbMotionFixed;
    desc.friction = kHeightfieldFriction;
    desc.filterWord = filterWord;
    // Matches the frame given to Init: x and z count from the box's corner, while y is absolute,
    // so the body is moved in x and z and stays at y 0.
    desc.position = RbVec3{boxMin.x, 0.0f, boxMin.z};
    RbBody* body = RbBody::Create(desc);
    shape->RemoveReference();  // the body holds the shape
    if (!body) {
        delete terrain;
        return false;
    }
    body->SetProperty(kPhysPropertyOwnerKind, static_cast<uint64_t>(kind));
    pair.shape = shape;
    pair.body = body;
    pair.terrain = terrain;
    // Without a target the body is made but kept out, for AddHeightfieldsToWorld to add later.
    if (target) {
        qvSysMutexLock hold(lock);
        target->AddBody(body, false);
    }
    return true;
}

bool GServicePhysics::AddHeightfield(uintptr_t key) {
    // Only a height map of the terrain's sector slots is taken: a key is never trusted as a pointer.
    const qvPhysTerrainMap* map = nullptr;
    for (int32_t slot = 0; key != 0 && terrainWorld && slot < kTerrainSectorSlots && !map; ++slot) {
        const qvPhysTerrainMap* candidate = terrainWorld->GetSectorMap(slot);
        if (candidate && reinterpret_cast<uintptr_t>(candidate) == key) {
            map = candidate;
        }
    }
    qvPhysTerrainGrid grid;
    if (!map || !map->GetTerrainGrid(grid)) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::AddHeightfield: 0x%" PRIxPTR " is no sector height map of the terrain",
                    key);
        return false;
    }
    if (FindHeightfield(key)) {
        return true;
    }
    HeightfieldPair* pair = FindHeightfield(0);
    if (!pair) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::AddHeightfield: kHeightfieldCount=%d heightfields in use, 0x%" PRIxPTR
                    " refused", kHeightfieldCount, key);
        return false;
    }
    const qvMathVec o = Origin();
    // World bounds less the origin: a grid at 4096 with the origin at 4000 starts at 96, and 64
    // cells of size 2 put its far side at 224.
    const qvMathVec boxMin{grid.originX - o.x, kHeightfieldBoxLow - o.y, grid.originZ - o.z, 1.0f};
    const qvMathVec boxMax{grid.originX + grid.cellSize * static_cast<float>(grid.cellsX) - o.x,
                           kHeightfieldBoxHigh - o.y, grid.originZ + grid.cellSize * static_cast<float>(grid.cellsZ) - o.z,
                           1.0f};
    if (!CreateHeightfield(*pair, heightfieldsInWorld ? world : nullptr, boxMin, boxMax, map, kStaticGeometryWord,
                           kHeightfieldKind)) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::AddHeightfield: the heightfield of 0x%" PRIxPTR " was not made", key);
        return false;
    }
    // FindHeightfield recognises the pair by this key, so RemoveHeightfield and a repeated add
    // depend on it.
    pair->terrain->key = key;
    return true;
}

void GServicePhysics::RemoveHeightfield(uintptr_t key) {
    // Key 0 is stopped here, because FindHeightfield would answer it with a free pair.
    HeightfieldPair* pair = key ? FindHeightfield(key) : nullptr;
    if (!pair) {
        return;
    }
    ReleaseHeightfield(*pair, world);
}

void GServicePhysics::RemoveHeightfieldsFromWorld() {
    // With the flag at 0, AddHeightfield still makes new heightfields but leaves them out of the
    // world. Bodies and shapes are kept, so AddHeightfieldsToWorld can bring them back.
    heightfieldsInWorld = 0;
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; heightfields && i < heightfieldCount; ++i) {
        if (heightfields[i].body && heightfields[i].body->GetWorld()) {
            heightfields[i].body->GetWorld()->RemoveBody(heightfields[i].body);
        }
    }
}

void GServicePhysics::AddHeightfieldsToWorld() {
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; world && heightfields && i < heightfieldCount; ++i) {
        // Free pairs and bodies already in a world are passed over, so a repeated call adds
        // nothing twice.
        if (heightfields[i].shape && heightfields[i].body && !heightfields[i].body->GetWorld()) {
            world->AddBody(heightfields[i].body, false);
        }
    }
    heightfieldsInWorld = 1;
}

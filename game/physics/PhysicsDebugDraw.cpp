/*
 * Turns physics shapes and loose primitives into coloured line and triangle vertices. An entity's
 * shape and transform go from PhysicsDebugEntity to PhysicsDebugShape, which puts the placement in
 * front of the shared matrix and recurses through the shape tree until spheres, boxes, capsules
 * and meshes open their own line lists. Line vertices pass through PhysicsDebugVertex, which
 * transforms, adds and counts them. Matrix, focus and counters are static state handed out by
 * reference, so drawing belongs on one thread, and a colour must be set before the vertices it
 * applies to.
 */
#include "physics/PhysicsDebugDraw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvRender/qvRenderBatch.h"
#include "rigidbody/RigidBody.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
// Twelve edges with two ends each; DrawBox must write exactly this many.
constexpr int32_t kBoxEdgeVertices = 24;
constexpr int32_t kTriangleEdgeVertices = 6;

uint32_t PackChannel(float value) {
    // Rounds before clamping, so 0.5 gives 63.5 and packs to 64, 3.0 gives 381 and is held at 255,
    // and negative values become 0.
    const long v = std::lround(value * kPhysicsDebugColourScale);
    return static_cast<uint32_t>(std::clamp<long>(v, 0, 255));
}

// Latitude is measured from the +y pole, not from the equator: 0 gives (0, radius, 0), pi / 2 lies
// on the widest ring and pi is the opposite pole.
qvMathVec SpherePoint(float radius, float longitude, float latitude) {
    const float ring = radius * std::sin(latitude);
    return {ring * std::cos(longitude), radius * std::cos(latitude), ring * std::sin(longitude), 1.0f};
}

bool Point(qvRenderBatch& batch, const qvMathVec& p) { return PhysicsDebugVertex(batch, p.x, p.y, p.z); }

// Draws with the debug matrix temporarily preceded by a placement.
class PlacedMatrix {
public:
    // The old matrix is copied first and then used as the right-hand factor, so points go through
    // the placement before whatever was already in force. Nested placements therefore compose,
    // innermost first.
    explicit PlacedMatrix(const qvMathMatrix& placement) : saved(PhysicsDebugMatrix()) {
        qvMathMatrixMultiply(PhysicsDebugMatrix(), placement, saved);
    }
    // Restoring in the destructor covers early returns too; nested objects unwind in reverse
    // order, each putting back what it found.
    ~PlacedMatrix() { PhysicsDebugMatrix() = saved; }
    // A copy would restore the saved matrix a second time, at whatever later moment it was
    // destroyed.
    PlacedMatrix(const PlacedMatrix&) = delete;
    PlacedMatrix& operator=(const PlacedMatrix&) = delete;

private:
    qvMathMatrix saved;
};

qvMathMatrix Translation(const qvMathVec& at) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // Points are row vectors here, so the offset sits in the last row.
    m.row[3] = {at.x, at.y, at.z, 1.0f};
    return m;
}

// Draws the four edges parallel to each axis in turn. The two corner bits pick the signs on the
// other two axes: for axis 0, u is y and v is z, so corner 1 is the edge at +y, -z running from -x
// to +x.
void DrawBox(qvRenderBatch& batch, const float half[3]) {
    if (!batch.Begin(kGfxLineList, kBoxEdgeVertices)) {
        return;
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
        const int32_t u = (axis + 1) % 3;
        const int32_t v = (axis + 2) % 3;
        for (int32_t corner = 0; corner < 4; ++corner) {
            float a[3];
            a[u] = (corner & 1) ? half[u] : -half[u];
            a[v] = (corner & 2) ? half[v] : -half[v];
            a[axis] = -half[axis];
            PhysicsDebugVertex(batch, a[0], a[1], a[2]);
            a[axis] = half[axis];
            PhysicsDebugVertex(batch, a[0], a[1], a[2]);
        }
    }
    batch.End();
}

// Shifts the matrix instead of the points, so the sphere code can stay centred on the origin; the
// shift ends with this scope.
void DrawSphereAt(qvRenderBatch& batch, const qvMathVec& centre, float radius) {
    PlacedMatrix placed(Translation(centre));
    PhysicsDebugDrawSphere(batch, radius, kPhysicsDebugShapeRings, kPhysicsDebugShapeSegments);
}

float DistanceSquared(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

bool TriangleInFocus(const RbVec3 c[3]) {
    const PhysicsDebugRegion& region = PhysicsDebugFocus();
    // Written as a negated comparison so that a NaN reach also means no limit.
    if (!(region.reach > 0.0f)) {
        return true;
    }
    const qvMathVec centre{(c[0].x + c[1].x + c[2].x) / 3.0f, (c[0].y + c[1].y + c[2].y) / 3.0f,
                           (c[0].z + c[1].z + c[2].z) / 3.0f, 1.0f};
    // The corners are in the mesh's own space while the region's centre is in the space after the
    // debug matrix, so the centroid is transformed before measuring. Squared lengths avoid a root.
    return DistanceSquared(qvMathMat44TransformPoint(centre, PhysicsDebugMatrix()), region.centre) <=
           region.reach * region.reach;
}

// The edges of the mesh's triangles in the focus region, three lines a triangle, in one line list of
// as many triangles as the batch has room for.
void DrawMesh(const RbShape& shape, qvRenderBatch& batch) {
    // Begin needs the vertex count in advance, so the triangles that pass the focus test are
    // gathered before anything is opened.
    std::vector<RbVec3> corners;
    for (int32_t t = 0; t < shape.GetTriangleCount(); ++t) {
        RbVec3 c[3];
        if (shape.GetTriangle(t, c) && TriangleInFocus(c)) {
            corners.insert(corners.end(), c, c + 3);
        }
    }
    // The tightest of three limits. It goes negative once the batch has used more than vertexEnd,
    // hence the max with 0 below.
    const int32_t room = std::min({batch.FreeVertices(), batch.FreeIndices(),
                                   PhysicsDebugFocus().vertexEnd - batch.VerticesUsed()});
    // Whole triangles only: room for 20 vertices gives 20 / 6 = 3 triangles and 18 vertices. When
    // there are too many, those with the lowest indices are kept.
    const size_t triangles = std::min(corners.size() / 3, static_cast<size_t>(std::max(room, 0) / kTriangleEdgeVertices));
    if (triangles == 0 || !batch.Begin(kGfxLineList, static_cast<int32_t>(triangles) * kTriangleEdgeVertices)) {
        return;
    }
    for (size_t t = 0; t < triangles; ++t) {
        const RbVec3* c = &corners[3 * t];
        for (int32_t e = 0; e < 3; ++e) {
            const RbVec3& a = c[e];
            // The modulo closes the outline with edges 0-1, 1-2 and 2-0. An edge shared by two
            // triangles is written once for each.
            const RbVec3& b = c[(e + 1) % 3];
            PhysicsDebugVertex(batch, a.x, a.y, a.z);
            PhysicsDebugVertex(batch, b.x, b.y, b.z);
        }
    }
    batch.End();
}

// The shape in the current debug matrix.
void DrawShapeLocal(const RbShape& shape, qvRenderBatch& batch, bool solid) {
    switch (shape.GetKind()) {
    case kRbShapeSphere:
        PhysicsDebugDrawSphere(batch, shape.GetRadius(), kPhysicsDebugShapeRings, kPhysicsDebugShapeSegments);
        break;
    case kRbShapeBox: {
        const RbVec3 core = shape.GetHalfExtents();
        const float r = shape.GetRadius();
        const float half[3] = {core.x + r, core.y + r, core.z + r};
        DrawBox(batch, half);
        break;
    }
    case kRbShapeCapsule: {
        RbVec3 a;
        RbVec3 b;
        shape.GetCapsulePoints(a, b);
        const qvMathVec pa{a.x, a.y, a.z, 1.0f};
        const qvMathVec pb{b.x, b.y, b.z, 1.0f};
        // A capsule is two whole spheres and one line between their centres, in three separate
        // line lists, so a batch that fills up may hold only some of them.
        DrawSphereAt(batch, pa, shape.GetRadius());
        DrawSphereAt(batch, pb, shape.GetRadius());
        if (batch.Begin(kGfxLineList, 2)) {
            Point(batch, pa);
            Point(batch, pb);
            batch.End();
        }
        break;
    }
    case kRbShapeList:
        for (int32_t i = 0; i < shape.GetChildCount(); ++i) {
            // Children share the matrix in force here; one that needs an offset brings its own
            // transform shape. Null children are skipped.
            if (const RbShape* child = shape.GetChild(i)) {
                DrawShapeLocal(*child, batch, solid);
            }
        }
        break;
    case kRbShapeMesh:
        DrawMesh(shape, batch);
        break;
    case kRbShapeTransform:
        if (const RbShape* child = shape.GetChild(0)) {
            // Lives only for this block, so the child's transform is gone again before the next
            // sibling in an enclosing list is drawn.
            PlacedMatrix placed(qvPhysFromRbMatrix(shape.GetChildTransform()));
            DrawShapeLocal(*child, batch, solid);
        }
        break;
    default:
        break;
    }
}

}  // namespace

qvMathMatrix& PhysicsDebugMatrix() {
    // The lambda runs on the first call only, so drawing before any PhysicsDebugSetMatrix uses the
    // identity.
    static qvMathMatrix matrix = [] {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        return m;
    }();
    return matrix;
}

PhysicsDebugRegion& PhysicsDebugFocus() {
    static PhysicsDebugRegion region;
    return region;
}

bool PhysicsDebugInFocus(const RbWorldObject* entity) {
    const PhysicsDebugRegion& region = PhysicsDebugFocus();
    // With no reach set, an entity passes even if it has no shape; null fails in either case.
    if (!entity || !(region.reach > 0.0f)) {
        return entity != nullptr;
    }
    const RbShape* shape = nullptr;
    RbMatrix transform;
    if (entity->IsBody()) {
        shape = static_cast<const RbBody*>(entity)->GetShape();
        transform = static_cast<const RbBody*>(entity)->GetTransform();
    } else {
        // Whatever is not a body is taken to be a phantom without a check, so callers may pass
        // only those two kinds.
        shape = static_cast<const RbPhantom*>(entity)->GetShape();
        transform = static_cast<const RbPhantom*>(entity)->GetTransform();
    }
    if (!shape) {
        return false;
    }
    RbVec3 low;
    RbVec3 high;
    shape->GetAabb(transform, 0.0f, low, high);
    // The box in the debug matrix's space: its eight corners' bounds.
    qvMathVec min{INFINITY, INFINITY, INFINITY, 1.0f};
    qvMathVec max{-INFINITY, -INFINITY, -INFINITY, 1.0f};
    // The bounds start inverted, so the first corner sets them. The bits of k choose high or low
    // per axis: k = 5 is high x, low y, high z. All eight are needed because a rotation can make
    // any of them the extreme one.
    for (int32_t k = 0; k < 8; ++k) {
        const qvMathVec p = qvMathMat44TransformPoint(
            {(k & 1) ? high.x : low.x, (k & 2) ? high.y : low.y, (k & 4) ? high.z : low.z, 1.0f}, PhysicsDebugMatrix());
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), 1.0f};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), 1.0f};
    }
    const qvMathVec& c = region.centre;
    // Clamping the centre to the box gives the box's closest point. With x from 2 to 4 and the
    // centre at x = 0 that is 2, so a reach of 3 passes if y and z are inside (4 <= 9). A centre
    // inside the box clamps to itself and has distance 0.
    const qvMathVec nearest{std::clamp(c.x, min.x, max.x), std::clamp(c.y, min.y, max.y), std::clamp(c.z, min.z, max.z),
                            1.0f};
    return DistanceSquared(nearest, c) <= region.reach * region.reach;
}

// The totals keep growing across draws until PhysicsDebugReset clears them.
PhysicsDebugCounters& PhysicsDebugCounts() {
    static PhysicsDebugCounters counters;
    return counters;
}

void PhysicsDebugSetMatrix(const qvMathMatrix& matrix) { PhysicsDebugMatrix() = matrix; }

// Assigns through the references, so references callers already hold stay valid and see the new
// values.
void PhysicsDebugReset() {
    qvMathMat44Identity(PhysicsDebugMatrix());
    PhysicsDebugCounts() = PhysicsDebugCounters{};
    PhysicsDebugFocus() = PhysicsDebugRegion{};
}

uint32_t PhysicsDebugPackColour(float red, float green, float blue, float alpha) {
    // Red 1, green 0.5, blue 0 and alpha 1 give 0x7f7f4000.
    return PackChannel(alpha) << 24 | PackChannel(red) << 16 | PackChannel(green) << 8 | PackChannel(blue);
}

void PhysicsDebugSetColour(qvRenderBatch& batch, float red, float green, float blue, float alpha) {
    PhysicsDebugSetColourWord(batch, PhysicsDebugPackColour(red, green, blue, alpha));
}

void PhysicsDebugSetColourWord(qvRenderBatch& batch, uint32_t argb) {
    batch.SetAttribute(kPhysicsDebugColourStream, 0, &argb);
}

// A strip needs one point more than it has segments: 6 segments take 7 points.
int32_t PhysicsDebugSphereStripVertices(int32_t segments) { return segments > 0 ? segments + 1 : 0; }

int32_t PhysicsDebugSphereRingCount(int32_t rings) { return std::max(rings, 0); }

// Must equal what PhysicsDebugSphereLines writes, since it sizes that list: 8 rings of 6 segments
// take 8 * 6 * 2 = 96 vertices.
int32_t PhysicsDebugSphereLinesVertices(int32_t rings, int32_t segments) {
    return PhysicsDebugSphereRingCount(rings) * std::max(segments, 0) * 2;
}

// Each segment has a top, a bottom and a side line, two vertices apiece.
int32_t PhysicsDebugCylinderVertices(int32_t segments) { return std::max(segments, 0) * 6; }

bool PhysicsDebugVertex(qvRenderBatch& batch, float x, float y, float z) {
    const qvMathVec p = qvMathMat44TransformPoint({x, y, z, 1.0f}, PhysicsDebugMatrix());
    // A vertex the batch refuses is not counted, so the counters show what was really added.
    if (!batch.AddVertex(p.x, p.y, p.z)) {
        return false;
    }
    ++PhysicsDebugCounts().lineVertices;
    return true;
}

void PhysicsDebugSphere(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments) {
    if (rings <= 0 || segments <= 0) {
        return;
    }
    const float longStep = kTwoPi / static_cast<float>(rings);
    const float latStep = kPi / static_cast<float>(segments);
    for (int32_t r = 0; r < rings; ++r) {
        const float longitude = static_cast<float>(r) * longStep;
        // A failed Begin ends the sphere, but the strips already closed stay in the batch.
        if (!batch.Begin(kGfxLineStrip, PhysicsDebugSphereStripVertices(segments))) {
            return;
        }
        // Inclusive, so that the strip reaches the far pole.
        for (int32_t s = 0; s <= segments; ++s) {
            Point(batch, SpherePoint(radius, longitude, static_cast<float>(s) * latStep));
        }
        batch.End();
    }
}

void PhysicsDebugSphereLines(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments) {
    if (rings <= 0 || segments <= 0) {
        return;
    }
    const float longStep = kTwoPi / static_cast<float>(rings);
    const float latStep = kPi / static_cast<float>(segments);
    for (int32_t r = 0; r < rings; ++r) {
        const float longitude = static_cast<float>(r) * longStep;
        for (int32_t s = 0; s < segments; ++s) {
            // Line pairs share nothing, so each inner point is written twice: 6 segments take 12
            // vertices a ring where a strip takes 7.
            Point(batch, SpherePoint(radius, longitude, static_cast<float>(s) * latStep));
            Point(batch, SpherePoint(radius, longitude, static_cast<float>(s + 1) * latStep));
        }
    }
}

void PhysicsDebugCylinder(qvRenderBatch& batch, float radius, float height, int32_t segments) {
    if (segments <= 0) {
        return;
    }
    const float step = kTwoPi / static_cast<float>(segments);
    auto rim = [&](int32_t i, float y) {
        // Wrapping the index makes the last point the very same value as the first, closing the
        // ring without rounding error from the cosine of a full turn.
        const float a = static_cast<float>(i % segments) * step;
        return qvMathVec{radius * std::cos(a), y, radius * std::sin(a), 1.0f};
    };
    for (float y : {height, 0.0f}) {
        for (int32_t i = 0; i < segments; ++i) {
            Point(batch, rim(i, y));
            Point(batch, rim(i + 1, y));
        }
    }
    for (int32_t i = 0; i < segments; ++i) {
        Point(batch, rim(i, 0.0f));
        Point(batch, rim(i, height));
    }
}

// Needs an open line list with room for six vertices. The size is measured from the centre to each
// tip: at x = 5 with size 2 the first line runs from 3 to 7.
void PhysicsDebugCross(qvRenderBatch& batch, const qvMathVec& position, float size, float red, float green, float blue,
                       float alpha) {
    PhysicsDebugSetColour(batch, red, green, blue, alpha);
    for (int32_t axis = 0; axis < 3; ++axis) {
        float a[3] = {position.x, position.y, position.z};
        float b[3] = {position.x, position.y, position.z};
        a[axis] -= size;
        b[axis] += size;
        PhysicsDebugVertex(batch, a[0], a[1], a[2]);
        PhysicsDebugVertex(batch, b[0], b[1], b[2]);
    }
}

void PhysicsDebugTriangles(qvRenderBatch& batch, int32_t count, const qvMathVec* points, float red, float green,
                           float blue, float alpha) {
    if (count <= 0 || !points) {
        return;
    }
    PhysicsDebugSetColour(batch, red, green, blue, alpha);
    // The count is in points, not triangles: two triangles are 6.
    if (!batch.Begin(kGfxTriangleList, count)) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Transforms here rather than through PhysicsDebugVertex, which would count these as line
        // vertices.
        const qvMathVec p = qvMathMat44TransformPoint({points[i].x, points[i].y, points[i].z, 1.0f},
                                                      PhysicsDebugMatrix());
        if (batch.AddVertex(p.x, p.y, p.z)) {
            ++PhysicsDebugCounts().filledVertices;
        }
    }
    batch.End();
}

void PhysicsDebugShape(const RbShape* shape, qvRenderBatch& batch, const qvMathMatrix& transform, bool solid) {
    if (!shape) {
        return;
    }
    PlacedMatrix placed(transform);
    DrawShapeLocal(*shape, batch, solid);
}

void PhysicsDebugEntity(const RbWorldObject* entity, qvRenderBatch& batch) {
    if (!entity) {
        return;
    }
    const RbShape* shape = nullptr;
    RbMatrix transform;
    if (entity->IsBody()) {
        const auto* body = static_cast<const RbBody*>(entity);
        shape = body->GetShape();
        transform = body->GetTransform();
    } else {
        const auto* phantom = static_cast<const RbPhantom*>(entity);
        shape = phantom->GetShape();
        transform = phantom->GetTransform();
    }
    const qvMathMatrix placement = qvPhysFromRbMatrix(transform);
    // A missing shape draws nothing here, yet the marker line below still appears.
    PhysicsDebugShape(shape, batch, placement, false);
    const qvMathVec at = placement.row[3];
    if (batch.Begin(kGfxLineList, 2)) {
        PhysicsDebugVertex(batch, at.x, at.y, at.z);
        // The placement has been undone by now, so the marker rises along y of the space before
        // the debug matrix, however the entity is rotated.
        PhysicsDebugVertex(batch, at.x, at.y + kPhysicsDebugMarkerHeight, at.z);
        batch.End();
    }
}

bool PhysicsDebugDrawSphere(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments) {
    const int32_t n = PhysicsDebugSphereLinesVertices(rings, segments);
    // A zero count is turned away before Begin, so no empty list is opened.
    if (n == 0 || !batch.Begin(kGfxLineList, n)) {
        return false;
    }
    PhysicsDebugSphereLines(batch, radius, rings, segments);
    return batch.End() >= 0;
}

bool PhysicsDebugDrawCylinder(qvRenderBatch& batch, float radius, float height, int32_t segments) {
    const int32_t n = PhysicsDebugCylinderVertices(segments);
    if (n == 0 || !batch.Begin(kGfxLineList, n)) {
        return false;
    }
    PhysicsDebugCylinder(batch, radius, height, segments);
    return batch.End() >= 0;
}

bool PhysicsDebugDrawCross(qvRenderBatch& batch, const qvMathVec& position, float size, float red, float green,
                           float blue, float alpha) {
    // Set before Begin, so the batch keeps this colour even when the cross does not fit.
    PhysicsDebugSetColour(batch, red, green, blue, alpha);
    if (!batch.Begin(kGfxLineList, kPhysicsDebugCrossVertices)) {
        return false;
    }
    PhysicsDebugCross(batch, position, size, red, green, blue, alpha);
    return batch.End() >= 0;
}

bool PhysicsDebugDrawLine(qvRenderBatch& batch, const qvMathVec& from, const qvMathVec& to, uint32_t argb) {
    PhysicsDebugSetColourWord(batch, argb);
    if (!batch.Begin(kGfxLineList, 2)) {
        return false;
    }
    PhysicsDebugVertex(batch, from.x, from.y, from.z);
    PhysicsDebugVertex(batch, to.x, to.y, to.z);
    return batch.End() >= 0;
}

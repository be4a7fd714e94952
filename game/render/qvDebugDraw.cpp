/*
 * Turns lines, boxes, spheres, cylinders, cones, sectors and world-anchored text into debug
 * output. Shapes resolve their target batch first, which also drops a frame already pushed, then
 * set transform, colour and material, and then add strips or lists until the batch refuses one.
 * Box, sphere, cylinder and cone meshes share one routine driven by vertex and quad tables, while
 * the round wire shapes compute their points and pick a segment count from the camera distance.
 * Text skips the batches: it is projected to pixels and printed through the debug library.
 */
#include "render/qvDebugDraw.h"

#include <cmath>
#include <cstring>

#include "camera/GSCamera.h"
#include "frame/DebugDrawOwner.h"
#include "physics/GServicePhysics.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "render/GSRender.h"
#include "render/qvDebugBatches.h"

namespace {

constexpr int32_t kColourKind = 2;  // the batches' colour stream
constexpr float kPi = 3.14159265f;
constexpr float kRing45 = 0.707f;   // radius and height of the sphere's outer rings
// The ring radius times the sine and cosine of 60 degrees: 0.707 x 0.866 = 0.612 and 0.707 x 0.5 =
// 0.353.
constexpr float kRing45Sin60 = 0.612f;
constexpr float kRing45Cos60 = 0.353f;
constexpr float kSin60 = 0.866f;
constexpr float kConeRingSin60 = 0.433f;
constexpr int32_t kRingSize = 6;
// Four corners and the first one again, which closes the outline.
constexpr int32_t kOutlineVertices = 5;
constexpr int32_t kQuadVertices = 4;
constexpr size_t kTextLineMax = 1024;

// The six points of a ring of `radius` at height `y`, first vertex index `first`.
constexpr qvMathVec RingPoint(int32_t k, float radius, float y, float sin60Radius, float cos60Radius) {
    // The points lie 60 degrees apart, starting on +x and turning towards +z: with radius 1, k = 1
    // gives x 0.5 and z 0.866, and k = 3 gives x -1 and z 0.
    const float xs[kRingSize] = {radius, cos60Radius, -cos60Radius, -radius, -cos60Radius, cos60Radius};
    const float zs[kRingSize] = {0.0f, sin60Radius, sin60Radius, 0.0f, -sin60Radius, -sin60Radius};
    return qvMathVec{xs[k], y, zs[k], 1.0f};
}

// Ring vertex k (1-based, wrapping) of the ring that starts at `first`.
constexpr uint8_t R(int32_t first, int32_t k) { return static_cast<uint8_t>(first + (k - 1) % kRingSize); }

// The batches' colour stream holds ARGB words, as every other batch writes them.
void SetColour(qvRenderBatch& batch, uint32_t argb) { batch.SetAttribute(kColourKind, 0, &argb); }

qvMathMatrix Identity() {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    return m;
}

// Starts a draw: identity, colour, the debug material.
void Prepare(qvRenderBatch& batch, uint32_t colour) {
    // Identity means the points that follow are taken as world coordinates.
    batch.SetTransform(Identity());
    SetColour(batch, colour);
    batch.SetMaterial(qvDebugBatchesMaterial());
}

// Answers false with nothing added when the batch refuses the strip; callers then stop, leaving
// the part already drawn.
bool Polyline(qvRenderBatch& batch, const qvMathVec* points, int32_t count) {
    if (!batch.Begin(kGfxLineStrip, count)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        batch.AddVertex(points[i].x, points[i].y, points[i].z);
    }
    batch.End();
    return true;
}

qvMathVec Point(float x, float y, float z) { return qvMathVec{x, y, z, 1.0f}; }

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// A cube of edge 1 around the origin. The index bits pick the corner: bit 0 is +x, bit 1 is +z,
// bit 2 is +y, so corner 5 is +x, -z, +y.
const qvMathVec kDebugBoxShape[kDebugBoxVertices] = {
    {-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, -0.5f, -0.5f, 1.0f}, {-0.5f, -0.5f, 0.5f, 1.0f}, {0.5f, -0.5f, 0.5f, 1.0f},
    {-0.5f, 0.5f, -0.5f, 1.0f},  {0.5f, 0.5f, -0.5f, 1.0f},  {-0.5f, 0.5f, 0.5f, 1.0f},  {0.5f, 0.5f, 0.5f, 1.0f},
};
// Corners stand in triangle-strip order, not around the edge: {0, 1, 2, 3} fills as triangles
// 0-1-2 and 1-2-3, and its outline runs 0-1-3-2-0. New rows must keep this order for both modes.
const qvDebugQuad kDebugBoxQuadTable[kDebugBoxQuads] = {
    {0, 1, 2, 3}, {0, 1, 4, 5}, {2, 3, 6, 7}, {1, 3, 5, 7}, {0, 2, 4, 6}, {4, 5, 6, 7},
};

#define MRV_RING(radius, y, s60, c60)                                                                       \
    RingPoint(0, radius, y, s60, c60), RingPoint(1, radius, y, s60, c60), RingPoint(2, radius, y, s60, c60), \
        RingPoint(3, radius, y, s60, c60), RingPoint(4, radius, y, s60, c60), RingPoint(5, radius, y, s60, c60)

// The layout that the quad table counts on: 0 is the top pole, 1 to 6 the upper ring, 7 to 12 the
// equator, 13 to 18 the lower ring and 19 the bottom pole. The radius is 1, so a matrix scale is
// the radius itself.
const qvMathVec kDebugSphereShape[kDebugSphereVertices] = {
    {0.0f, 1.0f, 0.0f, 1.0f},
    MRV_RING(kRing45, kRing45, kRing45Sin60, kRing45Cos60),
    MRV_RING(1.0f, 0.0f, kSin60, 0.5f),
    MRV_RING(kRing45, -kRing45, kRing45Sin60, kRing45Cos60),
    {0.0f, -1.0f, 0.0f, 1.0f},
};

// A triangle stored as a quad with the centre repeated as last corner. Filled, it covers the
// triangle; outlined, it runs centre, rim, centre, rim, centre, so it gives spokes only and the
// rim edge comes from the adjoining band. R(first, 7) wraps to the ring's first vertex and closes
// the fan.
#define MRV_FAN(centre, first) \
    {centre, R(first, 1), R(first, 2), centre}, {centre, R(first, 2), R(first, 3), centre}, \
    {centre, R(first, 3), R(first, 4), centre}, {centre, R(first, 4), R(first, 5), centre}, \
    {centre, R(first, 5), R(first, 6), centre}, {centre, R(first, 6), R(first, 7), centre}
// Six quads joining two rings point by point; index 7 wraps to 1 so that the last quad meets the
// first.
#define MRV_BAND(upper, lower) \
    {R(upper, 2), R(upper, 1), R(lower, 2), R(lower, 1)}, {R(upper, 3), R(upper, 2), R(lower, 3), R(lower, 2)}, \
    {R(upper, 4), R(upper, 3), R(lower, 4), R(lower, 3)}, {R(upper, 5), R(upper, 4), R(lower, 5), R(lower, 4)}, \
    {R(upper, 6), R(upper, 5), R(lower, 6), R(lower, 5)}, {R(upper, 7), R(upper, 6), R(lower, 7), R(lower, 6)}

// Both bands end on the equator ring at 7, the lower one built upwards from 13. Four groups of six
// make 24 quads.
const qvDebugQuad kDebugSphereQuadTable[kDebugSphereQuads] = {
    MRV_FAN(0, 1),
    MRV_BAND(1, 7),
    MRV_BAND(13, 7),
    MRV_FAN(19, 13),
};

// Radius 1 and height 1, centred on the origin: 0 is the top centre, 1 to 6 the top ring, 7 to 12
// the bottom ring and 13 the bottom centre.
const qvMathVec kDebugCylinderShape[kDebugCylinderVertices] = {
    {0.0f, 0.5f, 0.0f, 1.0f},
    MRV_RING(1.0f, 0.5f, kSin60, 0.5f),
    MRV_RING(1.0f, -0.5f, kSin60, 0.5f),
    {0.0f, -0.5f, 0.0f, 1.0f},
};
// Keeps the cylinder's vertex layout so that both can use one quad table. The middle ring has half
// the radius at half the height, which keeps the side straight from the tip at 0.5 to the base at
// -0.5.
const qvMathVec kDebugConeShape[kDebugCylinderVertices] = {
    {0.0f, 0.5f, 0.0f, 1.0f},
    MRV_RING(0.5f, 0.0f, kConeRingSin60, 0.25f),
    MRV_RING(1.0f, -0.5f, kSin60, 0.5f),
    {0.0f, -0.5f, 0.0f, 1.0f},
};
const qvDebugQuad kDebugCylinderQuadTable[kDebugCylinderQuads] = {
    MRV_FAN(0, 1),
    MRV_BAND(1, 7),
    MRV_FAN(13, 7),
};

#undef MRV_RING
#undef MRV_FAN
#undef MRV_BAND

// A null batch means the default owner's. The touch has to come before the first vertex, or the
// new drawing would be added to a frame already pushed. The answer can still be null when the
// owner has no batch, which the drawing functions check.
qvRenderBatch* qvDebugDrawTarget(qvRenderBatch* batch) {
    qvRenderBatch* target = batch ? batch : GetDebugDrawOwner().batch;
    qvDebugBatchesTouch(target);
    return target;
}

namespace {

// The current camera's eye and view matrix, copied under the physics lock: the physics step changes
// and moves the current camera on its own thread.
bool CurrentCameraView(qvMathVec* eye, qvMathMatrix* view) {
    qvSysMutexLock hold(GetPhysicsService().lock);
    const CCameraBase* camera = GetCameraService().GetCurrentCamera();
    // Without a camera neither output is written, so callers must not read them after false.
    if (!camera) {
        return false;
    }
    if (eye) {
        *eye = camera->Eye;
    }
    if (view) {
        *view = camera->view;
    }
    return true;
}

}  // namespace

// The count grows with the apparent size, radius over distance: twice as far away gives half the
// segments, held between kDebugDrawMinSegments and `most`. Without a camera it is the minimum.
int32_t qvDebugDrawSegments(const qvMathVec& centre, float radius, int32_t most) {
    qvMathVec eye;
    if (!CurrentCameraView(&eye, nullptr)) {
        return kDebugDrawMinSegments;
    }
    const float distance = Distance(eye, centre);
    // Avoids dividing by zero with the eye at the centre; the negated test also catches a NaN
    // distance.
    if (!(distance > 0.0f)) {
        return most;
    }
    const float wanted = radius / distance * kDebugDrawSegmentScale;
    // Compared as float before the cast, because converting a value too large for int32_t is
    // undefined. NaN fails the comparison too and gives `most`.
    if (!(wanted < static_cast<float>(most))) {
        return most;
    }
    const int32_t n = static_cast<int32_t>(wanted);
    return n < kDebugDrawMinSegments ? kDebugDrawMinSegments : n;
}

void qvDebugDrawLine(const qvMathVec& a, const qvMathVec& b, uint32_t colour, qvRenderBatch* batch) {
    qvRenderBatch* target = qvDebugDrawTarget(batch);
    if (!target) {
        return;
    }
    Prepare(*target, colour);
    const qvMathVec points[2] = {a, b};
    Polyline(*target, points, 2);
}

void qvDebugDrawShape(const qvMathMatrix& matrix, uint32_t colour, const qvMathVec* vertices, const qvDebugQuad* quads,
                      int32_t quadCount, qvRenderBatch* batch, int32_t mode) {
    qvRenderBatch* target = qvDebugDrawTarget(batch);
    if (!target || !vertices || !quads) {
        return;
    }
    target->SetTransform(matrix);
    SetColour(*target, colour);
    target->SetMaterial(qvDebugBatchesMaterial());
    // The owner's switch fills every shape drawn here, even where the caller asked for outlines.
    const bool filled = mode == kDebugDrawModeFilled || GetDebugDrawOwner().fillSwitch == 1;
    for (int32_t q = 0; q < quadCount; ++q) {
        const qvDebugQuad& quad = quads[q];
        if (filled) {
            if (!target->Begin(kGfxTriangleStrip, kQuadVertices)) {
                // Breaks rather than returns, so the transform is still reset below.
                break;
            }
            for (int32_t i = 0; i < kQuadVertices; ++i) {
                const qvMathVec& v = vertices[quad[i]];
                target->AddVertex(v.x, v.y, v.z);
            }
            target->End();
        } else {
            // Corners 3 and 2 change places because the quad is in strip order; taken as stored,
            // the outline would cross itself.
            const qvMathVec outline[kOutlineVertices] = {vertices[quad[0]], vertices[quad[1]], vertices[quad[3]],
                                                         vertices[quad[2]], vertices[quad[0]]};
            if (!Polyline(*target, outline, kOutlineVertices)) {
                break;
            }
        }
    }
    // Leaves the batch at identity, so this shape's matrix does not carry over to vertices added
    // later without a transform of their own.
    target->SetTransform(Identity());
}

// The shape has edge 1, so the matrix scale gives full edge lengths: a scale of 2 spans -1 to 1.
void qvDebugDrawBox(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch, int32_t mode) {
    qvDebugDrawShape(matrix, colour, kDebugBoxShape, kDebugBoxQuadTable, kDebugBoxQuads, batch, mode);
}

void qvDebugDrawSphereMesh(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch) {
    qvDebugDrawShape(matrix, colour, kDebugSphereShape, kDebugSphereQuadTable, kDebugSphereQuads, batch,
                     kDebugDrawModeOutline);
}

void qvDebugDrawSphere(const qvMathVec& centre, float radius, uint32_t colour, qvRenderBatch* batch) {
    qvMathMatrix m;
    qvMathMatrixSetScale(m, qvVec3{radius, radius, radius});
    // Row 3 carries the translation. Its w is set to 1 here, so whatever the centre holds in w is
    // ignored.
    m.row[3] = qvMathVec{centre.x, centre.y, centre.z, 1.0f};
    qvDebugDrawSphereMesh(m, colour, batch);
}

void qvDebugDrawSphereIndexed(const qvMathVec& centre, float radius, int32_t colourIndex, qvRenderBatch* batch) {
    qvDebugDrawSphere(centre, radius, qvDebugDrawSwapRedBlue(qvDebugGetColour(colourIndex)), batch);
}

void qvDebugDrawCylinderMesh(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch) {
    qvDebugDrawShape(matrix, colour, kDebugCylinderShape, kDebugCylinderQuadTable, kDebugCylinderQuads, batch,
                     kDebugDrawModeOutline);
}

// Passes no batch, so cones go to the default owner's batch.
void qvDebugDrawConeMesh(const qvMathMatrix& matrix, uint32_t colour) {
    qvDebugDrawShape(matrix, colour, kDebugConeShape, kDebugCylinderQuadTable, kDebugCylinderQuads, nullptr,
                     kDebugDrawModeOutline);
}

// The centre is in x, y, z and the radius in w. Meridians are drawn first, then parallels, with
// the poles on the z axis. With n = 12 and m = 6 that is 13 strips of 7 points and 7 strips of 13,
// 182 vertices in all, which matters when sizing a batch.
void qvDebugDrawWireSphere(const qvMathVec& centreRadius, uint32_t colour, qvRenderBatch* batch) {
    qvRenderBatch* target = qvDebugDrawTarget(batch);
    if (!target) {
        return;
    }
    const float r = centreRadius.w;
    const int32_t n = qvDebugDrawSegments(centreRadius, r, kDebugDrawSphereSegments);
    // The polar angle spans half a turn and the other a full one, so half the steps keep the
    // spacing equal: 12 and 6 both step by 30 degrees.
    const int32_t m = n / 2;
    Prepare(*target, colour);
    auto at = [&](float phi, float theta) {
        return Point(centreRadius.x + r * std::sin(phi) * std::cos(theta),
                     centreRadius.y + r * std::sin(phi) * std::sin(theta), centreRadius.z + r * std::cos(phi));
    };
    // One more than the segment limit, since a closed ring repeats its first point; the same array
    // serves the shorter meridians.
    qvMathVec points[kDebugDrawSphereSegments + 1];
    for (int32_t k = 0; k <= n; ++k) {
        const float theta = static_cast<float>(k) * 2.0f * kPi / static_cast<float>(n);
        for (int32_t j = 0; j <= m; ++j) {
            points[j] = at(static_cast<float>(j) * kPi / static_cast<float>(m), theta);
        }
        if (!Polyline(*target, points, m + 1)) {
            return;
        }
    }
    // The first and last parallel shrink to a point at the poles.
    for (int32_t j = 0; j <= m; ++j) {
        const float phi = static_cast<float>(j) * kPi / static_cast<float>(m);
        for (int32_t i = 0; i <= n; ++i) {
            points[i] = at(phi, static_cast<float>(i) * 2.0f * kPi / static_cast<float>(n));
        }
        if (!Polyline(*target, points, n + 1)) {
            return;
        }
    }
}

// Stands on `base` and rises by `height` along y, unlike the cylinder mesh, which is centred on
// its origin.
void qvDebugDrawCylinder(const qvMathVec& base, float radius, float height, bool filled, uint32_t colour,
                         qvRenderBatch* batch) {
    qvRenderBatch* target = qvDebugDrawTarget(batch);
    if (!target) {
        return;
    }
    const int32_t n = qvDebugDrawSegments(base, radius, kDebugDrawCircleSegments);
    Prepare(*target, colour);
    qvMathVec ring[kDebugDrawCircleSegments + 1];
    // Point n falls on point 0 again and closes the ring.
    for (int32_t i = 0; i <= n; ++i) {
        const float theta = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(n);
        ring[i] = Point(base.x + radius * std::cos(theta), base.y, base.z + radius * std::sin(theta));
    }
    auto raised = [height](const qvMathVec& p) { return Point(p.x, p.y + height, p.z); };
    if (!filled) {
        // A line list takes two vertices per line, so this is n upright edges.
        if (!target->Begin(kGfxLineList, 2 * n)) {
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            const qvMathVec top = raised(ring[i]);
            target->AddVertex(ring[i].x, ring[i].y, ring[i].z);
            target->AddVertex(top.x, top.y, top.z);
        }
        target->End();
    } else {
        // One continuous strip: each step goes centre, rim, top rim, top centre, and the next
        // step's first vertex leads back down the axis. This draws upright panels as lines, not
        // filled faces.
        if (!target->Begin(kGfxLineStrip, 4 * n)) {
            return;
        }
        const qvMathVec centre = Point(base.x, base.y, base.z);
        const qvMathVec topCentre = raised(centre);
        for (int32_t i = 0; i < n; ++i) {
            const qvMathVec top = raised(ring[i]);
            target->AddVertex(centre.x, centre.y, centre.z);
            target->AddVertex(ring[i].x, ring[i].y, ring[i].z);
            target->AddVertex(top.x, top.y, top.z);
            target->AddVertex(topCentre.x, topCentre.y, topCentre.z);
        }
        target->End();
    }
    // Both rings share one strip. The link from the end of the lower ring to the start of the
    // upper one is an upright edge, because both lie at the same angle. With n = 12 it takes 26
    // vertices.
    if (!target->Begin(kGfxLineStrip, 2 * (n + 1))) {
        return;
    }
    for (int32_t i = 0; i <= n; ++i) {
        target->AddVertex(ring[i].x, ring[i].y, ring[i].z);
    }
    for (int32_t i = 0; i <= n; ++i) {
        const qvMathVec top = raised(ring[i]);
        target->AddVertex(top.x, top.y, top.z);
    }
    target->End();
}

void qvDebugDrawSector(const qvMathMatrix& matrix, float radius, bool filled, uint32_t colour, qvRenderBatch* batch,
                       float startAngle, float endAngle) {
    qvRenderBatch* target = qvDebugDrawTarget(batch);
    if (!target) {
        return;
    }
    // The segment count uses the radius as passed, without the matrix's scale.
    const int32_t n = qvDebugDrawSegments(matrix.row[3], radius, kDebugDrawCircleSegments);
    target->SetTransform(matrix);
    SetColour(*target, colour);
    target->SetMaterial(qvDebugBatchesMaterial());
    qvMathVec arc[kDebugDrawCircleSegments + 1];
    for (int32_t i = 0; i <= n; ++i) {
        // Runs from the start to the end angle inclusive, in radians: 0 to pi with n = 6 steps by
        // 30 degrees. The arc lies in the matrix's local y = 0 plane.
        const float theta = startAngle + (endAngle - startAngle) * static_cast<float>(i) / static_cast<float>(n);
        arc[i] = Point(radius * std::cos(theta), 0.0f, radius * std::sin(theta));
    }
    // When the spokes do not fit, the arc is left out as well, but the transform is still reset at
    // the end.
    bool room = true;
    if (filled) {
        room = target->Begin(kGfxLineList, 2 * n);
        if (room) {
            for (int32_t i = 0; i < n; ++i) {
                target->AddVertex(0.0f, 0.0f, 0.0f);
                target->AddVertex(arc[i].x, arc[i].y, arc[i].z);
            }
            target->End();
        }
    }
    if (room) {
        Polyline(*target, arc, n + 1);
    }
    target->SetTransform(Identity());
}

// Only the anchor point decides visibility: with it behind the camera or off the screen, the whole
// text is dropped. Debug geometry does not hide it, as it is printed at pixel positions.
void qvDebugDraw3DText(const qvMathVec& position, const char* text, uint32_t colour) {
    qvMathMatrix view;
    GSRender& render = GetRenderService();
    const qvRenderScene* near = render.Scene(kPassNear);
    if (!near || !text || !CurrentCameraView(nullptr, &view)) {
        return;
    }
    const qvMathVec place{position.x, position.y, position.z, 1.0f};
    const qvMathVec viewSpace = qvMathMat44TransformVec4(place, view);
    // The view looks down negative z, so zero or more is level with the eye or behind it. Without
    // this test such points could project back onto the screen.
    if (viewSpace.z >= 0.0f) {
        return;
    }
    const qvMathVec clip = qvMathMat44TransformVec4(viewSpace, near->view.matrix);
    if (clip.w == 0.0f) {
        return;
    }
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    // Written as a negated range so that NaN is rejected too, before it reaches the integer casts.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) {
        return;
    }
    const qvRenderer& renderer = qvRenderGetRenderer();
    // The renderer's own size wins; the render service's size stands in while that is zero.
    const int32_t width = renderer.ScreenWidth() > 0 ? renderer.ScreenWidth() : render.screenWidth;
    const int32_t height = renderer.ScreenHeight() > 0 ? renderer.ScreenHeight() : render.screenHeight;
    // Maps -1..1 to pixels, with y flipped because rows count downwards: x = 0.5 at width 1280
    // gives 960, y = 0.5 at height 720 gives 180.
    const int32_t screenX = static_cast<int32_t>((x + 1.0f) * 0.5f * static_cast<float>(width));
    int32_t screenY = static_cast<int32_t>((1.0f - y) * 0.5f * static_cast<float>(height));
    qvDebug& library = qvDebugGetLibrary();
    qvDebugSetColourValue(library, qvDebugDrawSwapRedBlue(colour));
    char line[kTextLineMax];
    const char* cursor = text;
    while (*cursor) {
        const size_t length = strcspn(cursor, "\n");
        if (length > 0) {
            // A line keeps at most 1023 characters plus the terminator. The cursor still moves by
            // the full length, so the rest of an overlong line is dropped, not wrapped.
            const size_t kept = length < kTextLineMax - 1 ? length : kTextLineMax - 1;
            memcpy(line, cursor, kept);
            line[kept] = '\0';
            // Printing through "%s" keeps percent signs in the text from being read as format
            // codes.
            qvDebugPrintAt(library, screenX, screenY, "%s", line);
            screenY += kDebugDrawTextLineStep;
        }
        cursor += length;
        // Skips a whole run of line breaks, so blank lines take no height: "a\n\nb" puts b one
        // step below a.
        while (*cursor == '\n') {
            ++cursor;
        }
    }
}

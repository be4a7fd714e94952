#pragma once
// Wireframes of the physics world for the debug page and the vehicle views: every vertex goes through
// the process-wide debug drawing matrix into a geometry batch. The plain primitives write into the
// sub-batch their caller opened (the wrappers open and close one around a single object); the shape
// and entity drawers open their own line lists.

#include <climits>
#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;
class RbShape;
class RbWorldObject;

constexpr float kPhysicsDebugColourScale = 127.0f;  // a channel of 1.0 packs to 127
constexpr float kPhysicsDebugMarkerHeight = 10.0f;  // the line above an entity
constexpr int32_t kPhysicsDebugShapeRings = 8;      // spheres and capsule ends of the shape drawer
constexpr int32_t kPhysicsDebugShapeSegments = 6;
constexpr int32_t kPhysicsDebugColourStream = 2;    // the batches' colour stream kind

struct PhysicsDebugCounters {
    int32_t lineVertices = 0;    // lines and shapes
    int32_t filledVertices = 0;  // filled primitives
};

// Where the world's wireframes are wanted, in the space the debug matrix leads to: a mesh draws only
// the triangles whose centre lies within `reach` of `centre` (every one when reach is 0), and no more
// than the batch holds below `vertexEnd` vertices.
struct PhysicsDebugRegion {
    qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};
    float reach = 0.0f;
    int32_t vertexEnd = INT32_MAX;
};

qvMathMatrix& PhysicsDebugMatrix();
PhysicsDebugRegion& PhysicsDebugFocus();
// True when the body's or phantom's bounds meet the focus sphere (always when the reach is 0).
bool PhysicsDebugInFocus(const RbWorldObject* entity);
PhysicsDebugCounters& PhysicsDebugCounts();
// Copies the 64 bytes of the matrix into the debug drawing matrix.
void PhysicsDebugSetMatrix(const qvMathMatrix& matrix);
// Identity matrix, zero counters and no focus region.
void PhysicsDebugReset();

// Alpha, red, green, blue from the high byte down, each channel value x 127 rounded (kept in 0..255).
uint32_t PhysicsDebugPackColour(float red, float green, float blue, float alpha);
void PhysicsDebugSetColour(qvRenderBatch& batch, float red, float green, float blue, float alpha);
// The batch's current colour as an ARGB word, copied into every vertex added after it.
void PhysicsDebugSetColourWord(qvRenderBatch& batch, uint32_t argb);

// Vertices each primitive writes.
int32_t PhysicsDebugSphereStripVertices(int32_t segments);  // one of the `rings` strips
int32_t PhysicsDebugSphereRingCount(int32_t rings);
int32_t PhysicsDebugSphereLinesVertices(int32_t rings, int32_t segments);
int32_t PhysicsDebugCylinderVertices(int32_t segments);
constexpr int32_t kPhysicsDebugCrossVertices = 6;

bool PhysicsDebugVertex(qvRenderBatch& batch, float x, float y, float z);
// One line strip per longitude step of 2 pi / rings, each from latitude 0 to pi in steps of
// pi / segments; each strip is a sub-batch of its own.
void PhysicsDebugSphere(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments);
// The same sphere as line pairs, into the open line list.
void PhysicsDebugSphereLines(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments);
// Top ring (y = height), bottom ring (y = 0) and side lines as line pairs, into the open line list.
void PhysicsDebugCylinder(qvRenderBatch& batch, float radius, float height, int32_t segments);
void PhysicsDebugCross(qvRenderBatch& batch, const qvMathVec& position, float size, float red, float green, float blue,
                       float alpha);
// Its own triangle-list sub-batch of count points.
void PhysicsDebugTriangles(qvRenderBatch& batch, int32_t count, const qvMathVec* points, float red, float green,
                           float blue, float alpha);
// The shape's wireframe placed at the transform: sphere, box (half extents plus the convex radius),
// capsule, list (each child), mesh triangles (their edges, all in one line list, only those in the
// focus region), transform shape (its child with the combined transform); a height field draws
// nothing. Stops where the batch is full.
void PhysicsDebugShape(const RbShape* shape, qvRenderBatch& batch, const qvMathMatrix& transform, bool solid);
// A body's or shape phantom's shape at its transform and a line from its position 10 units up.
void PhysicsDebugEntity(const RbWorldObject* entity, qvRenderBatch& batch);

// Wrappers: Begin a line list of the primitive's vertex count, draw, End.
bool PhysicsDebugDrawSphere(qvRenderBatch& batch, float radius, int32_t rings, int32_t segments);
bool PhysicsDebugDrawCylinder(qvRenderBatch& batch, float radius, float height, int32_t segments);
bool PhysicsDebugDrawCross(qvRenderBatch& batch, const qvMathVec& position, float size, float red, float green,
                           float blue, float alpha);
// A segment as its own line list (rays, probes, paths).
bool PhysicsDebugDrawLine(qvRenderBatch& batch, const qvMathVec& from, const qvMathVec& to, uint32_t argb);

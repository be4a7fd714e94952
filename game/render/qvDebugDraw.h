#pragma once
// Immediate-mode debug drawing into geometry batches: lines, boxes, spheres, cylinders, cones, sectors
// and 3-D text. Colours are 0xAARRGGBB; a null batch draws into the debug batch of the debug-draw owner
// the current mode publishes. Shapes stop at the first primitive their batch has no room for.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;

// Primitive codes of the debug shapes.
enum qvDebugDrawCode : int32_t {
    QV_DEBUG_DRAW_SEGMENTS = 1,  // pairs of vertices
    QV_DEBUG_DRAW_POLYLINE = 2,
    QV_DEBUG_DRAW_FILLED = 4,    // a strip of triangles: 4 vertices make a quad
};

// Shape modes: 1 filled quads, 2 outlines (filled too while the owner's fill switch is 1).
constexpr int32_t kDebugDrawModeFilled = 1;
constexpr int32_t kDebugDrawModeOutline = 2;

constexpr int32_t kDebugDrawMinSegments = 4;
constexpr int32_t kDebugDrawSphereSegments = 12;    // the most a wire sphere gets
constexpr int32_t kDebugDrawCircleSegments = 24;    // the most a cylinder or a sector gets
constexpr float kDebugDrawSegmentScale = 150.0f;    // segments per unit of radius / distance
constexpr int32_t kDebugDrawTextLineStep = 12;      // pixels between the lines of a 3-D text

constexpr int32_t kDebugBoxVertices = 8;
constexpr int32_t kDebugBoxQuads = 6;
constexpr int32_t kDebugSphereVertices = 20;
constexpr int32_t kDebugSphereQuads = 24;
constexpr int32_t kDebugCylinderVertices = 14;
constexpr int32_t kDebugCylinderQuads = 18;

using qvDebugQuad = uint8_t[4];

extern const qvMathVec kDebugBoxShape[kDebugBoxVertices];
extern const qvDebugQuad kDebugBoxQuadTable[kDebugBoxQuads];
extern const qvMathVec kDebugSphereShape[kDebugSphereVertices];
extern const qvDebugQuad kDebugSphereQuadTable[kDebugSphereQuads];
extern const qvMathVec kDebugCylinderShape[kDebugCylinderVertices];
extern const qvMathVec kDebugConeShape[kDebugCylinderVertices];
extern const qvDebugQuad kDebugCylinderQuadTable[kDebugCylinderQuads];

// 0xAARRGGBB to the batch's 0xAABBGGRR.
constexpr uint32_t qvDebugDrawSwapRedBlue(uint32_t argb) {
    return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | (argb >> 16 & 0xFFu);
}

// The batch a call draws into: its own, or the published owner's.
qvRenderBatch* qvDebugDrawTarget(qvRenderBatch* batch);
// Segments for a circle of `radius` at `centre`, seen from the current camera: trunc(radius / distance
// x 150) in [4, most]; 4 without a camera, the most with the camera at the centre.
int32_t qvDebugDrawSegments(const qvMathVec& centre, float radius, int32_t most);

void qvDebugDrawLine(const qvMathVec& a, const qvMathVec& b, uint32_t colour, qvRenderBatch* batch);
void qvDebugDrawShape(const qvMathMatrix& matrix, uint32_t colour, const qvMathVec* vertices, const qvDebugQuad* quads,
                      int32_t quadCount, qvRenderBatch* batch, int32_t mode);
void qvDebugDrawBox(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch, int32_t mode);
void qvDebugDrawSphereMesh(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch);
void qvDebugDrawSphere(const qvMathVec& centre, float radius, uint32_t colour, qvRenderBatch* batch);
void qvDebugDrawSphereIndexed(const qvMathVec& centre, float radius, int32_t colourIndex, qvRenderBatch* batch);
void qvDebugDrawCylinderMesh(const qvMathMatrix& matrix, uint32_t colour, qvRenderBatch* batch);
void qvDebugDrawConeMesh(const qvMathMatrix& matrix, uint32_t colour);  // always the default batch
// (x, y, z) the centre, w the radius; the pole axis is z.
void qvDebugDrawWireSphere(const qvMathVec& centreRadius, uint32_t colour, qvRenderBatch* batch);
void qvDebugDrawCylinder(const qvMathVec& base, float radius, float height, bool filled, uint32_t colour,
                         qvRenderBatch* batch);
void qvDebugDrawSector(const qvMathMatrix& matrix, float radius, bool filled, uint32_t colour, qvRenderBatch* batch,
                       float startAngle, float endAngle);
// Prints the text's lines at the position's place on the screen (through the current camera and the
// projection of pass NEAR); nothing behind the camera, outside the view or without a camera.
void qvDebugDraw3DText(const qvMathVec& position, const char* text, uint32_t colour);

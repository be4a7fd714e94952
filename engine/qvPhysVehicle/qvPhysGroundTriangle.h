#pragma once
// The ground under a contact: the triangle a wheel or a chassis touches on a collision mesh, its
// 6-bit material and its surface normal; and the projection of a point onto a cubic Bezier path.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

constexpr uint32_t kGroundMaterialMask = 63;
constexpr uint32_t kGroundMaterialFlat = 39;  // a material whose surface counts as level
constexpr float kGroundNormalSteep = 0.75f;   // below this vertical part a normal is made level

struct qvPhysGroundTriangle {
    qvMathVec corners[3];
};

// The triangle `key` of a mesh shape (w 0) and its material; false for another shape or key.
bool qvPhysGetContactTriangle(const RbShape* shape, int32_t key, qvPhysGroundTriangle& out, uint32_t& material);

enum qvPhysNormalResult : int32_t { kPhysNormalNone = 0, kPhysNormalFixed = 1, kPhysNormalComputed = 2 };
// The normal of the ground at a contact on `shape` (triangle `key`): the default up normal off a
// mesh or on the flat material; the triangle's own on material 0, made level when `flatten` is set
// or it is steep; none on other materials.
qvPhysNormalResult qvPhysGetContactNormal(const RbShape* shape, int32_t key, bool flatten, qvMathVec& out);

// A cubic Bezier segment of a path; only x and z take part in the projection.
struct qvPathBezier {
    qvMathVec points[4];
};

// The point (w 1) and the derivative (w 0) of a cubic Bezier of four control points at t.
qvMathVec qvPathBezierPoint(const qvMathVec* points, float t);
qvMathVec qvPathBezierDirection(const qvMathVec* points, float t);

struct qvPathProjection {
    bool found = false;
    float t = 0.0f;
    qvMathVec point;  // (x, 0, z, 1)
};

// The parameter of the segment's point nearest to `point` in the ground plane. A search that runs
// off either end stops there with failure.
qvPathProjection qvPathProjectOnBezier(const qvPathBezier& segment, const qvMathVec& point, int32_t maxIterations,
                                       float tolerance, float startT);

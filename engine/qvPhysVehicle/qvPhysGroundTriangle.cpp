/*
 * Answers ground queries on collision meshes and projects points onto cubic Bezier paths. The
 * normal query builds on the triangle query, whose masked material decides whether the normal is
 * fixed, computed or refused. The projection evaluates the curve and its derivative in x and z and
 * walks t towards the foot of the perpendicular; once the foot lies between two tried parameters
 * it interpolates inside that bracket. No state is kept between calls.
 */
#include "qvPhysVehicle/qvPhysGroundTriangle.h"

#include <algorithm>
#include <cmath>

#include "qvPhysVehicle/qvPhysVehicleLocal.h"

using namespace qvPhysVehicleLocal;

namespace {

const qvMathVec kDefaultNormal{0.0f, 1.0f, 0.0f, 0.0f};
constexpr float kStepLimit = 0.1f;
constexpr float kRatioMin = 0.1f;
constexpr float kRatioMax = 0.9f;
constexpr float kCosineFloor = 0.0001f;

struct Flat {
    float x, z;
};

Flat Eval(const qvPathBezier& s, float t) {
    const qvMathVec p = qvPathBezierPoint(s.points, t);
    return Flat{p.x, p.z};
}

Flat Derivative(const qvPathBezier& s, float t) {
    const qvMathVec d = qvPathBezierDirection(s.points, t);
    return Flat{d.x, d.z};
}

qvPathProjection Result(const qvPathBezier& s, float t, bool found) {
    const Flat p = Eval(s, t);
    return qvPathProjection{found, t, qvMathVec{p.x, 0.0f, p.z, 1.0f}};
}

}  // namespace

qvMathVec qvPathBezierPoint(const qvMathVec* c, float t) {
    const float u = 1.0f - t;
    const float b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    qvMathVec p{0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        p.x += b[i] * c[i].x;
        p.y += b[i] * c[i].y;
        p.z += b[i] * c[i].z;
    }
    return p;
}

qvMathVec qvPathBezierDirection(const qvMathVec* c, float t) {
    const float u = 1.0f - t;
    // The derivative is left unnormalised: its length is the distance covered per unit of t, which
    // the projection needs to turn a distance into a step of t.
    const float b[3] = {3 * u * u, 6 * u * t, 3 * t * t};
    qvMathVec d{0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        d.x += b[i] * (c[i + 1].x - c[i].x);
        d.y += b[i] * (c[i + 1].y - c[i].y);
        d.z += b[i] * (c[i + 1].z - c[i].z);
    }
    return d;
}

bool qvPhysGetContactTriangle(const RbShape* shape, int32_t key, qvPhysGroundTriangle& out, uint32_t& material) {
    RbVec3 corners[3];
    // The corners go to a local array first, so a refused shape or key leaves out and material as
    // the caller had them.
    if (!shape || shape->GetKind() != kRbShapeMesh || !shape->GetTriangle(key, corners)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        out.corners[i] = qvPhysFromRb(corners[i]);
    }
    material = shape->GetTriangleMaterial(key) & kGroundMaterialMask;
    return true;
}

qvPhysNormalResult qvPhysGetContactNormal(const RbShape* shape, int32_t key, bool flatten, qvMathVec& out) {
    if (!shape || shape->GetKind() != kRbShapeMesh) {
        out = kDefaultNormal;
        return kPhysNormalFixed;
    }
    qvPhysGroundTriangle t;
    uint32_t material = 0;
    if (!qvPhysGetContactTriangle(shape, key, t, material)) {
        return kPhysNormalNone;
    }
    if (material == kGroundMaterialFlat) {
        out = kDefaultNormal;
        return kPhysNormalFixed;
    }
    if (material != 0) {
        return kPhysNormalNone;
    }
    qvMathVec n = Normalised(Cross(Sub(t.corners[1], t.corners[0]), Sub(t.corners[2], t.corners[0])));
    // A steep face keeps only its horizontal heading, brought back to unit length: (0.8, 0.6, 0)
    // becomes (1, 0, 0).
    if (flatten || std::fabs(n.y) < kGroundNormalSteep) {
        n.y = 0.0f;
        n = Normalised(n);
    }
    out = n;
    return kPhysNormalComputed;
}

qvPathProjection qvPathProjectOnBezier(const qvPathBezier& segment, const qvMathVec& point, int32_t maxIterations,
                                       float tolerance, float startT) {
    float t = std::clamp(startT, 0.0f, 1.0f);
    float lo = 0.0f, hi = 1.0f;
    float slopeLo = 0.0f, slopeHi = 0.0f;
    bool haveLo = false, haveHi = false;
    float previousPositive = 0.0f;
    for (int32_t i = 0; i < maxIterations; ++i) {
        const Flat p = Eval(segment, t);
        const Flat d = Derivative(segment, t);
        const Flat delta{point.x - p.x, point.z - p.z};
        const float deltaSq = delta.x * delta.x + delta.z * delta.z;
        const float dSq = d.x * d.x + d.z * d.z;
        // The tolerance is compared with squared lengths, so 0.01 stands for a distance of 0.1. A
        // vanishing derivative ends the search too, as no step can be taken from it.
        if (deltaSq < tolerance || dSq < tolerance) {
            return Result(segment, t, true);
        }
        const float dot = delta.x * d.x + delta.z * d.z;
        if (std::fabs(dot / std::sqrt(deltaSq * dSq)) < kCosineFloor) {
            return Result(segment, t, true);
        }
        const float s = dot / dSq;
        float factor = 1.0f;
        if (s > 0.0f && t >= lo) {
            // Shrinking steps are summed as a geometric series: after 0.02 a step of 0.01 gives a
            // factor of 2, and the search moves 0.02 at once.
            if (previousPositive > 0.0f && s < previousPositive) {
                factor = previousPositive / (previousPositive - s);  // the steps shrink: reach ahead
            }
            previousPositive = s;
            lo = t;
            slopeLo = s;
            haveLo = true;
            if (t >= 1.0f) {
                return Result(segment, 1.0f, false);
            }
        } else if (s < 0.0f && t <= hi) {
            hi = t;
            slopeHi = s;
            haveHi = true;
            if (t <= 0.0f) {
                return Result(segment, 0.0f, false);
            }
        }
        if (haveLo && haveHi) {
            // The new t is where a line through both slopes crosses zero: with 0.03 at t 0.2 and
            // -0.01 at t 0.4 the ratio is 0.75 and t becomes 0.35. The clamp keeps t off the ends,
            // so the bracket loses at least a tenth each time.
            const float ratio = std::clamp(slopeLo / (slopeLo - slopeHi), kRatioMin, kRatioMax);
            t = lo + (hi - lo) * ratio;
        } else {
            t += std::clamp(s * factor, -kStepLimit, kStepLimit);
            t = std::clamp(t, 0.0f, 1.0f);
        }
    }
    // Spending all iterations still counts as found, with the last estimate; only a stop at an end
    // of the segment reports failure.
    return Result(segment, t, true);
}

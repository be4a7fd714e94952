#pragma once
// Helpers the vehicle's operation and per-step files share; no other target includes this header.

#include <cmath>

#include "qvMath/qvMathTypes.h"
#include "qvSys/qvSysMutex.h"
#include "rigidbody/RigidBody.h"

namespace qvPhysVehicleLocal {

inline float Dot3(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline qvMathVec Vec(float x, float y, float z, float w = 0.0f) { return qvMathVec{x, y, z, w}; }
inline qvMathVec Add(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
inline qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
inline qvMathVec Scale(const qvMathVec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
inline qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) {
    return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Unit length, or the zero vector for a vector without length.
inline qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(Dot3(v, v));
    return length > 0.0f ? Scale(v, 1.0f / length) : Vec(0.0f, 0.0f, 0.0f);
}
// A point (w = 1) through a matrix of rows: axes, then position.
inline qvMathVec PointTimes(const qvMathVec& p, const qvMathMatrix& m) {
    qvMathVec out;
    for (int c = 0; c < 3; ++c) {
        out[c] = p.x * m.row[0][c] + p.y * m.row[1][c] + p.z * m.row[2][c] + m.row[3][c];
    }
    out.w = 1.0f;
    return out;
}
// A direction through the axes of a matrix only.
inline qvMathVec VectorTimes(const qvMathVec& v, const qvMathMatrix& m) {
    return Add(Add(Scale(m.row[0], v.x), Scale(m.row[1], v.y)), Scale(m.row[2], v.z));
}

// Holds the physics lock for a scope when asked to (and when there is one).
class OptionalLock {
public:
    OptionalLock(qvSysMutex* mutex, bool take) : held(take ? mutex : nullptr) {
        if (held) {
            held->Lock();
        }
    }
    ~OptionalLock() {
        if (held) {
            held->Unlock();
        }
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    qvSysMutex* held;
};

}  // namespace qvPhysVehicleLocal

inline qvMathVec qvPhysFromRb(const RbVec3& v) { return qvMathVec{v.x, v.y, v.z, 0.0f}; }
inline RbVec3 qvPhysToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
inline float qvPhysLength(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The pedal response curve: logarithmic for k < 0, cubic for k > 0, straight for 0.
float qvPhysPedalCurve(float x, float k);

// Three-point speed tables {s0, s1, s2} and {y0, y1, y2}: linear in the speed, linear in its square
// root, and the two-point variant between the ends. Each result stays between its segment's values.
float qvPhysSpeedTableGet(const float speeds[3], const float values[3], float x, float scale);
float qvPhysSpeedTableGetSqrt(const float speeds[3], const float values[3], float x, float scale);
float qvPhysSpeedTableGetEnds(const float speeds[3], const float values[3], float x, float scale);

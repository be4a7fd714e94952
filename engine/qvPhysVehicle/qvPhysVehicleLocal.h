#pragma once
// Helpers shared by the per-step driving code of the vehicle; no other target includes this header.

#include <cmath>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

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

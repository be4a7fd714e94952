/*
 * Inline arithmetic on the 16-byte vector, shared by the matrix and quaternion code. The setters
 * fix w, which decides whether a matrix's translation row acts on the vector, and the arithmetic
 * then either carries w along or clears it. In-place forms assign the finished result of the
 * value-returning form, so no lane is read after it has been overwritten. Lengths, normalising and
 * the broadcast dot all rest on the scalar dot product.
 */
#pragma once
// Vector operations. Four-lane forms work on x, y, z and w; the Vec3 forms work on x, y, z and
// write w = 0. All of them return a fresh value, so an output may be one of the inputs.

#include <cmath>

#include "qvMath/qvMathTypes.h"

// |x| at or below this counts as zero (the float nearest 1e-4; equality counts).
constexpr float kMathNearZero = 0.0001f;

inline qvMathVec qvMathVec4Set(float x, float y, float z, float w) { return {x, y, z, w}; }
inline qvMathVec qvMathVec4Assign(float x, float y, float z, float w) { return {x, y, z, w}; }
inline qvMathVec qvMathVec4Set3(float x, float y, float z) { return {x, y, z, 0.0f}; }
// Integers beyond 2^24 in magnitude may be rounded, as a float holds 24 significant bits.
inline qvMathVec qvMathVec4SetFromInts(int x, int y, int z, int w) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}
inline qvMathVec qvMathVec4FromVec3(const qvVec3& v) { return {v.x, v.y, v.z, 0.0f}; }
inline qvMathVec qvMathVec4FromVec3W(const qvVec3& v, float w) { return {v.x, v.y, v.z, w}; }
// With w = 1 the product v x M adds row 3 once, so the point is translated; the w = 0 forms above
// are only turned and scaled.
inline qvMathVec qvMathVec4FromPoint(const qvVec3& p) { return {p.x, p.y, p.z, 1.0f}; }
// Leaves w alone, so a position stays a position.
inline void qvMathVec4SetXYZ(qvMathVec& v, const qvVec3& xyz) {
    v.x = xyz.x;
    v.y = xyz.y;
    v.z = xyz.z;
}
inline void qvMathVec4Copy(qvMathVec& dst, const qvMathVec& src) { dst = src; }

inline qvMathVec qvMathVec4Add(const qvMathVec& a, const qvMathVec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline qvMathVec qvMathVec4Sub(const qvMathVec& a, const qvMathVec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline qvMathVec qvMathVec4Negate(const qvMathVec& v) { return {-v.x, -v.y, -v.z, -v.w}; }
inline qvMathVec qvMathVec4Scale(const qvMathVec& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline qvMathVec qvMathVec4Scale(float s, const qvMathVec& v) { return qvMathVec4Scale(v, s); }
// Divides lane by lane, whereas qvMathVec3ScaleInv multiplies by a rounded reciprocal; the two can
// differ in the last bit.
inline qvMathVec qvMathVec4Div(const qvMathVec& v, float s) { return {v.x / s, v.y / s, v.z / s, v.w / s}; }

inline float qvMathVec4DotScalar(const qvMathVec& a, const qvMathVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// The dot product repeated in all four lanes, ready for lane-wise use.
inline qvMathVec qvMathVec4Dot(const qvMathVec& a, const qvMathVec& b) {
    const float d = qvMathVec4DotScalar(a, b);
    return {d, d, d, d};
}
inline float qvMathVec4LengthSq(const qvMathVec& v) { return qvMathVec4DotScalar(v, v); }
inline float qvMathVec4Length(const qvMathVec& v) { return std::sqrt(qvMathVec4LengthSq(v)); }
// The length sits in x only; unlike qvMathVec4Dot it is not repeated.
inline qvMathVec qvMathVec4LengthVec(const qvMathVec& v) { return {qvMathVec4Length(v), 0.0f, 0.0f, 0.0f}; }

// No zero test: a zero vector gives non-numbers.
inline qvMathVec qvMathVecNormalize(const qvMathVec& v) { return qvMathVec4Div(v, qvMathVec4Length(v)); }
// Changes v itself and returns a reference to it, not a copy.
inline qvMathVec& qvMathVec4Normalize(qvMathVec& v) {
    v = qvMathVecNormalize(v);
    return v;
}

// Weighting both ends gives exactly `to` at t = 1 for finite input, which from + (to - from) * t
// may miss by rounding. t is not clamped, so values outside 0..1 extrapolate. From 2 to 6 at t =
// 0.25: 1.5 + 1.5 = 3.
inline qvMathVec qvMathVec4Lerp(const qvMathVec& from, const qvMathVec& to, float t) {
    const float f = 1.0f - t;
    return {from.x * f + to.x * t, from.y * f + to.y * t, from.z * f + to.z * t, from.w * f + to.w * t};
}

inline qvMathVec qvMathVec3Add(const qvMathVec& a, const qvMathVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline qvMathVec qvMathVec3Sub(const qvMathVec& a, const qvMathVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline void qvMathVec3AddInPlace(qvMathVec& v, const qvMathVec& a) { v = qvMathVec3Add(v, a); }
inline void qvMathVec3SubInPlace(qvMathVec& v, const qvMathVec& a) { v = qvMathVec3Sub(v, a); }
inline qvMathVec qvMathVec3Scale(const qvMathVec& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }
inline void qvMathVec3ScaleInPlace(qvMathVec& v, float s) { v = qvMathVec3Scale(v, s); }
inline qvMathVec qvMathVec3ScaleInv(const qvMathVec& v, float s) { return qvMathVec3Scale(v, 1.0f / s); }
inline qvMathVec qvMathVec3Negate(const qvMathVec& v) { return {-v.x, -v.y, -v.z, 0.0f}; }
inline qvMathVec qvMathVec3Lerp(const qvMathVec& from, const qvMathVec& to, float t) {
    const float f = 1.0f - t;
    return {from.x * f + to.x * t, from.y * f + to.y * t, from.z * f + to.z * t, 0.0f};
}
inline float qvMathVec3DotScalar(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Order matters: X cross Y gives Z, and swapping the operands flips the sign.
inline qvMathVec qvMathVec3Cross(const qvMathVec& a, const qvMathVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// The same cross product, keeping a's w.
inline qvMathVec qvMathVec4Cross(const qvMathVec& a, const qvMathVec& b) {
    qvMathVec c = qvMathVec3Cross(a, b);
    c.w = a.w;
    return c;
}

// Three-way compare: the first lane (x, y, z, w) whose difference reaches the tolerance decides.
inline int qvMathVec4Compare(const qvMathVec& a, const qvMathVec& b, float tolerance) {
    for (int lane = 0; lane < 4; ++lane) {
        const float d = a[lane] - b[lane];
        // The tolerance must be above zero for equal vectors to give 0, because a difference equal
        // to it already decides. With 0.001, (1, 5, 0, 0) against (1.0005, 2, 0, 0) passes over x
        // and returns 1 on y. A non-number difference fails the test and its lane is skipped.
        if (std::fabs(d) >= tolerance) {
            return d < 0.0f ? -1 : 1;
        }
    }
    return 0;
}

// Rounds towards minus infinity: -1.5 gives -2, where a cast to int would give -1.
inline float qvMathFloor(float x) { return std::floor(x); }
inline bool qvMathIsNearZero(float x) { return std::fabs(x) <= kMathNearZero; }

#pragma once
// The math types every part of the engine computes with.
// Vectors are four floats on a 16-byte boundary (a direction has w = 0, a position w = 1).
// Matrices are four such rows; vectors are rows multiplied on the left (v' = v x M), rows 0..2 are
// the axes of the transformed frame and row 3 its translation, and A x B applies A first.
// Quaternions are (x, y, z, w) with w the scalar part. Angles are radians.

#include <cstdint>

struct alignas(16) qvMathVec {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    qvMathVec() = default;
    constexpr qvMathVec(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float& operator[](int lane) { return (&x)[lane]; }
    const float& operator[](int lane) const { return (&x)[lane]; }
};
static_assert(sizeof(qvMathVec) == 16 && alignof(qvMathVec) == 16);

// A quaternion is laid out like a vector, so the four-lane vector operations apply to it.
struct alignas(16) qvMathQuat : qvMathVec {
    constexpr qvMathQuat() : qvMathVec(0.0f, 0.0f, 0.0f, 1.0f) {}
    constexpr qvMathQuat(float x_, float y_, float z_, float w_) : qvMathVec(x_, y_, z_, w_) {}
    constexpr explicit qvMathQuat(const qvMathVec& v) : qvMathVec(v) {}
};
static_assert(sizeof(qvMathQuat) == 16);

// Three floats with no alignment, as stored inside records and files.
struct qvVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
static_assert(sizeof(qvVec3) == 12);

struct alignas(16) qvMathMatrix {
    qvMathVec row[4];

    qvMathVec& operator[](int r) { return row[r]; }
    const qvMathVec& operator[](int r) const { return row[r]; }
};
static_assert(sizeof(qvMathMatrix) == 64);

inline constexpr qvMathVec qvMathVecZero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr qvMathVec qvMathVecAxisX{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr qvMathVec qvMathVecAxisY{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr qvMathVec qvMathVecAxisZ{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr qvMathVec qvMathVecAxisW{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr qvMathQuat qvMathQuatIdentityValue{0.0f, 0.0f, 0.0f, 1.0f};

#pragma once
// qvAnimTransform: the local transform of one bone (rotation, translation, scale), and the blend of
// two transforms that the pose operations share.

#include "qvMath/qvMathTypes.h"

struct alignas(16) qvAnimTransform {
    qvMathQuat rotation;                                 // (0, 0, 0, 1)
    qvMathVec translation{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec scale{1.0f, 1.0f, 1.0f, 0.0f};
};
static_assert(sizeof(qvAnimTransform) == 48);

inline constexpr qvAnimTransform qvAnimTransformIdentity{};

// Rotation by the shortest arc, translation and scale by a x (1 - f) + b x f.
void qvAnimTransformBlend(qvAnimTransform& out, const qvAnimTransform& a, const qvAnimTransform& b, float f);
// The local matrix of a transform: scale x rotation, translation in row 3.
void qvAnimTransformToMatrix(const qvAnimTransform& t, qvMathMatrix& m);

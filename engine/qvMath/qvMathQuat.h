#pragma once
// Quaternions (x, y, z, w), w the scalar part. A quaternion built from an axis and an angle a gives
// the same matrix as qvMathMatrixFromAxisAngle with -a; callers rely on that pairing.
// Outputs may be the same object as an input.

#include "qvMath/qvMathTypes.h"

// Below this sin(theta) the interpolations and the logarithm fall back to their plain forms.
constexpr float kMathQuatSmallSin = 0.0001f;
// Axes shorter than this have no direction.
constexpr float kMathQuatMinAxis = 1e-6f;

void qvMathQuatMultiply(qvMathQuat& q, const qvMathQuat& r);                      // q = q (x) r
void qvMathQuatProduct(qvMathQuat& out, const qvMathQuat& q, const qvMathQuat& r);  // out = q (x) r

qvMathQuat qvMathQuatFromAxisAngle(const qvMathVec& axis, float angle);
void qvMathQuatToAxisAngle(const qvMathQuat& q, qvMathVec& axis, float& angle);

qvMathQuat qvMathMatrixToQuat(const qvMathMatrix& m);
void qvMathQuatToMatrix(const qvMathQuat& q, qvMathMatrix& m);

// Shortest arc: b's weight changes sign when a and b lie in opposite hemispheres. When the angle is
// too small to divide by, the result is b unchanged; below about 0.001 rad it is a (1 - t) + b t, which
// the arc matches to float rounding. Neither form normalises its result.
void qvMathQuatSlerp(qvMathQuat& out, const qvMathQuat& a, const qvMathQuat& b, float t);
void qvMathQuatSlerpDirect(qvMathQuat& out, const qvMathQuat& a, const qvMathQuat& b, float t);

void qvMathQuatLog(qvMathQuat& out, const qvMathQuat& q);
void qvMathQuatExp(qvMathQuat& out, const qvMathVec& v);

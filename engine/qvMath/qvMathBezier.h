#pragma once
// Cubic Bezier curves. A record holds either the four control points (kind 1) or the three
// differences P1 - P0, P2 - P1, P3 - P2 (kind 0) from which the derivative is evaluated.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

enum : int32_t { kMathBezierDifference = 0, kMathBezierControl = 1 };

// The chord sum evaluates at most 1/step + 1 points; smaller steps are refused.
constexpr float kMathBezierMinStep = 1e-5f;

struct qvMathBezier {
    int32_t kind = kMathBezierControl;
    qvMathVec p[4];
};

// P0 = a, P1 = a + handleA, P2 = b - handleB, P3 = b.
void qvMathBezierFromHandles(qvMathBezier& out, const qvMathVec& a, const qvMathVec& b, const qvMathVec& handleA,
                             const qvMathVec& handleB);
void qvMathBezierDifference(const qvMathBezier& in, qvMathBezier& out);
void qvMathBezierEvaluate(const qvMathBezier& curve, float t, qvMathVec& out);
// One third of the cubic's derivative; a control-point curve is differenced first.
void qvMathBezierDerivative(const qvMathBezier& curve, float t, qvMathVec& out);
// The unit direction of the derivative, w = 0.
void qvMathBezierTangent(const qvMathBezier& curve, float t, qvMathVec& out);
// Sum of the chords between points at t = 0, step, 2 step ...; stops after the first t at or past 1,
// so the last point lies beyond the end when the step does not divide 1. A step below
// kMathBezierMinStep is refused with 0.
float qvMathBezierLength(const qvMathBezier& curve, float step);
// The curve parameter whose point lies nearest to the given point in the horizontal (x, z) plane, by
// a bracketed Newton iteration from startT. False, with t at 0 or 1 and that end's control point,
// when the nearest point lies beyond an end; true otherwise (also after the last round). The point
// out is the curve's point at t.
bool qvMathBezierClosest(const qvMathBezier& curve, const qvMathVec& point, float startT, int32_t iterations,
                         float tolerance, float* outT, qvMathVec* outPoint);

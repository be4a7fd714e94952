#pragma once
// The closed curve an aircraft path or an aircraft flies: one cubic Bezier segment from each point to
// the next, the last one back to point 0. The leg from point k - 1 to point k (k the first point after
// point 0 of kind 0) and the first segment are straight: the take-off and landing runs.

#include <cstdint>

#include "cars/ValueCurve.h"
#include "qvMath/qvMathBezier.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kAircraftCurveMaxPoints = 24;
constexpr float kAircraftCurveLengthStep = 0.1f;
constexpr float kAircraftCurveMinLength = 1e-3f;

struct AircraftCurve {
    // The segments, their lengths and the knots; false for fewer than 3 points or a curve shorter
    // than kAircraftCurveMinLength.
    bool Compute(int32_t k);
    void Evaluate(float t, qvMathVec& position, qvMathVec& tangent) const;
    // The pitch and speed keys of a path with this curve (speeds a and b).
    void SetPitchKeys(ValueCurve& pitch, int32_t k) const;
    void SetSpeedKeys(ValueCurve& speed, int32_t k, float a, float b) const;

    qvMathVec points[kAircraftCurveMaxPoints];
    int32_t count = 0;
    qvMathBezier segments[kAircraftCurveMaxPoints];
    float knots[kAircraftCurveMaxPoints + 1] = {};
    float length = 0.0f;
};

// The first control point index from 1 of kind 0; 0 when there is none (the first leg is empty).
int32_t AircraftFirstLegEnd(const uint32_t* kinds, int32_t count);

#pragma once
// A Kochanek-Bartels spline through timed positions, with arc-length parameterisation.
// Derivatives are with respect to the segment parameter u, not time.

#include "qvMath/CSplineBase.h"

// Newton rounds and tolerance of the search of a parameter at an arc length.
constexpr int kSplineDistanceRounds = 32;
constexpr float kSplineDistanceTolerance = 1e-6f;

class CSpline : public CSplineBase {
public:
    ~CSpline() { Release(); }

    // Also allocates one cumulative length per key point.
    bool Create(int n);
    // Builds the Hermite cubics and the cumulative lengths.
    bool Build();
    void Release();  // frees every array, every field back to 0

    qvMathVec GetPosition(float t) const;
    qvMathVec GetVelocity(float t) const;
    qvMathVec GetAcceleration(float t) const;

    float GetSegmentSpeed(int segment, float u) const;
    // Arc length of a segment from 0 to u (five-point Gauss-Legendre).
    float GetSegmentLength(int segment, float u) const;
    // Arc length from the start of time t's segment to t.
    float GetLengthInSegment(float t) const;
    void FindParameterAtDistance(float s, int& index, float& u) const;
    qvMathVec GetPositionAtDistance(float s) const;
    qvMathVec GetVelocityAtDistance(float s) const;
    qvMathVec GetAccelerationAtDistance(float s) const;
    float GetTotalLength() const { return totalLength; }
    const float* GetCumulativeLengths() const { return lengths; }

private:
    qvMathVec Position(int segment, float u) const;
    qvMathVec Velocity(int segment, float u) const;
    qvMathVec Acceleration(int segment, float u) const;

    float* lengths = nullptr;
    float totalLength = 0.0f;
};

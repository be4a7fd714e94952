#pragma once
// One segment of a road part as a cubic Bezier curve, and the quantities the road geometry takes
// from it. Points have w = 1, directions w = 0. The side of lateral offsets is (-T.z, 0, T.x) with T
// the horizontal unit tangent in the road's own direction.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CRoadPart;
class CRoadPos;

class CRoadCurve {
public:
    CRoadCurve() = default;
    CRoadCurve(const CRoadPart& part, int32_t segment);
    // The curve of a position's segment; false (a degenerate curve at the origin) when the position
    // has no road or names no segment of it.
    bool Set(const CRoadPos& pos);

    qvMathVec GetPoint(float t) const;
    qvMathVec GetMidPoint() const;
    qvMathVec GetTangent(float t) const;  // B'(t), not normalised
    qvMathVec GetUnitTangent(float t) const;
    qvMathVec GetSecondDerivative(float t) const;
    qvMathVec GetSide(float t) const;  // (-T.z, 0, T.x)
    qvMathVec GetOffsetPoint(float t, float lateral, float height) const;
    qvMathVec GetNormal(float t) const;
    qvMathVec GetHorizontalNormal(float t) const;
    qvMathVec GetBinormal(float t) const;
    float GetCurvature(float t) const;
    float GetSpeed(float t) const;  // |B'(t)|
    // Arc length between two curve parameters: Romberg integration of |B'| to R(2, 2).
    float GetLength(float t0, float t1) const;

    qvMathVec p0{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec c1{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec c2{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec p3{0.0f, 0.0f, 0.0f, 1.0f};
    float bank0 = 0.0f;
    float bank1 = 0.0f;
};

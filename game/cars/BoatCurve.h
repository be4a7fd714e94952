#pragma once
// The curve a boat path or a boat follows: point nodes (plain, stop, reverse) each followed by a flat
// cubic Bezier segment to the next point, with the knot of every node (the length before it over the
// curve's length). Nodes come from the boat service's pool of 1,000.

#include <cstdint>

#include "qvMath/qvMathBezier.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kBoatNodePoolSize = 1000;
constexpr int32_t kBoatCurveMaxPoints = 20;
constexpr int32_t kBoatCurveMaxNodes = 2 * kBoatCurveMaxPoints;  // a point and a segment each
constexpr float kBoatCurveLengthStep = 0.1f;
constexpr float kBoatCurveMinLength = 1e-3f;  // shorter curves are not sailed

enum BoatNodeType : int32_t { kBoatNodeSegment = 0, kBoatNodePlain = 1, kBoatNodeStop = 2, kBoatNodeReverse = 3 };

struct BoatNode {
    int32_t type = kBoatNodeSegment;
    qvMathVec position;  // a point node's
    float stopTime = 0.0f;
    qvMathBezier segment;  // a segment node's, flat at the height of its start point
};

// The pool the curves take nodes from in turn; nodes go back only all together.
class BoatNodePool {
public:
    BoatNode* Take();  // null when the pool is used up
    int32_t Free() const { return kBoatNodePoolSize - used; }
    void Reset() { used = 0; }

private:
    BoatNode nodes[kBoatNodePoolSize];
    int32_t used = 0;
};

struct BoatCurve {
    // Appends a point node of a control point kind (0 plain, 1 stop, 2 reverse) and its segment node;
    // false when the curve holds kBoatCurveMaxPoints or the pool is used up.
    bool AppendPoint(BoatNodePool& pool, const qvMathVec& position, uint32_t kind, float stopTime);
    // The segments through the points, their lengths and the knots; false (nothing to sail) for fewer
    // points than a path needs or a curve shorter than kBoatCurveMinLength.
    bool Compute(bool loop);
    // Position and unit tangent at t in [0, 1].
    void Evaluate(float t, qvMathVec& position, qvMathVec& tangent) const;
    int32_t SegmentAt(float t) const;  // the segment node holding t
    // Knots of another curve through the same number of nodes (a boat takes its path's).
    void TakeKnots(const BoatCurve& other);

    BoatNode* nodes[kBoatCurveMaxNodes] = {};
    int32_t nodeCount = 0;
    int32_t segmentCount = 0;
    float length = 0.0f;
    float knots[kBoatCurveMaxNodes + 2] = {};
};

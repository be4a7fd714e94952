/*
 * Turns a list of points into a smooth flat curve that can be sampled by a fraction of its length.
 * AppendPoint lays nodes out in pairs, points at even indices and segments at odd ones, and the
 * other methods rely on that layout. Compute then fits the segments, measures them and fills the
 * knots, which Evaluate uses through SegmentAt to pick a segment.
 */
#include "cars/BoatCurve.h"

#include <cmath>

#include "qvMath/qvMathVec.h"

namespace {

// Coincident points give a zero vector instead of a division by zero.
qvMathVec Direction(const qvMathVec& from, const qvMathVec& to) {
    const qvMathVec d = qvMathVec3Sub(to, from);
    const float length = std::sqrt(qvMathVec3DotScalar(d, d));
    return length > 0.0f ? qvMathVec3Scale(d, 1.0f / length) : qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
}

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const qvMathVec d = qvMathVec3Sub(b, a);
    return std::sqrt(qvMathVec3DotScalar(d, d));
}

// A segment from a to b leaving along ts and arriving along te, flat at a's height.
void BuildSegment(qvMathBezier& out, const qvMathVec& a, const qvMathVec& b, const qvMathVec& ts,
                  const qvMathVec& te) {
    // Handles a third of the chord long space a straight segment's control points evenly: 0, 10,
    // 20 and 30 for a length of 30.
    const float third = Distance(a, b) / 3.0f;
    out.kind = kMathBezierControl;
    out.p[0] = a;
    out.p[1] = qvMathVec3Add(a, qvMathVec3Scale(ts, third));
    out.p[2] = qvMathVec3Sub(b, qvMathVec3Scale(te, third));
    out.p[3] = b;
    for (qvMathVec& p : out.p) {
        p.y = a.y;
        p.w = 1.0f;
    }
}

}  // namespace

BoatNode* BoatNodePool::Take() { return used < kBoatNodePoolSize ? &nodes[used++] : nullptr; }

bool BoatCurve::AppendPoint(BoatNodePool& pool, const qvMathVec& position, uint32_t kind, float stopTime) {
    // Checked before taking anything, since a single node can't go back to the pool and half a
    // pair would break the layout.
    if (nodeCount + 2 > kBoatCurveMaxNodes || pool.Free() < 2) {
        return false;
    }
    BoatNode* point = pool.Take();
    BoatNode* segment = pool.Take();
    *point = BoatNode{};
    *segment = BoatNode{};
    point->type = kind == 1 ? kBoatNodeStop : kind == 2 ? kBoatNodeReverse : kBoatNodePlain;
    point->position = qvMathVec(position.x, position.y, position.z, 1.0f);
    point->stopTime = kind == 1 ? stopTime : 0.0f;
    nodes[nodeCount++] = point;
    nodes[nodeCount++] = segment;
    return true;
}

bool BoatCurve::Compute(bool loop) {
    const int32_t points = nodeCount / 2;
    // A loop needs three points; with two it is built as an open curve.
    const bool closed = loop && nodeCount >= 6;
    if (!closed && nodeCount < 4) {
        return false;
    }
    auto P = [&](int32_t j) -> const BoatNode& { return *nodes[2 * ((j % points + points) % points)]; };
    segmentCount = closed ? points : points - 1;
    // A closed curve starts along the chord from its last point to its second, the same chord its
    // final segment normally arrives along, so the join is smooth.
    qvMathVec ts = closed ? Direction(P(points - 1).position, P(1).position) : Direction(P(0).position, P(1).position);
    for (int32_t j = 0; j < segmentCount; ++j) {
        const BoatNode& a = P(j);
        const BoatNode& b = P(j + 1);
        const BoatNode& c = P(j + 2);
        const bool reverse = b.type == kBoatNodeReverse || c.type == kBoatNodeReverse;
        qvMathVec te = reverse ? Direction(a.position, b.position) : Direction(a.position, c.position);
        // An open curve has nothing after its last point, and P(j + 2) would wrap to the start.
        if (!closed && j == segmentCount - 1) {
            te = Direction(a.position, b.position);
        }
        BuildSegment(nodes[2 * j + 1]->segment, a.position, b.position, ts, te);
        ts = reverse ? qvMathVec3Negate(te) : te;
    }
    if (!closed) {
        BoatNode& last = *nodes[nodeCount - 1];
        last.type = kBoatNodePlain;
        last.position = P(points - 1).position;
    }
    float total = 0.0f;
    float before[kBoatCurveMaxPoints + 1] = {};
    for (int32_t j = 0; j < segmentCount; ++j) {
        before[j] = total;
        total += qvMathBezierLength(nodes[2 * j + 1]->segment, kBoatCurveLengthStep);
    }
    // Written negated so that a NaN total is refused too.
    if (!(total > kBoatCurveMinLength)) {
        length = 0.0f;
        return false;
    }
    length = total;
    for (int32_t i = 0; i < nodeCount; ++i) {
        const int32_t j = i / 2;
        // A point and its segment share a knot: open lengths 30 and 10 give 0, 0, 0.75, 0.75, 1,
        // 1.
        knots[i] = j < segmentCount ? before[j] / total : 1.0f;
    }
    // On a closed curve the last segment reads this extra knot as its end.
    knots[nodeCount] = 1.0f;
    knots[nodeCount + 1] = 1.0f;
    return true;
}

void BoatCurve::TakeKnots(const BoatCurve& other) {
    length = other.length;
    for (int32_t i = 0; i < kBoatCurveMaxNodes + 2; ++i) {
        knots[i] = other.knots[i];
    }
}

// The last segment starting at or before t wins, and a t below 0 falls to the first.
int32_t BoatCurve::SegmentAt(float t) const {
    int32_t found = 1;
    for (int32_t j = 0; j < segmentCount; ++j) {
        if (knots[2 * j + 1] <= t) {
            found = 2 * j + 1;
        }
    }
    return found;
}

void BoatCurve::Evaluate(float t, qvMathVec& position, qvMathVec& tangent) const {
    const int32_t s = SegmentAt(t);
    const float from = knots[s];
    const float to = knots[s + 1];
    // With knots 0.75 and 1, t = 0.9 gives u = 0.6; a segment of no length gives 0.
    float u = to - from > 0.0f ? (t - from) / (to - from) : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    qvMathBezierEvaluate(nodes[s]->segment, u, position);
    qvMathBezierTangent(nodes[s]->segment, u, tangent);
}

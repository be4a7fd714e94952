/*
 * Builds a closed loop of cubic Bezier segments through a path's points and reads positions,
 * tangents and key curves from it. Compute chooses the end tangents, measures each segment and
 * turns the running lengths into knots from 0 to 1. Evaluate and the two key functions depend on
 * those knots and the total length, so they need a successful Compute first, and again after the
 * points change.
 */
#include "cars/AircraftCurve.h"

#include <cmath>

#include "qvMath/qvMathVec.h"

namespace {

constexpr float kPitchClimbOut = -0.34906587f;  // 20 degrees nose down before the end of the loop
constexpr float kPitchLevelFrom = 3000.0f;
constexpr float kPitchDownFrom = 1500.0f;
constexpr float kPitchDownTo = 500.0f;

// Coincident points give a zero vector instead of a division by zero.
qvMathVec Direction(const qvMathVec& from, const qvMathVec& to) {
    const qvMathVec d = qvMathVec3Sub(to, from);
    const float length = std::sqrt(qvMathVec3DotScalar(d, d));
    return length > 0.0f ? qvMathVec3Scale(d, 1.0f / length) : qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace

// Kind 0 at index 0 is not looked at: kinds 0, 1, 1, 0 give 3.
int32_t AircraftFirstLegEnd(const uint32_t* kinds, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        if (kinds[i] == 0) {
            return i;
        }
    }
    return 0;
}

bool AircraftCurve::Compute(int32_t k) {
    const int32_t n = count;
    if (n < 3) {
        return false;
    }
    // The double modulo wraps indices past either end, so with 5 points index 6 is point 1.
    auto P = [&](int32_t i) -> const qvMathVec& { return points[(i % n + n) % n]; };
    const qvMathVec firstLeg = Direction(P(0), P(1));
    const qvMathVec landing = k > 0 ? Direction(P(k - 1), P(k)) : firstLeg;
    qvMathVec previousEnd = firstLeg;
    float before[kAircraftCurveMaxPoints + 1] = {};
    float total = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
        const qvMathVec& a = P(j);
        const qvMathVec& b = P(j + 1);
        qvMathVec te;
        // The first segment ends, and the last one arrives, along the first leg, so the loop
        // closes smoothly at point 0. Other ends aim from the segment's start to the point after
        // its end.
        if (j == 0 || j == n - 1) {
            te = firstLeg;
        } else if ((j + 1) % n == k) {
            te = landing;
        } else {
            te = Direction(a, P(j + 2));
        }
        const qvMathVec ts = j == 0 ? firstLeg : (j == k - 1 ? landing : previousEnd);
        const qvMathVec d = qvMathVec3Sub(b, a);
        // Control points a third of the chord away make a segment straight and evenly paced when
        // both tangents follow the chord.
        const float third = std::sqrt(qvMathVec3DotScalar(d, d)) / 3.0f;
        qvMathBezier& s = segments[j];
        s.kind = kMathBezierControl;
        s.p[0] = qvMathVec(a.x, a.y, a.z, 1.0f);
        s.p[1] = qvMathVec3Add(s.p[0], qvMathVec3Scale(ts, third));
        s.p[3] = qvMathVec(b.x, b.y, b.z, 1.0f);
        s.p[2] = qvMathVec3Sub(s.p[3], qvMathVec3Scale(te, third));
        s.p[1].w = 1.0f;
        s.p[2].w = 1.0f;
        previousEnd = te;
        before[j] = total;
        total += qvMathBezierLength(s, kAircraftCurveLengthStep);
    }
    // Written as a negation so that a NaN length is refused as well.
    if (!(total > kAircraftCurveMinLength)) {
        length = 0.0f;
        return false;
    }
    length = total;
    for (int32_t j = 0; j < n; ++j) {
        knots[j] = before[j] / total;
    }
    knots[n] = 1.0f;
    return true;
}

void AircraftCurve::Evaluate(float t, qvMathVec& position, qvMathVec& tangent) const {
    int32_t j = 0;
    // With knots 0, 0.25, 0.75, 1 and t = 0.5 this stops at segment 1 with u = 0.5. Segments of
    // zero length are stepped over, and t = 1 stays in the last segment.
    while (j + 1 < count && knots[j + 1] <= t) {
        ++j;
    }
    const float span = knots[j + 1] - knots[j];
    float u = span > 0.0f ? (t - knots[j]) / span : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    qvMathBezierEvaluate(segments[j], u, position);
    qvMathBezierTangent(segments[j], u, tangent);
}

void AircraftCurve::SetPitchKeys(ValueCurve& pitch, int32_t k) const {
    pitch.Clear();
    for (int32_t i = 0; i < k; ++i) {
        pitch.AddKey(knots[i], 0.0f);
    }
    // The distances count back from the end of the loop: a length of 10000 puts these keys at 0.7,
    // 0.85 and 0.95.
    pitch.AddKey(1.0f - kPitchLevelFrom / length, 0.0f);
    pitch.AddKey(1.0f - kPitchDownFrom / length, kPitchClimbOut);
    pitch.AddKey(1.0f - kPitchDownTo / length, kPitchClimbOut);
    pitch.AddKey(1.0f, 0.0f);
}

void AircraftCurve::SetSpeedKeys(ValueCurve& speed, int32_t k, float a, float b) const {
    speed.Clear();
    // The same mean at both ends keeps the speed continuous when the loop restarts.
    speed.AddKey(0.0f, (a + b) * 0.5f);
    for (int32_t i = 1; i < k; ++i) {
        speed.AddKey(knots[i], a);
    }
    speed.AddKey(knots[k], b);
    speed.AddKey(1.0f, (a + b) * 0.5f);
}

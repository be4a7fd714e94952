/*
 * Checks Bezier segments, the position spline and the rotation spline against hand-worked values
 * or a second route to the same result. Both splines follow one order of calls: Create reserves
 * capacity, SetCount says how many keys are in use, SetPoint fills them and Build derives the
 * segments that evaluation reads. A position lookup first turns a time into a segment index and a
 * local u from 0 to 1. The length functions add the stored length up to that segment to the part
 * covered inside it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "../support/TestLog.h"
#include "qvMath/CQuatSpline.h"
#include "qvMath/CSpline.h"
#include "qvMath/qvMathBezier.h"
#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

// Keys at times 0, 1, 3 through (0,0,0), (2,0,0), (2,4,0).
void MakeBentSpline(CSpline& s) {
    // A failed ASSERT returns from this helper only, not from the calling test, and needs the
    // helper to return void.
    ASSERT_TRUE(s.Create(3));
    s.SetCount(3);
    s.SetPoint(0, 0.0f, {0, 0, 0, 1}, 0, 0, 0);
    s.SetPoint(1, 1.0f, {2, 0, 0, 1}, 0, 0, 0);
    s.SetPoint(2, 3.0f, {2, 4, 0, 1}, 0, 0, 0);
    ASSERT_TRUE(s.Build());
}

}  // namespace

TEST(qvMathBezier, EvaluateDerivativeAndTangent) {
    qvMathBezier c;
    // The start handle is added to its end point and the end handle subtracted: (3,0,0) - (0,-3,0)
    // gives the third control point (3,3,0).
    qvMathBezierFromHandles(c, {0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 0}, {0, -3, 0, 0});
    ExpectVecNear(c.p[1], {0, 3, 0, 1}, 0.0f);
    ExpectVecNear(c.p[2], {3, 3, 0, 1}, 0.0f);
    qvMathVec p;
    // At t = 0.5 the control points weigh 1/8, 3/8, 3/8, 1/8: x = (9 + 3) / 8 = 1.5 and y = (9 +
    // 9) / 8 = 2.25.
    qvMathBezierEvaluate(c, 0.5f, p);
    ExpectVecNear(p, {1.5f, 2.25f, 0, 1}, 1e-6f);

    qvMathBezier d;
    // The differences are (0,3), (3,0) and (0,-3). Weighted 1/4, 1/2, 1/4 at t = 0.5 they give
    // (1.5, 0), and the first one alone, normalised, is the tangent at t = 0.
    qvMathBezierDifference(c, d);
    EXPECT_EQ(d.kind, kMathBezierDifference);
    qvMathVec fromDiff, fromControl, tangent;
    qvMathBezierDerivative(d, 0.5f, fromDiff);
    qvMathBezierDerivative(c, 0.5f, fromControl);  // differenced on the way
    ExpectVecNear(fromDiff, {1.5f, 0, 0, 0}, 1e-6f);  // a third of the true derivative (4.5, 0, 0)
    ExpectVecNear(fromControl, fromDiff, 0.0f);
    qvMathBezierTangent(c, 0.0f, tangent);
    ExpectVecNear(tangent, {0, 1, 0, 0}, 1e-6f);
}

// Control points evenly on a line make P(t) linear, so the chord sum shows where the last point falls.
TEST(qvMathBezier, LengthStepsPastTheEnd) {
    qvMathBezier line;
    qvMathBezierFromHandles(line, {0, 0, 0, 1}, {10, 0, 0, 1}, {10.0f / 3, 0, 0, 0}, {10.0f / 3, 0, 0, 0});
    EXPECT_NEAR(qvMathBezierLength(line, 0.25f), 10.0f, 1e-4f);
    EXPECT_NEAR(qvMathBezierLength(line, 0.3f), 12.0f, 1e-4f);  // t = 0, 0.3, 0.6, 0.9, 1.2

    ScopedLogCapture log(g_qvMath);
    // A step of zero or less never reaches the end of the curve, and a tiny one takes too many
    // points. Each refusal returns 0 and logs one error, so the length alone does not tell a
    // refused step from a curve of no length.
    EXPECT_EQ(qvMathBezierLength(line, 0.0f), 0.0f);
    EXPECT_EQ(qvMathBezierLength(line, -0.5f), 0.0f);
    EXPECT_EQ(qvMathBezierLength(line, 1e-12f), 0.0f);  // 10^12 points
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 3);
}

TEST(CSpline, TwoKeysMakeAStraightLine) {
    CSpline s;
    ASSERT_TRUE(s.Create(2));
    s.SetCount(2);
    s.SetPoint(0, 0.0f, {1, 2, 3, 1}, 0, 0, 0);
    s.SetPoint(1, 1.0f, {5, 2, -1, 1}, 0, 0, 0);
    ASSERT_TRUE(s.Build());
    const CSplineSegment& seg = s.GetSegments()[0];
    // c[k] is the factor of u^k. With two keys only the difference (4,0,-4) remains, so u = 0.25
    // gives (1,2,3) + (1,0,-1) = (2,2,2).
    ExpectVecNear(seg.c[1], {4, 0, -4, 0}, 0.0f);
    ExpectVecNear(seg.c[2], {0, 0, 0, 0}, 0.0f);
    ExpectVecNear(seg.c[3], {0, 0, 0, 0}, 0.0f);
    ExpectVecNear(s.GetPosition(0.25f), {2, 2, 2, 1}, 1e-6f);
    EXPECT_NEAR(s.GetTotalLength(), std::sqrt(32.0f), 1e-5f);

    int index;
    float u;
    // The speed along a straight line with no higher terms is constant, so half the length falls
    // at exactly half of u.
    s.FindParameterAtDistance(s.GetTotalLength() * 0.5f, index, u);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(u, 0.5f, 1e-6f);
}

TEST(CSpline, FindSegmentAtTheEndsAndAtInnerKeys) {
    CSpline s;
    MakeBentSpline(s);
    struct Case {
        float t;
        int index;
        float u;
    };
    // An inner key belongs to the segment it starts, so t = 1 is segment 1 at u = 0. The last key
    // has no segment of its own and is u = 1 of the one before. Times outside the keys are
    // clamped, and t = 2 gives (2 - 1) / (3 - 1) = 0.5.
    const Case cases[] = {{-5.0f, 0, 0.0f}, {0.0f, 0, 0.0f}, {0.5f, 0, 0.5f}, {1.0f, 1, 0.0f},
                          {2.0f, 1, 0.5f},  {3.0f, 1, 1.0f}, {9.0f, 1, 1.0f}};
    for (const Case& c : cases) {
        int index = -1;
        float u = -1.0f;
        ASSERT_TRUE(s.FindSegment(c.t, index, u));
        EXPECT_EQ(index, c.index) << c.t;
        EXPECT_FLOAT_EQ(u, c.u) << c.t;
    }
    ExpectVecNear(s.GetPosition(1.0f), {2, 0, 0, 1}, 1e-6f);
    ExpectVecNear(s.GetPosition(3.0f), {2, 4, 0, 1}, 1e-5f);
}

TEST(CSpline, ArcLengthAgreesWithAFineChordSum) {
    CSpline s;
    MakeBentSpline(s);
    float chords = 0.0f;
    qvMathVec prev = s.GetPosition(0.0f);
    for (int i = 1; i <= 3000; ++i) {
        const qvMathVec p = s.GetPosition(3.0f * static_cast<float>(i) / 3000.0f);
        chords += qvMathVec4Length(qvMathVec4Sub(p, prev));
        prev = p;
    }
    EXPECT_NEAR(s.GetTotalLength(), chords, 1e-3f);
    EXPECT_EQ(s.GetCumulativeLengths()[0], 0.0f);
    // The argument is a time, not a distance: time 3 is the end of segment 1, so the result is
    // that segment's whole length.
    EXPECT_FLOAT_EQ(s.GetLengthInSegment(3.0f), s.GetTotalLength() - s.GetCumulativeLengths()[1]);

    // Walking by distance: the position at s is s along the curve.
    for (float d : {0.3f, 1.9f, 2.5f, 4.0f}) {
        int index;
        float u;
        s.FindParameterAtDistance(d, index, u);
        EXPECT_NEAR(s.GetCumulativeLengths()[index] + s.GetSegmentLength(index, u), d, 1e-4f) << d;
    }
    // Distances before the start or past the end are held at the end points rather than
    // extrapolated.
    ExpectVecNear(s.GetPositionAtDistance(-1.0f), {0, 0, 0, 1}, 0.0f);
    ExpectVecNear(s.GetPositionAtDistance(1e6f), s.GetPosition(3.0f), 0.0f);
}

TEST(CSpline, DerivativesAreTakenInTheSegmentParameter) {
    CSpline s;
    MakeBentSpline(s);
    const float h = 1e-3f;
    const qvMathVec v = s.GetVelocity(2.0f);  // segment 1 spans two seconds: u moves at 0.5 per second
    // A time step of 2h moves u by h in this segment, so the two positions lie 2h apart in u and
    // the quotient is the derivative by u. Dividing by the time between them would give half of
    // it.
    const qvMathVec ahead = s.GetPosition(2.0f + 2.0f * h);
    const qvMathVec behind = s.GetPosition(2.0f - 2.0f * h);
    ExpectVecNear(v, qvMathVec4Scale(qvMathVec4Sub(ahead, behind), 1.0f / (2.0f * h)), 2e-2f);
    const qvMathVec a = s.GetAcceleration(2.0f);
    const qvMathVec dv = qvMathVec4Sub(s.GetVelocity(2.0f + 2.0f * h), s.GetVelocity(2.0f - 2.0f * h));
    ExpectVecNear(a, qvMathVec4Scale(dv, 1.0f / (2.0f * h)), 2e-2f);
    EXPECT_FLOAT_EQ(s.GetSegmentSpeed(1, 0.5f), qvMathVec4Length(v));
}

TEST(CSpline, TensionAndEndpointsShapeTheTangents) {
    CSpline s;
    ASSERT_TRUE(s.Create(3));
    s.SetCount(3);
    s.SetPoint(0, 0.0f, {0, 0, 0, 1}, 0, 0, 0);
    s.SetPoint(1, 1.0f, {2, 0, 0, 1}, 1.0f, 0, 0);  // full tension: the curve stops at key 1
    s.SetPoint(2, 2.0f, {2, 4, 0, 1}, 0, 0, 0);
    ASSERT_TRUE(s.Build());
    // c[1] is the tangent at the segment's start, and time 1 maps to segment 1 at u = 0, so both
    // checks read the same zero.
    ExpectVecNear(s.GetSegments()[1].c[1], {0, 0, 0, 0}, 0.0f);
    ExpectVecNear(s.GetVelocity(1.0f), {0, 0, 0, 0}, 0.0f);
}

TEST(CSpline, MisuseIsRefusedAndLogged) {
    ScopedLogCapture log(g_qvMath);
    CSpline s;
    EXPECT_FALSE(s.Create(0));
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_FALSE(s.Build());  // no keys
    ExpectVecNear(s.GetPosition(0.5f), {0, 0, 0, 0}, 0.0f);
    // The outputs start at 7 to show that a lookup without segments still writes both of them as
    // 0.
    int index = 7;
    float u = 7;
    s.FindParameterAtDistance(1.0f, index, u);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(u, 0.0f);

    ASSERT_TRUE(s.Create(4));
    // A count above the capacity is logged and cut to the capacity, not refused outright.
    s.SetCount(9);
    EXPECT_EQ(s.GetCount(), 4);
    s.SetCount(1);
    EXPECT_FALSE(s.Build());  // one key
    s.SetPoint(3, 9.0f, {1, 1, 1, 1}, 0, 0, 0);  // beyond the count: ignored
    EXPECT_EQ(s.GetPoints()[3].time, 0.0f);
    EXPECT_EQ(s.GetPoints()[3].value.w, 1.0f);  // a new key point
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 5);
    s.Release();
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_EQ(s.GetPoints(), nullptr);
}

TEST(CQuatSpline, OppositeKeysAreBroughtIntoOneHemisphere) {
    const qvMathQuat q = qvMathQuatFromAxisAngle({0, 1, 0, 0}, 0.7f);
    CQuatSpline s;
    ASSERT_TRUE(s.Create(2));
    s.SetCount(2);
    s.SetPoint(0, 0.0f, q, 0, 0, 0);
    // q and -q are the same rotation, but a blend between them would pass through zero length.
    // Build negates the stored key itself when it lies in the opposite hemisphere.
    s.SetPoint(1, 1.0f, qvMathVec4Negate(q), 0, 0, 0);
    ASSERT_TRUE(s.Build());
    ExpectVecNear(s.GetPoints()[1].value, q, 0.0f);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        ExpectVecNear(s.Evaluate(t), q, 1e-6f);
    }
}

TEST(CQuatSpline, SquadPassesThroughItsKeysAndTurnsSmoothly) {
    CQuatSpline s;
    ASSERT_TRUE(s.Create(4));
    s.SetCount(4);
    const qvMathVec axis{0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        s.SetPoint(i, static_cast<float>(i), qvMathQuatFromAxisAngle(axis, 0.5f * static_cast<float>(i)), 0, 0, 0);
    }
    ASSERT_TRUE(s.Build());
    for (int i = 0; i < 4; ++i) {
        ExpectVecNear(s.Evaluate(static_cast<float>(i)), qvMathQuatFromAxisAngle(axis, 0.5f * i), 1e-6f);
    }
    // Evenly spaced keys about one axis: the in-between rotation is the evenly spaced angle.
    ExpectVecNear(s.Evaluate(1.5f), qvMathQuatFromAxisAngle(axis, 0.75f), 1e-5f);

    s.Release();
    EXPECT_EQ(s.GetCapacity(), 4);  // the rotation spline keeps its capacity
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetSegmentCount(), 0);
    s.ReleaseIfBuilt();  // nothing left to free
}

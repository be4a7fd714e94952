/*
 * Turns timed key points into a chain of cubic segments and samples them by time or by distance
 * travelled. Create sizes the arrays, the base class's SetCount and SetPoint fill the keys, and
 * Build writes the polynomials and running lengths; later key changes show only after another
 * Build. Time queries reach a segment and its u through FindSegment, distance queries through
 * FindParameterAtDistance, and both end in the same polynomial evaluators.
 */
#include "qvMath/CSpline.h"

#include <cmath>

#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

// Five-point Gauss-Legendre rule mapped to [0, 1].
constexpr float kGaussAbscissa[5] = {0.046910077f, 0.23076534f, 0.5f, 0.76923466f, 0.95308989f};
constexpr float kGaussWeight[5] = {0.11846344f, 0.23931433f, 0.28444445f, 0.23931433f, 0.11846344f};

}  // namespace

bool CSpline::Create(int n) {
    // Dropped before the base class reallocates, so a Create that fails there leaves no lengths of
    // the former spline behind.
    qvMemFree(lengths);
    lengths = nullptr;
    totalLength = 0.0f;
    if (!CSplineBase::Create(n)) {
        return false;
    }
    // One entry per key, as n - 1 segments have n boundaries. Build fills them.
    lengths = static_cast<float*>(qvMemAlloc(sizeof(float) * static_cast<size_t>(n)));
    QV_GUARD_RET(g_qvMath, lengths != nullptr, false, "CSpline::Create: no memory for %d lengths", n);
    return true;
}

bool CSpline::Build() {
    if (!CanBuild("CSpline::Build") || !lengths) {
        return false;
    }
    // Set before the length pass below, because GetSegmentLength refuses any index at or past
    // segmentCount.
    segmentCount = count - 1;
    for (int s = 0; s < segmentCount; ++s) {
        const SegmentKeys k = KeysOf(s);
        const qvMathVec& pa = points[k.a].value;
        const qvMathVec& pb = points[k.b].value;
        const qvMathVec& pc = points[k.c].value;
        const qvMathVec& pd = points[k.d].value;
        const qvMathVec d2 = qvMathVec4Sub(pc, pb);
        CSplineSegment& seg = segments[s];
        const CSplineTangents tg = PrepareSegment(seg, k, qvMathVec4Sub(pb, pa), d2, qvMathVec4Sub(pd, pc));
        const qvMathVec& ts = tg.leaving;
        const qvMathVec& td = tg.arriving;
        // Hermite form: u = 0 gives pb with velocity ts. At u = 1 the tangent terms cancel,
        // leaving pb + d2 = pc with velocity td, so neighbouring segments meet at their shared
        // key.
        seg.c[0] = pb;
        seg.c[1] = ts;
        seg.c[2] = qvMathVec4Sub(qvMathVec4Sub(qvMathVec4Scale(d2, 3.0f), qvMathVec4Scale(ts, 2.0f)), td);
        seg.c[3] = qvMathVec4Add(qvMathVec4Add(qvMathVec4Scale(d2, -2.0f), ts), td);
    }
    lengths[0] = 0.0f;
    // Running sum: segments of length 4 and 6 give lengths 0, 4, 10.
    for (int s = 0; s < segmentCount; ++s) {
        lengths[s + 1] = lengths[s] + GetSegmentLength(s, 1.0f);
    }
    totalLength = lengths[segmentCount];
    return true;
}

void CSpline::Release() {
    FreeArrays();
    // The pointer is cleared because the destructor calls Release too, possibly after an explicit
    // call.
    qvMemFree(lengths);
    lengths = nullptr;
    totalLength = 0.0f;
    capacity = 0;
}

// Takes the index unchecked; callers pass one from FindSegment or FindParameterAtDistance.
qvMathVec CSpline::Position(int segment, float u) const {
    const qvMathVec* c = segments[segment].c;
    // c0 + c1 u + c2 u^2 + c3 u^3
    const qvMathVec head = qvMathVec4Add(c[0], qvMathVec4Scale(c[1], u));
    return qvMathVec4Add(qvMathVec4Add(head, qvMathVec4Scale(c[2], u * u)), qvMathVec4Scale(c[3], u * u * u));
}

qvMathVec CSpline::Velocity(int segment, float u) const {
    const qvMathVec* c = segments[segment].c;
    // c1 + (2 c2 + 3 c3 u) u
    const qvMathVec inner = qvMathVec4Add(qvMathVec4Scale(c[2], 2.0f), qvMathVec4Scale(c[3], 3.0f * u));
    return qvMathVec4Add(c[1], qvMathVec4Scale(inner, u));
}

qvMathVec CSpline::Acceleration(int segment, float u) const {
    const qvMathVec* c = segments[segment].c;
    return qvMathVec4Add(qvMathVec4Scale(c[2], 2.0f), qvMathVec4Scale(c[3], 6.0f * u));
}

qvMathVec CSpline::GetPosition(float t) const {
    int s;
    float u;
    return FindSegment(t, s, u) ? Position(s, u) : qvMathVecZero;
}

qvMathVec CSpline::GetVelocity(float t) const {
    int s;
    float u;
    return FindSegment(t, s, u) ? Velocity(s, u) : qvMathVecZero;
}

qvMathVec CSpline::GetAcceleration(float t) const {
    int s;
    float u;
    return FindSegment(t, s, u) ? Acceleration(s, u) : qvMathVecZero;
}

// Distance per unit of u, not per unit of time; divide by the segment's time span for the latter.
float CSpline::GetSegmentSpeed(int segment, float u) const {
    QV_GUARD_INDEX(g_qvMath, segment, segmentCount, 0.0f);
    return qvMathVec4Length(Velocity(segment, u));
}

// Integrates speed over 0..u by scaling the five sample points by u and the weighted sum by u
// again. The result is an approximation, and the distance search measures with this same rule, so
// it agrees with the stored lengths.
float CSpline::GetSegmentLength(int segment, float u) const {
    QV_GUARD_INDEX(g_qvMath, segment, segmentCount, 0.0f);
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
        sum += kGaussWeight[i] * qvMathVec4Length(Velocity(segment, u * kGaussAbscissa[i]));
    }
    return u * sum;
}

float CSpline::GetLengthInSegment(float t) const {
    int s;
    float u;
    return FindSegment(t, s, u) ? GetSegmentLength(s, u) : 0.0f;
}

// Newton's method on L(u) - local length; a stationary point (zero speed) ends the search there.
void CSpline::FindParameterAtDistance(float s, int& index, float& u) const {
    index = 0;
    u = 0.0f;
    QV_GUARD_VOID(g_qvMath, segmentCount > 0 && segments && lengths, "CSpline::FindParameterAtDistance: not built");
    if (s <= 0.0f) {
        return;
    }
    if (s >= totalLength) {
        index = segmentCount - 1;
        u = 1.0f;
        return;
    }
    int i = 0;
    // Stops at the first segment whose end reaches s, so lengths[i] < s <= lengths[i + 1] and the
    // division below has a positive divisor.
    while (i < segmentCount - 1 && !(lengths[i + 1] >= s)) {
        ++i;
    }
    const float local = s - lengths[i];
    index = i;
    // First guess as if speed were constant: with lengths 0, 4, 10 and s = 7, segment 1 has local
    // = 3 and u = 3 / 6 = 0.5.
    u = local / (lengths[i + 1] - lengths[i]);
    for (int round = 0; round < kSplineDistanceRounds; ++round) {
        const float e = GetSegmentLength(i, u) - local;
        if (std::fabs(e) <= kSplineDistanceTolerance) {
            break;
        }
        const float speed = qvMathVec4Length(Velocity(i, u));
        if (!(speed > 0.0f)) {
            break;
        }
        // Speed is the derivative of length over u, so this is the Newton step: overshooting by
        // 0.2 at speed 4 lowers u by 0.05.
        u -= e / speed;
    }
}

qvMathVec CSpline::GetPositionAtDistance(float s) const {
    int i;
    float u;
    FindParameterAtDistance(s, i, u);
    // An unbuilt spline also comes back with index 0, so the count is tested before segments is
    // read.
    return segmentCount > 0 ? Position(i, u) : qvMathVecZero;
}

qvMathVec CSpline::GetVelocityAtDistance(float s) const {
    int i;
    float u;
    FindParameterAtDistance(s, i, u);
    return segmentCount > 0 ? Velocity(i, u) : qvMathVecZero;
}

qvMathVec CSpline::GetAccelerationAtDistance(float s) const {
    int i;
    float u;
    FindParameterAtDistance(s, i, u);
    return segmentCount > 0 ? Acceleration(i, u) : qvMathVecZero;
}

/*
 * Owns the key and segment arrays and supplies the steps a derived spline's Build is made of.
 * Create must come first and leaves count at 0, so SetCount has to precede SetPoint or CopyPoint,
 * which ignore indices at or past count. A Build then checks CanBuild, sets segmentCount, and
 * takes neighbours from KeysOf and times and tangents from PrepareSegment; FindSegment reads those
 * times afterwards.
 */
#include "qvMath/CSplineBase.h"

#include <memory>

#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

template <class T>
T* AllocateArray(int n) {
    if (n <= 0) {
        return nullptr;
    }
    T* array = static_cast<T*>(qvMemAlloc(sizeof(T) * static_cast<size_t>(n)));
    // Raw heap memory holds no objects yet; default construction applies the member initialisers,
    // such as w = 1 in a key's value.
    if (array) {
        std::uninitialized_default_construct_n(array, n);
    }
    return array;
}

}  // namespace

bool CSplineBase::Create(int n) {
    FreeArrays();
    capacity = 0;
    QV_GUARD_RET(g_qvMath, n >= 1, false, "Spline::Create: %d key points", n);
    capacity = n;
    points = AllocateArray<CSplinePoint>(n);
    segments = AllocateArray<CSplineSegment>(n - 1);
    // A single key has no segments, so a null segment array is a failure only for n above 1.
    QV_GUARD_RET(g_qvMath, points && (segments || n == 1), false, "Spline::Create: no memory for %d key points", n);
    return true;
}

void CSplineBase::SetCount(int n) { count = n < 0 ? 0 : (n > capacity ? capacity : n); }

void CSplineBase::SetPoint(int i, float time, const qvMathVec& value, float tension, float continuity, float bias) {
    if (i < 0 || i >= count) {
        return;
    }
    CSplinePoint& p = points[i];
    p.time = time;
    p.value = value;
    p.tension = tension;
    p.continuity = continuity;
    p.bias = bias;
}

void CSplineBase::CopyPoint(int i, const CSplinePoint& point) {
    if (i >= 0 && i < count) {
        points[i] = point;
    }
}

// Times outside the spline are clamped to its first or last point. The outputs are set before the
// guard, so a caller refused here still holds index 0 and u = 0.
bool CSplineBase::FindSegment(float t, int& index, float& u) const {
    index = 0;
    u = 0.0f;
    QV_GUARD_RET(g_qvMath, segmentCount > 0 && segments, false, "Spline::FindSegment: spline not built");
    if (t <= segments[0].t0) {
        return true;
    }
    const int last = segmentCount - 1;
    if (t >= segments[last].t1) {
        index = last;
        u = 1.0f;
        return true;
    }
    int s = 0;
    // A time equal to an inner key belongs to the later segment: with keys at 0, 2, 5, t = 2 gives
    // segment 1 with u = 0, and t = 3 gives u = 1/3.
    while (s < last && !(segments[s].t1 > t)) {
        ++s;
    }
    index = s;
    u = (t - segments[s].t0) * segments[s].invSpan;
    return true;
}

// Expects s <= count - 2. With four keys, segment 0 gives 0, 0, 1, 2 and segment 2 gives 1, 2, 3,
// 3.
CSplineBase::SegmentKeys CSplineBase::KeysOf(int s) const {
    const int b = s;
    const int c = s + 1;
    return {b > 0 ? b - 1 : b, b, c, c < count - 1 ? c + 1 : c};
}

CSplineTangents CSplineBase::PrepareSegment(CSplineSegment& segment, const SegmentKeys& k, const qvMathVec& d1,
                                            const qvMathVec& d2, const qvMathVec& d3) const {
    const CSplinePoint& pb = points[k.b];
    const CSplinePoint& pc = points[k.c];
    const float ta = points[k.a].time;
    const float tb = pb.time;
    const float tc = pc.time;
    const float td = points[k.d].time;
    // Corrects for uneven key spacing; key times must increase, as the spans are divisors. Times
    // 0, 1, 4 for a, b, c give fb = 2 * 3 / 4 = 1.5, and even spacing gives 1. At a shared key
    // both segments' factors, divided by their own spans, are equal, so with continuity 0 the
    // velocity over time does not jump.
    const float fb = 2.0f * (tc - tb) / (tc - ta);
    const float fc = 2.0f * (tc - tb) / (td - tb);

    segment.t0 = tb;
    segment.t1 = tc;
    segment.invSpan = 1.0f / (tc - tb);

    CSplineTangents out;
    // Tension 1 zeroes the tangent. With all three settings at 0 and even spacing it is the mean
    // of d1 and d2; at the first key, where d1 is zero and fb is 2, it is d2 itself.
    const float kb = 0.5f * fb * (1.0f - pb.tension);
    out.leaving = qvMathVec4Scale(
        qvMathVec4Add(qvMathVec4Scale(d1, (1.0f + pb.continuity) * (1.0f + pb.bias)),
                      qvMathVec4Scale(d2, (1.0f - pb.continuity) * (1.0f - pb.bias))),
        kb);
    // The continuity signs are swapped against the leaving tangent, which is what lets a nonzero
    // continuity bend the path at a key.
    const float kc = 0.5f * fc * (1.0f - pc.tension);
    out.arriving = qvMathVec4Scale(
        qvMathVec4Add(qvMathVec4Scale(d2, (1.0f - pc.continuity) * (1.0f + pc.bias)),
                      qvMathVec4Scale(d3, (1.0f + pc.continuity) * (1.0f - pc.bias))),
        kc);
    return out;
}

bool CSplineBase::CanBuild(const char* who) const {
    QV_GUARD_RET(g_qvMath, count >= 2 && points && segments, false, "%s: needs two key points, has %d", who, count);
    return true;
}

// Leaves capacity alone; Create and CSpline::Release reset it themselves.
void CSplineBase::FreeArrays() {
    qvMemFree(points);
    qvMemFree(segments);
    points = nullptr;
    segments = nullptr;
    count = 0;
    segmentCount = 0;
}

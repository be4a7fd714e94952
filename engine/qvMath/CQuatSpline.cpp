/*
 * Interpolates smoothly through timed rotations. Build turns the keys into four control
 * quaternions per segment, and Evaluate finds the segment for a time and blends those four with
 * three slerps. Build must succeed before Evaluate has segments to read, and it may flip the sign
 * of stored keys.
 */
#include "qvMath/CQuatSpline.h"

#include "qvMath/qvMathVec.h"

namespace {

// For a unit quaternion this is the inverse rotation.
qvMathQuat Conjugate(const qvMathQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// log(conj(from) (x) to) as a direction (w = 0).
qvMathVec Chord(const qvMathVec& from, const qvMathVec& to) {
    qvMathQuat rel;
    qvMathQuatProduct(rel, Conjugate(qvMathQuat(from)), qvMathQuat(to));
    qvMathQuat log;
    qvMathQuatLog(log, rel);
    return {log.x, log.y, log.z, 0.0f};
}

// q (x) exp(0.5 v) over the (x, y, z) part of v.
qvMathVec Control(const qvMathVec& q, const qvMathVec& v) {
    qvMathQuat e;
    qvMathQuatExp(e, qvMathVec3Scale(v, 0.5f));
    qvMathQuat out;
    qvMathQuatProduct(out, qvMathQuat(q), e);
    return out;
}

}  // namespace

bool CQuatSpline::Build() {
    if (!CanBuild("CQuatSpline::Build")) {
        return false;
    }
    // q and -q are the same rotation, but the logarithm between keys depends on the sign. Each key
    // is compared with its already corrected predecessor, so this must finish before any chord is
    // taken.
    for (int i = 1; i < count; ++i) {
        if (qvMathVec4DotScalar(points[i - 1].value, points[i].value) < 0.0f) {
            points[i].value = qvMathVec4Negate(points[i].value);
        }
    }
    segmentCount = count - 1;
    for (int s = 0; s < segmentCount; ++s) {
        const SegmentKeys k = KeysOf(s);
        const qvMathVec& qb = points[k.b].value;
        const qvMathVec& qc = points[k.c].value;
        const qvMathVec d2 = Chord(qb, qc);
        CSplineSegment& seg = segments[s];
        const CSplineTangents tg =
            PrepareSegment(seg, k, Chord(points[k.a].value, qb), d2, Chord(qc, points[k.d].value));
        seg.c[0] = qb;
        // When the leaving tangent equals the chord, the exponent is zero and the control is qb
        // itself.
        seg.c[1] = Control(qb, qvMathVec4Sub(tg.leaving, d2));
        seg.c[2] = Control(qc, qvMathVec4Sub(d2, tg.arriving));
        seg.c[3] = qc;
    }
    return true;
}

qvMathQuat CQuatSpline::Evaluate(float t) const {
    int s;
    float u;
    if (!FindSegment(t, s, u)) {
        return qvMathQuatIdentityValue;
    }
    const qvMathVec* c = segments[s].c;
    qvMathQuat outer, inner, out;
    qvMathQuatSlerpDirect(outer, qvMathQuat(c[0]), qvMathQuat(c[3]), u);
    qvMathQuatSlerpDirect(inner, qvMathQuat(c[1]), qvMathQuat(c[2]), u);
    // The weight is 0 at u = 0 and u = 1, so the curve meets its keys, and peaks at 0.5 midway.
    qvMathQuatSlerpDirect(out, outer, inner, 2.0f * u * (1.0f - u));
    return out;
}

void CQuatSpline::Release() { FreeArrays(); }

void CQuatSpline::ReleaseIfBuilt() {
    if (segmentCount > 0) {
        Release();
    }
}

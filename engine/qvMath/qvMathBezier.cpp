#include "qvMath/qvMathBezier.h"

#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysLog.h"

namespace {

qvMathVec Weighted3(const qvMathVec* p, float w0, float w1, float w2) {
    return qvMathVec4Add(qvMathVec4Add(qvMathVec4Scale(p[0], w0), qvMathVec4Scale(p[1], w1)), qvMathVec4Scale(p[2], w2));
}

}  // namespace

void qvMathBezierFromHandles(qvMathBezier& out, const qvMathVec& a, const qvMathVec& b, const qvMathVec& handleA,
                             const qvMathVec& handleB) {
    out.kind = kMathBezierControl;
    out.p[0] = a;
    out.p[1] = qvMathVec4Add(a, handleA);
    out.p[2] = qvMathVec4Sub(b, handleB);
    out.p[3] = b;
}

void qvMathBezierDifference(const qvMathBezier& in, qvMathBezier& out) {
    const qvMathVec d0 = qvMathVec4Sub(in.p[1], in.p[0]);
    const qvMathVec d1 = qvMathVec4Sub(in.p[2], in.p[1]);
    const qvMathVec d2 = qvMathVec4Sub(in.p[3], in.p[2]);
    out.kind = kMathBezierDifference;
    out.p[0] = d0;
    out.p[1] = d1;
    out.p[2] = d2;
    out.p[3] = qvMathVecZero;
}

void qvMathBezierEvaluate(const qvMathBezier& curve, float t, qvMathVec& out) {
    const float s = 1.0f - t;
    const qvMathVec head = Weighted3(curve.p, s * s * s, 3.0f * t * s * s, 3.0f * t * t * s);
    out = qvMathVec4Add(head, qvMathVec4Scale(curve.p[3], t * t * t));
}

void qvMathBezierDerivative(const qvMathBezier& curve, float t, qvMathVec& out) {
    qvMathBezier diff = curve;
    if (curve.kind != kMathBezierDifference) {
        qvMathBezierDifference(curve, diff);
    }
    const float s = 1.0f - t;
    out = Weighted3(diff.p, s * s, 2.0f * t * s, t * t);
}

void qvMathBezierTangent(const qvMathBezier& curve, float t, qvMathVec& out) {
    qvMathVec d;
    qvMathBezierDerivative(curve, t, d);
    d.w = 0.0f;
    out = qvMathVecNormalize(d);
}

float qvMathBezierLength(const qvMathBezier& curve, float step) {
    float length = 0.0f;
    float t = 0.0f;
    qvMathVec previous;
    qvMathBezierEvaluate(curve, t, previous);
    QV_GUARD_RET(g_qvMath, step >= kMathBezierMinStep, 0.0f, "qvMathBezierLength: step %g below kMathBezierMinStep=%g",
                 step, kMathBezierMinStep);
    while (t < 1.0f) {
        t += step;
        qvMathVec point;
        qvMathBezierEvaluate(curve, t, point);
        length += qvMathVec4Length(qvMathVec4Sub(point, previous));
        previous = point;
    }
    return length;
}

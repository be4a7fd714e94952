/*
 * Builds cubic Bezier curves and evaluates points, derivatives, chord lengths and the closest
 * parameter in the horizontal plane. Points come from control-point records, while derivatives
 * come from the three differences, taken on the fly unless the record already holds them. The
 * length and closest-point searches are loops over these two evaluators.
 */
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
    // handleB is subtracted, so both handles point in the direction of travel; the curve's true
    // derivative is 3 * handleA at the start and 3 * handleB at the end.
    out.kind = kMathBezierControl;
    out.p[0] = a;
    out.p[1] = qvMathVec4Add(a, handleA);
    out.p[2] = qvMathVec4Sub(b, handleB);
    out.p[3] = b;
}

void qvMathBezierDifference(const qvMathBezier& in, qvMathBezier& out) {
    // The differences are held in locals until all are taken, so in and out may be the same
    // record.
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
    // The four weights sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375, 0.125. The kind is not
    // tested, so the record must hold control points.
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
    // Clears w before normalising so that it cannot affect the unit length.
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
    // A step of 0.4 visits 0.4, 0.8 and 1.2, the last point being extrapolated past the end.
    while (t < 1.0f) {
        t += step;
        qvMathVec point;
        qvMathBezierEvaluate(curve, t, point);
        length += qvMathVec4Length(qvMathVec4Sub(point, previous));
        previous = point;
    }
    return length;
}

bool qvMathBezierClosest(const qvMathBezier& curve, const qvMathVec& point, float startT, int32_t iterations,
                         float tolerance, float* outT, qvMathVec* outPoint) {
    constexpr float kCosineLimit = 0.0001f;
    constexpr float kFreeStep = 0.1f;
    float lo = 0.0f, hi = 1.0f;
    bool hasLo = false, hasHi = false;
    float t = startT;
    // outT is always written and must not be null; outPoint is optional.
    auto finish = [&](bool result, float at, const qvMathVec& p) {
        *outT = at;
        if (outPoint) {
            *outPoint = p;
        }
        return result;
    };
    for (int32_t round = 0; round < iterations; ++round) {
        t = t < lo ? lo : (t > hi ? hi : t);
        qvMathVec p, d;
        qvMathBezierEvaluate(curve, t, p);
        qvMathBezierDerivative(curve, t, d);
        const float vx = point.x - p.x, vz = point.z - p.z;
        const float distance2 = vx * vx + vz * vz;
        const float derivative2 = d.x * d.x + d.z * d.z;
        // Both values are squared, so tolerance is a squared length. With a positive tolerance
        // this exit also keeps zero out of the divisions below.
        if (distance2 < tolerance || derivative2 < tolerance) {
            return finish(true, t, p);
        }
        // The sign tells which way along the curve the point lies. A cosine near 0 means the
        // offset is perpendicular to the curve, which marks a stationary distance.
        const float along = d.x * vx + d.z * vz;
        if (std::fabs(along) / std::sqrt(derivative2 * distance2) < kCosineLimit) {
            return finish(true, t, p);
        }
        // The derivative is a third of the curve's: the step is in curve parameter units.
        float step = along / (3.0f * derivative2);
        // Still being pulled outward at an end means the nearest point lies beyond it.
        if (step > 0.0f && t >= 1.0f) {
            return finish(false, 1.0f, curve.p[3]);
        }
        if (step < 0.0f && t <= 0.0f) {
            return finish(false, 0.0f, curve.p[0]);
        }
        if (step > 0.0f) {
            lo = t;
            hasLo = true;
        } else {
            hi = t;
            hasHi = true;
        }
        if (hasLo && hasHi) {
            // Keeps the next t off the bracket's edges so the bracket shrinks every round: lo =
            // 0.2, hi = 0.6 and a target of 0.9 give fraction 1.75, limited to 0.9, hence t =
            // 0.56.
            float fraction = (t + step - lo) / (hi - lo);
            fraction = fraction < 0.1f ? 0.1f : (fraction > 0.9f ? 0.9f : fraction);
            t = lo + fraction * (hi - lo);
        } else {
            // With only one side known, a nearly flat derivative could throw t across the curve,
            // so a move is limited to 0.1.
            step = step > kFreeStep ? kFreeStep : (step < -kFreeStep ? -kFreeStep : step);
            t += step;
        }
    }
    // The last move may have left the bracket, as clamping otherwise happens at the start of a
    // round.
    t = t < lo ? lo : (t > hi ? hi : t);
    qvMathVec p;
    qvMathBezierEvaluate(curve, t, p);
    return finish(true, t, p);
}

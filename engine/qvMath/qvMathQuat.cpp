#include "qvMath/qvMathQuat.h"

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"

namespace {

// Below this 1 - cos(theta) (theta about 0.001) a*(1 - t) + b*t differs from the arc by less than
// 0.064 theta^2, under half a float step of 1: the linear path is taken.
constexpr float kLinearPathBelow = 5e-7f;

// a*wa + b*wb on four lanes, or b itself when the angle is too small to divide by. One acos and one
// sincos: sin(theta) = sqrt((1 - c)(1 + c)), wb = sin(t theta) / sin(theta) and, from
// sin((1 - t) theta) = sin(theta) cos(t theta) - cos(theta) sin(t theta), wa = cos(t theta) - c wb.
qvMathQuat SlerpWeights(const qvMathQuat& a, const qvMathQuat& b, float t, float cosTheta, float sign) {
    const float sinTheta = std::sqrt((1.0f - cosTheta) * (1.0f + cosTheta));
    if (sinTheta < kMathQuatSmallSin) {
        return b;
    }
    float wa;
    float wb;
    if (1.0f - cosTheta < kLinearPathBelow) {
        wa = 1.0f - t;
        wb = t;
    } else {
        float sinT;
        float cosT;
        ::sincosf(t * std::acos(cosTheta), &sinT, &cosT);
        wb = sinT / sinTheta;
        wa = cosT - cosTheta * wb;
    }
    return qvMathQuat(qvMathVec4Add(qvMathVec4Scale(a, wa), qvMathVec4Scale(b, sign * wb)));
}

}  // namespace

void qvMathQuatProduct(qvMathQuat& out, const qvMathQuat& q, const qvMathQuat& r) {
    out = qvMathQuat(q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y,
                     q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
                     q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w,
                     q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z);
}

void qvMathQuatMultiply(qvMathQuat& q, const qvMathQuat& r) { qvMathQuatProduct(q, q, r); }

qvMathQuat qvMathQuatFromAxisAngle(const qvMathVec& axis, float angle) {
    const float len = std::sqrt(qvMathVec3DotScalar(axis, axis));
    if (len < kMathQuatMinAxis) {
        return qvMathQuatIdentityValue;
    }
    const float s = std::sin(angle * 0.5f) / len;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// w is clamped to [-1, 1] so that a quaternion a rounding step off unit length still has an angle.
void qvMathQuatToAxisAngle(const qvMathQuat& q, qvMathVec& axis, float& angle) {
    angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
    const qvMathVec xyz{q.x, q.y, q.z, 0.0f};
    const float len = std::sqrt(qvMathVec3DotScalar(xyz, xyz));
    axis = len > kMathQuatMinAxis ? qvMathVec4Div(xyz, len) : xyz;
}

qvMathQuat qvMathMatrixToQuat(const qvMathMatrix& m) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        return {(m[2][1] - m[1][2]) * f, (m[0][2] - m[2][0]) * f, (m[1][0] - m[0][1]) * f, s * 0.5f};
    }
    int i, j, k;
    if (m[0][0] > m[1][1]) {
        if (m[0][0] > m[2][2]) {
            i = 0, j = 1, k = 2;
        } else {
            i = 2, j = 0, k = 1;
        }
    } else if (m[1][1] > m[2][2]) {
        i = 1, j = 2, k = 0;
    } else {
        i = 2, j = 0, k = 1;
    }
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = 0.5f / s;
    qvMathQuat q;
    q[i] = s * 0.5f;
    q.w = (m[k][j] - m[j][k]) * f;
    q[j] = (m[j][i] + m[i][j]) * f;
    q[k] = (m[k][i] + m[i][k]) * f;
    return q;
}

void qvMathQuatToMatrix(const qvMathQuat& q, qvMathMatrix& m) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f};
    m[1] = {2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f};
    m[2] = {2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    m[3] = qvMathVecAxisW;
}

void qvMathQuatSlerp(qvMathQuat& out, const qvMathQuat& a, const qvMathQuat& b, float t) {
    float cosTheta = qvMathVec4DotScalar(a, b);
    float sign = 1.0f;
    if (cosTheta < 0.0f) {
        cosTheta = -cosTheta;
        sign = -1.0f;
    }
    out = SlerpWeights(a, b, t, std::min(cosTheta, 1.0f), sign);
}

void qvMathQuatSlerpDirect(qvMathQuat& out, const qvMathQuat& a, const qvMathQuat& b, float t) {
    out = SlerpWeights(a, b, t, std::clamp(qvMathVec4DotScalar(a, b), -1.0f, 1.0f), 1.0f);
}

void qvMathQuatLog(qvMathQuat& out, const qvMathQuat& q) {
    if (std::fabs(q.w) < 1.0f) {
        const float sinTheta = std::sqrt((1.0f - q.w) * (1.0f + q.w));  // sin(acos(w))
        if (sinTheta >= kMathQuatSmallSin) {
            const float f = std::acos(q.w) / sinTheta;
            out = qvMathQuat(q.x * f, q.y * f, q.z * f, 0.0f);
            return;
        }
    }
    out = qvMathQuat(q.x, q.y, q.z, 0.0f);
}

void qvMathQuatExp(qvMathQuat& out, const qvMathVec& v) {
    const float theta = std::sqrt(qvMathVec3DotScalar(v, v));
    float sinTheta;
    float cosTheta;
    ::sincosf(theta, &sinTheta, &cosTheta);
    if (std::fabs(sinTheta) >= kMathQuatSmallSin) {
        const float f = sinTheta / theta;
        out = qvMathQuat(v.x * f, v.y * f, v.z * f, cosTheta);
        return;
    }
    out = qvMathQuat(v.x, v.y, v.z, cosTheta);
}

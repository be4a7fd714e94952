// Euler angles by an axis-order text ("XYZ", "YXZ"). Odd orders reverse the sense of the angles;
// no parity correction is made.

#include <cmath>

#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysLog.h"

namespace {

// Below this the middle angle is taken as +-90 degrees (gimbal lock).
constexpr float kEulerGimbalCos = 0.001f;
constexpr float kHalfPi = 1.5707964f;

struct AxisOrder {
    int i, j, k;
};

// Only the first three characters are read; they must be three distinct letters X, Y, Z.
bool ParseOrder(const char* order, AxisOrder& out) {
    QV_GUARD_RET(g_qvMath, order != nullptr, false, "Euler order text is null");
    int axes[3];
    for (int n = 0; n < 3; ++n) {
        QV_GUARD_RET(g_qvMath, order[n] >= 'X' && order[n] <= 'Z', false, "Euler order \"%.3s\" is not made of X, Y, Z",
                     order);
        axes[n] = order[n] - 'X';
    }
    QV_GUARD_RET(g_qvMath, axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2], false,
                 "Euler order \"%.3s\" repeats an axis", order);
    out = {axes[0], axes[1], axes[2]};
    return true;
}

}  // namespace

void qvMathMatrixFromEuler(qvMathMatrix& m, const char* order, float a1, float a2, float a3) {
    qvMathMat44Identity(m);
    AxisOrder o;
    if (!ParseOrder(order, o)) {
        return;
    }
    const float c1 = std::cos(a1), s1 = std::sin(a1);
    const float c2 = std::cos(a2), s2 = std::sin(a2);
    const float c3 = std::cos(a3), s3 = std::sin(a3);
    m[o.i][o.i] = c3 * c2;
    m[o.i][o.j] = s3 * c2;
    m[o.i][o.k] = -s2;
    m[o.j][o.i] = c3 * s2 * s1 - s3 * c1;
    m[o.j][o.j] = s3 * s2 * s1 + c3 * c1;
    m[o.j][o.k] = c2 * s1;
    m[o.k][o.i] = c3 * s2 * c1 + s3 * s1;
    m[o.k][o.j] = s3 * s2 * c1 - c3 * s1;
    m[o.k][o.k] = c2 * c1;
}

void qvMathMatrixToEuler(const qvMathMatrix& m, const char* order, float& a1, float& a2, float& a3) {
    a1 = a2 = a3 = 0.0f;
    AxisOrder o;
    if (!ParseOrder(order, o)) {
        return;
    }
    const float cy = std::sqrt(m[o.i][o.i] * m[o.i][o.i] + m[o.i][o.j] * m[o.i][o.j]);
    if (cy > kEulerGimbalCos) {
        a1 = std::atan2(m[o.j][o.k], m[o.k][o.k]);
        a2 = std::atan2(-m[o.i][o.k], cy);
        a3 = std::atan2(m[o.i][o.j], m[o.i][o.i]);
    } else {
        a1 = std::atan2(-m[o.k][o.j], m[o.j][o.j]);
        a2 = (-m[o.i][o.k] >= 0.0f) ? kHalfPi : -kHalfPi;
        a3 = 0.0f;
    }
}

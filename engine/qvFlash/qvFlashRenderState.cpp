// Render states: composing a child's state under its parent's, and the matrix operations behind the
// scale and rotation properties.

#include <cmath>

#include "qvFlash/qvFlashLocal.h"

namespace {
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kRadiansPerDegree = 0.017453292f;
}  // namespace

void qvFlashComposeState(qvFlashRenderState& out, const qvFlashRenderState& P, const qvFlashRenderState& C) {
    const float* p = P.m;
    const float* c = C.m;
    // The results are built in locals, so out may be the same object as P or C.
    float m[6];
    m[kMatScaleX] = p[kMatSkew1] * c[kMatSkew0] + p[kMatScaleX] * c[kMatScaleX];
    m[kMatSkew1] = p[kMatScaleX] * c[kMatSkew1] + p[kMatSkew1] * c[kMatScaleY];
    m[kMatTransX] = p[kMatScaleX] * c[kMatTransX] + p[kMatSkew1] * c[kMatTransY] + p[kMatTransX];
    m[kMatSkew0] = p[kMatScaleY] * c[kMatSkew0] + p[kMatSkew0] * c[kMatScaleX];
    m[kMatScaleY] = p[kMatSkew0] * c[kMatSkew1] + p[kMatScaleY] * c[kMatScaleY];
    m[kMatTransY] = p[kMatScaleY] * c[kMatTransY] + p[kMatSkew0] * c[kMatTransX] + p[kMatTransY];
    int16_t mult[4], add[4];
    for (int i = 0; i < 4; ++i) {
        // With 256 as one, multipliers of 128 and 128 give 64. The child's add is scaled by the
        // parent before the parent's is added: 128 * 100 >> 8 = 50, plus 10, is 60.
        mult[i] = static_cast<int16_t>((P.mult[i] * C.mult[i]) >> 8);
        add[i] = static_cast<int16_t>(((P.mult[i] * C.add[i]) >> 8) + P.add[i]);
    }
    // The flags only report what is present. The arithmetic above ignores them, so a state without
    // them must still hold an identity matrix and multipliers of 256.
    out.flags = (P.flags | C.flags) & (kStateColour | kStateMatrix);
    memcpy(out.m, m, sizeof m);
    memcpy(out.mult, mult, sizeof mult);
    memcpy(out.add, add, sizeof add);
}

// The sign of the rotation is lost: the answer lies between 0 and 180 degrees.
float qvFlashGetRotation(const float m[6]) {
    const float l = std::sqrt(m[kMatScaleX] * m[kMatScaleX] + m[kMatSkew0] * m[kMatSkew0]);
    if (l != 0.0f) {
        // The clamp keeps rounding from pushing the quotient past 1, where acos would answer NaN.
        // An x axis of (0, 1) and one of (0, -1) both read 90.
        return std::acos(std::fmin(1.0f, std::fmax(-1.0f, m[kMatScaleX] / l))) * kDegreesPerRadian;
    }
    // An x scale of 0 leaves no x axis to measure, so the angle is taken from the y axis.
    const float k = std::sqrt(m[kMatScaleY] * m[kMatScaleY] + m[kMatSkew1] * m[kMatSkew1]);
    if (k != 0.0f) {
        return std::acos(std::fmin(1.0f, std::fmax(-1.0f, m[kMatScaleY] / k))) * kDegreesPerRadian;
    }
    return 0.0f;
}

void qvFlashSetRotation(float m[6], float degrees) {
    // Both lengths are measured before the matrix is overwritten. The axes are rebuilt at right
    // angles, so earlier skew or mirroring is not kept; the translation is.
    const float xs = std::sqrt(m[kMatScaleX] * m[kMatScaleX] + m[kMatSkew0] * m[kMatSkew0]);
    const float ys = std::sqrt(m[kMatScaleY] * m[kMatScaleY] + m[kMatSkew1] * m[kMatSkew1]);
    const float a = degrees * kRadiansPerDegree;
    m[kMatScaleX] = std::cos(a) * xs;
    m[kMatScaleY] = std::cos(a) * ys;
    m[kMatSkew0] = std::sin(a) * xs;
    m[kMatSkew1] = -std::sin(a) * ys;
}

void qvFlashSetScaleX(float m[6], float factor) {
    // The angle must be read before the x axis is replaced. After a factor of 0 it can still be
    // recovered from the y axis.
    const float a = qvFlashGetRotation(m) * kRadiansPerDegree;
    m[kMatScaleX] = std::cos(a) * factor;
    m[kMatSkew0] = std::sin(a) * factor;
}

void qvFlashSetScaleY(float m[6], float factor) {
    const float a = qvFlashGetRotation(m) * kRadiansPerDegree;
    m[kMatScaleY] = std::cos(a) * factor;
    m[kMatSkew1] = -std::sin(a) * factor;
}

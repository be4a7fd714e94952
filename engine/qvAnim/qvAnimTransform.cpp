/*
 * Blends two bone transforms and turns one into a matrix for row vectors, where scale acts first,
 * then rotation, then translation.
 */
#include "qvAnim/qvAnimTransform.h"

#include "qvMath/qvMathQuat.h"

void qvAnimTransformBlend(qvAnimTransform& out, const qvAnimTransform& a, const qvAnimTransform& b, float f) {
    // The result is built in a local and stored last, so out may be the same object as a or b.
    qvMathQuat rotation;
    qvMathQuatSlerp(rotation, a.rotation, b.rotation, f);
    const float g = 1.0f - f;
    out.translation = {a.translation.x * g + b.translation.x * f, a.translation.y * g + b.translation.y * f,
                       a.translation.z * g + b.translation.z * f, a.translation.w * g + b.translation.w * f};
    out.scale = {a.scale.x * g + b.scale.x * f, a.scale.y * g + b.scale.y * f, a.scale.z * g + b.scale.z * f,
                 a.scale.w * g + b.scale.w * f};
    out.rotation = rotation;
}

void qvAnimTransformToMatrix(const qvAnimTransform& t, qvMathMatrix& m) {
    qvMathQuatToMatrix(t.rotation, m);
    for (int r = 0; r < 3; ++r) {
        // Row r is multiplied by scale component r, which applies the scale along the bone's own
        // axes before the rotation.
        const float s = (&t.scale.x)[r];
        m[r].x *= s;
        m[r].y *= s;
        m[r].z *= s;
    }
    m[3] = {t.translation.x, t.translation.y, t.translation.z, 1.0f};
}

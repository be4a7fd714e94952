/*
 * Builds six culling planes from projection parameters and projects points onto them. Each Build
 * function clears the mask and then calls Set for indices 0 to 5, leaving it at
 * kRenderClipAllPlanes. ProjectOntoPlane reads the planes without consulting the mask, so a Build
 * must come first.
 */
#include "qvRender/qvRenderClipVolume.h"

#include <cmath>

void qvRenderClipVolume::Set(int32_t index, float x, float y, float z, float d) {
    planes[index] = qvMathVec{x, y, z, d};
    mask |= 1u << index;
}

void qvRenderClipVolume::BuildPerspective(float nearDistance, float farDistance, float halfAngle, float aspect) {
    mask = 0;
    // The aspect scales the tangent, not the angle. Cosine and sine then give unit normals, and
    // the side planes meet at the origin.
    const float h = std::atan(std::tan(halfAngle) * aspect);
    Set(0, std::cos(h), 0.0f, std::sin(h), 0.0f);
    Set(1, -std::cos(h), 0.0f, std::sin(h), 0.0f);
    Set(2, 0.0f, -std::cos(halfAngle), std::sin(halfAngle), 0.0f);
    Set(3, 0.0f, std::cos(halfAngle), std::sin(halfAngle), 0.0f);
    // With near 1 and far 100, a point at z = 50 scores 49 and 50 and is inside.
    Set(4, 0.0f, 0.0f, 1.0f, -nearDistance);
    Set(5, 0.0f, 0.0f, -1.0f, farDistance);
}

void qvRenderClipVolume::BuildOrthographic(float nearDistance, float farDistance, float angle, float aspect) {
    mask = 0;
    const float e = std::tan(angle);
    Set(0, 1.0f, 0.0f, 0.0f, e * aspect);
    Set(1, -1.0f, 0.0f, 0.0f, e * aspect);
    Set(2, 0.0f, -1.0f, 0.0f, e);
    Set(3, 0.0f, 1.0f, 0.0f, e);
    // The signs are reversed for a view along -z: near 1 and far 100 keep z from -100 to -1.
    Set(4, 0.0f, 0.0f, -1.0f, -nearDistance);
    Set(5, 0.0f, 0.0f, 1.0f, farDistance);
}

void qvRenderClipVolume::BuildFixedBox() {
    constexpr float kHalfSide = 2.0f;
    mask = 0;
    Set(0, 1.0f, 0.0f, 0.0f, kHalfSide);
    Set(1, -1.0f, 0.0f, 0.0f, kHalfSide);
    Set(2, 0.0f, -1.0f, 0.0f, kHalfSide);
    Set(3, 0.0f, 1.0f, 0.0f, kHalfSide);
    Set(4, 0.0f, 0.0f, 1.0f, kHalfSide);
    Set(5, 0.0f, 0.0f, -1.0f, kHalfSide);
}

qvMathVec qvRenderClipVolume::ProjectOntoPlane(const qvMathVec& p, int32_t index) const {
    if (index < 0 || index >= kRenderClipPlanes) {
        return p;
    }
    const qvMathVec& n = planes[index];
    // For plane (1, 0, 0, 2) and point (5, 0, 0, 1), s is 7 and x becomes -2, which lies on the
    // plane.
    const float s = n.x * p.x + n.y * p.y + n.z * p.z + n.w * p.w;
    return qvMathVec{p.x - s * n.x, p.y - s * n.y, p.z - s * n.z, p.w};
}

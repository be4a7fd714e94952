#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Clip volumes: six planes (normal x, y, z and distance d; a point p is inside a plane when
// normal . p + d >= 0) with a bit per plane present, built from projection parameters for culling.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int32_t kRenderClipPlanes = 6;
constexpr uint32_t kRenderClipAllPlanes = 0x3F;

class qvRenderClipVolume {
public:
    // Looks along +z: near n, far f, half vertical angle v (radians), aspect a.
    void BuildPerspective(float nearDistance, float farDistance, float halfAngle, float aspect);
    // Looks along -z: half height tan(v), half width tan(v) x a.
    void BuildOrthographic(float nearDistance, float farDistance, float angle, float aspect);
    // The box of +-2 on every axis.
    void BuildFixedBox();
    // p moved along plane i's normal by (normal . p.xyz + d x p.w); with a unit normal and w = 1 the
    // foot of the perpendicular from p. An index outside 0..5 gives p back.
    qvMathVec ProjectOntoPlane(const qvMathVec& p, int32_t index) const;

    qvMathVec planes[kRenderClipPlanes];
    uint32_t mask = 0;

private:
    void Set(int32_t index, float x, float y, float z, float d);
};

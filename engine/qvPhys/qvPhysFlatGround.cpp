#include "qvPhys/qvPhysFlatGround.h"

namespace {

constexpr float kVerticalReach = 1000.0f;
constexpr float kContactSkin = 0.05f;   // kept between a resting sphere and the plane
constexpr float kContactBand = -0.5f;   // deeper than this the sphere is treated as far away
constexpr float kFarAboveRadius = 1.0f; // the distance given to far spheres, past their radius

}  // namespace

void qvPhysFlatGround::GetAabb(const RbMatrix&, float, RbVec3& min, RbVec3& max) const {
    min = RbVec3{-halfSize, -kVerticalReach, -halfSize};
    max = RbVec3{halfSize, kVerticalReach, halfSize};
}

void qvPhysFlatGround::CollideSpheres(const Sphere* spheres, int32_t count, float tolerance, float* planes) const {
    for (int32_t i = 0; i < count; ++i) {
        const Sphere& s = spheres[i];
        const float d = s.centre.y - height - tolerance - s.radius - kContactSkin;
        const float distance = (d > kContactBand && d < 0.0f) ? d + tolerance : s.radius + kFarAboveRadius;
        float* plane = planes + 4 * i;
        plane[0] = 0.0f;
        plane[1] = 1.0f;
        plane[2] = 0.0f;
        plane[3] = distance;
    }
}

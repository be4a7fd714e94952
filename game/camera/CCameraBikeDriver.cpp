/*
 * Films the followed vehicle from a fixed point beside its predicted path. The first update after
 * activation places the eye; later ones keep that eye and turn it towards the vehicle. The field
 * of view follows the distance, wide when the vehicle is close and narrow when it is far.
 */
#include "camera/CCameraBikeDriver.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "qvMath/qvMathVec.h"

float CCameraBikeDriver::FovAtDistance(float d) {
    // Zoom stops changing at 150 units. The field is about 22.5 degrees at distance 0, 11.25 at 20
    // and 1.9 from 150 on.
    const float u = std::min(d * kBikeDriverZoomScale, 1.0f);
    const float f = (1.57079633f - std::atan(kBikeDriverZoomFactor * u)) * kBikeDriverFovScale;
    return std::max(f, kBikeDriverMinFov);
}

bool CCameraBikeDriver::Update(bool force, float, int32_t) {
    GSCamera& service = GetCameraService();
    if (!service.Car || !service.hasVehicle) {
        return force;
    }
    const CameraVehicle& v = service.vehicle;
    const qvMathVec& p = v.bodyFrame.row[3];
    const qvMathVec target{p.x, p.y + kBikeDriverTargetHeight, p.z, 1.0f};
    if (NeedPlace) {
        const qvMathVec o = CameraWorldOrigin();
        // The road query works in world coordinates, so the origin is added here and taken off
        // again below.
        const qvMathVec ahead{target.x + o.x + v.linearVelocity.x * kBikeDriverLookAhead, target.y + o.y,
                              target.z + o.z + v.linearVelocity.z * kBikeDriverLookAhead, 1.0f};
        qvMathVec road = ahead;
        if (service.queries) {
            service.queries->NearestRoadPoint(ahead, &road);
        }
        EyePoint = qvMathVec{road.x - o.x, road.y - o.y + kBikeDriverEyeHeight, road.z - o.z, 1.0f};
        NeedPlace = false;
    }
    UpVector = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    SetEyeLocal(EyePoint);
    SetTargetLocal(target);
    Up = UpVector;
    const qvMathVec d = qvMathVec3Sub(target, EyePoint);
    fov = FovAtDistance(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    cosHalf = std::cos(fov * 0.5f);
    sinHalf = std::sin(fov * 0.5f);
    tanHalf = std::tan(fov * 0.5f);
    LookAtTarget();
    return force;
}

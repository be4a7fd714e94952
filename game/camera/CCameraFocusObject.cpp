/*
 * Orbits the eye around the followed car, with the mouse buttons choosing whether a move turns,
 * pans, rolls or changes the field of view, or whether the distance zooms. Activation clears the
 * angles and pan; each update applies the mouse to them, rebuilds the rotation and derives eye,
 * target and Up from it. FocusPoint points into the camera service's vehicle data, so the centre
 * follows the car without copying, and updates return false until there is a car.
 */
#include "camera/CCameraFocusObject.h"

#include <cmath>

#include "camera/GSCamera.h"
#include "qvMath/qvMathMatrix.h"

namespace {

constexpr float kSmallStep = 0.00001f;   // a step below it counts as one 50-fps frame
constexpr float kDefaultStep = 0.02f;
constexpr float kMouseStill = 0.01f;
constexpr float kOrbitSpeed = 1.0f;
constexpr float kZoomRate = 2.0f;
constexpr float kPanRate = 10.0f;

float Still(float v) { return std::fabs(v) < kMouseStill ? 0.0f : v; }

// The followed car's position: the position row of its frame, null without a followed car.
const qvMathVec* FollowedPosition() {
    const GSCamera& service = GetCameraService();
    return service.Car && service.hasVehicle ? &service.vehicle.displayFrame.row[3] : nullptr;
}

}  // namespace

const qvMathVec CCameraFocusObject::kOrigin{0.0f, 0.0f, 0.0f, 1.0f};

void CCameraFocusObject::Activate() {
    CCameraBase::Activate();
    Pan = qvMathVec{};
    OrbitPitch = OrbitYaw = OrbitRoll = Spare = 0.0f;
    FocusPoint = FollowedPosition();
}

bool CCameraFocusObject::Update(bool, float dt, int32_t) {
    if (!FocusPoint) {
        FocusPoint = FollowedPosition();
        if (!FocusPoint) {
            return false;
        }
    }
    if (dt < kSmallStep) {
        dt = kDefaultStep;
    }
    CameraMouseState m;
    const CameraInputLink& input = GetCameraService().input;
    if (input.mouse) {
        input.mouse(m);
    }
    const bool b0 = m.buttons[0];
    const bool b1 = m.buttons[1];
    const bool b2 = m.buttons[2];
    const float x = Still(-m.x);
    const float y = Still(-m.y);
    const float s = kOrbitSpeed;
    qvMathMatrix r;
    // This first rotation holds the angles from before the input and serves the pan; it is built
    // again below because the input may change them.
    qvMathMat44Identity(r);
    qvMathMat44RotateZ(r, OrbitRoll);
    qvMathMat44RotateX(r, OrbitPitch);
    qvMathMat44RotateY(r, OrbitYaw);
    if (b0) {
        if (b1) {
            if (b2) {
                OrbitRoll += x;
            } else {
                fov += s * y * dt;
                RefreshProjection();
            }
        } else {
            // Zooming is proportional to distance: at dt 0.02 a distance of 10 shrinks to 9.6. The
            // minimum keeps the eye from reaching the centre.
            OrbitDistance -= OrbitDistance * s * dt * kZoomRate;
            if (OrbitDistance < kFocusMinDistance) {
                OrbitDistance = kFocusMinDistance;
            }
        }
    } else if (b2 && !b1) {
        OrbitDistance += OrbitDistance * s * dt * kZoomRate;
    } else if (b1 && !b2) {
        // The pan scales with distance, so the picture slides at a similar pace near and far, and
        // the rotation makes it follow the screen axes.
        const qvMathVec move{-kPanRate * OrbitDistance * s * x * dt, kPanRate * OrbitDistance * s * y * dt, 0.0f, 0.0f};
        const qvMathVec turned = qvMathMat44TransformDir(move, r);
        Pan = qvMathVec{Pan.x + turned.x, Pan.y + turned.y, Pan.z + turned.z, 0.0f};
    } else if (!b1 && !b2) {
        OrbitPitch += y;
        OrbitYaw += x;
    }
    qvMathMat44Identity(r);
    qvMathMat44RotateZ(r, OrbitRoll);
    qvMathMat44RotateX(r, OrbitPitch);
    qvMathMat44RotateY(r, OrbitYaw);
    const qvMathVec d = qvMathMat44TransformDir(qvMathVec{0.0f, 0.0f, 1.0f, 0.0f}, r);
    const qvMathVec& p = *FocusPoint;
    const qvMathVec centre{p.x + Pan.x, p.y + Pan.y, p.z + Pan.z, 1.0f};
    SetTargetLocal(centre);
    SetEyeLocal(qvMathVec{centre.x + d.x * OrbitDistance, centre.y + d.y * OrbitDistance,
                          centre.z + d.z * OrbitDistance, 1.0f});
    const qvMathVec up = qvMathMat44TransformDir(qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, r);
    Up = qvMathVec{up.x, up.y, up.z, 0.0f};
    LookAtTarget();
    // The near plane scales with distance, so zooming in does not clip the car.
    NearPlane = kFocusNearPerDistance * OrbitDistance;
    FarPlane = kFocusFarPlane;
    PublishPlanes();
    return true;
}

/*
 * Starts the passive camera at the origin looking along +z, and publishes its clip planes on
 * activation unless KeepPlanes is set.
 */
#include "camera/CCameraCinematic.h"

#include "camera/GSCamera.h"

namespace {

constexpr float kWideAspect = 16.0f / 9.0f;

}  // namespace

CCameraCinematic::CCameraCinematic() {
    const CameraRenderLink& link = GetCameraService().render;
    float planes[4];
    // Without a link, or when the call reports failure, the planes set by the base stay.
    if (link.defaultPlanes && link.defaultPlanes(planes)) {
        NearPlane = planes[0];
        FarPlane = planes[1] * 2.0f;  // the far distance, whose half is the default far plane
    }
    SetTargetLocal(qvMathVec{0.0f, 0.0f, 1.0f, 1.0f});
    SetEyeLocal(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    Up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
}

void CCameraCinematic::Activate() {
    CCameraBase::Activate();
    if (!KeepPlanes) {
        PublishPlanes();
    }
}

void CCameraCinematic::ResetFov() { SetFov(kWideAspect, fov); }

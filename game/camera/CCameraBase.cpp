/*
 * Keeps a camera's eye and target in world and origin-relative form and turns them into view
 * matrices. Each setter takes one form and derives the other from the current world origin, so the
 * pairs should be changed through the setters and not by writing one field. Field of view and
 * aspect feed cached half-angle figures, which RefreshProjection must renew after a change. A step
 * of the base camera publishes its clip planes to the camera service, then rebuilds the matrices
 * from Eye, Target and Up.
 */
#include "camera/CCameraBase.h"

#include <cmath>
#include <cstring>

#include "camera/GSCamera.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"
#include "frame/CWorldOriginListener.h"

namespace {

qvMathVec Point(const qvMathVec& p) { return qvMathVec{p.x, p.y, p.z, 1.0f}; }

}  // namespace

void CameraScreenSize(uint32_t& width, uint32_t& height) {
    const CameraRenderLink& link = GetCameraService().render;
    // A missing callback, a failed call or a zero size all lead to the fallback, so callers can
    // divide by the height.
    if (link.screenSize && link.screenSize(width, height) && width > 0 && height > 0) {
        return;
    }
    width = 640;
    height = 480;
}

qvMathVec CameraWorldOrigin() {
    const qvMathVec o = GetCurrentWorldOrigin();
    return qvMathVec{o.x, o.y, o.z, 0.0f};
}

CCameraBase::CCameraBase() {
    fov = 0.78539819f;
    aspect = 4.0f / 3.0f;
    RefreshProjection();
    inverseAspect = 0.75f;
}

void CCameraBase::RefreshProjection() {
    cosHalf = std::cos(fov * 0.5f);
    sinHalf = std::sin(fov * 0.5f);
    tanHalf = std::tan(fov * 0.5f);
    inverseAspect = aspect != 0.0f ? 1.0f / aspect : 0.0f;
}

void CCameraBase::SetEye(const qvMathVec& p) {
    const qvMathVec o = CameraWorldOrigin();
    Eye = Point(p);
    // With the origin at x = 1000, a world x of 1010 is stored here as 10. The incoming w is
    // ignored.
    EyeLocal = qvMathVec{p.x - o.x, p.y - o.y, p.z - o.z, 1.0f};
}

void CCameraBase::SetTarget(const qvMathVec& p) {
    const qvMathVec o = CameraWorldOrigin();
    Target = Point(p);
    TargetLocal = qvMathVec{p.x - o.x, p.y - o.y, p.z - o.z, 1.0f};
}

void CCameraBase::SetEyeLocal(const qvMathVec& p) {
    const qvMathVec o = CameraWorldOrigin();
    EyeLocal = Point(p);
    Eye = qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
}

void CCameraBase::SetTargetLocal(const qvMathVec& p) {
    const qvMathVec o = CameraWorldOrigin();
    TargetLocal = Point(p);
    Target = qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
}

void CCameraBase::SetFov(float referenceAspect, float fieldOfView) {
    uint32_t width = 0;
    uint32_t height = 0;
    CameraScreenSize(width, height);
    const float screenAspect = static_cast<float>(width) / static_cast<float>(height);
    // A field of 0.9 tuned for an aspect of 2.0 becomes 1.35 on a screen of 4:3. The camera then
    // keeps the screen's aspect, not the reference one.
    fov = screenAspect < referenceAspect ? fieldOfView * referenceAspect / screenAspect : fieldOfView;
    aspect = screenAspect;
    RefreshProjection();
}

void CCameraBase::SetFromTransform(const qvMathVec& position, const qvMathQuat& rotation, bool flip, float distance) {
    qvMathMatrix m;
    qvMathQuatToMatrix(rotation, m);
    if (flip) {
        // Both rows are saved before either is overwritten. The new axes are row 1 = -third and
        // row 2 = second, a quarter turn about the first axis that keeps the frame right-handed.
        const qvMathVec second = m.row[1];
        const qvMathVec third = m.row[2];
        m.row[1] = qvMathVec3Negate(third);
        m.row[2] = second;
    }
    m.row[3] = Point(position);
    frame = m;
    qvMathMatrixInverseOrthonormal(frame, view);
    const qvMathVec o = CameraWorldOrigin();
    // The eye goes first because the target is measured from EyeLocal. The camera looks along
    // minus row 2, so the target lies that way at the given distance.
    SetEyeLocal(qvMathVec{position.x - o.x, position.y - o.y, position.z - o.z, 1.0f});
    SetTargetLocal(qvMathVec3Sub(EyeLocal, qvMathVec3Scale(m.row[2], distance)));
    Up = qvMathVec{m.row[1].x, m.row[1].y, m.row[1].z, 0.0f};
}

bool CCameraBase::SetName(const char* name) {
    if (!name || std::strlen(name) > static_cast<size_t>(kCameraNameMax)) {
        return false;
    }
    // Clearing the whole array removes the tail of a longer old name and leaves the new one
    // terminated.
    std::memset(Name, 0, sizeof Name);
    std::memcpy(Name, name, std::strlen(name));
    return true;
}

void CCameraBase::PublishPlanes() const {
    GSCamera& service = GetCameraService();
    service.SetPlanes(NearPlane, FarPlane);
    service.SetPlanes2(NearPlane2, FarPlane2);
}

void CCameraBase::Activate() {
    ResetPending = true;
    float planes[4];
    const CameraRenderLink& link = GetCameraService().render;
    // Without renderer defaults the camera keeps the planes it has.
    if (link.defaultPlanes && link.defaultPlanes(planes)) {
        NearPlane = planes[0];
        FarPlane = planes[1];
        NearPlane2 = planes[2];
        FarPlane2 = planes[3];
    }
}

void CCameraBase::LookAtTarget() { SetFromEyeTarget(Eye, Target, &Up); }

bool CCameraBase::Update(bool, float, int32_t) {
    PublishPlanes();
    LookAtTarget();
    return true;
}

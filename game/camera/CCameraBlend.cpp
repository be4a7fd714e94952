/*
 * Flies from a Source camera to a Destination camera and then makes the destination current.
 * StartBlend picks a mode and prepares any splines it needs, so the cameras, keys or path must be
 * set before it is called. Each Update advances Progress, steps both end cameras and, while
 * Progress is below 1, shapes it with Ease and lets Pose build the view. At 1 HandOver passes the
 * pose on and calls the done callback. Splines that could not be built leave their ready flag
 * false, and Pose then uses the first key instead.
 */
#include "camera/CCameraBlend.h"

#include <cmath>

#include "camera/GSCamera.h"
#include "data/SCPath.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

constexpr float kPi = 3.14159265f;
// The two-key moves between two cameras: a straight, even flight.
constexpr float kTwoKeyTension = 1.0f;
constexpr float kTwoKeyContinuity = -1.0f;
constexpr float kTwoKeyBias = -1.0f;

float Mix(float a, float b, float e) { return a + (b - a) * e; }

qvMathVec MixPoint(const qvMathVec& a, const qvMathVec& b, float e) {
    return qvMathVec{Mix(a.x, b.x, e), Mix(a.y, b.y, e), Mix(a.z, b.z, e), 1.0f};
}

// Turns the axes a quarter turn about x: (1, 2, 3) becomes (1, 3, -2).
qvMathVec Swapped(const qvMathVec& p, bool swap) {
    return swap ? qvMathVec{p.x, p.z, -p.y, 1.0f} : qvMathVec{p.x, p.y, p.z, 1.0f};
}

// Room for n keys: the reserved arrays when they are big enough, else new ones.
bool Reserve(CSpline& spline, int32_t n) { return spline.GetCapacity() >= n || spline.Create(n); }
bool Reserve(CQuatSpline& spline, int32_t n) { return spline.GetCapacity() >= n || spline.Create(n); }

}  // namespace

// Each curve runs from 0 at p = 0 to 1 at p = 1, provided the two exponents are positive. Modes 2
// and 6 follow half a cosine wave, so p = 0.25 gives about 0.146. Mode 7 bends p before the
// cosine, mode 8 bends the remaining part 1 - p, and other modes are linear.
float CCameraBlend::Ease(int32_t mode, float p) {
    switch (mode) {
        case 2:
        case 6:
            return (1.0f - std::cos(kPi * p)) * 0.5f;
        case 7:
            return (1.0f - std::cos(kPi * std::pow(p, kBlendEaseInExponent))) * 0.5f;
        case 8:
            return (1.0f + std::cos(kPi * std::pow(1.0f - p, kBlendEaseOutExponent))) * 0.5f;
        default:
            return p;
    }
}

void CCameraBlend::Activate() {
    if (Destination) {
        Destination->Activate();
    }
    // Reserves room ahead of StartBlend, which creates a spline anew only when it needs more keys
    // than this.
    EyeSpline.Create(kBlendSplineKeys);
    TargetSpline.Create(kBlendSplineKeys);
    RotationSpline.Create(kBlendSplineKeys);
    Progress = 0.0f;
}

void CCameraBlend::Deactivate() {
    EyeSpline.Release();
    TargetSpline.Release();
    RotationSpline.Release();
    // Clearing the flags keeps Pose from reading splines that have just been released.
    positionsReady = targetsReady = rotationsReady = false;
}

void CCameraBlend::SetDoneCallback(DoneFunction callback, intptr_t first, intptr_t second) {
    DoneCallback = callback;
    DoneFirst = first;
    DoneSecond = second;
}

void CCameraBlend::StartBlend(int32_t mode, float time) {
    Mode = mode;
    BlendTime = time;
    Progress = 0.0f;
    emptyPath = false;
    // Flags from an earlier blend must not survive, or Pose could read splines built for another
    // mode.
    positionsReady = targetsReady = rotationsReady = false;
    switch (mode) {
        case 3:
            PrepareKeyArrays();
            break;
        case 4:
            PreparePath();
            break;
        case 5:
        case 6:
            PrepareTwoKeys();
            break;
        case 9:
            if (CustomController) {
                CustomController->Start(*this);
            }
            break;
        default:
            break;
    }
}

void CCameraBlend::PrepareKeyArrays() {
    // The first key places the camera at once and is also the fallback: a single key gives a fixed
    // point, since a spline needs at least two.
    if (EyeKeyCount > 0 && EyeKeys) {
        firstEye = Swapped(EyeKeys[0].position, SwapYZ);
        SetEye(firstEye);
    }
    if (TargetKeyCount > 0 && TargetKeys) {
        firstTarget = Swapped(TargetKeys[0].position, SwapYZ);
        SetTarget(firstTarget);
    }
    auto fill = [this](CSpline& spline, const CameraBlendKey* keys, int32_t n) {
        if (!keys || n < 2 || !Reserve(spline, n)) {
            return false;
        }
        spline.SetCount(n);
        for (int32_t i = 0; i < n; ++i) {
            // Times are stored unscaled and Pose reads these splines at a progress of 0 to 1, so
            // the keys' times have to cover that same range.
            spline.SetPoint(i, keys[i].time, Swapped(keys[i].position, SwapYZ), 0.0f, 0.0f, 0.0f);
        }
        return spline.Build();
    };
    positionsReady = fill(EyeSpline, EyeKeys, EyeKeyCount);
    targetsReady = fill(TargetSpline, TargetKeys, TargetKeyCount);
}

void CCameraBlend::PreparePath() {
    // A path with no length has nothing to fly: the blend ends at once.
    if (!PathData || PathData->duration <= 0.0f || PathData->positionKeyCount < 1 || !PathData->positionKeys) {
        emptyPath = true;
        Progress = 1.0f;
        return;
    }
    const SCPath& path = *PathData;
    // Scales key times to the 0 to 1 range that Pose uses for paths: with a duration of 4, a key
    // at time 1 lands at 0.25.
    const float inverse = 1.0f / path.duration;
    const SCPathPositionKey& p0 = path.positionKeys[0];
    firstEye = qvMathVec{p0.position.x, p0.position.y, p0.position.z, 1.0f};
    if (path.positionKeyCount >= 2 && Reserve(EyeSpline, path.positionKeyCount)) {
        EyeSpline.SetCount(path.positionKeyCount);
        for (int32_t i = 0; i < path.positionKeyCount; ++i) {
            const SCPathPositionKey& k = path.positionKeys[i];
            EyeSpline.SetPoint(i, k.time * inverse, qvMathVec{k.position.x, k.position.y, k.position.z, 1.0f}, 0.0f,
                               0.0f, 0.0f);
        }
        positionsReady = EyeSpline.Build();
    }
    if (path.rotationKeyCount >= 1 && path.rotationKeys) {
        firstRotation = path.rotationKeys[0].rotation;
    }
    if (path.rotationKeyCount >= 2 && path.rotationKeys && Reserve(RotationSpline, path.rotationKeyCount)) {
        RotationSpline.SetCount(path.rotationKeyCount);
        for (int32_t i = 0; i < path.rotationKeyCount; ++i) {
            const SCPathRotationKey& k = path.rotationKeys[i];
            RotationSpline.SetPoint(i, k.time * inverse, k.rotation, 0.0f, 0.0f, 0.0f);
        }
        rotationsReady = RotationSpline.Build();
    }
}

void CCameraBlend::PrepareTwoKeys() {
    if (!Source || !Destination) {
        return;
    }
    // Keys at 0 and at the blend time; the pose is read at the eased progress times the blend time.
    const float end = BlendTime > 0.0f ? BlendTime : 1.0f;
    // Both ends are captured here, once. Later movement of either camera relative to the origin
    // does not bend the flight, though the field of view is still mixed from their current values.
    firstEye = Source->EyeLocal;
    if (Reserve(EyeSpline, 2)) {
        EyeSpline.SetCount(2);
        EyeSpline.SetPoint(0, 0.0f, Source->EyeLocal, kTwoKeyTension, kTwoKeyContinuity, kTwoKeyBias);
        EyeSpline.SetPoint(1, end, Destination->EyeLocal, kTwoKeyTension, kTwoKeyContinuity, kTwoKeyBias);
        positionsReady = EyeSpline.Build();
    }
    firstRotation = qvMathMatrixToQuat(Source->frame);
    if (Reserve(RotationSpline, 2)) {
        RotationSpline.SetCount(2);
        RotationSpline.SetPoint(0, 0.0f, firstRotation, kTwoKeyTension, kTwoKeyContinuity, kTwoKeyBias);
        RotationSpline.SetPoint(1, end, qvMathMatrixToQuat(Destination->frame), kTwoKeyTension, kTwoKeyContinuity,
                                kTwoKeyBias);
        rotationsReady = RotationSpline.Build();
    }
    // Until the first Pose this camera stands where Source does.
    SetEye(Source->Eye);
    SetTarget(Source->Target);
    Up = Source->Up;
}

// Reads Source and Destination unchecked, so both must be set; Update makes sure of that before
// calling.
void CCameraBlend::Pose(float e) {
    const float fovMix = Mix(Source->fov, Destination->fov, e);
    switch (Mode) {
        case 3: {
            SetEye(positionsReady ? EyeSpline.GetPosition(e) : firstEye);
            SetTarget(targetsReady ? TargetSpline.GetPosition(e) : firstTarget);
            fov = fovMix;
            RefreshProjection();
            Up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
            break;
        }
        case 4:
        case 5:
        case 6: {
            if (ReverseProgress) {
                e = 1.0f - e;
            }
            // Path splines are keyed from 0 to 1, two-key splines from 0 to the blend time: with a
            // time of 2 and e = 0.25 the latter are read at 0.5. The fallback of 1 must match the
            // end key set in PrepareTwoKeys.
            const float at = Mode == 4 ? e : e * (BlendTime > 0.0f ? BlendTime : 1.0f);
            qvMathVec position = positionsReady ? EyeSpline.GetPosition(at) : firstEye;
            if (Mode != 4) {
                // The two-key splines run on origin-relative eyes.
                const qvMathVec o = CameraWorldOrigin();
                position = qvMathVec{position.x + o.x, position.y + o.y, position.z + o.z, 1.0f};
            }
            const qvMathQuat rotation = rotationsReady ? RotationSpline.Evaluate(at) : firstRotation;
            fov = fovMix;
            RefreshProjection();
            // Path rotations are flipped to the camera's axes; the two-key rotations come from
            // camera frames and need no flip.
            SetFromTransform(position, rotation, Mode == 4, 1.0f);
            break;
        }
        case 9:
            if (CustomController) {
                CustomController->Evaluate(Progress);
                CustomController->Apply(*this);
            }
            break;
        default: {
            fov = fovMix;
            aspect = Mix(Source->aspect, Destination->aspect, e);
            RefreshProjection();
            const qvMathVec o = CameraWorldOrigin();
            // Mixes the live world poses of both cameras, so this blend follows them as they move.
            // Halfway between targets at x = 10 and x = 20 it looks at 15.
            const qvMathVec target = MixPoint(Source->Target, Destination->Target, e);
            const qvMathVec eye = MixPoint(Source->Eye, Destination->Eye, e);
            SetTargetLocal(qvMathVec{target.x - o.x, target.y - o.y, target.z - o.z, 1.0f});
            SetEyeLocal(qvMathVec{eye.x - o.x, eye.y - o.y, eye.z - o.z, 1.0f});
            break;
        }
    }
    LookAtTarget();
}

void CCameraBlend::HandOver() {
    CCameraBase& destination = *Destination;
    // The destination starts from the pose this blend holds, matrices included.
    destination.SetEyeLocal(EyeLocal);
    destination.SetTargetLocal(TargetLocal);
    destination.Up = Up;
    destination.view = view;
    destination.frame = frame;
    destination.SetFov(aspect, fov);
    Up = destination.Up;

    GSCamera& service = GetCameraService();
    // The switch happens only while this blend is still the current camera; if another has taken
    // over, the service is left alone.
    if (service.CurrentCamera == this) {
        service.PreviousCamera = this;
        Deactivate();
        service.CameraChanged = true;
        service.CurrentCamera = &destination;
        destination.Activate();
        // Set after Activate because an override may not set it, as with the bike-driver camera.
        destination.ResetPending = true;
        service.LookActive = false;
    }
    if (DoneCallback) {
        // Cleared before the call, so it fires once per registration and the callback may register
        // a new one without losing it.
        const DoneFunction done = DoneCallback;
        DoneCallback = nullptr;
        done(DoneFirst, DoneSecond);
    }
}

// Without both end cameras this behaves as a plain base camera, and returns true. Otherwise it
// returns false, even on the step that hands over, so a blend is never reported as a cut.
bool CCameraBlend::Update(bool force, float dt, int32_t arg) {
    if (!Destination || !Source) {
        return CCameraBase::Update(force, dt, arg);
    }
    if (!ExternalProgress) {
        // A blend of no length ends at once.
        Progress = BlendTime > 0.0f ? Progress + dt / BlendTime : 1.0f;
        if (Progress > 1.0f) {
            Progress = 1.0f;
        }
    }
    // A forced update restarts these modes from the beginning. The empty-path test comes after it,
    // so a path with nothing to fly still ends at once.
    if (force && (Mode == 1 || Mode == 3 || Mode == 4 || Mode == 5)) {
        Progress = 0.0f;
    }
    if (emptyPath) {
        Progress = 1.0f;
    }
    // Both ends are stepped before Pose, which mixes their current values.
    Source->Update(force, dt, arg);
    Destination->Update(force, dt, arg);
    // The added IS_STATIC makes IsPerCar false for the blend, whatever the destination is.
    Flags = Destination->Flags | IS_STATIC;
    NearPlane = Destination->NearPlane;
    FarPlane = Destination->FarPlane;
    NearPlane2 = Destination->NearPlane2;
    FarPlane2 = Destination->FarPlane2;
    // Comes after the two updates above because an end camera may publish its own planes there;
    // the destination's must be the last ones set.
    PublishPlanes();
    if (Progress < 1.0f) {
        Pose(Ease(Mode, Progress));
        return false;
    }
    HandOver();
    return false;
}

/*
 * Computes the map camera's pose for a set of fixed views and moves between them. ViewPose derives
 * a whole pose from a view and a focus point without changing any state; Update applies that pose
 * directly, or during a transition a blend of two such poses chosen by TransitionPose. SetView
 * starts a transition, AdvanceClock times it and EndTransition reports it through a callback. A
 * change queued beforehand is started by Activate. Public methods lock the camera itself and call
 * one another while holding it, so the lock must allow re-entry by the same thread.
 */
#include "camera/CCameraGPS.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kQuarterPi = 0.78539819f;
// The whole-island view: the target's offsets from the island's middle and the eye's extra height, for
// a 4:3 screen and for a 16:9 one.
constexpr float kIslandOffsetX = 13000.0f;
constexpr float kIslandOffsetZ = -3000.0f;
constexpr float kIslandOffsetZWide = -1000.0f;
constexpr float kIslandHeight = 60000.0f;
constexpr float kIslandHeightWide = 25000.0f;
constexpr float kFarViewOffset = 10000.0f;
constexpr float kCloseViewOffset = 85.0f;
constexpr float kCellSize = 768.0f;
constexpr float kFarPlaneFactor = 4.0f;
constexpr float kNearPlaneFactor = 0.01f;

struct ViewRow {
    const char* name;
    float distance;
    float factor;
};
// Indexed by view number, so the rows must keep the order of the view constants. ZoomIn and
// ZoomOut step through the same order.
constexpr ViewRow kViews[kGpsViewCount] = {
    {"Fixed View", 10.0f, 0.0f},    {"Space View", 10.0f, 0.0f},  {"Island View", 600.0f, 1.0f},
    {"Far View", 375.0f, 2.0f},     {"Medium View", 150.0f, 1.0f}, {"Close View", 40.0f, 0.1f},
};

bool ValidView(int32_t view) { return view >= 0 && view < kGpsViewCount; }

// Row-vector rotations: about X turns +Y towards +Z, about Y turns +Z towards +X, about Z turns +X
// towards +Y.
qvMathVec RotateX(const qvMathVec& v, float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    return qvMathVec{v.x, v.y * c - v.z * s, v.y * s + v.z * c, v.w};
}
qvMathVec RotateY(const qvMathVec& v, float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    return qvMathVec{v.x * c + v.z * s, v.y, -v.x * s + v.z * c, v.w};
}
qvMathVec RotateZ(const qvMathVec& v, float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    return qvMathVec{v.x * c - v.y * s, v.x * s + v.y * c, v.z, v.w};
}
// Rodrigues' rotation of v about the unit axis a.
qvMathVec RotateAbout(const qvMathVec& v, const qvMathVec& a, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const qvMathVec cross = qvMathVec3Cross(a, v);
    const float along = qvMathVec3DotScalar(a, v) * (1.0f - c);
    return qvMathVec{v.x * c + cross.x * s + a.x * along, v.y * c + cross.y * s + a.y * along,
                     v.z * c + cross.z * s + a.z * along, 0.0f};
}

float Length3(const qvMathVec& v) { return std::sqrt(qvMathVec3DotScalar(v, v)); }

// A unit direction; `fallback` for a vector too short to have one.
qvMathVec Unit3(const qvMathVec& v, const qvMathVec& fallback) {
    const float length = Length3(v);
    // Written as a negated test so that a NaN length also takes the fallback.
    if (!(length > 1e-12f)) {
        return fallback;
    }
    return qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f};
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
float SafeAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

qvMathVec Blend(const qvMathVec& a, const qvMathVec& b, float t, float w) {
    return qvMathVec{(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z, w};
}
float Blend(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// Target, up, lens and planes of two poses blended; the eye too (the space path replaces it).
GpsPose LinearBlend(const GpsPose& a, const GpsPose& b, float t) {
    GpsPose out;
    out.eye = Blend(a.eye, b.eye, t, 1.0f);
    out.target = Blend(a.target, b.target, t, 1.0f);
    // Two opposite up vectors cancel halfway, and the second pose's up then stands in. The blend
    // is made unit length again because mixing two directions shortens it.
    out.up = Unit3(Blend(a.up, b.up, t, 0.0f), b.up);
    out.fov = Blend(a.fov, b.fov, t);
    out.aspect = Blend(a.aspect, b.aspect, t);
    out.nearPlane = Blend(a.nearPlane, b.nearPlane, t);
    out.farPlane = Blend(a.farPlane, b.farPlane, t);
    return out;
}

float ScreenAspect() {
    uint32_t width = 0;
    uint32_t height = 0;
    CameraScreenSize(width, height);
    return static_cast<float>(width) / static_cast<float>(height);
}

bool LinkSet(bool (*link)()) { return link && link(); }

}  // namespace

GpsCameraLinks& GetGpsCameraLinks() {
    static GpsCameraLinks links;
    return links;
}

CCameraGPS::CCameraGPS() { Reset(true); }

// Drops the queued change, the end callback and the pose hook without calling them. With
// resetViews false the current and previous view survive. Equal queued views mean that nothing is
// queued.
void CCameraGPS::Reset(bool resetViews) {
    qvSysMutexLock hold(*this);
    QueuedCallback = nullptr;
    QueuedArg1 = QueuedArg2 = 0;
    QueuedFromView = QueuedToView = kGpsViewMedium;
    Focus = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    if (resetViews) {
        View = PreviousView = kGpsViewMedium;
    }
    Yaw = Pitch = 0.0f;
    InTransition = false;
    RawProgress = EasedProgress = Elapsed = 0.0f;
    Duration = 1.0f;
    qvMathMat44Identity(GlobeMatrix);
    qvMathMat44Identity(GlobeInverse);
    SpaceTarget = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    SpaceAngle = 0.0f;
    SpaceHeight = kGpsSpaceHeight;
    EndCallback = nullptr;
    EndArg1 = EndArg2 = 0;
    PoseHook = nullptr;
    PoseHookContext = 0;
    fov = kQuarterPi;
    aspect = ScreenAspect();
    RefreshProjection();
    NearPlane2 = 0.1f;
    FarPlane2 = 10000.0f;
    SetEye(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    SetTarget(qvMathVec{1.0f, 0.0f, 0.0f, 1.0f});
    Up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
}

// Poses are rebuilt from current state on every call, so both ends of a running transition follow
// changes to the heading, the screen or the links.
GpsPose CCameraGPS::ViewPose(int32_t view, const qvMathVec& focus) const {
    GpsPose pose;
    pose.aspect = ScreenAspect();
    const GpsCameraLinks& links = GetGpsCameraLinks();
    float alongX = 0.0f;
    float alongZ = 0.0f;
    float sectorSize = kCellSize;
    // Without a usable extent the island counts as size zero and a sector as one cell, which
    // discards anything a failed call may have written.
    if (!links.worldExtent || !links.worldExtent(alongX, alongZ, sectorSize)) {
        alongX = alongZ = 0.0f;
        sectorSize = kCellSize;
    }
    const float tanHalfFov = std::tan(pose.fov * 0.5f);
    switch (view) {
        case kGpsViewFixed:
            pose.eye = FixedEye;
            pose.target = FixedTarget;
            pose.up = FixedUp;
            pose.fov = FixedFov;
            pose.aspect = FixedAspect;
            pose.nearPlane = FixedNear;
            pose.farPlane = FixedFar;
            break;
        case kGpsViewSpace: {
            pose.target = SpaceTarget;
            // The eye starts on the globe's own Y axis, is swung about its Z axis by SpaceAngle,
            // and only then goes through GlobeMatrix into the world.
            const qvMathVec above{0.0f, SpaceHeight + std::fabs(SpaceTarget.y), 0.0f, 1.0f};
            pose.eye = qvMathMat44TransformPoint(RotateZ(above, SpaceAngle * kDegrees), GlobeMatrix);
            pose.eye.w = 1.0f;
            pose.up = Unit3(qvMathMat44TransformDir(qvMathVec{0.0f, 0.0f, -1.0f, 0.0f}, GlobeMatrix), pose.up);
            break;
        }
        case kGpsViewIsland: {
            const bool wide = LinkSet(links.wideScreen);
            pose.target = qvMathVec{alongX * 0.5f + kIslandOffsetX, 0.0f,
                                    alongZ * 0.5f + (wide ? kIslandOffsetZWide : kIslandOffsetZ), 1.0f};
            // Half the extent over the half-angle's tangent is the distance at which the whole Z
            // extent fills the view's height; the added constant leaves a margin.
            const float height = (alongZ * 0.5f) / tanHalfFov + (wide ? kIslandHeightWide : kIslandHeight);
            const qvMathVec eye{pose.target.x, pose.target.y + height, pose.target.z, 1.0f};
            pose.eye = RotateX(eye, kGpsIslandTilt * kDegrees);
            pose.up = Unit3(RotateX(pose.up, kGpsIslandTilt * kDegrees), pose.up);
            break;
        }
        default: {
            // An unknown view keeps the default pose with the screen's aspect.
            if (!ValidView(view)) {
                break;
            }
            const float k = view == kGpsViewClose ? 1.0f : 0.5f;
            const float size = view == kGpsViewClose ? kCellSize : sectorSize;
            const float offset = view == kGpsViewFar ? kFarViewOffset : view == kGpsViewClose ? kCloseViewOffset : 0.0f;
            const bool flat = view != kGpsViewFar && LinkSet(links.displayZones);
            const float tilt = (flat ? kGpsZonesTilt : kGpsViewTilt) * kDegrees;
            // A camera at this distance sees k * size from top to bottom, before the offset widens
            // it. For the close view with a 45-degree field of view that is 768 / 0.414 * 0.5 +
            // 85, about 1012.
            const float h = (k * size / tanHalfFov) * 0.5f + offset;
            pose.target = qvMathVec{focus.x, focus.y, focus.z, 1.0f};
            const qvMathVec rise = RotateX(qvMathVec{0.0f, h, 0.0f, 0.0f}, tilt);
            pose.eye = qvMathVec{focus.x + rise.x, focus.y + rise.y, focus.z + rise.z, 1.0f};
            break;
        }
    }
    const bool turned = view == kGpsViewFixed || view >= kGpsViewFar;
    // A heading or pitch keeps the eye's distance but replaces its direction: straight up, turned
    // by Pitch and then by Yaw. The tilt chosen above therefore counts only while both are zero.
    // Space and island views ignore both angles.
    if (turned && ValidView(view) && (Yaw != 0.0f || Pitch != 0.0f)) {
        const float d = Length3(qvMathVec3Sub(pose.target, pose.eye));
        const qvMathVec dir = RotateY(RotateX(qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, Pitch), Yaw);
        pose.eye = qvMathVec{pose.target.x + d * dir.x, pose.target.y + d * dir.y, pose.target.z + d * dir.z, 1.0f};
        pose.up = RotateY(RotateX(pose.up, Pitch), Yaw);
    }
    // The planes scale with the eye's distance, which keeps their ratio at 400: at 1000 units they
    // are 10 and 4000. The fixed view keeps the planes it was given.
    if (view >= kGpsViewSpace && view < kGpsViewCount) {
        const float d = Length3(qvMathVec3Sub(pose.target, pose.eye));
        pose.farPlane = kFarPlaneFactor * d;
        pose.nearPlane = kNearPlaneFactor * d;
    }
    return pose;
}

// Moves the eye around the globe instead of straight through it. Both eyes are taken into the
// globe's frame and split into direction and radius; the direction turns in two stages, the radius
// blends linearly, and the result goes back to the world. Target, up, lens and planes keep the
// plain blend.
GpsPose CCameraGPS::SpacePath(int32_t from, const qvMathVec& fromFocus, int32_t to, const qvMathVec& toFocus,
                              float t) const {
    const GpsPose p0 = ViewPose(from, fromFocus);
    const GpsPose p1 = ViewPose(to, toFocus);
    GpsPose out = LinearBlend(p0, p1, t);
    qvMathVec l0 = qvMathMat44TransformPoint(p0.eye, GlobeInverse);
    qvMathVec l1 = qvMathMat44TransformPoint(p1.eye, GlobeInverse);
    l0.w = l1.w = 0.0f;
    const float r0 = Length3(l0);
    const float r1 = Length3(l1);
    const qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    const qvMathVec n0 = Unit3(l0, up);
    const qvMathVec n1 = Unit3(l1, up);
    // The turn about the globe's Z axis from the first meridian to the second.
    const qvMathVec m0 = Unit3(qvMathVec{n0.x, n0.y, 0.0f, 0.0f}, qvMathVec{1.0f, 0.0f, 0.0f, 0.0f});
    const qvMathVec m1 = Unit3(qvMathVec{n1.x, n1.y, 0.0f, 0.0f}, m0);
    float alpha = SafeAcos(qvMathVec3DotScalar(m0, m1));
    // acos gives an angle without a sign; the cross product's Z tells which way round is shorter.
    if (qvMathVec3Cross(m0, m1).z < 0.0f) {
        alpha = -alpha;
    }
    const qvMathVec w = RotateZ(n0, t * alpha);
    // Then along the great circle from there to the second direction.
    const qvMathVec crossed = qvMathVec3Cross(w, n1);
    qvMathVec d = w;
    if (Length3(crossed) > 1e-6f) {
        const qvMathVec axis = Unit3(crossed, up);
        // Takes the fraction t of whatever angle the first turn leaves. At t = 1 the first turn
        // has reached the second meridian and this one covers all the rest.
        d = RotateAbout(w, axis, t * SafeAcos(qvMathVec3DotScalar(w, n1)));
    } else if (t >= 1.0f) {
        d = n1;
    }
    // Blending the radius apart from the direction keeps the eye from dipping towards the globe's
    // centre between two far-apart directions.
    const float r = (1.0f - t) * r0 + t * r1;
    out.eye = qvMathMat44TransformPoint(qvMathVec{d.x * r, d.y * r, d.z * r, 1.0f}, GlobeMatrix);
    out.eye.w = 1.0f;
    // The ends are the two eyes exactly, whatever rounding the turns leave.
    if (t <= 0.0f) {
        out.eye = p0.eye;
    } else if (t >= 1.0f) {
        out.eye = p1.eye;
    }
    return out;
}

GpsPose CCameraGPS::TransitionPose() const {
    const int32_t a = PreviousView;
    const int32_t b = View;
    if (a == kGpsViewSpace && b == kGpsViewFixed) {
        // From space to the fixed view, the first half of the time goes to the island view, so a
        // raw progress of 0.25 is halfway along that path. It uses raw progress, not the eased
        // value.
        if (RawProgress <= 0.5f) {
            return SpacePath(a, StartFocus, kGpsViewIsland, Focus, RawProgress / 0.5f);
        }
        return LinearBlend(ViewPose(kGpsViewIsland, Focus), ViewPose(b, Focus), EasedProgress);
    }
    if (a == kGpsViewSpace || b == kGpsViewSpace) {
        return SpacePath(a, StartFocus, b, Focus, EasedProgress);
    }
    // The old view keeps the focus saved by SetView, while the new one follows the live Focus, so
    // the blend ends on a point that may have moved meanwhile.
    return LinearBlend(ViewPose(a, StartFocus), ViewPose(b, Focus), EasedProgress);
}

void CCameraGPS::AdvanceClock(float dt) {
    // When leaving the fixed view, a step that is not positive would leave the transition standing
    // still, so one physics period is used instead, unless the editor's free camera is on.
    if (!(dt > 0.0f) && PreviousView == kGpsViewFixed && !GetCameraService().EditorFreeCamera) {
        dt = GetPhysicsService().physicsPeriod;
    }
    Elapsed += dt;
    // A duration that is not positive completes at once and avoids the division.
    RawProgress = Duration > 0.0f ? std::clamp(Elapsed / Duration, 0.0f, 1.0f) : 1.0f;
    const float r = RawProgress;
    if (PreviousView == kGpsViewFixed) {
        // Leaves the fixed view very gently: at half the time only about 1 percent is done. The
        // branch for arriving there mirrors it, with about 99 percent done at half time. Other
        // changes start fast and settle, reaching about 71 percent at half time.
        EasedProgress = (1.0f - std::cos(kPi * r * r * r * r)) * 0.5f;
    } else if (View == kGpsViewFixed) {
        const float q = 1.0f - r;
        EasedProgress = (1.0f + std::cos(kPi * q * q * q * q)) * 0.5f;
    } else {
        EasedProgress = std::clamp(std::sin(r * kPi * 0.5f), 0.0f, 1.0f);
    }
}

void CCameraGPS::EndTransition() {
    InTransition = false;
    RawProgress = EasedProgress = 1.0f;
    // The flag and the stored callback are cleared before the call, so the callback may start
    // another transition or set a new callback without losing it. It runs with the camera's lock
    // held.
    const GpsCallback callback = EndCallback;
    EndCallback = nullptr;
    if (callback) {
        callback(EndArg1, EndArg2);
    }
}

// Fields are written before the projection, planes and view are refreshed, so all three come from
// the same pose.
void CCameraGPS::ApplyPose(const GpsPose& pose) {
    SetEye(pose.eye);
    SetTarget(pose.target);
    Up = qvMathVec{pose.up.x, pose.up.y, pose.up.z, 0.0f};
    fov = pose.fov;
    aspect = pose.aspect;
    NearPlane = pose.nearPlane;
    FarPlane = pose.farPlane;
    RefreshProjection();
    PublishPlanes();
    LookAtTarget();
}

bool CCameraGPS::Update(bool, float dt, int32_t) {
    qvSysMutexLock hold(*this);
    GpsPose pose;
    if (!InTransition) {
        pose = ViewPose(View, Focus);
    } else {
        AdvanceClock(dt);
        pose = TransitionPose();
        // The end is read from the eased value, so each curve in AdvanceClock has to reach exactly
        // 1 or the transition would never finish. The pose is taken before EndTransition, so this
        // update still shows the arrival.
        if (EasedProgress >= 1.0f) {
            EndTransition();
        }
    }
    // The hook may rewrite any part of the pose through the pointers. Its changes last one update,
    // since the pose is built afresh each time. It too runs under the lock.
    if (PoseHook) {
        PoseHook(PoseHookContext, &pose.eye, &pose.target, &pose.up, &pose.fov, &pose.aspect, &pose.nearPlane,
                 &pose.farPlane);
    }
    ApplyPose(pose);
    return false;
}

void CCameraGPS::Activate() {
    qvSysMutexLock hold(*this);
    const GpsCameraLinks& links = GetGpsCameraLinks();
    qvMathMatrix globe;
    if (links.globeTransform && links.globeTransform(globe)) {
        GlobeMatrix = globe;
        // This inverse holds for a rotation with a translation; a globe transform with scale would
        // break the distances and the space path.
        qvMathMatrixInverseOrthonormal(GlobeMatrix, GlobeInverse);
        SpaceTarget = qvMathVec{globe.row[3].x, globe.row[3].y, globe.row[3].z, 1.0f};
        // Slot 0 is the distance from the world origin to the globe's centre, the zero level that
        // GetHeightAboveOrigin subtracts. Slots 1 to 4 hold the close, medium, far and island
        // eyes' distances from that centre, measured with the focus at the origin.
        ViewDistances[0] = Length3(SpaceTarget);
        const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
        const int32_t measured[] = {kGpsViewClose, kGpsViewMedium, kGpsViewFar, kGpsViewIsland};
        for (int32_t i = 0; i < 4; ++i) {
            ViewDistances[i + 1] = DistanceFromGlobe(ViewPose(measured[i], origin).eye);
        }
        ViewDistances[5] = SpaceHeight;
    }
    if (QueuedFromView != QueuedToView) {
        // The callback is installed before SetView, and the queue is emptied afterwards so that
        // the next activation does not repeat the change.
        EndCallback = QueuedCallback;
        EndArg1 = QueuedArg1;
        EndArg2 = QueuedArg2;
        SetView(QueuedFromView, QueuedToView);
        QueuedCallback = nullptr;
        QueuedArg1 = QueuedArg2 = 0;
        QueuedFromView = QueuedToView = kGpsViewMedium;
    }
}

void CCameraGPS::Deactivate() {
    qvSysMutexLock hold(*this);
    // Ends a running transition early, so its callback still fires when the camera is switched
    // away.
    if (InTransition) {
        EndTransition();
    }
}

void CCameraGPS::SetView(int32_t from, int32_t to) {
    qvSysMutexLock hold(*this);
    // A request during a transition is dropped, not queued, and so is one with an invalid view.
    if (InTransition || !ValidView(from) || !ValidView(to)) {
        return;
    }
    PreviousView = from;
    View = to;
    // Equal views switch at once, with no transition and no callback.
    if (from != to) {
        StartFocus = Focus;
        Elapsed = RawProgress = EasedProgress = 0.0f;
        InTransition = true;
        Duration = from == kGpsViewSpace || to == kGpsViewSpace ? kGpsSpaceDuration : kGpsViewDuration;
    }
    // Applies the starting pose right away, so the camera is already in place before its first
    // update.
    ApplyPose(ViewPose(from, Focus));
}

bool CCameraGPS::ZoomIn() {
    qvSysMutexLock hold(*this);
    // Steps from space through medium. The fixed view is outside the chain, and the close view has
    // nothing nearer.
    if (InTransition || View < kGpsViewSpace || View > kGpsViewMedium) {
        return false;
    }
    SetView(View, View + 1);
    return true;
}

bool CCameraGPS::ZoomOut() {
    qvSysMutexLock hold(*this);
    if (InTransition || View < kGpsViewIsland || View > kGpsViewClose) {
        return false;
    }
    SetView(View, View - 1);
    return true;
}

void CCameraGPS::SetFocus(const qvMathVec& p) {
    qvSysMutexLock hold(*this);
    Focus = qvMathVec{p.x, p.y, p.z, 1.0f};
}

void CCameraGPS::SetFixedPose(const qvMathVec& up, const qvMathVec& eye, const qvMathVec& target, float nearPlane,
                              float farPlane, float fieldOfView, float aspectRatio) {
    qvSysMutexLock hold(*this);
    FixedUp = up;
    FixedEye = eye;
    FixedTarget = target;
    FixedNear = nearPlane;
    FixedFar = farPlane;
    FixedFov = fieldOfView;
    FixedAspect = aspectRatio;
}

void CCameraGPS::SetPoseHook(GpsPoseHook hook, uintptr_t context) {
    qvSysMutexLock hold(*this);
    PoseHook = hook;
    PoseHookContext = context;
}

void CCameraGPS::SetEndCallback(GpsCallback callback, uintptr_t first, uintptr_t second) {
    qvSysMutexLock hold(*this);
    EndCallback = callback;
    EndArg1 = first;
    EndArg2 = second;
}

void CCameraGPS::QueueViewChange(int32_t from, int32_t to, GpsCallback callback, uintptr_t first,
                                 uintptr_t second) {
    qvSysMutexLock hold(*this);
    QueuedFromView = from;
    QueuedToView = to;
    QueuedCallback = callback;
    QueuedArg1 = first;
    QueuedArg2 = second;
}

void CCameraGPS::SetHeading(float degrees) {
    qvSysMutexLock hold(*this);
    Yaw = degrees * kDegrees;
}

void CCameraGPS::UpdateFlashZoom(qvFlashHandle movie) {
    qvSysMutexLock hold(*this);
    if (movie && View >= kGpsViewSpace && View < kGpsViewCount) {
        // Counts against the view order, so each step closer lowers the number by one, down to 1
        // for the last view.
        qvFlashSetVariableInt(movie, "/:WhatZoom", kGpsViewCount - View);
    }
}

const char* CCameraGPS::GetViewName() const { return ValidView(View) ? kViews[View].name : ""; }

float CCameraGPS::GetViewDistance() {
    qvSysMutexLock hold(*this);
    const float current = ValidView(View) ? kViews[View].distance : 0.0f;
    if (!InTransition || !ValidView(PreviousView)) {
        return current;
    }
    // Blends by raw time, not the eased value the pose uses. Halfway from far to medium gives (375
    // + 150) / 2 = 262.5.
    return (1.0f - RawProgress) * kViews[PreviousView].distance + RawProgress * current;
}

float CCameraGPS::GetViewFactor() {
    qvSysMutexLock hold(*this);
    return ValidView(View) ? kViews[View].factor : 1.0f;
}

float CCameraGPS::DistanceFromGlobe(const qvMathVec& p) const {
    return Length3(qvMathMat44TransformPoint(p, GlobeInverse));
}

bool CCameraGPS::IsSpaceView() {
    qvSysMutexLock hold(*this);
    // The first test covers the way into space, since View already holds the destination; the
    // second covers the way out.
    return View == kGpsViewSpace || (InTransition && PreviousView == kGpsViewSpace);
}

float CCameraGPS::GetHeight() {
    qvSysMutexLock hold(*this);
    const bool fromSpace = View == kGpsViewSpace || (InTransition && PreviousView == kGpsViewSpace);
    // Away from space the eye's X and Z are dropped, so gliding sideways over the map does not
    // change the height. The result is never below the origin's own distance from the globe's
    // centre.
    const qvMathVec p = fromSpace ? Eye : qvMathVec{0.0f, Eye.y, 0.0f, 1.0f};
    return std::max(DistanceFromGlobe(p), ViewDistances[0]);
}

float CCameraGPS::GetHeightAboveOrigin() {
    qvSysMutexLock hold(*this);
    const float h = GetHeight() - ViewDistances[0];
    return h > 0.0f ? h : 0.0f;
}

CCameraGPS* GetMapCamera() { return dynamic_cast<CCameraGPS*>(GetCameraService().FindCamera(nullptr, kCameraGps)); }

bool OpenMapCamera(int32_t view) {
    CCameraGPS* camera = GetMapCamera();
    if (!camera) {
        return false;
    }
    GSCamera& service = GetCameraService();
    GServicePhysics& physics = GetPhysicsService();
    // The physics lock is taken first and the camera's own lock inside SetFocus and SetView; code
    // that needs both should keep this order. The lock is released by hand, so an early return
    // before Unlock would leave it held.
    physics.Lock();
    CarState* car = service.playerCar ? service.playerCar() : nullptr;
    CameraVehicle vehicle;
    // Without a readable car the earlier focus stays.
    if (car && service.readVehicle && service.readVehicle(car, vehicle)) {
        const qvMathVec o = CameraWorldOrigin();
        const qvMathVec& p = vehicle.displayFrame.row[3];
        camera->SetFocus(qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f});
    }
    // Set before the camera becomes current, so it already has a pose for the requested change. If
    // a transition is still running, the call is ignored and that one finishes.
    camera->SetView(camera->View, view);
    if (service.GetCurrentCamera() != camera) {
        service.SetCamera(camera, 0, 1.0f);
    }
    physics.Unlock();
    return true;
}

/*
 * Orbits an eye around a look-at point made of Focus, the pan offset and, if set, the subject's
 * position. The orbit is held as pitch, yaw and distance. Each Update saves it, applies the user's
 * controls according to the input mode, builds the eye from it, moves that eye out of obstacles,
 * then publishes the view and the blur centre. The moved eye is never written back, so the camera
 * returns to its orbit once the way is free. Public entry points take Lock and some call each
 * other while holding it, so the lock must allow re-entry by its own thread.
 */
#include "camera/CCameraShowCase.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "frame/PostFXControls.h"
#include "qvMath/qvMathVec.h"

// While this is null, or returns false, Update keeps the orbit as it is and only follows the
// subject.
bool (*g_showCaseControls)(ShowCaseControls& out) = nullptr;

namespace {

// The near plane grows with distance between two bounds: 5 away gives 0.35, while 1 away gives
// 0.18 and 20 away gives 1.
constexpr float kNearFactor = 0.07f;
constexpr float kNearMin = 0.18f;
constexpr float kNearMax = 1.0f;
constexpr float kFarPlane = 5000.0f;
constexpr float kRotateLimit = 0.3f;
constexpr float kZoomAccel = 10.0f;
constexpr float kZoomDamping = 0.5f;
constexpr float kZoomDeadZone = 0.0001f;
constexpr float kZoomRate = 6.0f;
constexpr float kZoomScale = 0.02f;
constexpr float kRollRate = 20.0f;
constexpr float kRollScale = 0.1f;
constexpr float kPanRate = 20.0f;
constexpr float kPanDistanceScale = 6.0f;
constexpr float kPanMargin = 2.0f;
constexpr float kClearanceLow = 0.5f;
constexpr float kClearanceHigh = 2.0f;
constexpr float kClearanceSlope = 1.2195122f;  // 1 / (1.0 - 0.18)
constexpr float kFloorMargin = 0.3f;
constexpr float kRoofSize = 2.5f;
constexpr float kRoofHighTwoWheeler = 2.5f;
constexpr float kRoofHigh = 1.5f;
constexpr float kNoShapeHit = -99.0f;
constexpr float kShapeUpright = 0.75f;
// Compared with squared components, so it stands for a gap of 1e-10 on an axis.
constexpr float kCoincide = 1e-10f * 1e-10f;

float Length3(const qvMathVec& v) { return std::sqrt(qvMathVec3DotScalar(v, v)); }

qvMathVec Point(const qvMathVec& p) { return qvMathVec{p.x, p.y, p.z, 1.0f}; }

// Shape kinds the segment never stops at: the subject's own parts and the scene's markers.
bool SkippedKind(const CameraShape& shape) {
    return shape.kind == 2 || shape.kind == 3 || shape.kind == 9 || shape.kind == 11 ||
           (shape.kind == 8 && shape.extent > 0.0f);
}

}  // namespace

CCameraShowCase::CCameraShowCase() { SavedPan = PanOffset = Focus = qvMathVec{}; }

void CCameraShowCase::Activate() {
    qvSysMutexLock hold(Lock);
    InputOn = 1;
    InputMode = kShowCaseModeNone;
}

void CCameraShowCase::Deactivate() {
    qvSysMutexLock hold(Lock);
    SubjectEntity = nullptr;
    FloorHeight = kShowCaseNoFloor;
}

void CCameraShowCase::Reset(const qvMathVec* subjectPosition) {
    qvSysMutexLock hold(Lock);
    // The pointer is kept and read again at each Update, which is how the camera follows a moving
    // subject. The vector must outlive that use, or be replaced by another Reset; null leaves
    // Focus as the centre.
    SubjectPosition = subjectPosition;
    PanOffset = SavedPan = qvMathVec{};
    RollAngle = 0.0f;
}

void CCameraShowCase::SetDistanceLimits(float maxDistance, float minDistance) {
    qvSysMutexLock hold(Lock);
    MaxDistance = maxDistance;
    // The minimum gives way to the maximum, since std::clamp needs its bounds in order: a maximum
    // of 3 with a minimum of 5 makes both 3. Distance itself is not clamped again here.
    MinDistance = std::min(minDistance, maxDistance);
}

void CCameraShowCase::SetDistance(float d) {
    qvSysMutexLock hold(Lock);
    Distance = std::clamp(d, MinDistance, MaxDistance);
}

float CCameraShowCase::DistanceRatio() const {
    // Limits set to 0 leave no range to scale by: the zoom and the pan then move by their fixed parts.
    return MaxDistance > 0.0f ? Distance / MaxDistance : 0.0f;
}

float CCameraShowCase::PitchLimit() const {
    return (CollisionFlags & kShowCaseHighPitch) ? kShowCaseHighMaxPitch : MaxPitch;
}

// This reverses the orbit formula of Update, leaving the pan out. A point at (0, 3, 4) from the
// centre gives distance 5, yaw 0 and pitch about -0.64, if the limits allow it; a negative pitch
// is above the centre. With intoSaved only the angles go to the saved set, and Distance changes at
// once.
void CCameraShowCase::SetOrbitFromPoint(const qvMathVec& point, bool intoSaved) {
    qvSysMutexLock hold(Lock);
    qvMathVec centre = Focus;
    if (SubjectPosition) {
        centre = qvMathVec3Add(centre, *SubjectPosition);
    }
    const qvMathVec d = qvMathVec3Sub(point, centre);
    Distance = std::clamp(Length3(d), MinDistance, MaxDistance);
    const float yaw = std::atan2(d.x, d.z);
    // Turned back by the yaw, the point lies in the YZ plane.
    const float depth = d.z * std::cos(-yaw) - d.x * std::sin(-yaw);
    const float pitch = std::clamp(-std::atan2(d.y, depth), MinPitch, PitchLimit());
    float* angles = intoSaved ? SavedAngles : nullptr;
    if (angles) {
        angles[0] = pitch;
        angles[1] = yaw;
    } else {
        Pitch = pitch;
        Yaw = yaw;
    }
}

// Update overwrites these values at its start, so a saved orbit lasts only until then.
void CCameraShowCase::SaveOrbit() {
    qvSysMutexLock hold(Lock);
    SavedPan = PanOffset;
    SavedDistance = Distance;
    SavedAngles[0] = Pitch;
    SavedAngles[1] = Yaw;
}

// Called after an Update, this takes back the pan, zoom and turn that update applied. Roll and
// zoom speed are not part of the saved orbit.
void CCameraShowCase::RestoreOrbit() {
    qvSysMutexLock hold(Lock);
    PanOffset = SavedPan;
    Distance = SavedDistance;
    Pitch = SavedAngles[0];
    Yaw = SavedAngles[1];
}

void CCameraShowCase::PlaceAt(const qvMathVec& eye, bool keep) {
    qvSysMutexLock hold(Lock);
    SetEye(eye);
    // The orbit is derived from the wanted eye, before collisions, so a nearby obstacle does not
    // shorten it.
    SetOrbitFromPoint(eye, false);
    if (keep) {
        ReferenceEye = Point(eye);
        SaveOrbit();
        // Activation clears the input mode, so a drag already under way does not move the newly
        // placed view.
        Activate();
    }
    qvMathVec lookAt = qvMathVec3Add(Focus, PanOffset);
    if (SubjectPosition) {
        lookAt = qvMathVec3Add(lookAt, *SubjectPosition);
    }
    SetEye(CollideEye(Eye, Point(lookAt), std::clamp(Distance * kNearFactor, kNearMin, kNearMax)));
}

bool CCameraShowCase::IsSubjectFlagSet() {
    qvSysMutexLock hold(Lock);
    return SubjectEntity && SubjectEntity->flag;
}

int32_t CCameraShowCase::GetInputMode() {
    qvSysMutexLock hold(Lock);
    return InputMode;
}

float CCameraShowCase::GetModeAxis(int32_t mode, float axisValue) {
    qvSysMutexLock hold(Lock);
    return InputMode == mode ? axisValue : 0.0f;
}

void CCameraShowCase::ReadInputMode(const ShowCaseControls& c) {
    if (c.blocked) {
        InputMode = kShowCaseModeNone;
        return;
    }
    const bool anyHeld = c.modeButtons[0] || c.modeButtons[1] || c.modeButtons[2];
    // Without the mouse scheme this only ends a mode, when all buttons are up; it does not choose
    // one.
    if (!c.mouseScheme) {
        if (!anyHeld) {
            InputMode = kShowCaseModeNone;
        }
        return;
    }
    // With several buttons held the highest index wins: pan before roll before rotate.
    if (c.modeButtons[2]) {
        InputMode = kShowCaseModePan;
    } else if (c.modeButtons[1]) {
        InputMode = kShowCaseModeRoll;
    } else if (c.modeButtons[0]) {
        InputMode = kShowCaseModeRotate;
    } else {
        InputMode = kShowCaseModeNone;
    }
}

void CCameraShowCase::RotateAndZoom(const ShowCaseControls& c, float dt) {
    if (c.blocked) {
        return;
    }
    float b = 0.0f;
    float p = 0.0f;
    if (InputMode == kShowCaseModeRotate) {
        // The turn is limited to 0.3 radians per call and does not depend on dt: an axis of 0.5
        // turns by 0.15.
        b = std::clamp(c.yawAxis * kRotateLimit, -kRotateLimit, kRotateLimit);
        p = std::clamp(c.pitchAxis * kRotateLimit, -kRotateLimit, kRotateLimit);
    }
    const float held = (c.zoomIn ? 1.0f : 0.0f) - (c.zoomOut ? 1.0f : 0.0f);
    // Damping grows with speed, so a held button levels off at 20, where 0.5 * 20 equals the push
    // of 10. After release the zoom glides out until the dead zone stops it.
    const float accel = held * kZoomAccel - kZoomDamping * ZoomSpeed;
    ZoomSpeed += accel * dt;
    if (std::fabs(ZoomSpeed) <= kZoomDeadZone) {
        ZoomSpeed = 0.0f;
    } else {
        // For a positive MaxDistance the limit cancels out, leaving Distance * 0.12 * speed * dt.
        // At distance 10, speed 5 and dt 0.02 the change is 0.12, so zooming slows close to the
        // subject.
        const float change = DistanceRatio() * kZoomRate * std::fabs(ZoomSpeed) * dt * (MaxDistance * kZoomScale);
        Distance = ZoomSpeed > 0.0f ? std::max(Distance - change, MinDistance) : std::min(Distance + change, MaxDistance);
    }
    // A step past a limit is dropped whole, not cut to fit: with a limit of 1.0, a step from 0.9
    // to 1.05 leaves 0.9.
    const float pitch = Pitch - p;
    if (pitch >= MinPitch && pitch <= PitchLimit()) {
        Pitch = pitch;
    }
    Yaw -= b;
}

void CCameraShowCase::Pan(const ShowCaseControls& c, float dt) {
    if (InputMode != kShowCaseModePan || !PanInputOn) {
        return;
    }
    // Pan runs before LookAtTarget in Update, so these are the axes of the view as it stood before
    // this update.
    const qvMathVec& up = frame.row[1];
    const qvMathVec& right = frame.row[0];
    PanOffset = qvMathVec3Sub(PanOffset, qvMathVec3Scale(up, c.pitchAxis * dt * kPanRate));
    PanOffset = qvMathVec3Add(PanOffset, qvMathVec3Scale(right, c.yawAxis * dt * kPanRate));
    // The reach grows with distance, from 2 close up to 8 at MaxDistance, and bounds each world
    // axis separately.
    const float limit = DistanceRatio() * kPanDistanceScale + kPanMargin;
    for (int32_t i = 0; i < 3; ++i) {
        PanOffset[i] = std::clamp(PanOffset[i], -limit, limit);
    }
}

void CCameraShowCase::Roll(const ShowCaseControls& c, float dt) {
    if (InputMode != kShowCaseModeRoll || !RollInputOn) {
        return;
    }
    RollAngle = std::clamp(RollAngle + c.yawAxis * kRollRate * dt * kRollScale, -kShowCaseRollLimit, kShowCaseRollLimit);
}

// Each step works on the eye as the previous one left it, so the order matters: heights first,
// then the shapes between look-at point and eye, and the subject's sphere last. Callers hold Lock.
qvMathVec CCameraShowCase::CollideEye(const qvMathVec& eyeIn, const qvMathVec& lookAt, float n) {
    qvMathVec eye = Point(eyeIn);
    CameraQueries* queries = GetCameraService().queries;
    if ((CollisionFlags & kShowCaseGround) && !(SubjectEntity && SubjectEntity->flag) && queries) {
        // Clearance rises from 0.5 to 2 as the near distance goes from 0.18 to 1: n = 0.35 gives
        // about 0.81.
        const float c = kClearanceLow + (std::clamp(n, kNearMin, kNearMax) - kNearMin) * kClearanceSlope *
                                            (kClearanceHigh - kClearanceLow);
        float lowest = kCameraNoHit;
        const float hit = queries->CastVerticalRay(eye, nullptr, false, true);
        if (hit != kCameraNoHit) {
            lowest = hit + c;
        }
        const float terrain = queries->GetTerrainHeight(eye, nullptr);
        if (terrain != kCameraNoHit) {
            // Taking the larger height works after a ray miss only because the no-hit value is
            // below real heights.
            lowest = std::max(lowest, terrain + c);
        }
        // The eye is only ever raised here; one already above the clearance keeps its height.
        if (lowest != kCameraNoHit && lowest > eye.y) {
            eye.y = lowest;
        }
    }
    // With the floor at 10, an eye at 9.9 goes to 10.3, while one at 10.1 stays.
    if ((CollisionFlags & kShowCaseFloor) && FloorHeight > eye.y) {
        eye.y = FloorHeight + kFloorMargin;
    }
    if ((CollisionFlags & kShowCaseRoofs) && queries) {
        // -1 exempts no vehicle; otherwise the subject's own roof is left out of the search.
        const int32_t except = (CollisionFlags & kShowCaseOwnRoof) || !SubjectVehicle ? -1 : SubjectVehicle->slotIndex;
        const float high = SubjectVehicle && SubjectVehicle->kind == 1 ? kRoofHighTwoWheeler : kRoofHigh;
        qvMathVec where;
        const float roof = queries->HighestRoof(eye, except, kRoofSize, kRoofSize, high, &where);
        if (roof != kCameraNoHit && roof > eye.y) {
            eye.y = roof;
        }
    }
    if ((CollisionFlags & kShowCaseShapes) && SubjectVehicle && queries) {
        CameraShape shapes[kCameraShapeCapacity];
        const int32_t count = queries->GatherShapes(lookAt, eye, shapes, kCameraShapeCapacity);
        const float length = Length3(qvMathVec3Sub(eye, lookAt));
        float nearest = kNoShapeHit;
        for (int32_t i = 0; i < count; ++i) {
            if (SkippedKind(shapes[i])) {
                continue;
            }
            qvMathVec normal;
            const float f = queries->CastAgainstShape(shapes[i], lookAt, eye, &normal);
            // A negative result is a miss. Surfaces facing mostly upwards are passed over, so
            // ground under the line of sight does not pull the eye in.
            if (f < 0.0f || normal.y > kShapeUpright) {
                continue;
            }
            const float d = f * length;
            if (nearest == kNoShapeHit || d < nearest) {
                nearest = d;
            }
        }
        // The eye slides along its line to the nearest hit: with length 10 and a hit at 0.4 it
        // ends 4 from the look-at point. The length test keeps the division valid.
        if (nearest != kNoShapeHit && nearest < length + 1.0f && length > 0.0f) {
            eye = Point(qvMathVec3Add(lookAt, qvMathVec3Scale(qvMathVec3Sub(eye, lookAt), nearest / length)));
        }
    }
    if (SubjectEntity && (SubjectEntity->kind == 4 || SubjectEntity->kind == 8)) {
        const qvMathVec away = qvMathVec3Sub(eye, SubjectEntity->centre);
        const float d = Length3(away);
        // An eye inside the sphere is pushed straight out to its surface: at 1.5 from the centre
        // with radius 3 the offset doubles. Exactly at the centre there is no direction to push
        // in, so it stays.
        if (d < SubjectEntity->radius && d > 0.0f) {
            eye = Point(qvMathVec3Add(SubjectEntity->centre, qvMathVec3Scale(away, SubjectEntity->radius / d)));
        }
    }
    return eye;
}

void CCameraShowCase::UpdateBlurCentre(const qvMathVec& lookAt) {
    if (!SubjectVehicle || SubjectVehicle->slotIndex < 0 || !SubjectVehicle->active) {
        return;
    }
    const qvMathVec view = qvMathVec3Sub(lookAt, Eye);
    const float length = Length3(view);
    if (!(length > 0.0f)) {
        return;
    }
    const qvMathVec& along = SubjectVehicle->displayFrame.row[2];
    const qvMathVec& side = SubjectVehicle->displayFrame.row[0];
    const qvMathVec& up = SubjectVehicle->displayFrame.row[1];
    const qvMathVec dir = qvMathVec3Scale(view, 1.0f / length);
    // Rounding can carry the dot product just past 1, where asin would return NaN, hence the
    // clamp.
    float a = std::asin(std::clamp(qvMathVec3DotScalar(dir, side), -1.0f, 1.0f));
    float b = std::asin(std::clamp(qvMathVec3DotScalar(dir, up), -1.0f, 1.0f));
    if (qvMathVec3DotScalar(dir, along) < 0.0f) {
        // Facing backwards: carried into the full circle.
        const float pi = 3.14159265f;
        a = (a >= 0.0f ? pi : -pi) - a;
        b = (b >= 0.0f ? pi : -pi) - b;
    }
    EditPostFXRadialBlur([&](PostFXRadialBlur& blur) {
        // The magnitude times its sign is the angle itself, so the centre is 0.5 minus the angle
        // in radians: 0.1 gives 0.4, and a view straight along the vehicle gives the middle.
        blur.centre[0] = 0.5f - std::fabs(a) * (a < 0.0f ? -1.0f : 1.0f);
        blur.centre[1] = 0.5f - std::fabs(b) * (b < 0.0f ? -1.0f : 1.0f);
    });
}

bool CCameraShowCase::Update(bool, float dt, int32_t) {
    qvSysMutexLock hold(Lock);
    // Saved before any input, so that RestoreOrbit can undo what this update does.
    SavedPan = PanOffset;
    SavedDistance = Distance;
    SavedAngles[0] = Pitch;
    SavedAngles[1] = Yaw;
    ShowCaseControls controls;
    const bool haveControls = g_showCaseControls && g_showCaseControls(controls);
    if (InputOn && haveControls && !controls.holdsCamera) {
        // The mode is settled first because the three steps after it act on it. While the controls
        // are withheld none of them runs, and ZoomSpeed keeps its value.
        ReadInputMode(controls);
        RotateAndZoom(controls, dt);
        Pan(controls, dt);
        Roll(controls, dt);
    }
    const float cp = std::cos(Pitch);
    const float sp = std::sin(Pitch);
    const float cy = std::cos(Yaw);
    const float sy = std::sin(Yaw);
    // (0, 0, 1) turned about X by the pitch, then about Y by the yaw.
    const qvMathVec back{cp * sy, -sp, cp * cy, 0.0f};
    qvMathVec lookAt = qvMathVec3Add(Focus, PanOffset);
    if (SubjectPosition) {
        lookAt = qvMathVec3Add(lookAt, *SubjectPosition);
    }
    lookAt = Point(lookAt);
    qvMathVec eye = Point(qvMathVec3Add(lookAt, qvMathVec3Scale(back, Distance)));
    eye = CollideEye(eye, lookAt, std::clamp(Distance * kNearFactor, kNearMin, kNearMax));
    const qvMathVec gap = qvMathVec3Sub(eye, lookAt);
    // Measured again from the moved eye, so the near plane shrinks when an obstacle brings the eye
    // close: a gap of 4 gives 0.28.
    const float n = std::clamp(Length3(gap) * kNearFactor, kNearMin, kNearMax);
    // An eye on top of the look-at point would leave no view direction to normalize, so it is
    // moved aside by 1.
    if (gap.x * gap.x <= kCoincide && gap.y * gap.y <= kCoincide && gap.z * gap.z <= kCoincide) {
        eye.x += 1.0f;
    }
    SetEye(eye);
    SetTarget(lookAt);
    const qvMathVec dir = qvMathVecNormalize(qvMathVec3Sub(lookAt, eye));
    // Up turned about the view direction by the roll.
    const qvMathVec worldUp{0.0f, 1.0f, 0.0f, 0.0f};
    const float c = std::cos(RollAngle);
    const float s = std::sin(RollAngle);
    const qvMathVec cross = qvMathVec3Cross(dir, worldUp);
    const float along = qvMathVec3DotScalar(dir, worldUp) * (1.0f - c);
    // At roll 0 the terms with the cross product and the view direction vanish and Up is the
    // world's up. It has to be set before LookAtTarget builds the view.
    Up = qvMathVec{worldUp.x * c + cross.x * s + dir.x * along, worldUp.y * c + cross.y * s + dir.y * along,
                   worldUp.z * c + cross.z * s + dir.z * along, 0.0f};
    LookAtTarget();
    UpdateBlurCentre(lookAt);
    NearPlane = n;
    FarPlane = kFarPlane;
    PublishPlanes();
    return true;
}

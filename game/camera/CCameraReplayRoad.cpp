/*
 * Films the vehicle in a replay from the roadside, from a helicopter or from the car itself.
 * Update first judges whether the running shot is over, then places a new one if Restart is set,
 * and after that moves the camera, picks the field of view and focus and returns true on a cut.
 * Position and TargetPoint carry a shot from its placing to later updates: in the vehicle's frame
 * for on-car shots, in local world space for the others. Without a vehicle nothing changes.
 */
#include "camera/CCameraReplayRoad.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "camera/ReplayCameraSettings.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

float g_roadCameraFocal = 10.0f;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDegrees = 0.017453292f;
constexpr float kRoadsideAhead = 0.9f;
constexpr float kRoadsideMinOffset = 5.0f;
constexpr float kRandUnit = 0.000030518044f;  // 2 / 65535
constexpr float kNear = 1.0f;
constexpr float kFar = 40000.0f;
constexpr float kCarNear = 0.1f;
constexpr float kCarFar = 1000.0f;
constexpr float kPassByFocus = 20.0f;
constexpr float kFocalRate = 19.999998f;
constexpr float kHelicoTurn = 0.00001f;
constexpr float kGoalRate = 0.49999952f;
constexpr float kAimTime = 10.0f;
constexpr float kFovTime = 4.0f;
constexpr float kFovFirstTime = 3.0f;

float Length3(const qvMathVec& v) { return std::sqrt(qvMathVec3DotScalar(v, v)); }
qvMathVec Point(const qvMathVec& p) { return qvMathVec{p.x, p.y, p.z, 1.0f}; }

// A fraction of the way between a and b, kept between the two; 0 when there is no way (b's span 0).
float Fraction(float d, float span) {
    // A span of 0 or less counts as the whole way. Beyond the span the result passes 1: 150 of 100
    // gives 1.5, which LerpClamped then holds at its end value.
    if (!(span > 0.0f)) {
        return 1.0f;
    }
    return d / span;
}
float LerpClamped(float a, float b, float t) {
    const float v = a + (b - a) * t;
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

float Uniform() { return GetCameraService().RandomUniform(); }
float UniformBetween(float a, float b) { return a + (b - a) * Uniform(); }

// The vehicle's rotation applied to a direction.
qvMathVec Rotate(const qvMathMatrix& frame, const qvMathVec& d) {
    return qvMathMat44TransformDir(qvMathVec{d.x, d.y, d.z, 0.0f}, frame);
}

qvMathVec AimOffset(const qvMathMatrix& frame, float angle, float radius) {
    return Rotate(frame, qvMathVec{std::cos(angle) * radius, 0.0f, std::sin(angle) * radius, 0.0f});
}

float WrapHeading(float h) {
    h = std::fmod(h, kTwoPi);
    if (h < 0.0f) {
        h += kTwoPi;
    }
    // A tiny negative angle plus a full turn can round to the full turn itself; returning 0 keeps
    // the result below kTwoPi.
    return h >= kTwoPi ? 0.0f : h;
}

}  // namespace

float ReplayRandomAround(float centre, float spread) {
    const float u1 = Uniform();
    const float u2 = Uniform();
    // Two uniform draws make a bell-shaped one (Box-Muller) with mean 0.5 and deviation 0.15, cut
    // to 0 to 1. A centre of 10 and a spread of 1 thus give 9 to 11, mostly near 10. Taking 1 - u1
    // keeps a draw of 0 away from log(0).
    const float c = std::clamp(0.5f + 0.15f * std::sqrt(-2.0f * std::log(1.0f - u1)) * std::cos(kTwoPi * u2), 0.0f,
                               1.0f);
    return centre + spread * (2.0f * c - 1.0f);
}

void CCameraReplayRoad::Activate() {
    ShotKind = 0;
    ShotSubKind = 0;
    SpringPos = SpringVel = qvMathVec{};
}

void CCameraReplayRoad::PlaceRoadside(const CameraVehicle& v, const ReplayCameraSettings& s) {
    const qvMathVec& c = v.displayFrame.row[3];
    const qvMathVec& f = v.displayFrame.row[2];
    const qvMathVec o = CameraWorldOrigin();
    const float ahead = s.swapLength * kRoadsideAhead;
    // The road query gets its point with the world origin added, so o goes on here and comes off
    // again in Position. The point lies 0.9 of swapLength ahead, 90 for 100, which leaves some
    // room before the distance at which Update ends the shot.
    qvMathVec p{c.x + f.x * ahead + o.x, c.y + o.y, c.z + f.z * ahead + o.z, 1.0f};
    qvMathVec across{1.0f, 0.0f, 0.0f, 0.0f};
    CameraQueries* queries = GetCameraService().queries;
    qvMathVec road;
    if (queries && queries->NearestRoadFrame(p, &road, &across)) {
        p = Point(road);
    }
    // The cosine favours low cameras: a draw of 0.5 goes only 0.29 of the way to the second
    // height.
    const float r = 1.0f - std::cos(Uniform() * kPi * 0.5f);
    const float h = ShotKind == kReplayShotWide ? LerpClamped(s.heights[1], s.heights[2], r)
                                                : LerpClamped(s.heights[0], s.heights[1], r);
    const float x = static_cast<float>(qvCRand() & 0xFFFF) * kRandUnit - 1.0f;
    // The sign of x picks the side of the road and its size the distance: with a width of 15, x =
    // -0.5 puts the camera 10 away on the negative side, and no draw brings it nearer than 5.
    const float width = LerpClamped(kRoadsideMinOffset, s.width, std::fabs(x));
    const float w = x < 0.0f ? -width : width;
    Position = qvMathVec{p.x + across.x * w - o.x, p.y + across.y * w + h - o.y, p.z + across.z * w - o.z, 1.0f};
}

void CCameraReplayRoad::PlaceHelicopter(const CameraVehicle& v, const ReplayCameraSettings& s) {
    const qvMathVec& c = v.displayFrame.row[3];
    const qvMathVec& f = v.displayFrame.row[2];
    // Heading 0 points along +Z and grows toward +X, as FlyHelicopter reads it back with sin and
    // cos.
    Heading = WrapHeading(std::atan2(f.x, f.z));
    FovTimer = ReplayRandomAround(kFovFirstTime, 1.0f);
    // FlyHelicopter tests for below 0 before it counts down, so the first step keeps this aim and
    // the next one draws a new goal.
    AimTimer = 0.0f;
    FovGoal = FovNow = s.helicoFov;
    AimAngleGoal = AimAngle = Uniform() * kTwoPi;
    AimRadiusGoal = AimRadius = UniformBetween(s.helicoAim.x, s.helicoAim.y);
    const qvMathVec aim = AimOffset(v.displayFrame, AimAngle, AimRadius);
    Position = qvMathVec{c.x + aim.x, c.y + aim.y + s.helicoHeight, c.z + aim.z, 1.0f};
    qvMathVec dir = v.linearVelocity;
    dir.w = 0.0f;
    // Below a speed of 1 the velocity gives no steady direction and could lead to a division by 0,
    // so the vehicle's forward is taken.
    dir = Length3(dir) < 1.0f ? qvMathVec{f.x, f.y, f.z, 0.0f} : qvMathVec3Scale(dir, 1.0f / Length3(dir));
    FlyVelocity = qvMathVec3Scale(dir, ReplayRandomAround(v.speed, v.speed * s.speedRatio));
}

void CCameraReplayRoad::PlaceOnCar(const CameraVehicle& v, const ReplayCameraSettings& s) {
    switch (ShotSubKind) {
        case kReplayOnCarWheel: {
            const int32_t count = std::max(v.wheelCount, 1);
            // Counting at least one wheel keeps the modulo from dividing by 0, and the min keeps
            // the index inside the array.
            const CameraVehicleWheel& wheel = v.wheels[std::min(qvCRand() % count, kCameraVehicleWheels - 1)];
            const float m = v.kind == 1 ? 2.0f : 1.0f;
            TargetPoint = qvMathVec{wheel.position.x, wheel.position.y + s.carWheelOffset[3], wheel.position.z, 1.0f};
            float x = m * s.carWheelOffset[0];
            if (wheel.side) {
                x = -x;
            }
            float z = wheel.end ? -s.carWheelOffset[2] : s.carWheelOffset[2];
            if (qvCRand() % 100 > 50) {
                z = -z;
            }
            const float y = s.carWheelOffset[3] + s.carWheelOffset[1];
            // This is in the vehicle's frame, as for the other on-car places: Update puts it
            // through displayFrame each time, so the camera rides along.
            Position = qvMathVec{TargetPoint.x + x, TargetPoint.y + y, TargetPoint.z + z, 1.0f};
            break;
        }
        case kReplayOnCarBody: {
            Position = Point(s.carOffsetPosition);
            if (qvCRand() % 100 > 50) {
                Position.x = -Position.x;
            }
            if (qvCRand() % 100 > 50) {
                Position.z = -Position.z;
            }
            TargetPoint = Point(s.carOffsetTarget);
            break;
        }
        default:
            Position = qvMathVec{2.0f, 1.0f, 0.0f, 1.0f};
            TargetPoint = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
            break;
    }
}

void CCameraReplayRoad::FlyHelicopter(const CameraVehicle& v, const ReplayCameraSettings& s, float dt) {
    const qvMathVec& c = v.displayFrame.row[3];
    const qvMathVec h{std::sin(Heading), 0.0f, std::cos(Heading), 0.0f};
    const qvMathVec side = qvMathVecNormalize(qvMathVec3Cross(qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, h));
    const qvMathVec offset = AimOffset(v.displayFrame, AimAngle, AimRadius);
    const qvMathVec aim{c.x + offset.x, c.y + s.helicoHeight, c.z + offset.z, 1.0f};
    qvMathVec d = qvMathVec3Sub(aim, Position);
    d.y = 0.0f;
    const float a = std::min(qvMathVec3DotScalar(d, h), s.helicoSpeeds[0]);
    const float b = std::min(qvMathVec3DotScalar(d, side), s.helicoSpeeds[1]);
    // Only the part along the heading, capped by helicoSpeeds[0], pushes the helicopter forward;
    // the sideways part b just turns it. Height is pulled straight toward the aim, and
    // helicoSpeed5 acts as drag.
    qvMathVec pull = qvMathVec3Scale(h, a);
    pull.y = aim.y - Position.y;
    pull = qvMathVec3Sub(pull, qvMathVec3Scale(FlyVelocity, s.helicoSpeed5));
    // The turn grows with speed, so a hovering helicopter keeps its heading: at speed 50 with b =
    // 100 the step is 0.05 radians.
    Heading = WrapHeading(Heading + Length3(FlyVelocity) * kHelicoTurn * b);
    FlyVelocity = qvMathVec3Add(FlyVelocity, qvMathVec3Scale(pull, dt));
    const float speed = Length3(FlyVelocity);
    const float top = std::max(s.helicoSpeeds[2], 0.0f);
    if (speed > top) {
        FlyVelocity = speed > 0.0f ? qvMathVec3Scale(FlyVelocity, top / speed) : qvMathVec{};
    }
    Position = Point(qvMathVec3Add(Position, qvMathVec3Scale(FlyVelocity, dt)));
    if (AimTimer < 0.0f) {
        AimAngleGoal = Uniform() * kTwoPi;
        AimRadiusGoal = UniformBetween(s.helicoAim.x, s.helicoAim.y);
        AimTimer = ReplayRandomAround(kAimTime, 1.0f);
    }
    if (FovTimer < 0.0f) {
        FovGoal = (Uniform() * 0.75f + 0.25f) * s.helicoFov;
        FovTimer = ReplayRandomAround(kFovTime, 1.0f);
    }
    AimTimer -= dt;
    FovTimer -= dt;
    AimAngle += (AimAngleGoal - AimAngle) * dt * kGoalRate;
    FovNow += (FovGoal - FovNow) * dt * kGoalRate;
    AimRadius += (AimRadiusGoal - AimRadius) * dt * kGoalRate;
}

void CCameraReplayRoad::MoveSpring(const CameraVehicle& v, const ReplayCameraSettings& s, float dt) {
    for (int32_t k = 0; k < 3; ++k) {
        float force = v.localAccel[k] * s.springForceScale[k];
        if (std::fabs(force) < s.springForceDeadZone[k]) {
            force = 0.0f;
        }
        force = std::clamp(force, -std::fabs(s.springForceClamping[k]), std::fabs(s.springForceClamping[k]));
        const float accel = (force - SpringVel[k] * s.springDamping[k] - SpringPos[k] * s.springRate[k]) *
                            s.springTimeScale;
        // Velocity is stepped first and the new value moves the position, which keeps the spring
        // steadier than the other order. A constant force comes to rest at force / springRate, so
        // 2 against 4 settles at 0.5 if the limits allow it.
        SpringVel[k] += accel * dt;
        SpringPos[k] += SpringVel[k] * dt;
        if (SpringPos[k] < s.springMinPosition[k]) {
            SpringPos[k] = s.springMinPosition[k];
            // The speed is cleared at a limit, or the spring would keep pressing against it.
            SpringVel[k] = 0.0f;
        } else if (SpringPos[k] > s.springMaxPosition[k]) {
            SpringPos[k] = s.springMaxPosition[k];
            SpringVel[k] = 0.0f;
        }
    }
}

bool CCameraReplayRoad::Update(bool, float dt, int32_t) {
    GSCamera& service = GetCameraService();
    if (!service.hasVehicle) {
        return false;
    }
    const CameraVehicle& v = service.vehicle;
    const ReplayCameraSettings& s = g_replayCameraSettings;
    const qvMathVec c = Point(v.displayFrame.row[3]);
    // EyeLocal is still the eye of the last update here, so ShotOver judges the view already
    // shown, not one placed below.
    const float d = Length3(qvMathVec3Sub(c, EyeLocal));
    // A span of 0 means every distance is past it: the shot has run out at once.
    const bool far = !(d <= s.swapLength);
    if (ShotKind == kReplayShotPassBy) {
        // Negative once the vehicle is behind the camera: looking along +Z at a target 10 away, a
        // car at -2 gives -20.
        const float facing = qvMathVec3DotScalar(qvMathVec3Sub(c, EyeLocal), qvMathVec3Sub(TargetLocal, EyeLocal));
        ShotOver = facing < 0.0f || far;
    } else if (ShotKind == kReplayShotHelicopter || ShotKind == kReplayShotOnCar) {
        ShotOver = false;
    } else {
        ShotOver = far;
    }
    bool cut = false;
    if (Restart) {
        // Must come before the placing: a pass-by shot keeps looking at this spot while the
        // vehicle drives on, but PlaceOnCar overwrites it with its own point.
        TargetPoint = c;
        Velocity = qvMathVec{};
        cut = true;
        if (ShotKind == kReplayShotHelicopter) {
            PlaceHelicopter(v, s);
        } else if (ShotKind == kReplayShotOnCar) {
            PlaceOnCar(v, s);
        } else {
            PlaceRoadside(v, s);
        }
        Restart = false;
    }
    if (ShotKind == kReplayShotHelicopter) {
        FlyHelicopter(v, s, dt);
    } else if (ShotKind == kReplayShotOnCar) {
        MoveSpring(v, s, dt);
    }
    qvMathVec eye = Position;
    qvMathVec target = c;
    if (ShotKind == kReplayShotPassBy) {
        target = TargetPoint;
    } else if (ShotKind == kReplayShotHelicopter) {
        TargetPoint = c;
    } else if (ShotKind == kReplayShotOnCar) {
        // The spring moves eye and target alike, so a jolt shifts the view without turning it.
        eye = qvMathMat44TransformPoint(qvMathVec3Add(Position, SpringPos), v.displayFrame);
        target = qvMathMat44TransformPoint(qvMathVec3Add(TargetPoint, SpringPos), v.displayFrame);
    }
    if (eye.x == target.x && eye.y == target.y && eye.z == target.z) {
        target.x = 1.0f;
    }
    SetEyeLocal(eye);
    SetTargetLocal(target);
    Up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};

    float nearPlane = kNear;
    float farPlane = kFar;
    const float along = Fraction(d, s.swapLength);
    float f = LerpClamped(s.fovNormal[0], s.fovNormal[1], along);
    switch (ShotKind) {
        case kReplayShotApproach: {
            const float e = Length3(qvMathVec3Sub(Position, c));
            // Narrows with distance so that the vehicle keeps roughly its size in the picture:
            // with fovZoom[0] = 60, a product e * fovZoom[1] of 1 gives about 47 degrees. The
            // lower limit in fovZoom[2] is applied last and wins.
            f = (kPi * 0.5f - std::atan(e * s.fovZoom[1])) * s.fovZoom[0];
            f = std::max(std::min(f, s.fovZoom[3]), s.fovZoom[2]);
            break;
        }
        case kReplayShotWide:
            f = LerpClamped(s.fovLarge[0], s.fovLarge[1], along);
            break;
        case kReplayShotHelicopter:
            f = FovNow;
            break;
        case kReplayShotOnCar:
            nearPlane = kCarNear;
            farPlane = kCarFar;
            if (ShotSubKind >= kReplayOnCarWheel && ShotSubKind <= kReplayOnCarClose) {
                f = s.fovCar;
            }
            break;
        default:
            break;
    }
    fov = f * kDegrees;
    cosHalf = std::cos(fov * 0.5f);
    sinHalf = std::sin(fov * 0.5f);
    tanHalf = std::tan(fov * 0.5f);
    NearPlane = nearPlane;
    FarPlane = farPlane;
    PublishPlanes();
    LookAtTarget();

    if (DofEnabled) {
        const float g = ShotKind == kReplayShotPassBy ? kPassByFocus : Length3(qvMathVec3Sub(TargetLocal, EyeLocal));
        // At a dt of 1/60 this closes about a third of the gap. The value is global and isn't
        // reset on a cut, so the focus glides from one shot to the next.
        g_roadCameraFocal += (g - g_roadCameraFocal) * dt * kFocalRate;
        Focale = g_roadCameraFocal;
        if (ShotKind == kReplayShotApproach) {
            PreFocaleRamp = s.dofZoom[1] - s.dofZoom[0];
            PostFocaleRamp = s.dofZoom[0];
        } else if (ShotKind == kReplayShotPassBy) {
            PreFocaleRamp = s.dofFixed[1] - s.dofFixed[0];
            PostFocaleRamp = s.dofFixed[0];
        } else {
            // The pair is read the other way round here: 2 and 10 give 2 before the focus and 8
            // after it, where the zoom and fixed pairs would give 8 and 2.
            PreFocaleRamp = s.dofNormal[0];
            PostFocaleRamp = s.dofNormal[1] - s.dofNormal[0];
        }
    }
    return cut;
}

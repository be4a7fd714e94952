// Placing a vehicle: moves of the chassis with or without a full reset, the fit to the ground under
// the wheels, teleports, and the scripted motion towards a target of the cut-scenes.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvPhysVehicle/qvPhysWheel.h"

using namespace qvPhysVehicleLocal;

namespace {

// Moves a vehicle's chassis and brings the state that depends on its place along. World matrices
// are first shifted into physics space by subtracting the origin, may then be fitted to the ground
// by rays under the wheels, and end in SetChassisPose, which updates the matrix, its inverse, the
// body and the phantom together. A full reset also clears drivetrain, contact and motion, while
// teleports set a new velocity after the pose. A vehicle that is not installed yet gets its matrix
// parked as pending. FollowTarget derives velocity and steering from successive targets, so it
// relies on the values its last call left behind.
constexpr float kFarFromOrigin = 8000.0f;
constexpr float kFarWarningSeconds = 10.0f;
constexpr int32_t kNeutralGear = 1;
constexpr float kPhantomHalfSize = 5.0f;
constexpr float kCastLift = 1.0f;    // the ground ray starts this far above a wheel's rest point
constexpr float kCastDepth = 10.0f;  // and ends this far below it
constexpr int32_t kOwnHitSkips = 4;  // hits on the vehicle's own bodies passed through per ray
constexpr float kOwnHitStep = 0.01f;
constexpr int32_t kMaxFitWheels = 4;
constexpr float kHandbrakeStartHold = 2.1f;
// Full steering is reached at a turn of 0.5 rad per second.
constexpr float kFollowSteeringGain = 2.0f;
// Share of the remaining difference closed per call, whatever dt is.
constexpr float kFollowSteeringSmoothing = 0.05f;
constexpr float kFollowSteeringRate = 2.0f;  // change of the steering per second
// Share of the speed that must point backwards before the motion counts as reversing.
constexpr float kFollowBackwards = 0.01f;
constexpr float kFollowStill = 0.001f;
constexpr float kFollowEngineStart = 0.25f;

RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
qvMathVec FromRb(const RbVec3& v) { return Vec(v.x, v.y, v.z); }

// The highest ground under a vertical ray: the closest hit that is not one of the vehicle's own
// bodies, or the flat ground's plane where it is higher.
bool CastGround(const qvPhysVehicle& v, const qvMathVec& from, const qvMathVec& to, qvMathVec& at) {
    RbWorld* world = v.bodyWorld;
    if (!world && v.bodyObject) {
        world = v.bodyObject->GetWorld();
    }
    bool found = false;
    qvMathVec start = from;
    for (int32_t i = 0; world && i <= kOwnHitSkips; ++i) {
        RbRayHit hit;
        if (!world->CastRay(ToRb(start), ToRb(to), v.collisionFilterInfo, hit)) {
            break;
        }
        const auto* body = hit.object;
        // A hit without an object counts as ground. The property test also catches other bodies
        // that carry this vehicle's pointer.
        const bool own = body && (body == v.bodyObject || body == v.chassisObject ||
                                  (body->GetProperty(kPhysPropertyVehicle) == reinterpret_cast<uintptr_t>(&v)));
        if (!own) {
            at = FromRb(hit.position);
            found = true;
            break;
        }
        // Restarts 1 cm below the hit so that the next ray does not strike the same surface again.
        start = Vec(hit.position.x, hit.position.y - kOwnHitStep, hit.position.z);
        if (start.y <= to.y) {
            break;
        }
    }
    const float flat = v.flatGroundHeight;
    // The plane counts only if the ray crosses its height, and it replaces a hit that lies lower.
    if (v.onFlatGround && from.y >= flat && to.y <= flat && (!found || at.y < flat)) {
        at = Vec(from.x, flat, from.z);
        found = true;
    }
    return found;
}

// Writes the fourth components itself, 0 for the axes and 1 for the position, whatever the inputs
// carry there.
void SetRows(qvMathMatrix& m, const qvMathVec& right, const qvMathVec& up, const qvMathVec& forward,
             const qvMathVec& position) {
    m.row[0] = Vec(right.x, right.y, right.z, 0.0f);
    m.row[1] = Vec(up.x, up.y, up.z, 0.0f);
    m.row[2] = Vec(forward.x, forward.y, forward.z, 0.0f);
    m.row[3] = Vec(position.x, position.y, position.z, 1.0f);
}

}  // namespace

// Changes the translation alone. With an origin of 4000 in x, a world x of 4010 becomes 10.
// Without a source, or when it reports no origin, the matrix passes through unchanged.
qvMathMatrix qvPhysVehicle::ToPhysicsSpace(const qvMathMatrix& matrix) const {
    qvMathMatrix m = matrix;
    qvMathVec origin;
    if (originSource && originSource(origin)) {
        m.row[3].x -= origin.x;
        m.row[3].y -= origin.y;
        m.row[3].z -= origin.z;
    }
    return m;
}

qvMathMatrix qvPhysVehicle::ToWorldSpace(const qvMathMatrix& matrix) const {
    qvMathMatrix m = matrix;
    qvMathVec origin;
    if (originSource && originSource(origin)) {
        m.row[3].x += origin.x;
        m.row[3].y += origin.y;
        m.row[3].z += origin.z;
    }
    return m;
}

// Expects a matrix already in physics space. Matrix and inverse have to change together, as a
// stale inverse would map points for the old place. The snapshot is published last, when the new
// pose is complete.
void qvPhysVehicle::SetChassisPose(const qvMathMatrix& matrix) {
    chassisMatrix = matrix;
    chassisMatrixInverse = qvPhysVehicleRigidInverse(matrix);
    if (bodyObject) {
        bodyObject->SetTransform(qvPhysToRbMatrix(matrix));
    }
    if (vehiclePhantom) {
        const qvMathVec& at = matrix.row[3];
        // A box of 10 m a side around the chassis position, aligned with the world axes.
        vehiclePhantom->SetAabb(RbVec3{at.x - kPhantomHalfSize, at.y - kPhantomHalfSize, at.z - kPhantomHalfSize},
                                RbVec3{at.x + kPhantomHalfSize, at.y + kPhantomHalfSize, at.z + kPhantomHalfSize});
    }
    PublishSnapshot();
}

// Returns whether a ray found ground, not whether the matrix changed: with three of four wheels
// over ground the result is true and the matrix stays as it was. Wheels after the fourth are
// ignored.
bool qvPhysVehicle::FitToGround(qvMathMatrix& matrix, uint8_t) {
    const qvPhysDrivetrain& d = drivetrain;
    const int32_t n = d.wheels ? std::min(d.wheelCount, kMaxFitWheels) : 0;
    qvMathVec hits[kMaxFitWheels];
    int32_t hitCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const qvMathVec& rest = d.wheels[i].restHubPosition;
        const qvMathVec p = PointTimes(Vec(rest.x, rest.y, rest.z, 1.0f), matrix);
        // The rays run along the world's vertical, not the chassis's, from 1 m above the rest
        // point to 10 m below it.
        if (CastGround(*this, Vec(p.x, p.y + kCastLift, p.z), Vec(p.x, p.y - kCastDepth, p.z), hits[i])) {
            ++hitCount;
        }
    }
    if (n < 2 || hitCount < n) {
        return hitCount > 0;  // a frame needs every wheel on the ground
    }
    // The chassis sits at half its height plus the suspension travel above the ground: the wheels
    // touch at full extension.
    const float halfHeight = 0.5f * d.bodySize[1];
    qvMathVec forward, right, up;
    if (n == 2) {
        // Two wheels give no side axis, so the roll comes from the up axis of the matrix passed
        // in, and only heading and pitch follow the ground. Wheel 0 is taken as the front one.
        forward = Normalised(Sub(hits[0], hits[1]));
        right = Normalised(Cross(matrix.row[1], forward));
        up = Normalised(Cross(forward, right));
    } else {
        // Front and rear axle midpoints give the forward axis, the two sides the side axis.
        qvMathVec axleMid[2] = {}, sideMid[2] = {};
        qvMathVec axleLocal[2] = {}, sideLocal[2] = {};
        int32_t axleCount[2] = {}, sideCount[2] = {};
        for (int32_t i = 0; i < n; ++i) {
            // Wheels 0 and 1 form the first axle, 2 and 3 the second; even and odd indices form
            // the two sides. With three wheels the groups still hold at least one wheel each, so
            // the divisions below never meet a zero count.
            const int32_t axle = std::min(i >> 1, 1);
            const int32_t side = i & 1;
            axleMid[axle] = Add(axleMid[axle], hits[i]);
            sideMid[side] = Add(sideMid[side], hits[i]);
            axleLocal[axle] = Add(axleLocal[axle], d.wheels[i].restHubPosition);
            sideLocal[side] = Add(sideLocal[side], d.wheels[i].restHubPosition);
            ++axleCount[axle];
            ++sideCount[side];
        }
        for (int32_t k = 0; k < 2; ++k) {
            axleMid[k] = Scale(axleMid[k], 1.0f / static_cast<float>(axleCount[k]));
            sideMid[k] = Scale(sideMid[k], 1.0f / static_cast<float>(sideCount[k]));
            axleLocal[k] = Scale(axleLocal[k], 1.0f / static_cast<float>(axleCount[k]));
            sideLocal[k] = Scale(sideLocal[k], 1.0f / static_cast<float>(sideCount[k]));
        }
        // The signs come from the wheels' rest positions, so the frame stays upright and facing
        // forward if the rear axle or the other side is listed first.
        const float forwardSign = axleLocal[0].z >= axleLocal[1].z ? 1.0f : -1.0f;
        const float sideSign = sideLocal[0].x >= sideLocal[1].x ? 1.0f : -1.0f;
        forward = Scale(Normalised(Sub(axleMid[0], axleMid[1])), forwardSign);
        const qvMathVec side = Scale(Normalised(Sub(sideMid[0], sideMid[1])), sideSign);
        up = Normalised(Cross(forward, side));
        // The measured side axis need not be square to the forward axis, so it is rebuilt from up
        // and forward.
        right = Normalised(Cross(up, forward));
    }
    if (Dot3(up, up) == 0.0f || Dot3(right, right) == 0.0f) {
        return true;  // wheels on one spot: no frame, the matrix stays
    }
    qvMathVec centre, local;
    for (int32_t i = 0; i < n; ++i) {
        const qvPhysWheel& wheel = d.wheels[i];
        // With a body height of 1.2 and a suspension travel of 0.2, this point lies 0.8 above the
        // hit along the up axis.
        centre = Add(centre, Add(hits[i], Scale(up, halfHeight + wheel.suspensionTravel)));
        local = Add(local, wheel.restHubPosition);
    }
    centre = Scale(centre, 1.0f / static_cast<float>(n));
    local = Scale(local, 1.0f / static_cast<float>(n));
    // Steps back from the wheels' centre to the chassis origin. The mean rest height is left out,
    // because the height is already set by the half height and the travel above.
    const qvMathVec position = Sub(Sub(centre, Scale(right, local.x)), Scale(forward, local.z));
    SetRows(matrix, right, up, forward, position);
    return true;
}

// chassisMatrix is already in physics space, so it is not converted again. If the fit fails, the
// same pose is set once more.
void qvPhysVehicle::PlaceOnGround() {
    if (!IsLive()) {
        return;
    }
    qvMathMatrix m = chassisMatrix;
    FitToGround(m, 1);
    SetChassisPose(m);
}

// Takes a world matrix and always tries the ground fit. The wheels' hub positions are left alone,
// unlike in ApplyTransform with placeOnGround.
void qvPhysVehicle::PlaceAtMatrixKeepWheels(const qvMathMatrix& matrix) {
    if (!IsLive()) {
        return;
    }
    qvMathMatrix m = ToPhysicsSpace(matrix);
    FitToGround(m, 1);
    SetChassisPose(m);
    lastPlacedMatrix = m;
    ComputeGroundOffset(groundOffset, nullptr);
    RecastSoon();
}

// Sets the pose without touching velocity or lastPlacedMatrix; callers that need these changed do
// so afterwards. A nonzero physicsSpace means the origin has been subtracted already and must not
// be subtracted twice.
void qvPhysVehicle::ApplyTransform(const qvMathMatrix& matrix, uint8_t placeOnGround, uint8_t groundArgument,
                                   uint8_t physicsSpace) {
    if (!IsLive()) {
        return;
    }
    qvMathMatrix m = physicsSpace ? matrix : ToPhysicsSpace(matrix);
    if (placeOnGround) {
        for (int32_t i = 0; drivetrain.wheels && i < drivetrain.wheelCount; ++i) {
            // The fit assumes fully extended wheels, so the hubs go back to their rest positions
            // with it.
            drivetrain.wheels[i].hubPosition = drivetrain.wheels[i].restHubPosition;
        }
        FitToGround(m, groundArgument);
    }
    const qvMathVec& at = m.row[3];
    // Measured after the origin is subtracted, so a place far out in the world does not raise the
    // timer if the origin is near it.
    if (!isPaused && std::sqrt(Dot3(at, at)) > kFarFromOrigin) {
        physicsWarningTimer = kFarWarningSeconds;
    }
    SetChassisPose(m);
    RecastSoon();
}

void qvPhysVehicle::ResetAtTransform(const qvMathMatrix& matrix, uint8_t resetWheels, uint8_t pickGear) {
    if (!IsLive()) {
        return;
    }
    // The road contact starts again: casts at once, no smoothing from the old place, the wheel shapes'
    // filters switched again.
    ResetRoadContact();
    wheelTouch = 1;
    drivetrain.Reset();
    for (int32_t i = 0; drivetrain.wheels && i < drivetrain.wheelCount; ++i) {
        drivetrain.wheels[i].hubPosition = drivetrain.wheels[i].restHubPosition;
    }
    // resetWheels decides here whether the pose is fitted to the ground; the hubs were put back
    // above in either case.
    ApplyTransform(matrix, resetWheels, pickGear, 0);
    const qvMathVec still;
    SetVelocity(still, &still, pickGear, -1);
    followVelocity = followAcceleration = qvMathVec{};
    // Set after SetVelocity, so the reset ends in neutral whatever that call did with pickGear.
    drivetrain.gearboxState = 0;
    drivetrain.gear = kNeutralGear;
    // Copied from the chassis and not from the argument, so it holds the pose after the origin
    // shift and the ground fit.
    lastPlacedMatrix = chassisMatrix;
    if (!drivetrain.automaticShift) {
        handbrakeLatched = 1;  // a manual car starts with the handbrake on
        handbrakeHoldTime = kHandbrakeStartHold;
    }
    bodyPitchAngle = bodyRollAngle = 0.0f;
    // The car state sees the new place at once, not only at the next read-back, and in the read-back's
    // physics space (its readers add the world origin themselves).
    if (qvPhysCarRecord* car = bodyObject ? reinterpret_cast<qvPhysCarRecord*>(
                                                static_cast<uintptr_t>(bodyObject->GetProperty(kPhysPropertyGameOwner)))
                                          : nullptr) {
        car->motionMatrix = chassisMatrix;
    }
    if (vehiclePhantom && vehiclePhantom->GetWorld()) {
        // Coming through SetTransformLocked, this asks for physicsLock again on the same thread,
        // so the lock has to allow nesting.
        OptionalLock hold(physicsLock, true);
        vehiclePhantom->GetWorld()->RemovePhantom(vehiclePhantom);
    }
}

void qvPhysVehicle::SetTransform(const qvMathMatrix& matrix, uint8_t resetWheels) {
    if (slotIndex == -1) {
        return;
    }
    // Before installation the request is only stored, still as the matrix the caller passed. A
    // second call replaces the first.
    if (!isInstalled) {
        pendingMatrix = matrix;
        lastPlacedMatrix = matrix;
        transformRequested = 1;
        pendingReset = resetWheels;
        pendingFullReset = 1;
        ComputeGroundOffset(groundOffset, matrix);
        return;
    }
    ResetAtTransform(matrix, resetWheels, 1);
    // Drops a request parked earlier, which would otherwise move the vehicle back over this newer
    // place.
    transformRequested = 0;
}

void qvPhysVehicle::SetTransformLocked(const qvMathMatrix& matrix, uint8_t resetWheels) {
    OptionalLock hold(physicsLock, true);
    SetTransform(matrix, resetWheels);
}

// Pose, velocity and wheel heights change under one lock, so another holder of that lock does not
// see the new place with the old speed. pickGear goes to the velocity call alone; the ground
// argument is fixed at 1.
void qvPhysVehicle::TeleportLocked(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                                   uint8_t placeOnGround, uint8_t pickGear, const float* wheelOffsets) {
    OptionalLock hold(physicsLock, true);
    ApplyTransform(matrix, placeOnGround, 1, 0);
    SetVelocity(linear, angular, pickGear, -1);
    SetWheelHeights(wheelOffsets);
}

// Takes no lock itself. The one flag groundAndGear serves both the ground fit and the velocity
// call.
void qvPhysVehicle::Teleport(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                             uint8_t placeOnGround, uint8_t groundAndGear, const float* wheelOffsets) {
    ApplyTransform(matrix, placeOnGround, groundAndGear, 0);
    SetVelocity(linear, angular, groundAndGear, -1);
    SetWheelHeights(wheelOffsets);
}

// Passes 0 for the gear flag and leaves the wheel heights as they are.
void qvPhysVehicle::Teleport(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                             uint8_t placeOnGround) {
    ApplyTransform(matrix, placeOnGround, 1, 0);
    SetVelocity(linear, angular, 0, -1);
}

// Needs restart on the first call of a motion or after a jump; otherwise the difference to the old
// target becomes a huge velocity. Positions are compared in world space, before the origin is
// subtracted, so a shift of the origin between calls does not look like movement.
void qvPhysVehicle::FollowTarget(const qvMathMatrix& target, uint8_t restart, float dt,
                                 const qvMathMatrix* wheelMatrices, const qvMathMatrix* wheelMatricesSecond) {
    if (!IsLive()) {
        return;
    }
    OptionalLock hold(physicsLock, true);
    const qvMathVec position = Vec(target.row[3].x, target.row[3].y, target.row[3].z);
    const qvMathVec forward = Vec(target.row[2].x, target.row[2].y, target.row[2].z);
    if (restart) {
        followPreviousPosition = position;
        followPreviousForward = forward;
        followVelocity = followAcceleration = qvMathVec{};
        followSteering = 0.0f;
    }
    qvMathVec velocity = dt > 0.0f ? Scale(Sub(position, followPreviousPosition), 1.0f / dt) : qvMathVec{};
    followAcceleration = dt > 0.0f ? Scale(Sub(velocity, followVelocity), 1.0f / dt) : qvMathVec{};

    // Steering from the turn of the forward axis about the vertical (towards the right axis is positive).
    const float yaw = std::atan2(Cross(followPreviousForward, forward).y,
                                 followPreviousForward.x * forward.x + followPreviousForward.z * forward.z);
    float wanted = dt > 0.0f ? yaw / dt * kFollowSteeringGain : 0.0f;
    // Uses the direction found by the previous call. In reverse, turning the nose the same way
    // takes the opposite steering.
    if (driveDirection < 0) {
        wanted = -wanted;
    }
    wanted = std::clamp(wanted, -1.0f, 1.0f);
    float steering = followSteering + (wanted - followSteering) * kFollowSteeringSmoothing;
    const float step = kFollowSteeringRate * std::max(dt, 0.0f);
    // At 60 steps per second the change is limited to 0.033. A difference of 0.5 moves the
    // steering by 0.025, while a difference of 1 would give 0.05 and is cut to 0.033.
    steering = std::clamp(std::clamp(steering, followSteering - step, followSteering + step), -1.0f, 1.0f);
    followSteering = steering;
    drivetrain.steeringInput = steering;
    // The control gets the same value as the drivetrain, so a later read of the control finds this
    // steering.
    SetControlValue(kControlSteering, steering);

    const float speed = std::sqrt(Dot3(velocity, velocity));
    if (speed < kFollowStill) {
        driveDirection = 1;
        velocity = qvMathVec{};
    } else {
        // At 10 m/s the forward component must fall below -0.1 m/s, so a nearly sideways motion
        // does not flip the direction back and forth.
        driveDirection = Dot3(velocity, forward) < -kFollowBackwards * speed ? -1 : 1;
    }
    if (qvPhysEngine* e = drivetrain.engine) {
        if (e->state == kEngineOff || e->state == kEngineCranking) {
            // A vehicle moved faster than 0.25 m/s gets a running engine at once, without
            // cranking. Below that its speed is held at zero.
            if (speed > kFollowEngineStart) {
                e->state = kEngineRunning;
            } else {
                e->speed = 0.0f;
                if (e->state == kEngineCranking) {
                    e->throttle = 1.0f;
                }
            }
        }
    }

    if (!wheelMatrices && !wheelMatricesSecond) {
        PlaceAtMatrixKeepWheels(target);
    } else {
        const qvMathMatrix m = ToPhysicsSpace(target);
        // With wheel matrices given, the target is used exactly as it is; a ground fit would shift
        // the chassis away from the wheels' animation.
        SetChassisPose(m);
        lastPlacedMatrix = m;
        // UpdatePedals skips the automatic drive direction states while this is set, so they do
        // not work against the scripted motion.
        keyframedRequested = 1;
        for (int32_t i = 0; wheelStates && i < drivetrain.wheelCount; ++i) {
            // Two matrices lie one after the other from this offset, one per source array. The
            // arrays need an entry for each wheel; if one array is null, its place keeps the old
            // matrix.
            uint8_t* state = wheelStates[i].bytes + kWheelStateMatrixOffset;
            if (wheelMatrices) {
                std::memcpy(state, &wheelMatrices[i], sizeof(qvMathMatrix));
            }
            if (wheelMatricesSecond) {
                std::memcpy(state + sizeof(qvMathMatrix), &wheelMatricesSecond[i], sizeof(qvMathMatrix));
            }
        }
    }
    // Gives the body the velocity that matches the move, so it is not a chassis that jumps while
    // standing still.
    SetVelocity(velocity, nullptr, 1, -1);
    // Stored last, since the differences above need the values of the previous call.
    followPreviousPosition = position;
    followPreviousForward = forward;
    followVelocity = velocity;
}

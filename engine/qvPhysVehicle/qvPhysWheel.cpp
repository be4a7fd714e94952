/*
 * Simulates one wheel: hub travel becomes load, load and slip become tyre forces, and torques
 * become spin. UpdateFrame supplies the axes and contact point that the load and force passes
 * read. UpdateSuspension turns hub height into spring and damper force, and UpdateLoad joins
 * antiRollForce to it and bounds the result. Integrate then computes the tyre forces, wears and
 * heats the tyre, limits the brake and drive torques and advances spinSpeed. Results stay in the
 * wheel's own fields, so a call made out of order works with values left from before.
 */
#include "qvPhysVehicle/qvPhysWheel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"

namespace {

constexpr float kMaxSuspensionSpeed = 5.0f;   // m/s: one jolt of the road never reads faster
constexpr float kSuspensionSmoothing = 0.75f; // share of the previous speed kept each step
constexpr float kRestSpeed = 0.1f;            // wear and temperature see no slip below it
constexpr float kMinWearSlip = 2.0f;          // a rolling tyre still wears and heats as at this slip
constexpr float kNoBrake = 0.1f;              // N.m: below it the brake is off
constexpr float kNoDrive = 1.0f;              // N.m: below it the wheel may roll free
constexpr float kTractionCutting = 10.0f;     // N.m of cut that counts as cutting
constexpr float kEngineBrakeSlipShare = -0.5f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kGravity = 9.81f;             // m/s2: the load over it is the mass the wheel carries
constexpr float kSlideTakenPerStep = 0.5f;    // share of the side slide the tyre may take away in a step

// Takes its limits in either order, because coldGrip and hotGrip may lie above or below 1:
// ClampBetween(0.5, 1, 0.8) gives 0.8.
float ClampBetween(float v, float a, float b) { return std::min(std::max(v, std::min(a, b)), std::max(a, b)); }
// Zero counts as backwards, so the result is never 0 and a slip target multiplied by it keeps a
// direction.
float Sign(float spin) { return spin > 0.0f ? 1.0f : -1.0f; }
// Fades the anti-lock spin target out below 1 m/s: at 0.4 m/s 40 % of it is left, and at a
// standstill it is 0, so the brake can hold the wheel.
float SpeedWeight(float vLong) { return std::min(1.0f, std::fabs(vLong)); }

qvMathVec Along(const qvMathVec& axis, float magnitude) { return qvMathVec3Scale(axis, magnitude); }

// An axis of the wheel's frame with its part along the contact normal removed.
qvMathVec OnGround(const qvMathVec& axis, const qvMathVec& normal) {
    // The normal must have unit length for this to remove exactly the part along it. An axis
    // parallel to the normal leaves nothing and is returned unchanged.
    qvMathVec flat = qvMathVec3Sub(axis, qvMathVec3Scale(normal, qvMathVec3DotScalar(axis, normal)));
    const float length = std::sqrt(qvMathVec3DotScalar(flat, flat));
    return length > 0.0f ? qvMathVec3Scale(flat, 1.0f / length) : axis;
}

qvMathVec Normalised3(const qvMathVec& v) {
    const float length = std::sqrt(qvMathVec3DotScalar(v, v));
    return length > 0.0f ? qvMathVec3Scale(v, 1.0f / length) : v;
}

}  // namespace

void qvPhysWheel::Create() {
    *this = qvPhysWheel{};
    // This wipes the member initialisers too, so a field that has to start at something other than
    // zero, such as groundNormal or wearGrip, must be set below or in Reset.
    memset(static_cast<void*>(this), 0, sizeof *this);
    tyre.peakTableCount = kTyreDefaultPeakSteps;
    coldGrip = 1.0f;
    hotGrip = 1.0f;
    reactionScale = 1.0f;
    lateralSlipTorqueLoss = 1.0f;
    minLongSpeed = kWheelMinSpeedDefault;
    minLatSpeed = kWheelMinSpeedDefault;
    minSpinSpeed = kWheelMinSpeedDefault;
    Reset();
}

// Takes its starting state from restHubPosition, optimalTemperature and inertia. These are still
// zero when Create calls it, so it has to run again once the set-up has filled them in.
void qvPhysWheel::Reset() {
    // Agrees with the hubPosition set further down, so the first UpdateSuspension does not read
    // the rest height as a jolt.
    previousSuspensionPosition = restHubPosition.y;
    suspensionSpeed = 0.0f;
    suspensionSpeedRaw = 0.0f;
    spinSpeed = 0.0f;
    rotationAngle = 0.0f;
    clampedSlipRatio = clampedSlipAngle = slipRatioNorm = slipAngleNorm = 0.0f;
    combinedSlip = combinedSlipRaw = 0.0f;
    load = 0.0f;
    suspensionForce = springForce = damperForce = antiRollForce = 0.0f;
    longitudinalSpeed = lateralSpeed = 0.0f;
    chassisContactVelocity = qvMathVecZero;
    longitudinalForce = lateralForce = rollingForceLong = rollingForceLat = 0.0f;
    driveTorque = brakeTorque = handbrakeTorque = 0.0f;
    reactionTorque = appliedBrakeTorque = resistTorque = tractionCutTorque = 0.0f;
    angularAcceleration = 0.0f;
    spinScale = 1.0f;
    temperature = optimalTemperature;
    temperatureGrip = 1.0f;
    wearGrip = 1.0f;
    wheelMatrix = qvMathMatrix{};
    steerFrame = qvMathMatrix{};
    upAxis = rollAxis = contactPoint = qvMathVecZero;
    effectiveInertia = inertia;
    suspensionScale = 1.0f;
    longGripScale = 1.0f;
    rollingResistance = 0.0f;
    // Reset switches both aids on, so a caller that wants them off has to clear the flags
    // afterwards.
    absActive = 1;
    tractionActive = 1;
    canRollFree = 1;
    groundNormal = qvMathVecAxisY;
    hubPosition = restHubPosition;
    contactVelocity = qvMathVecZero;
    suspensionForceVector = lateralForceVector = longitudinalForceVector = qvMathVecZero;
    suspensionForcePoint = qvMathVecAxisW;
    previousContactPoint = qvMathVecAxisW;
}

void qvPhysWheel::UpdateSuspension(float dt) {
    const float height = hubPosition.y;
    const float raw = dt > 0.0f ? std::clamp((height - previousSuspensionPosition) / dt, -kMaxSuspensionSpeed,
                                             kMaxSuspensionSpeed)
                                : 0.0f;
    suspensionSpeedRaw = raw;
    previousSuspensionPosition = height;
    load = 0.0f;
    // From a standstill, a steady raw speed of 4 m/s reads as 1 m/s after one step and 1.75 m/s
    // after two.
    suspensionSpeed = kSuspensionSmoothing * suspensionSpeed + (1.0f - kSuspensionSmoothing) * raw;
    const float spring = springRate * (height - restLength);
    const float v = suspensionSpeed;
    // A rising hub is bump, a falling one rebound. The coefficient switches at the threshold
    // without blending, so the damper force steps there if the slow and fast values differ.
    float coefficient = bumpDamping;
    if (v < -dampingSpeedThreshold) {
        coefficient = fastReboundDamping;
    } else if (v < 0.0f) {
        coefficient = reboundDamping;
    } else if (v >= dampingSpeedThreshold) {
        coefficient = fastBumpDamping;
    }
    float damper = coefficient * v;
    // The two then cancel exactly: a spring force of 1000 N with a damper force of -1500 N becomes
    // 1000 and -1000.
    if (damper < 0.0f && std::fabs(damper) > spring) {
        damper = -spring;  // the damper never pulls the wheel harder than the spring pushes
    }
    const float scale = hasContact ? suspensionScale : 1.0f;
    springForce = scale * spring;
    damperForce = scale * damper;
    suspensionForce = springForce + damperForce;
}

void qvPhysWheel::UpdateLoad() {
    // minLoad is applied last, so it wins if the bounds cross. Only load is bounded: the force
    // vector below is built from the unbounded forces.
    load = std::max(suspensionForce + antiRollForce, 0.0f);
    load = std::min(load, maxLoad);
    load = std::max(load, minLoad);
    const qvMathVec& direction = hasContact ? groundNormal : steerFrame.row[1];
    suspensionForceVector = Along(direction, suspensionForce - antiRollForce);
    suspensionForcePoint = contactPoint;
}

// Projects the contact velocity on the wheel's axes, derives slip from it and looks up the tyre's
// forces for that slip and load. The early return leaves the clamped slips alone, which is why
// Integrate zeroes them before the call.
void qvPhysWheel::ComputeTyreForces(const qvMathMatrix& R) {
    longitudinalSpeed = qvMathVec3DotScalar(contactVelocity, wheelMatrix.row[2]);
    lateralSpeed = qvMathVec3DotScalar(contactVelocity, wheelMatrix.row[0]);
    chassisContactVelocity = {qvMathVec3DotScalar(R.row[0], contactVelocity),
                              qvMathVec3DotScalar(R.row[1], contactVelocity),
                              qvMathVec3DotScalar(R.row[2], contactVelocity), 0.0f};
    // All three speeds must be low: a locked wheel sliding at 2 m/s has no spin but still needs
    // its tyre forces.
    const bool atRest = std::fabs(longitudinalSpeed) < minLongSpeed && std::fabs(lateralSpeed) < minLatSpeed &&
                        std::fabs(spinSpeed) < minSpinSpeed;
    if (atRest || load <= 0.0f) {
        longitudinalForce = lateralForce = rollingForceLong = rollingForceLat = 0.0f;
        tyreActive = 0;
        previousContactPoint = contactPoint;
        return;
    }
    tyreActive = 1;
    const float vLong = longitudinalSpeed;
    const float vLat = lateralSpeed;
    const float kappa = qvPhysTyreSlipRatio(radius, vLong, vLat, spinSpeed);
    float alpha = qvPhysSlipAngle(vLong, vLat) * kDegreesPerRadian;
    // The tyre is evaluated as if on the reference side: 3 degrees on the other side goes in as
    // -3, and the side force and slip angles are flipped back through mirror.
    if (side != 1) {
        alpha = -alpha;
    }
    const qvPhysTyreForces f = tyre.GetCombinedForces(alpha, kappa, 0.0f, load);
    // The wear and temperature grips date from the previous sub-step, since Integrate updates them
    // after the forces.
    const float grip = wearGrip * temperatureGrip * surfaceGrip * longGripScale;
    lateralForce = f.lateral * lateralGrip * grip;
    longitudinalForce = f.longitudinal * grip;
    if (std::fabs(brakeTorque) > 1.0f) {
        longitudinalForce *= brakeLongGrip;
        lateralForce *= brakeLatGrip;
    }
    rollingForceLat = -std::fabs(vLat) * vLat * load * rollingResistance;
    rollingForceLong = std::fabs(vLong) * vLong * load * rollingResistance;
    const float mirror = side != 1 ? -1.0f : 1.0f;
    lateralForce *= mirror;
    clampedSlipAngle = f.slipAngleClamped * mirror;
    slipAngleNorm = f.slipAngleNorm * mirror;
    clampedSlipRatio = f.slipRatioClamped;
    slipRatioNorm = f.slipRatioNorm;
    previousContactPoint = contactPoint;
}

// Has to run after Integrate, which rebuilds the lateralForceVector scaled here.
void qvPhysWheel::LimitToSlide(float dt) {
    const float side = lateralForce + rollingForceLat;
    if (dt <= 0.0f || side * lateralSpeed >= 0.0f) {
        return;  // no slide, or a push along it: nothing that could overshoot a standstill
    }
    // A load of 3924 N is 400 kg; sliding at 0.05 m/s with dt = 1/60 s it allows 0.5 * 400 * 0.05
    // * 60 = 600 N, so a side force of 2400 N is scaled by 0.25.
    const float most = kSlideTakenPerStep * (load / kGravity) * std::fabs(lateralSpeed) / dt;
    if (std::fabs(side) <= most) {
        return;
    }
    const float scale = most / std::fabs(side);
    lateralForce *= scale;
    rollingForceLat *= scale;
    // The vector carries the sum of both side forces, so the same factor keeps it in agreement
    // with them.
    lateralForceVector = qvMathVec3Scale(lateralForceVector, scale);
}

void qvPhysWheel::UpdateWearAndTemperature(float h) {
    combinedSlip = std::sqrt(clampedSlipAngle * clampedSlipAngle + clampedSlipRatio * clampedSlipRatio);
    combinedSlipRaw = std::sqrt(slipAngleNorm * slipAngleNorm + slipRatioNorm * slipRatioNorm);
    if (std::fabs(longitudinalSpeed) < kRestSpeed && std::fabs(lateralSpeed) < kRestSpeed &&
        std::fabs(spinSpeed) < kRestSpeed) {
        combinedSlip = 0.0f;
    }
    // The floor also applies at rest and in the air, where the slip is 0. Heating goes with the
    // square, so a slip of 4 heats four times as fast as the floor of 2.
    const float s = std::max(kMinWearSlip, combinedSlip);
    wearGrip = std::max(minWearGrip, wearGrip - wearRate * s * h);
    temperature += ((ambientTemperature - temperature) * coolRate + heatRate * s * s) * h;
    temperature = ClampBetween(temperature, minTemperature, maxTemperature);
    // Grip runs linearly from coldGrip at minTemperature to 1 at the optimum, then to hotGrip at
    // maxTemperature. With limits 20 and 80 and a coldGrip of 0.8, a tyre at 50 gets 0.9.
    if (temperature < optimalTemperature) {
        const float span = optimalTemperature - minTemperature;
        const float t = span > 0.0f ? (temperature - minTemperature) / span : 1.0f;
        temperatureGrip = ClampBetween(coldGrip + (1.0f - coldGrip) * t, 1.0f, coldGrip);
    } else {
        const float span = maxTemperature - optimalTemperature;
        const float t = span > 0.0f ? (temperature - optimalTemperature) / span : 0.0f;
        temperatureGrip = ClampBetween(1.0f + (hotGrip - 1.0f) * t, 1.0f, hotGrip);
    }
}

// Each limiter below works out the torque that would bring the spin to its target within h and
// compares the applied torque with it. Both h and radius are divisors, so neither may be zero.
void qvPhysWheel::Integrate(float h, const qvMathMatrix& R) {
    clampedSlipAngle = clampedSlipRatio = 0.0f;
    longitudinalForce = lateralForce = 0.0f;
    longitudinalForceVector = lateralForceVector = qvMathVecZero;
    if (hasContact) {
        ComputeTyreForces(R);
    } else {
        tyreActive = 0;
        rollingForceLong = rollingForceLat = 0.0f;
    }
    UpdateWearAndTemperature(h);

    const float I = effectiveInertia;
    const float r = radius;
    const float vLong = longitudinalSpeed;
    const float vLat = lateralSpeed;
    float omega = spinSpeed;
    const float s = Sign(omega);
    // The tyre never drives the wheel past free rolling within one sub-step.
    float tyreTorque = -longitudinalForce * r;
    // At 30 m/s and radius 0.3 free rolling is 100 rad/s; from 99 with inertia 1 and h = 0.001 the
    // match is 1000 N.m, so a tyre torque of 1500 is held to 1000.
    const float matchTorque = (vLong / r - omega) / h * I;
    if ((matchTorque > 0.0f && tyreTorque > matchTorque) || (matchTorque < 0.0f && tyreTorque < matchTorque)) {
        tyreTorque = matchTorque;
    }
    float brake = handbrakeTorque + brakeTorque;
    resistTorque = rollingForceLong * s * r + tyreTorque;
    spinScale = 1.0f;

    const float alpha = qvPhysSlipAngle(vLong, vLat);
    float targetSpin = 0.0f;  // without anti-lock the brake may lock the wheel
    if (absActive) {
        const float kappa = -s * tyre.GetPeakSlipRatio(load, alpha) * absSlipScale;
        targetSpin = qvPhysTyreSpinForSlip(kappa, r, vLong, vLat) * SpeedWeight(vLong);
    }
    // The torque still needed to reach targetSpin after the tyre and the drive have acted. With
    // those at 0, spin 100, target 95, inertia 1 and h = 0.01 it is -500, so a brake of -3000
    // becomes -500. A brake that would push away from the target becomes 0.
    const float lockTorque = (targetSpin - omega) / h * I - (resistTorque + driveTorque);
    if (brake > 0.0f) {
        brake = lockTorque < 0.0f ? 0.0f : std::min(brake, lockTorque);
    } else {
        brake = lockTorque > 0.0f ? 0.0f : std::max(brake, lockTorque);
    }

    if (engineBrakeControlActive && driveTorque < 0.0f && omega > 0.0f && vLong > 1.0f) {
        const float kappa = kEngineBrakeSlipShare * tyre.GetPeakSlipRatio(load, alpha);
        const float limitSpin = qvPhysTyreSpinForSlip(kappa, r, vLong, vLat) * SpeedWeight(vLong);
        const float need = (limitSpin - omega) / h * I - (resistTorque + driveTorque);
        // Engine braking is eased towards zero but never turned into drive: -300 with a need of
        // 120 becomes -180, with a need of 400 it becomes 0. This overwrites driveTorque, so the
        // steps below use the eased value.
        if (need > 0.0f) {
            driveTorque = std::min(driveTorque + need, 0.0f);
        }
    }

    float cut = 0.0f;
    if (tractionActive) {
        tractionState = 1;
        const float kappa = s * tyre.GetPeakSlipRatio(load, alpha) * tractionSlipScale;
        const float target = qvPhysTyreSpinForSlip(kappa, r, vLong, vLat);
        const float k = GetDrivingGlobals().tractionTargetFilter;
        // k is the share of the old target that is kept: with k = 0.8, an old target of 100 and a
        // new one of 110 give 102.
        tractionTargetSpin = target * (1.0f - k) + k * tractionTargetSpin;
        const float need = (tractionTargetSpin - omega) / h * I - (resistTorque + driveTorque);
        if (driveTorque > 0.0f && omega > 0.0f) {
            cut = need > 0.0f ? 0.0f : need - driveTorque;
        } else if (driveTorque < 0.0f && omega < 0.0f) {
            cut = need < 0.0f ? 0.0f : std::min(need, -driveTorque);
        }
        tractionCutTorque = cut;
        if (std::fabs(cut) > kTractionCutting) {
            tractionState = 2;
        }
    } else {
        tractionState = 0;
        // Following the real spin while the control is off lets the filter start from there when
        // it is switched on.
        tractionTargetSpin = omega;
        tractionCutTorque = 0.0f;
    }
    appliedBrakeTorque = brake;

    // A coasting wheel is pinned to the road speed instead of being integrated from slip. This
    // comes before the force vectors are built, so they see the zeroed longitudinalForce.
    if (std::fabs(brake) < kNoBrake && std::fabs(driveTorque) <= kNoDrive && canRollFree) {
        longitudinalForce = 0.0f;
        resistTorque = 0.0f;
        omega = vLong / r;
    }

    if (hasContact) {
        qvMathVec forward = wheelMatrix.row[2];
        qvMathVec sideways = wheelMatrix.row[0];
        if (std::fabs(brake) >= kNoBrake) {
            forward = OnGround(forward, groundNormal);
            sideways = OnGround(sideways, groundNormal);
        }
        longitudinalForceVector = Along(forward, longitudinalForce + rollingForceLong);
        lateralForceVector = Along(sideways, lateralForce + rollingForceLat);
    }

    const float loss = lateralSlipTorqueLoss;
    // With a loss of 0.4, a clamped slip angle of 1 gives 0.8, and from 2 upwards the factor stays
    // at 0.6. driveTorque is added outside this scaling.
    const float m = ClampBetween(1.0f - 0.5f * std::fabs(clampedSlipAngle) * loss, 1.0f - loss, 1.0f);
    reactionTorque = (cut + brake + resistTorque) * reactionScale * m;
    angularAcceleration = I != 0.0f ? (reactionTorque + driveTorque) / I : 0.0f;
    omega = (omega + angularAcceleration * h) * spinScale;
    spinSpeed = omega;
    rotationAngle += omega * h;
    // One subtraction is enough as long as the wheel turns less than a full turn in a sub-step.
    if (rotationAngle > kTwoPi) {
        rotationAngle -= kTwoPi;
    }
}

void qvPhysWheel::UpdateFrame(const qvMathMatrix& chassisMatrix) {
    qvMathMatrix local;
    qvMathMatrixSetRotationY(local, toe + steerAngle);
    local.row[3] = {hubPosition.x, hubPosition.y, hubPosition.z, 1.0f};
    qvMathMatrixMultiply(steerFrame, local, chassisMatrix);
    // steerFrame keeps the axes as steered, while wheelMatrix gets its forward axis rebuilt at
    // right angles to the ground normal. rollAxis is the same cross product in the opposite order,
    // so it points against that forward axis.
    wheelMatrix = steerFrame;
    contactPoint = qvMathMat44TransformPoint({0.0f, -radius, 0.0f, 1.0f}, steerFrame);
    upAxis = groundNormal;
    rollAxis = Normalised3(qvMathVec3Cross(upAxis, wheelMatrix.row[0]));
    wheelMatrix.row[2] = Normalised3(qvMathVec3Cross(wheelMatrix.row[0], upAxis));
}

// The per-step update of a vehicle: controls, road contact, drivetrain and the chassis forces.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysFlatGround.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kByteScale = 0.003921569f;    // 1 / 255
constexpr float kSignedScale = 0.007874016f;  // 1 / 127
constexpr float kPedalThreshold = 0.05f;
constexpr float kStandstillSpeed = 0.5f;      // m/s: below it the automatic may change direction
constexpr float kShiftPause = 0.3f;           // s between two automatic shifts
constexpr float kDownshiftMargin = 0.85f;     // of the upshift speed, in the lower gear
constexpr float kRayLift = 0.5f;              // the cast starts this far above the resting hub
constexpr float kUpsideDownLimit = -0.25f;
constexpr float kLimiterShare = 0.97f;
constexpr float kLatchHandbrake = 0.75f;
constexpr float kLatchTime = 2.0f;
constexpr float kLatchRelease = 0.5f;
constexpr float kPassThroughTime = 2.0f;
constexpr float kCollideAgainDuration = 0.5f;
constexpr float kFarFromOriginUnits = 8000.0f;

qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : qvMathVecAxisZ;
}

uint8_t Bit(uint8_t value) { return value != 0 ? 1 : 0; }

qvMathVec Vec(float x, float y, float z, float w = 0.0f) { return qvMathVec{x, y, z, w}; }
qvMathVec Add(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
qvMathVec Scale(const qvMathVec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
qvMathVec FromRb(const RbVec3& v) { return Vec(v.x, v.y, v.z); }

// Rows of a matrix are the axes: a local vector's world form and back.
qvMathVec ToWorld(const qvMathVec& l, const qvMathMatrix& m) {
    return Add(Add(Scale(m.row[0], l.x), Scale(m.row[1], l.y)), Scale(m.row[2], l.z));
}
qvMathVec ToLocal(const qvMathVec& w, const qvMathMatrix& m) {
    return Vec(qvMathVec3DotScalar(w, m.row[0]), qvMathVec3DotScalar(w, m.row[1]), qvMathVec3DotScalar(w, m.row[2]));
}

// A row without suspension values (travel, spring, dampers or load limit at 0) would leave the wheel
// without force: it gets a spring that holds its weight at half travel, dampers at a third of the
// critical value and a load limit of four times its weight.
void FillMissingSuspension(qvPhysWheel& w, float weight) {
    constexpr float kDefaultTravel = 0.2f;
    if (w.suspensionTravel <= 0.0f) {
        w.suspensionTravel = kDefaultTravel;
    }
    if (w.springRate <= 0.0f) {
        w.springRate = weight / (0.5f * w.suspensionTravel);
    }
    const float gravity = 9.81f;
    const float critical = 2.0f * std::sqrt(w.springRate * weight / gravity);
    if (w.bumpDamping <= 0.0f && w.reboundDamping <= 0.0f) {
        w.bumpDamping = w.reboundDamping = w.fastBumpDamping = w.fastReboundDamping = critical / 3.0f;
        w.dampingSpeedThreshold = 1.0f;
    }
    if (w.maxLoad <= 0.0f) {
        w.maxLoad = 4.0f * weight;
    }
    // Grip factors nobody set hold the tyre's own grip.
    for (float* grip : {&w.lateralGrip, &w.brakeLongGrip, &w.brakeLatGrip}) {
        if (*grip <= 0.0f) {
            *grip = 1.0f;
        }
    }
}

}  // namespace

// ---- the control form ----

void qvPhysVehicle::PackControls(uint8_t form[9], const uint8_t record[kVehicleControlSize]) {
    auto value = [record](int32_t offset) {
        float f;
        std::memcpy(&f, record + offset, sizeof f);
        return f;
    };
    auto unsignedByte = [](float f) { return static_cast<uint8_t>(static_cast<int32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    auto signedByte = [](float f) {
        return static_cast<uint8_t>(static_cast<int8_t>(static_cast<int32_t>(std::clamp(f, -1.0f, 1.0f) * 127.0f)));
    };
    const uint8_t* b = record + kControlFlags - 1;  // b[1] .. b[13]
    form[0] = unsignedByte(value(kControlThrottle));
    form[1] = unsignedByte(value(kControlBrake));
    form[2] = unsignedByte(value(kControlHandbrake));
    form[3] = signedByte(value(kControlSteering));
    form[4] = signedByte(value(kControlLean));
    form[5] = unsignedByte(value(kControlClutch));
    form[6] = static_cast<uint8_t>(Bit(b[3]) | Bit(b[4]) << 1 | Bit(b[5]) << 2 | (b[6] & 3) << 3 | Bit(b[7]) << 5 |
                                   Bit(b[8]) << 6 | Bit(b[10]) << 7);
    const int32_t radio = std::clamp(static_cast<int32_t>(static_cast<int8_t>(b[9])), -1, 2) + 1;
    form[7] = static_cast<uint8_t>(Bit(b[11]) | Bit(b[12]) << 1 | (radio & 3) << 2 | (record[kControlMode] & 15) << 4);
    form[8] = static_cast<uint8_t>((form[8] & 0xC0) | Bit(b[1]) | Bit(b[2]) << 1 | (b[13] & 15) << 2);
}

void qvPhysVehicle::UnpackControls(const uint8_t form[9], uint8_t record[kVehicleControlSize]) {
    auto set = [record](int32_t offset, float f) { std::memcpy(record + offset, &f, sizeof f); };
    set(kControlThrottle, form[0] * kByteScale);
    set(kControlBrake, form[1] * kByteScale);
    set(kControlHandbrake, form[2] * kByteScale);
    set(kControlSteering, static_cast<int8_t>(form[3]) * kSignedScale);
    set(kControlLean, static_cast<int8_t>(form[4]) * kSignedScale);
    set(kControlClutch, form[5] * kByteScale);
    uint8_t* b = record + kControlFlags - 1;
    b[3] = form[6] & 1;
    b[4] = (form[6] >> 1) & 1;
    b[5] = (form[6] >> 2) & 1;
    b[6] = (form[6] >> 3) & 3;
    b[7] = (form[6] >> 5) & 1;
    b[8] = (form[6] >> 6) & 1;
    b[10] = (form[6] >> 7) & 1;
    b[11] = form[7] & 1;
    b[12] = (form[7] >> 1) & 1;
    b[9] = static_cast<uint8_t>(static_cast<int8_t>(((form[7] >> 2) & 3) - 1));
    record[kControlMode] = (form[7] >> 4) & 15;
    b[1] = form[8] & 1;
    b[2] = (form[8] >> 1) & 1;
    b[13] = (form[8] >> 2) & 15;
}

float qvPhysVehicle::ControlValue(int32_t offset) const {
    float f = 0.0f;
    if (offset >= 0 && offset + 4 <= static_cast<int32_t>(kVehicleControlSize)) {
        std::memcpy(&f, controls + offset, sizeof f);
    }
    return f;
}

void qvPhysVehicle::SetControlValue(int32_t offset, float value) {
    if (offset >= 0 && offset + 4 <= static_cast<int32_t>(kVehicleControlSize)) {
        std::memcpy(controls + offset, &value, sizeof value);
    }
}

// ---- the per-step update ----

void qvPhysVehicle::Update(float dt) {
    if (dt <= 0.0f) {
        return;
    }
    // The controllers wrote the control form; every stage below reads the quantised record.
    UpdateChassisState();
    UnpackControls(controlForm.bytes, controls);
    std::memcpy(savedControls, controls, sizeof controls);

    qvPhysDrivetrain& d = drivetrain;
    qvPhysEngine* e = d.engine;
    if (!e || !d.gearRatios || d.gearCount <= kGearFirst) {
        return;
    }
    float throttle = std::clamp(ControlValue(kControlThrottle), 0.0f, 1.0f);
    float brake = std::clamp(ControlValue(kControlBrake), 0.0f, 1.0f);
    const float handbrake = std::clamp(ControlValue(kControlHandbrake), 0.0f, 1.0f);
    d.steeringInput = std::clamp(ControlValue(kControlSteering), -1.0f, 1.0f);

    // Engine start and stop.
    if (controls[kControlIgnition] || throttle > kPedalThreshold) {
        e->ignition = 1;
        e->stopRequest = 0;
    }
    if (controls[kControlStop]) {
        e->stopRequest = 1;
        e->ignition = 0;
    }

    // Drive direction and the automatic gearbox. In reverse the pedals swap: the brake drives.
    const float v = forwardSpeed;
    int32_t gear = d.gear;
    d.shiftTimer = d.shiftTimer < 0.0f ? 0.0f : d.shiftTimer + dt;
    // A manual gearbox shifts by itself when the driver chose automatic shifting.
    const bool automatic = d.automaticShift != 0 || d.manualGearbox == 0;
    if (automatic) {
        const bool atRest = std::fabs(v) < kStandstillSpeed;
        if (gear == kGearNeutral) {
            if (throttle > kPedalThreshold) {
                gear = kGearFirst;
            } else if (brake > kPedalThreshold && atRest) {
                gear = kGearReverse;
            }
        } else if (gear == kGearReverse) {
            if (throttle > kPedalThreshold && atRest) {
                gear = kGearFirst;
            }
        } else if (brake > kPedalThreshold && throttle <= kPedalThreshold && atRest) {
            gear = kGearReverse;
        } else if (d.shiftTimer > kShiftPause) {
            const float blend = d.upshiftPointBlend;
            // A power peak past the rev limiter would never be reached: the shift comes just under it.
            const float upshiftSpeed =
                std::min((1.0f - blend) * e->peakPowerSpeed + blend * e->maxSpeed, kLimiterShare * e->maxSpeed);
            const float ratio = d.gearRatios[gear];
            if (gear + 1 < d.gearCount && e->speed > upshiftSpeed && d.gearRatios[gear + 1] != 0.0f) {
                ++gear;
            } else if (gear > kGearFirst && ratio != 0.0f &&
                       e->speed * d.gearRatios[gear - 1] / ratio < kDownshiftMargin * upshiftSpeed) {
                --gear;
            }
        }
        if (gear == kGearReverse) {
            std::swap(throttle, brake);
        }
    } else {
        if (controls[kControlShiftUp] && gear + 1 < d.gearCount) {
            ++gear;
        }
        if (controls[kControlShiftDown] && gear > kGearReverse) {
            --gear;
        }
    }
    if (gear != d.gear) {
        d.shiftTimer = 0.0f;
    }
    d.requestedGear = gear;
    d.gear = gear;
    d.displayedGear = gear;
    e->throttle = throttle;
    d.brakeInput = brake;
    d.handbrakeInput = handbrake;
    // Auto clutch: engaged in gear, open in neutral or with the brake held at rest.
    d.clutchCommand = gear == kGearNeutral ? 0.0f : 1.0f;
    if (!automatic && ControlValue(kControlClutch) > 0.0f) {
        d.clutchCommand = 1.0f - std::clamp(ControlValue(kControlClutch), 0.0f, 1.0f);
    }

    // Handbrake latch of a driver that is not the AI: held above 0.75 for more than 2 s it stays on
    // until the throttle passes 0.5.
    if (!aiDriven) {
        if (handbrake > kLatchHandbrake) {
            handbrakeHoldTime += dt;
        }
        if (!handbrakeLatched && handbrakeHoldTime > kLatchTime) {
            handbrakeLatched = 1;
        }
        if (e->throttle > kLatchRelease) {
            handbrakeLatched = 0;
            handbrakeHoldTime = 0.0f;
        }
        if (handbrakeLatched) {
            d.handbrakeInput = 1.0f;
        }
    }

    // Odometer.
    odometerMetres += std::fabs(v) * dt;
    while (odometerMetres >= 100.0f) {
        odometerMetres -= 100.0f;
        if (++odometerHectometres >= 10) {
            odometerHectometres = 0;
            ++odometerKm;
        }
    }

    // Collision-mode timers: passing through others (2) turns into waiting to be clear (4) after 2 s;
    // clear for the duration, the car collides again (1) after the next request processing.
    collisionModeElapsed += dt;
    if (collisionMode == 2 && collisionModeElapsed > kPassThroughTime) {
        collisionMode = 4;
        collisionModeElapsed = 0.0f;
    } else if (collisionMode == 4 && collisionModeElapsed > collisionModeDuration && !collisionModeRequest) {
        collisionModeRequest = 1;  // the step holds the physics lock already
        collisionModeRequestDuration = kCollideAgainDuration;
    }
}

// The chassis housekeeping before the controls: a body fixed while far away gets its motion kind back
// within 8,000 units; a car on its roof is put back on its wheels where it is.
void qvPhysVehicle::UpdateChassisState() {
    if (bodyObject && bodyObject->GetMotionType() == kRbMotionFixed) {
        const qvMathVec& at = chassisMatrix.row[3];
        if (std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z) < kFarFromOriginUnits) {
            bodyObject->SetMotionType(isKeyframed ? kRbMotionKeyframed : initialMotionType, true);
        }
    }
    if (!drivetrain.isBike && chassisMatrix.row[1].y < kUpsideDownLimit) {
        const qvMathVec up = qvMathVecAxisY;
        const qvMathVec forward = Normalised(qvMathVec3Cross(chassisMatrix.row[0], up));
        const qvMathVec right = Normalised(qvMathVec3Cross(up, forward));
        qvMathMatrix upright = chassisMatrix;
        upright.row[0] = right;
        upright.row[1] = up;
        upright.row[2] = forward;
        ResetAtTransform(upright, 1, 0);
        handbrakeLatched = 1;  // a reset sets the latch; the throttle releases it
    }
}

void qvPhysVehicle::DriveAtSpeed(float dt) {
    if (!chassisObject || dt <= 0.0f) {
        return;
    }
    const qvMathVec forward = chassisMatrix.row[2];
    const qvMathVec now = FromRb(chassisObject->GetLinearVelocity());
    const float along = qvMathVec3DotScalar(now, forward);
    chassisObject->SetLinearVelocity(ToRb(Add(now, Scale(forward, setSpeed - along))));
}

void qvPhysVehicle::UpdateRoadContact(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels || !chassisObject || dt <= 0.0f) {
        return;
    }
    RbWorld* world = chassisObject->GetWorld();
    const qvMathVec linear = FromRb(chassisObject->GetLinearVelocity());
    const qvMathVec angular = FromRb(chassisObject->GetAngularVelocity());
    const qvMathVec com = qvMathMat44TransformPoint(Scale(centreOfMassOffset, -1.0f), chassisMatrix);
    const float gravity = world ? -world->GetGravity().y : 9.81f;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        // The suspension moves between full extension (travel below the resting hub) and the resting
        // hub; the spring holds the car's share of the weight half-way.
        const int32_t axle = d.WheelAxle(i);
        const float front = frontWeightShare > 0.0f && frontWeightShare < 1.0f ? frontWeightShare : 0.5f;
        const float share = axle == 0 ? front : 1.0f - front;
        const float mass = d.mass > 0.0f ? d.mass : chassisObject->GetMass();
        const float weight = mass * gravity / (static_cast<float>(d.wheelCount) * 0.5f) * share;
        if (weight <= 0.0f) {
            w.hasContact = 0;
            continue;
        }
        FillMissingSuspension(w, weight);
        const float top = w.restHubPosition.y;
        const float extended = top - w.suspensionTravel;
        const float spring = w.springRate;
        w.restLength = top - 0.5f * w.suspensionTravel - weight / spring;

        const qvMathVec from = qvMathMat44TransformPoint(Vec(w.restHubPosition.x, top + kRayLift, w.restHubPosition.z, 1.0f),
                                                         chassisMatrix);
        const qvMathVec to = qvMathMat44TransformPoint(Vec(w.restHubPosition.x, extended - w.radius, w.restHubPosition.z, 1.0f),
                                                       chassisMatrix);
        RbRayHit hit;
        const bool found = world && world->CastRay(ToRb(from), ToRb(to), collisionFilterInfo, hit) &&
                           hit.object != chassisObject;
        float hubY = extended;
        w.hasContact = 0;
        bool onGround = found;
        qvMathVec at = FromRb(hit.position);
        if (flatGround && to.y <= flatGround->height && from.y >= flatGround->height &&
            (!found || at.y < flatGround->height)) {
            // The flat ground's plane along the cast.
            const float s = (from.y - flatGround->height) / (from.y - to.y);
            at = Add(from, Scale(Sub(to, from), s));
            hit.normal = RbVec3{0.0f, 1.0f, 0.0f};
            onGround = true;
        }
        if (onGround) {
            const qvMathVec local = qvMathMat44TransformPoint(Vec(at.x, at.y, at.z, 1.0f), chassisMatrixInverse);
            hubY = std::clamp(local.y + w.radius, extended, top);
            w.hasContact = 1;
            w.surfaceGrip = 1.0f;  // every surface grips alike until the material table exists
            w.groundNormal = Vec(hit.normal.x, hit.normal.y, hit.normal.z);
            const qvMathVec r = Sub(at, com);
            w.contactVelocity = Add(linear, qvMathVec3Cross(angular, r));
        } else {
            w.groundNormal = qvMathVecAxisY;
            w.contactVelocity = qvMathVecZero;
        }
        w.hubPosition.y = hubY;
    }
}

void qvPhysVehicle::UpdateDrivetrain(float dt) {
    if (!chassisObject || dt <= 0.0f) {
        return;
    }
    drivetrain.previousLinearVelocity = FromRb(chassisObject->GetLinearVelocity());
    drivetrain.Update(dt, chassisMatrix);
    forwardSpeed = qvMathVec3DotScalar(drivetrain.previousLinearVelocity, chassisMatrix.row[2]);
}

void qvPhysVehicle::ApplyChassisForces(float t) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels || !chassisObject || t <= 0.0f || isKeyframed) {
        return;
    }
    const float mass = chassisObject->GetMass();
    if (mass <= 0.0f) {
        return;
    }
    float inertia[3][4];
    chassisObject->GetInertia(inertia);
    const qvMathVec com = qvMathMat44TransformPoint(Scale(centreOfMassOffset, -1.0f), chassisMatrix);
    qvMathVec force = qvMathVecZero;
    qvMathVec torque = qvMathVecZero;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        if (!w.hasContact) {
            continue;
        }
        const qvMathVec f = Add(Add(w.suspensionForceVector, w.longitudinalForceVector), w.lateralForceVector);
        force = Add(force, f);
        torque = Add(torque, qvMathVec3Cross(Sub(w.contactPoint, com), f));
    }
    // Drag against the motion along the forward axis.
    force = Sub(force, Scale(chassisMatrix.row[2], d.dragForce));

    chassisObject->Activate();  // a resting chassis sleeps; forces wake it
    const qvMathVec linear = FromRb(chassisObject->GetLinearVelocity());
    chassisObject->SetLinearVelocity(ToRb(Add(linear, Scale(force, t / mass))));
    // The inertia is diagonal in the chassis frame.
    const qvMathVec local = ToLocal(torque, chassisMatrix);
    auto inv = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
    const qvMathVec spin = Vec(local.x * inv(inertia[0][0]), local.y * inv(inertia[1][1]), local.z * inv(inertia[2][2]));
    const qvMathVec angular = FromRb(chassisObject->GetAngularVelocity());
    chassisObject->SetAngularVelocity(ToRb(Add(angular, Scale(ToWorld(spin, chassisMatrix), t))));
}

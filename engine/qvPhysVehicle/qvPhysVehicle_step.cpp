// The per-step update of a vehicle: controls, road contact, drivetrain and the chassis forces.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kByteScale = 0.003921569f;    // 1 / 255
constexpr float kSignedScale = 0.007874016f;  // 1 / 127
constexpr float kUpsideDownLimit = -0.25f;
constexpr float kLatchHandbrake = 0.75f;
constexpr float kLatchTime = 2.0f;
constexpr float kLatchRelease = 0.5f;
constexpr float kPassThroughTime = 2.0f;
constexpr float kCollideAgainDuration = 0.5f;
constexpr float kFarFromOriginUnits = 8000.0f;
constexpr float kHandbrakeScale = 1.0f;
constexpr float kVerticalSpeedLimit = 200.0f;
constexpr float kVerticalSpeedCap = 10.0f;
constexpr float kPerG = 0.101936795f;
constexpr float kSlipMovingSpeed = 2.777778f;  // m/s
constexpr float kSlipMovingSpin = 2.0943952f;  // rad/s

qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : qvMathVecAxisZ;
}

uint8_t Bit(uint8_t value) { return value != 0 ? 1 : 0; }

qvMathVec Vec(float x, float y, float z, float w = 0.0f) { return qvMathVec{x, y, z, w}; }
qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
qvMathVec Scale(const qvMathVec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
qvMathVec FromRb(const RbVec3& v) { return Vec(v.x, v.y, v.z); }

// Rows of a matrix are the axes: a world vector in chassis axes.
qvMathVec ToLocal(const qvMathVec& w, const qvMathMatrix& m) {
    return Vec(qvMathVec3DotScalar(w, m.row[0]), qvMathVec3DotScalar(w, m.row[1]), qvMathVec3DotScalar(w, m.row[2]));
}

}  // namespace

// ---- the control form ----

// Byte 6 of the form starts with the shift requests (b3 and b4 of the record).
constexpr uint8_t kFormShiftUpBit = 0x01;
constexpr uint8_t kFormShiftDownBit = 0x02;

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

// The up and down requests are one step's: a controller that writes the form once a frame (the
// player's, read on the main thread) leaves them there for the frame's other steps, each of which
// would shift once more, so a step takes them out once the pedals have passed them on.
void qvPhysVehicle::TakeShiftRequestsFromForm() {
    controlForm.bytes[6] = static_cast<uint8_t>(controlForm.bytes[6] & ~(kFormShiftUpBit | kFormShiftDownBit));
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
    UpdateChassisState();
    // Every wheel may roll with the ground again: a drive-at-speed step takes that away after its
    // update, for that step's drivetrain only.
    drivetrain.SetFreeRolling(true);
    // The far-from-origin warning counts down; the frame shows it while it runs.
    if (physicsWarningTimer > 0.0f) {
        physicsWarningTimer -= dt;
    }
    chassisMatrixInverse = qvPhysVehicleRigidInverse(chassisMatrix);
    const qvMathVec velocity = chassisObject ? FromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    speed = std::sqrt(qvMathVec3DotScalar(velocity, velocity));

    // The controllers wrote the control form; the control mode acts on the record, which then goes
    // through the form once more so that every stage sees what a peer or a replay would see.
    UnpackControls(controlForm.bytes, controls);
    ApplyControlMode();
    PackControls(controlForm.bytes, controls);
    UnpackControls(controlForm.bytes, controls);
    std::memcpy(savedControls, controls, sizeof controls);

    qvPhysDrivetrain& d = drivetrain;
    qvPhysEngine* e = d.engine;
    if (!e || !d.gearRatios || d.gearCount <= kGearFirst) {
        return;
    }
    UpdateShiftAdvisor(dt);
    MarkWheelsFromImpacts();
    chronometer.Measure(speed, TotalOdometer(), d.brakeInput > 0.0f, dt);

    // Odometer.
    odometerMetres += speed * dt;
    while (odometerMetres >= 100.0f) {
        odometerMetres -= 100.0f;
        if (++odometerHectometres >= 10) {
            odometerHectometres = 0;
            ++odometerKm;
        }
    }

    UpdatePedals(dt);
    TakeShiftRequestsFromForm();
    UpdateSteeringInput(dt);
    UpdateDrivingAids(dt);

    const float handbrake = std::clamp(ControlValue(kControlHandbrake), 0.0f, 1.0f);
    d.handbrakeInput = handbrake * kHandbrakeScale;
    if (handbrake > 0.1f && (tuning.simulationTuning || tuning.absExtraSpeed[1] != tuning.absExtraSpeed[0])) {
        d.axleAbsSlipScale[1] = RearAbsForMass();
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

    // A temporary mass change runs out.
    if (massRestoreTimer > 0.0f && !isKeyframed) {
        massRestoreTimer -= dt;
        if (massRestoreTimer <= 0.0f) {
            massRestoreTimer = 0.0f;
            if (chassisObject && baseMass > 0.0f) {
                chassisObject->SetMass(baseMass);
                chassisObject->SetInertia(storedChassisInertia);
            }
            if (baseMass > 0.0f) {
                d.mass = baseMass;
            }
        }
    }

    // A chassis thrown upward faster than the limit is slowed to the cap.
    if (chassisObject && velocity.y > kVerticalSpeedLimit) {
        chassisObject->SetLinearVelocity(RbVec3{velocity.x, kVerticalSpeedCap, velocity.z});
    }

    // Accelerations of the step in world and chassis axes and in g.
    accelWorld = Scale(Sub(velocity, previousVelocity), 1.0f / dt);
    accelLocal = ToLocal(accelWorld, chassisMatrix);
    accelG[0] = accelLocal.x * kPerG;
    accelG[1] = accelLocal.y * kPerG;
    accelG[2] = accelLocal.z * kPerG;
    previousVelocity = velocity;
    d.speed = speed;
    UpdateSlipLevels(dt);
    UpdateSpecialZone();
    UpdateRider(dt);

    if (!driveAtSpeedActive) {
        forwardSpeed = qvMathVec3DotScalar(velocity, chassisMatrix.row[2]);
    }

    // Collision-mode timers: passing through others (2) turns into waiting to be clear (4) after 2 s;
    // clear for the duration, the car collides again (1) after the next request processing.
    collisionModeElapsed += dt;
    if (collisionMode == 2 && collisionModeElapsed > kPassThroughTime) {
        collisionMode = 4;
        collisionModeElapsed = 0.0f;
    } else if (collisionMode == 4 && OverlapsAnother()) {
        collisionModeElapsed = 0.0f;  // still inside another car: wait
    } else if (collisionMode == 4 && collisionModeElapsed > collisionModeDuration && !collisionModeRequest) {
        collisionModeRequest = 1;  // the step holds the physics lock already
        collisionModeRequestDuration = kCollideAgainDuration;
    }
    UpdateLandingFeedback();
    UpdateGripHelp();
    UpdateBikeLean(dt);
    timeSinceCollision += dt;
}

void qvPhysVehicle::MarkWheelsFromImpacts() {
    if (!wheelSizeFromRow) {
        return;
    }
    const int32_t count = std::clamp(impactCount, 0, kImpactCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const Impact& impact = impacts[i];
        if (!impact.otherObject || !(impact.impactEnergy > kWheelMarkImpact)) {
            continue;
        }
        const int32_t side = impact.contactPoint.x > 0.0f ? 0 : 1;
        const int32_t axle = impact.contactPoint.z > 0.0f ? 0 : 1;
        qvPhysWheelStateRecord* state = WheelState(drivetrain.isBike ? axle : side + 2 * axle);
        if (state) {
            state->frictionLoss[0] = 0.35f;
            state->frictionLoss[1] = 0.25f;
        }
    }
}

bool qvPhysVehicle::OverlapsAnother() const {
    // The corners in the order (+,+,+) (-,+,+) (+,-,+) (-,-,+) (+,+,-) (-,+,-) (+,-,-) (-,-,-), then the
    // centre, as signs of (length, height, width).
    static constexpr float kSigns[9][3] = {{1, 1, 1},   {-1, 1, 1},   {1, -1, 1},  {-1, -1, 1}, {1, 1, -1},
                                           {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {0, 0, 0}};
    auto inside = [](const qvPhysVehicle& from, const qvPhysVehicle& into) {
        const float* a = from.drivetrain.bodySize;
        const float* b = into.drivetrain.bodySize;
        for (const auto& s : kSigns) {
            const qvMathVec local{s[2] * a[0], s[1] * a[1], s[0] * a[2], 1.0f};
            const qvMathVec world = qvMathMat44TransformPoint(local, from.chassisMatrix);
            const qvMathVec there = qvMathMat44TransformPoint(world, into.chassisMatrixInverse);
            if (std::fabs(there.x) < 0.75f * b[0] && std::fabs(there.y) < b[1] && std::fabs(there.z) < 0.75f * b[2]) {
                return true;
            }
        }
        return false;
    };
    for (int32_t i = 0; fleet && i < fleetCount; ++i) {
        const qvPhysVehicle& other = fleet[i];
        if (&other == this || !other.IsLive() || !other.inPhysicsWorld) {
            continue;
        }
        if (inside(other, *this) || inside(*this, other)) {
            return true;
        }
    }
    return false;
}

// Modes 1 to 3 hold the car (parked, stopped by the game, stopped with the clutch open); 4 repeats
// the previous step's controls.
void qvPhysVehicle::ApplyControlMode() {
    const uint8_t mode = controls[kControlMode];
    auto clearFlags = [this](int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            controls[kControlFlags + first - 1 + i] = 0;
        }
    };
    switch (mode) {
        case 1:
            SetControlValue(kControlThrottle, 0.0f);
            SetControlValue(kControlBrake, 0.5f);
            controls[kControlShiftUp] = controls[kControlShiftDown] = 0;
            SetControlValue(kControlHandbrake, 0.0f);
            SetControlValue(kControlLean, 0.0f);
            SetControlValue(kControlSteering, 0.0f);
            break;
        case 2:
        case 3:
            if (mode == 2) {
                SetControlValue(kControlBrake, 1.0f);
                SetControlValue(kControlLean, -1.0f);
            } else {
                SetControlValue(kControlBrake, 0.65f);
                SetControlValue(kControlThrottle, 0.0f);
                SetControlValue(kControlLean, 0.0f);
                clearFlags(5, 3);
            }
            SetControlValue(kControlSteering, 0.0f);
            SetControlValue(kControlHandbrake, 0.0f);
            SetControlValue(kControlClutch, 1.0f);
            clearFlags(1, 4);
            drivetrain.manualClutch = 1;
            drivetrain.clutchCommand = drivetrain.clutchEngagement = 0.0f;
            break;
        case 4:
            std::memcpy(controls, savedControls, sizeof controls);
            break;
        default:
            break;
    }
}

// The rear anti-lock target of a pulled handbrake: by mass between the tuning's two mass points (a
// tuning without them leaves the assists' value).
float qvPhysVehicle::RearAbsForMass() const {
    if (tuning.simulationTuning) {
        return 100.0f;
    }
    const float m0 = tuning.absExtraSpeed[0];
    const float m1 = tuning.absExtraSpeed[1];
    const float y0 = tuning.absExtraValue[0];
    const float y1 = tuning.absExtraValue[1];
    const float t = m1 != m0 ? (drivetrain.mass - m0) / (m1 - m0) : 0.0f;
    return std::clamp(y0 + (y1 - y0) * t, std::min(y0, y1), std::max(y0, y1));
}

// The shift advisor: how close the engine is to the next shift, 0 (now) to 10 (far).
void qvPhysVehicle::UpdateShiftAdvisor(float dt) {
    const qvPhysDrivetrain& d = drivetrain;
    const qvPhysEngine& e = *d.engine;
    const int32_t g = d.gear;
    const float w = e.speed;
    const float rate = (w - previousEngineSpeed) / (static_cast<float>(std::max(d.subStepCount, 1)) * dt);
    previousEngineSpeed = w;
    const float k = e.maxSpeed * std::clamp(0.3f - 0.075f * static_cast<float>(g - 2), 0.075f, 0.3f);
    const float throttle = ControlValue(kControlThrottle);
    switch (shiftState) {
        case 0:
            shiftMargin = 10.0f;
            shiftState = g >= kGearFirst ? 1 : 0;
            break;
        case 1:
            if (throttle <= 0.1f) {
                shiftState = 2;
            } else if (d.gearboxState != 1) {
                shiftState = 3;
            } else if (rate > 1.0f && k > 0.0f) {
                if (g < d.gearCount - 1) {
                    const float u = d.upshiftPointBlend;
                    const float o = (1.0f - u) * e.peakPowerSpeed + u * e.maxSpeed;
                    shiftMargin = std::clamp(10.0f - 10.0f * (w - (o - k)) / k, 0.0f, 10.0f);
                } else {
                    shiftMargin = 10.0f;
                }
            }
            break;
        case 2:
            if (throttle > 0.1f) {
                shiftState = 1;
            }
            if (g <= kGearFirst || rate == 0.0f) {
                shiftState = 0;
            } else if (d.gearboxState != 1) {
                shiftState = 3;
            } else if (k > 0.0f) {
                float m = 0.0f;
                if (g == kGearFirst + 1) {
                    m = d.downshiftPointFraction * e.maxSpeed;
                } else if (d.TotalRatio(g - 1) != 0.0f) {
                    m = d.TotalRatio(g) / d.TotalRatio(g - 1) * (e.peakTorqueSpeed + e.maxSpeed) * 0.5f;
                }
                shiftMargin = std::clamp(10.0f * (w - m) / k, 0.0f, 10.0f);
            }
            break;
        default:
            shiftMargin = 0.0f;
            if (d.gearboxState == 1) {
                shiftState = 0;
            }
            break;
    }
}

// Each wheel's slip level rises while it spins or slides hard and falls back otherwise.
void qvPhysVehicle::UpdateSlipLevels(float dt) {
    const qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheelStateRecord* state = WheelState(i);
        if (!state) {
            continue;
        }
        const qvPhysWheel& w = d.wheels[i];
        const bool moving = std::fabs(w.longitudinalSpeed) > kSlipMovingSpeed || std::fabs(w.spinSpeed) > kSlipMovingSpin;
        const float slip = std::fabs(w.slipRatioNorm);
        if (moving && slip > slipRiseThreshold) {
            state->wheelSlipLevel += slipRiseRate * slip * dt;
        } else {
            state->wheelSlipLevel -= slipFallRate * dt;
        }
        state->wheelSlipLevel = std::clamp(state->wheelSlipLevel, 0.0f, 1.0f);
    }
}

void qvPhysVehicle::UpdateSpecialZone() {
    inSpecialZone = 0;
    if (!modelPackage || !isInstalled || !inPhysicsWorld) {
        return;
    }
    constexpr int32_t kOverlapCapacity = 32;
    RbWorldObject* overlaps[kOverlapCapacity];
    for (const qvPhysEntry& entry : modelPackage->entries) {
        if (entry.kind != kPhysEntryPhantom || !entry.object) {
            continue;
        }
        const int32_t count = static_cast<RbPhantom*>(entry.object)->GetOverlaps(overlaps, kOverlapCapacity);
        for (int32_t i = 0; i < count; ++i) {
            if (overlaps[i]->GetProperty(kPhysPropertyOwnerKind) == kPhysKindZone &&
                overlaps[i]->GetProperty(kPhysPropertyZoneFlag) != 0) {
                inSpecialZone = 1;
                return;
            }
        }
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
        ResetAtTransform(ToWorldSpace(upright), 1, 0);  // the reset takes a world place
        handbrakeLatched = 1;  // a reset sets the latch; the throttle releases it
    }
}

void qvPhysVehicle::DriveAtSpeed(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!driveAtSpeedActive || !chassisObject || dt <= 0.0f) {
        return;
    }
    chassisObject->SetLinearVelocity(ToRb(Scale(chassisMatrix.row[2], forwardSpeed)));
    Update(dt);
    d.SetFreeRolling(false);
    wheelTouch = driveAtSpeedContact ? 1 : 0;
    driveAtSpeedContact = 0;
    // Every wheel stands at its rest height on a flat ground moving with the chassis.
    const qvMathVec velocity = FromRb(chassisObject->GetLinearVelocity());
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        w.hubPosition.y = w.restHubPosition.y;
        w.contactVelocity = velocity;
        w.hasContact = 1;
        w.groundNormal = chassisMatrix.row[1];  // the wheel's frame stands on a ground parallel to the chassis
        w.suspensionScale = 1.0f;
        w.longGripScale = 1.0f;
        w.rollingResistance = 0.0f;
        if (qvPhysWheelStateRecord* state = WheelState(i)) {
            qvPhysNoteWheelGrip(*state, w);
        }
        if (w.tyreActive) {
            wheelTouch = 1;
        }
    }
    UpdateSteering(chassisMatrix);
    if (!keyframedRequested) {
        d.previousLinearVelocity = velocity;
        d.Update(dt, chassisMatrix);
    }
    if (!wheelTouch) {
        forwardSpeed = 0.0f;
        return;
    }
    float along = d.AeroForce().z;  // the drivetrain's external force along the forward axis
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        along += d.wheels[i].longitudinalForce;
    }
    if (d.mass > 0.0f) {
        forwardSpeed += along / d.mass * dt;
    }
}

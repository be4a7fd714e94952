/*
 * Carries engine torque through the clutch, gearbox and differentials to the wheels, and carries
 * the wheels' speed and reaction torque back to the clutch. Init comes first, then the counts,
 * then Allocate; Step returns at once without an engine, wheels or gear ratios. Step settles
 * suspension and wheel loads once, then SubStep repeats a loop: solve the clutch torque, spread it
 * downwards, integrate the wheels, gather the result upwards. What SubStep leaves in
 * drivelineSpeedAtClutch and drivelineTorqueAtClutch feeds the next one, so the order inside it
 * matters.
 */
#include "qvPhysVehicle/qvPhysDrivetrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/qvPhysVehicleArena.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kHalfEngaged = 0.5f;       // below it the engine holds its idle throttle
constexpr float kTractionMinSpeed = 0.1f;  // spin and ground speed above which traction control acts
constexpr float kBikeTractionEngaged = 0.99f;
constexpr float kDriveTuningDefault = 0.9f;
constexpr float kDownshiftPointDefault = 0.2f;

// Zero counts as negative, so a wheel at rest still gets a brake torque, of positive sign.
float Sign(float spin) { return spin > 0.0f ? 1.0f : -1.0f; }

// Gives the divisor for the wheel inertia seen from the gearbox: a ratio of 4 yields 4, 16 or 2
// for models 0, 1 and 2. The result is never negative, even for a negative ratio, and an unknown
// model yields 0, which SubStep takes as nothing to add.
float ReflectedRatio(int32_t model, float ratio) {
    switch (model) {
        case 0: return std::fabs(ratio);
        case 1: return ratio * ratio;
        case 2: return std::fabs(std::sqrt(std::fabs(ratio)));
        default: return 0.0f;
    }
}

}  // namespace

void qvPhysDrivetrain::Init() {
    *this = qvPhysDrivetrain{};
    // The array and engine pointers are null by now, so Reset skips them and sets just the block's
    // own state.
    Reset();
    tuningValue = kDriveTuningDefault;
    upshiftPointBlend = 0.0f;
    downshiftPointFraction = kDownshiftPointDefault;
    subStepCount = 1;
    inertiaModel = 0;
    engineInertiaScale = 1.0f;
    drivelineInertiaScale = 1.0f;
}

// Carves a block only where its pointer is still null, so a repeated call keeps what is already
// there. The counts must be set beforehand; a count of zero leaves its pointer null, which the
// loops elsewhere check for.
bool qvPhysDrivetrain::Allocate(qvPhysVehicleArena& arena) {
    if (!wheels && wheelCount > 0) {
        wheels = static_cast<qvPhysWheel*>(arena.Alloc(sizeof(qvPhysWheel) * wheelCount));
        QV_GUARD_RET(g_qvPhysVehicle, wheels != nullptr, false, "qvPhysDrivetrain::Allocate: no room for %d wheels",
                     wheelCount);
        for (int32_t i = 0; i < wheelCount; ++i) {
            // Wheels come from memory that is not requested zeroed, so they are constructed in
            // place before Create runs on them.
            new (&wheels[i]) qvPhysWheel;
            wheels[i].Create();
        }
    }
    if (!axles && axleCount > 0) {
        axles = static_cast<qvPhysAxle*>(arena.AllocZeroed(sizeof(qvPhysAxle) * axleCount));
        QV_GUARD_RET(g_qvPhysVehicle, axles != nullptr, false, "qvPhysDrivetrain::Allocate: no room for %d axles",
                     axleCount);
    }
    if (!antiRollBars && antiRollBarCount > 0) {
        antiRollBars = static_cast<qvPhysAntiRollBar*>(arena.AllocZeroed(sizeof(qvPhysAntiRollBar) * antiRollBarCount));
        QV_GUARD_RET(g_qvPhysVehicle, antiRollBars != nullptr, false,
                     "qvPhysDrivetrain::Allocate: no room for %d anti-roll bars", antiRollBarCount);
    }
    if (!driveRecords && driveRecordCount > 0) {
        driveRecords = static_cast<uint8_t*>(arena.AllocZeroed(kDriveRecordSize * driveRecordCount));
        QV_GUARD_RET(g_qvPhysVehicle, driveRecords != nullptr, false,
                     "qvPhysDrivetrain::Allocate: no room for the drive records");
    }
    if (!gearRatios) {
        // Sized for the largest gearbox rather than for gearCount, so gearCount may change later
        // as long as it stays within kMaxGearCount.
        gearRatios = static_cast<float*>(arena.AllocZeroed(sizeof(float) * kMaxGearCount));
        QV_GUARD_RET(g_qvPhysVehicle, gearRatios != nullptr, false,
                     "qvPhysDrivetrain::Allocate: no room for the gear ratios");
    }
    return true;
}

// Clears the motion and the driver's inputs but keeps the counts, pointers and set-up values, so
// the vehicle can drive on without another Allocate. Init calls it before any array exists, hence
// the null checks in the loops.
void qvPhysDrivetrain::Reset() {
    for (int32_t i = 0; wheels && i < wheelCount; ++i) {
        wheels[i].Reset();
    }
    for (int32_t i = 0; axles && i < axleCount; ++i) {
        axles[i].Reset();
    }
    for (int32_t i = 0; antiRollBars && i < antiRollBarCount; ++i) {
        antiRollBars[i].force[0] = antiRollBars[i].force[1] = 0.0f;
    }
    gear = kGearNeutral;
    requestedGear = kGearNeutral;
    drivelineInertia = gearboxInertia;
    unitFactor = 1.0f;
    drivelineSpeedAtClutch = drivelineTorqueAtClutch = drivelineSpeed = 0.0f;
    driveTorque = drivelineReactionTorque = 0.0f;
    clutchCommand = clutchEngagement = 0.0f;
    clutchState = 0;
    launchTimer = -1.0f;
    if (engine) {
        engine->Reset();
    }
    shiftTimer = -1.0f;
    stateWord = 0;
    gearboxState = 0;
    gearDelta = 0;
    previousLinearVelocity = localVelocity = referenceVector = referenceVectorWorld = chassisOrigin = qvMathVecZero;
    wasAirborne = 0;
    shiftStartEngineSpeed = tuningValue;
    steeringInput = brakeInput = handbrakeInput = 0.0f;
    axleAbsSlipScale[0] = axleAbsSlipScale[1] = 1.0f;
    axleTractionSlipScale[0] = axleTractionSlipScale[1] = 1.0f;
    assistWord = 1.0f;
}

void qvPhysDrivetrain::SetAutomatic(bool on) {
    automaticShift = on ? 1 : 0;
    gearboxState = 1;
    shiftTimer = 0.0f;
    clutchEngagement = 1.0f;
    clutchState = 0;
}

void qvPhysDrivetrain::SetFreeRolling(bool on) {
    for (int32_t i = 0; wheels && i < wheelCount; ++i) {
        wheels[i].canRollFree = on ? 1 : 0;
    }
}

void qvPhysDrivetrain::Update(float dt, const qvMathMatrix& chassisMatrix) {
    referenceVectorWorld = qvMathMat44TransformVec4(referenceVector, chassisMatrix);
    // Row 3 holds the translation; rows 0 to 2 are the chassis axes that Step projects onto.
    chassisOrigin = chassisMatrix.row[3];
    Step(dt, chassisMatrix);
}

void qvPhysDrivetrain::Step(float dt, const qvMathMatrix& R) {
    if (!engine || !wheels || !gearRatios || dt <= 0.0f || subStepCount < 1) {
        return;
    }
    // Dot products with the axis rows turn the world velocity into chassis axes, which relies on
    // the rows being of unit length and perpendicular.
    localVelocity = {qvMathVec3DotScalar(R.row[0], previousLinearVelocity),
                     qvMathVec3DotScalar(R.row[1], previousLinearVelocity),
                     qvMathVec3DotScalar(R.row[2], previousLinearVelocity), 0.0f};
    // Forward is the negative z axis, so v is positive when driving forward. The product v * |v|
    // keeps the sign, 400 at 20 m/s and -400 at -20, so the drag opposes the motion both ways.
    const float v = -localVelocity.z;
    dragForce = 0.5f * dragFactor * dragCoefficient * v * std::fabs(v) * frontalArea;
    liftForce = 0.5f * liftFactor * dragCoefficient * v * std::fabs(v) * frontalArea;
    for (int32_t i = 0; i < wheelCount; ++i) {
        wheels[i].UpdateSuspension(dt);
        // Cleared for each wheel because the loop below fills it just for four-wheeled vehicles; a
        // bike would otherwise keep an old value.
        wheels[i].antiRollForce = 0.0f;
    }
    // Needs the hub positions of both wheels, so it follows the whole suspension pass, and it
    // precedes UpdateLoad so that the loads are taken after the bar forces are set. Bar k joins
    // wheels 2k and 2k + 1, so a car can have two bars at most.
    for (int32_t k = 0; antiRollBars && k < antiRollBarCount && wheelCount == kCarWheelCount; ++k) {
        qvPhysAntiRollBar& bar = antiRollBars[k];
        qvPhysWheel& left = wheels[2 * k];
        qvPhysWheel& right = wheels[2 * k + 1];
        bar.length[0] = left.hubPosition.y;
        bar.length[1] = right.hubPosition.y;
        // With hubs at 0.02 and 0.05 and a stiffness of 10000, the left wheel gets 300 and the
        // right -300; the pair adds no net force.
        bar.force[0] = (bar.length[1] - bar.length[0]) * bar.stiffness;
        bar.force[1] = -bar.force[0];
        left.antiRollForce = bar.force[0];
        right.antiRollForce = bar.force[1];
    }
    for (int32_t i = 0; i < wheelCount; ++i) {
        wheels[i].UpdateLoad();
    }
    // Decided once from the state before the first sub-step, so a shift or clutch movement during
    // the step takes effect here on the next one.
    const bool useIdleThrottle = gear == kGearNeutral || clutchEngagement < kHalfEngaged;
    const float h = dt / static_cast<float>(subStepCount);
    for (int32_t n = 0; n < subStepCount; ++n) {
        SubStep(h, useIdleThrottle, R);
    }
    // The chassis takes the last sub-step's tyre forces over the whole step.
    for (int32_t i = 0; i < wheelCount; ++i) {
        wheels[i].LimitToSlide(dt);
    }
}

// Expects h above zero, which Step ensures. The clutch torque is solved from the speeds at the
// start of the sub-step, before gearbox and clutch control run, and is then applied with the gear
// and engagement they leave behind.
void qvPhysDrivetrain::SubStep(float h, bool useIdleThrottle, const qvMathMatrix& R) {
    qvPhysEngine& e = *engine;
    e.effectiveInertia = e.inertia;
    e.UpdateState(h, false, useIdleThrottle);
    // Neutral makes the engagement below zero, so a cranking engine is not loaded by the wheels.
    if (e.state == kEngineCranking) {
        gear = kGearNeutral;
    }
    // The gear indexes gearRatios directly; the inner max keeps the range valid when gearCount is
    // 0.
    gear = std::clamp(gear, 0, std::max(gearCount - 1, 0));
    const float ratio = gearRatios[gear] * finalDrive;
    drivelineInertia = gearboxInertia;
    if (gear != kGearNeutral) {
        const float reflected = ReflectedRatio(inertiaModel, ratio);
        const float centre = axles && axleCount > kAxleCentre ? axles[kAxleCentre].inertia : 0.0f;
        if (reflected != 0.0f) {
            // For two wheels of inertia 1, no centre inertia and a total ratio of 14, model 0 adds
            // 2 / 14 = 0.143 and model 1 adds 2 / 196 = 0.010.
            drivelineInertia += (2.0f * wheels[0].inertia + centre) / reflected;
        }
    }

    // The torque that brings both sides of the clutch to one speed within the sub-step.
    const float w = e.speed;
    const float T = e.torque + e.friction * w;
    const float a = 1.0f / (e.effectiveInertia * engineInertiaScale);
    const float b = 1.0f / (drivelineInertia * drivelineInertiaScale);
    float clutchTorque = 0.0f;
    // A zero inertia makes a or b infinite; the clutch torque then stays 0 instead of spreading
    // NaN through the driveline.
    if (std::isfinite(a) && std::isfinite(b) && a + b != 0.0f) {
        // Example: w = 200, T = 100, a = 5, b = 10, h = 0.005 and a driveline at 100 without
        // torque give 102.5 / 0.075 = 1367. The engine then falls to 168.3 and the driveline rises
        // to 168.3.
        clutchTorque = T > 0.0f ? (w + a * T * h - drivelineSpeedAtClutch - b * drivelineTorqueAtClutch * h) / ((a + b) * h)
                                : (w - a * T * h - drivelineSpeedAtClutch + b * drivelineTorqueAtClutch * h) / ((a + b) * h);
    }

    UpdateGearbox(h);
    if (e.state == kEngineRunning) {
        UpdateClutch(h);
    } else {
        clutchCommand = 0.0f;
    }
    e.UpdateState(h, true, useIdleThrottle);
    const float engagement = gear == kGearNeutral ? 0.0f : clutchEngagement;
    e.Integrate(clutchTorque, engagement, h);
    // Read afresh because UpdateGearbox can change the gear; the earlier ratio belongs to the gear
    // the clutch torque was solved for.
    const float gearRatio = gearRatios[gear] * finalDrive;
    // Uses the same engagement as the engine's integration, so both sides see the same clutch. A
    // torque of 200 at half engagement, ratios 3.5 and 4 and efficiency 0.9 give 1260.
    driveTorque = gearRatios[gear] * driveEfficiency * finalDrive * engagement * clutchTorque;

    if (isBike) {
        DriveBike(gearRatio);
    } else {
        DistributeCar(gearRatio);
    }
    // Follows the distribution, which sets the torques and inertias, and precedes the feedback,
    // which reads the new spin speeds and reactions.
    for (int32_t i = 0; i < wheelCount; ++i) {
        wheels[i].Integrate(h, R);
    }
    if (isBike) {
        drivelineSpeed = wheelCount > 1 ? wheels[1].spinSpeed : 0.0f;
        drivelineReactionTorque = wheelCount > 1 ? wheels[1].reactionTorque : 0.0f;
    } else {
        FeedBackCar();
    }
    const bool neutral = gear == kGearNeutral || gearRatio == 0.0f;
    // Torque is divided by the ratio and speed multiplied by it: at ratio 14, a reaction of 280
    // becomes 20 and a speed of 10 becomes 140. Neutral and a zero ratio are caught first to avoid
    // dividing by zero.
    drivelineTorqueAtClutch = neutral ? 0.0f : drivelineReactionTorque / gearRatio;
    drivelineSpeedAtClutch = gearRatios[gear] * drivelineSpeed * finalDrive;
}

void qvPhysDrivetrain::SetWheelAssists(qvPhysWheel& wheel, int32_t axle, bool bike) const {
    wheel.clutchEngagement = clutchEngagement;
    wheel.absActive = absEnabled != 0;
    wheel.engineBrakeControlActive = engineBrakeControlEnabled != 0;
    wheel.tractionActive = tractionControlEnabled != 0 && wheel.isDriven && std::fabs(wheel.spinSpeed) > kTractionMinSpeed &&
                           std::fabs(wheel.longitudinalSpeed) > kTractionMinSpeed &&
                           (!bike || clutchEngagement > kBikeTractionEngaged);
    // The slip scales exist for two axles, so any higher index uses the rear entry.
    const int32_t scaleAxle = std::min(axle, 1);
    wheel.absSlipScale = axleAbsSlipScale[scaleAxle];
    wheel.tractionSlipScale = axleTractionSlipScale[scaleAxle];
    const float share = axle == kAxleFront ? frontBrakeShare : 1.0f - frontBrakeShare;
    const float s = Sign(wheel.spinSpeed);
    // Acts against the spin. The axle's share goes to each of its wheels in full: with a front
    // share of 0.6, both front wheels get 0.6 of the maximum and both rear wheels 0.4.
    wheel.brakeTorque = -share * s * brakeInput * maxBrakeTorque;
    if (wheel.hasHandbrake) {
        if (bike) {
            wheel.handbrakeTorque = -handbrakeInput * rearHandbrakeTorque * s;
            if (wheel.handbrakeTorque > 1.0f) {
                wheel.brakeTorque = 0.0f;
            }
        } else {
            wheel.handbrakeTorque = -handbrakeInput * s * maxBrakeTorque;
        }
    }
}

// Works from the top down, because each SplitTorque needs the input torque and inertia set by the
// level above. A wheel's isDriven must agree with the driven-axle flags, since it picks up
// whatever side torque its axle holds.
void qvPhysDrivetrain::DistributeCar(float ratio) {
    if (axles && axleCount >= kCarAxleCount) {
        qvPhysAxle& front = axles[kAxleFront];
        qvPhysAxle& rear = axles[kAxleRear];
        if (allWheelDrive) {
            qvPhysAxle& centre = axles[kAxleCentre];
            centre.inputTorque = driveTorque;
            // Inertia grows by the square of the ratio: 0.1 at ratio 14 counts as 19.6 here. Axles
            // and wheels then add their own to the full value, which is not halved between sides.
            centre.effectiveInertia = ratio * ratio * drivelineInertia + centre.inertia;
            centre.SplitTorque();
            if (centre.lockState == kAxleLocked) {
                front.averageSpeed = centre.sideSpeed[0];
                rear.averageSpeed = centre.sideSpeed[1];
            }
            front.inputTorque = centre.sideTorque[0];
            front.effectiveInertia = centre.effectiveInertia + front.inertia;
            front.SplitTorque();
            rear.inputTorque = centre.sideTorque[1];
            rear.effectiveInertia = centre.effectiveInertia + rear.inertia;
            rear.SplitTorque();
        } else if (frontDriven || rearDriven) {
            qvPhysAxle& driven = frontDriven ? front : rear;
            driven.inputTorque = driveTorque;
            driven.effectiveInertia = ratio * ratio * drivelineInertia + driven.inertia;
            driven.SplitTorque();
        }
    }
    for (int32_t i = 0; i < wheelCount; ++i) {
        qvPhysWheel& wheel = wheels[i];
        // With four wheels, 0 and 1 are the front pair and 2 and 3 the rear; wheel 3 gives axle 1,
        // side 1.
        const int32_t axle = WheelAxle(i);
        const int32_t side = WheelSide(i);
        if (gear != kGearNeutral && wheel.isDriven && axles && axle < axleCount) {
            const qvPhysAxle& a = axles[axle];
            wheel.driveTorque = a.sideTorque[side];
            wheel.effectiveInertia = a.effectiveInertia + wheel.inertia;
            // A locked axle dictates the spin of its wheels, so this has to happen before they are
            // integrated.
            if (a.lockState == kAxleLocked) {
                wheel.spinSpeed = a.sideSpeed[side];
            }
        } else {
            wheel.driveTorque = 0.0f;
            wheel.effectiveInertia = wheel.inertia;
        }
        SetWheelAssists(wheel, axle, false);
    }
}

// Mirrors DistributeCar from the bottom up: wheel results go into the axle sides, GatherSides
// combines them, and the result becomes the driveline's speed and reaction. With fewer than three
// axles the previous values stay.
void qvPhysDrivetrain::FeedBackCar() {
    if (!axles || axleCount < kCarAxleCount) {
        return;
    }
    for (int32_t i = 0; i < wheelCount; ++i) {
        const int32_t axle = WheelAxle(i);
        if ((axle == kAxleFront && frontDriven) || (axle == kAxleRear && rearDriven)) {
            const int32_t side = WheelSide(i);
            axles[axle].sideSpeed[side] = wheels[i].spinSpeed;
            axles[axle].sideReaction[side] = wheels[i].reactionTorque;
            axles[axle].sideSlip[side] = wheels[i].clampedSlipRatio;
        }
    }
    if (frontDriven) {
        axles[kAxleFront].GatherSides();
    }
    if (rearDriven) {
        axles[kAxleRear].GatherSides();
    }
    if (allWheelDrive) {
        qvPhysAxle& centre = axles[kAxleCentre];
        // Reads what the front and rear GatherSides have just produced, so all-wheel drive needs
        // both frontDriven and rearDriven set as well.
        centre.sideSpeed[0] = axles[kAxleFront].averageSpeed;
        centre.sideSpeed[1] = axles[kAxleRear].averageSpeed;
        centre.sideReaction[0] = axles[kAxleFront].reactionTorque;
        centre.sideReaction[1] = axles[kAxleRear].reactionTorque;
        centre.GatherSides();
        drivelineSpeed = centre.averageSpeed;
        drivelineReactionTorque = centre.reactionTorque;
    } else if (rearDriven) {
        drivelineSpeed = axles[kAxleRear].averageSpeed;
        drivelineReactionTorque = axles[kAxleRear].reactionTorque;
    } else if (frontDriven) {
        drivelineSpeed = axles[kAxleFront].averageSpeed;
        drivelineReactionTorque = axles[kAxleFront].reactionTorque;
    }
}

// Drives the rear wheel directly, without axles; the front wheel just rolls with its own inertia.
void qvPhysDrivetrain::DriveBike(float ratio) {
    if (wheelCount < 2) {
        return;
    }
    qvPhysWheel& front = wheels[0];
    qvPhysWheel& rear = wheels[1];
    front.driveTorque = 0.0f;
    front.effectiveInertia = front.inertia;
    if (gear == kGearNeutral) {
        // In neutral the rear wheel gets no torque but keeps the driveline inertia seen through
        // first gear: a ratio of 10 and an inertia of 0.05 add 5. Without a forward gear nothing
        // is added.
        const float r = gearCount > kGearFirst ? gearRatios[kGearFirst] * finalDrive : 0.0f;
        rear.driveTorque = 0.0f;
        rear.effectiveInertia = r * r * drivelineInertia + rear.inertia;
    } else {
        rear.driveTorque = driveTorque;
        rear.effectiveInertia = ratio * ratio * drivelineInertia + rear.inertia;
    }
    SetWheelAssists(front, kAxleFront, true);
    SetWheelAssists(rear, kAxleRear, true);
}

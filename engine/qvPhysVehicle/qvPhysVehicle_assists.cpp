// The electronic aids of a vehicle, once per physics step after the pedals and the steering: whether
// the anti-lock brake, the engine-brake limiter and the traction control act, and their target slips
// per axle, by speed band and driving-help level. The grip help after the drivetrain sets each wheel's
// surface and lateral grip from the ground friction.

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"

namespace {

constexpr float kOversteerSpeed = 8.333334f;   // m/s (30 km/h)
constexpr float kRecoverySpeed = 4.166667f;    // m/s (15 km/h)
constexpr float kRecoveryTime = 2.0f;
// Marks the absence of a slip target. It lies above the oversteer target's ceiling of 5, so the
// comparison that picks the lower target works with it too.
constexpr float kNoTarget = 99.0f;
constexpr float kTargetFilter = 20.0f;         // per s
constexpr float kAbsSlowSpeed = 2.7777779f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kFixedFrontAbsSpeeds[3] = {5.555556f, 41.666668f, 55.555557f};  // 20, 150, 200 km/h
constexpr float kFixedFrontAbsValues[3] = {2.0f, 1.0f, 0.75f};

// Grip help tuning.
constexpr float kBrakeFadeLow = 0.25f;
constexpr float kBrakeFadeSpan = 0.75f;
constexpr float kBrakeFadeFloor = 0.1f;
constexpr float kLowGripOn = 1.388889f;
constexpr float kLowGripOff = 13.888889f;
constexpr float kAllWheelLowGrip = 0.65f;
constexpr float kSlideHelpSpeed = 6.944445f;
constexpr float kSlideHelpRange = 0.3f;
constexpr float kSlideHelpBase = 1.25f;
constexpr float kSlideHelpTop = 1.5f;  // the most lateral grip the slide help gives
constexpr float kPowerWeightStart = 130.0f;
constexpr float kPowerWeightSpan = 120.0f;
constexpr float kMinDriftSpan = 1.0f;  // per cent: the band never closes, the factor never divides by 0

// Sorts its bounds first, because std::clamp needs low <= high and the callers blend between
// tuning values that may come in either order.
float Clamp(float x, float a, float b) { return std::clamp(x, std::min(a, b), std::max(a, b)); }

}  // namespace

// Starts with all three aids on, then one branch, chosen by help mode, help factor and gear,
// switches them off or sets their slip scales. Only the last branch runs the oversteer and
// recovery logic, so its state (the filtered target, recovery timer and flags) stands still while
// another branch is taken. The disable flag is applied at the end and overrides them all.
void qvPhysVehicle::UpdateDrivingAids(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels || d.wheelCount <= 0) {
        return;
    }
    // False only for a vehicle driven by the front axle alone; the traction target then goes to
    // axle 0 instead of axle 1.
    const bool helpAllowed = !(d.frontDriven && !d.allWheelDrive && !d.rearDriven);
    float p = 1.0f;
    if (!noDrivingAids) {
        const float (&pairs)[kElectronicPowerPairs][2] = tuning.electronicPower;
        const float powers[3] = {pairs[0][0], pairs[1][0], pairs[2][0]};
        const float factors[3] = {pairs[0][1], pairs[1][1], pairs[2][1]};
        // Power is torque times speed, taken at the engine's peak-power speed; it picks the factor
        // from the tuning table.
        const float maxPower = d.engine ? d.engine->peakPowerSpeed * d.engine->GetTorque(1.0f, false, d.engine->peakPowerSpeed) : 0.0f;
        // A table whose last power is not above its first cannot be interpolated, so the factor
        // stays 1.
        p = powers[2] > powers[0] ? qvPhysSpeedTableGet(powers, factors, maxPower, 1.0f) : 1.0f;
    }
    const bool hasLevel = drivingHelpLevel >= 0 && drivingHelpLevel < kElectronicParamCount;
    const float levelValue = hasLevel ? tuning.electronicParamValues[drivingHelpLevel] : 0.0f;
    // An out-of-range level gives 0 and a front-driven car gives 1. A negative level value can
    // make the factor negative, which sends the step to the branch with traction control off.
    helpFactor = !hasLevel ? 0.0f : (helpAllowed ? levelValue * p : 1.0f);

    const qvMathVec velocity = chassisObject ? qvPhysFromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    const float v = qvPhysLength(velocity);
    d.axleAbsSlipScale[0] = 1.0f;
    d.absEnabled = d.engineBrakeControlEnabled = d.tractionControlEnabled = 1;
    const float absTable = qvPhysSpeedTableGet(tuning.absSpeed, tuning.absValue, v, 1.0f);

    // The mean normalised slip of the driven rear wheels (the first wheels when help is not allowed).
    auto meanRearSlip = [&]() {
        if (d.wheelCount < 4) {
            // With two or three wheels, wheel 1 alone stands for the rear; with one wheel, wheel 0
            // does.
            return d.wheelCount > 1 ? d.wheels[1].slipRatioNorm : d.wheels[0].slipRatioNorm;
        }
        return helpAllowed ? (d.wheels[2].slipRatioNorm + d.wheels[3].slipRatioNorm) * 0.5f
                           : (d.wheels[2].slipRatioNorm + d.wheels[0].slipRatioNorm) * 0.5f;
    };

    if (drivingHelpOn == 3) {
        d.tractionControlEnabled = 0;
        d.axleTractionSlipScale[0] = d.axleTractionSlipScale[1] = 1.0f;
        d.axleAbsSlipScale[0] = d.axleAbsSlipScale[1] = 1.0f;
    } else if (drivingHelpOn == 0 || helpFactor < 0.0f) {
        d.tractionControlEnabled = 0;
        if (noDrivingAids) {
            d.engineBrakeControlEnabled = 0;
        }
        d.axleAbsSlipScale[0] = 1.5f;
        // A pulled handbrake, from either input, replaces the rear axle's speed-table target with
        // 100.
        d.axleAbsSlipScale[1] = d.handbrakeInput > 0.1f || ControlValue(kControlHandbrake) > 0.1f ? 100.0f : absTable * 2.0f;
    } else if (drivingHelpOn == 2) {
        if (v < 1.0f) {
            d.tractionControlEnabled = 0;
        } else {
            // Falls by 2.125 per m/s: 10 at 1 m/s, 5.75 at 3 m/s, and 1.5 from 5 m/s up.
            const float scale = std::clamp(10.0f - (v - 1.0f) * 8.5f * 0.25f, 1.5f, 10.0f);
            d.axleTractionSlipScale[0] = d.axleTractionSlipScale[1] = scale;
            d.tractionControlEnabled = 1;
        }
        d.axleAbsSlipScale[1] = v < kAbsSlowSpeed ? 5.0f : tuning.absValue[0];
    } else if (d.gear == kGearReverse) {
        d.tractionControlEnabled = 0;
        d.absEnabled = 0;
        d.axleTractionSlipScale[1] = 10.0f;
        d.axleAbsSlipScale[1] = 10.0f;
    } else {
        // The oversteer control: the front and rear sideways contact speeds tell the yaw slip.
        float front = 0.0f;
        float rear = 0.0f;
        for (int32_t i = 0; i < d.wheelCount; ++i) {
            // Sums the wheels' contact speeds along the chassis' sideways axis, per axle; these
            // are totals, not means.
            const float side = qvMathVec3DotScalar(d.wheels[i].contactVelocity, chassisMatrix.row[0]);
            (d.WheelAxle(i) == kAxleFront ? front : rear) += side;
        }
        // Either way the size of the result is the difference between the two magnitudes: front 2
        // and rear 3 give -1, and so do front 2 and rear -3.
        const float slip = (front >= 0.0f) == (rear >= 0.0f) ? front - rear : front + rear;
        yawSlip = slip;
        // The rows of tcStraightTrigger are speed axes: row 1 for the trigger, row 2 for the
        // correction strength, row 0 for the straight-line target below.
        const float trigger = qvPhysSpeedTableGet(tuning.tcStraightTrigger[1], tuning.tcTrigger, v, 1.0f) * levelValue;
        const float tcv = qvPhysSpeedTableGet(tuning.tcStraightTrigger[2], tuning.tcValue, v, 1.0f);
        const float rearSlip = meanRearSlip();
        const int32_t drivenAxle = helpAllowed ? 1 : 0;
        float target1 = kNoTarget;
        if (std::fabs(slip) > trigger && v > kOversteerSpeed && recoveryState == 0) {
            // The first step starts from the measured slip, later ones from the last filtered
            // target, so the target keeps tightening while the slide lasts. With base 3, excess 4
            // and strength 2 it becomes 3 - 0.8 = 2.2.
            const float base = oversteerActive ? d.axleTractionSlipScale[drivenAxle] : rearSlip;
            target1 = std::clamp(base - (std::fabs(slip) - trigger) * 0.1f * tcv, 0.5f, 5.0f);
            oversteerActive = 1;
            d.tractionControlEnabled = 1;
        } else {
            oversteerActive = 0;
        }
        float target2 = kNoTarget;
        if (recoveryState == 1) {
            if (recoveryTimer > 0.0f) {
                // As the timer runs from 2 s to 0, q goes from 1 to 0 and the target eases from
                // the recorded slip to the tuned end value. At 1 s left it has covered 1 - sin(45
                // degrees), about 29 per cent.
                const float q = std::clamp(recoveryTimer / kRecoveryTime, 0.0f, 1.0f);
                const float end = tuning.tcStraightValue[0] * helpFactor;
                target2 = Clamp(recoveryStart + (end - recoveryStart) * (1.0f - std::sin(q * kHalfPi)), recoveryStart, end);
                recoveryTimer -= dt;
            }
            // Tested after the countdown, so recovery ends in the step that uses up the time, and
            // that step still uses its target.
            if (recoveryTimer <= 0.0f) {
                recoveryState = 0;
            }
        } else {
            const float throttle = d.engine ? d.engine->throttle : 0.0f;
            if (drivingHelpLevel == 0 && d.isBike) {
                target2 = 0.75f + 0.25f * throttle;
            } else if (!fullThrottle) {
                const float t = 0.75f + 0.35f * throttle;
                // Blends from 5 at standstill to t at 10 m/s: with throttle 1, t is 1.1 and 5 m/s
                // gives 3.05.
                target2 = v < 10.0f ? Clamp(5.0f + (t - 5.0f) * v * 0.1f, 5.0f, t) : t;
            } else if (v < kOversteerSpeed) {
                // A full-throttle launch has no target until recovery begins. Levels above 0 wait
                // for 15 km/h and modest steering, the others for clutch state 3.
                const bool start = drivingHelpLevel > 0 ? std::fabs(d.steeringInput) <= 0.5f && v >= kRecoverySpeed
                                                        : d.clutchState == 3;
                if (start) {
                    recoveryState = 1;
                    // Recovery eases away from the slip measured now. This step still has no
                    // target, so traction control stays off until the next one.
                    recoveryStart = rearSlip;
                    // Level 0 gets 1 s, which puts q at 0.5 and so enters the curve partway along.
                    recoveryTimer = drivingHelpLevel == 0 ? 1.0f : kRecoveryTime;
                }
            } else {
                target2 = qvPhysSpeedTableGet(tuning.tcStraightTrigger[0], tuning.tcStraightValue, v, 1.0f) * helpFactor;
            }
        }
        if (wheelSizeFromRow && d.clutchState != 3) {
            // Drops the throttle and recovery target; an oversteer target can still act.
            target2 = kNoTarget;
        }
        float next = 0.0f;
        bool filtered = true;
        // The oversteer target wins only when it is the lower one; a missing target2 is 99 and
        // always loses to it.
        if (target1 != kNoTarget && target2 > target1) {
            next = target1;
        } else if (target2 != kNoTarget) {
            // Loosens the target while the clutch slips: ten times at engagement 0, 5.5 times at
            // 0.5, unchanged at 1.
            next = target2 * std::clamp(10.0f - 9.0f * d.clutchEngagement, 1.0f, 10.0f);
        } else {
            filtered = false;
        }
        if (filtered) {
            // Closes a third of the gap per step at 60 steps a second; the cap at 1 prevents
            // overshoot when a step exceeds 0.05 s.
            tcTarget += (next - tcTarget) * std::min(dt * kTargetFilter, 1.0f);
            d.tractionControlEnabled = 1;
        } else {
            // Follows the measured slip while control is off, so the filter resumes from the
            // present slip without a jump.
            tcTarget = rearSlip;
            d.tractionControlEnabled = 0;
        }
        d.axleTractionSlipScale[drivenAxle] = tcTarget;

        // Anti-lock: neutral unless braking hard or slow; then by speed, and the lateral brake grip.
        if (!fullBrake && v > 2.0f) {
            d.axleAbsSlipScale[0] = d.axleAbsSlipScale[1] = 1.0f;
            for (int32_t i = 0; i < d.wheelCount; ++i) {
                if (d.wheels[i].isRearWheel) {
                    d.wheels[i].brakeLatGrip = tuning.rear.latBrakeCoefFast;
                }
            }
        } else {
            d.axleAbsSlipScale[1] = absTable * 2.0f;
            d.axleAbsSlipScale[0] = qvPhysSpeedTableGet(kFixedFrontAbsSpeeds, kFixedFrontAbsValues, v, 1.0f);
            // Vehicles with wheelSizeFromRow set keep the lateral brake grip they already have.
            for (int32_t i = 0; !wheelSizeFromRow && i < d.wheelCount; ++i) {
                const HandlingAxle& axle = d.wheels[i].isRearWheel ? tuning.rear : tuning.front;
                const float speeds[3] = {axle.latBrakeSpeedSlow, 0.5f * (axle.latBrakeSpeedSlow + axle.latBrakeSpeedFast),
                                         axle.latBrakeSpeedFast};
                // The lookup used here interpolates between the ends, so the middle entry is only
                // a placeholder.
                const float values[3] = {axle.latBrakeCoefSlow, 0.0f, axle.latBrakeCoefFast};
                d.wheels[i].brakeLatGrip = qvPhysSpeedTableGetEnds(speeds, values, v, 1.0f);
            }
        }
    }
    // Must follow the branches, since it overrides whatever they chose.
    if (absDisabled) {
        d.absEnabled = 0;
        d.engineBrakeControlEnabled = 0;
    }
}

// Builds each wheel's grip as a product of ground friction, brake fade and low-speed or slide
// help. AI drivers skip the low-speed part. The early return leaves the wheels' grips and the
// stored torque and power ratios untouched.
void qvPhysVehicle::UpdateGripHelp() {
    qvPhysDrivetrain& d = drivetrain;
    if (noDrivingAids || !d.wheels) {
        return;
    }
    float longFactor = 1.0f;
    float latFactor = 1.0f;
    float latHelp = 1.0f;
    if (!aiDriven) {
        const float v = qvPhysLength(d.previousLinearVelocity);
        // Two thresholds keep the flag from flickering: it sets below 5 km/h, clears above 50 km/h
        // and holds its value in between.
        if (v < kLowGripOn) {
            lowSpeedGrip = 1;
        } else if (v > kLowGripOff) {
            lowSpeedGrip = 0;
        }
        if (lowSpeedGrip) {
            if (d.allWheelDrive) {
                // Rises from 0.65 at 5 km/h to 1 at 50 km/h.
                longFactor = Clamp(kAllWheelLowGrip + (1.0f - kAllWheelLowGrip) * (v - kLowGripOn) / (kLowGripOff - kLowGripOn),
                                   kAllWheelLowGrip, 1.0f);
            } else if ((d.rearDriven || d.isBike) && v < kSlideHelpSpeed && d.wheelCount >= 2) {
                const float kSlip = d.wheelCount >= 4
                                        ? (std::fabs(d.wheels[2].clampedSlipRatio) + std::fabs(d.wheels[3].clampedSlipRatio)) * 0.5f
                                        : std::fabs(d.wheels[1].clampedSlipRatio);
                // Steering up to 0.2 gives 0.3, and 0.5 or more gives 1.5.
                const float g = Clamp(kSlideHelpRange + (kSlideHelpTop - kSlideHelpRange) * (std::fabs(d.steeringInput) - 0.2f) * 3.3333333f,
                                      kSlideHelpRange, kSlideHelpTop);
                // Wheel slip moves the factor from 1.25 towards g, reaching it at slip 5. With g
                // at 1.5, slip 2.5 gives 1.375; with little steering g is below 1.25 and slip
                // lowers the grip instead.
                latFactor = Clamp(kSlideHelpBase + (g - kSlideHelpBase) * kSlip * 0.2f, kSlideHelpBase, g);
            }
        }
    }
    const float peak = d.engine ? d.engine->maxTorque : 0.0f;
    const float ratio = d.mass > 0.0f ? peak / d.mass : 0.0f;
    const DrivingGlobals& g = GetDrivingGlobals();
    const float low = g.latGripCoef[0];
    const float high = g.latGripCoef[1];
    // Goes from low at a torque-to-mass ratio of 130 to high at 250; 190 lies midway.
    const float q = Clamp(low + (high - low) * (ratio - kPowerWeightStart) / kPowerWeightSpan, low, high);
    const float driftLow = g.latGripSpeed[0];
    const float driftSpan = std::max(g.latGripSpeed[1] - g.latGripSpeed[0], kMinDriftSpan);
    torqueOverMass = ratio;
    const qvPhysEngine* e = d.engine;
    const float power = e ? e->GetTorque(1.0f, false, e->peakPowerSpeed) * e->peakPowerSpeed : 0.0f;
    powerOverMass = d.mass > 0.0f ? power / d.mass : 0.0f;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        const qvPhysWheelStateRecord* state = WheelState(i);
        const float groundLong = state ? state->groundFriction[0] : 1.0f;
        const float groundLat = state ? state->groundFriction[1] : 1.0f;
        float b = 1.0f;
        if (d.brakeInput > 0.1f) {
            // While braking, grip fades as the wheel nears standstill: full from 1 m/s, 0.55 at
            // 0.625 m/s, and 0.1 at 0.25 m/s or less.
            b = std::clamp(kBrakeFadeFloor + (1.0f - kBrakeFadeFloor) * (std::fabs(w.longitudinalSpeed) - kBrakeFadeLow) / kBrakeFadeSpan,
                           kBrakeFadeFloor, 1.0f);
        }
        w.surfaceGrip = b * longFactor * groundLong;
        if (!lowSpeedGrip && drivingHelpLevel >= 0 && drivingHelpLevel <= 2) {
            // Level 2 takes half of the help: q of 1.4 becomes 1.2.
            const float qq = drivingHelpLevel == 2 ? (q + 1.0f) * 0.5f : q;
            // Sideways speed as a percentage of forward speed: 1 over 5 m/s is 20. Below 1 km/h it
            // counts as 0, which also avoids dividing by zero.
            const float r = std::fabs(w.longitudinalSpeed) < 0.2777778f
                                ? 0.0f
                                : std::fabs(w.lateralSpeed) / std::fabs(w.longitudinalSpeed) * 100.0f;
            latHelp *= Clamp(1.0f + (r - driftLow) * (qq - 1.0f) / driftSpan, 1.0f, qq);
        }
        if (w.isRearWheel) {
            w.lateralGrip = groundLat * latHelp * latFactor;
            if (d.isBike) {
                // Replaces the value set above for a bike's rear wheel: the slide factor plus 0.2
                // also scales its surface grip, so 1 becomes 1.2.
                w.surfaceGrip = (latFactor + 0.2f) * b * longFactor * groundLong;
            }
        } else {
            w.lateralGrip = groundLat * latHelp;
        }
    }
}

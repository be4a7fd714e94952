// The steering control into the drivetrain's steering input, once per physics step. An analog device
// goes through its response curve only; digital steering (keys, pad buttons) gets the speed-dependent
// steering help: limited, rate-limited, and turned into a yaw or slide target with gains that follow
// the car's slide.

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/InputShaping.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"

namespace {

constexpr float kDefaultTurn = 270.0f;  // degrees of a steering device's lock to lock
// At linearity 1 the curve strength is 0, at 0.5 it is 2.5, and at 0 the full 5.
constexpr float kCurveMax = 5.0f;
constexpr float kNeutralGains[2] = {1.25f, -0.5f};
constexpr float kHelpMinSpeed = 1.0f;
constexpr float kHelpRate = 100.0f;             // gains per second
constexpr float kBikeHoldRoll = 0.3926991f;     // rad
constexpr float kSlowStep = 1.0f / 90.0f;       // the help's step when the physics runs slowly
constexpr float kSlideBlendLow = 5.0f;          // m/s
constexpr float kSlideBlendHigh = 10.0f;

// Zero has its own sign, 0, so a centred control never matches the sign of a real yaw or slide.
float Sign(float x) { return x < 0.0f ? -1.0f : (x > 0.0f ? 1.0f : 0.0f); }
// The curve works on the magnitude and the sign is put back, which keeps left and right
// symmetrical.
float SignedCurve(float x, float k) { return Sign(x) * qvPhysPedalCurve(std::fabs(x), k); }

// The sensitivity breakpoints (0, y1), (0.5, 1), (1, y2) read at a sensitivity; 1 while unset.
float SensitivityAt(float at) {
    const float* s = GetDrivingGlobals().sensitivity;
    const float x[3] = {s[0], s[1], s[2]};
    const float y[3] = {s[3], s[4], s[5]};
    // Written as a negated test so that an all-zero table, a reversed one and NaN ends all fall
    // back to 1.
    if (!(x[2] > x[0])) {
        return 1.0f;
    }
    return qvPhysSpeedTableGet(x, y, at, 1.0f);
}

}  // namespace

// Two straight segments meeting at the middle point, held at the end values outside the range.
// With speeds {0, 10, 30}, values {1, 0.5, 0.2} and scale 1, x = 20 takes the upper segment at t =
// 0.5 and gives 0.35; x = 40 gives t = 1.5 and is clamped to 0.2. Two equal speeds give the
// segment's first value instead of a division by zero.
float qvPhysSpeedTableGet(const float speeds[3], const float values[3], float x, float scale) {
    const int i = x < speeds[1] ? 0 : 1;
    const float s0 = speeds[i];
    const float s1 = speeds[i + 1];
    const float y0 = values[i] * scale;
    const float y1 = values[i + 1] * scale;
    const float t = s1 != s0 ? (x - s0) / (s1 - s0) : 0.0f;
    return std::clamp(y0 + (y1 - y0) * t, std::min(y0, y1), std::max(y0, y1));
}

// Interpolates over the square root of the speed, which spends more of the change at low speed:
// between 0 and 25, x = 4 lies at 2/5 = 0.4 of the way, not 0.16. Negative speeds count as 0 so
// that no root is NaN.
float qvPhysSpeedTableGetSqrt(const float speeds[3], const float values[3], float x, float scale) {
    const float a = std::sqrt(std::max(x, 0.0f));
    const float r[3] = {std::sqrt(std::max(speeds[0], 0.0f)), std::sqrt(std::max(speeds[1], 0.0f)),
                        std::sqrt(std::max(speeds[2], 0.0f))};
    return qvPhysSpeedTableGet(r, values, a, scale);
}

// A single line between the first and last points; the middle one is ignored.
float qvPhysSpeedTableGetEnds(const float speeds[3], const float values[3], float x, float scale) {
    const float y0 = values[0] * scale;
    const float y1 = values[2] * scale;
    const float t = speeds[2] != speeds[0] ? (x - speeds[0]) / (speeds[2] - speeds[0]) : 0.0f;
    return std::clamp(y0 + (y1 - y0) * t, std::min(y0, y1), std::max(y0, y1));
}

// Runs once the step has unpacked the control record. The gains, steerOutput and slideAngle carry
// over from step to step, so a second call in one step would advance the blends and the rate limit
// twice.
void qvPhysVehicle::UpdateSteeringInput(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    const InputShaping& shaping = GetInputShaping();
    const DrivingGlobals& globals = GetDrivingGlobals();
    const qvMathVec velocity = chassisObject ? qvPhysFromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    const float v = qvPhysLength(velocity);
    const float turn = shaping.steeringTurn > 0.0f ? shaping.steeringTurn : kDefaultTurn;

    float k = digitalSteering ? shaping.steeringLinearity : std::clamp(kCurveMax * (1.0f - steeringLinearity), 0.0f, kCurveMax);
    const float sharpness = d.steeringSharpness > 0.0f ? d.steeringSharpness : 1.0f;
    float s = sharpness * SensitivityAt(steeringSensitivity);
    // The AI's steering skips both the curve and the sensitivity, leaving only the scaling by the
    // device's turn.
    if (aiDriven) {
        k = 0.0f;
        s = 1.0f;
    }

    const float u = ControlValue(kControlSteering);
    float x = 0.0f;
    if (!digitalSteering) {
        // With the default turn of 270 and s = 1, a control value of 0.3 already reaches full
        // lock: 0.3 / 270 * 900 = 1. The clamp comes after the curve, so the curve can be handed
        // more than 1.
        x = u / turn * s * 900.0f;
        if (k >= 0.1f) {
            x = SignedCurve(x, k);
        }
        x = std::clamp(x, -1.0f, 1.0f);
    } else if (k < 0.1f) {
        x = std::clamp(u / turn * s * 900.0f, -1.0f, 1.0f);
    } else {
        // The cap below 1 keeps the division by 1 - q finite for a turn of 900 or more.
        const float q = std::clamp(turn / 900.0f, 0.0f, 0.999f);
        const float a = std::fabs(u);
        if (a <= q) {
            x = SignedCurve(u, k);
        } else {
            // Past q the curve restarts over the remaining travel while its value at q fades out.
            // For turn 270, q = 0.3 and |u| = 0.65 gives t = 0.5; at |u| = 1 only the restarted
            // curve is left.
            const float t = (a - q) / (1.0f - q);
            x = Sign(u) * (qvPhysPedalCurve(t, k) + (1.0f - t) * qvPhysPedalCurve(q, k));
        }
    }

    // Yaw rate about the display body's own up axis.
    if (bodyObject) {
        const qvMathVec w = qvPhysFromRb(bodyObject->GetAngularVelocity());
        yawRate = -qvMathVec3DotScalar(w, chassisMatrix.row[1]);
    } else {
        yawRate = 0.0f;
    }

    const SteeringCurve* tables = tuning.steering;
    const float limit = qvPhysSpeedTableGetSqrt(tables[kSteeringLimit].speed, tables[kSteeringLimit].value, v, steeringScale);
    // Sensitivity scales the rates but not the limit, so it changes how fast the steering moves
    // and not how far the table lets it go.
    auto rateAt = [&](int32_t id) { return s * qvPhysSpeedTableGetSqrt(tables[id].speed, tables[id].value, v, steeringScale); };
    const float steerRate = rateAt(kSteeringSpeed);
    const float centreRate = rateAt(kSteeringCenterSpeed);
    const float straightRate = rateAt(kSteeringStraightSpeed);
    const float counterRate = rateAt(kSteeringCounterSpeed);

    float g = 0.0f;
    if (aiDriven || digitalSteering) {
        g = limit;
        if (digitalSteering) {
            steeringDeadZone = shaping.steeringDeadZone;
        }
    } else {
        g = std::clamp(0.75f + 0.25f * steeringSensitivity, 0.75f, 1.0f);
        steeringDeadZone = 0.0f;
    }
    steerHelpMode = 0;
    // The target has the opposite sign to x; the path without help negates it again to get g * x.
    steerTarget = -g * x;

    // The slide angle: from a tenth of the yaw rate at 5 m/s to the velocity's angle at 10 m/s.
    const qvMathVec local{qvMathVec3DotScalar(velocity, chassisMatrix.row[0]), qvMathVec3DotScalar(velocity, chassisMatrix.row[1]),
                          qvMathVec3DotScalar(velocity, chassisMatrix.row[2]), 0.0f};
    // At or below 5 m/s slideAngle keeps its last value.
    if (qvPhysLength(local) > kSlideBlendLow) {
        const float beta = std::atan2(local.x, local.z);
        const float low = 0.1f * yawRate;
        // Uses forward speed only, so a car moving mostly sideways can have a negative t, which
        // the clamp holds at the yaw-based value. At 7.5 m/s forward the two are mixed half and
        // half.
        const float t = (local.z - kSlideBlendLow) / (kSlideBlendHigh - kSlideBlendLow);
        slideAngle = std::clamp(low + (beta - low) * t, std::min(low, beta), std::max(low, beta));
    }

    float rate = steerRate;
    const bool help = digitalSteering && local.z > kHelpMinSpeed;
    if (help) {
        steerGainsHold[0] = tuning.straightHelp[2];
        steerGainsHold[1] = tuning.straightHelp[3];
        steerGainsTurn[0] = tuning.turnHelp[0];
        steerGainsTurn[1] = tuning.turnHelp[1];
        const float measure = globals.counterSteerMode == 0 ? yawRate : slideAngle;
        // Counter-steering means that x and the measured motion share a sign, with the motion
        // beyond a dead band of 0.1.
        const bool counter = Sign(x) == Sign(measure) && std::fabs(measure) > 0.1f;
        const float h = dt > 2.0f / 90.0f ? kSlowStep : dt;
        auto moveGains = [this](const float target[2], float weight) {
            for (int32_t i = 0; i < 2; ++i) {
                // The weight is capped at 1 so a long step lands on the target and cannot
                // overshoot it. At 100 per second a step of 1/120 s closes 83% of the gap.
                steerGains[i] += (target[i] - steerGains[i]) * std::min(weight, 1.0f);
            }
        };
        if (std::fabs(x) < 0.01f) {
            moveGains(steerGainsHold, h * kHelpRate);
            steerHelpMode = 1;
            rate = straightRate;
        } else if (counter) {
            moveGains(steerGainsTurn, h * kHelpRate);
            steerHelpMode = 3;
            steerTarget = 0.0f;
            rate = counterRate;
        } else {
            // Return to neutral is slow, about 1/60 of the gap in a 1/60 s step, so the help fades
            // out after a slide or a centred control.
            moveGains(kNeutralGains, h * 0.999999f);
        }
    } else {
        steerGains[0] = kNeutralGains[0];
        steerGains[1] = kNeutralGains[1];
    }
    // Saved before the bike hold below can zero the target.
    previousSteerTarget = steerTarget;
    // A nearly upright bike with the control near centre is held straight even when the
    // speed-based help is off.
    if (d.isBike && std::fabs(x) < 0.1f && std::fabs(bodyRollAngle) < kBikeHoldRoll) {
        for (int32_t i = 0; i < 2; ++i) {
            steerGains[i] += (steerGainsHold[i] - steerGains[i]) * std::min(dt * kHelpRate, 1.0f);
        }
        steerHelpMode = 1;
        steerTarget = 0.0f;
    }

    // The error the help works on; an unknown mode uses the yaw rate like mode 0.
    const float error = globals.steeringErrorMode == 1 ? slideAngle - steerTarget : yawRate - steerTarget;
    float o = 0.0f;
    if (steerHelpMode != 0) {
        // Mode 1 and mode 3 differ by now only in their gains, target and rate; both steer in
        // proportion to the error.
        o = steerGains[0] * error;
    } else {
        o = -steerTarget;
        if (std::fabs(steerTarget) > 0.01f && Sign(-steerTarget) == Sign(d.steeringInput)) {
            rate = centreRate;
        }
    }
    o = std::clamp(o, -1.0f, 1.0f);
    if (local.z < 0.0f) {
        o = x;  // reversing passes the shaped input through
    }

    // Without driving aids the rate limit is replaced by a slip limit: once the mean slip of
    // wheels 0 and 1 passes 1 either way, the steering may not go further in that direction but
    // may still come back.
    if (noDrivingAids && steerHelpMode == 0 && d.wheels && d.wheelCount >= 2) {
        const float frontSlip = -(d.wheels[0].clampedSlipAngle + d.wheels[1].clampedSlipAngle) * 0.5f;
        if ((frontSlip > 1.0f && o > steerOutput) || (frontSlip < -1.0f && o < steerOutput)) {
            o = steerOutput;
        }
    } else if (rate > 0.0f) {
        // Limits the change from the previous step's output: a rate of 2 and a dt of 0.01 allow
        // 0.02. A rate of 0 or less turns the limit off.
        o = std::clamp(o, steerOutput - rate * dt, steerOutput + rate * dt);
    }
    // Analog steering drops the helped result here, yet the yaw rate, slide angle and gains above
    // have still been updated.
    if (!digitalSteering) {
        o = x;
        steerHelpMode = 0;
    }
    steerOutput = o;
    // A keyframed vehicle keeps its drivetrain input untouched, while steerOutput still follows
    // the control.
    if (!keyframedRequested) {
        d.steeringInput = o;
    }
}

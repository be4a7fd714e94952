// A two-wheeler's lean into corners, its wheelie and the rider's posture, once per physics step at the
// end of the vehicle update. The chassis body stays upright in the rigid-body world; these angles move
// the bike's display and feed the steering help. For cars the lean values are only cleared.

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"

namespace {

constexpr float kLeanResponse = 0.975f;   // per step at 100 steps per second
constexpr float kLeanRateLimit = 100.0f;  // rad/s
constexpr float kWheelieLow = 300.0f;     // thousandths of g
constexpr float kWheelieHigh = 750.0f;
constexpr float kWheelieScale = 0.3f;
constexpr float kWheelieFilterAccel = 0.975f;
constexpr float kWheelieFilter = 0.95f;
constexpr float kBalanceGain = 15.0f;
constexpr float kDriveGain = 2.5f;
constexpr float kFlatPitch = 0.001f;
constexpr float kDebugLeanGain = 1.4137167f;  // full steering leans the bike by 81 degrees
constexpr float kHalfPi = 1.5707964f;
// Defaults of the lean settings while no script sets them (speeds in m/s).
constexpr float kDefaultLeanSpeeds[3] = {1.388889f, 8.333334f, 16.666668f};
constexpr float kDefaultLeanValues[4] = {0.75f, 1.2f, 0.75f, 0.7f};
constexpr float kCurveRange[2] = {0.01f, 0.05f};
constexpr float kCurveValues[2] = {0.35f, 0.85f};
constexpr float kHead[2] = {0.5f, 0.5f};

// Takes its bounds in either order, which std::clamp does not allow; the blend of p and q below
// needs this because either may be the larger.
float Clamp(float x, float a, float b) { return std::clamp(x, std::min(a, b), std::max(a, b)); }
float Lerp(float x, float x0, float x1, float y0, float y1) {
    // Equal ends would divide by zero, so they give y0. Outside x0 to x1 the result stays at the
    // nearer end value.
    const float t = x1 != x0 ? (x - x0) / (x1 - x0) : 0.0f;
    return Clamp(y0 + (y1 - y0) * t, y0, y1);
}

struct Point {
    float z;
    float y;
};

// A positive theta raises points at lower z than the pivot: an offset of (-1, 0) becomes (-cos
// theta, sin theta).
Point Rotate(Point x, Point pivot, float theta) {
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return Point{pivot.z + c * (x.z - pivot.z) + s * (x.y - pivot.y), pivot.y + c * (x.y - pivot.y) - s * (x.z - pivot.z)};
}

}  // namespace

// Works in order: roll from speed, drift and steering, then yaw from roll and acceleration, then
// pitch as an integrated angle and rate. Roll, yaw, pitch, pitch rate and the latch carry over
// between calls, so this must run once per step.
void qvPhysVehicle::UpdateBikeLean(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.isBike) {
        bodyRollAngle = bodyPitchAngle = bodyYawAngle = 0.0f;
        riderHeadLean = 0.0f;
        return;
    }
    if (!d.wheels || d.wheelCount < 2 || dt <= 0.0f) {
        return;
    }
    const DrivingGlobals& globals = GetDrivingGlobals();
    // Speeds and values switch to the script's together, on the last speed alone, so a script has
    // to fill both arrays.
    const bool scripted = globals.leanSpeed[2] > 0.0f;
    const float* speeds = scripted ? globals.leanSpeed : kDefaultLeanSpeeds;
    const float* values = scripted ? globals.leanValue : kDefaultLeanValues;
    const bool curveSet = globals.leanCurveRange[1] > 0.0f;
    const float* range = curveSet ? globals.leanCurveRange : kCurveRange;
    const float* curve = curveSet ? globals.leanCurveValue : kCurveValues;
    const float* head = globals.leanHead[1] > 0.0f ? globals.leanHead : kHead;

    const qvMathVec velocity = chassisObject ? qvPhysFromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    const float v = qvPhysLength(velocity);
    // With the defaults the factor climbs from 0 at rest to 0.75 at 1.39 m/s and 1.2 at 8.33, then
    // falls to 0.75 at 16.67 and stays there. At 12.5 m/s it is 0.975.
    float factor = 0.0f;
    if (v < speeds[0]) {
        factor = speeds[0] > 0.0f ? Clamp(values[0] * v / speeds[0], 0.0f, values[0]) : values[0];
    } else if (v < speeds[1]) {
        factor = Lerp(v, speeds[0], speeds[1], values[0], values[1]);
    } else {
        factor = Lerp(v, speeds[1], speeds[2], values[1], values[2]);
    }
    const float limit = values[3];

    const float sideways = qvMathVec3DotScalar(velocity, chassisMatrix.row[0]);
    const float along = qvMathVec3DotScalar(velocity, chassisMatrix.row[2]);
    const float beta = std::atan2(sideways, along);
    const float steering = ControlValue(kControlSteering);
    const float p = steering * std::clamp(v * 0.1f, 0.0f, 1.0f) * curve[0];
    const float a = std::fabs(beta);
    const float c = a < range[0] ? Clamp(curve[0] * a / range[0], 0.0f, curve[0]) : Lerp(a, range[0], range[1], curve[0], curve[1]);
    // The lean takes the sign opposite to the drift angle. With the defaults, a drift of 0.03 rad
    // gives c = 0.6, and above 16.67 m/s q is -0.45.
    const float q = (beta > 0.0f ? -1.0f : (beta < 0.0f ? 1.0f : 0.0f)) * c * factor;
    // Up to 15 m/s the steering term p decides alone, from 30 m/s the drift term q; at 22.5 they
    // count half each.
    float target = Clamp(p + (q - p) * (v - 15.0f) * 0.06666667f, p, q);

    float lean = bodyRollAngle;
    // With either wheel off the ground the lean keeps its last angle.
    if (d.wheels[0].hasContact && d.wheels[1].hasContact) {
        target = globals.leanDebug ? steering * kDebugLeanGain : std::clamp(target, -limit, limit);
        // At dt = 0.01 this closes 2.5% of the remaining gap per step.
        const float change = (target - lean) * (1.0f - kLeanResponse) * dt * 100.0f;
        lean += std::clamp(change, -kLeanRateLimit * dt, kLeanRateLimit * dt);
    }
    bodyRollAngle = lean;
    riderHeadLean = std::clamp(head[0] * lean, -head[1], head[1]);

    // The wheelie yaw of a leaning bike under hard acceleration.
    float accel = accelG[2] * 1000.0f;
    if (accel < kWheelieLow) {
        accel = 0.0f;
    }
    const float side = lean > 0.0f ? 1.0f : -1.0f;
    // No yaw up to 0.1 rad of lean, half at 0.55, full at 1.
    const float g = std::clamp((std::fabs(lean) - 0.1f) / 0.9f, 0.0f, 1.0f);
    const float h = std::clamp(kWheelieScale * accel / kWheelieHigh, 0.0f, kWheelieScale);
    const float throttle = d.engine ? d.engine->throttle : 0.0f;
    const float k = accel > 0.0f ? kWheelieFilterAccel : kWheelieFilter;
    // The filter has no dt in it: each call closes 2.5% of the gap under acceleration and 5%
    // otherwise, so its speed depends on the step rate.
    bodyYawAngle += (h * g * throttle * side - bodyYawAngle) * (1.0f - k);

    if (aiDriven) {
        bodyPitchAngle = wheeliePitchRate = bodyYawAngle = 0.0f;
        return;
    }
    // Roll and yaw are already updated here; pitch and its rate are left as they were.
    if (networkDriven) {
        return;
    }

    // Rider posture and wheelie in the bike's (forward, up) plane; forward is -z here.
    const Point neutral{0.0f, -0.15f};
    const Point forward{-0.4f, 0.0f};
    const Point back{0.6f, 0.0f};
    Point rider = neutral;
    if (riderPosture >= 0.0f) {
        // Postures up to 0.2 either way stay neutral. At 0.6, t is 0.5 and the rider sits at
        // (-0.2, -0.075).
        const float t = std::clamp((riderPosture - 0.2f) / 0.8f, 0.0f, 1.0f);
        rider = Point{neutral.z + (forward.z - neutral.z) * t, neutral.y + (forward.y - neutral.y) * t};
    } else {
        const float t = std::clamp((-riderPosture - 0.2f) / 0.8f, 0.0f, 1.0f);
        rider = Point{neutral.z + (back.z - neutral.z) * t, neutral.y + (back.y - neutral.y) * t};
    }
    float theta = bodyPitchAngle;
    float omega = wheeliePitchRate;
    const Point hub[2] = {{d.wheels[0].hubPosition.z, d.wheels[0].hubPosition.y}, {d.wheels[1].hubPosition.z, d.wheels[1].hubPosition.y}};
    // The bike turns about wheel 0 for positive pitch and wheel 1 for negative, so the pivot hub
    // itself does not move.
    const Point pivot = theta >= 0.0f ? hub[0] : hub[1];
    const Point r = Rotate(rider, pivot, theta);
    const Point turned[2] = {Rotate(hub[0], pivot, theta), Rotate(hub[1], pivot, theta)};
    float moment = 0.0f;
    for (int32_t i = 0; i < 2; ++i) {
        // Only the pivot wheel's tyre force counts once the bike is pitched; within the flat band
        // both do.
        const bool counts = i == 0 ? theta > -kFlatPitch : theta < kFlatPitch;
        if (counts && d.mass > 0.0f) {
            const float f = std::clamp((std::fabs(d.wheels[i].longitudinalSpeed) - 2.0f) / 8.0f, 0.0f, 1.0f);
            moment += (turned[i].y - r.y) * kDriveGain * f * d.wheels[i].longitudinalForce / d.mass;
        }
    }
    // Steering fades the drive moment: 0.1 leaves 60%, and 0.25 or more removes it.
    const float tau = std::clamp(1.0f - 4.0f * std::fabs(d.steeringInput), 0.0f, 1.0f) * moment;

    wheelieFlipDirection = -1;
    // The latch was set by the previous step when the pitch changed sign. This step puts the bike
    // back flat, and reports a direction only if it came through faster than 1 rad/s.
    if (wheelieLatch) {
        if (omega > 1.0f) {
            wheelieFlipDirection = 0;
        } else if (omega < -1.0f) {
            wheelieFlipDirection = 1;
        }
        theta = omega = 0.0f;
    }
    const float g0 = kBalanceGain * (turned[0].z - r.z);
    const float g1 = kBalanceGain * (turned[1].z - r.z);
    float balance = 0.0f;
    if (theta > kFlatPitch) {
        balance = g1;
    } else if (theta < -kFlatPitch) {
        balance = g0;
    } else {
        // While flat, the moment's sign picks which balance term resists it; with no moment there
        // is none, so the bike rests.
        balance = tau > 0.0f ? g1 : (tau < 0.0f ? g0 : 0.0f);
    }
    float alpha = balance + tau;
    // A flat bike lifts only if the moment beats the balance term. With tau = 5 and balance = -9
    // the sum of -4 opposes tau, so it is zeroed instead of pushing the bike the other way.
    if (std::fabs(theta) < kFlatPitch && alpha * tau < 0.0f) {
        alpha = 0.0f;
    }
    // Damps the rate only while the pitch is moving away from flat, so the fall back is undamped.
    if ((theta > 0.0f) == (omega > 0.0f)) {
        alpha -= kBalanceGain * omega;
    }
    const float old = theta;
    omega += alpha * dt;
    theta += omega * dt;
    // Starting from exactly zero is no crossing, otherwise every lift-off from flat would latch
    // and be cancelled on the next step.
    wheelieLatch = old != 0.0f && (old > 0.0f) != (theta > 0.0f) ? 1 : 0;
    if (globals.wheelieDebug) {
        theta = riderPosture * kHalfPi;
    }
    bodyPitchAngle = theta;
    wheeliePitchRate = omega;
}

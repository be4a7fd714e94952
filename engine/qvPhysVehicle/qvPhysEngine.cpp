/*
 * Models the engine's torque, speed, turbo and heat over time. UpdateState runs the off, cranking,
 * running and stopping states and sets the torque from the two curves; Integrate then uses that
 * torque against the clutch load to move the speed, and feeds the resulting power to the turbo and
 * temperature. The curves have to be filled before torque can be read from them, and Reset needs
 * them too, since it derives the idle throttle by reading the curves backwards.
 */
#include "qvPhysVehicle/qvPhysEngine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinRunningSpeed = 0.1f;  // rad/s: a running engine never stops turning
constexpr float kStallShare = 0.25f;      // of the idle speed, below which a stopping engine is off
constexpr float kResponseRate = 100.0f;
constexpr float kKiloWatt = 0.001f;

// Takes its bounds in either order, which std::clamp does not allow; the torques at both ends of a
// curve segment may rise or fall.
float ClampBetween(float v, float a, float b) { return std::min(std::max(v, std::min(a, b)), std::max(a, b)); }

}  // namespace

float qvPhysReadTorqueCurve(const float* curve, int32_t count, float speed) {
    if (!curve || count < 1) {
        return 0.0f;
    }
    // Stops at the first segment that ends at or above the speed, so the points must ascend.
    // Between (100, 200) and (200, 300), a speed of 150 gives 250. A single point skips the loop
    // and its torque is returned.
    for (int32_t i = 0; i + 1 < count; ++i) {
        const float x0 = curve[2 * i];
        const float x1 = curve[2 * i + 2];
        if (speed <= x1) {
            const float y0 = curve[2 * i + 1];
            const float y1 = curve[2 * i + 3];
            const float t = x1 != x0 ? (speed - x0) / (x1 - x0) : 0.0f;
            // Below the first point t is negative, and the clamp turns the extrapolated value into
            // the first torque.
            return ClampBetween(y0 + (y1 - y0) * t, y0, y1);
        }
    }
    return curve[2 * (count - 1) + 1];
}

float qvPhysEngine::GetTorque(float throttleIn, bool useIdleThrottle, float at) const {
    float t = throttleIn;
    if (useIdleThrottle && idleThrottle > t) {
        t = idleThrottle;
    }
    float x = at < 0.0f ? speed : at;
    x = std::min(x, maxSpeed);
    const float full = qvPhysReadTorqueCurve(fullCurve, fullCurveCount, x);
    const float closed = qvPhysReadTorqueCurve(closedCurve, closedCurveCount, x);
    // The throttle mixes the two curves: closed at -50 and full at 300 give 90 for a throttle of
    // 0.4, before the scale.
    return torqueScale * ClampBetween(closed + (full - closed) * t, closed, full);
}

float qvPhysEngine::GetThrottleForTorque(float target, float at) const {
    const float full = qvPhysReadTorqueCurve(fullCurve, fullCurveCount, at);
    const float closed = qvPhysReadTorqueCurve(closedCurve, closedCurveCount, at);
    // Equal curves or a zero scale leave no throttle to solve for and would divide by zero.
    if (full == closed || torqueScale == 0.0f) {
        return 0.0f;
    }
    return std::clamp((target / torqueScale - closed) / (full - closed), 0.0f, 1.0f);
}

void qvPhysEngine::UpdateState(float h, bool advanceTimer, bool useIdleThrottle) {
    switch (state) {
        case kEngineOff:
            speed = 0.0f;
            torque = 0.0f;
            stateTimer = advanceTimer ? h : 0.0f;
            if (ignition) {
                state = kEngineCranking;
            }
            break;
        case kEngineCranking:
            torque = 0.0f;
            if (!ignition) {
                state = kEngineOff;
            } else if (stateTimer > crankTime) {
                state = kEngineRunning;
                speed = idleSpeed;
                // Starting the timer at the cut time keeps the fuel cut below from acting on a
                // freshly started engine.
                stateTimer = limiterCutTime;
            }
            crankWord = 0;
            if (advanceTimer) {
                stateTimer += h;
            }
            break;
        case kEngineRunning:
            // Hitting the limit restarts the timer, which holds the throttle at 0 until
            // limiterCutTime has passed; no new cut can begin before then.
            if (speed > maxSpeed && stateTimer > limiterCutTime) {
                stateTimer = 0.0f;
                speed = maxSpeed;
            }
            if (stateTimer < limiterCutTime) {
                throttle = 0.0f;  // the fuel cut after a hit of the limiter
            }
            torque = GetTorque(throttle, useIdleThrottle, -1.0f);
            stateTimer += h;
            speed = std::max(speed, kMinRunningSpeed);
            if (stopRequest) {
                state = kEngineStopping;
            }
            break;
        case kEngineStopping:
            torque = GetTorque(0.0f, false, -1.0f);
            if (speed < kStallShare * idleSpeed) {
                state = kEngineOff;
            }
            break;
        default:
            break;
    }
    const float x = torque - speed * friction - netTorque;
    const float k = torque > netTorque ? torqueResponseUp : torqueResponseDown;
    // Net torque trails the torque left after friction: a response of 0.5 with h of 0.01 closes
    // half the gap per call, while a response of 1 freezes it.
    netTorque += x * (1.0f - k) * h * kResponseRate;
}

void qvPhysEngine::Integrate(float clutchTorque, float engagement, float h) {
    const float old = speed;
    if (effectiveInertia != 0.0f) {
        speed += ((torque - clutchTorque * engagement - friction * speed) / effectiveInertia) * h;
    }
    // Taken from the speed change really made, so it is 0 when the inertia is 0. The gearbox and
    // clutch logic read this value.
    angularAcceleration = h > 0.0f ? (speed - old) / h : 0.0f;
    previousSpeed = speed;
    const float power = speed * torque;

    const float span = turboPowerHigh - turboPowerLow;
    float rate = span != 0.0f ? std::clamp((power - turboPowerLow) * boostRate / span, 0.0f, std::max(boostRate, 0.0f))
                              : 0.0f;
    rate -= boostDecay * boost;
    const float next = boostInertia != 0.0f ? boost + rate / boostInertia * h : boost;
    boost = std::clamp(next, 0.0f, std::max(maxBoost, 0.0f));
    boostRateNow = boost != next ? 0.0f : rate;

    const float range = maxBoost - boostThreshold;
    if (range != 0.0f) {
        const float d = boost - boostThreshold;
        // Multiplying by the absolute value squares the distance but keeps its sign, so spool
        // falls when boost is under the threshold.
        spool += std::fabs(d) * d / (range * range) * spoolRate * h;
        spool = std::clamp(spool, 0.0f, std::max(maxSpool, 0.0f));
    }

    const float x = (1.0f - coolFraction) * maxTemperature;
    const float band = maxTemperature - x;
    // Heating is full up to x and fades to nothing at maxTemperature: with a maximum of 120 and a
    // coolFraction of 0.25, x is 90 and at 105 the factor is 0.5.
    float f = band != 0.0f ? std::clamp(1.0f - (temperature - x) / band, 0.0f, 1.0f) : 0.0f;
    if (temperature > maxTemperature) {
        f = -f;
    }
    temperature += f * std::fabs(power * kKiloWatt) * heatRate * h;
}

void qvPhysEngine::Reset() {
    effectiveInertia = inertia;
    angularAcceleration = speed = previousSpeed = stateTimer = 0.0f;
    throttle = 0.0f;
    throttleWord = 0;
    torque = netTorque = 0.0f;
    unitFactor = 1.0f;
    state = kEngineOff;
    ignition = stopRequest = 0;
    temperature = kEngineResetTemperature;
    // Finds the throttle whose torque just balances friction at idle speed; friction, idleSpeed
    // and torqueScale must be set by now.
    idleThrottle = GetThrottleForTorque(friction * idleSpeed, idleSpeed);
}

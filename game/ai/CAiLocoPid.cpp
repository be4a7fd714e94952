/*
 * Update picks the target direction and speed once a frame, from the navigator or the manual
 * command, and ComputeControls follows them on the physics step with one heading and one speed
 * controller. Start chooses the gain sets by vehicle kind, and Update reloads them from the shared
 * tables, so an edit to a table takes effect on the next frame. Throttle and brake share one
 * signed command that is carried over from step to step. The heading helpers here also serve
 * CAiLocoDriver.
 */
#include "ai/CAiLocoPid.h"

#include <algorithm>
#include <cmath>

#include "ai/CAiVehicle.h"
#include "cars/CarState.h"

namespace {
// A set's Kd sits kAiGainSetCount places after its Kp: car speed, set 1, uses entries 1 and 5.
constexpr float kDefaultGains[2 * kAiGainSetCount] = {-4.0f, -1.0f, -5.0f, -1.0f, -0.4f, -1.0f, -0.4f, -1.0f};
constexpr float kPi = 3.14159265f;
}  // namespace

float g_aiPidGains[2 * kAiGainSetCount] = {-4.0f, -1.0f, -5.0f, -1.0f, -0.4f, -1.0f, -0.4f, -1.0f};
float g_aiPidIntegralGains[kAiGainSetCount] = {};

void AiResetPidGains() {
    std::copy(std::begin(kDefaultGains), std::end(kDefaultGains), g_aiPidGains);
    std::fill(std::begin(g_aiPidIntegralGains), std::end(g_aiPidIntegralGains), 0.0f);
}

// Zero points along +z and a quarter turn along +x; the vertical part is ignored.
float AiHeadingOf(const qvMathVec& d) { return std::atan2(d.x, d.z); }

// One turn of correction is enough because both angles come from atan2 or lie close to it. With
// heading 3.0 and target -3.0 the difference is -6.0, so the target becomes about 3.28 and the car
// turns 0.28 across the seam instead of almost all the way round. The result may therefore lie
// outside -pi to pi.
float AiWrapAndClampHeading(float target, float heading) {
    if (target - heading > kPi) {
        target -= 2.0f * kPi;
    } else if (target - heading <= -kPi) {
        target += 2.0f * kPi;
    }
    return std::clamp(target, heading - 0.5f * kPi, heading + 0.5f * kPi);
}

namespace {

void SetUpController(CAiPid& pid, int32_t mode) {
    pid.minimum = -1.0f;
    pid.maximum = 1.0f;
    pid.windowLength = 1.0f;
    pid.graphScale = 100;
    // A repeated Start keeps a ring that already has the right size.
    if (pid.capacity != kAiPidRingSize) {
        pid.AllocateRing(kAiPidRingSize);
    }
    pid.mode = mode;
    pid.enabled = 1;
    pid.normalise = 0;
}

}  // namespace

void CAiLocoPid::LoadGains() {
    speedPid.SetGains(g_aiPidGains[speedGainSet], g_aiPidIntegralGains[speedGainSet],
                      g_aiPidGains[kAiGainSetCount + speedGainSet]);
    steerPid.SetGains(g_aiPidGains[steerGainSet], g_aiPidIntegralGains[steerGainSet],
                      g_aiPidGains[kAiGainSetCount + steerGainSet]);
}

void CAiLocoPid::Start(CAiVehicle* vehicle) {
    qvPhysVehicle* v = vehicle ? vehicle->GetPhysVehicle() : nullptr;
    // With no vehicle, or none in the physics, the car gain sets are used.
    const bool bike = v && v->drivetrain.isBike == 1;
    speedGainSet = bike ? kAiGainBikeSpeed : kAiGainCarSpeed;
    steerGainSet = bike ? kAiGainBikeSteer : kAiGainCarSteer;
    SetUpController(speedPid, 1);
    SetUpController(steerPid, 0);
    LoadGains();
    StartBase(vehicle);
}

void CAiLocoPid::Stop() { CAiLoco::Stop(); }

// Even the short form returns the car to following its navigator and forgets its direction, but
// the target speed and throttle are cleared only when full is set.
void CAiLocoPid::Reset(bool full) {
    targetDirection.Set({1.0f, 0.0f, 0.0f, 0.0f});
    targetHeading = heading = 0.0f;
    steerOutput.store(0.0f, std::memory_order_relaxed);
    lastMovingTime = currentTime = 0.0f;
    smoothedSteer = 0.0f;
    if (full) {
        ResetBase();
        targetSpeed.store(0.0f, std::memory_order_relaxed);
        throttleOutput.store(0.0f, std::memory_order_relaxed);
        speedPid.Clear();
        steerPid.Clear();
    }
    SetFollowNavigation(true);
}

void CAiLocoPid::Update(float dt, float t) {
    CAiVehicle* v = owner;
    if (!v) {
        return;
    }
    currentTime = t;
    // Both values are made equal at the end of Update, so a difference here means that the item
    // was changed in between.
    if (targetSpeedItem != targetSpeedShown) {
        targetSpeed.store(targetSpeedItem, std::memory_order_relaxed);  // edited on the debug page
    }
    const float wanted = targetSpeed.load(std::memory_order_relaxed);
    if (v->speed >= 0.1f || wanted < 0.2f) {
        lastMovingTime = t;
    }
    v->stationaryTime = t - lastMovingTime;
    PublishVehicleState();
    const qvMathVec forward = v->matrix.row[2];
    if (v->stopped || !v->hasPosition || v->IsRemovalDue(t)) {
        targetSpeed.store(0.0f, std::memory_order_relaxed);
    } else if (followNavigation.load(std::memory_order_relaxed)) {
        qvMathVec direction = forward;
        // Zero stands if there is no navigator, so such a car is asked to stop.
        float s = 0.0f;
        if (CAiNavigator* n = v->GetNavigator()) {
            n->GetTarget(direction, s);
            // This caps only the top end; a negative speed passes through.
            s = std::min(s, v->maxSpeed);
        }
        targetDirection.Set(direction);
        targetSpeed.store(s, std::memory_order_relaxed);
    } else {
        const AiCommand c = command.Get();
        targetDirection.Set(forward);
        float s = 0.0f;
        if (c.throttle > 0.0f) {
            s = v->maxSpeed * c.throttle;
        } else if (c.handbrake <= 0.0f) {
            // Braking asks for reverse speed, while a handbrake without throttle leaves the target
            // at 0.
            s = -c.brake * v->maxSpeed;
        }
        targetSpeed.store(s, std::memory_order_relaxed);
    }
    PublishVehicleState();  // the navigator may have stopped the car
    targetSpeedItem = targetSpeedShown = targetSpeed.load(std::memory_order_relaxed);
    LoadGains();
    UpdateBase();
}

void CAiLocoPid::ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) {
    // Without a positive dt the controllers are left alone and the previous outputs are used
    // again.
    if (controllerSwitch.load(std::memory_order_relaxed) && dt > 0.0f) {
        ComputeControls(vehicle, dt);
    }
    FillInput(input, vehicle, dt);
}

void CAiLocoPid::ComputeControls(qvPhysVehicle& vehicle, float dt) {
    if (holdStill.load(std::memory_order_relaxed)) {
        throttleOutput.store(0.0f, std::memory_order_relaxed);
        steerOutput.store(0.0f, std::memory_order_relaxed);
        return;
    }
    heading = AiHeadingOf(vehicle.chassisMatrix.row[2]);
    qvMathVec d = targetDirection.Get();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f && !std::isnan(length)) {
        d = {d.x / length, d.y / length, d.z / length, 0.0f};
        targetHeading = AiWrapAndClampHeading(AiHeadingOf(d), heading);
    } else {
        targetHeading = heading;  // no direction: hold the course
    }
    // Both angles are in quarter turns here, so the clamp above keeps the difference within 1.
    steerPid.Update(heading * kAiHeadingScale, targetHeading * kAiHeadingScale, dt);
    float steer = steerPid.GetOutput();
    // The scale makes 40 m/s equal to 1, which is why an error of 0.1 stands for 4 m/s.
    speedPid.Update(vehicle.speed * kAiSpeedScale, targetSpeed.load(std::memory_order_relaxed) * kAiSpeedScale, dt);
    speedOutput = speedPid.GetOutput();
    float throttle = throttleOutput.load(std::memory_order_relaxed);
    if (brakeOnOverspeed.load(std::memory_order_relaxed) && speedPid.error > kAiOverspeedInput) {
        // Full brake is applied at once, past the rate limit. It is also stored, so the next steps
        // climb from -1: at dt = 1/60 and an output of 1, two steps bring it back to 0.
        throttle = -1.0f;
    } else {
        float u = speedOutput;
        // In a tight turn a throttle already at 0.5 or more may not rise further. It is held, not
        // lowered, and a negative output still reduces it.
        if (noThrottleInTightTurns.load(std::memory_order_relaxed) && vehicle.recovery.driveState != 2 &&
            throttle >= kAiTightTurn && u > 0.0f && std::fabs(steer) > kAiTightTurn) {
            u = 0.0f;
        }
        throttle = std::clamp(throttle + kAiCommandRate * dt * u, -1.0f, 1.0f);
    }
    throttleOutput.store(throttle, std::memory_order_relaxed);
    handbrakeOutput.store(0.0f, std::memory_order_relaxed);
    const float w = std::clamp(smoothing.load(std::memory_order_relaxed), 0.0f, 1.0f);
    // The smoothed value feeds back into the next step, so a low weight delays the steering over
    // several steps.
    steer = (1.0f - w) * smoothedSteer + w * steer;
    smoothedSteer = steer;
    steerOutput.store(steer, std::memory_order_relaxed);
}

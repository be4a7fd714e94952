/*
 * Once a frame, Update takes a direction and speed from the navigator, or a speed from the manual
 * command, and stores them as targets together with settings copied from the vehicle and the
 * configuration. On the physics step, ComputeInput lets Drive turn those targets into steerOutput
 * and throttleOutput, after which FillInput builds the vehicle's input. The two sides meet in
 * atomics, so Drive never reads the owner. Start has to run first, because it allocates the
 * channels' rings and loads the gains.
 */
#include "ai/CAiLocoDriver.h"

#include <algorithm>
#include <cmath>

#include "ai/CAiLocoPid.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "qvPhysVehicle/qvPhysDrivetrain.h"

namespace {

constexpr float kDefaultDriverGains[kAiDriverGainCount] = {-4.0f, 0.0f, -0.4f, -1.0f, 0.0f, -1.0f, 8.0f, 0.0f, 0.0f};
constexpr int32_t kFirstCappedGear = 4;  // reverse 0, neutral 1, first 2: third gear and above

// The value is stored before the flag, with release order, so a thread that reads the flag as 1
// with acquire order also sees the configured limit and not the initial 0.1.
std::atomic<uint8_t> g_sharpTurnLimitRead{0};
std::atomic<float> g_sharpTurnLimit{0.1f};

float SharpTurnLimit() {
    if (!g_sharpTurnLimitRead.load(std::memory_order_acquire)) {
        g_sharpTurnLimit.store(GetAIService().config.oppSharpTurnLimit, std::memory_order_relaxed);
        g_sharpTurnLimitRead.store(1, std::memory_order_release);
    }
    return g_sharpTurnLimit.load(std::memory_order_relaxed);
}

// Only the lower bound differs between channels: steering works both ways and gets -1, while each
// pedal gets 0 and the sign of the longitudinal command comes from the subtraction in Drive.
void SetUpChannel(CAiPid& pid, float minimum) {
    pid.minimum = minimum;
    pid.maximum = 1.0f;
    pid.windowLength = 1.0f;
    pid.AllocateRing(kAiPidRingSize);
    pid.mode = 0;
    pid.normalise = 0;
    pid.enabled = 1;
}

}  // namespace

float g_aiDriverGains[kAiDriverGainCount] = {-4.0f, 0.0f, -0.4f, -1.0f, 0.0f, -1.0f, 8.0f, 0.0f, 0.0f};

// The channels keep their old gains until the next LoadGains.
void AiResetDriverGains() { std::copy(std::begin(kDefaultDriverGains), std::end(kDefaultDriverGains), g_aiDriverGains); }

void AiResetSharpTurnLimit() { g_sharpTurnLimitRead.store(0, std::memory_order_release); }

// The owner is set before PublishSettings, which copies the acceleration cap and the steering
// filter flag only when there is an owner.
void CAiLocoDriver::Start(CAiVehicle* vehicle) {
    Reset(false);
    SetUpChannel(steerPid, -1.0f);
    SetUpChannel(accelPid, 0.0f);
    SetUpChannel(brakePid, 0.0f);
    owner = vehicle;
    PublishSettings();
    LoadGains();  // a step may come before the first frame
    StartBase(vehicle);
}

void CAiLocoDriver::Stop() {
    CAiLoco::Stop();
    for (CAiPid* pid : {&steerPid, &accelPid, &brakePid}) {
        pid->enabled = 0;
        pid->FreeRing();
    }
}

// The short form clears just the heading, balance and smoothing state; the commands already
// published and the channels' histories survive unless full is set.
void CAiLocoDriver::Reset(bool full) {
    wantedHeading = pedalBalance = currentHeading = smoothedSteer = 0.0f;
    if (full) {
        ResetBase();
        localCommand.store(1, std::memory_order_relaxed);
        steerPid.Clear();
        accelPid.Clear();
        brakePid.Clear();
    }
}

void CAiLocoDriver::LoadGains() {
    steerPid.SetGains(g_aiDriverGains[0], g_aiDriverGains[1], g_aiDriverGains[2]);
    accelPid.SetGains(g_aiDriverGains[3], g_aiDriverGains[4], g_aiDriverGains[5]);
    brakePid.SetGains(g_aiDriverGains[6], g_aiDriverGains[7], g_aiDriverGains[8]);
}

void CAiLocoDriver::PublishSettings() {
    const AiConfig& config = GetAIService().config;
    sharpTurnMaxSpeed.store(config.oppSharpTurnMaxSpeed, std::memory_order_relaxed);
    sharpTurnClamp.store(config.oppSharpTurnClampValue, std::memory_order_relaxed);
    if (owner) {
        maxAccel.store(owner->maxAccel, std::memory_order_relaxed);
        steeringLimited.store(owner->profile.inputLimiter > 0 ? 1 : 0, std::memory_order_relaxed);
    }
}

void CAiLocoDriver::Update(float, float t) {
    CAiVehicle* v = owner;
    if (!v) {
        return;
    }
    currentTime = t;
    // A car that is asked to stand still counts as moving, so stationaryTime grows only while at
    // least 0.2 is wanted and the speed stays below 0.1. Held up since t = 5 with a target of 10,
    // it reads 3 at t = 8.
    if (v->speed >= 0.1f || targetSpeed.load(std::memory_order_relaxed) < 0.2f) {
        lastMovingTime = t;
    }
    v->stationaryTime = t - lastMovingTime;
    PublishVehicleState();
    PublishSettings();
    // This branch zeroes the speed alone: the last target direction and the gains already loaded
    // stay in force.
    if (v->halted || !v->hasPosition || v->IsRemovalDue(t)) {
        targetSpeed.store(0.0f, std::memory_order_relaxed);
    } else {
        qvMathVec direction = v->matrix.row[2];
        float s = v->speed;
        bool got = false;
        if (followNavigation.load(std::memory_order_relaxed) && v->GetNavigator()) {
            got = v->GetNavigator()->GetTarget(direction, s);
        }
        // A navigator may write to both arguments and still return false, as CAiNavPoint does, so
        // the defaults are put back here.
        if (!got) {
            direction = v->matrix.row[2];
            s = v->speed;
        }
        if (!followNavigation.load(std::memory_order_relaxed)) {
            const AiCommand c = command.Get();
            // Throttle wins over handbrake, and handbrake over brake. Brake alone asks for a
            // negative speed: 0.5 with a maxSpeed of 40 gives -20.
            s = c.throttle > 0.0f ? v->maxSpeed * c.throttle : (c.handbrake > 0.0f ? 0.0f : -c.brake * v->maxSpeed);
        }
        targetDirection.Set(direction);
        targetSpeed.store(s, std::memory_order_relaxed);
        LoadGains();
    }
    // Published a second time because GetTarget can change the vehicle's stopped flag.
    PublishVehicleState();
    UpdateBase();
}

void CAiLocoDriver::ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) {
    // When the step is skipped, FillInput still runs and works from the outputs of the last one.
    if (localCommand.load(std::memory_order_relaxed) && controllerSwitch.load(std::memory_order_relaxed) &&
        dt > 0.0f) {
        Drive(vehicle, dt);
    }
    FillInput(input, vehicle, dt);
}

void CAiLocoDriver::Drive(qvPhysVehicle& vehicle, float dt) {
    const float top = maxSpeed.load(std::memory_order_relaxed);
    // The test on top also protects the divisions by it further down.
    if (holdStill.load(std::memory_order_relaxed) || top <= 0.0f) {
        throttleOutput.store(0.0f, std::memory_order_relaxed);
        steerOutput.store(0.0f, std::memory_order_relaxed);
        return;
    }
    currentHeading = AiHeadingOf(vehicle.chassisMatrix.row[2]);
    const qvMathVec d = targetDirection.Get();
    const float horizontal = d.x * d.x + d.z * d.z;
    if (std::isnan(horizontal)) {
        wantedHeading = currentHeading;  // not a number: straight on along the car's forward axis
    } else if (horizontal <= 0.0f) {
        wantedHeading = currentHeading;  // no horizontal direction: the heading stays
    } else {
        wantedHeading = AiWrapAndClampHeading(AiHeadingOf(d), currentHeading);
    }
    // The wanted heading lies within a quarter turn of the current one, so after scaling the two
    // differ by at most 1.
    steerPid.Update(currentHeading * kAiHeadingScale, wantedHeading * kAiHeadingScale, dt);
    float steer = steerPid.GetOutput();
    const float speed = vehicle.speed;
    const float measured = speed / top;
    const float target = targetSpeed.load(std::memory_order_relaxed) / top;
    accelPid.Update(measured, target, dt);
    brakePid.Update(measured, target, dt);
    pedalBalance = accelPid.GetOutput() - brakePid.GetOutput();
    const bool sharp = sharpTurnRule.load(std::memory_order_relaxed) &&
                       speed <= sharpTurnMaxSpeed.load(std::memory_order_relaxed) &&
                       std::fabs(steer) > SharpTurnLimit();
    // The balance moves the command rather than setting it: at dt = 1/60 a balance of 1 adds 0.5
    // per step, so full throttle from 0 takes two steps.
    float longitudinal = std::clamp(throttleOutput.load(std::memory_order_relaxed) + kAiCommandRate * dt * pedalBalance,
                                    -1.0f, 1.0f);
    const float clampValue = sharpTurnClamp.load(std::memory_order_relaxed);
    // Only the throttle side is limited; a braking command passes unchanged.
    if (sharp && longitudinal > clampValue) {
        longitudinal = clampValue;
    }
    if (longitudinal > 0.0f && vehicle.drivetrain.gear >= kFirstCappedGear) {
        longitudinal = std::min(longitudinal, maxAccel.load(std::memory_order_relaxed));
    }
    // The capped value is what the next step starts from, so no excess builds up behind the caps.
    throttleOutput.store(longitudinal, std::memory_order_relaxed);
    // CAiVehicle::FilterSteering, with the personality as the frame published it.
    steer = AiLimitInput(steer, steeringLimited.load(std::memory_order_relaxed) != 0);
    const float s = std::clamp(smoothing.load(std::memory_order_relaxed), 0.0f, 1.0f);
    // With s = 0.25, a previous 0 and a new 0.8 give 0.2. At s = 1 there is no smoothing, and at 0
    // the steering stays where it was.
    steer = (1.0f - s) * smoothedSteer + s * steer;
    smoothedSteer = steer;
    steerOutput.store(steer, std::memory_order_relaxed);
}

/*
 * Turns the state of the player's car into device forces once per pass and hands them to another
 * thread without a lock. A pass advances the channel's clock, reads back the last set for its axis
 * count, computes a new set and publishes it. The channel guards its four values with a sequence
 * count that is odd while a set is being written, so a reader retries until it gets a whole one.
 * This scheme needs a single publisher at a time.
 */
#include "physics/ForceFeedbackPass.h"

#include <algorithm>
#include <cmath>

#include "frame/GameMode.h"
#include "physics/ForceFeedbackTuning.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// The range divides the torque, so the smaller value at full gain gives the stronger force.
constexpr float kRangeAtNoGain = 10000.0f;
constexpr float kRangeAtFullGain = 3000.0f;
constexpr float kNoAidsScale = 0.75f;
constexpr float kTorqueMassFactor = 0.0008f;
constexpr float kShapeLow = 0.5f;
constexpr float kLowSpeedVibration[4] = {1.0f, 14.0f, 0.5f, 0.0f};  // x0, x1, y0, y1 (m/s)
constexpr float kRoughness[4] = {2.5f, 20.0f, 0.0f, 1.0f};
constexpr float kImpact[4] = {50000.0f, 100000.0f, 0.0f, 1.0f};
constexpr int32_t kDrivingModes[] = {1, 5, 9};

// Having no current mode counts as driving, so the force is not muted then.
bool InDrivingMode() {
    const GameMode* mode = GetCurrentGameMode();
    if (!mode) {
        return true;
    }
    return std::find(std::begin(kDrivingModes), std::end(kDrivingModes), mode->ownModeId) != std::end(kDrivingModes);
}

}  // namespace

// The count is loaded and then stored, not incremented atomically, so two calls must not overlap;
// Reset publishes too and falls under the same rule.
void ForceFeedbackChannel::Publish(const ForceFeedbackOutputs& values) {
    const uint32_t start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    // Each value is a release store: a reader that sees any new value also sees the odd count before it.
    steerForce.store(values.steerForce, std::memory_order_release);
    secondAxisForce.store(values.secondAxisForce, std::memory_order_release);
    vibration.store(values.vibration, std::memory_order_release);
    axisCount.store(values.axisCount, std::memory_order_release);
    // The even count goes last, as a release store, so a reader that sees it also sees the four
    // values.
    sequence.store(start + 2, std::memory_order_release);
}

// Spins while a set is being written and never blocks the writer. The set's number is the even
// count, so it rises by 2 with each publication.
ForceFeedbackOutputs ForceFeedbackChannel::Read(uint32_t* setOut) const {
    for (;;) {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        if (before & 1u) {
            continue;
        }
        ForceFeedbackOutputs out;
        // Acquire loads: the count is read again only after the values (no fence, which ThreadSanitizer
        // cannot follow).
        out.steerForce = steerForce.load(std::memory_order_acquire);
        out.secondAxisForce = secondAxisForce.load(std::memory_order_acquire);
        out.vibration = vibration.load(std::memory_order_acquire);
        out.axisCount = axisCount.load(std::memory_order_acquire);
        // A changed count means a publication overlapped the loads: 6 before and 7 or 8 after
        // discards the copy and tries again.
        if (sequence.load(std::memory_order_relaxed) == before) {
            if (setOut) {
                *setOut = before;
            }
            return out;
        }
    }
}

// The zeros go through Publish, so the count keeps rising and a reader comparing set numbers
// notices the reset.
void ForceFeedbackChannel::Reset() {
    Publish(ForceFeedbackOutputs{});
    deviceBits = 0;
    clock = 0.0f;
}

ForceFeedbackChannel& GetForceFeedbackChannel() {
    static ForceFeedbackChannel channel;
    return channel;
}

float ForceFeedbackLerp(float x, float x0, float x1, float y0, float y1) {
    if (x1 == x0) {
        return y0;  // a curve without width: its first value
    }
    const float y = y0 + (x - x0) * (y1 - y0) / (x1 - x0);
    // The bounds are sorted because a curve may fall. For 0.5 to 0 over 1 to 14, x = 27
    // extrapolates to -0.5 and is clamped to 0.
    return std::clamp(y, std::min(y0, y1), std::max(y0, y1));
}

float ForceFeedbackCurve(const float x[3], const float y[3], float at) {
    return at < x[1] ? ForceFeedbackLerp(at, x[0], x[1], y[0], y[1]) : ForceFeedbackLerp(at, x[1], x[2], y[1], y[2]);
}

namespace {

// The front slip limited to the first slip entry's limit.
float ClampedSlip(float slip) {
    // The absolute value keeps the lower bound below the upper one, which std::clamp requires. A
    // limit of 0, the table's initial value, flattens the slip to 0.
    const float limit = std::fabs(GetForceFeedbackTuning().slip[0][1]);
    return std::clamp(slip, -limit, limit);
}

}  // namespace

void FeedForceFeedbackGraph(GServicePhysics& service, float clock, float clampedSlip, float shape, float torque) {
    CDebugGraph& graph = service.debugGraph;
    if (!(service.featureFlags & kPhysicsFlagForceFeedbackGraph) || graph.frozen || graph.curveCount < 1) {
        return;
    }
    graph.AddPoint(0, clock, clampedSlip * kForceFeedbackGraphScale);
    if (graph.curveCount > 2) {
        graph.AddPoint(1, clock, shape * kForceFeedbackGraphScale);
    }
    if (graph.curveCount > 3) {
        graph.AddPoint(2, clock, torque * kForceFeedbackGraphScale);
    }
}

ForceFeedbackOutputs ComputeForceFeedback(GServicePhysics& service, uint32_t bits, int32_t previousAxisCount) {
    ForceFeedbackOutputs out;
    // The old axis count is carried over first, so each early return gives zero forces without
    // changing the number of axes.
    out.axisCount = previousAxisCount;
    const qvPhysVehicle* v = service.playerVehicle;
    if (!v || !v->isInstalled || v->isPaused || v->isKeyframed) {
        return out;
    }
    float gain = 0.0f;
    if (!service.paused.load() && !service.frozen.load() && !service.replay.IsPlayingBack() &&
        service.forceFeedbackEnabled && InDrivingMode()) {
        gain = v->forceFeedbackGain;
    }
    const ForceFeedbackTuning& tuning = GetForceFeedbackTuning();
    const qvPhysDrivetrain& d = v->drivetrain;
    const float speed = v->GetSpeed();
    float slip = 0.0f;
    float lateralSum = 0.0f;
    if (d.wheels && d.wheelCount > 0) {
        // The front pair: wheels 0 and wheelCount / 4 (a two-wheeler: wheel 0 twice).
        const qvPhysWheel& a = d.wheels[0];
        const qvPhysWheel& b = d.wheels[d.wheelCount / 4];
        // Each wheel is clamped before averaging, so one extreme wheel cannot outweigh the other
        // and the mean stays within -1 to 1.
        slip = 0.5f * (std::clamp(a.slipAngleNorm, -1.0f, 1.0f) + std::clamp(b.slipAngleNorm, -1.0f, 1.0f));
        lateralSum = a.lateralForce + b.lateralForce;
    }
    // While the tuning tables still hold their initial zeros, both factors come out 0 at zero or
    // positive inputs, and the torque with them.
    const float speedFactor = ForceFeedbackCurve(tuning.speed, tuning.speedFactor, speed);
    const float loadFactor = ForceFeedbackCurve(tuning.loadFromAccel, tuning.loadFactor, v->accelG[2]);
    // A gain of 0.5 gives 6500. The clamp keeps the divisor positive for a gain above 1: 2 would
    // give -4000 and becomes 3000.
    const float range = std::clamp(kRangeAtNoGain + (kRangeAtFullGain - kRangeAtNoGain) * gain, kRangeAtFullGain,
                                   kRangeAtNoGain);
    const float scale = v->noDrivingAids ? kNoAidsScale : 1.0f;
    const float lateral = -lateralSum * 0.5f;
    const float shape = std::clamp(1.0f + (std::fabs(slip) - 1.0f) * (kShapeLow - 1.0f), kShapeLow, 1.0f);
    const float mass = d.mass > 0.0f ? d.mass : 1.0f;
    // With a lateral force of 4000, shape and factors 1, range 3000, scale 1 and mass 1250, the
    // divisor is 3000 and the torque about 1.33; the no-aids scale raises it to about 1.78.
    float torque = shape * lateral * loadFactor * speedFactor / (range * scale * mass * kTorqueMassFactor);
    // Zero gain still leaves a finite range of 10000, so the torque has to be cleared explicitly.
    if (!service.forceFeedbackEnabled || gain == 0.0f) {
        torque = 0.0f;
    }
    if (bits & kFfbInvertForce) {
        torque = -torque;
    }
    // Sampled before the device check, so the graph is fed even when no device is bound.
    FeedForceFeedbackGraph(service, GetForceFeedbackChannel().clock, ClampedSlip(slip), shape, torque);
    // Strongest at a standstill: 0.5 up to 1 m/s, 0.25 at 7.5 m/s and 0 from 14 m/s.
    const float lowSpeedVibration =
        ForceFeedbackLerp(speed, kLowSpeedVibration[0], kLowSpeedVibration[1], kLowSpeedVibration[2], kLowSpeedVibration[3]);
    // This second gain scales vibration, roughness and impact; the torque is already built from
    // the first one.
    float outputGain = gain;
    if (service.replay.peers->fadeReplayView || (bits & kFfbControlsBlocked)) {
        outputGain = 0.0f;
    }
    const float rough = outputGain > 0.0f && !v->AreAllWheelsFree() ? std::fabs(d.localVelocity.x) : 0.0f;
    const float roughness = ForceFeedbackLerp(rough, kRoughness[0], kRoughness[1], kRoughness[2], kRoughness[3]);
    float impact = 0.0f;
    if (outputGain > 0.0f) {
        float strongest = 0.0f;
        // The count is clamped to the array's capacity, so a larger value cannot carry the loop
        // past its end.
        for (int32_t i = 0; i < std::clamp(v->impactCount, 0, qvPhysVehicle::kImpactCapacity); ++i) {
            strongest = std::max(strongest, std::fabs(v->impacts[i].impactEnergy));
        }
        impact = std::max(ForceFeedbackLerp(strongest, kImpact[0], kImpact[1], kImpact[2], kImpact[3]), v->rumbleLevel);
    }
    if (!(bits & kFfbDeviceBound)) {
        return out;
    }
    // The wheel bit is tested first, so a wheel that also reports feedback gets the single-axis
    // output. A device with neither bit keeps the previous axis count and zero forces.
    if (bits & kFfbDeviceWheel) {
        out.axisCount = 1;
        out.steerForce = torque;
        out.vibration = lowSpeedVibration * outputGain;
    } else if (bits & kFfbDeviceFeedback) {
        out.axisCount = 2;
        if (bits & kFfbSecondEffect) {
            out.secondAxisForce = roughness * outputGain;
        }
        if (bits & kFfbFirstEffect) {
            out.steerForce = impact * outputGain;
        }
    }
    return out;
}

void RunForceFeedbackPass(GServicePhysics& service, float dt) {
    ForceFeedbackChannel& channel = GetForceFeedbackChannel();
    channel.clock += dt;
    const ForceFeedbackOutputs previous = channel.Read();
    channel.Publish(ComputeForceFeedback(service, channel.deviceBits.load(), previous.axisCount));
}

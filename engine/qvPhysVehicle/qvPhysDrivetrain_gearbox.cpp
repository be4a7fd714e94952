// The gearbox and the clutch controller, run in every drivetrain sub-step: shift timers with throttle
// blips that match the engine to the new gear, the automatic choice of gears, and the clutch that
// launches the car from rest and follows its command at fixed rates.

#include <algorithm>
#include <cmath>

#include "qvPhysVehicle/qvPhysDrivetrain.h"

namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr float kLoadedWeightShare = 0.15f;    // of the static wheel load: less is an unloaded wheel
constexpr float kAirborneGravity = 5.0f;
constexpr float kUrgencyBlend = 0.075f;
constexpr float kBlipRate = 50.0f;             // throttle per s while matching the engine to a gear
constexpr float kDeceleratingRate = -104.72f;  // rad/s2: the engine is slowing down
constexpr float kLaunchMargin = 104.719757f;   // rad/s (1,000 rpm) under the launch speed
// Tuning left at 0 by a car's data would divide by zero or never shift.
constexpr float kDefaultShiftTime = 0.3f;
constexpr float kDefaultSlipLimit = 1.5f;
constexpr float kMinGroundSpin = 0.5f;  // rad/s: the least ground spin the slip is measured against

// Zero, negative and NaN values all fail the test and give the fallback.
float Positive(float value, float fallback) { return value > 0.0f ? value : fallback; }

// The engine speed that moves from start to target over a shift, following a quarter sine.
float BlendSpeed(float timer, float duration, float start, float target) {
    // The timer counts down from duration, so p is the elapsed share of the shift times half pi.
    // With duration 0.3 and timer 0.15, p is 0.785 and its sine 0.707: the speed has covered 71%
    // of the way at half time. A timer past zero holds p at its end, and duration must not be 0.
    const float p = std::clamp((timer - duration) * kHalfPi / -duration, 0.0f, kHalfPi);
    const float blend = start + (target - start) * std::sin(p);
    return std::clamp(blend, std::min(start, target), std::max(start, target));
}

}  // namespace

// A gear outside the table gives ratio 0, so a shift aimed past either end gets a target engine
// speed of 0 instead of reading out of bounds.
float qvPhysDrivetrain::TotalRatio(int32_t g) const {
    return gearRatios && g >= 0 && g < gearCount ? gearRatios[g] * finalDrive : 0.0f;
}

// A request is taken only in state 1, or in state 3, where it lengthens the running upshift by one
// gear while that stays within the table. State 1 has no range test of its own; state 3 refuses a
// gear past the top when its timer ends.
void qvPhysDrivetrain::RequestShiftUp() {
    if (gearboxState == 1) {
        gearboxState = 2;
        gearDelta = 1;
    } else if (gearboxState == 3 && gear + gearDelta < gearCount - 1) {
        gearDelta += 1;
    }
}

// The mirror of the upshift: further requests in state 5 add up, so two of them from gear 5 give a
// gearDelta of -2 and land in gear 3. With automaticShift set, state 5 may overwrite that sum with
// its own choice.
void qvPhysDrivetrain::RequestShiftDown() {
    if (gearboxState == 1) {
        gearboxState = 4;
        gearDelta = -1;
    } else if (gearboxState == 5 && gear + gearDelta > 1) {
        gearDelta -= 1;
    }
}

// Runs one state per call: 0 settles after a shift, 1 waits or chooses, 2 and 4 record the start
// of an upshift or downshift, 3 and 5 time it. The gear itself changes only at the end of 3 or 5.
// Shifts act on the clutch through clutchCommand, which UpdateClutch turns into engagement, and on
// the engine through its throttle.
void qvPhysDrivetrain::UpdateGearbox(float h) {
    if (!engine || !wheels || !gearRatios || wheelCount <= 0 || gearCount <= kGearFirst) {
        return;
    }
    qvPhysEngine& e = *engine;
    const float shift = Positive(shiftTime, kDefaultShiftTime);
    const float down = Positive(downshiftTime, kDefaultShiftTime);

    // Airborne: fewer loaded driven wheels than driven wheels.
    int32_t driven = 0;
    int32_t loaded = 0;
    // For a mass of 1200 on four wheels this is 1200 * 5 / 4 * 0.15 = 225, and a driven wheel must
    // carry more than that to count as loaded.
    const float loadedForce = mass * kAirborneGravity / static_cast<float>(wheelCount) * kLoadedWeightShare;
    for (int32_t i = 0; i < wheelCount; ++i) {
        if (wheels[i].isDriven) {
            ++driven;
            loaded += wheels[i].springForce > loadedForce ? 1 : 0;
        }
    }
    // One unloaded driven wheel is enough to count as airborne. With no driven wheels the test is
    // 0 < 0, so the car counts as grounded.
    const bool airborne = loaded < driven;

    // The reference wheel and the ground spin of its axle.
    const bool rearReference = isBike || (rearDriven && !frontDriven && !allWheelDrive);
    // Wheel 0 stays the reference for front and all-wheel drive, and also when the search below
    // finds no rear wheel.
    int32_t reference = 0;
    if (rearReference) {
        for (int32_t i = 0; i < wheelCount; ++i) {
            if (WheelAxle(i) == kAxleRear || (isBike && i == 1)) {
                reference = i;
                break;
            }
        }
    }
    const qvPhysWheel& ref = wheels[reference];
    float groundSpin = 0.0f;
    if (isBike) {
        groundSpin = ref.radius != 0.0f ? ref.longitudinalSpeed / ref.radius : 0.0f;
    } else {
        const int32_t axle = WheelAxle(reference);
        float sum = 0.0f;
        int32_t count = 0;
        for (int32_t i = 0; i < wheelCount; ++i) {
            if (WheelAxle(i) == axle) {
                sum += wheels[i].longitudinalSpeed;
                ++count;
            }
        }
        // Averaging the axle evens out the speed difference between inner and outer wheel in a
        // turn: 19 and 21 with a radius of 0.4 give 20 / 0.4 = 50 rad/s. A radius of 0 gives no
        // ground spin.
        groundSpin = count > 0 && ref.radius != 0.0f ? sum / static_cast<float>(count) / ref.radius : 0.0f;
    }

    // Candidate lower gears: the engine speed and wheel torque each would give at this ground speed.
    struct Candidate {
        int32_t gear;
        float torque;
        float engineSpeed;
    };
    Candidate lower[kMaxGearCount];
    int32_t lowerCount = 0;
    const float currentTorque = e.GetTorque(1.0f, false, e.speed) * TotalRatio(gear);
    // Filled from first gear upwards, so the searches below, which stop at the first match, find
    // the lowest gear that fits.
    for (int32_t g = kGearFirst; g < gear && lowerCount < kMaxGearCount; ++g) {
        const float w = TotalRatio(g) * groundSpin;
        // Rolling backwards makes w negative, and GetTorque reads a negative speed as the engine's
        // own, so the lookup is held at 0. The candidate keeps the signed w.
        lower[lowerCount++] = Candidate{g, TotalRatio(g) * e.GetTorque(1.0f, false, std::max(w, 0.0f)), w};
    }
    const float comfortable = (e.peakTorqueSpeed + e.maxSpeed) * 0.5f;
    // A blend of 0 shifts at the speed of peak power, 1 at the rev limit. With 600 and 700 rad/s,
    // a blend of 0.5 gives 650.
    const float upshiftPoint = (1.0f - upshiftPointBlend) * e.peakPowerSpeed + upshiftPointBlend * e.maxSpeed;

    switch (gearboxState) {
        case 0:
            shiftUrgency = 10.0f;
            shiftTimer -= h;
            displayedGear = gear;
            gearDelta = 0;
            // With automaticShift set this state lasts a single call whatever the timer holds;
            // otherwise it blocks new requests until the timer runs out.
            if (shiftTimer < 0.0f || automaticShift) {
                gearboxState = 1;
            }
            break;
        case 1: {
            // Without automatic shifting, state 1 simply waits for RequestShiftUp or
            // RequestShiftDown to move it on.
            if (!automaticShift) {
                break;
            }
            if (wasAirborne && !airborne) {
                gearboxState = 0;
                shiftTimer = 0.5f * shift;
                wasAirborne = 0;
                break;
            }
            // The automatic choice waits until the launch is over, so a slipping clutch, which
            // lets the engine rev freely of the wheels, can't trigger a shift.
            const bool engaged = clutchState == 3 || gear == kGearNeutral;
            if (gear != kGearReverse && !airborne && engaged) {
                shiftUrgency += (1.0f - kUrgencyBlend) * (10.0f - shiftUrgency) * h * 100.0f;
                shiftUrgency = std::clamp(shiftUrgency, 0.0f, 10.0f);
                // Wheel spin over ground spin; a car standing or rolling back counts as moving at the
                // least ground spin, so wheels spinning on it count as slipping (no upshift on wheel spin).
                const float slip = ref.spinSpeed / std::max(groundSpin, kMinGroundSpin);
                // The limiter in UpdateState pulls the engine back to maxSpeed, so an upshift
                // point at or near that speed might hardly be exceeded; the second test still
                // allows the shift within 1 rad/s of the limit.
                const bool highRevs = e.speed > upshiftPoint || e.speed > e.maxSpeed - 1.0f;
                if (e.throttle > 0.1f && upshiftPoint > 0.0f) {
                    // Under throttle the urgency falls linearly to 0 at the upshift point: 450
                    // rad/s against a point of 600 gives 10 - 7.5 = 2.5.
                    shiftUrgency = std::clamp(10.0f - 10.0f * e.speed / upshiftPoint, 0.0f, 10.0f);
                }
                // Wheels turning at 90 rad/s over a ground spin of 50 have a slip of 1.8, above
                // the default limit of 1.5, so high revs from wheel spin alone cause no upshift.
                if (gear < gearCount - 1 && e.throttle > 0.1f && brakeInput < 0.25f &&
                    slip < Positive(upshiftSlipLimit, kDefaultSlipLimit) && highRevs &&
                    (clutchState == 3 || gear > kGearFirst)) {
                    gearboxState = 2;
                    gearDelta = 1;
                } else if (brakeInput > 0.2f || e.throttle <= 0.2f ||
                           (e.angularAcceleration < kDeceleratingRate && e.speed < 0.5f * e.peakPowerSpeed)) {
                    // The gear just above first has its own rule, a plain engine speed threshold;
                    // higher gears compare wheel torque instead.
                    if (gear == kGearFirst + 1) {
                        if (e.speed < downshiftPointFraction * e.maxSpeed) {
                            gearboxState = 4;
                            gearDelta = -1;
                        }
                    } else if (gear > kGearFirst + 1) {
                        for (int32_t k = 0; k < lowerCount; ++k) {
                            // The lower gear must pull harder than the present one and keep the
                            // engine under the midpoint of peak torque speed and rev limit. Gears
                            // may be skipped: candidate 4 chosen in gear 6 gives a gearDelta of
                            // -2.
                            if (lower[k].torque > currentTorque && lower[k].engineSpeed < comfortable) {
                                gearboxState = 4;
                                gearDelta = lower[k].gear - gear;
                                break;
                            }
                        }
                    }
                }
            }
            wasAirborne = airborne ? 1 : 0;
            break;
        }
        case 2:
            shiftTimer = shift;
            displayHalfShift = 0.5f * shift;
            shiftStartEngineSpeed = e.speed;
            // State 3 overwrites the engine throttle for the blip, so the value from before the
            // shift is kept here and put back at the end.
            shiftThrottle = savedThrottle = e.throttle;
            gearboxState = 3;
            break;
        case 3: {
            shiftTimer -= h;
            clutchCommand = 0.0f;
            // The target uses the wheel's real spin rather than the ground spin, since that is
            // what the clutch will meet when it closes: a total ratio of 8 at 60 rad/s asks for
            // 480.
            const float target = TotalRatio(gear + gearDelta) * ref.spinSpeed;
            const float blend = BlendSpeed(shiftTimer, shift, shiftStartEngineSpeed, target);
            // At 50 per second and a sub-step of 0.005 s the throttle moves 0.25 per call, so it
            // can go from closed to full in four calls.
            e.throttle = std::clamp(e.throttle + (e.speed > blend ? -kBlipRate : kBlipRate) * h, 0.0f, 1.0f);
            displayedGear = shiftTimer > displayHalfShift ? kGearNeutral : gear + gearDelta;
            if (shiftTimer < 0.0f) {
                gearboxState = 0;
                // A target outside the table leaves the old gear in place, while the rest of the
                // shift still ends normally and the clutch closes again.
                if (gear + gearDelta < gearCount && gear + gearDelta >= 0) {
                    gear += gearDelta;
                }
                displayedGear = gear;
                clutchCommand = 1.0f;
                // A manual gearbox rests for half a shift time in state 0; -1 lets the others
                // leave it on their next call.
                shiftTimer = manualGearbox ? 0.5f * shift : -1.0f;
                e.throttle = savedThrottle;
            }
            break;
        }
        case 4:
            // With light or no braking the speed blend is spread over three times the downshift
            // time, for instance 0.9 s instead of 0.3 s.
            shiftDuration = brakeInput <= 0.25f ? down * 3.0f : down;
            shiftTimer = shift;
            displayHalfShift = 0.5f * shift;
            shiftStartEngineSpeed = e.speed;
            shiftThrottle = savedThrottle = e.throttle;
            gearboxState = 5;
            break;
        case 5: {
            shiftTimer -= h;
            clutchCommand = 0.0f;
            float target = TotalRatio(gear + gearDelta) * ref.spinSpeed;
            float duration = shift;
            if (gear > kGearFirst + 1) {
                // This second decrement makes the timer run twice as fast above the second forward
                // gear: a shift time of 0.3 s is over after about 0.15 s.
                shiftTimer -= h;
                target = TotalRatio(gear - 1) * ref.spinSpeed;
                duration = shiftDuration;
            }
            const float blend = BlendSpeed(shiftTimer, duration, shiftStartEngineSpeed, target);
            e.throttle = std::clamp(e.throttle + (e.speed > blend ? -kBlipRate : kBlipRate) * h, 0.0f, 1.0f);
            // During the first half the automatic choice is renewed, so a car that slows quickly
            // under braking can drop further than first planned. Unlike state 1, this search has
            // no torque test.
            if (automaticShift && shiftTimer > 0.5f * shift) {
                for (int32_t k = 0; k < lowerCount; ++k) {
                    if (lower[k].engineSpeed < comfortable) {
                        gearDelta = lower[k].gear - gear;
                        break;
                    }
                }
            }
            displayedGear = shiftTimer > displayHalfShift ? kGearNeutral : gear + gearDelta;
            if (shiftTimer < 0.0f) {
                gearboxState = 0;
                if (gear + gearDelta >= 0) {
                    gear += gearDelta;
                }
                displayedGear = gear;
                clutchCommand = 1.0f;
                shiftTimer = manualGearbox ? 0.5f * down : -1.0f;
                e.throttle = savedThrottle;
            }
            break;
        }
        default:
            gearboxState = 0;
            break;
    }
}

// In the automatic mode state 0 holds the clutch open, 1 lets the engine rev up, 2 slips the
// clutch to launch and 3 keeps it closed. The last two lines run in every mode and are what
// actually moves the engagement.
void qvPhysDrivetrain::UpdateClutch(float h) {
    if (!engine) {
        return;
    }
    const qvPhysEngine& e = *engine;
    // Half throttle gives lo and full throttle hi: with 150 and 400, a throttle of 0.75 gives 275.
    // The bounds are sorted because std::clamp needs them in order and the tuning may put lo above
    // hi.
    const float lo = launchLowFactor * e.idleSpeed;
    const float hi = launchHighFactor * e.peakPowerSpeed;
    const float launchSpeed =
        std::clamp(lo + (hi - lo) * (e.throttle - 0.5f) * 2.0f, std::min(lo, hi), std::max(lo, hi));

    if (autoClutch && !manualClutch) {
        switch (clutchState) {
            case 0:
                clutchCommand = 0.0f;
                if (e.throttle > 0.05f) {
                    clutchState = 1;
                    launchTimer = 0.0f;
                }
                break;
            case 1:
                if (e.speed > launchSpeed) {
                    clutchState = 2;
                }
                break;
            case 2: {
                launchTimer += h;
                // Lifting off abandons the launch; state 0 opens the clutch again on the next
                // call.
                if (e.throttle < 0.1f) {
                    clutchState = 0;
                    break;
                }
                const float gain = std::clamp(launchGainLow + (launchGainHigh - launchGainLow) * e.throttle,
                                              std::min(launchGainLow, launchGainHigh),
                                              std::max(launchGainLow, launchGainHigh));
                // The acceleration that tells a reviving engine from a labouring one: peak torque
                // at 400 and idle at 100 rad/s give 60 rad/s2.
                const float x = (e.peakTorqueSpeed - e.idleSpeed) * 0.2f;
                const float y = std::max(launchSpeed - kLaunchMargin, e.idleSpeed);
                if ((e.speed > y && e.angularAcceleration > launchAccelLimit) || e.speed > launchSpeed) {
                    if (e.angularAcceleration > x || e.speed > e.peakPowerSpeed) {
                        clutchCommand += gain * h;
                        clutchAction = 1;
                    } else {
                        clutchCommand -= h;
                        clutchAction = 4;
                    }
                } else {
                    // Near idle this adds to the change below: an engine that isn't picking up
                    // opens the clutch at 2 per second instead of 1, which helps to keep it from
                    // being dragged down. The action set here is replaced by the next branch.
                    if (e.speed < 2.0f * e.idleSpeed) {
                        clutchCommand -= h;
                        clutchAction = 2;
                    }
                    if (e.angularAcceleration > x) {
                        clutchCommand += gain * h;
                        clutchAction = 3;
                    } else {
                        clutchCommand -= h;
                        clutchAction = 4;
                    }
                }
                clutchCommand = std::clamp(clutchCommand, 0.0f, 1.0f);
                // The last part of the engagement is skipped once past the threshold, and any gear
                // above first ends the launch at once.
                if (clutchCommand > engagedThreshold || gear > kGearFirst) {
                    clutchCommand = 1.0f;
                    clutchState = 3;
                }
                break;
            }
            case 3:
                // Only first and reverse return to the launch logic below idle speed; other gears
                // stay engaged.
                if (e.speed < e.idleSpeed && (gear == kGearFirst || gear == kGearReverse)) {
                    clutchState = 0;
                }
                break;
            default:
                clutchState = 0;
                break;
        }
    }
    const float step = clutchCommand - clutchEngagement;
    // The engagement follows the command at limited rates, so even a jump from 0 to 1 closes
    // gradually: an engageRate of 5 with h of 0.01 allows 0.05 per call. Both rates must be
    // non-negative to keep the clamp's bounds in order.
    clutchEngagement += std::clamp(step, -releaseRate * h, engageRate * h);
}

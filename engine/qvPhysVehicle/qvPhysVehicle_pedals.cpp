// The driver's pedals and gear controls into the drivetrain's inputs, once per physics step: pedal
// shaping, engine start and stop, the automatic drive direction (forward, reverse, standing) and the
// player's gear requests on a sequential or H-pattern shifter.

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"

namespace {

// Turns the control values into brake, throttle, clutch and gear inputs of the drivetrain and its
// engine. UpdatePedals shapes the pedals first, then takes one of two routes: a manual gearbox is
// served and the method returns, while the rest goes through the drive direction states or, where
// these do not apply, a direct pedal mapping. The states write brakeInput, throttle and shift
// requests, so the shared clutch rules and the shift calls must come after them.
// driveDirectionState, gearGrind and the drivetrain's clutch and gearbox states carry over from
// step to step.
constexpr float kPedalOn = 0.1f;
constexpr float kRollingSpeed = 0.2777778f;  // m/s: 1 km/h
// 10 km/h in m/s; braking in reverse below this opens the clutch.
constexpr float kReverseClutchSpeed = 2.7777779f;
constexpr float kBrakeCurve = 50.0f;
constexpr float kClutchCurve = 500.0f;
constexpr float kPedalTravel = 0.7f;  // the pedal is fully down at 70 % of its travel
constexpr float kStandingBrake = 0.5f;  // the brake an automatic holds itself with while standing
constexpr float kEngineOffHoldSpeed = 2.7777779f;  // m/s: 10 km/h

}  // namespace

// Maps 0 to 0 and 1 to 1 for any k, since both branches divide by their own value at x = 1. A
// negative k lifts small inputs: k = -1 turns 0.5 into about 0.58. A positive k flattens them: k =
// 50 turns 0.5 into 5545.8 / 42966.7, about 0.13. Zero has its own case because both formulas
// would divide by zero.
float qvPhysPedalCurve(float x, float k) {
    if (k < 0.0f) {
        return std::log(1.0f - k * x) / std::log(1.0f - k);
    }
    if (k > 0.0f) {
        const float y = k * x;
        return (y * y * y / 3.0f + y * y / 2.0f + y) / (k * k * k / 3.0f + k * k / 2.0f + k);
    }
    return x;
}

void qvPhysVehicle::UpdatePedals(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    qvPhysEngine* e = d.engine;
    // Without a first gear in the ratio table nothing below can work, as the clutch rules read
    // gearRatios[kGearFirst]. The inputs then keep their last values.
    if (!e || !d.gearRatios || d.gearCount <= kGearFirst) {
        return;
    }
    const DrivingGlobals& globals = GetDrivingGlobals();
    const qvMathVec v = chassisObject ? qvPhysFromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    // Length of the whole velocity, so it has no sign; the reversing state uses the forward
    // component instead where it leaves the state.
    const float speedNow = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float rawThrottle = std::clamp(ControlValue(kControlThrottle), 0.0f, 1.0f);
    float thr = globals.throttleCurve != 0.0f ? qvPhysPedalCurve(rawThrottle, globals.throttleCurve) : rawThrottle;
    float brk = qvPhysPedalCurve(std::clamp(ControlValue(kControlBrake), 0.0f, 1.0f), kBrakeCurve);
    fullThrottle = fullBrake = 1;
    if (!wheelSizeFromRow && !noDrivingAids) {
        // The flags are taken before the stretch by 1 / 0.7. A shaped throttle of 0.8 therefore
        // already gives full input, yet fullThrottle stays 0 until 0.99.
        fullThrottle = thr >= 0.99f ? 1 : 0;
        thr = std::clamp(thr / kPedalTravel, 0.0f, 1.0f);
        fullBrake = brk >= 0.99f ? 1 : 0;
        brk = std::clamp(brk / kPedalTravel, 0.0f, 1.0f);
    }
    float clutchPedal = globals.clutchPedalDebug ? 1.0f : std::clamp(ControlValue(kControlClutch), 0.0f, 1.0f);

    // Engine start and stop: the player's buttons; other drivers start it with the throttle.
    if (!aiDriven && !networkDriven) {
        e->ignition = controls[kControlIgnition];
        e->stopRequest = controls[kControlStop];
    } else {
        // Uses the unshaped pedal, so the throttle curve does not move the point at which the
        // engine is started.
        e->ignition = rawThrottle > 0.1f ? 1 : 0;
        e->stopRequest = 0;
    }
    const bool running = e->state == kEngineRunning;
    const uint8_t mode = controls[kControlMode];

    // Requests last for one step. Left set, one press would shift again in the next step.
    auto clearRequests = [this]() { controls[kControlShiftUp] = controls[kControlShiftDown] = 0; };
    // The clutch rules of a gearbox without pedal: an engaged clutch opens below idle or when reversing
    // slowly against the brake; an open one closes when the car rolls faster than first gear at idle.
    auto clutchWithoutPedal = [&]() {
        if (d.clutchState == 3) {
            if (e->speed < e->idleSpeed) {
                d.clutchState = 0;
            } else if (d.gear == kGearReverse && d.brakeInput > 0.1f && speedNow < kReverseClutchSpeed) {
                d.clutchState = 0;
            } else {
                d.clutchCommand = 1.0f;
            }
        }
        // A clutch opened just above can close again in the same call if the car coasts fast
        // enough.
        if (d.clutchState == 0 && e->throttle < 0.01f && d.brakeInput < 0.01f && d.gearCount >= 3 && d.wheels &&
            d.wheelCount > 0) {
            const float first = d.gearRatios[kGearFirst] * d.finalDrive;
            // Road speed of first gear at idle: a 0.3 m wheel, an overall ratio of 12 and an idle
            // of 100 rad/s give 2.5 m/s. Above it the closing clutch does not pull the engine
            // below idle.
            if (first != 0.0f && speedNow > d.wheels[0].radius / first * e->idleSpeed) {
                d.clutchState = 3;
            }
        }
        // Holds a running engine at half its idle speed, so it cannot stall here. The route with a
        // clutch pedal stalls it at the same limit instead.
        if (running && e->speed < 0.5f * e->idleSpeed) {
            e->speed = 0.5f * e->idleSpeed;
        }
    };

    if (!d.automaticShift && d.manualGearbox == 1) {
        d.brakeInput = brk;
        e->throttle = thr;
        if (useClutchPedal) {
            d.gearboxState = 0;
            d.manualClutch = 1;
            // The pedal is inverted: 0 is a released pedal and a closed clutch. Command and
            // engagement are set together, so the clutch follows the foot without delay.
            d.clutchCommand = d.clutchEngagement = qvPhysPedalCurve(1.0f - clutchPedal, kClutchCurve);
            // The curve is steep near the released end, so about a fifth of the pedal travel
            // already counts as pressed.
            const bool pressed = d.clutchCommand < 0.5f;
            if (running && e->speed < 0.5f * e->idleSpeed) {
                e->state = kEngineStopping;  // stalled
            }
            if (!hPatternShifter) {
                if (controls[kControlShiftUp] && pressed && d.gear < d.gearCount - 1) {
                    ++d.gear;
                }
                if (controls[kControlShiftDown] && pressed && d.gear >= 1) {
                    --d.gear;
                }
                // A request made without the clutch pressed is dropped here, not kept until the
                // pedal goes down.
                clearRequests();
            } else {
                const int32_t want = controls[kControlRequestedGear];
                // After a gear was forced in without the clutch, the lever has to go through
                // neutral before another gear is taken. Until then d.gear stays as it was.
                if (gearGrind) {
                    if (want == kGearNeutral) {
                        gearGrind = 0;
                        d.gear = kGearNeutral;
                    }
                } else if (want != d.gear && want < d.gearCount) {
                    if (pressed || want == kGearNeutral) {
                        d.gear = want;
                    } else {
                        gearGrind = 1;
                    }
                }
            }
            d.displayedGear = d.gear;
            return;
        }
        d.manualClutch = 0;
        clutchWithoutPedal();
        // Comes after the clutch rules so that mode 2 keeps the clutch open whatever they decided.
        if (mode == 2) {
            d.manualClutch = 1;
            d.clutchState = 0;
            d.clutchCommand = d.clutchEngagement = 0.0f;
        }
        const int32_t want = controls[kControlRequestedGear];
        // Neutral is taken at once; other gears start a shift, and only from gearbox state 1. From
        // gear 2 to a lever at 4 this sets state 2 with a delta of 2, and back again state 4 with
        // a delta of -2. In another gearbox state nothing happens, and as the lever position is
        // not cleared here, it is compared again in the next step.
        if (hPatternShifter && want != d.gear && want < d.gearCount) {
            if (want == kGearNeutral) {
                d.gear = d.displayedGear = kGearNeutral;
            } else if (d.gearboxState == 1 && want > d.gear) {
                d.gearboxState = 2;
                d.gearDelta = want - d.gear;
            } else if (d.gearboxState == 1 && want < d.gear) {
                d.gearboxState = 4;
                d.gearDelta = want - d.gear;
            }
        } else if (!hPatternShifter) {
            if (controls[kControlShiftUp]) {
                d.RequestShiftUp();
            }
            if (controls[kControlShiftDown]) {
                d.RequestShiftDown();
            }
        }
        clearRequests();
        return;
    }

    // The automatic path.
    d.manualClutch = 0;
    if (d.automaticShift && dt > 0.0f && !globals.clutchPedalDebug && !keyframedRequested && running) {
        // The automatic ignores the driver's clutch; the states that stand still set it to 1 to
        // open it.
        clutchPedal = 0.0f;
        const float along = qvMathVec3DotScalar(v, chassisMatrix.row[2]);
        const bool inReverse = d.gear == kGearReverse;
        const bool inFirst = d.gear == kGearFirst;
        switch (driveDirectionState) {
            case 0:  // standing
                d.brakeInput = kStandingBrake;
                e->throttle = thr;
                if (d.gear != kGearFirst && d.gearboxState == 1) {
                    d.gear = d.displayedGear = kGearFirst;
                }
                clutchPedal = 1.0f;
                if (d.clutchState == 3) {
                    d.clutchState = 0;
                }
                // A change of state takes effect in the next step; this step keeps the inputs set
                // above.
                if (thr > kPedalOn && brk > kPedalOn) {
                    driveDirectionState = 5;
                } else if (thr > kPedalOn && brk < kPedalOn) {
                    driveDirectionState = 3;
                } else if (brk > kPedalOn && thr < kPedalOn && reverseAllowed && mode != 2 && mode != 3) {
                    driveDirectionState = 1;
                }
                break;
            case 1:  // engaging reverse
                if (inReverse) {
                    // In reverse the pedals swap roles: the brake pedal drives and the throttle
                    // pedal brakes.
                    d.brakeInput = thr;
                    e->throttle = brk;
                } else {
                    d.brakeInput = kStandingBrake;
                    e->throttle = 0.0f;
                    if (d.gearboxState == 1) {
                        // Jumps straight to neutral from a forward gear, so the single downward
                        // request below leads to reverse and not through the lower gears.
                        if (d.gear > kGearNeutral) {
                            d.gear = kGearNeutral;
                        }
                        controls[kControlShiftDown] = 1;
                    }
                }
                if (thr > kPedalOn) {
                    driveDirectionState = 5;
                } else if (speedNow > kRollingSpeed && inReverse) {
                    driveDirectionState = 2;
                } else if (brk < kPedalOn) {
                    driveDirectionState = 0;
                }
                break;
            case 2:  // reversing
                d.gear = kGearReverse;
                d.brakeInput = thr;
                e->throttle = brk;
                if (d.isBike) {
                    const float kmh = speedNow * 3.6f;
                    if (kmh > 7.5f) {
                        // Fades a bike's throttle from full at 7.5 km/h to none at 15 km/h; at
                        // 11.25 km/h at most half is left.
                        e->throttle = std::min(e->throttle, std::clamp(1.0f - (kmh - 7.5f) * 0.13333334f, 0.0f, 1.0f));
                        d.clutchState = 3;
                    }
                }
                // The state is kept above 2 m/s, so a throttle pressed while rolling back fast
                // acts as the brake until the car is slow.
                if (std::fabs(along) < 2.0f) {
                    if (thr < kPedalOn && speedNow < 0.1f) {
                        driveDirectionState = 0;
                    } else if (brk < kPedalOn && thr > kPedalOn) {
                        driveDirectionState = 3;
                    }
                }
                break;
            case 3:  // engaging first
                if (inFirst) {
                    d.brakeInput = brk < kPedalOn ? 0.0f : brk;
                    e->throttle = thr;
                } else {
                    d.brakeInput = kStandingBrake;
                    e->throttle = 0.2f;
                    // The request set here is served by the shift calls after the switch, in the
                    // same step.
                    if (d.gear <= kGearNeutral) {
                        controls[kControlShiftUp] = 1;
                    } else {
                        controls[kControlShiftDown] = 1;
                    }
                }
                if (brk > kPedalOn) {
                    driveDirectionState = 5;
                } else if (speedNow > kRollingSpeed && inFirst) {
                    driveDirectionState = 4;
                } else if (thr < kPedalOn) {
                    driveDirectionState = 0;
                }
                break;
            case 4:  // driving forward
                d.brakeInput = brk;
                e->throttle = thr;
                if (speedNow < kRollingSpeed && brk > kPedalOn && thr > kPedalOn) {
                    // Braking to a stop stays in this state while the brake is held. The pedal
                    // must be released to reach standing, and a new press then engages reverse.
                    driveDirectionState = 5;
                } else if ((brk < 0.01f && speedNow < kRollingSpeed) || (d.gear == kGearNeutral && thr > kPedalOn)) {
                    if (speedNow < kRollingSpeed && d.clutchState == 3) {
                        d.clutchState = 0;
                    }
                    driveDirectionState = 0;
                }
                break;
            case 5:  // both pedals: held with half brake in first, revving with the clutch open
            default:
                d.brakeInput = kStandingBrake;
                e->throttle = thr;
                if (d.gearboxState == 1) {
                    d.gear = d.displayedGear = kGearFirst;
                }
                clutchPedal = 1.0f;
                d.clutchState = 0;
                // Also brings an unknown state value back to a known one. Releasing the throttle
                // alone does not end this state; releasing the brake does.
                driveDirectionState = 5;
                if (brk < kPedalOn) {
                    driveDirectionState = 3;
                }
                break;
        }
    } else {
        d.brakeInput = brk;
        e->throttle = thr;
        // An automatic whose engine is off has no drive direction to stand in: with the brake alone it
        // would roll on at walking pace for as long as nothing stops it. Below 10 km/h it holds itself
        // with the standing brake, as it does with its engine running; faster, it rolls out.
        if (d.automaticShift && !running && speedNow < kEngineOffHoldSpeed) {
            d.brakeInput = std::max(brk, kStandingBrake);
        }
    }
    // Must follow the pedal mapping above, whose brake and throttle it tests.
    clutchWithoutPedal();
    if (controls[kControlShiftUp]) {
        d.RequestShiftUp();
    }
    if (controls[kControlShiftDown]) {
        d.RequestShiftDown();
    }
    clearRequests();
    const bool rearDriven = d.rearDriven && !d.frontDriven && !d.allWheelDrive;
    // With the rear wheels alone driven, the handbrake works against the engine, so the clutch is
    // opened. This overrides the clutch pedal and the states.
    if (ControlValue(kControlHandbrake) > 0.5f && rearDriven) {
        d.manualClutch = 1;
        d.clutchCommand = 0.0f;
    } else if (clutchPedal <= 0.1f) {
        if (mode != 2) {
            d.manualClutch = 0;
        }
        if (d.clutchState == 3) {
            d.clutchCommand = 1.0f;
        }
    } else {
        d.manualClutch = 1;
        // Linear, unlike the curve of the manual route: a pedal at 0.4 leaves 0.6, and the 1 set
        // by the standing states leaves 0.
        d.clutchCommand = 1.0f - clutchPedal;
    }
}

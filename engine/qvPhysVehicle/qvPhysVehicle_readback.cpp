// The once-a-frame copy of a vehicle's state into its car state.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// Copies the simulated vehicle into the car record, turning physics units into shown ones such as
// rpm, PS and km/h. ReadBack takes the body's motion first, then engine, controls and wheels, and
// last the slowest recent speed, which needs this frame's count of touching wheels. Several
// outputs are eased or rate-limited from their previous values, so the same record has to come
// back on each call. The call also consumes state: the visibility change and the impact list are
// cleared once handed over. TerrainHeightAt answers the ground height for the wheel tests.
constexpr float kPerG = 0.101936795f;
// A weight per call, not per second: how fast the smoothed values follow depends on the frame
// rate.
constexpr float kSmoothing = 0.25f;
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr float kPowerToPs = 0.0013596193f;
constexpr float kMsToKmh = 3.6f;
constexpr float kReadBackGravity = 9.81f;  // m/s2, as the model sets the wheels' rest loads
constexpr float kBrakeLightInput = 0.1f;
constexpr float kSlipSpeed = 1.0f;
constexpr float kRemoteEase = 1.1111112f;
constexpr float kRemoteWheelEase = 0.11111114f;
constexpr float kShownSteeringRate = 1.0f;  // per s
constexpr float kTerrainMargin = 1.0f;
// TerrainHeightAt reports unknown ground as -99999, and callers accept a height only above -99990.
// Keep the first value below the second, or unknown ground would pass as a real height.
constexpr float kNoTerrain = -99990.0f;
constexpr float kUnknownTerrain = -99999.0f;
constexpr int32_t kNoMaterial = 47;
constexpr int32_t kFlagsDisplayKind = 7;

// The same four kinds as the road contact's own IsRoadKind; if the two differ, the record's road
// count no longer agrees with the one the forces use.
bool IsRoadKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 7; }

qvMathVec FromRb(const RbVec3& v) { return qvMathVec{v.x, v.y, v.z, 0.0f}; }

float Lerp(float from, float to, float weight) { return from + (to - from) * weight; }

}  // namespace

void qvPhysVehicle::ReadBack(qvPhysCarRecord& car, float dt) {
    if (!isInstalled) {
        return;
    }
    // Acts on a change of the request only, so a displayHidden written elsewhere stands until the
    // next different request.
    if (visibilityRequest != visibilitySeen) {
        car.displayHidden = visibilityRequest == 0 ? 1 : 0;
        visibilitySeen = visibilityRequest;
    }
    // Must come before the new matrix is stored, or both fields would hold this frame's pose.
    car.motionMatrixPrevious = car.motionMatrix;
    car.motionMatrix = chassisMatrix;
    qvMathMatrixMultiply(car.motionPlacedOffset, lastPlacedMatrix, chassisMatrixInverse);
    car.motionPlacedMatrix = lastPlacedMatrix;
    ComputeGroundOffset(groundOffset, &lastPlacedMatrix);

    const qvMathVec linear = bodyObject ? FromRb(bodyObject->GetLinearVelocity()) : qvMathVecZero;
    car.motionLinearVelocity = linear;
    car.motionAngularVelocity = bodyObject ? FromRb(bodyObject->GetAngularVelocity()) : qvMathVecZero;
    const qvPhysDrivetrain& d = drivetrain;
    car.motionDrivetrainVelocity = d.localVelocity;

    // Accelerations in g along the chassis axes, smoothed; nothing moves without time.
    if (dt > 0.0f) {
        const qvMathVec change{linear.x - readBackVelocity.x, linear.y - readBackVelocity.y,
                               linear.z - readBackVelocity.z, 0.0f};
        // The dot products with the matrix rows turn the world velocity change into the chassis'
        // side, up and forward parts.
        const float local[3] = {qvMathVec3DotScalar(change, chassisMatrix.row[0]),
                                qvMathVec3DotScalar(change, chassisMatrix.row[1]),
                                qvMathVec3DotScalar(change, chassisMatrix.row[2])};
        float* accel = &car.motionAccelSmoothed.x;
        float* jerk = &car.motionJerkSmoothed.x;
        for (int32_t i = 0; i < 3; ++i) {
            // A change of 0.981 m/s in 0.1 s is 9.81 m/s2, which gives 1 g. Starting from 0, the
            // smoothed acceleration becomes 0.25.
            const float a = local[i] / dt * kPerG;
            // Taken against the smoothed acceleration of the last frame, so it has to be worked
            // out before accel[i] moves. In the example above it is 1 / 0.1 = 10 g per s, of which
            // a quarter, 2.5, is added.
            const float j = (a - accel[i]) / dt;
            accel[i] = Lerp(accel[i], a, kSmoothing);
            jerk[i] = Lerp(jerk[i], j, kSmoothing);
        }
    }
    // Updated even when dt is 0, so a velocity change during such a frame never shows up as
    // acceleration later.
    readBackVelocity = linear;

    const qvPhysEngine* e = d.engine;
    // Falls back to 1 without an engine or with a scale of 0, because the torque is divided by it
    // below.
    const float torqueScale = e && e->torqueScale != 0.0f ? e->torqueScale : 1.0f;
    car.engineSpeed = e ? e->speed : 0.0f;
    car.engineMaxSpeed = e ? e->maxSpeed : 0.0f;
    car.engineTorqueOut = e ? e->torque : 0.0f;
    car.gearDisplay = d.displayedGear;
    car.gearEngaged = d.gear;
    car.visibilityChanged = visibilityChanged;
    // Cleared after the copy, so one change is reported for one frame.
    visibilityChanged = 0;
    car.odometerKm = odometerKm;
    car.odometerHectometres = odometerHectometres;
    car.odometerMetres = TotalOdometer();
    const float rpm = car.engineSpeed * kRadPerSecToRpm;
    const float torqueNm = car.engineTorqueOut / torqueScale;
    // Newton metres times rad/s are watts, and the factor turns watts into PS: 300 Nm at 500 rad/s
    // is 150000 W, about 204 PS.
    const float powerPs = torqueNm * car.engineSpeed * kPowerToPs;
    const float kmh = d.speed * kMsToKmh;
    // The remote weights work out at about 0.556 for the engine values and 0.222 for the speed,
    // per call whatever dt is. A jump from 3000 to 4000 rpm shows about 3556 on the first frame.
    if (isRemoteCar) {
        // A remote car's values come in jumps: they are eased toward each frame.
        car.rpm += (rpm - car.rpm) * (1.0f - 0.5f) * kRemoteEase;
        car.torqueNm += (torqueNm - car.torqueNm) * (1.0f - 0.5f) * kRemoteEase;
        car.powerPs += (powerPs - car.powerPs) * (1.0f - 0.5f) * kRemoteEase;
        car.motionSpeed += (kmh - car.motionSpeed) * (1.0f - 0.8f) * kRemoteEase;
    } else {
        car.rpm = rpm;
        car.torqueNm = torqueNm;
        car.powerPs = powerPs;
        car.motionSpeed = kmh;
    }
    car.shiftMargin = shiftMargin;
    car.riderPresent = riderBody ? 1 : 0;
    car.riderVelocity = riderBody ? FromRb(riderBody->GetLinearVelocity()) : qvMathVecZero;
    // Axis rows stand in until a rider body overwrites them, so the record never keeps the pose of
    // a released one.
    car.riderMatrix = qvMathMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    if (riderBody) {
        const RbMatrix m = riderBody->GetTransform();
        for (int32_t r = 0; r < 4; ++r) {
            car.riderMatrix.row[r] = qvMathVec{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
        }
    }
    car.riderTouch = touchedWorld;
    car.rollAngle = bodyRollAngle;
    car.riderValue = bodyPitchAngle;
    car.riderLean = riderPosture;
    ComputeLeanPose(car.leanPose);

    // The steering shown: rate-limited on a car with a display model, less while leaning.
    if (car.hasDisplayModel && dt > 0.0f) {
        // Moves by at most 1.0 * dt: at 0.02 s a jump from 0 to 0.5 shows 0.02 on the first frame
        // and takes about 25 frames to complete.
        shownSteering += std::clamp(steerOutput - shownSteering, -kShownSteeringRate * dt, kShownSteeringRate * dt);
    } else {
        shownSteering = steerOutput;
    }
    // A roll of 0.25 leaves 0.75 of the steering, and 1 or more in either direction leaves none.
    // The wheels' shown rotation uses the same factor further down.
    const float steerFactor = std::clamp(1.0f - std::fabs(bodyRollAngle) / 1.0f, 0.0f, 1.0f);
    car.steeringShown = shownSteering * steerFactor;

    car.throttleShown = 0.0f;
    car.brakeShown = 0.0f;
    // The bits are copied without conversion, so these slots must hold a float's bit pattern and
    // not an integer value.
    std::memcpy(&car.throttleShown, savedControls + kControlThrottle, sizeof(float));
    std::memcpy(&car.brakeShown, savedControls + kControlBrake, sizeof(float));
    // With automatic shifting on, the light also needs brakeLightFlag and a mode control of 0. An
    // input of exactly 0.1 leaves it off.
    const bool lightAllowed = d.automaticShift == 0 || (brakeLightFlag && controls[kControlMode] == 0);
    car.brakeLight = lightAllowed && d.brakeInput > kBrakeLightInput ? 1 : 0;
    car.reverseLight = d.gear == kGearReverse ? 1 : 0;
    // For other display models these four fields are left as they were, not cleared.
    if (!car.hasDisplayModel || car.displayModelKind == kFlagsDisplayKind) {
        car.shiftUpShown = controls[kControlShiftUp];
        car.shiftDownShown = controls[kControlShiftDown];
        car.ignitionShown = controls[kControlIgnition];
        car.stopShown = controls[kControlStop];
    }

    car.engineRunning = e && e->state == kEngineRunning ? 1 : 0;
    car.inWorld = inPhysicsWorld;
    car.frozen = isPaused;
    car.keyframed = isKeyframed;

    const DrivingGlobals& globals = GetDrivingGlobals();
    car.wheelsInContact = 0;
    car.wheelsOnRoad = 0;
    car.wheelMatricesValid = wheelMatricesWanted ? 1 : 0;
    // The load on a wheel when the weight is spread evenly: 1200 kg on four wheels with a
    // coefficient of 1 gives 2943 N.
    car.referenceWheelLoad =
        d.wheelCount > 0 ? d.mass * tuning.gravityCoef * kReadBackGravity / static_cast<float>(d.wheelCount) : 0.0f;
    // Runs over the record's slots, not the vehicle's wheels, so that slots beyond the wheel count
    // are reset too and do not keep an earlier load or contact.
    for (int32_t i = 0; i < kCarRecordWheelCount; ++i) {
        car.wheelLoad[i] = car.wheelSpin[i] = 0.0f;
        car.wheelSteering[i] = car.wheelSuspension[i] = 0.0f;
        car.wheelSuspensionLimits[i][0] = car.wheelSuspensionLimits[i][1] = 0.0f;
        car.wheelInAir[i] = car.wheelBelowGround[i] = car.wheelOnRoad[i] = car.wheelLoose[i] = 0;
        car.wheelMaterial[i] = kNoMaterial;
        car.wheelTemperature[i] = car.wheelAngularSpeed[i] = car.wheelRadius[i] = car.wheelLongitudinalSpeed[i] = 0.0f;
        car.wheelSlipNorm[i][0] = car.wheelSlipNorm[i][1] = 0.0f;
        car.wheelContactOffset[i] = qvMathVecZero;
        // The speeds and slips stay from the last frame until this one's are known: a remote car eases them.
        const auto stillWheel = [&car, i] {
            car.wheelSpeedKmh[i] = car.wheelLateralKmh[i] = 0.0f;
            car.wheelSlip[i][0] = car.wheelSlip[i][1] = 0.0f;
        };
        if (!d.wheels || i >= d.wheelCount) {
            stillWheel();
            continue;
        }
        const qvPhysWheel& w = d.wheels[i];
        const qvPhysWheelStateRecord* state = WheelState(i);
        // Grows as the hub drops below its resting place: rest at 0.30 and hub at 0.22 give 0.08.
        car.wheelCompression[i] = w.restHubPosition.y - w.hubPosition.y;
        car.wheelSteering[i] = w.steerAngle;
        car.wheelSuspension[i] = w.hubPosition.y;
        if (state) {
            car.wheelSuspensionLimits[i][0] = state->contactHigh;
            car.wheelSuspensionLimits[i][1] = state->contactLow;
        }
        // Unlike the steering above, this holds its value when dt is 0 instead of jumping to the
        // target.
        if (dt > 0.0f) {
            shownWheelRotation[i] += std::clamp(w.rotationAngle - shownWheelRotation[i], -kShownSteeringRate * dt,
                                                kShownSteeringRate * dt);
        }
        car.wheelRotation[i] = shownWheelRotation[i] * steerFactor;

        // Terrain under the hub.
        const qvMathVec hub = qvMathMat44TransformPoint(qvMathVec{w.hubPosition.x, w.hubPosition.y, w.hubPosition.z, 1.0f},
                                                        chassisMatrix);
        const float terrain = TerrainHeightAt(hub.x, hub.z);
        // Unknown terrain gives a height of 0 and never counts as in the air, yet it does set
        // wheelBelowGround. The margin is measured from the hub, so the wheel's radius is part of
        // it.
        const bool known = terrain > kNoTerrain;
        car.wheelHeightAboveTerrain[i] = known ? hub.y - terrain : 0.0f;
        car.wheelInAir[i] = known && hub.y - terrain > kTerrainMargin ? 1 : 0;
        car.wheelBelowGround[i] = !known || terrain - hub.y > kTerrainMargin ? 1 : 0;

        // A wheel with a state record needs both a surface kind and the solver's contact to count.
        // Each one counted is either on the road or loose.
        if (state && state->contactKind != 0 && w.hasContact) {
            ++car.wheelsInContact;
            if (IsRoadKind(state->contactKind) || globals.grassAsTarmac) {
                ++car.wheelsOnRoad;
                car.wheelOnRoad[i] = 1;
            } else {
                car.wheelLoose[i] = 1;
            }
        } else if (!state && w.hasContact) {
            // Without a state record the surface is unknown: the wheel counts as touching but as
            // neither road nor loose.
            ++car.wheelsInContact;
        }
        if (state && state->groundMaterial != kNoMaterial) {
            car.wheelMaterial[i] = state->groundMaterial;
        }
        if (car.wheelMatricesValid && state) {
            car.wheelMatrices[i][0] = state->matrices[0];
            car.wheelMatrices[i][1] = state->matrices[1];
        }
        car.wheelRadius[i] = w.radius;
        car.wheelContactOffset[i] = qvMathVec{w.contactPoint.x - chassisMatrix.row[3].x,
                                              w.contactPoint.y - chassisMatrix.row[3].y,
                                              w.contactPoint.z - chassisMatrix.row[3].z, 0.0f};
        // Load, spin and temperature keep the zeros set at the top of the loop. Clearing the
        // speeds makes a remote car ease up from 0 once it moves again.
        if (isKeyframed || isPaused) {
            stillWheel();  // a keyframed or held vehicle reports still wheels
            continue;
        }
        car.wheelTemperature[i] = w.temperature;
        car.wheelAngularSpeed[i] = w.spinSpeed;
        car.wheelLongitudinalSpeed[i] = w.longitudinalSpeed;
        car.wheelSlipNorm[i][0] = w.slipRatioNorm;
        car.wheelSlipNorm[i][1] = w.slipAngleNorm;
        car.wheelLoad[i] = w.load;
        car.wheelSpin[i] = globals.wheelSpinDivisor != 0.0f ? w.spinSpeed / globals.wheelSpinDivisor : w.spinSpeed;
        // The larger of tread speed and road speed, so a locked wheel sliding at 20 m/s still
        // shows 72 km/h and a wheel spinning on the spot shows its tread speed.
        const float speedKmh = std::max(std::fabs(w.spinSpeed * w.radius * kMsToKmh), std::fabs(w.longitudinalSpeed * kMsToKmh));
        const float lateralKmh = std::fabs(w.lateralSpeed * kMsToKmh);
        float slip[2] = {0.0f, 0.0f};
        // Slip is reported as 0 only while both the road speed and the spin are below 1; either
        // one reaching it lets the solver's values through.
        if (std::fabs(w.longitudinalSpeed) >= kSlipSpeed || std::fabs(w.spinSpeed) >= kSlipSpeed) {
            slip[0] = w.clampedSlipRatio;
            slip[1] = w.clampedSlipAngle;
        }
        if (isRemoteCar) {
            // A remote car's wheels are eased toward their new values as its engine values are.
            car.wheelSpeedKmh[i] += (speedKmh - car.wheelSpeedKmh[i]) * kRemoteWheelEase;
            car.wheelLateralKmh[i] += (lateralKmh - car.wheelLateralKmh[i]) * kRemoteWheelEase;
            car.wheelSlip[i][0] += (slip[0] - car.wheelSlip[i][0]) * kRemoteWheelEase;
            car.wheelSlip[i][1] += (slip[1] - car.wheelSlip[i][1]) * kRemoteWheelEase;
        } else {
            car.wheelSpeedKmh[i] = speedKmh;
            car.wheelLateralKmh[i] = lateralKmh;
            car.wheelSlip[i][0] = slip[0];
            car.wheelSlip[i][1] = slip[1];
        }
    }

    // The smallest of two speed measures over the last 60 frames, for the player's car on the ground.
    const float firstSpin = d.wheels && d.wheelCount > 0 ? std::fabs(d.wheels[0].spinSpeed * d.wheels[0].radius) : 0.0f;
    const float all = std::min(std::sqrt(linear.x * linear.x + linear.y * linear.y + linear.z * linear.z), firstSpin);
    const float flat = std::min(std::sqrt(linear.x * linear.x + linear.z * linear.z), firstSpin);
    const bool player = isPlayerCar || (car.controlSource == 1 && car.controlIndex == 0);
    if (player && car.wheelsInContact >= 2) {
        speedHistory[0][speedHistoryNext] = all;
        speedHistory[1][speedHistoryNext] = flat;
        // The index wraps and overwrites the oldest sample, while the count stops at the capacity.
        // Frames with fewer than two wheels down add nothing and clear nothing, so older samples
        // count again after a jump.
        speedHistoryNext = (speedHistoryNext + 1) % kSpeedHistoryFrames;
        speedHistoryCount = std::min(speedHistoryCount + 1, kSpeedHistoryFrames);
        // Until the ring is full, the samples lie in slots 0 to count - 1, so searching that range
        // never reads an unwritten slot.
        car.minSpeedHistoryA = *std::min_element(speedHistory[0], speedHistory[0] + speedHistoryCount);
        car.minSpeedHistoryB = *std::min_element(speedHistory[1], speedHistory[1] + speedHistoryCount);
    } else {
        car.minSpeedHistoryA = all;
        car.minSpeedHistoryB = flat;
    }

    // The impacts gathered since the last frame move to the car state.
    static_assert(sizeof(Impact) <= static_cast<size_t>(qvPhysCarRecord::kImpactSize));
    static_assert(kImpactCapacity <= qvPhysCarRecord::kImpactCapacity);
    // The clamp keeps the copy inside both arrays, whatever the counter holds.
    const int32_t impactsNow = std::clamp(impactCount, 0, kImpactCapacity);
    for (int32_t i = 0; i < impactsNow; ++i) {
        std::memcpy(car.impacts[i], &impacts[i], sizeof(Impact));
    }
    car.impactCount = impactsNow;
    // BikeHitHard reads the same list, so it sees only the impacts gathered since this reset.
    impactCount = 0;

    // Ghost alpha of the player's car passing through others, unless the player's view shows it solid.
    if (!player || car.ghostAlphaViewOverride) {
        car.ghostAlpha = 1.0f;
    } else if (collisionMode == 2) {
        // Fades out in 0.1 s: 0.04 s gives 0.8, and from 0.1 s on it stays at 0.5.
        car.ghostAlpha = std::clamp(1.0f - collisionModeElapsed * 5.0f, 0.5f, 1.0f);
    } else if (collisionMode == 4) {
        car.ghostAlpha = 0.5f;
    } else if (collisionMode == 1 && collisionModeDuration > 0.0f) {
        // Fades back in from half: 0.5 s of a 2 s duration gives 0.625. A tiny duration counts as
        // finished, which avoids dividing by almost nothing.
        car.ghostAlpha = collisionModeDuration <= 0.0001f
                             ? 1.0f
                             : std::clamp(collisionModeElapsed / collisionModeDuration * 0.5f + 0.5f, 0.5f, 1.0f);
        collisionModeElapsed += dt;
        // A zero duration fails the branch's own condition, so the following frames take the solid
        // case below.
        if (car.ghostAlpha >= 1.0f) {
            collisionModeElapsed = collisionModeDuration = 0.0f;
        }
    } else {
        car.ghostAlpha = 1.0f;
    }
}

// Asks the height source first, then the flat ground that UpdateRoadContact last found under the
// chassis. Callers must test the result against the unknown limit before using it as a height.
float qvPhysVehicle::TerrainHeightAt(float x, float z, qvMathVec* normalOut) const {
    if (terrainHeightSource) {
        const float height = terrainHeightSource(x, z, normalOut);
        if (height > kNoTerrain) {
            return height;
        }
    }
    if (!onFlatGround) {
        return kUnknownTerrain;
    }
    if (normalOut) {
        *normalOut = qvMathVecAxisY;
    }
    return flatGroundHeight;
}

// The once-a-frame copy of a vehicle's state into its car state.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

constexpr float kPerG = 0.101936795f;
constexpr float kSmoothing = 0.25f;
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr float kPowerToPs = 0.0013596193f;
constexpr float kMsToKmh = 3.6f;
constexpr float kBrakeLightInput = 0.1f;
constexpr float kSlipSpeed = 1.0f;

qvMathVec FromRb(const RbVec3& v) { return qvMathVec{v.x, v.y, v.z, 0.0f}; }

float Lerp(float from, float to, float weight) { return from + (to - from) * weight; }

}  // namespace

void qvPhysVehicle::ReadBack(qvPhysCarRecord& car, float dt) {
    if (!isInstalled) {
        return;
    }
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
        const float local[3] = {qvMathVec3DotScalar(change, chassisMatrix.row[0]),
                                qvMathVec3DotScalar(change, chassisMatrix.row[1]),
                                qvMathVec3DotScalar(change, chassisMatrix.row[2])};
        float* accel = &car.motionAccelSmoothed.x;
        float* jerk = &car.motionJerkSmoothed.x;
        for (int32_t i = 0; i < 3; ++i) {
            const float a = local[i] / dt * kPerG;
            const float j = (a - accel[i]) / dt;
            accel[i] = Lerp(accel[i], a, kSmoothing);
            jerk[i] = Lerp(jerk[i], j, kSmoothing);
        }
    }
    readBackVelocity = linear;

    const qvPhysEngine* e = d.engine;
    const float torqueScale = e && e->torqueScale != 0.0f ? e->torqueScale : 1.0f;
    car.engineSpeed = e ? e->speed : 0.0f;
    car.engineMaxSpeed = e ? e->maxSpeed : 0.0f;
    car.engineTorqueOut = e ? e->torque : 0.0f;
    car.gearDisplay = d.displayedGear;
    car.odometerKm = odometerKm;
    car.odometerHectometres = odometerHectometres;
    car.rpm = car.engineSpeed * kRadPerSecToRpm;
    car.torqueNm = car.engineTorqueOut / torqueScale;
    car.powerPs = car.torqueNm * car.engineSpeed * kPowerToPs;
    car.motionSpeed = std::fabs(forwardSpeed) * kMsToKmh;

    car.throttleShown = 0.0f;
    car.brakeShown = 0.0f;
    std::memcpy(&car.throttleShown, savedControls + kControlThrottle, sizeof(float));
    std::memcpy(&car.brakeShown, savedControls + kControlBrake, sizeof(float));
    car.steeringShown = d.steeringInput;
    car.brakeLight = d.brakeInput > kBrakeLightInput ? 1 : 0;
    car.reverseLight = d.gear == kGearReverse ? 1 : 0;

    car.wheelsInContact = 0;
    for (int32_t i = 0; i < kCarRecordWheelCount; ++i) {
        car.wheelSpeedKmh[i] = car.wheelLateralKmh[i] = car.wheelLoad[i] = car.wheelSpin[i] = 0.0f;
        car.wheelSlip[i][0] = car.wheelSlip[i][1] = 0.0f;
        if (!d.wheels || i >= d.wheelCount) {
            continue;
        }
        const qvPhysWheel& w = d.wheels[i];
        car.wheelsInContact += w.hasContact ? 1 : 0;
        if (isKeyframed || isPaused) {
            continue;  // a keyframed or held vehicle reports still wheels
        }
        car.wheelLoad[i] = w.load;
        car.wheelSpin[i] = w.spinSpeed;
        car.wheelSpeedKmh[i] = std::max(std::fabs(w.spinSpeed * w.radius * kMsToKmh), std::fabs(w.longitudinalSpeed * kMsToKmh));
        car.wheelLateralKmh[i] = std::fabs(w.lateralSpeed * kMsToKmh);
        if (std::fabs(w.longitudinalSpeed) >= kSlipSpeed || std::fabs(w.spinSpeed) >= kSlipSpeed) {
            car.wheelSlip[i][0] = w.clampedSlipRatio;
            car.wheelSlip[i][1] = w.clampedSlipAngle;
        }
    }

    // Ghost alpha of a car passing through others.
    if (collisionMode == 2) {
        car.ghostAlpha = std::clamp(1.0f - collisionModeElapsed * 5.0f, 0.5f, 1.0f);
    } else if (collisionMode == 4) {
        car.ghostAlpha = 0.5f;
    } else {
        car.ghostAlpha = 1.0f;
    }
}

#pragma once
// One wheel: its tyre, its suspension, its spin and the forces it hands to the chassis. The
// drivetrain updates suspension and load once a physics step and integrates the spin every sub-step,
// with the anti-lock brake, the engine-brake limiter and the traction control inside the integration.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/qvPhysTyre.h"

constexpr float kWheelMinSpeedDefault = 0.1f;  // below these three speeds the tyre is at rest

struct qvPhysWheel {
    qvPhysTyre tyre;
    float steerAngle = 0.0f;
    float driveTorque = 0.0f;
    uint8_t hasContact = 0;
    float suspensionScale = 1.0f;
    float longGripScale = 1.0f;
    float rollingResistance = 0.0f;
    qvMathVec contactVelocity;
    qvMathVec hubPosition;  // chassis axes; y is the suspension position
    qvMathVec groundNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float brakeTorque = 0.0f;
    float handbrakeTorque = 0.0f;
    float absSlipScale = 0.0f;
    float tractionSlipScale = 0.0f;
    int32_t tractionActive = 0;
    int32_t absActive = 0;
    int32_t engineBrakeControlActive = 0;
    float ambientTemperature = 0.0f;
    float clutchEngagement = 0.0f;
    uint8_t canRollFree = 0;
    int32_t side = 0;  // 1 for the reference side; the other side is mirrored
    int32_t isRearWheel = 0;
    int32_t index = 0;
    int32_t axle = 0;

    // Suspension and grip tuning.
    float springRate = 0.0f;
    float bumpDamping = 0.0f;
    float reboundDamping = 0.0f;
    float fastBumpDamping = 0.0f;
    float fastReboundDamping = 0.0f;
    float dampingSpeedThreshold = 0.0f;
    float radius = 0.0f;
    float width = 0.0f;
    float suspensionTravel = 0.0f;
    float antiRollStiffness = 0.0f;
    float surfaceGrip = 0.0f;
    float lateralGrip = 0.0f;
    float brakeLongGrip = 0.0f;
    float brakeLatGrip = 0.0f;
    float restLength = 0.0f;
    float extensionLimit = 0.0f;  // the rest length less the travel
    qvMathVec restHubPosition;
    float mass = 0.0f;  // kg, given by the set-up with the inertia
    float inertia = 0.0f;
    // The set-up's camber (radians) and its factor; the tyre pass works at camber 0.
    float camber = 0.0f;
    float camberFactor = 0.0f;
    uint8_t isDriven = 0;
    uint8_t isSteered = 0;
    uint8_t hasHandbrake = 0;
    float maxLoad = 0.0f;
    float minLoad = 0.0f;
    float wearRate = 0.0f;
    float minWearGrip = 0.0f;
    float heatRate = 0.0f;
    float optimalTemperature = 0.0f;
    float minTemperature = 0.0f;
    float maxTemperature = 0.0f;
    float coldGrip = 0.0f;
    float hotGrip = 0.0f;
    float coolRate = 0.0f;
    float reactionScale = 0.0f;
    float lateralSlipTorqueLoss = 0.0f;
    float minLongSpeed = 0.0f;
    float minLatSpeed = 0.0f;
    float minSpinSpeed = 0.0f;

    // Values of the current step.
    float suspensionSpeedRaw = 0.0f;
    uint8_t tyreActive = 0;
    int32_t tractionState = 0;  // 0 off, 1 watching, 2 cutting
    float angularAcceleration = 0.0f;
    float spinScale = 1.0f;
    float reactionTorque = 0.0f;
    float appliedBrakeTorque = 0.0f;
    float resistTorque = 0.0f;
    float tractionCutTorque = 0.0f;
    float tractionTargetSpin = 0.0f;
    float clampedSlipRatio = 0.0f;
    float clampedSlipAngle = 0.0f;
    float slipRatioNorm = 0.0f;
    float slipAngleNorm = 0.0f;
    float combinedSlip = 0.0f;
    float combinedSlipRaw = 0.0f;
    float load = 0.0f;
    float suspensionForce = 0.0f;
    float springForce = 0.0f;
    float damperForce = 0.0f;
    float antiRollForce = 0.0f;
    float longitudinalSpeed = 0.0f;
    float lateralSpeed = 0.0f;
    qvMathVec chassisContactVelocity;
    float longitudinalForce = 0.0f;
    float lateralForce = 0.0f;
    float rollingForceLong = 0.0f;
    float rollingForceLat = 0.0f;
    float temperatureGrip = 1.0f;

    // Frames: rows of steerFrame are the side axis, the up axis, the forward axis and the hub.
    qvMathMatrix wheelMatrix;
    qvMathVec upAxis;
    qvMathVec rollAxis;
    qvMathVec contactPoint;
    qvMathMatrix steerFrame;
    float toe = 0.0f;

    float previousSuspensionPosition = 0.0f;
    float suspensionSpeed = 0.0f;
    float spinSpeed = 0.0f;
    float rotationAngle = 0.0f;
    float effectiveInertia = 0.0f;
    float temperature = 0.0f;
    float wearGrip = 1.0f;

    qvMathVec suspensionForceVector;
    qvMathVec suspensionForcePoint;
    qvMathVec lateralForceVector;
    qvMathVec longitudinalForceVector;
    qvMathVec previousContactPoint;

    // A new wheel: zeroed, then the creation values, then reset.
    void Create();
    void Reset();
    void UpdateSuspension(float dt);
    void UpdateLoad();
    void Integrate(float h, const qvMathMatrix& chassisRotation);
    void ComputeTyreForces(const qvMathMatrix& chassisRotation);
    // Bounds the side force that works against the side slide to what takes half the slide of the mass
    // the wheel carries (its load over g) away within a step of dt: the force is held over the whole
    // step, and at walking pace the tyre's full force from a slide of centimetres a second would push
    // the wheel past standing still, so the slide and the force would flip sides every step.
    void LimitToSlide(float dt);
    void UpdateWearAndTemperature(float h);
    void UpdateFrame(const qvMathMatrix& chassisMatrix);
};

#pragma once
// The part of a car state the physics side reads and writes: identity and control, the network
// link, the install copies, the motion block read back each frame and the display-model values. The
// car state embeds one; the physics service reaches it through the install descriptor.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvPhysVehicle;

constexpr int32_t kCarInfoSize = 32;
constexpr int32_t kCarRecordWheelCount = 4;
constexpr uint32_t kCarNetworkFlagsMask = 0x0B;  // bits 0, 1 and 3, cleared when the id changes

struct qvPhysCarWheelCopy {
    uint8_t valid = 0;
    int32_t index = 0;
    float radius = 0.0f;
    float width = 0.0f;
    float suspensionTravel = 0.0f;
};

struct qvPhysCarRecord {
    // The read-back motion of a car standing nowhere: no chassis matrix, no velocity, no speed.
    void ClearMotion() {
        motionMatrix = qvMathMatrix{};
        motionLinearVelocity = motionAngularVelocity = qvMathVec{};
        motionSpeed = 0.0f;
    }

    int32_t slot = -1;
    int32_t controlSource = 0;
    int32_t controlIndex = 0;
    int32_t controllerKind = 0;
    int32_t controllerState = -1;
    uint8_t linkedController = 0;
    uint32_t networkId = 0;                       // 0: not in the game-object dictionary
    qvPhysCarRecord* dictionaryNext = nullptr;
    uint32_t flags = 0;
    int32_t databaseCarId = 0;
    int32_t wheelCountValue = 0;
    uint8_t carInfo[kCarInfoSize] = {};
    int32_t massBoostLevel = 0;
    qvPhysVehicle* physVehicle = nullptr;

    // Copied at install.
    int32_t wheelCount = 0;
    uint8_t installed = 0;
    qvMathVec bodySize;
    float dimensions[3] = {};
    float engineValues[2] = {};
    char name[5] = {};
    qvMathVec defaultVectors[2];
    qvMathMatrix displayMatrix;
    float motionValues[4] = {};
    qvPhysCarWheelCopy wheels[kCarRecordWheelCount];

    // Read back from the vehicle once a frame (qvPhysVehicle::ReadBack).
    qvMathMatrix motionMatrix;          // the chassis in the world
    qvMathMatrix motionMatrixPrevious;  // the previous frame's
    qvMathMatrix motionPlacedOffset;    // lastPlacedMatrix times the chassis inverse
    qvMathMatrix motionPlacedMatrix;
    qvMathVec motionLinearVelocity;
    qvMathVec motionAngularVelocity;
    qvMathVec motionDrivetrainVelocity;
    qvMathVec motionAccelSmoothed;  // g, chassis axes
    qvMathVec motionJerkSmoothed;
    float motionSpeed = 0.0f;  // km/h
    float engineSpeed = 0.0f;
    float engineMaxSpeed = 0.0f;
    float engineTorqueOut = 0.0f;
    int32_t gearDisplay = 0;
    int32_t gearEngaged = 1;  // the gear the drivetrain drives in (neutral while none), not the one shown
    int32_t odometerKm = 0;
    int32_t odometerHectometres = 0;
    float odometerMetres = 0.0f;  // all the metres driven since set-up
    float rpm = 0.0f;
    float powerPs = 0.0f;
    float torqueNm = 0.0f;
    float throttleShown = 0.0f;
    float brakeShown = 0.0f;
    float steeringShown = 0.0f;
    uint8_t brakeLight = 0;
    uint8_t reverseLight = 0;
    int32_t wheelsInContact = 0;
    float wheelSpeedKmh[kCarRecordWheelCount] = {};
    float wheelLateralKmh[kCarRecordWheelCount] = {};
    float wheelSlip[kCarRecordWheelCount][2] = {};
    float wheelLoad[kCarRecordWheelCount] = {};
    float wheelSpin[kCarRecordWheelCount] = {};
    // The telemetry: each wheel's steering angle (radians), its suspension position and the two ends
    // it moves between (compressed, extended; chassis axes), and the load of a wheel at rest.
    float wheelSteering[kCarRecordWheelCount] = {};
    float wheelSuspension[kCarRecordWheelCount] = {};
    float wheelSuspensionLimits[kCarRecordWheelCount][2] = {};
    float referenceWheelLoad = 0.0f;
    float ghostAlpha = 1.0f;

    // Further read-back values: rider, wheel details, speed histories, wheel matrices and impacts.
    uint8_t displayHidden = 0;
    uint8_t hasDisplayModel = 0;  // set by the car-state side: the steering shown is rate-limited
    int32_t displayModelKind = 0;  // the display model's kind; kind 7 shows the control flags
    // The control flags shown (a car without display model, or of display kind 7): the shift requests
    // and the ignition and stop buttons of the step.
    uint8_t shiftUpShown = 0;
    uint8_t shiftDownShown = 0;
    uint8_t ignitionShown = 0;
    uint8_t stopShown = 0;
    // Set by the player's view when it shows the player's car solid whatever its collision mode.
    uint8_t ghostAlphaViewOverride = 0;
    uint8_t riderPresent = 0;
    float rollAngle = 0.0f;
    float riderValue = 0.0f;
    float riderLean = 0.0f;
    qvMathMatrix leanPose{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};  // a bike's lean and wheelie
    float shiftMargin = 0.0f;
    int32_t wheelsOnRoad = 0;
    float wheelCompression[kCarRecordWheelCount] = {};
    float wheelRotation[kCarRecordWheelCount] = {};
    float wheelHeightAboveTerrain[kCarRecordWheelCount] = {};
    uint8_t wheelInAir[kCarRecordWheelCount] = {};
    uint8_t wheelBelowGround[kCarRecordWheelCount] = {};
    uint8_t wheelOnRoad[kCarRecordWheelCount] = {};
    int32_t wheelMaterial[kCarRecordWheelCount] = {};  // 47: none
    float minSpeedHistoryA = 0.0f;
    float minSpeedHistoryB = 0.0f;
    uint8_t wheelMatricesValid = 0;
    qvMathMatrix wheelMatrices[kCarRecordWheelCount][2];
    // What the display models' wheel and exhaust effects test: per wheel its temperature, spin (rad/s),
    // radius, longitudinal speed (m/s), its two slips as the tyre measures them (ratio, angle; unclamped),
    // the loose-ground flag (touching ground that is no road) and its contact point as an offset from
    // the chassis position in world axes; the vehicle's engine running, in the physics world, paused
    // (frozen) and keyframed bytes.
    float wheelTemperature[kCarRecordWheelCount] = {};
    float wheelAngularSpeed[kCarRecordWheelCount] = {};
    float wheelRadius[kCarRecordWheelCount] = {};
    float wheelLongitudinalSpeed[kCarRecordWheelCount] = {};
    float wheelSlipNorm[kCarRecordWheelCount][2] = {};
    uint8_t wheelLoose[kCarRecordWheelCount] = {};
    qvMathVec wheelContactOffset[kCarRecordWheelCount];
    uint8_t engineRunning = 0;
    uint8_t inWorld = 0;
    uint8_t frozen = 0;
    uint8_t keyframed = 0;
    static constexpr int32_t kImpactCapacity = 128;
    static constexpr int32_t kImpactSize = 112;  // a vehicle's impact record, copied as it is
    int32_t impactCount = 0;
    uint8_t impacts[kImpactCapacity][kImpactSize] = {};
    // A show or hide request of the game reached the display this frame.
    uint8_t visibilityChanged = 0;
    // The motorbike's rider body: its velocity and matrix (identity without one), whether it touched
    // the world.
    qvMathVec riderVelocity;
    qvMathMatrix riderMatrix;
    uint8_t riderTouch = 0;
};

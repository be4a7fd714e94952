#pragma once
// The drivetrain of one vehicle: engine, clutch, gearbox and final drive, up to three differentials and
// the wheels, integrated in subStepCount equal sub-steps per physics step. Gear indices: 0 reverse,
// 1 neutral, 2 and up the forward gears.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/qvPhysAxle.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysWheel.h"

struct qvPhysVehicleArena;

constexpr int32_t kMaxGearCount = 12;     // reverse, neutral and up to ten forward gears
constexpr int32_t kGearReverse = 0;
constexpr int32_t kGearNeutral = 1;
constexpr int32_t kGearFirst = 2;
constexpr int32_t kAxleFront = 0;
constexpr int32_t kAxleRear = 1;
constexpr int32_t kAxleCentre = 2;
constexpr int32_t kCarWheelCount = 4;
constexpr int32_t kCarAxleCount = 3;
constexpr int32_t kCarAntiRollBarCount = 2;
constexpr int32_t kDriveRecordCount = 2;
constexpr size_t kDriveRecordSize = 240;     // two opaque records of the assists
constexpr size_t kDrivetrainSnapshotStateSize = 112;
constexpr size_t kDrivetrainSnapshotEngineSize = 16;
constexpr size_t kDrivetrainSnapshotGearboxSize = 12;
constexpr size_t kDrivetrainSnapshotWheelSize = 28;
constexpr size_t kDrivetrainSnapshotAxleSize = 4;

// Response record: two values read from the car's physics data.
struct qvPhysResponse {
    float value = 0.0f;
    float rate = 0.0f;
};

struct qvPhysDrivetrain {
    int32_t isBike = 0;
    int32_t wheelCount = 0;
    int32_t axleCount = 0;
    int32_t antiRollBarCount = 0;
    int32_t driveRecordCount = 0;
    int32_t subStepCount = 1;
    float mass = 0.0f;
    float bodySize[4] = {};  // width, height, length, centre to front axle
    float wheelbase = 0.0f;
    float centreToFrontAxle = 0.0f;
    float groundClearance[2] = {};
    float axleFriction[2] = {};
    qvPhysResponse response[3];
    // Assist and steering state.
    int32_t assistSwitch[3] = {};
    uint8_t assistFlag = 0;
    float assistFactor[4] = {};
    float assistExtra[2] = {};
    float assistLimit = 0.0f;
    float assistBlend = 0.0f;
    int32_t heavyAssistLevel[2] = {};
    float steeringAngle = 0.0f;  // degrees
    float steeringSharpness = 0.0f;
    float steeringInput = 0.0f;  // -1..1
    float ackermannRatio = 1.0f;
    float frontBrakeShare = 0.0f;
    float maxBrakeTorque = 0.0f;
    float rearHandbrakeTorque = 0.0f;
    int32_t frontDriven = 0;
    int32_t rearDriven = 0;
    int32_t allWheelDrive = 0;
    float dragFactor = 0.0f;
    float liftFactor = 0.0f;
    float frontalArea = 0.0f;
    float topArea = 0.0f;  // length x width of the body box
    float dragCoefficient = 0.0f;
    int32_t absEnabled = 0;
    int32_t engineBrakeControlEnabled = 0;
    int32_t tractionControlEnabled = 0;
    int32_t automaticShift = 0;
    float upshiftSlipLimit = 0.0f;
    float shiftTime = 0.0f;
    float downshiftTime = 0.0f;
    float upshiftPointBlend = 0.0f;
    float downshiftPointFraction = 0.0f;
    float gearboxSpeeds[2] = {};  // the two shift speeds the curve generator keeps under the limit
    float tuningValue = 0.0f;
    int32_t inertiaModel = 0;  // 0 |ratio|, 1 ratio squared, 2 square root
    float engineInertiaScale = 1.0f;
    float drivelineInertiaScale = 1.0f;

    // The state words a snapshot carries as they are.
    int32_t stateWord = 0;
    qvMathVec previousLinearVelocity;  // world axes
    qvMathVec localVelocity;           // chassis axes
    int32_t wasAirborne = 0;
    float axleAbsSlipScale[2] = {};
    float axleTractionSlipScale[2] = {};
    float assistWord = 0.0f;
    int32_t gearboxState = 0;
    int32_t gearDelta = 0;
    float shiftTimer = -1.0f;
    float shiftDuration = 0.0f;
    float shiftStartEngineSpeed = 0.0f;
    float shiftUrgency = 0.0f;
    float shiftThrottle = 0.0f;
    float savedThrottle = 0.0f;
    float shiftWords[2] = {};

    qvMathVec referenceVector;
    qvMathVec referenceVectorWorld;
    qvMathVec chassisOrigin;
    float brakeInput = 0.0f;
    float handbrakeInput = 0.0f;
    float speed = 0.0f;  // m/s: the chassis' speed, set by the vehicle update each step
    float dragForce = 0.0f;
    // The aerodynamic force of the last step in chassis axes: the lift along the up axis (a positive
    // lift factor presses the car down), the drag along the forward axis against the motion.
    qvMathVec AeroForce() const { return qvMathVec{0.0f, liftForce, dragForce, 0.0f}; }
    float liftForce = 0.0f;
    int32_t displayedGear = 0;
    int32_t requestedGear = kGearNeutral;  // the driver's gear until the gearbox control decides

    qvPhysEngine* engine = nullptr;
    int32_t manualGearbox = 0;
    int32_t gearCount = 0;
    float* gearRatios = nullptr;
    float finalDrive = 0.0f;
    float gearboxInertia = 0.0f;
    float driveEfficiency = 1.0f;
    int32_t gear = kGearNeutral;
    float unitFactor = 1.0f;
    float drivelineInertia = 0.0f;
    float drivelineSpeedAtClutch = 0.0f;
    float drivelineTorqueAtClutch = 0.0f;
    float drivelineSpeed = 0.0f;
    float driveTorque = 0.0f;
    float drivelineReactionTorque = 0.0f;
    float clutchCommand = 0.0f;
    float clutchEngagement = 0.0f;
    int32_t clutchState = 0;
    float launchTimer = -1.0f;

    qvPhysWheel* wheels = nullptr;
    qvPhysAxle* axles = nullptr;
    qvPhysAntiRollBar* antiRollBars = nullptr;
    uint8_t* driveRecords = nullptr;

    // Clutch control and the shift display. The launch and rate values are tuning; these defaults
    // give a clean start from rest on every car.
    int32_t manualClutch = 0;  // the player works the clutch
    int32_t clutchAction = 0;  // 1..4: the last action while slipping
    uint8_t autoClutch = 1;
    float engageRate = 5.0f;   // per s
    float releaseRate = 10.0f; // per s
    float launchLowFactor = 1.5f;   // of the idle speed
    float launchHighFactor = 0.6f;  // of the peak-power speed
    float engagedThreshold = 0.95f;
    float launchAccelLimit = 0.0f;
    float launchGainLow = 1.5f;
    float launchGainHigh = 5.0f;
    float displayHalfShift = 0.0f;

    // Zeroes the block, resets it and sets the tuning defaults.
    void Init();
    // Carves the wheels, axles, bars, drive records and (when missing) gear ratios from the arena.
    // False, with a log line, when the arena cannot hold them.
    bool Allocate(qvPhysVehicleArena& arena);
    void Reset();
    void Update(float dt, const qvMathMatrix& chassisMatrix);
    void Step(float dt, const qvMathMatrix& chassisRotation);
    void SetAutomatic(bool on);
    void SetFreeRolling(bool on);
    // Gearbox and clutch control, every sub-step: shift timers with throttle blips, the automatic
    // choice of gears, the launch from rest and the clutch moving toward its command.
    void UpdateGearbox(float h);
    void UpdateClutch(float h);
    void RequestShiftUp();
    void RequestShiftDown();
    // The gear ratio times the final drive; 0 outside the gearbox.
    float TotalRatio(int32_t g) const;

    size_t SnapshotSize() const;
    uint8_t* WriteSnapshot(uint8_t* buffer) const;
    const uint8_t* ReadSnapshot(const uint8_t* buffer);

    int32_t WheelAxle(int32_t wheel) const { return wheel >> (wheelCount / 2 - 1); }
    int32_t WheelSide(int32_t wheel) const { return wheel & (wheelCount / 2 - 1); }

private:
    void SubStep(float h, bool useIdleThrottle, const qvMathMatrix& R);
    void DistributeCar(float ratio);
    void FeedBackCar();
    void DriveBike(float ratio);
    void SetWheelAssists(qvPhysWheel& wheel, int32_t axle, bool bike) const;
};

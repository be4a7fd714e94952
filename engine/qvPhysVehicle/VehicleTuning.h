#pragma once
// The driving model's class coefficients: one block for cars and one for motorbikes, and the block the
// physics script is tuning at the moment. Every value sits at a fixed float position of the 940-byte
// block (the static checks below hold the ones other code relies on). Speeds are in metres per second.

#include <cstddef>
#include <cstdint>

constexpr int kHandlingCurvePoints = 3;       // speed breakpoints of a steering curve
constexpr int kSteeringCurveCount = 5;        // limit, speed, centring, straight and counter curves
constexpr int kTractionTriggerCopies = 3;     // the straight-line trigger speeds are kept three times
constexpr int kAbsExtraPoints = 2;            // the fourth and fifth ABS speed and value
constexpr int kElectronicPowerPairs = 3;
constexpr int kElectronicParamCount = 10;     // named values of one electronic-parameter set
constexpr int kElectronicParamNameSize = 32;  // 31 characters and the terminator
constexpr size_t kVehicleTuningSize = 940;

// The tyre values kept separately for the front and the rear axle (fifteen floats).
struct HandlingAxle {
    float maxSlipRatio = 5.0f;
    float maxSlipAngle = 5.0f;
    float slipRatioStartLooseLateral = 0.5f;  // where lateral grip starts to drop
    float maxLateralLoss = 0.1f;
    float friction = 1.5f;
    float lateralFriction = 0.8f;
    float lngBrakeFriction = 1.0f;
    float resistive = 0.8f;
    float resistiveLateral = 0.1f;
    float latBrakeSpeedSlow = 0.0f;
    float latBrakeValue10 = 0.0f;  // no command writes it
    float latBrakeSpeedFast = 0.0f;
    float latBrakeCoefSlow = 0.0f;
    float latBrakeValue13 = 0.0f;  // no command writes it
    float latBrakeCoefFast = 0.0f;
};

// One value per speed breakpoint; every curve keeps its own copy of the breakpoints.
struct SteeringCurve {
    float speed[kHandlingCurvePoints] = {};
    float value[kHandlingCurvePoints] = {};
};

enum SteeringCurveId : int {
    kSteeringLimit,
    kSteeringSpeed,
    kSteeringCenterSpeed,
    kSteeringStraightSpeed,
    kSteeringCounterSpeed,
};

struct VehicleTuning {
    float gravityCoef = 1.0f;
    float pullDownGravity = 1.0f;     // suspension pull-down: gravity factor
    float pullDownHeightSpan = 1.5f;  // and the height over which it acts
    float massCoef = 1.0f;
    float inertiaCoef = 1.0f;
    HandlingAxle front;
    HandlingAxle rear;
    float value35 = 0.0f;  // no command writes 35, 36 and 38
    float value36 = 1.0f;
    float engineBrakePower = 0.5f;
    float value38 = 0.0f;
    float torqueInertiaUp = 0.0f;
    float torqueInertiaDown = 0.25f;
    float redlinePercent = 0.0f;
    SteeringCurve steering[kSteeringCurveCount];
    float straightHelp[4] = {};
    float turnHelp[2] = {};
    float value78 = 0.0f;
    float aeroDensity = 1.2f;
    float aeroSpeedSquared[2] = {400.0f, 10000.0f};
    float aeroLength[2] = {5.0f, 50.0f};
    float aeroWidth[3] = {7.5f, 35.0f, 20.0f};
    float aeroDensity2 = 0.7f;
    float reboundCoef = 0.0f;
    float springCoef = 0.0f;
    float tcStraightTrigger[kTractionTriggerCopies][kHandlingCurvePoints] = {};
    float tcStraightValue[kHandlingCurvePoints] = {};
    float tcValue[kHandlingCurvePoints] = {};
    float tcTrigger[kHandlingCurvePoints] = {};
    float absSpeed[kHandlingCurvePoints] = {};
    float absValue[kHandlingCurvePoints] = {};
    float absExtraSpeed[kAbsExtraPoints] = {};  // two mass points, taken as written
    float absExtraValue[kAbsExtraPoints] = {};
    float electronicPower[kElectronicPowerPairs][2] = {};
    float value124[2] = {};
    uint8_t useSteerControl = 0;
    float cgHeightCoef = 0.0f;
    float value128[4] = {};
    char electronicParams[kElectronicParamNameSize] = {};  // name of the electronic-parameter set
    char electronicParamNames[kElectronicParamCount][kElectronicParamNameSize] = {};
    float electronicParamValues[kElectronicParamCount] = {};
    // Vehicle-side state, cleared by the set-up (never by the script).
    int32_t vehicleWord = 0;
    uint8_t vehicleBytes[4] = {};
    uint8_t simulationTuning = 0;
    uint8_t vehicleByte5 = 0;
    int32_t vehicleWords[2] = {};

    // Names the first slot without a name; false (nothing changes) when all ten are used.
    bool AddElectronicParam(const char* name, float value);
    void ClearElectronicParams();
    // The state the set-up leaves in the tail: 0, bytes 0, 0, 1, 1, 0, 0, then 0, 0.
    void ClearVehicleTail();
};

static_assert(sizeof(VehicleTuning) == kVehicleTuningSize);
static_assert(offsetof(VehicleTuning, front) == 5 * 4 && offsetof(VehicleTuning, rear) == 20 * 4);
static_assert(offsetof(VehicleTuning, engineBrakePower) == 37 * 4);
static_assert(offsetof(VehicleTuning, steering) == 42 * 4 && offsetof(VehicleTuning, straightHelp) == 72 * 4);
static_assert(offsetof(VehicleTuning, aeroDensity) == 79 * 4 && offsetof(VehicleTuning, reboundCoef) == 88 * 4);
static_assert(offsetof(VehicleTuning, tcStraightTrigger) == 90 * 4 && offsetof(VehicleTuning, absSpeed) == 108 * 4);
static_assert(offsetof(VehicleTuning, useSteerControl) == 126 * 4 && offsetof(VehicleTuning, cgHeightCoef) == 127 * 4);
static_assert(offsetof(VehicleTuning, electronicParams) == 132 * 4 && offsetof(VehicleTuning, vehicleWord) == 230 * 4);

// The car and motorbike blocks and the one the tuning commands write.
class HandlingTuning {
public:
    HandlingTuning() = default;
    HandlingTuning(const HandlingTuning&) = delete;
    HandlingTuning& operator=(const HandlingTuning&) = delete;

    VehicleTuning& Target() { return *target; }
    void TargetCar() { target = &car; }
    void TargetBike() { target = &bike; }
    bool IsBikeTarget() const { return target == &bike; }
    // The motorbike starts from every value of the car except its named electronic parameters.
    void CopyCarOverBike();

    VehicleTuning car;
    VehicleTuning bike;

private:
    VehicleTuning* target = &car;
};

HandlingTuning& GetHandlingTuning();

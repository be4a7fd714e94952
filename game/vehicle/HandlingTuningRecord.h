#pragma once
// The driving model's handling tuning: one record for cars and one for motorbikes, and the record the
// physics script is tuning at the moment. Speeds are in metres per second.

#include <cstdint>

constexpr int kHandlingCurvePoints = 3;       // speed breakpoints of a steering curve
constexpr int kSteeringCurveCount = 5;        // limit, speed, centring, straight and counter curves
constexpr int kTractionTriggerCopies = 3;     // the straight-line trigger speeds are kept three times
constexpr int kAbsExtraPoints = 2;            // the fourth and fifth ABS speed and value
constexpr int kElectronicPowerPairs = 3;
constexpr int kElectronicParamCount = 10;     // named values of one electronic-parameter set
constexpr int kElectronicParamNameSize = 32;  // 31 characters and the terminator

// The values kept separately for the front and the rear axle.
struct HandlingAxle {
    float maxSlipRatio = 0.0f;
    float maxSlipAngle = 0.0f;
    float slipRatioStartLooseLateral = 0.0f;  // where lateral grip starts to drop
    float maxLateralLoss = 0.0f;
    float friction = 0.0f;
    float lateralFriction = 0.0f;
    float lngBrakeFriction = 0.0f;
    float resistive = 0.0f;
    float resistiveLateral = 0.0f;
    float latBrakeSpeedSlow = 0.0f;
    float latBrakeSpeedFast = 0.0f;
    float latBrakeCoefSlow = 0.0f;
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

struct HandlingTuningRecord {
    float gravityCoef = 0.0f;
    float massCoef = 0.0f;
    float inertiaCoef = 0.0f;
    HandlingAxle front;
    HandlingAxle rear;
    float engineBrakePower = 0.0f;
    float torqueInertiaUp = 0.0f;
    float torqueInertiaDown = 0.0f;
    float redlinePercent = 0.0f;
    SteeringCurve steering[kSteeringCurveCount];
    float straightHelp[4] = {};
    float turnHelp[2] = {};
    float aeroDensity = 0.0f;
    float aeroSpeedSquared[2] = {};
    float aeroLength[2] = {};
    float aeroWidth[3] = {};
    float aeroDensity2 = 0.0f;
    float reboundCoef = 0.0f;
    float springCoef = 0.0f;
    float tcStraightTrigger[kTractionTriggerCopies][kHandlingCurvePoints] = {};
    float tcStraightValue[kHandlingCurvePoints] = {};
    float tcValue[kHandlingCurvePoints] = {};
    float tcTrigger[kHandlingCurvePoints] = {};
    float absSpeed[kHandlingCurvePoints] = {};
    float absValue[kHandlingCurvePoints] = {};
    float absExtraSpeed[kAbsExtraPoints] = {};
    float absExtraValue[kAbsExtraPoints] = {};
    float electronicPower[kElectronicPowerPairs][2] = {};
    uint8_t useSteerControl = 0;
    float cgHeightCoef = 0.0f;
    char electronicParams[kElectronicParamNameSize] = {};  // name of the electronic-parameter set
    char electronicParamNames[kElectronicParamCount][kElectronicParamNameSize] = {};
    float electronicParamValues[kElectronicParamCount] = {};

    // Names the first slot without a name; false (nothing changes) when all ten are used.
    bool AddElectronicParam(const char* name, float value);
    void ClearElectronicParams();
};

// The car and motorbike records and the one the tuning commands write.
class HandlingTuning {
public:
    HandlingTuning() = default;
    HandlingTuning(const HandlingTuning&) = delete;
    HandlingTuning& operator=(const HandlingTuning&) = delete;

    HandlingTuningRecord& Target() { return *target; }
    void TargetCar() { target = &car; }
    void TargetBike() { target = &bike; }
    bool IsBikeTarget() const { return target == &bike; }
    // The motorbike starts from every value of the car except its named electronic parameters.
    void CopyCarOverBike();

    HandlingTuningRecord car;
    HandlingTuningRecord bike;

private:
    HandlingTuningRecord* target = &car;
};

HandlingTuning& GetHandlingTuning();

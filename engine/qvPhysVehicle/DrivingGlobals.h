#pragma once
// Values of the driving model shared by every vehicle: engine and gearbox timing, steering sensitivity,
// the motorbike's lean, and the set-up's global coefficients. Speeds are in metres per second.

#include <cstdint>

constexpr int kSensitivityValues = 6;
constexpr int kLeanSpeedPoints = 3;
constexpr int kLeanValues = 4;

// Front brake shares of the simulation tuning, by drive kind.
struct SimulationBrakeShares {
    float allWheel = 0.72f;
    float front = 0.75f;
    float rear = 0.7f;
};

struct DrivingGlobals {
    float torquePercentToContact = 0.0f;
    float springGlobal = 1.0f;  // the suspension length coefficient ("Susp Length Coef")
    float ignitionFadeTime = 0.0f;
    float shiftTimeManual[2] = {};
    float shiftTimeSequential[2] = {};
    float shift2ndTo1st = 0.0f;
    float sensitivity[kSensitivityValues] = {};
    float leanSpeed[kLeanSpeedPoints] = {};
    float leanValue[kLeanValues] = {};
    float leanCurveRange[2] = {};
    float leanCurveValue[2] = {};
    float leanHead[2] = {};
    bool grassAsTarmac = false;  // grass grips like tarmac
    float landingThreshold = 0.0f;  // a wheel lands when its ground height falls faster than this
    float throttleCurve = 0.0f;     // response curve of the throttle pedal; 0 straight
    bool clutchPedalDebug = false;  // the clutch pedal reads fully down
    bool leanDebug = false;         // a motorbike's lean target is the steering itself, unlimited
    bool wheelieDebug = false;      // a motorbike's wheelie angle is set by the rider's posture
    int32_t steeringErrorMode = 1;  // the steering help follows 0 the yaw rate, 1 the slide angle
    int32_t counterSteerMode = 1;   // counter-steering is judged by 0 the yaw rate, 1 the slide angle
    bool roadCastsOff = false;      // the wheels do not cast against road meshes
    float wheelSpinDivisor = 0.0f;  // the read-back divides the wheel spin by it when not 0
    float resistVsGrip = 1.0f;      // "Resist vs Grip Coef": the wheels' reaction torque against their grip

    // Read by the vehicle set-up; several are items of the tuning debug pages.
    bool simulationMode = false;        // the global simulation switch
    float loadCoef = 1.0f;              // also scales the wheel loads of placement
    float suspensionRateCoef = 1.0f;    // "Susp Rate Coef"
    float finalDriveCoef = 0.9f;
    float steeringAngleFactor = 1.0f;
    float brakeTorqueCoef = 20.0f;
    float dampingFactor = 1.0f;
    float lateralFrictionBoost = 1.05f;
    float simulationLateralFrictionBoost = 1.01f;
    float powerToWeightPoints[2] = {0.15f, 0.3f};          // engines from torque points
    float computedPowerToWeightPoints[2] = {0.15f, 0.3f};  // computed engines
    float torquePoints[2] = {250.0f, 400.0f};
    float engineSpeedMarginsRpm[2] = {500.0f, 500.0f};
    SimulationBrakeShares simulationFrontBrakeShare;
    float simulationBrakeTorqueCoef[2] = {10.0f, 20.0f};  // car, motorbike
    float springFrequency = 0.0f;                          // written by the set-up
    float springRearFactor = 0.0f;
    float tractionTargetFilter = 0.0f;  // smoothing of the traction control's target spin
    // The grip help's drift band (lateral over longitudinal speed, per cent) and its lateral grip
    // factors at the low and the high end of the power-to-weight band.
    float latGripSpeed[2] = {50.0f, 100.0f};
    float latGripCoef[2] = {1.175f, 1.225f};

    // The AI's curve factors, which the simulation tuning sets.
    float aiCurveLateralFactor = 1.0f;
    float aiCurveSpeedFactor = 1.0f;
};

DrivingGlobals& GetDrivingGlobals();

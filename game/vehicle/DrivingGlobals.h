#pragma once
// Values of the driving model shared by every vehicle: engine and gearbox timing, steering sensitivity
// and the motorbike's lean. Speeds are in metres per second.

constexpr int kSensitivityValues = 6;
constexpr int kLeanSpeedPoints = 3;
constexpr int kLeanValues = 4;

struct DrivingGlobals {
    float torquePercentToContact = 0.0f;
    float springGlobal = 0.0f;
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
};

DrivingGlobals& GetDrivingGlobals();

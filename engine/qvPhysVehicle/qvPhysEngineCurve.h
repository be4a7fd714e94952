#pragma once
// The engine curve generator: three cubic segments in the (engine speed, torque) plane from a short
// engine description, lowered at the peak handle until no sample passes the maximum torque or power.

#include <cstdint>

#include "qvMath/qvMathBezier.h"

constexpr int kEngineCurveSegments = 3;
constexpr int kEngineCurveHandles = 7;

// Values in SI units; a negative SI value whose source value (lb.ft, rpm, hp) is positive is taken
// from the source. S and E are the torque heights of the curve's two ends.
struct qvPhysEngineDescription {
    float maxTorque = -1.0f;
    float maxTorqueSpeed = -1.0f;
    float maxTorqueLbFt = -1.0f;
    float maxTorqueRpm = -1.0f;
    float maxPower = -1.0f;  // W
    float maxPowerSpeed = -1.0f;
    float maxPowerHp = -1.0f;
    float maxPowerRpm = -1.0f;
    float torqueAtMaxPower = -1.0f;  // computed
    float maxSpeed = -1.0f;
    float maxSpeedRpm = -1.0f;
    float endValue = -1.0f;
    float endValueHp = -1.0f;
    float startValue = -1.0f;
    float startValueHp = -1.0f;
    float engineBrakeFactor = -1.0f;
    float handle[kEngineCurveHandles] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};  // h1..h7
    float inertia = -1.0f;
    qvMathBezier segments[kEngineCurveSegments];
};

struct qvPhysEngineCurve {
    // Completes the description from its source fields and builds the three segments.
    static void Build(qvPhysEngineDescription& description);
    // False as soon as a sample of a segment passes the maximum torque or the maximum power.
    static bool Check(const qvPhysEngineDescription& description);
    // Builds, then lowers h1 by 0.01 until the curve checks or h1 reaches 0; the given gearbox speeds
    // are then limited to the maximum engine speed. True when the final curve checks.
    static bool Fit(qvPhysEngineDescription& description, float* gearboxSpeeds, int32_t gearboxSpeedCount);
};

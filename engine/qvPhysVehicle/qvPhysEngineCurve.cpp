/*
 * Shapes an engine's full-throttle torque curve from its peak torque, peak power and rev limit,
 * and samples it into tables. Build converts the source units and lays three Bezier segments end
 * to end; Check tests them against the stated peaks; Fit repeats both while flattening a handle
 * until they pass. FillCurves works on the finished segments, so they must be built first.
 */
#include "qvPhysVehicle/qvPhysEngineCurve.h"

#include <algorithm>
#include <cmath>

#include "qvPhysVehicle/qvPhysEngine.h"

namespace {

constexpr float kNewtonMetresPerLbFt = 1.356f;
constexpr float kRadPerSecondPerRpm = 0.10471976f;
constexpr float kWattsPerHp = 735.5f;
constexpr int kCheckSamples = 101;     // parameter 0 to 1 in steps of 0.01
constexpr float kCheckStep = 0.01f;
constexpr float kHandleStep = 0.01f;
constexpr float kCheckTolerance = 1e-4f;  // relative: rounding at a segment's end is no overshoot

// A negative value stands for one not given. Once filled it is positive, so the repeated builds in
// Fit do not convert it again.
void FromSource(float& value, float source, float scale) {
    if (value < 0.0f && source > 0.0f) {
        value = source * scale;
    }
}

qvMathVec Point(float speed, float torque) { return {speed, torque, 0.0f, 0.0f}; }

}  // namespace

void qvPhysEngineCurve::Build(qvPhysEngineDescription& d) {
    FromSource(d.maxTorque, d.maxTorqueLbFt, kNewtonMetresPerLbFt);
    FromSource(d.maxTorqueSpeed, d.maxTorqueRpm, kRadPerSecondPerRpm);
    FromSource(d.maxPower, d.maxPowerHp, kWattsPerHp);
    FromSource(d.maxPowerSpeed, d.maxPowerRpm, kRadPerSecondPerRpm);
    FromSource(d.maxSpeed, d.maxSpeedRpm, kRadPerSecondPerRpm);
    FromSource(d.endValue, d.endValueHp, kWattsPerHp);
    FromSource(d.startValue, d.startValueHp, kWattsPerHp);
    // Torque is power over angular speed: 200000 W at 500 rad/s gives 400 N.m.
    d.torqueAtMaxPower = d.maxPowerSpeed != 0.0f ? d.maxPower / d.maxPowerSpeed : 0.0f;

    const float* h = d.handle;
    const float T = d.maxTorque;
    const float wT = d.maxTorqueSpeed;
    const float wP = d.maxPowerSpeed;
    const float TP = d.torqueAtMaxPower;
    const float wM = d.maxSpeed;
    // With no torque component this handle is level, and both segments that meet at the peak
    // receive it, as the next two share powerHandle.
    const qvMathVec peakHandle = Point(h[0] * wT, 0.0f);  // meets the torque peak level
    qvMathBezierFromHandles(d.segments[0], Point(0.0f, d.startValue), Point(wT, T),
                            Point(h[3] * wT, h[4] * (T - d.startValue)), peakHandle);
    const qvMathVec powerHandle = Point((wP - wT) * h[2], (TP - T) * h[1]);
    qvMathBezierFromHandles(d.segments[1], Point(wT, T), Point(wP, TP), peakHandle, powerHandle);
    // The end height difference is taken from the speed of maximum power, as the tuned curves expect.
    qvMathBezierFromHandles(d.segments[2], Point(wP, TP), Point(wM, d.endValue), powerHandle,
                            Point((wM - wP) * h[5], (d.endValue - wP) * h[6]));
}

bool qvPhysEngineCurve::Check(const qvPhysEngineDescription& d) {
    const float torqueLimit = d.maxTorque + std::fabs(d.maxTorque) * kCheckTolerance;
    const float powerLimit = d.maxPower + std::fabs(d.maxPower) * kCheckTolerance;
    for (const qvMathBezier& segment : d.segments) {
        for (int i = 0; i < kCheckSamples; ++i) {
            qvMathVec p;
            qvMathBezierEvaluate(segment, static_cast<float>(i) * kCheckStep, p);
            // Torque times speed is power, so each sample is held to both peaks. Only the sampled
            // points are tested.
            if (p.y > torqueLimit || p.y * p.x > powerLimit) {
                return false;
            }
        }
    }
    return true;
}

bool qvPhysEngineCurve::Fit(qvPhysEngineDescription& d, float* gearboxSpeeds, int32_t gearboxSpeedCount) {
    Build(d);
    bool valid = Check(d);
    // Each round takes 0.01 off the handle and stops at exactly 0, so the loop ends: a handle of
    // 0.3 allows about 30 rebuilds. If the curve still fails at 0, the last one stays in place and
    // the result is false.
    while (!valid && d.handle[0] > 0.0f) {
        d.handle[0] = std::max(d.handle[0] - kHandleStep, 0.0f);
        Build(d);
        valid = Check(d);
    }
    // The speeds are capped at the rev limit even when no valid curve was found.
    for (int32_t i = 0; gearboxSpeeds && i < gearboxSpeedCount; ++i) {
        gearboxSpeeds[i] = std::min(gearboxSpeeds[i], d.maxSpeed);
    }
    return valid;
}

void qvPhysEngine::FillCurves(const qvPhysEngineDescription& d) {
    peakTorqueSpeed = d.maxTorqueSpeed;
    maxSpeed = d.maxSpeed;
    peakPowerSpeed = d.maxPowerSpeed;
    maxTorque = d.maxTorque;
    inertia = d.inertia;
    // The division drops the remainder: a count of 32 gives 10 points per segment, and the counts
    // end up as 30. Both arrays need room for that many pairs.
    const int32_t perSegment = fullCurveCount / kEngineCurveSegments;
    if (!fullCurve || !closedCurve || perSegment < 1) {
        return;
    }
    const float step = static_cast<float>(kEngineCurveSegments) / static_cast<float>(fullCurveCount);
    const float B = d.engineBrakeFactor;
    int32_t n = 0;
    for (int s = 0; s < kEngineCurveSegments; ++s) {
        for (int32_t j = 0; j < perSegment; ++j, ++n) {
            // With 30 points t runs from 0 to 0.9. Leaving out 1 avoids a double point at each
            // join, where the next segment starts, and the table ends a little short of the last
            // segment's end.
            const float t = static_cast<float>(j) * step;
            qvMathVec p;
            qvMathBezierEvaluate(d.segments[s], t, p);
            fullCurve[2 * n] = p.x;
            fullCurve[2 * n + 1] = p.y;
            closedCurve[2 * n] = p.x;
            // Engine braking is negative torque: it grows from 0 along the first segment, follows
            // the full curve on the second and stays constant on the third. A factor of 0.2 with
            // 400 N.m at peak power gives -80 there.
            closedCurve[2 * n + 1] = s == 0   ? -(B * d.torqueAtMaxPower * t)
                                     : s == 1 ? -(B * p.y)
                                              : -(B * d.torqueAtMaxPower);
        }
    }
    fullCurveCount = closedCurveCount = n;
}

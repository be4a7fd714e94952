/*
 * Plots an engine's torque against speed as flat lines in a square graph area. DrawTorqueGraph
 * first has TorqueGraphScaleOf sample the engine for its torque range, then draws the full and
 * closed throttle curves and finally the axes and markers, all through that one scale. Vertices go
 * straight to the batch under an identity transform, bypassing the debug matrix and its counters.
 */
#include "physics/PhysicsEngineGraph.h"

#include <algorithm>

#include "physics/PhysicsDebugDraw.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvRender/qvRenderBatch.h"

namespace {

constexpr float kGraphSpan = kTorqueGraphHigh - kTorqueGraphLow;

// Adds to a line list that must already be open; the colour may change from line to line within
// it.
void Line(qvRenderBatch& batch, uint32_t argb, float x0, float y0, float x1, float y1) {
    PhysicsDebugSetColourWord(batch, argb);
    batch.AddVertex(x0, y0, 0.0f);
    batch.AddVertex(x1, y1, 0.0f);
}

// One torque curve over the speed axis, as a line strip.
bool Curve(qvRenderBatch& batch, const TorqueGraphScale& scale, const qvPhysEngine& engine, float throttle,
           uint32_t argb) {
    PhysicsDebugSetColourWord(batch, argb);
    if (!batch.Begin(kGfxLineStrip, kTorqueGraphPoints)) {
        return false;
    }
    for (int32_t i = 0; i < kTorqueGraphPoints; ++i) {
        // Dividing by one less than the point count puts the last sample exactly at the top speed.
        const float speed = engine.maxSpeed * static_cast<float>(i) / static_cast<float>(kTorqueGraphPoints - 1);
        batch.AddVertex(scale.X(speed), scale.Y(engine.GetTorque(throttle, false, speed)), 0.0f);
    }
    batch.End();
    return true;
}

}  // namespace

float TorqueGraphScale::X(float speed) const {
    return kTorqueGraphLow + kGraphSpan * std::clamp(speed / speedMax, 0.0f, 1.0f);
}

float TorqueGraphScale::Y(float torque) const {
    // Needs torqueMax above torqueMin, which TorqueGraphScaleOf guarantees when it returns true.
    const float f = std::clamp((torque - torqueMin) / (torqueMax - torqueMin), 0.0f, 1.0f);
    // The axis is flipped: the highest torque lands at kTorqueGraphLow and the lowest at
    // kTorqueGraphHigh.
    return kTorqueGraphHigh - kGraphSpan * f;
}

bool TorqueGraphScaleOf(const qvPhysEngine& engine, TorqueGraphScale& out) {
    if (!(engine.maxSpeed > 0.0f)) {
        return false;
    }
    // Both start at zero so the range includes zero torque and the zero line stays inside the
    // graph.
    float low = 0.0f;
    float high = 0.0f;
    for (int32_t i = 0; i < kTorqueGraphPoints; ++i) {
        const float speed = engine.maxSpeed * static_cast<float>(i) / static_cast<float>(kTorqueGraphPoints - 1);
        high = std::max(high, engine.GetTorque(1.0f, false, speed));
        low = std::min(low, engine.GetTorque(0.0f, false, speed));
    }
    high = std::max(high, engine.GetTorque(1.0f, false, engine.peakTorqueSpeed));  // the samples may step over it
    if (!(high > low)) {
        return false;
    }
    out = {engine.maxSpeed * kTorqueGraphSpeedRoom, low, high};
    return true;
}

bool DrawTorqueGraph(qvRenderBatch& batch, const qvPhysEngine& engine) {
    // Cleared before the scale is checked, so an engine that cannot be plotted leaves an empty
    // batch, not the previous graph.
    batch.Clear();
    TorqueGraphScale scale{};
    if (!TorqueGraphScaleOf(engine, scale)) {
        return false;
    }
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    batch.SetTransform(identity);
    if (!Curve(batch, scale, engine, 1.0f, kTorqueGraphFullColour) ||
        !Curve(batch, scale, engine, 0.0f, kTorqueGraphClosedColour)) {
        return false;
    }
    // Five lines of two vertices; adding another Line below means raising this count.
    if (!batch.Begin(kGfxLineList, 10)) {
        return false;
    }
    const float zero = scale.Y(0.0f);
    Line(batch, kTorqueGraphAxisColour, kTorqueGraphLow, kTorqueGraphLow, kTorqueGraphLow, kTorqueGraphHigh);
    Line(batch, kTorqueGraphAxisColour, kTorqueGraphLow, zero, kTorqueGraphHigh, zero);
    // Where the engine runs now: up to its torque, green when it drives, blue when it brakes.
    const float now = scale.X(engine.speed);
    Line(batch, engine.torque >= 0.0f ? kTorqueGraphClosedColour : kTorqueGraphFullColour, now, zero, now,
         scale.Y(engine.torque));
    const float peak = scale.X(engine.peakTorqueSpeed);
    Line(batch, kTorqueGraphPeakColour, peak, kTorqueGraphLow, peak, kTorqueGraphHigh);
    const float limit = scale.X(engine.maxSpeed);
    Line(batch, kTorqueGraphLimitColour, limit, kTorqueGraphLow, limit, kTorqueGraphHigh);
    batch.End();
    return true;
}

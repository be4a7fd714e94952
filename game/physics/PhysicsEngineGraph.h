#pragma once
// The engine page's torque graph in screen fractions (0 to 1, origin top left): the full-throttle and
// the closed-throttle torque over the engine speed, where the engine runs now, the speed of its
// maximum torque and its rev limit.

#include <cstdint>

class qvRenderBatch;
struct qvPhysEngine;

constexpr int32_t kTorqueGraphPoints = 64;                          // samples of each curve
constexpr int32_t kTorqueGraphVertices = 2 * kTorqueGraphPoints + 16;  // the curves, axes and markers
constexpr float kTorqueGraphLow = 0.075f;   // the axes' corner, left and top
constexpr float kTorqueGraphHigh = 0.775f;  // their far ends, right and bottom
constexpr float kTorqueGraphSpeedRoom = 1.1f;  // the speed axis runs past the rev limit by this factor

constexpr uint32_t kTorqueGraphFullColour = 0xFF0000FF;    // blue
constexpr uint32_t kTorqueGraphClosedColour = 0xFF00FF00;  // green
constexpr uint32_t kTorqueGraphAxisColour = 0xFFFFFFFF;
constexpr uint32_t kTorqueGraphPeakColour = 0xFFFFFFFF;    // the speed of maximum torque
constexpr uint32_t kTorqueGraphLimitColour = 0xFFFF0000;   // the rev limit

struct TorqueGraphScale {
    float speedMax;   // the speed at the right end of the axis
    float torqueMin;  // the torque at the bottom (0 or the lowest closed-throttle torque)
    float torqueMax;  // and at the top
    float X(float speed) const;
    float Y(float torque) const;
};

// The graph's scale for an engine; false when it has no rev limit or no torque to show.
bool TorqueGraphScaleOf(const qvPhysEngine& engine, TorqueGraphScale& out);
// Clears the batch and draws the graph into it; false when there is nothing to draw or no room.
bool DrawTorqueGraph(qvRenderBatch& batch, const qvPhysEngine& engine);

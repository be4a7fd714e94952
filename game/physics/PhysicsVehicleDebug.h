#pragma once
// Debug drawing of a vehicle's wheels for the physics debug page.

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;
struct qvPhysWheel;

constexpr int32_t kWheelDebugRings = 8;
constexpr int32_t kWheelDebugSegments = 8;

// The wheel as a unit sphere scaled by its radius at its hub (the chassis placement given), as line
// pairs of its own sub-batch, closed by an index pair over the last two vertices. False when the
// batch has no room.
bool DebugDrawWheel(qvRenderBatch& batch, const qvPhysWheel& wheel, const qvMathMatrix& chassis);

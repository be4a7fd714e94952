#pragma once
// Debug drawing of a vehicle's wheels for the physics debug page.

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;
class qvPhysVehicle;
struct qvPhysWheel;

constexpr int32_t kWheelDebugRings = 8;
constexpr int32_t kWheelDebugSegments = 8;

// The wheel as a unit sphere scaled by its radius at its hub (the chassis placement given), as line
// pairs of its own sub-batch, closed by an index pair over the last two vertices. False when the
// batch has no room.
bool DebugDrawWheel(qvRenderBatch& batch, const qvPhysWheel& wheel, const qvMathMatrix& chassis);

constexpr float kForceArrowScale = 0.001f;  // arrow length per newton (per m/s for the velocity)
constexpr float kForceArrowWidth = 0.2f;

// The car-physics force view, as one line list in physics space: arrows at the chassis for the drag and
// lift and for the chassis velocity, and at each wheel in contact for its suspension, longitudinal and
// lateral forces. Arrows shorter than a millimetre are left out. False when the batch has no room.
bool DrawForces(qvRenderBatch& batch, const qvPhysVehicle& vehicle);

#pragma once
// The two developer overlays of one vehicle, drawn into the debug page's 2-D batch in screen fractions
// (0 to 1 on both axes, origin top left) with their texts on the debug text overlay: the suspension
// page (travel bars and spring figures per wheel) and the dynamics page (pedals, steering, states,
// g values, tyre bars and slip discs).

#include <cstdint>

#include "physics/PhysicsDebugDraw.h"

class qvRenderBatch;
class qvPhysVehicle;

constexpr int32_t kOverlayVertices = 5000;    // the one triangle sub-batch of a page
constexpr int32_t kOverlayWheels = 4;
constexpr int32_t kOverlayDiscSegments = 16;
constexpr float kOverlayTrackerRise = 0.002f;  // the travel tracker's climb per call
constexpr float kOverlayDefaultSmoothing = 0.9f;

// Process-wide: indexed by the wheel only, so they carry over between calls and between vehicles.
struct VehicleOverlayState {
    float travelMin[kOverlayWheels] = {};       // slowly rising minimum of the room left to compress
    float compressionMax[kOverlayWheels] = {};  // the largest compression seen
    float gLong = 0.0f;                         // smoothed g values
    float gLat = 0.0f;
    float smoothing = kOverlayDefaultSmoothing;  // k: each call moves a g value by (1 - k)
};
VehicleOverlayState& GetVehicleOverlayState();
void ResetVehicleOverlayState();

// Blue at 0, green at -1 and +1, red from -2 and +2 outward, linear between; ARGB, alpha 0xFF.
uint32_t DebugRampColour(float x);

// Vertices into the open sub-batch, in the batch's current colour.
// A polyline of segments + 1 points (x + r cos t, y - r sin t), the last at the end angle.
void DebugArc(qvRenderBatch& batch, float x, float y, float radius, int32_t segments, float start, float end);
// Triangles from the centre to the arc's points: 3 x segments vertices.
void DebugCircle(qvRenderBatch& batch, float x, float y, float radius, int32_t segments, float start, float end);
// Two triangles; the rectangle is centred on x and on y where the flags say, else starts there.
void DebugRect(qvRenderBatch& batch, bool centreX, bool centreY, float x, float y, float width, float height);
// One quad of one colour.
void DebugQuad(qvRenderBatch& batch, uint32_t argb, float left, float top, float right, float bottom);

// False when the vehicle has no wheels or the batch no room.
bool DrawSuspensionPage(const qvPhysVehicle& vehicle, qvRenderBatch& batch);
bool DrawDynamicsPage(const qvPhysVehicle& vehicle, qvRenderBatch& batch, bool compact);

// The first wheel on a special contact (kind 7): its ground normal; false when none.
bool FindSpecialContact(const qvPhysVehicle& vehicle, qvMathVec* normalOut);

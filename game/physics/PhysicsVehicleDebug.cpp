/*
 * Draws a vehicle's wheels and the forces on it as line lists in a caller's batch. Both entry
 * points work out their vertex count first, open the batch with it, and return false before
 * emitting anything if that fails. The wheel goes through the shared debug matrix, which is put
 * back afterwards. The force view first collects arrows in a local array, because the count must
 * be known before the batch opens, then emits them one by one.
 */
#include "physics/PhysicsVehicleDebug.h"

#include <algorithm>

#include "physics/PhysicsDebugDraw.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvRender/qvRenderBatch.h"

bool DebugDrawWheel(qvRenderBatch& batch, const qvPhysWheel& wheel, const qvMathMatrix& chassis) {
    const int32_t n = PhysicsDebugSphereLinesVertices(kWheelDebugRings, kWheelDebugSegments);
    if (!batch.Begin(kGfxLineList, n)) {
        return false;
    }
    const qvMathVec hub = qvMathMat44TransformPoint(wheel.steerFrame.row[3], chassis);
    qvMathMatrix placement;
    qvMathMat44Identity(placement);
    // Only the three axis rows take the radius. The chassis matrix places the hub but does not
    // turn the sphere.
    for (int32_t i = 0; i < 3; ++i) {
        placement.row[i] = qvMathVec3Scale(placement.row[i], wheel.radius);
    }
    placement.row[3] = {hub.x, hub.y, hub.z, 1.0f};
    // The debug matrix is shared state, so without the restore below later debug drawing would
    // inherit this wheel's placement and scale.
    const qvMathMatrix saved = PhysicsDebugMatrix();
    PhysicsDebugSetMatrix(placement);
    PhysicsDebugSphereLines(batch, 1.0f, kWheelDebugRings, kWheelDebugSegments);
    batch.AddIndexPair();
    PhysicsDebugSetMatrix(saved);
    return batch.End() >= 0;
}

namespace {

constexpr int32_t kArrowVertices = 6;  // shaft and two barbs
constexpr float kShortestArrow = 0.001f;
constexpr uint32_t kDragColour = 0xffff0000;
constexpr uint32_t kLiftColour = 0xff00ff00;
constexpr uint32_t kVelocityColour = 0xffffffff;
constexpr uint32_t kSuspensionColour = 0xffffff00;
constexpr uint32_t kLongitudinalColour = 0xff0000ff;
constexpr uint32_t kLateralColour = 0xff00ffff;

struct Arrow {
    qvMathVec from;
    qvMathVec vector;  // already scaled
    uint32_t colour;
};

// The barbs lie in the plane of the shaft and the up axis (the side axis for a vertical shaft).
void AddArrow(qvRenderBatch& batch, const Arrow& a) {
    const qvMathVec tip = qvMathVec3Add(a.from, a.vector);
    // The division below needs a nonzero length; DrawForces guarantees it by dropping short
    // arrows.
    const float length = qvMathVec4Length(a.vector);
    const qvMathVec along = qvMathVec3Scale(a.vector, 1.0f / length);
    qvMathVec side = qvMathVec3Cross(along, {0.0f, 1.0f, 0.0f, 0.0f});
    // Near vertical the cross product shrinks towards zero and could not be normalised.
    if (qvMathVec4Length(side) < 0.01f) {
        side = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    side = qvMathVec3Scale(side, 0.5f * kForceArrowWidth / qvMathVec4Length(side));
    // The barbs start at most one shaft length behind the tip: a 0.05 long arrow has them level
    // with its tail, not 0.2 back.
    const qvMathVec back = qvMathVec3Sub(tip, qvMathVec3Scale(along, std::min(kForceArrowWidth, length)));
    const qvMathVec barbs[2] = {qvMathVec3Add(back, side), qvMathVec3Sub(back, side)};
    PhysicsDebugSetColourWord(batch, a.colour);
    PhysicsDebugVertex(batch, a.from.x, a.from.y, a.from.z);
    PhysicsDebugVertex(batch, tip.x, tip.y, tip.z);
    for (const qvMathVec& barb : barbs) {
        PhysicsDebugVertex(batch, tip.x, tip.y, tip.z);
        PhysicsDebugVertex(batch, barb.x, barb.y, barb.z);
    }
}

}  // namespace

bool DrawForces(qvRenderBatch& batch, const qvPhysVehicle& vehicle) {
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    const qvMathMatrix& chassis = vehicle.chassisMatrix;
    const qvMathVec centre = chassis.row[3];
    constexpr int32_t kMostArrows = 3 + 3 * kCarWheelCount;
    Arrow arrows[kMostArrows];
    int32_t count = 0;
    const auto add = [&](const qvMathVec& from, const qvMathVec& vector, uint32_t colour) {
        const qvMathVec scaled = qvMathVec3Scale(vector, kForceArrowScale);
        // The test is on the scaled vector, so forces below about 1 N drop out, as does a velocity
        // below about 1 m/s.
        if (count < kMostArrows && qvMathVec4Length(scaled) >= kShortestArrow) {
            arrows[count++] = Arrow{from, scaled, colour};
        }
    };
    add(centre, qvMathVec3Scale(chassis.row[2], -d.dragForce), kDragColour);
    add(centre, qvMathVec3Scale(chassis.row[1], d.liftForce), kLiftColour);
    add(centre, vehicle.stepStartVelocity, kVelocityColour);
    for (int32_t i = 0; d.wheels && i < d.wheelCount && i < kCarWheelCount; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        if (w.hasContact) {
            add(w.contactPoint, w.suspensionForceVector, kSuspensionColour);
            add(w.contactPoint, w.longitudinalForceVector, kLongitudinalColour);
            add(w.contactPoint, w.lateralForceVector, kLateralColour);
        }
    }
    // Nothing to draw counts as success, since false means the batch had no room.
    if (count == 0) {
        return true;
    }
    // Two wheels in contact with no arrow dropped give 3 + 2 * 3 = 9 arrows, so 54 vertices.
    if (!batch.Begin(kGfxLineList, count * kArrowVertices)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        AddArrow(batch, arrows[i]);
    }
    return batch.End() >= 0;
}

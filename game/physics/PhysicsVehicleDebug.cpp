#include "physics/PhysicsVehicleDebug.h"

#include "physics/PhysicsDebugDraw.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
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
    for (int32_t i = 0; i < 3; ++i) {
        placement.row[i] = qvMathVec3Scale(placement.row[i], wheel.radius);
    }
    placement.row[3] = {hub.x, hub.y, hub.z, 1.0f};
    const qvMathMatrix saved = PhysicsDebugMatrix();
    PhysicsDebugSetMatrix(placement);
    PhysicsDebugSphereLines(batch, 1.0f, kWheelDebugRings, kWheelDebugSegments);
    batch.AddIndexPair();
    PhysicsDebugSetMatrix(saved);
    return batch.End() >= 0;
}

#include "physics/PhysicsVehicleDebug.h"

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

bool RefreshWheelGrip(qvPhysVehicle& vehicle, float resistVsGrip) {
    constexpr float kGripScale = 0.001f;
    const float o = vehicle.overturnCapacity;
    const float g = vehicle.gripCoef * kGripScale;
    const float a = vehicle.accelCapacity;
    const float b = vehicle.brakeCapacity;
    if (a == 0.0f || g == 0.0f || o == 0.0f) {
        return false;
    }
    qvPhysDrivetrain& drive = vehicle.drivetrain;
    for (int32_t i = 0; drive.wheels && i < drive.wheelCount; ++i) {
        qvPhysWheel& w = drive.wheels[i];
        const bool front = w.isRearWheel == 0;
        const HandlingAxle& axle = front ? vehicle.tuning.front : vehicle.tuning.rear;
        w.surfaceGrip = axle.friction * (front ? o : 1.0f / o) * g * a;
        w.lateralGrip = axle.lateralFriction / a;
        w.brakeLongGrip = axle.lngBrakeFriction * b / g / a;
        w.brakeLatGrip = axle.latBrakeCoefSlow / a;
        w.reactionScale = axle.resistive * resistVsGrip / a;
    }
    return true;
}

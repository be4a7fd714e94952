// The floating world origin in the physics world.

#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "rigidbody/RigidBody.h"

namespace {

void AddToTranslation(qvMathMatrix& m, const qvMathVec& amount) {
    m.row[3].x += amount.x;
    m.row[3].y += amount.y;
    m.row[3].z += amount.z;
}

}  // namespace

void GServicePhysics::RegisterAsOriginListener() {
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    if (table.primary == nullptr) {
        table.primary = this;
    }
}

void GServicePhysics::ShiftWorldOrigin(const qvMathVec& position) {
    if (GetWorldOriginListeners().trackerActive) {
        return;
    }
    // The rigid-body layer's broad phase has no grid frame of its own: the effective shift is the
    // requested one, and objects keep their coordinates.
    const float target[4] = {position.x, position.y, position.z, position.w};
    for (int i = 0; i < 4; ++i) {
        const float d = target[i] - broadPhaseShift[i];
        broadPhaseShift[i] += d;
    }
}

void GServicePhysics::ShiftKitWorld(RbWorld* target, const qvMathVec& amount) {
    if (target == nullptr) {
        return;
    }
    // The world moves its objects (bodies, shape and box phantoms) by minus the value it is given.
    target->Shift(RbVec3{-amount.x, -amount.y, -amount.z});
}

bool GServicePhysics::OnOriginShift(qvMathVec* shift, qvMathVec* oldOrigin, qvMathVec* newOrigin) {
    const qvMathVec e{-shift->x, -shift->y, -shift->z, 0.0f};
    ShiftKitWorld(world, e);
    *shift = qvMathVec{-e.x, -e.y, -e.z, 0.0f};
    *newOrigin = qvMathVec{oldOrigin->x + shift->x, oldOrigin->y + shift->y, oldOrigin->z + shift->z, oldOrigin->w};

    for (int32_t i = 0; vehicles != nullptr && i < vehicleCount; ++i) {
        qvPhysVehicle& vehicle = vehicles[i];
        if (!vehicle.IsLive()) {
            continue;
        }
        // Bodies in the world moved with it; a parked vehicle's bodies are out of the world and
        // are moved here by the same amount.
        AddToTranslation(vehicle.chassisMatrix, e);
        if (!vehicle.inPhysicsWorld && vehicle.chassisObject != nullptr) {
            qvMathMatrix body = qvPhysFromRbMatrix(vehicle.chassisObject->GetTransform());
            AddToTranslation(body, e);
            vehicle.chassisObject->SetTransform(qvPhysToRbMatrix(body));
        }
        qvMathMatrixInverseOrthonormal(vehicle.chassisMatrix, vehicle.chassisMatrixInverse);
        if (!vehicle.holdPresentedMatrix) {
            vehicle.lastPlacedMatrix = vehicle.chassisMatrix;
        }
        vehicle.ComputeGroundOffset(vehicle.groundOffset, vehicle.lastPlacedMatrix);
    }
    // The road phantoms moved with the world; the records they were made from move here.
    ShiftRoadSections(e);
    // The camera probe stays out of the world: it moves here.
    if (cameraProbeBody != nullptr && cameraProbeBody->GetWorld() == nullptr) {
        RbVec3 p = cameraProbeBody->GetPosition();
        cameraProbeBody->SetPosition(RbVec3{p.x + e.x, p.y + e.y, p.z + e.z});
    }
    if (cameraShiftHook != nullptr) {
        cameraShiftHook(*shift);
    }
    // Heightfield bodies moved with the world; their shapes live in the bodies' frames.
    return true;
}

#include "qvPhysVehicle/qvPhysVehicle.h"

#include <cstdlib>

namespace {

qvMathMatrix Identity() {
    qvMathMatrix m;
    m[0] = qvMathVecAxisX;
    m[1] = qvMathVecAxisY;
    m[2] = qvMathVecAxisZ;
    m[3] = qvMathVecAxisW;
    return m;
}

}  // namespace

void qvPhysVehicle::Reset() {
    slotIndex = -1;
    isInstalled = isPaused = pauseRequest = isKeyframed = keyframedRequested = 0;
    holdPresentedMatrix = driveAtSpeedActive = wheelSizeFromRow = replayRecorded = 0;
    collisionMode = 1;
    collisionModeRequest = 0;
    collisionModeRequestDuration = 0.0f;
    primaryController = secondaryController = nullptr;
    primaryControllerTag = secondaryControllerTag = 0;
    controls = VehicleControls{};
    baseDragCoefficient = dragCoefficient = 0.0f;
    slipstreamSampleCount = 0;
    chassisObject = bodyObject = nullptr;
    chassisMatrix = chassisMatrixInverse = lastPlacedMatrix = Identity();
    groundOffset = 0.0f;
    replayKeyPhase = 1.0f;
    replayBlendStart = replayKeyInterval = 0.0f;
}

void qvPhysVehicle::ReleaseMemory() {
    free(ownedMemory);
    ownedMemory = nullptr;
    wheelState = nullptr;
}

qvMathMatrix qvPhysVehicleRigidInverse(const qvMathMatrix& m) {
    qvMathMatrix out;
    for (int r = 0; r < 3; ++r) {
        out[r] = qvMathVec{m[0][r], m[1][r], m[2][r], 0.0f};
    }
    const qvMathVec& t = m[3];
    out[3] = qvMathVec{-(t.x * m[0].x + t.y * m[0].y + t.z * m[0].z), -(t.x * m[1].x + t.y * m[1].y + t.z * m[1].z),
                       -(t.x * m[2].x + t.y * m[2].y + t.z * m[2].z), 1.0f};
    return out;
}

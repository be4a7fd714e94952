/*
 * Sizes the vehicle's arena, steers and places the wheels, returns the record to its empty state,
 * frees its owned block and inverts rigid matrices. The constructor runs Reset, which touches only
 * the fields it names: the drivetrain and the arena, for example, keep their contents.
 * UpdateSteering sets a steered wheel's angle before that wheel builds its frame from the chassis
 * matrix. The car texts are one pointer shared by all vehicles and not owned here.
 */
#include "qvPhysVehicle/qvPhysVehicle.h"

#include <cmath>
#include <cstdlib>

#include "qvMath/qvMathMatrix.h"

namespace {

const qvPhysCarTexts* g_carTexts = nullptr;

constexpr float kDegreesToRadians = 0.0174532924f;

}  // namespace

void qvPhysVehicle::SetCarTexts(const qvPhysCarTexts* texts) { g_carTexts = texts; }
const qvPhysCarTexts* qvPhysVehicle::GetCarTexts() { return g_carTexts; }

size_t qvPhysVehicle::ArenaSizeFor(int32_t pointCount) {
    // The comparison is made while the count is still signed, so a negative one falls back to 30
    // points instead of turning into a huge size.
    const size_t points = static_cast<size_t>(pointCount > kComputedCurvePoints ? pointCount : kComputedCurvePoints);
    const size_t curves = 2 * points * 2 * sizeof(float);
    return kVehicleListenerSize + kWheelStateSize * kCarWheelCount + sizeof(qvPhysWheel) * kCarWheelCount +
           sizeof(qvPhysAxle) * kCarAxleCount + sizeof(qvPhysAntiRollBar) * kCarAntiRollBarCount +
           kDriveRecordSize * kDriveRecordCount + sizeof(float) * kMaxGearCount + kVehicleScratchAlignment +
           kVehicleScratchSize + kVehicleScratchAlignment + sizeof(qvPhysEngine) + curves;
}

// Every steered wheel takes the steering input times the vehicle's angle; a car's inner wheel of the
// turn is divided by the Ackermann ratio. Then every wheel places its frame on the chassis.
void qvPhysVehicle::UpdateSteering(float) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels) {
        return;
    }
    const float angle = d.steeringAngle * kDegreesToRadians;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        qvPhysWheel& wheel = d.wheels[i];
        if (wheel.isSteered) {
            float a = d.steeringInput * angle;
            const bool inner = (d.steeringInput > 0.0f && wheel.side == 1) || (d.steeringInput < 0.0f && wheel.side == 0);
            // With input 0.5, an angle of 30 degrees and a ratio of 0.75, the outer wheel turns 15
            // degrees and the inner 20. A ratio of 0 switches the correction off.
            if (!d.isBike && inner && d.ackermannRatio != 0.0f) {
                a /= d.ackermannRatio;
            }
            wheel.steerAngle = a;
        }
        wheel.UpdateFrame(chassisMatrix);
    }
}

namespace {

qvMathMatrix IdentityMatrix() {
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
    controlForm = VehicleControls{};
    baseDragCoefficient = dragCoefficient = 0.0f;
    slipstreamSampleCount = 0;
    // The pointers are only dropped, so bodies still held must go through ReleaseBodies first.
    chassisObject = bodyObject = nullptr;
    chassisMatrix = chassisMatrixInverse = lastPlacedMatrix = groundOffset = IdentityMatrix();
    replayKeyPhase = 1.0f;
    replayBlendStart = replayKeyInterval = 0.0f;
    recovery = qvPhysRecoveryFlags{};
}

void qvPhysVehicle::ReleaseMemory() {
    // The block must come from malloc or its relatives; clearing the pointer makes a second call
    // harmless.
    free(ownedMemory);
    ownedMemory = nullptr;
    wheelStates = nullptr;
}

qvMathMatrix qvPhysVehicleRigidInverse(const qvMathMatrix& m) {
    qvMathMatrix out;
    for (int r = 0; r < 3; ++r) {
        // The transpose is the inverse only while the three axes are orthonormal; a scaled matrix
        // gives a wrong result.
        out[r] = qvMathVec{m[0][r], m[1][r], m[2][r], 0.0f};
    }
    const qvMathVec& t = m[3];
    out[3] = qvMathVec{-(t.x * m[0].x + t.y * m[0].y + t.z * m[0].z), -(t.x * m[1].x + t.y * m[1].y + t.z * m[1].z),
                       -(t.x * m[2].x + t.y * m[2].y + t.z * m[2].z), 1.0f};
    return out;
}

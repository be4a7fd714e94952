#pragma once
// The physics record of one car or motorbike, held by the physics service in the slot of its car state.
// This is the part of the record the physics service steps and reads back; the vehicle model itself
// (drivetrain, tyres, suspension, assists) fills the passes below as it is built. Until then each pass
// leaves the vehicle as it is, the slipstream factor is 1 and the ground counts as loaded.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

class qvPhysVehicle;

// The controls a controller writes each step: steering, throttle, brake, handbrake, clutch and gear
// request bytes (the 9-byte control form).
struct VehicleControls {
    uint8_t bytes[9] = {};
};

// A controller of a vehicle slot (player, AI, network, mode). Phase 0 runs in every physics step, phase
// 1 once per frame on the main thread.
class VehicleController {
public:
    virtual ~VehicleController() = default;
    virtual void Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t tag) = 0;

    uint8_t phase = 0;
};

class qvPhysVehicle {
public:
    qvPhysVehicle() { Reset(); }

    // Back to an empty record: no slot, not installed, no controllers, identity matrices.
    void Reset();
    bool IsLive() const { return slotIndex != -1 && isInstalled != 0; }

    // The vehicle model's passes of one physics step.
    void ProcessRequests() {}
    void UpdateSuspension() {}
    void DriveAtSpeed(float) {}
    void Update(float) {}
    void UpdateRoadContact(float) {}
    void UpdateSteering(const qvMathMatrix&) {}
    void UpdateDrivetrain(float) {}
    void ApplyChassisForces(float) {}
    // The drag factor a leader gives a follower at a position; 1 is no slipstream.
    static float SlipstreamFactor(const qvPhysVehicle&, const qvPhysVehicle&, const qvMathVec&) { return 1.0f; }
    void ComputeGroundOffset(float&, const qvMathMatrix&) {}
    // Whether the streamed world under the vehicle is loaded and has ground there.
    bool IsGroundLoaded() const { return true; }
    // Lets go of the memory block the record owns (Term).
    void ReleaseMemory();

    int32_t slotIndex = -1;
    uint8_t isInstalled = 0;
    uint8_t isPaused = 0;
    uint8_t pauseRequest = 0;
    uint8_t isKeyframed = 0;
    uint8_t keyframedRequested = 0;
    uint8_t holdPresentedMatrix = 0;
    uint8_t driveAtSpeedActive = 0;
    uint8_t wheelSizeFromRow = 0;
    uint8_t replayRecorded = 0;
    uint8_t collisionMode = 1;
    uint8_t collisionModeRequest = 0;
    float collisionModeRequestDuration = 0.0f;
    VehicleController* primaryController = nullptr;
    VehicleController* secondaryController = nullptr;
    int32_t primaryControllerTag = 0;
    int32_t secondaryControllerTag = 0;
    VehicleControls controls;
    float baseDragCoefficient = 0.0f;
    float dragCoefficient = 0.0f;
    int32_t slipstreamSampleCount = 0;
    RbBody* chassisObject = nullptr;
    RbBody* bodyObject = nullptr;
    qvMathMatrix chassisMatrix;
    qvMathMatrix chassisMatrixInverse;
    qvMathMatrix lastPlacedMatrix;
    float groundOffset = 0.0f;
    float replayKeyPhase = 1.0f;
    float replayBlendStart = 0.0f;
    float replayKeyInterval = 0.0f;
    int32_t wheelCount = 4;
    int32_t axleCount = 3;
    int32_t countA = 2;
    int32_t countB = 2;
    void* wheelState = nullptr;
    void* ownedMemory = nullptr;
};

// The rigid inverse of a matrix of rows (axes, then position): transposed rotation, negated rotated
// translation.
qvMathMatrix qvPhysVehicleRigidInverse(const qvMathMatrix& m);

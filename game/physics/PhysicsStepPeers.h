#pragma once
// What the physics service asks of the subsystems around it while it steps: the car states (is this
// the local player's car), the peer-to-peer game (is slipstream allowed), the cameras (their update at
// each step, the reset request) and the streamed world (is the sector under the followed car loaded).
// Those subsystems sit above the physics world, so they answer through this interface, installed by
// the game at start-up. The base answers as the game does while they have nothing to say: no player
// car, slipstream allowed, no camera, every sector loaded.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvPhysVehicle;

// The current camera as the debug page reads it: world positions and the camera's type.
struct PhysicsCameraView {
    qvMathVec eye;
    qvMathVec target;
    int32_t type = -1;
};

// What the physics service reads of a car state.
struct PhysicsCarStateInfo {
    int32_t controlSource = 0;    // the player's car: source 1, index 0
    int32_t controlIndex = 0;
    int32_t controllerKind = 0;   // kind 3 is never recorded by the replay
    int32_t controllerState = -1; // the controller object's state word, -1 without one
    bool linkedController = false;
    bool locallyOwned = true;
};

class PhysicsStepPeers {
public:
    virtual ~PhysicsStepPeers() = default;

    // The car-state pool: the car state in use whose physics vehicle is this one; false when none.
    virtual bool FindCarState(const qvPhysVehicle&, PhysicsCarStateInfo&) { return false; }
    // The peer-to-peer game service's slipstream permission (true without the service).
    virtual bool IsSlipstreamAllowed() { return true; }
    // The camera service's update of the current camera at each physics step (false without a camera).
    virtual bool UpdateCameraStep(float, float) { return false; }
    // Sets the camera service's reset request, read by the camera's next update.
    virtual void RequestCameraReset() {}
    // The world: the streamed sector under the car the camera follows is loaded.
    virtual bool IsFollowedSectorLoaded() { return true; }
    // The camera service's current camera; false without one.
    virtual bool GetCurrentCamera(PhysicsCameraView&) { return false; }
    // The world service's streaming position (the teleport moves it ahead of the car).
    virtual void SetStreamingPosition(const qvMathVec&) {}
    // The world: the loaded sectors place the collisions of their cells around a point of physics space.
    virtual void ActivateMechanisms(const qvMathVec&) {}
};

PhysicsStepPeers& GetDefaultPhysicsStepPeers();

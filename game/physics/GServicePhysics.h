#pragma once
// "Service : Physics": the rigid-body world, stepped on its own thread under "PhysicsLock".
// The frame loop reads the fields below: with the remote debugger on it makes one extra step itself
// each frame, and the mode loop tells the service to stop stepping before the services end.
// Placeholder: there is no physics world yet, so a step does nothing.

#include <atomic>
#include <cstdint>

#include "frame/GService.h"
#include "qvSys/qvSysMutex.h"

class GServicePhysics : public GService {
public:
    GServicePhysics() : physicsLock("PhysicsLock") {}

    const char* GetName() override { return "Service : Physics"; }

    // One step of frameTime seconds on the calling thread; the caller holds "PhysicsLock".
    // Does nothing while the remote debugger is off or while there is no physics world.
    void StepMainThread(float frameTime);

    bool remoteDebugger = false;            // "REMOTEDEBUGGER": the frame loop steps physics itself
    bool debugInformation = false;
    qvSysMutex physicsLock;
    std::atomic<int32_t> stepRunning{0};    // 1 while the frame loop steps under the lock
    std::atomic<bool> stopStepping{false};  // set when the mode loop ends
    bool worldExists = false;               // the rigid-body world comes with the physics issue
};

GServicePhysics& GetPhysicsService();

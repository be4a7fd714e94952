#pragma once
// "Service : Physics": the rigid-body world, stepped on its own thread under "PhysicsLock".
// The frame loop reads the fields below: with the remote debugger on it makes one extra step itself
// each frame, and the mode loop tells the service to stop stepping before the services end.
// The world is built by CreateWorld; stepping it comes with the thread and step.

#include <atomic>
#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvSys/qvSysMutex.h"

class qvPhysCollisionFilter;

// Who steps the world: 0 the service's own update (at most 5 steps a frame), 1 the thread "PhysThread",
// 2 that thread at time-critical priority.
enum GPhysicsThreadMode : int32_t {
    kPhysicsThreadOff = 0,
    kPhysicsThreadNormal = 1,
    kPhysicsThreadRealtime = 2,
};
constexpr int32_t kPhysicsDefaultFrequency = 100;  // steps per second

// Limits the world is built with; the full-visibility test raises them.
struct PhysicsMemorySettings {
    int32_t mechanismTableSize = 512;
    int32_t furtherLimit = 0x500000;
    int32_t furtherCount = 1;
};

class GServicePhysics : public GService {
public:
    GServicePhysics() : physicsLock("PhysicsLock") {}

    const char* GetName() override { return "Service : Physics"; }

    // One step of frameTime seconds on the calling thread; the caller holds "PhysicsLock".
    // Does nothing while the remote debugger is off or while there is no physics world.
    void StepMainThread(float frameTime);

    // Builds the rigid-body world once: gravity, bounds, the layer filter and its table, the two
    // probe phantoms and the camera probe body. Called by Init; a second call does nothing.
    void CreateWorld();
    // Releases what CreateWorld made (the world with everything in it, the probes and the filter).
    void DestroyWorld();
    qvPhysWorldAccess WorldAccess() { return qvPhysWorldAccess{world, &physicsLock}; }

    bool remoteDebugger = false;            // "REMOTEDEBUGGER": the frame loop steps physics itself
    bool debugInformation = false;
    qvSysMutex physicsLock;
    std::atomic<int32_t> stepRunning{0};    // 1 while the frame loop steps under the lock
    std::atomic<bool> stopStepping{false};  // set when the mode loop ends
    bool worldExists = false;               // the rigid-body world comes with the physics issue
    int32_t physicsThreadMode = kPhysicsThreadOff;  // read once, by Init
    int32_t physicsFrequency = kPhysicsDefaultFrequency;
    PhysicsMemorySettings memorySettings;

    RbWorld* world = nullptr;
    qvPhysCollisionFilter* collisionFilter = nullptr;
    RbPhantom* groundProbe = nullptr;   // out of the world
    RbPhantom* vehicleProbe = nullptr;  // in the world
    float broadPhaseShift[4] = {};
    uint8_t worldCreated = 0;
    qvMathVec cameraStart;  // where the camera probe starts: the camera's position when the world is made
};

// The dynamic sphere made with the world, read by the cameras; not in the world.
extern RbBody* cameraProbeBody;

GServicePhysics& GetPhysicsService();

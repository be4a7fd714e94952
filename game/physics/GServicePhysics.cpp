#include "physics/GServicePhysics.h"

GServicePhysics& GetPhysicsService() {
    static GServicePhysics service;
    return service;
}

void GServicePhysics::StepMainThread(float frameTime) {
    if (!remoteDebugger || !worldExists) {
        return;
    }
    // The world advances by frameTime x 1000 ms here once the rigid-body world exists.
}

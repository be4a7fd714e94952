/*
 * Holds one shared base-class instance, created on the first call.
 */
#include "physics/PhysicsStepPeers.h"

PhysicsStepPeers& GetDefaultPhysicsStepPeers() {
    static PhysicsStepPeers peers;
    return peers;
}

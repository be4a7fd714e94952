#pragma once
// The player's car of a running game, for the drives of the shared starts that move it: its car state
// and its position and transform in world coordinates (the car keeps them relative to the world
// origin, which moves as the player drives).

#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/CWorldPosTracker.h"

inline CarState* PlayerCar() { return GetCarStateService().GetPlayerCarState(); }

inline qvMathVec CarWorldPosition() {
    const qvMathVec& local = *PlayerCar()->GetPosition();
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    return qvMathVec{local.x + origin.x, local.y + origin.y, local.z + origin.z, 1.0f};
}

// As a teleport takes it.
inline qvMathMatrix CarWorldMatrix() {
    qvMathMatrix m = *PlayerCar()->GetWorldTransform();
    m.row[3] = CarWorldPosition();
    return m;
}

// Holds a physics vehicle's "PhysicsLock" to read what its step writes.
class PhysicsRead {
public:
    explicit PhysicsRead(qvPhysVehicle* v) : lock(v->physicsLock) {
        if (lock) {
            lock->Lock();
        }
    }
    ~PhysicsRead() {
        if (lock) {
            lock->Unlock();
        }
    }
    PhysicsRead(const PhysicsRead&) = delete;
    PhysicsRead& operator=(const PhysicsRead&) = delete;

private:
    qvSysMutex* lock;
};

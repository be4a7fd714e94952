#pragma once
// The player's car of a running game, for the drives of the shared starts that move it: its car state
// and its position and transform in world coordinates (the car keeps them relative to the world
// origin, which moves as the player drives).

#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"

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

// A car's transform facing west (along -x, as the loop road runs at the start), half a metre above
// (x, y, z).
inline qvMathMatrix WestFacing(float x, float y, float z) {
    qvMathMatrix m{};
    m.row[0] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[3] = qvMathVec{x, y + 0.5f, z, 1.0f};
    return m;
}

// Where FREE RIDE puts the player's car at its start, as a teleport takes it: a drive that needs the
// start's roads around it brings the car there, wherever the drive before left it.
inline qvMathMatrix StartPlace() {
    const qvMathVec& start = GetWorldService().defaultStartPosition;
    return WestFacing(start.x, start.y, start.z);
}

// FREE RIDE's start moved for a run of the game, set before the world starts: the car starts at `at`
// with the world's reference frame turned to its axes (heading +z); Restore puts the world's own back.
class MovedStart {
public:
    void Move(const qvMathVec& at) {
        GServiceWorld& world = GetWorldService();
        savedStart = world.defaultStartPosition;
        savedFrame = world.referenceFrame;
        world.defaultStartPosition = at;
        world.referenceFrame.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        world.referenceFrame.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    }
    void Restore() {
        GetWorldService().defaultStartPosition = savedStart;
        GetWorldService().referenceFrame = savedFrame;
    }

private:
    qvMathVec savedStart{};
    qvMathMatrix savedFrame{};
};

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

#pragma once
// What the car update, the recovery and the police block need of the services above the cars (game
// modes, player data, GPS, cameras, the physics event queue, peer-to-peer). Each is optional; without
// one the notes say what the car code assumes. The owners register them when they start.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarState;
class CRoad;
class CRoadPos;

struct CarUpdateHooks {
    // Game modes: the current mode's kind (-1 when there is no current mode) and, for kind 5, its
    // participant count. Without it there is no current mode.
    int32_t (*gameModeKind)(int32_t* participants) = nullptr;
    // The current world mode: busy (its menu is open), show or hide its menu, clear its pause byte.
    bool (*worldModeBusy)() = nullptr;
    void (*worldModeShowMenu)(bool show) = nullptr;
    void (*worldModeClearPause)() = nullptr;
    // Player data: the activity state (without it 0) and the time of the last fine (without it a
    // value of the car code's own, never fined).
    int32_t (*playerActivityState)() = nullptr;
    float* (*lastFineTime)() = nullptr;
    // Player data: road group 1 or 2 is unlocked (without it every road group is still locked).
    bool (*roadGroupUnlocked)(int32_t group) = nullptr;
    // GPS: whether the current route runs along the road, with its direction there.
    bool (*gpsRouteDirection)(const CRoad* road, const CRoadPos& pos, int32_t* direction) = nullptr;
    // Cameras: the current camera is locked; re-initialise it unless it keeps itself. The free
    // camera's frame while the debug placement switch is on (false: no free camera).
    bool (*cameraLocked)() = nullptr;
    void (*resetCamera)() = nullptr;
    bool (*freeCameraFrame)(qvMathMatrix* frame) = nullptr;
    // The physics event queue: kind, sub-kind, position, speed, a vehicle value, a service counter and
    // the placement mode.
    void (*postPhysicsEvent)(int32_t kind, int32_t subKind, const qvMathVec& position, float speed, float value,
                             int32_t counter, int32_t mode) = nullptr;
    // Peer-to-peer: the local car's speed sampling starts again.
    void (*resetSpeedSampling)() = nullptr;
    // The world around a world position is loaded (default: the world service's answer).
    bool (*isAreaLoaded)(const qvMathVec& position) = nullptr;
    // The vehicle trainer: its test rectangle (x0, z0, x1, z1) and start point, while it runs a test.
    bool (*trainerArea)(float rect[4], qvMathVec* start) = nullptr;
};

void SetCarUpdateHooks(const CarUpdateHooks& hooks);
const CarUpdateHooks& GetCarUpdateHooks();

// The game clock (the total time of the frame the car-state service was last updated with).
float CarGameClock();
void CarSetGameClock(float t);

// Switches of the recovery: automatic recovery (the trainer clears it while it runs a test) and the
// debug placement at the free camera.
struct CarRecoverySwitches {
    bool automatic = true;
    bool debugPlacement = false;
};
CarRecoverySwitches& GetCarRecoverySwitches();

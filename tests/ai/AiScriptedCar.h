#pragma once
// A car of the car-state service on a scripted physics vehicle: installed in its slot, no bodies, its
// pose and speed written by the test; "PhysicsLock" a recursive mutex of the test's own. The AI clock is
// the test's, and every AI global a vehicle touches goes back to its default.

#include <cstring>
#include <memory>

#include "ai/AiPool.h"
#include "ai/CAiLocoDriver.h"
#include "ai/CAiLocoPid.h"
#include "ai/CAiLocoProximity.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

inline float g_aiTestNow = 0.0f;

constexpr int32_t kScriptedSlot = 16;

struct ScriptedCar {
    explicit ScriptedCar(int32_t carSlot = kScriptedSlot) : slot(carSlot), car(GetCarStateService().GetCarState(carSlot)) {
        g_aiTestNow = 0.0f;
        CAiVehicle::SetClock([] { return g_aiTestNow; });
        CAiVehicle::SetViewPointSource(nullptr);
        CAiLocoProximity::SetPlayerPositionSource(nullptr);
        AiResetPidGains();
        AiResetDriverGains();
        AiResetSharpTurnLimit();
        GetAIService().config = AiConfig{};
        GetAiPool().activeCount = 0;
        vehicle.slotIndex = slot;
        vehicle.isInstalled = 1;
        vehicle.physicsLock = &lock;
        car.phys.slot = slot;
        car.phys.physVehicle = &vehicle;
        car.carId = -1;
        Place(0.0f, 100.0f, 0.0f, 0.0f);
    }
    ~ScriptedCar() {
        CAiVehicle::SetClock(nullptr);
        CAiLocoProximity::SetPlayerPositionSource(nullptr);
        car.Reset();
        std::memset(GetCarStateService().listeners[slot], 0, sizeof GetCarStateService().listeners[0]);
        GetCarStateService().aiDrivers[slot] = nullptr;
        GetAiPool().activeCount = 0;
    }
    // The car at (x, z) heading along the angle (radians from +z towards +x), moving at speed.
    void Place(float x, float z, float speed, float heading) {
        qvMathMatrix m;
        const float s = std::sin(heading), c = std::cos(heading);
        m.row[0] = {c, 0.0f, -s, 0.0f};
        m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        m.row[2] = {s, 0.0f, c, 0.0f};
        m.row[3] = {x, 0.0f, z, 1.0f};
        car.motion.matrices[1] = m;
        vehicle.chassisMatrix = m;
        vehicle.speed = speed;
        car.motion.speed = speed;
    }
    void Heading(float heading) { Place(car.motion.matrices[1].row[3].x, car.motion.matrices[1].row[3].z, vehicle.speed, heading); }
    // One physics step through the installed provider: the control record it writes, unpacked, and
    // taken into the drivetrain as the vehicle's step does.
    void Step(float dt) {
        qvSysMutexLock hold(lock);
        if (vehicle.primaryController) {
            vehicle.primaryController->Control(vehicle.controlForm, vehicle, dt, vehicle.primaryControllerTag);
        }
        qvPhysVehicle::UnpackControls(vehicle.controlForm.bytes, vehicle.controls);
        if (vehicle.velocityRequested) {  // the requests the main thread posted
            vehicle.speed = vehicle.pendingLinearVelocity.z;
            vehicle.velocityRequested = 0;
        }
        vehicle.drivetrain.steeringInput = vehicle.ControlValue(kControlSteering);
        vehicle.drivetrain.brakeInput = vehicle.ControlValue(kControlBrake);
        vehicle.drivetrain.speed = vehicle.speed;
    }
    float Control(int32_t offset) const { return vehicle.ControlValue(offset); }

    int32_t slot;
    qvSysMutex lock{"PhysicsLock"};
    qvPhysVehicle vehicle;
    CarState& car;
};

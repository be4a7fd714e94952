// The car-state service's frame: streaming position outside the physics lock, then the cars' read-back,
// controllers, cameras, sound, contacts and the player's police watch under "PhysicsLock", then
// listeners, the driver of the player's car (the player driver runs the police's offence detection) and
// the HUD's map switch.

#include "cars/CarHooks.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "physics/GServicePhysics.h"

void GServiceCarState::FeedStreamingPosition() {
    const CarHooks& hooks = GetCarHooks();
    bool followCamera = false;
    bool cameraMayFeed = true;
    if (!hooks.setStreamingPosition || !hooks.worldManagerFlags || !hooks.worldManagerFlags(followCamera, cameraMayFeed)) {
        return;
    }
    CarState* player = GetPlayerCarState();
    qvPhysVehicle* vehicle = player ? player->phys.physVehicle : nullptr;
    if (vehicle && !followCamera) {
        bool inWorld = false;
        qvMathVec p{};
        {
            qvSysMutexLock hold(GetPhysics()->lock);  // the physics thread moves the chassis
            inWorld = vehicle->inPhysicsWorld;
            p = vehicle->chassisMatrix.row[3];
        }
        if (inWorld) {
            const qvMathVec origin = CarWorldOrigin();
            hooks.setStreamingPosition(qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f});
        }
        return;
    }
    qvMathVec camera;
    if (cameraMayFeed && hooks.cameraPosition && hooks.cameraPosition(camera)) {
        hooks.setStreamingPosition(camera);
    }
}

void GServiceCarState::Update(float dt, float t) {
    qvSysMutexLock holdPool(poolLock);  // the worker may be making a brand car
    const CarHooks& hooks = GetCarHooks();
    CarSetGameClock(t);
    DrainDeferred();
    BindPlayerDriver();
    FeedStreamingPosition();

    GServicePhysics& service = *GetPhysics();
    service.Lock();
    // The input sources read on the main thread (the player's controller) fill their vehicles' controls.
    service.RunVehicleControllers(dt, 1);
    service.roadPhantoms.Dispatch();
    service.roadPhantoms.ClearEvents();
    service.FlipRequestBuffers();
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        CarState& car = cars[i];
        if (!inUse[i]) {
            continue;
        }
        if (qvPhysVehicle* vehicle = car.phys.physVehicle; vehicle && vehicle->IsLive()) {
            // The read-back shapes what it gives by the car's display model.
            car.phys.hasDisplayModel = car.displayModel ? 1 : 0;
            car.phys.displayModelKind = car.displayModel ? car.displayModel->kind : 0;
            vehicle->ReadBack(car.phys, dt);
            car.CopyReadBack();
            car.gears.Observe(car.phys.gearEngaged, dt);
        } else if (vehicle) {
            // Read here, under the lock: after it the display reads the frame's copy.
            car.phys.inWorld = vehicle->inPhysicsWorld;
            car.phys.keyframed = vehicle->isKeyframed;
        }
    }
    service.replay.UpdateDisplay();
    UpdateCars(dt);
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        CarState& car = cars[i];
        if (!inUse[i] || !car.bankSet) {
            continue;
        }
        if (controllers[i].object) {
            controllers[i].object->Drive(car, dt, controllers[i].value);
            car.drivenThisFrame = 1;
        }
        car.SampleWheelLighting();
    }
    if (hooks.updateCamera) {
        hooks.updateCamera(dt);
    }
    if (hooks.updateListener) {
        hooks.updateListener();
    }
    if (hooks.updateVehicleSound) {
        hooks.updateVehicleSound();
    }
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        if (inUse[i] && cars[i].bankSet) {
            cars[i].ProcessContacts();
        }
    }
    service.UpdateRunMode();
    service.Unlock();

    for (int32_t i = 0; i < kCarStateCount; ++i) {
        for (ListenerEntry& e : listeners[i]) {
            if (e.object) {
                e.object->OnUpdate(cars[i], dt, e.value);
            }
        }
    }
    for (ListenerEntry& e : globalListeners) {
        if (e.object) {
            e.object->OnUpdate(cars[0], dt, e.value);
        }
    }
    CarState* player = GetPlayerCarState();
    if (player && !player->aiIdle && player->GetSlot() >= 0 && player->GetSlot() < kCarStateCount &&
        aiDrivers[player->GetSlot()]) {
        aiDrivers[player->GetSlot()]->Drive(*player, dt);
    }
    if (hooks.setHudVariable) {
        const int32_t available = player && player->infringement.mapHidden ? 0 : 1;
        if (available != mapAvailable && hooks.setHudVariable("/:IsMapAvailable", available)) {
            mapAvailable = available;
        }
    }
    if (hooks.notifyShadow) {
        for (int32_t i = 0; i < kCarStateCount; ++i) {
            if (inUse[i] && cars[i].phys.physVehicle && cars[i].phys.inWorld) {
                hooks.notifyShadow(cars[i]);
            }
        }
    }
    if (hooks.notifyCockpitShadow && player && player->displayModel && player->displayModel->interiorInstalled &&
        player->phys.physVehicle && player->phys.inWorld) {
        hooks.notifyCockpitShadow(*player);
    }
}

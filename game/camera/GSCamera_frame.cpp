// The camera service's per-step and per-frame work and its part of the origin shift.

#include <cmath>

#include "camera/GSCamera.h"
#include "qvMath/qvMathVec.h"

// With no read callback, hasVehicle and vehicle keep their last values; a null Car clears
// hasVehicle without calling it.
void GSCamera::RefreshVehicle() {
    if (readVehicle) {
        hasVehicle = Car != nullptr && readVehicle(Car, vehicle);
    }
}

void GSCamera::Step(float dt, float, int32_t arg) {
    if (!CurrentCamera) {
        return;
    }
    RunDirector(dt);
    if (!CurrentCamera) {
        return;
    }
    // Taken after RunDirector, which may have switched cameras: p has to come from the same camera
    // that is updated below, or the distance between two cameras would count as movement.
    CCameraBase& camera = *CurrentCamera;
    qvMathVec p = camera.EyeLocal;
    bool cut = false;
    if (!Frozen) {
        RefreshVehicle();
        cut = camera.Update(false, dt, arg);
    }
    // A jump is not movement, so p restarts at the new eye and the difference becomes zero.
    // Without a cut, an eye going from x 10 to 10.5 in a step of 0.01 gives 50 a second.
    if (dt == 0.0f || cut || camera.ResetPending) {
        p = camera.EyeLocal;
        camera.ResetPending = false;
    }
    if (dt > 0.0f) {
        camera.Velocity = qvMathVec3Scale(qvMathVec3Sub(camera.EyeLocal, p), 1.0f / dt);
    } else {
        camera.Velocity = qvMathVec{};
    }
    // A per-car camera reports the car's velocity instead of its eye's, even on a step with a cut.
    if (camera.IsPerCar() && hasVehicle) {
        camera.Velocity = qvMathVec{vehicle.linearVelocity.x, vehicle.linearVelocity.y, vehicle.linearVelocity.z, 0.0f};
    }
    PublishedVelocity = camera.Velocity;
}

void GSCamera::FrameUpdate(float dt) {
    if (Frozen) {
        return;
    }
    CarState* follow = FollowPlayerCar ? (playerCar ? playerCar() : nullptr) : givenCar;
    const int32_t id = follow && carVehicleId ? carVehicleId(follow) : -1;
    // The id catches a car object that stays at the same address but now stands for another
    // vehicle.
    if (follow != Car || (follow && id != CarVehicleId)) {
        if (follow && (!carReady || carReady(follow))) {
            CarState* player = playerCar ? playerCar() : nullptr;
            if (DirectorOn && CurrentCamera && CurrentCamera->IsPerCar() && (CurrentCamera->Flags & IS_COCKPIT) &&
                follow != player && ViewCount > 2) {
                // Another car's cockpit is not shown in a replay.
                SetCameraById(ViewList[2], 0, 1.0f);
            }
            const bool backToPlayer = DirectorOn && Car != player && follow == player;
            Car = follow;
            CarVehicleId = id;
            CarDisplay = follow;
            if (backToPlayer && ViewCount > 1) {
                SetCameraById(ViewList[1], 0, 1.0f);
            }
            ReselectCurrent(0, 1.0f);
        } else {
            // With Car cleared, the comparison above finds a difference again on the next frame,
            // so a car that is not ready yet is tried again until it is.
            Car = nullptr;
            InBackView = false;
            hasVehicle = false;
        }
    }
    // A pending camera wins over a pending id. Either one resets the director and drops waiting
    // back, return and next-view requests, so none of them replaces the chosen camera afterwards.
    if (PendingCameraId >= 0 || PendingCamera) {
        ResetDirector();
        if (PendingCamera) {
            SetCamera(PendingCamera, PendingBlendMode, PendingBlendTime);
            RefreshVehicle();
            CurrentCamera->Update(true, kCameraImmediateStep, 1);
        } else {
            SetCameraById(PendingCameraId, PendingBlendMode, PendingBlendTime);
        }
        if (CCameraCar* car = CurrentCamera ? CurrentCamera->AsCarCamera() : nullptr) {
            car->ResetLook();
        }
        PendingCamera = nullptr;
        PendingCameraId = -1;
        BackViewRequest = false;
        ReturnRequest = false;
        NextViewRequest = false;
        InBackView = false;
        return;
    }
    ServePlayerRequests(dt);
}

void GSCamera::CopyToMainCamera() {
    if (CurrentCamera) {
        MainCamera = *CurrentCamera;
    }
}

void GSCamera::UpdateRenderCamera() {
    if (Frozen) {
        return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // A zero size keeps the earlier aspect and avoids a division by zero; 1920 by 1080 gives 1.778
    // and 0.5625.
    if (render.screenSize && render.screenSize(width, height) && width > 0 && height > 0) {
        MainCamera.aspect = static_cast<float>(width) / static_cast<float>(height);
        MainCamera.inverseAspect = 1.0f / MainCamera.aspect;
    }
    if (Planes1Set && render.setPlanes1) {
        render.setPlanes1(Planes1[0], Planes1[1]);
    }
    if (Planes2Set && render.setPlanes2) {
        render.setPlanes2(Planes2[0], Planes2[1]);
    }
    // With the eye on its target there is no direction to look along: the renderer keeps the view it has.
    const qvMathVec look = qvMathVec3Sub(MainCamera.TargetLocal, MainCamera.EyeLocal);
    if (look.x == 0.0f && look.y == 0.0f && look.z == 0.0f) {
        return;
    }
    RenderCamera = MainCamera;
    RenderCamera.SetFromEyeTarget(RenderCamera.EyeLocal, RenderCamera.TargetLocal, &RenderCamera.Up);
    if (render.setCamera) {
        render.setCamera(RenderCamera);
    }
}

void GSCamera::OnOriginShift(const qvMathVec& shift) {
    auto move = [&shift](CCameraBase& camera) {
        camera.EyeLocal = qvMathVec{camera.EyeLocal.x - shift.x, camera.EyeLocal.y - shift.y,
                                    camera.EyeLocal.z - shift.z, 1.0f};
        camera.TargetLocal = qvMathVec{camera.TargetLocal.x - shift.x, camera.TargetLocal.y - shift.y,
                                       camera.TargetLocal.z - shift.z, 1.0f};
    };
    if (CurrentCamera) {
        move(*CurrentCamera);
        // During a blend the cameras at both ends move too, or the blend would run between points
        // of the old and the new origin.
        if (CurrentCamera == &BlendCamera && BlendCamera.Destination) {
            move(*BlendCamera.Destination);
            move(LeavingCamera);
        }
    }
    // MainCamera is a copy made by CopyToMainCamera, so moving the current camera does not move
    // it.
    move(MainCamera);
}

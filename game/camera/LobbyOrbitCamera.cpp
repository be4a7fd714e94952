/*
 * Lends the current-camera slot to an orbit and hands it back. Start remembers the camera it
 * replaces, and Step feeds the target and the turn under the orbit's own lock. Stop restores the
 * remembered camera while the orbit or a blend holds the slot.
 */
#include "camera/LobbyOrbitCamera.h"

#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"

void LobbyOrbitCamera::Start() {
    // A second Start would remember the orbit itself as the camera to go back to.
    if (running) {
        return;
    }
    {
        qvSysMutexLock hold(camera.Lock);
        camera.Focus = target;
        camera.Distance = kLobbyOrbitDistance;
        camera.Pitch = kLobbyOrbitPitch;
        camera.SubjectPosition = nullptr;
    }
    GSCamera& cameras = GetCameraService();
    previous = cameras.GetCurrentCamera();
    cameras.SetCamera(&camera, kLobbyOrbitBlendMode, kLobbyOrbitBlend);
    running = true;
}

void LobbyOrbitCamera::Step(float dt) {
    if (!running) {
        return;
    }
    qvSysMutexLock hold(camera.Lock);
    camera.Focus = target;
    camera.Yaw += kLobbyOrbitTurnRate * dt;
}

void LobbyOrbitCamera::Stop() {
    if (!running) {
        return;
    }
    running = false;
    GSCamera& cameras = GetCameraService();
    qvSysMutexLock hold(GetPhysicsService().lock);
    const CCameraBase* current = cameras.GetCurrentCamera();
    // The orbit, or the blend still on its way to it.
    if (current == &camera || current == &cameras.BlendCamera) {
        cameras.SetCurrentCamera(previous);
    }
    previous = nullptr;
}

#pragma once
// A running game that opens the map (at its first frame, or through its own opener once that can) and
// watches the map camera fly to a view; once there, the map closes (the camera left before takes the
// view again) and the game quits a few frames later.

#include <cstdint>

#include "app/GGameApplication.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "render/GSRender.h"

class MapOpeningService : public GService {
public:
    explicit MapOpeningService(int32_t wanted) : wantedView(wanted) {}
    // Opens the map as the game does; false while it cannot yet (it is asked again the next frame).
    using Opener = bool (*)();
    const char* GetName() override { return "Test : Map"; }
    void Update(float dt, float) override {
        GSCamera& camera = GetCameraService();
        if (frames++ > 2000) {
            GameModeSetQuitRequested(true);
            return;
        }
        if (!opened) {
            // Without an opener the map opens at the first frame or not at all.
            {
                qvSysMutexLock hold(GetPhysicsService().lock);
                previous = camera.CurrentCamera;
            }
            opened = opener ? opener() : OpenMapCamera(wantedView);
            if (!opened && !opener) {
                GameModeSetQuitRequested(true);
            }
            return;
        }
        // The physics step moves the cameras (the map camera's transition too) under its lock.
        qvSysMutexLock hold(GetPhysicsService().lock);
        if (arrived) {
            if (camera.CurrentCamera == GetMapCamera()) {
                camera.SetCamera(previous, 0, 1.0f);
            }
            if (++framesAfter > 10) {
                GameModeSetQuitRequested(true);
            }
            return;
        }
        elapsed += dt;
        const CCameraGPS* gps = GetMapCamera();
        current = gps != nullptr && camera.CurrentCamera == gps;
        if (gps && !gps->InTransition && !arrived) {
            arrived = true;
            arrivedAfter = gps->Elapsed;
            view = gps->View;
            const qvRenderCamera& rendered = GetRenderService().GetCurrentCamera();
            renderedHeight = rendered.frame.row[3].y;
            renderedDown = rendered.frame.row[2].y;  // the camera looks along minus z: down is z up
        }
    }
    int32_t wantedView;
    Opener opener = nullptr;
    CCameraBase* previous = nullptr;
    int32_t framesAfter = 0;
    int32_t frames = 0;
    bool opened = false;
    bool current = false;
    bool arrived = false;
    float elapsed = 0.0f;
    float arrivedAfter = 0.0f;
    int32_t view = -1;
    float renderedHeight = 0.0f;
    float renderedDown = 0.0f;  // the downward part of the rendered view's direction
};

class MapOpeningGame : public GGameApplication {
public:
    explicit MapOpeningGame(int32_t view) : GGameApplication(GApplicationDesc{}), map(view) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&map); }
    MapOpeningService map;
};

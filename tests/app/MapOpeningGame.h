#pragma once
// A running game that opens the map at its first frame and watches the map camera fly to a view; once
// there, the map closes (the camera left before takes the view again) and the game quits a few frames
// later.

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
    const char* GetName() override { return "Test : Map"; }
    void Update(float dt, float) override {
        GSCamera& camera = GetCameraService();
        if (frames++ == 0) {
            previous = camera.CurrentCamera;
            opened = OpenMapCamera(wantedView);
            return;
        }
        if (arrived) {
            if (camera.CurrentCamera == GetMapCamera()) {
                GetPhysicsService().Lock();
                camera.SetCamera(previous, 0, 1.0f);
                GetPhysicsService().Unlock();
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
            renderedHeight = GetRenderService().GetCurrentCamera().frame.row[3].y;
        }
        if (frames > 2000) {
            GameModeSetQuitRequested(true);
        }
    }
    int32_t wantedView;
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
};

class MapOpeningGame : public GGameApplication {
public:
    explicit MapOpeningGame(int32_t view) : GGameApplication(GApplicationDesc{}), map(view) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&map); }
    MapOpeningService map;
};

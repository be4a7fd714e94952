#include "hud/GMMap.h"

#include "camera/CCameraGPS.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "physics/GServicePhysics.h"
#include "world/CRoadPos.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"
#include "qvSys/qvSysMutex.h"

namespace {

GMMapPlaceOnRoad g_placeOnRoad = nullptr;
GMMapSuspendHook g_suspend = nullptr;

uint32_t MapCommandCode(const char* command) {
    return static_cast<uint32_t>(static_cast<uint8_t>(command[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(command[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(command[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(command[3]));
}

}  // namespace

void GMMapSetPlaceOnRoad(GMMapPlaceOnRoad placement) { g_placeOnRoad = placement; }

void GMMapSetSuspendHook(GMMapSuspendHook hook) { g_suspend = hook; }

bool GMMapScreen::OnScreenCommand(const char* command, qvFlashHandle) {
    return mode ? mode->OnScreenCommand(command) : false;
}

GMMap::GMMap() {
    MngBase* const managers[] = {&fade, &screen, &camGps, &mapView};
    for (MngBase* manager : managers) {
        AddManagerLast(manager);
    }
    mapView.onClosed = &GMMap::OnMapClosed;
    mapView.closedOwner = this;
}

bool GMMap::OnScreenCommand(const char* command) {
    if (!command || !command[0] || !command[1] || !command[2] || !command[3]) {
        return false;
    }
    const uint32_t code = MapCommandCode(command);
    if (code == FlashCode4("zoin") || code == FlashCode4("zoou")) {
        Zoom(code == FlashCode4("zoin"));
    }
    return mapView.OnCommand(code);
}

// The open map's camera one view closer or farther (refused while it changes view and at its end
// views); the movie's "/:WhatZoom" follows.
void GMMap::Zoom(bool in) {
    CCameraGPS* camera = GetMapCamera();
    if (!camera || mapView.state != kMapViewOpen) {
        return;
    }
    bool zoomed = false;
    {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step moves the current camera
        zoomed = in ? camera->ZoomIn() : camera->ZoomOut();
    }
    if (zoomed) {
        camera->UpdateFlashZoom(mapView.movie);
    }
}

void GMMap::Enter() {
    GameMode::Enter();
    if (g_suspend) {
        g_suspend(true);
    }
    // The mode before left the map camera looking at the car: the map opens over it, the world streams
    // around it, and the map closes once it is back.
    if (CCameraGPS* camera = GetMapCamera()) {
        qvSysMutexLock hold(*camera);
        mapView.parkedPosition = qvMathVec{camera->Focus.x, camera->Focus.y, camera->Focus.z, 1.0f};
    }
    GetWorldService().SetStreamingPosition(mapView.parkedPosition);
    OpenOverMovie();
}

// The movie may still be loading as the mode enters: the map opens on the first frame that has it.
void GMMap::OpenOverMovie() {
    if (opened) {
        return;
    }
    qvFlashHandle movie = GetFlashService().GetPlayerByName(kMapMovieName);
    if (!movie) {
        return;
    }
    opened = true;
    mapView.Setup(movie, nullptr);
    mapView.OnCommand(FlashCode4("maon"));
}

void GMMap::Update(float, float) { OpenOverMovie(); }

// The map is shut: the game goes back to FREE RIDE.
void GMMap::OnMapClosed(void* mode) {
    auto* self = static_cast<GMMap*>(mode);
    self->quitRequested = true;
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(kMapFreeRideModeId);  // refused while switching is locked
    }
}

void GMMap::Leave() {
    if (g_suspend) {
        g_suspend(false);
    }
    GameMode::Leave();
}

int32_t GMMap::FindRoadPosition(const qvMathVec& position, qvMathMatrix* frame, int32_t a, int32_t b, bool exact) {
    const qvMathVec point{position.x, position.y, position.z, 1.0f};
    qvMathMatrix identity{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    identity.row[3] = point;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = nullptr;
    if (graph) {
        road = exact ? graph->LocatePosition(point, true) : graph->FindNearestRoadWithin(point, kMapSearchMargin);
    }
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos pos;
    if (!data || !CRoad::FindNearestPosition(data, identity, &pos, frame, false)) {
        *frame = identity;
        return 0;
    }
    if (g_placeOnRoad) {
        g_placeOnRoad(pos, point, *frame, a, b);
    }
    if (!pos.road || !RoadIsUnlockedForPlayer(pos.road) || !RoadIsPartOpenedForPlayer(pos.road, pos.part)) {
        return 1;
    }
    return 2;
}

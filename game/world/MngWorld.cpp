/*
 * Ties a game mode's lifecycle to the streamed world through the shared world service. Init starts
 * streaming at the rest point, Update refreshes the world around the streaming position, Leave
 * records the player's frame before the world's slots are left, and Exit goes back to the rest
 * point. The active flag gates Init, Exit and the fixed start area, but not Update's refresh.
 */
#include "world/MngWorld.h"

#include "frame/GSConfigSettings.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {
MngWorld* g_current = nullptr;
WorldPlayerFrameSource g_playerFrame = nullptr;
}  // namespace

void SetWorldPlayerFrameSource(WorldPlayerFrameSource source) { g_playerFrame = source; }

MngWorld* GetCurrentWorldManager() { return g_current; }

MngWorld::MngWorld() {
    g_current = this;
    GetWorldService().managerPresent = 1;
}

MngWorld::~MngWorld() {
    // A newer manager may already have replaced this one; its registration and the managerPresent
    // flag must then survive.
    if (g_current == this) {
        g_current = nullptr;
        GetWorldService().managerPresent = 0;
    }
}

void MngWorld::Init() {
    if (!active) {
        return;
    }
    GServiceWorld& service = GetWorldService();
    service.SetStreamingPosition(service.restPoint);
    if (World* world = service.GetWorld()) {
        world->SetStreamingEnabled(true);
        GetWorldPosTracker().Update();
        if (service.streamingPosition != nullptr) {
            world->Refresh(*service.streamingPosition);
        }
    }
}

void MngWorld::Update(float, float) {
    GServiceWorld& service = GetWorldService();
    World* world = service.GetWorld();
    if (world == nullptr) {
        return;
    }
    const GSConfigSettings* settings = GetWorldConfigSettings();
    if (service.fixedStartArea && active && settings != nullptr) {
        const WorldCell area{settings->startAreaColumn, settings->startAreaRow};
        const WorldCell sector{settings->startHeightMapColumn, settings->startHeightMapRow};
        // Kept in a member because its address is handed on below: it stays valid after this call,
        // for as long as the manager lives.
        startCellOrigin = world->GetSectorOrigin(area, sector);
        if (service.acceptPositions) {
            service.FollowStreamingPosition(&startCellOrigin);
        }
    }
    if (service.streamingPosition != nullptr) {
        world->Refresh(*service.streamingPosition);
    }
}

void MngWorld::Leave() {
    GServiceWorld& service = GetWorldService();
    qvMathMatrix frame;
    // The frame is copied only when the source reports success; a kept frame, no source or a
    // refusal leaves the old reference frame.
    if (!service.keepReferenceFrame && g_playerFrame != nullptr && g_playerFrame(&frame)) {
        service.referenceFrame = frame;
    }
    if (World* world = service.GetWorld()) {
        world->LeaveSlots();
    }
}

void MngWorld::Exit() {
    if (active) {
        GetWorldService().SetStreamingPosition(GetWorldService().restPoint);
    }
}

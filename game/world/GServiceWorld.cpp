#include "world/GServiceWorld.h"

GServiceWorld& GetWorldService() {
    static GServiceWorld service;
    return service;
}

namespace {
void DefaultStart() { GetWorldService().EnsureStreamingStarted(); }
}  // namespace

bool GServiceWorld::Init(GApplication* app) {
    sectorStreaming = {};
    tileStreaming = {};
    spotStreaming = {};
    streaming = false;
    GService::SetDefaultStartHook(&DefaultStart);
    return GService::Init(app);
}

void GServiceWorld::Term() {
    GService::SetDefaultStartHook(nullptr);
    GService::Term();
}

void GServiceWorld::EnsureStreamingStarted() {
    sectorStreaming.started = true;
    tileStreaming.started = true;
    if (!spotStreaming.started) {
        spotStreaming.started = true;
        spotStreaming.flags[0] = false;
        spotStreaming.flags[1] = false;
    }
    streaming = true;
}

void GServiceWorld::SetSpotStreamingFlags() {
    spotStreaming.flags[0] = true;
    spotStreaming.flags[1] = true;
}

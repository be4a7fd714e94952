#pragma once
// "Service : MngResources": render resources shared by the world renderers, the HUD and screens.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class MngResources : public GService {
public:
    const char* GetName() override { return "Service : MngResources"; }
};

inline MngResources& GetMngResourcesService() {
    static MngResources service;
    return service;
}

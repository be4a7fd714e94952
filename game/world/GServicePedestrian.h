#pragma once
// "Service : Pedestrian": shared resources of the walking characters.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServicePedestrian : public GService {
public:
    const char* GetName() override { return "Service : Pedestrian"; }
};

inline GServicePedestrian& GetPedestrianService() {
    static GServicePedestrian service;
    return service;
}

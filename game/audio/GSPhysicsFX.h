#pragma once
// "Service : PhysicsFX": collision sounds read from the physics-sound event buffer.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSPhysicsFX : public GService {
public:
    const char* GetName() override { return "Service : PhysicsFX"; }
};

inline GSPhysicsFX& GetPhysicsFXService() {
    static GSPhysicsFX service;
    return service;
}

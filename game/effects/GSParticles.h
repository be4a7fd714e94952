#pragma once
// "Service : Particles": the particle systems of the world and their emitters.
// A mode that leaves sets every emitter idle once its file requests are done.
// Placeholder: there are no particle systems yet; the service counts the stops it was asked for.

#include <cstdint>

#include "frame/GService.h"

class GSParticles : public GService {
public:
    const char* GetName() override { return "Service : Particles"; }

    // Every emitter of every particle system goes idle (state 0).
    void StopAllEmitters() { ++stopAllCount; }

    uint32_t stopAllCount = 0;
};

inline GSParticles& GetParticlesService() {
    static GSParticles service;
    return service;
}

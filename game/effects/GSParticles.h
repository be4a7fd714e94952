#pragma once
// "Service : Particles": the particle systems of the world and their emitters, and the effect manager
// of the display models (frame/EffectManager.h), installed while the service runs.
// A mode that leaves sets every emitter idle once its file requests are done.
// There are no particle systems yet: an instance keeps its placement and its start and stop, which the
// emitters will read.

#include <cstdint>

#include "frame/EffectManager.h"
#include "frame/GService.h"

constexpr int32_t kEffectPoolMax = 8;
constexpr int32_t kEffectInstancesPerType = 64;  // two per wheel and exhaust of the 32 nearest cars

struct EffectPool {
    int32_t type = -1;
    EffectInstance* instances = nullptr;
    int32_t count = 0;
};

class GSParticles : public GService, public EffectManager {
public:
    const char* GetName() override { return "Service : Particles"; }
    // The display models' pools, one per type.
    bool Init(GApplication* app) override;
    void Term() override;

    // Every emitter of every particle system goes idle (state 0).
    void StopAllEmitters() { ++stopAllCount; }

    // False (logged) when every pool is in use.
    bool AddPool(int32_t type, EffectInstance* instances, int32_t count);
    // An instance of the type from the first pool of that type: a free one, else the last finished one;
    // scale 1, colour white, started with arg and running. Null without a pool or an instance.
    EffectInstance* AcquireEffect(int32_t type, int32_t arg) override;

    uint32_t stopAllCount = 0;
    EffectPool pools[kEffectPoolMax];
    int32_t poolCount = 0;
    EffectInstance modelEffects[kEffectTypeCount][kEffectInstancesPerType];
};

GSParticles& GetParticlesService();

#include "effects/GSParticles.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

GSParticles& GetParticlesService() {
    static GSParticles service;
    return service;
}

bool GSParticles::Init(GApplication* app) {
    application = app;
    poolCount = 0;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        for (EffectInstance& e : modelEffects[type]) {
            e = EffectInstance{};
            e.type = type;
        }
        AddPool(type, modelEffects[type], kEffectInstancesPerType);
    }
    SetEffectManager(this);
    return true;
}

void GSParticles::Term() {
    if (GetEffectManager() == this) {
        SetEffectManager(nullptr);
    }
    poolCount = 0;
}

bool GSParticles::AddPool(int32_t type, EffectInstance* instances, int32_t count) {
    if (poolCount >= kEffectPoolMax) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles::AddPool: kEffectPoolMax (%d) pools already", kEffectPoolMax);
        return false;
    }
    pools[poolCount++] = EffectPool{type, instances, count};
    return true;
}

EffectInstance* GSParticles::AcquireEffect(int32_t type, int32_t arg) {
    for (int32_t p = 0; p < poolCount; ++p) {
        if (pools[p].type != type) {
            continue;
        }
        EffectInstance* found = nullptr;
        EffectInstance* finished = nullptr;
        for (int32_t i = 0; i < pools[p].count && !found; ++i) {
            EffectInstance& e = pools[p].instances[i];
            if (e.state == kEffectFree) {
                found = &e;
            } else if (e.state == kEffectFinished) {
                finished = &e;
            }
        }
        found = found ? found : finished;
        if (!found) {
            return nullptr;
        }
        for (float& s : found->scale) {
            s = 1.0f;
        }
        for (float& c : found->colour) {
            c = 1.0f;
        }
        found->Start(arg);
        found->state = kEffectRunning;
        return found;
    }
    return nullptr;
}

#pragma once
// "Service : Particles": the particle systems of the world and their emitters, and the effect manager
// of the display models: pools of effect instances by effect type (0 tyre burn, 1 tyre smoke, 2 dust,
// 3 exhaust, 4 second dust, 5 third dust), taken by type and given back when their cause ends.
// A mode that leaves sets every emitter idle once its file requests are done.
// There are no particle systems yet: an instance keeps its placement and its start and stop, which the
// emitters will read.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

enum EffectState : int32_t {
    kEffectFree = 0,
    kEffectRunning = 1,
    kEffectFinished = 2,
};

constexpr int32_t kEffectTypeCount = 6;        // the display models' types
constexpr int32_t kEffectPoolMax = 8;
constexpr int32_t kEffectInstancesPerType = 64;  // two per wheel and exhaust of the 32 nearest cars
constexpr int32_t kEffectStopNow = 0;          // stop codes: at once, or letting the particles fade
constexpr int32_t kEffectStopFade = 2;

class EffectInstance {
public:
    virtual ~EffectInstance() = default;
    virtual void Start(int32_t arg) { startArg = arg; }
    virtual void Stop(int32_t code) { stopCode = code; }

    int32_t state = kEffectFree;
    int32_t type = -1;  // its descriptor's
    qvMathMatrix matrix;
    float colour[4] = {1, 1, 1, 1};
    float scale[3] = {1, 1, 1};
    float shape[2] = {};
    int32_t startArg = 0;
    int32_t stopCode = -1;
};

struct EffectPool {
    int32_t type = -1;
    EffectInstance* instances = nullptr;
    int32_t count = 0;
};

class GSParticles : public GService {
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
    EffectInstance* AcquireEffect(int32_t type, int32_t arg);
    // Finished, then stopped with the code (kEffectStopFade or kEffectStopNow).
    static void ReleaseEffect(EffectInstance* instance, int32_t code);

    uint32_t stopAllCount = 0;
    EffectPool pools[kEffectPoolMax];
    int32_t poolCount = 0;
    EffectInstance modelEffects[kEffectTypeCount][kEffectInstancesPerType];
};

GSParticles& GetParticlesService();
// The effect manager while the particles service runs, else null.
GSParticles* GetEffectManager();

#pragma once
// The effect manager of the display models, as the models below the particles see it: pools of effect
// instances by effect type (0 tyre burn, 1 tyre smoke, 2 dust, 3 exhaust, 4 second dust, 5 third dust),
// taken by type and given back when their cause ends. The particles service installs itself while it
// runs.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

enum EffectState : int32_t {
    kEffectFree = 0,
    kEffectRunning = 1,
    kEffectFinished = 2,
};

constexpr int32_t kEffectTypeCount = 6;  // the display models' types
constexpr int32_t kEffectStopNow = 0;    // stop codes: at once, or letting the particles fade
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

class EffectManager {
public:
    virtual ~EffectManager() = default;
    // An instance of the type, started with arg and running; null when none is left.
    virtual EffectInstance* AcquireEffect(int32_t type, int32_t arg) = 0;
    // An instance of the effect family of that name, started (restarted with `restart`) and running;
    // null for an unknown family or when none is left.
    virtual EffectInstance* AcquireEffectByName(const char* family, bool restart) = 0;
    // Finished, then stopped with the code (kEffectStopFade or kEffectStopNow); null does nothing.
    static void ReleaseEffect(EffectInstance* instance, int32_t code) {
        if (instance) {
            instance->state = kEffectFinished;
            instance->Stop(code);
        }
    }
};

// The installed manager, null while the particles service does not run.
EffectManager* GetEffectManager();
void SetEffectManager(EffectManager* manager);

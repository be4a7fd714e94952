#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// Placeholder until its subsystem is built: Init registers the world renderers' tuning pages; every
// other service operation is the base one.

#include "effects/RenderTuningPages.h"
#include "frame/GService.h"

// The radial blur the driving cameras ask for: its enable bit, centre (0..1 each) and strength.
struct PostFXRadialBlur {
    bool enabled = false;
    float centre[2] = {0.5f, 0.5f};
    float strength = 0.0f;
};

// The second blur effect: only whether it is on.
struct PostFXBlur {
    bool enabled = false;
};

// The glow that dims the world behind the pause menu ("PFX_GLOW_PAUSE"): the driving modes fade its
// strength in and out around their pause.
constexpr int32_t kGlowPauseModePaused = 3;
struct PostFXGlowPause {
    bool enabled = false;
    bool blendFinished = false;  // the fade back to the running world has ended
    int32_t mode = 0;
    float strength = 0.0f;
};

class GSPostFX : public GService {
public:
    PostFXRadialBlur radialBlur;
    PostFXBlur secondBlur;
    PostFXGlowPause glowPause;
    bool locked = false;  // post effects are switched off: no one turns an effect on or off
    const char* GetName() override { return "GSPostFX"; }
    bool Init(GApplication* app) override {
        GService::Init(app);
        RenderTuningRegisterPages();
        return true;
    }
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

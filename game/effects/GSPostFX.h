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

class GSPostFX : public GService {
public:
    PostFXRadialBlur radialBlur;
    PostFXBlur secondBlur;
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

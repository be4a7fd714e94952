#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// Placeholder until its subsystem is built: Init registers the world renderers' tuning pages; every
// other service operation is the base one. It reads the controls the cameras and the modes write
// (frame/PostFXControls.h).

#include "effects/RenderTuningPages.h"
#include "frame/GService.h"
#include "frame/PostFXControls.h"

class GSPostFX : public GService {
public:
    PostFXRadialBlur& radialBlur = GetPostFXControls().radialBlur;
    PostFXBlur& secondBlur = GetPostFXControls().secondBlur;
    PostFXGlowPause& glowPause = GetPostFXControls().glowPause;
    bool& locked = GetPostFXControls().locked;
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

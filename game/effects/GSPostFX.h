#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// So far: Init registers the world renderers' tuning pages, the effects' shared target pool lives from
// Init to Term, and the controls the cameras and the modes write (frame/PostFXControls.h) are kept.

#include "effects/PostFxTargetPool.h"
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
    // Every shared target still held goes with the service.
    void Term() override {
        targetPool.ReleaseAll();
        GService::Term();
    }

    // The effects' shared render targets (CPostFxTargetPool::Acquire and Release).
    CPostFxTarget* AcquireTarget(const CPostFxTargetDesc& desc, bool anyName) { return targetPool.Acquire(desc, anyName); }
    void ReleaseTarget(CPostFxTarget* holder) { targetPool.Release(holder); }

private:
    CPostFxTargetPool targetPool;
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

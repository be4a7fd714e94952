#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// So far: Init loads the radial blur's mask bank (the start fails on a bank without its two masks) and
// registers the world renderers' tuning pages; the effects' shared target pool lives from Init to Term;
// the controls the cameras and the modes write (frame/PostFXControls.h) are kept for the effects.

#include "effects/PostFxTargetPool.h"
#include "effects/RadialBlurBank.h"
#include "frame/GService.h"
#include "frame/PostFXControls.h"

class GSPostFX : public GService {
public:
    PostFXRadialBlur& radialBlur = GetPostFXControls().radialBlur;
    PostFXBlur& secondBlur = GetPostFXControls().secondBlur;
    PostFXGlowPause& glowPause = GetPostFXControls().glowPause;
    bool& locked = GetPostFXControls().locked;
    const char* GetName() override { return "GSPostFX"; }
    // False when the radial blur bank "FX/radialblur.bnk" does not hold its two masks; without the bank
    // (logged) the service starts without them.
    bool Init(GApplication* app) override;
    // The bank and every shared target still held go with the service.
    void Term() override;

    // The mask "rblurmask" (0) or "rblurmaskmap" (1); null before Init succeeded.
    qvRenderTexture* FindRadialBlurTexture(int32_t which);

    // The effects' shared render targets (CPostFxTargetPool::Acquire and Release).
    CPostFxTarget* AcquireTarget(const CPostFxTargetDesc& desc, bool anyName) { return targetPool.Acquire(desc, anyName); }
    void ReleaseTarget(CPostFxTarget* holder) { targetPool.Release(holder); }

    bool initialised = false;

private:
    CRadialBlurBank radialBlurBank;
    CPostFxTargetPool targetPool;
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

#pragma once
// PFX_GLOW_PAUSE: the glow that blooms over the picture while the game is paused. The bright parts of
// the picture of "COCKPIT COMPO " are kept (the filter's threshold) at half size, blurred at a quarter
// and an eighth, and added back to the picture by the modulation (Coeff 0 x picture + Coeff 1 x glow).
// Its targets come from GSPostFX's shared pool; the world modes fade its values in and out
// (CGlowPauseFade).

#include "effects/GlowPauseFade.h"
#include "effects/PostEffect.h"

class CPostFxTarget;

enum GlowPauseTarget : int32_t {
    kGlowTargetFull,  // HDR mode only
    kGlowTargetHalf,
    kGlowTargetQuarter,
    kGlowTargetEighthB,
    kGlowTargetEighth,
    kGlowTargetCount,
};

// Parameter words of the filter and modulation passes.
enum GlowPauseParam : int32_t {
    kGlowFilterThreshold = 0,
    kGlowFilterMaskBit = 1,
    kGlowModCoeff0 = 0,
    kGlowModCoeff1 = 1,
};

class CGlowPauseEffect : public CPostEffect {
public:
    bool Init() override;
    void Release() override;
    bool OnRenderSettingsChanged() override;
    qvRenderEffect* GetMainPass() override { return modulationPass; }

    // The fade's values into the filter, blur and modulation passes (the kernel size only when above 0).
    void Apply(const GlowPauseValues& values);
    // What the passes hold now, for a fade-out to start from.
    GlowPauseValues Current() const;

    qvRenderEffect* sourcePass = nullptr;
    qvRenderEffect* filterPass = nullptr;
    qvRenderEffect* resample1Pass = nullptr;
    qvRenderEffect* blurPass = nullptr;
    qvRenderEffect* resample2Pass = nullptr;
    qvRenderEffect* modulationPass = nullptr;
    CPostFxTarget* targets[kGlowTargetCount] = {};
    qvRenderTarget* pingPong[2] = {};
    bool fadeFinished = false;

private:
    bool AcquireTargets();
    void ReleaseTargets();
};

#pragma once
// PFX_DESATURE: the colour grading of the finished picture (saturation, contrast, colour factors),
// written into "SUN_HALO"'s target. It reads the pause glow's picture while that glow is on and has not
// faded out, else the picture of "COCKPIT COMPO ".

#include "effects/PostEffect.h"

// Parameter words of the desaturation pass.
enum DesaturateParam : int32_t {
    kDesatSaturation = 0,
    kDesatRed = 1,
    kDesatGreen = 2,
    kDesatBlue = 3,
    kDesatContrast = 4,
};

class CGlowPauseEffect;

class CDesaturateEffect : public CPostEffect {
public:
    bool Init() override;
    void Update() override;
    // The main targets were made again: the passes take the new ones before the next frame draws.
    bool OnRenderSettingsChanged() override;
    void Release() override;
    qvRenderEffect* GetMainPass() override { return mainPass; }

    qvRenderEffect* sourcePass = nullptr;
    qvRenderEffect* mainPass = nullptr;
};

#pragma once
// PFX_RADIALBLUR: the speed blur of the world picture, drawn over the picture of "NEAR" toward a centre
// with a mask that keeps the middle of the picture sharp. PFX_COCKPIT_RADIALBLUR does the same over the
// finished picture ("SUN_HALO"), cockpit included, and reads its target again every frame.

#include "effects/PostEffect.h"

// Parameter words of the radial blur pass.
enum RadialBlurParam : int32_t {
    kRadialBlurCenterX = 0,
    kRadialBlurCenterY = 1,
    kRadialBlurIntensity = 2,
    kRadialBlurMask = 4,
};

class CRadialBlurEffect : public CPostEffect {
public:
    explicit CRadialBlurEffect(int32_t scenePass);
    CRadialBlurEffect();
    bool Init() override;
    void Release() override;
    bool OnRenderSettingsChanged() override;
    qvRenderEffect* GetMainPass() override { return mainPass; }

    qvRenderEffect* sourcePass = nullptr;
    qvRenderEffect* mainPass = nullptr;

protected:
    void Bind();
    int32_t scene;  // the frame pass whose picture is blurred in place
};

class CCockpitRadialBlurEffect : public CRadialBlurEffect {
public:
    CCockpitRadialBlurEffect();
    void Update() override { Bind(); }
};

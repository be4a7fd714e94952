#pragma once
// PFX_HDRI: the tone mapping of the HDR picture with eye adaptation, glow and star streaks. The picture
// of "COCKPIT COMPO " (half-float) is measured (the average luminance of the renderer's quarter-size
// copy "ScnDown4" through 64, 16, 4 and 1 pixel wide targets, adapted over time from last frame's), its
// bright parts are blurred (glow) and streaked (star) at a quarter size, and the HDRI pass maps it all
// into the finished picture of "SUN_HALO". The 1 x 1 luminance and the reduction targets come from
// GSPostFX's pool; the quarter-size targets are the effect's own and are made again after a screen or
// HDR change.

#include "effects/FxSettings.h"
#include "effects/PostEffect.h"
#include "render/qvRenderHelper.h"

class CPostFxTarget;

constexpr int32_t kHdriGlowStarTargets = 7;
constexpr int32_t kHdriGlowResult = 5;  // the glow blur leaves its picture in the sixth
constexpr int32_t kHdriStarResult = 6;  // the star streak in the seventh
constexpr int32_t kHdriReductionTargets = 4;
constexpr int32_t kHdriReductionFirstSize = 64;
constexpr int32_t kPostFxFormatR32F = 20;
constexpr uint32_t kHdriTextureFlags = 0x600;

// Parameter words of the passes.
enum HdriParam : int32_t {
    kToneMapRate = 4,  // the luminance pass: P0 to P3 its reduction targets
    kToneMapMin = 5,
    kToneMapMax = 6,
    kToneMapAdapt = 7,
    kHdriMiddleGray = 0,  // the tone-mapping pass
    kHdriContrast = 1,
    kHdriSaturation = 2,
    kHdriRed = 3,
    kHdriGreen = 4,
    kHdriBlue = 5,
    kHdriGlowMod = 6,
    kHdriStarMod = 7,
    kBrightThreshold = 0,  // the bright passes
    kBrightMiddleGray = 1,
    kStreakWorkTargets = 0,  // the streak pass
    kStreakNbPass = 1,
};

class CHdriEffect : public CPostEffect {
public:
    bool Init() override;
    void Release() override;
    bool OnRenderSettingsChanged() override;
    qvRenderEffect* GetMainPass() override { return hdriPass; }

    // The settings record into the passes (Init does it with g_hdriSettings).
    void ApplySettings(const HdriSettings& settings);
    // The pooled targets to opaque mid grey, queued for the next frame.
    void ClearLuminanceTargets();

    qvRenderEffect* sceneSource = nullptr;
    qvRenderEffect* oldLumSource = nullptr;
    qvRenderEffect* lumSource = nullptr;
    qvRenderEffect* downPass = nullptr;
    qvRenderEffect* toneMapPass = nullptr;
    qvRenderEffect* hdriPass = nullptr;
    qvRenderEffect* lumCopyPass = nullptr;
    qvRenderEffect* glowBrightPass = nullptr;
    qvRenderEffect* starBrightPass = nullptr;
    qvRenderEffect* glowBlurPass = nullptr;
    qvRenderEffect* starStreakPass = nullptr;

    qvRenderHelperRenderTarget scnDown4;
    CPostFxTarget* reduction[kHdriReductionTargets] = {};
    CPostFxTarget* oldLum = nullptr;
    CPostFxTarget* tmap = nullptr;
    qvRenderHelperRenderTarget bright[2];
    qvRenderHelperRenderTarget glowStar[kHdriGlowStarTargets];
    qvRenderTarget* glowStarTargets[kHdriGlowStarTargets] = {};

private:
    bool MakePasses();
    bool CreateOwnTargets();
    void DeleteOwnTargets();
    bool AcquirePooled();
    void Rebind();
};

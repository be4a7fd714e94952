#pragma once
// "GSPostFX": the post effects that turn the rendered world picture into the finished image. It owns
// six effects (PostEffect.h, by index: radial blur, fake depth of field, pause glow, HDR tone mapping
// (only when the device can draw into half-float targets), colour grading, cockpit radial blur), each a
// graph of the renderer's effect nodes whose main pass stands in the renderer's scene list:
//   "SUN", PFX_RADIALBLUR, PFX_FAKEDOF ... "COCKPIT COMPO ", PFX_GLOW_PAUSE, PFX_HDRI, PFX_DESATURE,
//   PFX_COCKPIT_RADIALBLUR, "SUN_HALO" ...
// It creates them off, runs their per-frame updates while they are on, rebuilds their targets after a
// video-mode change (a hook of the render service's video-mode list) and tears them down. It also owns
// the radial blur's mask bank and the pool of render targets the effects share.
// Game code switches effects with SetEffectEnabled; once a post-effect debug page has been opened the
// effects are under manual control (the `locked` flag) and game code leaves them alone.

#include "effects/GlowPauseFade.h"
#include "effects/PostEffect.h"
#include "effects/PostFxTargetPool.h"
#include "effects/RadialBlurBank.h"
#include "effects/TypedResource.h"
#include "frame/GService.h"
#include "frame/PostFXControls.h"
#include "qvRender/qvRenderHook.h"

class GSPostFX;

// The service's node in the render service's video-mode hook list.
class GSPostFXSettingsListener : public CRenderSettingsListener {
public:
    explicit GSPostFXSettingsListener(GSPostFX* owner) : service(owner) {}
    bool OnRenderSettingsChanged(int32_t context) override;

    GSPostFX* service;
};

constexpr uint32_t kSunFlagNoBlur = 0x20;  // scene "SUN": neither blur effect is on

class GSPostFX : public GService {
public:
    PostFXRadialBlur& radialBlur = GetPostFXControls().radialBlur;
    PostFXBlur& secondBlur = GetPostFXControls().secondBlur;
    PostFXGlowPause& glowPause = GetPostFXControls().glowPause;
    bool& locked = GetPostFXControls().locked;  // manual control: game code changes no effect
    const char* GetName() override { return "GSPostFX"; }
    // The mask bank, then the effects (off, entered into the scene list), the pause glow's mask bit and
    // the video-mode hook. False when the bank does not hold its two masks or an effect cannot be made
    // (the start stops); without the bank (logged) the service starts without the masks.
    bool Init(GApplication* app) override;
    // The cameras' radial blur into PFX_RADIALBLUR, then the update of every effect that is on.
    void Update(float dt, float t) override;
    // The hook, the effects, the bank, every shared target still held and the mask bit go.
    void Term() override;

    CPostEffect* GetEffect(int32_t index) const;
    bool IsEffectEnabled(int32_t index) const;
    // Switches an effect with its companions: in HDR mode the pause glow stays off; the radial blurs
    // clear scene "SUN"'s no-blur flag; the fake depth of field switches its two scenes on; the cockpit
    // blur makes PFX_HDRI and PFX_DESATURE resolve their picture for it to read.
    void SetEffectEnabled(int32_t index, bool on);
    // The same, unless the effects are under manual control.
    void SwitchEffect(int32_t index, bool on) {
        if (!locked) {
            SetEffectEnabled(index, on);
        }
    }

    // The mask "rblurmask" (0) or "rblurmaskmap" (1); null before Init succeeded.
    qvRenderTexture* FindRadialBlurTexture(int32_t which);

    // The effects' shared render targets (CPostFxTargetPool::Acquire and Release).
    CPostFxTarget* AcquireTarget(const CPostFxTargetDesc& desc, bool anyName) { return targetPool.Acquire(desc, anyName); }
    void ReleaseTarget(CPostFxTarget* holder) { targetPool.Release(holder); }
    const CPostFxTargetPool& Pool() const { return targetPool; }

    // The video mode changed: every effect rebuilds what depends on it, in index order, stopping at the
    // first that fails.
    bool OnRenderSettingsChanged();

    // ---- what the world modes do with the effects ----
    // On entering: in HDR mode PFX_DESATURE off and PFX_HDRI on exactly when the HDR settings' flag of
    // the mode id is set; otherwise PFX_DESATURE on and PFX_HDRI off. The world blur's mask again.
    void SelectWorldEffects(int32_t modeId);
    // Each frame while not paused: the grading of the effect that is on from the weather's blend
    // (saturation = factor x the weather's, clamped to 0..1; contrast; colour factors), and PFX_HDRI's
    // glow and star values from the weather's glow configuration when it has one.
    void GradeFromWeather(float saturationFactor);
    // On leaving: PFX_DESATURE and PFX_HDRI off.
    void LeaveWorldEffects();
    // The pause glow around the pause menu: it goes on (outside HDR mode) as a pause begins with no fade
    // running, fades in over FXP_FADEIN_DELAY, out over FXP_FADEOUT_DELAY once the game runs again, and
    // goes off on the next frame after that.
    void EnterPauseGlow();
    void LeavePauseGlow();
    void StepPauseGlow(float dt);
    // Leaving the mode: the glow off, the fade forgotten.
    void EndPauseGlow();

    bool initialised = false;
    int32_t maskBits[kPostEffectCount] = {-1, -1, -1, -1, -1, -1};
    CGlowPauseFade pauseFade;
    GSPostFXSettingsListener listener{this};

private:
    bool CreateEffects();
    void DestroyEffects();
    void EnterIntoSceneList();
    void SetSceneFlagsFor(int32_t index);

    CRadialBlurBank radialBlurBank;
    CPostFxTargetPool targetPool;
    CPostEffect* effects[kPostEffectCount] = {};
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

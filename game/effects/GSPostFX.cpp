/*
 * Builds the screen effects, links their main passes into the render scene list and switches them
 * for game code. Init creates them disabled; afterwards nearly every change of state goes through
 * SetEffectEnabled, which also keeps the dependent scenes, the compose node and the scene copy in
 * step. Update feeds the radial blur and runs whatever is on, while the world and pause functions
 * choose effects and write their parameters. An entry of the effects table may be null, so users
 * of the table test it first. Term undoes Init, starting with the video-mode hook.
 */
#include "effects/GSPostFX.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "data/GSFile.h"
#include "effects/DesaturateEffect.h"
#include "effects/FakeDofEffect.h"
#include "effects/FxSettings.h"
#include "effects/GlowPauseEffect.h"
#include "effects/HdriEffect.h"
#include "effects/PostEffectPages.h"
#include "effects/RadialBlurEffect.h"
#include "effects/RenderTuningPages.h"
#include "frame/GGameLibrary.h"
#include "frame/PauseFxSettings.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

// Creation order, and the main pass names.
constexpr int32_t kCreationOrder[] = {kPfxDesaturate, kPfxGlowPause, kPfxRadialBlur, kPfxCockpitRadialBlur,
                                      kPfxFakeDof, kPfxHdri};
// Indexed by the kPfx value, not by position in kCreationOrder, so the entries must follow the
// order of those constants.
constexpr const char* kEffectNames[kPostEffectCount] = {"PFX_RADIALBLUR", "PFX_FAKEDOF",  "PFX_GLOW_PAUSE",
                                                         "PFX_HDRI",       "PFX_DESATURE", "PFX_COCKPIT_RADIALBLUR"};

// The caller owns the result. Allocation does not throw, so null means either no memory or an
// index without a case; CreateEffects treats both as a failed start.
CPostEffect* MakeEffect(int32_t index) {
    switch (index) {
        case kPfxRadialBlur: return new (std::nothrow) CRadialBlurEffect;
        case kPfxFakeDof: return new (std::nothrow) CFakeDofEffect;
        case kPfxGlowPause: return new (std::nothrow) CGlowPauseEffect;
        case kPfxHdri: return new (std::nothrow) CHdriEffect;
        case kPfxDesaturate: return new (std::nothrow) CDesaturateEffect;
        case kPfxCockpitRadialBlur: return new (std::nothrow) CCockpitRadialBlurEffect;
        default: return nullptr;
    }
}

// Read afresh on each call, so a change of rendering mode counts from the next switch onwards;
// effects already on are not changed by it.
bool HdrMode() { return GetRenderService().renderingMode == 1; }

void SetSceneEnabled(int32_t pass, bool on) {
    if (qvRenderScene* scene = GetRenderService().Scene(pass)) {
        scene->enabled = on ? 1 : 0;
    }
}

}  // namespace

// The context argument is not used; the service's result is handed back to whoever walks the hook
// list.
bool GSPostFXSettingsListener::OnRenderSettingsChanged(int32_t) { return service->OnRenderSettingsChanged(); }

bool GSPostFX::Init(GApplication* app) {
    GService::Init(app);
    RenderTuningRegisterPages();
    // Must come before CreateEffects: FindRadialBlurTexture returns null while initialised is
    // false, and the blur passes are given their masks during creation.
    initialised = radialBlurBank.Load(GetFileService().GetDataRoot());
    // A data folder without the bank (a headless run without data) starts without the masks; a bank
    // that is there must hold its two.
    if (!initialised && radialBlurBank.found) {
        radialBlurBank.Unload();
        return false;
    }
    // A failure can leave some effects made and others not; DestroyEffects copes with both because
    // unused entries are null.
    if (!CreateEffects()) {
        DestroyEffects();
        initialised = false;
        return false;
    }
    // -1 marks an entry that holds no slot, and Term frees only the others.
    std::fill(std::begin(maskBits), std::end(maskBits), -1);
    maskBits[kPfxGlowPause] = GetRenderService().AllocSlot();
    if (auto* glow = static_cast<CGlowPauseEffect*>(effects[kPfxGlowPause]); glow && glow->filterPass) {
        const int32_t bit = maskBits[kPfxGlowPause];
        // The filter pass gets the slot only when it lies in 0 to kRenderSlotCount - 1; otherwise
        // it gets -1, while maskBits keeps the number as allocated so that Term can return it.
        glow->filterPass->SetParamInt(kGlowFilterMaskBit, bit >= 0 && bit < kRenderSlotCount ? bit : -1);
    }
    // Hooked only once all effects exist, so a video-mode change cannot reach a half-built table.
    GSRender::AddHook(GetRenderService().videoModeHooks, &listener);
    PostEffectRegisterPages();
    return true;
}

bool GSPostFX::CreateEffects() {
    const bool hdrAvailable = GetRenderService().IsHdrSupported();
    for (int32_t index : kCreationOrder) {
        // The entry stays null for the whole run on such a device, and later requests to switch
        // PFX_HDRI do nothing.
        if (index == kPfxHdri && !hdrAvailable) {
            continue;
        }
        CPostEffect* effect = MakeEffect(index);
        if (!effect) {
            QV_LOG_ERR(g_gameLibrary, "GSPostFX: no memory for %s", kEffectNames[index]);
            return false;
        }
        effect->index = index;
        // Stored before Init runs, so that an effect whose Init fails is still released and
        // deleted by DestroyEffects.
        effects[index] = effect;
        if (!effect->Init()) {
            QV_LOG_ERR(g_gameLibrary, "GSPostFX: %s cannot be made", kEffectNames[index]);
            return false;
        }
        std::snprintf(effect->name, sizeof(effect->name), "%s", kEffectNames[index]);
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GSPostFX: %s made", effect->name);
    }
    // The passes are turned off before they enter the scene list, so none is drawn until it is
    // switched on.
    for (CPostEffect* effect : effects) {
        if (effect) {
            effect->GetMainPass()->enabled = 0;
        }
    }
    EnterIntoSceneList();
    // The world blur takes mask 0 and the cockpit blur mask 1; both handles are null when the bank
    // was not loaded.
    if (auto* blur = static_cast<CRadialBlurEffect*>(effects[kPfxRadialBlur])) {
        blur->mainPass->SetParamHandle(kRadialBlurMask, FindRadialBlurTexture(0));
    }
    if (auto* blur = static_cast<CRadialBlurEffect*>(effects[kPfxCockpitRadialBlur])) {
        blur->mainPass->SetParamHandle(kRadialBlurMask, FindRadialBlurTexture(1));
    }
    if (auto* hdri = static_cast<CHdriEffect*>(effects[kPfxHdri])) {
        hdri->ClearLuminanceTargets();
    }
    return true;
}

// Each main pass right after the scene or pass before it: PFX_RADIALBLUR after "SUN", PFX_FAKEDOF after
// it; PFX_GLOW_PAUSE after "COCKPIT COMPO ", then PFX_HDRI (when made), PFX_DESATURE and
// PFX_COCKPIT_RADIALBLUR.
void GSPostFX::EnterIntoSceneList() {
    qvRenderSceneList& list = qvRenderGetSceneList();
    GSRender& render = GetRenderService();
    // The anchor moves to each pass just entered, which keeps the listed order, and a null effect
    // leaves it where it was. Without PFX_HDRI, for example, PFX_DESATURE lands directly behind
    // PFX_GLOW_PAUSE.
    auto chain = [&](const void* anchor, std::initializer_list<int32_t> order) {
        for (int32_t index : order) {
            if (CPostEffect* effect = effects[index]) {
                qvRenderEffect* main = effect->GetMainPass();
                // The anchor is an untyped pointer, so passes and scenes alike are converted to
                // qvRenderSceneEntry first; a pointer to the derived object could hold a different
                // address.
                auto* entry = static_cast<qvRenderSceneEntry*>(main);
                list.AddEntryAfter(entry, main, anchor);
                anchor = entry;
            }
        }
    };
    chain(static_cast<qvRenderSceneEntry*>(render.Scene(kPassSun)), {kPfxRadialBlur, kPfxFakeDof});
    chain(static_cast<qvRenderSceneEntry*>(render.Scene(kPassCockpitCompo)),
          {kPfxGlowPause, kPfxHdri, kPfxDesaturate, kPfxCockpitRadialBlur});
}

// Clearing each entry makes a second call harmless, as when Term follows a failed Init.
void GSPostFX::DestroyEffects() {
    for (CPostEffect*& effect : effects) {
        if (effect) {
            effect->Release();
            delete effect;
            effect = nullptr;
        }
    }
}

void GSPostFX::Term() {
    GSRender& render = GetRenderService();
    // The hook goes first so that no mode change calls into deleted effects, and the effects go
    // before the bank whose mask textures their passes were given.
    GSRender::RemoveHook(render.videoModeHooks, &listener);
    DestroyEffects();
    radialBlurBank.Unload();
    targetPool.ReleaseAll();
    for (int32_t& bit : maskBits) {
        if (bit != -1) {
            render.FreeSlot(bit);
            bit = -1;
        }
    }
    // With the effects gone nothing else writes the finished picture, so the render service's own
    // copy must run again.
    if (qvRenderEffect* compose = render.targets.nodes[kNodeCompose]) {
        compose->enabled = 1;
    }
    render.sceneCopyRead = false;
    pauseFade = CGlowPauseFade{};
    initialised = false;
    GService::Term();
}

CPostEffect* GSPostFX::GetEffect(int32_t index) const {
    return index >= 0 && index < kPostEffectCount ? effects[index] : nullptr;
}

bool GSPostFX::IsEffectEnabled(int32_t index) const {
    CPostEffect* effect = GetEffect(index);
    return effect && effect->IsOn();
}

// Does not look at the manual-control flag itself; game code goes through SwitchEffect or tests
// locked first. An effect that was not created is ignored, companions included.
void GSPostFX::SetEffectEnabled(int32_t index, bool on) {
    if (index == kPfxGlowPause && HdrMode()) {
        on = false;
    }
    CPostEffect* effect = GetEffect(index);
    if (!effect) {
        return;
    }
    effect->GetMainPass()->enabled = on ? 1 : 0;
    // Called after the pass is switched, because it reads the new state back through
    // IsEffectEnabled.
    SetSceneFlagsFor(index);
    if (index == kPfxCockpitRadialBlur) {
        // Both readers are told even while they are off, so the setting is already right when one
        // of them is switched on later.
        for (int32_t reader : {kPfxHdri, kPfxDesaturate}) {
            if (CPostEffect* other = GetEffect(reader)) {
                PostFxSetResolve(other->GetMainPass(), on);
            }
        }
    }
    // The render service's copy of the picture onto the back buffer stands aside while an effect
    // writes the finished picture there.
    if (qvRenderEffect* compose = GetRenderService().targets.nodes[kNodeCompose]) {
        // The copy runs only when both effects are off; either one alone is enough to disable it.
        compose->enabled = IsEffectEnabled(kPfxHdri) || IsEffectEnabled(kPfxDesaturate) ? 0 : 1;
    }
    // The HDR luminance measure reads the quarter-size scene copy in every frame it is on.
    GetRenderService().sceneCopyRead = IsEffectEnabled(kPfxHdri);
}

void GSPostFX::SetSceneFlagsFor(int32_t index) {
    if (index != kPfxRadialBlur && index != kPfxFakeDof) {
        return;
    }
    if (qvRenderScene* sun = GetRenderService().Scene(kPassSun)) {
        const bool anyBlur = IsEffectEnabled(kPfxRadialBlur) || IsEffectEnabled(kPfxFakeDof);
        // The flag is set only when both blurs are off, and the other bits are kept: flags of 0x21
        // become 0x01 when one blur goes on, and 0x21 again when the last goes off.
        sun->flags = anyBlur ? (sun->flags & ~kSunFlagNoBlur) : (sun->flags | kSunFlagNoBlur);
    }
    if (index == kPfxFakeDof) {
        const bool on = IsEffectEnabled(kPfxFakeDof);
        SetSceneEnabled(kPassFakeDofPP, on);
        SetSceneEnabled(kPassFakeDof, on);
    }
}

void GSPostFX::Update(float, float) {
    if (auto* blur = static_cast<CRadialBlurEffect*>(effects[kPfxRadialBlur])) {
        const PostFXRadialBlur asked = ReadPostFXRadialBlur();
        // Compared first so that the companion work in SetEffectEnabled runs only on a change, not
        // in each frame.
        if (!locked && blur->IsOn() != asked.enabled) {
            SetEffectEnabled(kPfxRadialBlur, asked.enabled);
        }
        if (!locked) {
            blur->mainPass->SetParam(kRadialBlurCenterX, asked.centre[0]);
            blur->mainPass->SetParam(kRadialBlurCenterY, asked.centre[1]);
            blur->mainPass->SetParam(kRadialBlurIntensity, asked.strength);
        }
    }
    // Runs after the switch above, so a radial blur turned on in this frame is updated in the same
    // frame.
    for (CPostEffect* effect : effects) {
        if (effect && effect->IsOn()) {
            effect->Update();
        }
    }
}

qvRenderTexture* GSPostFX::FindRadialBlurTexture(int32_t which) {
    return initialised ? radialBlurBank.Find(which) : nullptr;
}

// Effects that were not created are skipped, and an empty table counts as success.
bool GSPostFX::OnRenderSettingsChanged() {
    bool result = true;
    for (CPostEffect* effect : effects) {
        if (effect) {
            result = effect->OnRenderSettingsChanged();
            if (!result) {
                QV_LOG_ERR(g_gameLibrary, "GSPostFX: %s could not follow the video mode", effect->name);
                break;
            }
        }
    }
    return result;
}

// ---- the world modes ----

void GSPostFX::SelectWorldEffects(int32_t modeId) {
    if (!locked) {
        if (HdrMode()) {
            SetEffectEnabled(kPfxDesaturate, false);
            // A mode id outside the table counts as not flagged. For id -1 in HDR mode both
            // grading effects end up off, which leaves the compose node enabled.
            const bool flagged = modeId >= 0 && modeId < kHdriGameModeCount && g_hdriSettings.gameMode[modeId] != 0;
            if (!locked) {
                SetEffectEnabled(kPfxHdri, flagged);
            }
        } else {
            SetEffectEnabled(kPfxDesaturate, true);
            if (!locked) {
                SetEffectEnabled(kPfxHdri, false);
            }
        }
    }
    // Done under manual control too, since it changes only the texture and not whether the effect
    // is on.
    if (auto* blur = static_cast<CRadialBlurEffect*>(effects[kPfxRadialBlur])) {
        blur->mainPass->SetParamHandle(kRadialBlurMask, FindRadialBlurTexture(0));
    }
}

void GSPostFX::GradeFromWeather(float saturationFactor) {
    GSWeather& weather = GetWeatherService();
    // The blend read below would otherwise be that of an earlier lighting state.
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    const WeatherConfig& blend = weather.GetLightingBlend();
    // A factor of 0.5 with a weather value of 0.8 gives 0.4; a factor of 2 gives 1.6, which is
    // held at 1.
    const float saturation = std::clamp(saturationFactor * blend.desaturation, 0.0f, 1.0f);
    if (auto* desat = static_cast<CDesaturateEffect*>(effects[kPfxDesaturate]); desat && desat->IsOn()) {
        qvRenderEffect* pass = desat->mainPass;
        pass->SetParam(kDesatSaturation, saturation);
        pass->SetParam(kDesatContrast, blend.contrast);
        pass->SetParam(kDesatRed, std::clamp(blend.balance[0], -1.0f, 1.0f));
        pass->SetParam(kDesatGreen, std::clamp(blend.balance[1], -1.0f, 1.0f));
        pass->SetParam(kDesatBlue, std::clamp(blend.balance[2], -1.0f, 1.0f));
    }
    // Takes the same grading as PFX_DESATURE, so the weather's look carries over between the two
    // rendering modes. Contrast is passed on unclamped in both.
    if (auto* hdri = static_cast<CHdriEffect*>(effects[kPfxHdri]); hdri && hdri->IsOn()) {
        qvRenderEffect* pass = hdri->hdriPass;
        pass->SetParam(kHdriSaturation, saturation);
        pass->SetParam(kHdriContrast, blend.contrast);
        pass->SetParam(kHdriRed, std::clamp(blend.balance[0], -1.0f, 1.0f));
        pass->SetParam(kHdriGreen, std::clamp(blend.balance[1], -1.0f, 1.0f));
        pass->SetParam(kHdriBlue, std::clamp(blend.balance[2], -1.0f, 1.0f));
        const WeatherConfig* current = weather.GetCurrentConfig();
        // Without an HDR configuration the glow, star and threshold parameters keep the values
        // they last had.
        if (current && current->hdrConfig) {
            const HdrConfig& glow = weather.GetGlow();
            pass->SetParam(kHdriGlowMod, glow.glowModulation);
            pass->SetParam(kHdriStarMod, glow.starModulation);
            hdri->glowBrightPass->SetParam(kBrightThreshold, glow.brightThresholdGlow);
            hdri->starBrightPass->SetParam(kBrightThreshold, glow.brightThresholdStar);
        }
    }
}

void GSPostFX::LeaveWorldEffects() {
    SwitchEffect(kPfxDesaturate, false);
    SwitchEffect(kPfxHdri, false);
}

void GSPostFX::EnterPauseGlow() {
    // A pause that begins while an earlier fade is still running leaves the pass as it is; only
    // the fade is told of the new pause.
    if (pauseFade.remaining == 0.0f && !locked) {
        SetEffectEnabled(kPfxGlowPause, !HdrMode());
    }
    pauseFade.EnterPause(g_pauseFxSettings);
    glowPause.enabled = IsEffectEnabled(kPfxGlowPause);
}

// Only turns the fade around; the pass stays on until StepPauseGlow finds the fade at rest.
void GSPostFX::LeavePauseGlow() { pauseFade.LeavePause(g_pauseFxSettings); }

void GSPostFX::StepPauseGlow(float dt) {
    auto* glow = static_cast<CGlowPauseEffect*>(effects[kPfxGlowPause]);
    // The step begins from what the pass holds now, or from default values when the effect does
    // not exist, so the fade state and the published strength are still kept up.
    GlowPauseValues values = glow ? glow->Current() : GlowPauseValues{};
    const bool atRest = pauseFade.Step(dt, g_pauseFxSettings, values);
    // At rest the pass is switched off instead of being given new values; under manual control it
    // stays as it is.
    if (atRest) {
        SwitchEffect(kPfxGlowPause, false);
    } else if (glow) {
        glow->Apply(values);
    }
    if (glow) {
        glow->fadeFinished = pauseFade.finished;
    }
    // Published after the switch, so readers of the shared controls see this frame's state.
    glowPause.enabled = IsEffectEnabled(kPfxGlowPause);
    glowPause.blendFinished = pauseFade.finished;
    glowPause.strength = values.coeff1;
}

void GSPostFX::EndPauseGlow() {
    if (IsEffectEnabled(kPfxGlowPause)) {
        SwitchEffect(kPfxGlowPause, false);
    }
    glowPause.enabled = IsEffectEnabled(kPfxGlowPause);
    // The fade is reset even under manual control, where the glow itself may stay on and is then
    // still reported as enabled.
    pauseFade = CGlowPauseFade{};
}

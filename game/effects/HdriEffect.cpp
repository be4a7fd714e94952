/*
 * Builds the HDR picture from the scene, its measured luminance, a glow and star streaks. The
 * scene is reduced to a quarter of the screen each way, two bright passes pick from it what the
 * blur and the streaks spread, and the final pass combines the results. Luminance goes round a
 * loop: last frame's value is copied, and the luminance pass reads that copy while it writes the
 * new value. Screen-sized targets belong to the effect and are remade on a settings change; the
 * luminance targets have fixed sizes, come from the shared pool and are kept.
 */
#include "effects/HdriEffect.h"

#include <algorithm>

#include "effects/FakeDofEffect.h"
#include "effects/GSPostFX.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

constexpr const char* kOwner = "PFX_HDRI";
constexpr uint32_t kOwnTargetFlags = 32;  // the targets made from the effect's own textures
// Clear colour of the luminance and bright targets, 127 / 255 or about 0.5 in each colour channel,
// and opaque.
constexpr uint8_t kMidGrey[4] = {127, 127, 127, 255};

bool MakeOwnTarget(qvRenderHelperRenderTarget& texture, uint32_t w, uint32_t h, int32_t format,
                   const char* textureName) {
    // The target is made only once its texture exists. If the target fails, the texture is left in
    // place for DeleteOwnTarget.
    if (!qvRenderHelper::CreateTexture(texture, w, h, 1, 1, format, kHdriTextureFlags, textureName) ||
        !(texture.target = qvRenderTarget::CreateFromTexture(&texture, kOwnTargetFlags | kRenderTargetNoDepth))) {
        QV_LOG_ERR(g_gameLibrary, "%s: the target \"%s\" (%u x %u) cannot be made", kOwner, textureName, w, h);
        return false;
    }
    return true;
}

void DeleteOwnTarget(qvRenderHelperRenderTarget& texture) {
    // The target was made from the texture, so it goes first.
    qvRenderTarget::Delete(texture.target);
    texture.target = nullptr;
    qvRenderHelper::DestroyTexture(texture);
}

}  // namespace

bool CHdriEffect::Init() {
    // The passes come first because the later steps set values on them without testing for null. A
    // failure at any step leaves what was made so far to Release.
    if (!MakePasses()) {
        return false;
    }
    lumSource->SetParamHandle(0, GetRenderService().targets.scnDown4Target);
    if (!CreateOwnTargets() || !AcquirePooled()) {
        return false;
    }
    PostFxSetResolve(hdriPass, false);
    ApplySettings(g_hdriSettings);
    Rebind();
    return true;
}

bool CHdriEffect::MakePasses() {
    const bool made = PostFxMakePass<qvRenderEffectSource>(sceneSource, kOwner) &&
                      PostFxMakePass<qvRenderEffectSource>(oldLumSource, kOwner) &&
                      PostFxMakePass<qvRenderEffectSource>(lumSource, kOwner) &&
                      PostFxMakePass<qvRenderEffectDown16>(downPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectLuminance>(toneMapPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectToneMap>(hdriPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectBlit>(lumCopyPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectMix2>(glowBrightPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectMix2>(starBrightPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectBlurSep7>(glowBlurPass, kOwner) &&
                      PostFxMakePass<qvRenderEffectStreaks>(starStreakPass, kOwner);
    if (!made) {
        return false;
    }
    // The copy must replace the target's old content, not blend with it.
    lumCopyPass->SetParamInt(0, kBlendOff);
    // The last number is the reader's input: the final pass takes the scene at 0, the luminance at
    // 1, the glow at 2 and the stars at 3. Both bright passes read the reduced scene at 0 and the
    // copied luminance at 1.
    return lumCopyPass->Connect(oldLumSource, 0, 0) && downPass->Connect(sceneSource, 0, 0) &&
           toneMapPass->Connect(lumSource, 0, 0) && toneMapPass->Connect(lumCopyPass, 0, 1) &&
           glowBrightPass->Connect(downPass, 0, 0) && glowBrightPass->Connect(lumCopyPass, 0, 1) &&
           starBrightPass->Connect(downPass, 0, 0) && starBrightPass->Connect(lumCopyPass, 0, 1) &&
           glowBlurPass->Connect(glowBrightPass, 0, 0) && starStreakPass->Connect(starBrightPass, 0, 0) &&
           hdriPass->Connect(sceneSource, 0, 0) && hdriPass->Connect(toneMapPass, 0, 1) &&
           hdriPass->Connect(glowBlurPass, 0, 2) && hdriPass->Connect(starStreakPass, 0, 3);
}

// A quarter of the screen each way.
bool CHdriEffect::CreateOwnTargets() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    // Whole-number division: 1920 x 1080 gives 480 x 270, and a width of 1366 gives 341.
    const auto w = static_cast<uint32_t>(renderer.ScreenWidth() / 4);
    const auto h = static_cast<uint32_t>(renderer.ScreenHeight() / 4);
    if (!MakeOwnTarget(scnDown4, w, h, kRenderFormatA16B16G16R16F, "FXHDRI_ScnDown4")) {
        return false;
    }
    for (int32_t i = 0; i < kHdriGlowStarTargets; ++i) {
        if (!MakeOwnTarget(glowStar[i], w, h, kRenderFormatX8R8G8B8, "HDR_GlowStar")) {
            return false;
        }
        // The plain list of targets repeats those held by the textures, because the blur and the
        // streaks take their work targets as one array.
        glowStarTargets[i] = glowStar[i].target;
    }
    for (qvRenderHelperRenderTarget& texture : bright) {
        if (!MakeOwnTarget(texture, w, h, kRenderFormatX8R8G8B8, "ScnBright")) {
            return false;
        }
    }
    return true;
}

void CHdriEffect::DeleteOwnTargets() {
    // Outputs are cleared before the targets are deleted, so no pass keeps a dead pointer. The
    // null tests matter when Release follows an Init that stopped while making passes.
    for (qvRenderEffect* pass : {downPass, glowBrightPass, starBrightPass, glowBlurPass, starStreakPass, hdriPass}) {
        if (pass) {
            pass->SetOutputTarget(0, nullptr);
        }
    }
    DeleteOwnTarget(scnDown4);
    for (int32_t i = 0; i < kHdriGlowStarTargets; ++i) {
        DeleteOwnTarget(glowStar[i]);
        // Kept in step with the textures, as Rebind hands this list to the passes.
        glowStarTargets[i] = nullptr;
    }
    for (qvRenderHelperRenderTarget& texture : bright) {
        DeleteOwnTarget(texture);
    }
}

bool CHdriEffect::AcquirePooled() {
    GSPostFX& service = GetPostFXService();
    CPostFxTargetDesc desc;
    desc.width = desc.height = 1;
    desc.format = kPostFxFormatR32F;
    // The old luminance has to last until the next frame, so these two are asked for as not
    // shareable and under their exact names.
    desc.shareable = false;
    desc.name = "FXHDRI_OldLum";
    oldLum = service.AcquireTarget(desc, false);
    desc.name = "FXHDRI_TMap";
    tmap = service.AcquireTarget(desc, false);
    if (!oldLum || !tmap) {
        return false;
    }
    desc.name = "FXHDRI_TMapTmp";
    desc.shareable = true;
    int32_t size = kHdriReductionFirstSize;
    // Each step is a quarter of the one before each way: a first size of 64 would give 64, 16, 4
    // and 1. These hold values within a frame, so they may be shared.
    for (CPostFxTarget*& holder : reduction) {
        desc.width = desc.height = size;
        holder = service.AcquireTarget(desc, true);
        if (!holder) {
            return false;
        }
        size /= 4;
    }
    return true;
}

// Gives the passes their current targets again. It follows any change of the effect's own targets,
// and also picks up the scene targets afresh, since those belong to the render service.
void CHdriEffect::Rebind() {
    lumSource->SetParamHandle(0, GetRenderService().targets.scnDown4Target);
    downPass->SetOutputTarget(0, scnDown4.target);
    sceneSource->SetParamHandle(0, PostFxSceneTarget(kPassCockpitCompo));
    hdriPass->SetOutputTarget(0, PostFxSceneTarget(kPassSunHalo));
    glowBrightPass->SetOutputTarget(0, bright[0].target);
    starBrightPass->SetOutputTarget(0, bright[1].target);
    glowBlurPass->SetOutputTarget(0, glowStarTargets[kHdriGlowResult]);
    // The blur and the streaks work in the same list, which also holds their two results, at
    // kHdriGlowResult and kHdriStarResult.
    glowBlurPass->SetParamHandle(kBlurWorkTargets, glowStarTargets);
    starStreakPass->SetOutputTarget(0, glowStarTargets[kHdriStarResult]);
    starStreakPass->SetParamHandle(kStreakWorkTargets, glowStarTargets);
    if (oldLum && tmap) {
        // The copy goes to tmap so that the luminance pass can read last frame's value there while
        // it writes the new one to oldLum. Reading and writing oldLum in one pass would mix the
        // two.
        lumCopyPass->SetOutputTarget(0, tmap->target);
        toneMapPass->SetOutputTarget(0, oldLum->target);
        oldLumSource->SetParamHandle(0, oldLum->target);
    }
    for (int32_t i = 0; i < kHdriReductionTargets; ++i) {
        toneMapPass->SetParamHandle(i, reduction[i] ? reduction[i]->target : nullptr);
    }
}

void CHdriEffect::ApplySettings(const HdriSettings& settings) {
    // Before Init there is nothing to set; Init applies g_hdriSettings itself.
    if (!hdriPass) {
        return;
    }
    toneMapPass->SetParamInt(kToneMapAdapt, settings.doAdaptation ? 1 : 0);
    toneMapPass->SetParam(kToneMapRate, settings.adaptationTime);
    toneMapPass->SetParam(kToneMapMin, settings.minAvgLum);
    toneMapPass->SetParam(kToneMapMax, settings.maxAvgLum);
    hdriPass->SetParam(kHdriMiddleGray, settings.middleGray);
    hdriPass->SetParam(kHdriContrast, settings.contrast);
    hdriPass->SetParam(kHdriSaturation, std::clamp(settings.saturation, 0.0f, 1.0f));
    hdriPass->SetParam(kHdriGlowMod, settings.glowModulation);
    hdriPass->SetParam(kHdriStarMod, settings.starModulation);
    // A count of 0 becomes 1, so the glow still gets a blur pass.
    glowBlurPass->SetParamInt(kBlurNbPass, settings.glowBlurPassCount != 0 ? settings.glowBlurPassCount : 1);
    // A size of 0 or less leaves the blur's present kernel size as it is.
    if (settings.glowBlurKernelSize > 0.0f) {
        glowBlurPass->SetParam(kBlurKernelSize, settings.glowBlurKernelSize);
    }
    glowBrightPass->SetParam(kBrightThreshold, settings.glowBrightThresh);
    starBrightPass->SetParam(kBrightThreshold, settings.starBrightThresh);
    // The bright passes get the same middle grey as the final pass, so that their thresholds are
    // judged at the exposure the picture is shown with.
    glowBrightPass->SetParam(kBrightMiddleGray, settings.middleGray);
    starBrightPass->SetParam(kBrightMiddleGray, settings.middleGray);
}

void CHdriEffect::ClearLuminanceTargets() {
    qvRenderSceneList& list = qvRenderGetSceneList();
    // Grey gives the adaptation a neutral luminance to start from in place of whatever the targets
    // held. Pooled holders may be null after a failed acquire and are skipped.
    for (CPostFxTarget* holder : {tmap, oldLum, reduction[0], reduction[1], reduction[2], reduction[3]}) {
        if (holder) {
            list.QueueClear(holder->target, kMidGrey, nullptr);
        }
    }
    for (qvRenderHelperRenderTarget& texture : bright) {
        list.QueueClear(texture.target, kMidGrey, nullptr);
    }
}

bool CHdriEffect::OnRenderSettingsChanged() {
    // Only the effect's own targets follow the screen size. If they cannot be remade, the partial
    // set is deleted and the passes are left without those outputs.
    DeleteOwnTargets();
    if (!CreateOwnTargets()) {
        DeleteOwnTargets();
        return false;
    }
    Rebind();
    return true;
}

void CHdriEffect::Release() {
    PostFxDeletePass(sceneSource);
    // Needs the other passes alive, because it clears their outputs; they are deleted at the end.
    // The scene source is not among them and can go first.
    DeleteOwnTargets();
    GSPostFX& service = GetPostFXService();
    service.ReleaseTarget(tmap);
    service.ReleaseTarget(oldLum);
    tmap = oldLum = nullptr;
    for (CPostFxTarget*& holder : reduction) {
        service.ReleaseTarget(holder);
        holder = nullptr;
    }
    for (qvRenderEffect** pass : {&oldLumSource, &lumSource, &downPass, &toneMapPass, &hdriPass, &lumCopyPass,
                                  &glowBrightPass, &starBrightPass, &glowBlurPass, &starStreakPass}) {
        PostFxDeletePass(*pass);
    }
}

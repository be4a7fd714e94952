/*
 * Builds a chain of six passes that turns the bright parts of the cockpit picture into a glow and
 * mixes it back in. The source feeds the filter, whose half-size result is resampled to a quarter,
 * blurred with two eighth-size work targets, brought back to half size and given to the modulation
 * as input 1, beside the untouched picture as input 0. Init creates and connects the passes before
 * it takes pooled targets, since binding the targets needs the passes. A settings change swaps the
 * targets and keeps the passes with their values.
 */
#include "effects/GlowPauseEffect.h"

#include "effects/FakeDofEffect.h"
#include "effects/GSPostFX.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderTarget.h"
#include "render/GSRender.h"

namespace {

// One row for each GlowPauseTarget, in the order of that enum, since AcquireTargets uses the same
// index for the rows and the targets.
struct GlowTargetRow {
    int32_t divisor;
    const char* name;
    bool anyName;
};
// The divisor applies to the picture's size in whole pixels: 1366 x 768 gives 683 x 384, 341 x 192
// and 170 x 96. The two eighth-size rows differ in name and in the flag given to AcquireTarget.
constexpr GlowTargetRow kGlowTargetRows[kGlowTargetCount] = {
    {1, "FXGlowP", true}, {2, "FXGlowP", true}, {4, "FXGlowP", true}, {8, "FXGlowPBis", true}, {8, "FXGlowP", false},
};
constexpr int32_t kMaskBitsUsable = 8;

}  // namespace

bool CGlowPauseEffect::Init() {
    constexpr const char* kOwner = "PFX_GLOW_PAUSE";
    // The chain stops at the first failure, so a Connect is reached only once the passes before it
    // exist. Passes already made keep their pointers for Release to delete.
    if (!PostFxMakePass<qvRenderEffectSource>(sourcePass, kOwner) ||
        !PostFxMakePass<qvRenderEffectScalar>(filterPass, kOwner) ||
        !PostFxMakePass<qvRenderEffectBlit>(resample1Pass, kOwner) ||
        !PostFxMakePass<qvRenderEffectBlurSep5>(blurPass, kOwner) ||
        !PostFxMakePass<qvRenderEffectBlit>(resample2Pass, kOwner) ||
        !PostFxMakePass<qvRenderEffectMix2Alt>(modulationPass, kOwner) || !filterPass->Connect(sourcePass, 0, 0) ||
        !resample1Pass->Connect(filterPass, 0, 0) || !blurPass->Connect(resample1Pass, 0, 0) ||
        !resample2Pass->Connect(blurPass, 0, 0) || !modulationPass->Connect(sourcePass, 0, 0) ||
        !modulationPass->Connect(resample2Pass, 0, 1)) {
        return false;
    }
    // The resamples copy: no blending.
    resample1Pass->SetParamInt(0, kBlendOff);
    resample2Pass->SetParamInt(0, kBlendOff);
    const int32_t maskBit = GetPostFXService().maskBits[kPfxGlowPause];
    // Bits 0 to 7 go to the filter as they are; any other value, such as 8, becomes -1.
    filterPass->SetParamInt(kGlowFilterMaskBit, maskBit >= 0 && maskBit < kMaskBitsUsable ? maskBit : -1);
    return AcquireTargets();
}

bool CGlowPauseEffect::AcquireTargets() {
    qvRenderTarget* picture = PostFxSceneTarget(kPassCockpitCompo);
    sourcePass->SetParamHandle(0, picture);
    const auto w = static_cast<int32_t>(qvRenderTarget::GetWidth(picture));
    const auto h = static_cast<int32_t>(qvRenderTarget::GetHeight(picture));
    const bool hdr = GetRenderService().renderingMode == 1;
    GSPostFX& service = GetPostFXService();
    // Outside HDR mode the full-size target is not taken and its entry stays null.
    for (int32_t i = hdr ? kGlowTargetFull : kGlowTargetHalf; i < kGlowTargetCount; ++i) {
        CPostFxTargetDesc desc;
        desc.width = w / kGlowTargetRows[i].divisor;
        desc.height = h / kGlowTargetRows[i].divisor;
        desc.format = kRenderFormatX8R8G8B8;
        desc.name = kGlowTargetRows[i].name;
        desc.shareable = true;
        targets[i] = service.AcquireTarget(desc, kGlowTargetRows[i].anyName);
        if (!targets[i] || !targets[i]->target) {
            // Targets taken before the failure stay in the array, where ReleaseTargets can find
            // them.
            return false;
        }
    }
    pingPong[0] = targets[kGlowTargetEighthB]->target;
    pingPong[1] = targets[kGlowTargetEighth]->target;
    filterPass->SetOutputTarget(0, targets[kGlowTargetHalf]->target);
    resample1Pass->SetOutputTarget(0, targets[kGlowTargetQuarter]->target);
    blurPass->SetOutputTarget(0, targets[kGlowTargetQuarter]->target);
    // The blur receives the address of this array, so it is a member and not a local.
    blurPass->SetParamHandle(kBlurWorkTargets, pingPong);
    // The half-size target is used a second time: the filter's result has no reader but the first
    // resample, which is done with it by now.
    resample2Pass->SetOutputTarget(0, targets[kGlowTargetHalf]->target);
    modulationPass->SetOutputTarget(0, hdr ? targets[kGlowTargetFull]->target : PostFxSceneTarget(kPassNear));
    return true;
}

void CGlowPauseEffect::ReleaseTargets() {
    GSPostFX& service = GetPostFXService();
    for (CPostFxTarget*& holder : targets) {
        if (holder && holder->target) {
            service.ReleaseTarget(holder);
        }
        holder = nullptr;
    }
    pingPong[0] = pingPong[1] = nullptr;
    // The passes would otherwise keep pointing at targets that went back to the pool. The source
    // pass is left out because it has no output target set here.
    for (qvRenderEffect* pass : {filterPass, resample1Pass, blurPass, resample2Pass, modulationPass}) {
        if (pass) {
            pass->SetOutputTarget(0, nullptr);
        }
    }
}

bool CGlowPauseEffect::OnRenderSettingsChanged() {
    // Released first, because the new picture may need other sizes; the second release below drops
    // a partly acquired set.
    ReleaseTargets();
    if (!AcquireTargets()) {
        ReleaseTargets();
        return false;
    }
    return true;
}

// The pooled targets stay in the pool until the service ends.
void CGlowPauseEffect::Release() {
    // Readers go before the passes they read from, the source last.
    for (qvRenderEffect** pass :
         {&modulationPass, &resample2Pass, &blurPass, &resample1Pass, &filterPass, &sourcePass}) {
        PostFxDeletePass(*pass);
    }
}

void CGlowPauseEffect::Apply(const GlowPauseValues& values) {
    // Init makes this pass last, so when it exists the other five do too.
    if (!modulationPass) {
        return;
    }
    filterPass->SetParam(kGlowFilterThreshold, values.threshold);
    blurPass->SetParamInt(kBlurNbPass, values.nbPass > 0 ? values.nbPass : 1);
    if (values.kernelSize > 0.0f) {
        blurPass->SetParam(kBlurKernelSize, values.kernelSize);
    }
    modulationPass->SetParam(kGlowModCoeff0, values.coeff0);
    modulationPass->SetParam(kGlowModCoeff1, values.coeff1);
}

GlowPauseValues CGlowPauseEffect::Current() const {
    // Without passes the struct's defaults are answered: no glow.
    GlowPauseValues values;
    if (modulationPass) {
        values.threshold = filterPass->GetParam(kGlowFilterThreshold);
        values.nbPass = blurPass->GetParamInt(kBlurNbPass);
        values.kernelSize = blurPass->GetParam(kBlurKernelSize);
        values.coeff0 = modulationPass->GetParam(kGlowModCoeff0);
        values.coeff1 = modulationPass->GetParam(kGlowModCoeff1);
    }
    return values;
}

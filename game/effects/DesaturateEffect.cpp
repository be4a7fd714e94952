/*
 * Feeds a source pass into a colour balance pass, with Update choosing the picture read and the
 * target written; Init must have succeeded before Update, which uses both passes unchecked.
 */
#include "effects/DesaturateEffect.h"

#include "effects/GSPostFX.h"
#include "effects/GlowPauseEffect.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "render/GSRender.h"

bool CDesaturateEffect::Init() {
    // The chain stops at the first failure, so Connect runs only with both passes made.
    return PostFxMakePass<qvRenderEffectSource>(sourcePass, "PFX_DESATURE") &&
           PostFxMakePass<qvRenderEffectColourBalance>(mainPass, "PFX_DESATURE") && mainPass->Connect(sourcePass, 0, 0);
}

void CDesaturateEffect::Update() {
    qvRenderTarget* picture = PostFxSceneTarget(kPassCockpitCompo);
    auto* glow = static_cast<CGlowPauseEffect*>(GetPostFXService().GetEffect(kPfxGlowPause));
    if (glow && glow->IsOn() && !glow->fadeFinished) {
        picture = glow->modulationPass->GetOutputTarget(0);
    }
    sourcePass->SetParamHandle(0, picture);
    mainPass->SetOutputTarget(0, PostFxSceneTarget(kPassSunHalo));
}

bool CDesaturateEffect::OnRenderSettingsChanged() {
    Update();
    return true;
}

void CDesaturateEffect::Release() {
    // The main pass reads the source pass, so it goes first.
    PostFxDeletePass(mainPass);
    PostFxDeletePass(sourcePass);
}

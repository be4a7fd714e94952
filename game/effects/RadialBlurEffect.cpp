/*
 * Blurs a frame pass's picture in place: the source pass reads the same target that the main pass
 * draws to. Bind looks that target up again after a settings change, and on each Update for the
 * cockpit variant.
 */
#include "effects/RadialBlurEffect.h"

#include "qvRender/qvRenderEffectTypes.h"
#include "render/GSRender.h"

CRadialBlurEffect::CRadialBlurEffect(int32_t scenePass) : scene(scenePass) {}

CRadialBlurEffect::CRadialBlurEffect() : scene(kPassNear) {}

CCockpitRadialBlurEffect::CCockpitRadialBlurEffect() : CRadialBlurEffect(kPassSunHalo) {}

bool CRadialBlurEffect::Init() {
    if (!PostFxMakePass<qvRenderEffectSource>(sourcePass, "PFX_RADIALBLUR") ||
        !PostFxMakePass<qvRenderEffectDualTexture>(mainPass, "PFX_RADIALBLUR") ||
        !mainPass->Connect(sourcePass, 0, 0)) {
        return false;
    }
    // Bind uses both passes unchecked, so it runs only once they exist.
    Bind();
    PostFxSetResolve(mainPass, false);
    return true;
}

void CRadialBlurEffect::Bind() {
    qvRenderTarget* picture = PostFxSceneTarget(scene);
    sourcePass->SetParamHandle(0, picture);
    mainPass->SetOutputTarget(0, picture);
}

bool CRadialBlurEffect::OnRenderSettingsChanged() {
    Bind();
    return true;
}

void CRadialBlurEffect::Release() {
    PostFxDeletePass(mainPass);
    PostFxDeletePass(sourcePass);
}

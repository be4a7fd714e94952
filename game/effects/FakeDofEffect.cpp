/*
 * Shrinks the near scene's picture to half size, blurs it and draws it into the kPassFakeDofPP
 * scene target through four linked passes. Init makes and connects the passes once, while
 * CreateTargets and Bind can run again after a settings change. Both write into the passes, so the
 * passes must exist before either is called.
 */
#include "effects/FakeDofEffect.h"

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

bool CFakeDofEffect::Init() {
    constexpr const char* kOwner = "PFX_FAKEDOF";
    if (!PostFxMakePass<qvRenderEffectSource>(sourcePass, kOwner) ||
        !PostFxMakePass<qvRenderEffectDown4Diagonal>(downPass, kOwner) ||
        !PostFxMakePass<qvRenderEffectBlurSep5>(blurPass, kOwner) ||
        !PostFxMakePass<qvRenderEffectCross4Quarter>(mainPass, kOwner) || !downPass->Connect(sourcePass, 0, 0) ||
        !blurPass->Connect(downPass, 0, 0) || !mainPass->Connect(blurPass, 0, 0) || !CreateTargets()) {
        // A failed step leaves the passes and targets made so far in the members; nothing is
        // undone here.
        return false;
    }
    PostFxSetResolve(mainPass, false);
    blurPass->SetParam(kBlurKernelSize, kFakeDofKernelSize);
    Bind();
    return true;
}

// Half the screen each way, in the format of the frame's pictures.
bool CFakeDofEffect::CreateTargets() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    // Whole-number halves: 1365 x 768 gives 682 x 384.
    const uint32_t w = static_cast<uint32_t>(renderer.ScreenWidth() / 2);
    const uint32_t h = static_cast<uint32_t>(renderer.ScreenHeight() / 2);
    const int32_t format =
        GetRenderService().renderingMode == 1 ? kRenderFormatA16B16G16R16F : kRenderFormatX8R8G8B8;
    for (qvRenderHelperRenderTarget& texture : textures) {
        if (!qvRenderHelper::CreateTexture(texture, w, h, 1, 1, format, kRenderHelperRenderTargetBit, "DOF") ||
            !(texture.target = qvRenderTarget::CreateFromTexture(&texture, kRenderTargetNoDepth))) {
            QV_LOG_ERR(g_gameLibrary, "PFX_FAKEDOF: the target \"DOF\" (%u x %u) cannot be made", w, h);
            return false;
        }
    }
    pingPong[0] = textures[0].target;
    pingPong[1] = textures[1].target;
    // Texture 2 is the output of both the down pass and the blur pass, while textures 0 and 1 are
    // the blur's work targets.
    downPass->SetOutputTarget(0, textures[2].target);
    blurPass->SetOutputTarget(0, textures[2].target);
    blurPass->SetParamHandle(kBlurWorkTargets, pingPong);
    return true;
}

void CFakeDofEffect::DeleteTargets() {
    // The passes let go of the targets first, so neither keeps a pointer to a deleted one.
    if (downPass) {
        downPass->SetOutputTarget(0, nullptr);
    }
    if (blurPass) {
        blurPass->SetOutputTarget(0, nullptr);
    }
    for (qvRenderHelperRenderTarget& texture : textures) {
        qvRenderTarget::Delete(texture.target);
        texture.target = nullptr;
        qvRenderHelper::DestroyTexture(texture);
    }
    pingPong[0] = pingPong[1] = nullptr;
}

void CFakeDofEffect::Bind() {
    sourcePass->SetParamHandle(0, PostFxSceneTarget(kPassNear));
    mainPass->SetOutputTarget(0, PostFxSceneTarget(kPassFakeDofPP));
}

bool CFakeDofEffect::OnRenderSettingsChanged() {
    DeleteTargets();
    if (!CreateTargets()) {
        // CreateTargets can stop after one or two textures, so the partial set is removed too.
        DeleteTargets();
        return false;
    }
    Bind();
    return true;
}

void CFakeDofEffect::Release() {
    PostFxDeletePass(mainPass);
    PostFxDeletePass(blurPass);
    PostFxDeletePass(downPass);
    PostFxDeletePass(sourcePass);
    DeleteTargets();
}

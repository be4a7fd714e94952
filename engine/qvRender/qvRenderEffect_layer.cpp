// The effect layer in the renderer's hooks.

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"

namespace {

// Joins the font, the common depth, the screen quad and the pass registry to the renderer through
// small functions of the hook signatures. qvRenderInstallEffectLayer only stores these functions;
// the resources are made and released when the renderer calls them. Creating hooks report a
// missing device or a failed creation as false, while the releasing ones answer true.
bool CreateFontTexture() {
    GfxDevice* device = qvRenderGetRenderer().device;
    return device && qvRenderGetFont().CreateFontTexture(*device);
}

bool DeleteFontTexture() {
    qvRenderGetFont().ReleaseFontTexture();
    return true;
}

bool RestoreFont() {
    GfxDevice* device = qvRenderGetRenderer().device;
    return device && qvRenderGetFont().CreateFontBuffers(*device);
}

bool InvalidateFont() {
    qvRenderGetFont().ReleaseFontBuffers();
    return true;
}

// The quad isn't attempted when the common depth fails.
bool RestoreScreenQuad() { return qvRenderCommonDepthCreate() && qvRenderGetScreenQuad().Create(); }

bool ReleaseScreenQuad() {
    qvRenderCommonDepthRelease();
    qvRenderGetScreenQuad().Release();
    return true;
}

bool ReleasePassShaders() {
    qvRenderGetPassRegistry().ReleaseAll();
    return true;
}

// The cast holds only for a pointer stored as a qvRenderEffect, which is what
// qvRenderEffectAddToSceneList passes as the owner, not for its scene-entry base.
bool EvaluateGraph(void* root) { return qvRenderEffectEvaluateGraph(static_cast<qvRenderEffect*>(root)); }

void DrawDebugText() { qvRenderGetFont().DrawQueuedText(); }

}  // namespace

void qvRenderInstallEffectLayer() {
    qvRenderLifecycle& lifecycle = qvRenderGetLifecycle();
    lifecycle.Set(kLifeFontTextureCreate, CreateFontTexture);
    lifecycle.Set(kLifeFullScreenRestore, RestoreScreenQuad);
    lifecycle.Set(kLifeFontRestore, RestoreFont);
    lifecycle.Set(kLifeFontInvalidate, InvalidateFont);
    lifecycle.Set(kLifeFullScreenInvalidate, ReleaseScreenQuad);
    // One function serves two lifecycle slots, as ReleaseScreenQuad does, so either may run after
    // the other.
    lifecycle.Set(kLifePassReleaseAll, ReleasePassShaders);
    lifecycle.Set(kLifeFontTextureDelete, DeleteFontTexture);
    lifecycle.Set(kLifePassReleaseShaders, ReleasePassShaders);
    lifecycle.Set(kLifeFullScreenShutdown, ReleaseScreenQuad);
    qvRenderDeviceOps& ops = qvRenderGetRenderer().ops;
    ops.evaluateEffectGraph = EvaluateGraph;
    ops.drawDebugText = DrawDebugText;
}

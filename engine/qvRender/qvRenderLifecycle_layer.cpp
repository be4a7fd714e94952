// The device layer in the renderer's hooks: what runs when the device is made, reset and destroyed.

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstancing.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderer.h"

namespace {

bool CreateStateLayer() {
    qvRenderStateCache::SetRenderTargetCount(kGfxRenderTargets);
    qvRenderStateCache::InitRenderStateCache();
    qvRenderStateCache::ReadFormatCaps();
    return true;
}

// The built-in shaders (the renderer has set the registry up), the built-in textures, then the module's
// objects made and put in their state.
bool InitDrawing() {
    if (!qvRenderGetShaderRegistry().RegisterAllShaders() || !qvRenderTextureCreateDefaults()) {
        return false;
    }
    const qvRenderLifecycle& lifecycle = qvRenderGetLifecycle();
    return lifecycle.Run(kLifeCreateObjects) && lifecycle.Run(kLifeRestoreObjects);
}

// Parked textures go last, once the built-in ones are back in the cache.
void TermDrawing() {
    qvRenderTextureReleaseDefaults();
    qvRenderGetTextureCache().ReleaseParkedTextures();
}

void DestroyStateLayer() {
    const qvRenderLifecycle& lifecycle = qvRenderGetLifecycle();
    lifecycle.Run(kLifeInvalidateObjects);
    lifecycle.Run(kLifeDeleteObjects);
}

bool RestoreState() { return qvRenderGetLifecycle().Run(kLifeRestoreObjects); }

void ReleaseState() { qvRenderGetLifecycle().Run(kLifeInvalidateObjects); }

void MaterialSetup(const qvRenderResource& image, uint8_t* record) {
    qvRenderResolveModelShaders(qvRenderModel::FromBank(image, record));
    qvRenderRegisterMaterialImage(image);
}

void MaterialRelease(const qvRenderResource& image, uint8_t*) {
    qvRenderReleaseModelShaders();
    qvRenderUnregisterMaterialImage(image);
}

// The render lists' material layer: the material of the instances being drawn, applied in the pass of
// the scene being drawn. A material whose image cannot be found is drawn as it is: by its vertices'
// colours, with no shaders of its own, never with the pair the previous draw (a screen quad of an
// effect, say) left bound, nor with the lights of the material bound before (a movie's, whose bank may
// have been unloaded since).
bool ApplyListMaterial(const uint8_t* material) {
    uint8_t* body = const_cast<uint8_t*>(material);
    const qvRenderDrawState& state = qvRenderGetDrawState();
    qvRenderModel model;
    if (state.instance) {
        model = state.instance->ModelOf(body);
    }
    if (!model.Valid()) {
        model = qvRenderModelOfBody(body);
    }
    qvRenderPassState& pass = qvRenderCurrentPass();
    // The pass takes the scene's whole flag word: the scene's own bits must not read as pass bits (a mirror
    // scene's bit is meant as the reversed cull).
    static_assert(((kRenderSceneCopySource | kRenderSceneResolve) &
                   (kRenderPassCcwCull | kRenderPassNoDepthWrite | kRenderPassNoBlend | kRenderPassDepthOnly |
                    kRenderPassPremultiplied | kRenderPassMarksStencil)) == 0);
    pass.flags = state.scene ? state.scene->flags : 0;
    pass.vertexSlot = state.scene ? state.scene->passBytes[0] : 0;
    pass.pixelSlot = state.scene ? state.scene->passBytes[1] : 0;
    if (!model.Valid()) {
        qvRenderStateCache::SetVertexShaderCached(GfxShader{});
        qvRenderStateCache::SetPixelShaderCached(GfxShader{});
        qvRenderForgetCurrentMaterial();
        // Its stencil states still hold: a faded car drawn by its vertices' colours marks its pixels. Its
        // colours are laid over what is under them by their own alpha, whatever the material before it
        // left (a shadow receiver's multiply would blacken a faded car drawn into its cleared target).
        qvRenderMaterial::ApplyStencil(body);
        qvRenderMaterial::ApplyVertexColourBlend();
        return true;
    }
    return qvRenderMaterial::Apply(model);
}

// The geometry side's device objects: the instancing declarations and buffer after every reset, and
// everything it keeps on the device before a loss.
bool RestoreGeometryObjects() { return qvRenderInstancing::OnReset() && qvRenderPatchGridOnReset(); }

bool InvalidateGeometryObjects() {
    qvRenderInstancing::OnLost();
    qvRenderPatchGridOnLost();
    qvRenderReleaseDeclarations();
    return true;
}

bool ResetDeviceStateStep() {
    qvRenderStateCache::ResetDeviceState();
    return true;
}

}  // namespace

void qvRenderInstallDeviceLayer() {
    qvRenderDeviceOps& ops = qvRenderGetRenderer().ops;
    ops.createStateLayer = CreateStateLayer;
    ops.destroyStateLayer = DestroyStateLayer;
    ops.restoreState = RestoreState;
    ops.releaseState = ReleaseState;
    ops.initDrawing = InitDrawing;
    ops.termDrawing = TermDrawing;
    ops.materialSetup = MaterialSetup;
    ops.materialCacheClear = MaterialRelease;
    ops.applyMaterial = ApplyListMaterial;
    ops.stampStencil = qvRenderMaterial::StampStencil;
    ops.createTexture = qvRenderTextureInstallHook;
    ops.releaseTexture = qvRenderTextureUninstallHook;
    ops.releaseObject[kRenderRegistryTextures] = qvRenderTextureRegistryRelease;
    ops.restoreObject[kRenderRegistryTextures] = qvRenderTextureRegistryRestore;
    qvRenderGetLifecycle().Set(kLifeResetDeviceState, ResetDeviceStateStep);
    qvRenderGetLifecycle().Set(kLifeRestore1, RestoreGeometryObjects);
    qvRenderGetLifecycle().Set(kLifeInvalidate1, InvalidateGeometryObjects);
}

// The device layer in the renderer's hooks: what runs when the device is made, reset and destroyed.

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstancing.h"
#include "qvRender/qvRenderPatchGrid.h"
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
}

void MaterialRelease(const qvRenderResource&, uint8_t*) { qvRenderReleaseModelShaders(); }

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
    ops.createTexture = qvRenderTextureInstallHook;
    ops.releaseTexture = qvRenderTextureUninstallHook;
    ops.releaseObject[kRenderRegistryTextures] = qvRenderTextureRegistryRelease;
    ops.restoreObject[kRenderRegistryTextures] = qvRenderTextureRegistryRestore;
    qvRenderGetLifecycle().Set(kLifeResetDeviceState, ResetDeviceStateStep);
    qvRenderGetLifecycle().Set(kLifeRestore1, RestoreGeometryObjects);
    qvRenderGetLifecycle().Set(kLifeInvalidate1, InvalidateGeometryObjects);
}

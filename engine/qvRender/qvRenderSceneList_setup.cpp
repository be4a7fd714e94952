// What the library's Init and Term do for the scene side of the renderer: the render lists and the scene
// list carved from the arena, the default target of the back buffer, and the device hooks of primitives,
// batches and targets (each installed only where nothing else is).

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

void CreatePrimitive(uint8_t* body) { qvRenderPrimCreateBuffers(body); }
void ReleasePrimitive(void* body) { qvRenderPrimReleaseBuffers(static_cast<uint8_t*>(body)); }
void RestorePrimitive(void* body) { qvRenderPrimCreateBuffers(static_cast<uint8_t*>(body)); }
void ReleaseBatch(void* batch) { static_cast<qvRenderBatch*>(batch)->ReleaseBuffers(); }
void RestoreBatch(void* batch) { static_cast<qvRenderBatch*>(batch)->RestoreBuffers(); }

bool BindTargetSurface(const void* target, int32_t index) {
    const_cast<qvRenderTarget*>(static_cast<const qvRenderTarget*>(target))->Bind(index);
    return true;
}

uint8_t* TargetSourceTexture(const void* target) {
    const qvRenderTexture* texture = static_cast<const qvRenderTarget*>(target)->sourceTexture;
    return texture ? texture->bitmap : nullptr;
}

void ResolveTarget(const void* target) {
    const_cast<qvRenderTarget*>(static_cast<const qvRenderTarget*>(target))->ResolveToTexture(0);
}

void CopySourceIntoTarget(const void* target) {
    const_cast<qvRenderTarget*>(static_cast<const qvRenderTarget*>(target))->CopySource();
}

void InstallHooks(qvRenderDeviceOps& ops) {
    if (!ops.createPrimitiveBuffers && !ops.releasePrimitiveBuffers) {
        ops.createPrimitiveBuffers = CreatePrimitive;
        ops.releasePrimitiveBuffers = qvRenderPrimReleaseBuffers;
    }
    if (!ops.releaseObject[kRenderRegistryPrimitives] && !ops.restoreObject[kRenderRegistryPrimitives]) {
        ops.releaseObject[kRenderRegistryPrimitives] = ReleasePrimitive;
        ops.restoreObject[kRenderRegistryPrimitives] = RestorePrimitive;
    }
    if (!ops.releaseObject[kRenderRegistryBatches] && !ops.restoreObject[kRenderRegistryBatches]) {
        ops.releaseObject[kRenderRegistryBatches] = ReleaseBatch;
        ops.restoreObject[kRenderRegistryBatches] = RestoreBatch;
    }
    qvRenderTargetOps targetOps;
    targetOps.bindSurface = BindTargetSurface;
    targetOps.sourceTexture = TargetSourceTexture;
    targetOps.drawSource = CopySourceIntoTarget;
    targetOps.resolve = ResolveTarget;
    qvRenderStateCache::SetTargetOps(targetOps);
}

}  // namespace

uint64_t qvRenderSceneMemorySize(const qvRenderConfig& config) {
    return GetRenderListsMemorySize(config.renderLists) + qvRenderSceneList::GetMemorySize(config.sceneList) +
           qvRenderNodePool::MemorySize(sizeof(qvRenderInstance), config.instances) +
           qvRenderNodePool::MemorySize(sizeof(qvRenderInstanceNode), config.hierarchyNodes);
}

bool qvRenderSceneSetup(qvRender& library) {
    qvRenderer& renderer = qvRenderGetRenderer();
    InstallHooks(renderer.ops);
    qvRenderResetDrawState();
    qvRenderResetMaterialBinding();
    qvRenderResetLights();
    qvRenderDefaultLightInit();
    qvRenderArena& arena = qvRenderGetArena();
    qvRenderLibraryPools& pools = qvRenderGetPools();
    return qvRenderMakeDefaultTarget() && InitRenderLists(library.config.renderLists) &&
           qvRenderGetSceneList().Init(library.config.sceneList) &&
           pools.instances.Carve(arena, sizeof(qvRenderInstance), library.config.instances) &&
           pools.hierarchyNodes.Carve(arena, sizeof(qvRenderInstanceNode), library.config.hierarchyNodes);
}

// Before the device goes: what lives on it from this side goes first.
void qvRenderSceneTeardown() {
    qvRenderForgetGlobalResources();
    qvRenderForgetMaterialImages();
    qvRenderGetSceneList().Reset();
    qvRenderResetDrawState();
    TermRenderLists();
    qvRenderDeleteDefaultTarget();
    qvRenderCommonDepthRelease();
    qvRenderPrimForgetDeclarations();
    qvRenderPrimGeometryReset();
    qvRenderForgetFrameSwaps();
    qvRenderDefaultLightRemove();
    qvRenderResetMaterialBinding();  // the bound material belongs to images that go with the library
    // Cached declarations name objects of this device: a later device starts with an empty cache.
    qvRenderReleaseDeclarations();
    qvRenderClearDeclarationCache();
}

/*
 * Brings the render library up in one caller-supplied block of memory, draws its frames and takes
 * it down again. Init carves the node pools, passes, device tables, scene lists and default
 * material from a single arena in a fixed order, and a failure at any step after the alignment
 * check releases everything already made. The memory-size function adds up the same parts, so the
 * two have to change together. DrawFrame runs only while the library's state is ready, and chooses
 * between drawing, an undrawn pass over the scenes and giving up by the device's condition.
 */
#include "qvRender/qvRenderLibrary.h"

#include <mutex>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

qvRenderArena g_arena;
qvRenderLibraryPools g_pools;
// Built in arena memory, so it is valid only between a successful Init and ReleaseEverything.
qvRenderModel g_defaultMaterial;

// What a frame clears while there are no scenes to draw: the whole back buffer, opaque black.
constexpr qvRenderViewportClear kFrameClear{0.0f, 0.0f, 1.0f, 1.0f, 0x7, {0, 0, 0, 255}};

// Ties a pool to the config field that gives its node count, through member pointers, so that
// sizing and carving walk one table. A pool added to kSetPools is handled by both.
struct PoolShare {
    qvRenderNodePool qvRenderLibraryPools::*pool;
    uint32_t qvRenderConfig::*count;
    uint32_t nodeSize;
};

// The list pools of instance and resource sets, in carving order.
const PoolShare kSetPools[] = {
    {&qvRenderLibraryPools::instanceSetModelNodes, &qvRenderConfig::instanceSetModelNodes, kRenderListNodeSize},
    {&qvRenderLibraryPools::instanceSetTextureNodes, &qvRenderConfig::instanceSetTextureNodes, kRenderListNodeSize},
    {&qvRenderLibraryPools::resourceSetModelNodes, &qvRenderConfig::resourceSetModelNodes, kRenderListNodeSize},
    {&qvRenderLibraryPools::resourceSetTextureNodes, &qvRenderConfig::resourceSetTextureNodes, kRenderListNodeSize},
    {&qvRenderLibraryPools::resourceSetAnimationNodes, &qvRenderConfig::resourceSetAnimationNodes,
     kRenderListNodeSize},
};

// The device, the graphics system and every carved table go.
void ReleaseEverything() {
    qvRenderer& renderer = qvRenderGetRenderer();
    qvRenderGetLifecycle().Run(kLifeTerminate);
    qvRenderSceneTeardown();
    if (renderer.device) {
        renderer.DestroyDevice();
        renderer.ReleaseDevice();
    }
    if (renderer.system) {
        renderer.system->Release();
        renderer.system = nullptr;
    }
    g_pools = qvRenderLibraryPools{};
    g_defaultMaterial = qvRenderModel{};
    qvRenderGetPassRegistry().Reset();
    g_arena.Clear();
}

// Undoes a partial Init and reports state 1.
int32_t FailInit(qvRender& library, const char* step) {
    QV_LOG_ERR(library, "qvRender::Init: %s", step);
    ReleaseEverything();
    library.state = QV_RENDER_INIT_FAILED;
    return library.state;
}

}  // namespace

qvRenderArena& qvRenderGetArena() { return g_arena; }
qvRenderLibraryPools& qvRenderGetPools() { return g_pools; }

namespace {
// One lock serves every shared pool, so calls on different pools also wait for each other. It
// protects a pool only against callers that use the two functions below, not against a direct Take
// or Give.
std::mutex g_sharedPoolLock;
}  // namespace

void* qvRenderTakeShared(qvRenderNodePool& pool) {
    std::lock_guard<std::mutex> hold(g_sharedPoolLock);
    return pool.Take();
}

void qvRenderGiveShared(qvRenderNodePool& pool, void* node) {
    std::lock_guard<std::mutex> hold(g_sharedPoolLock);
    pool.Give(node);
}
const qvRenderModel& qvRenderGetDefaultMaterial() { return g_defaultMaterial; }

namespace {

// The material the shader lookup falls back to with its own permutation, built in the arena.
bool BuildDefaultMaterial() {
    const uint32_t size = qvRenderMaterialGetSize(kRenderDefaultMaterialParameters, kRenderDefaultMaterialData);
    uint8_t* memory = static_cast<uint8_t*>(g_arena.Alloc(size));
    if (!memory) {
        return false;
    }
    g_defaultMaterial = qvRenderMaterialBuild(memory, size, KeyLow(kRenderFamilyDefault), KeyHigh(kRenderFamilyDefault),
                                              1, kRenderDefaultMaterialParameters, kRenderDefaultMaterialData, 0);
    return g_defaultMaterial.Valid();
}

}  // namespace

// Summed in 64 bits, so large node counts in the config do not wrap the total. Anything new that
// Init carves from the arena needs its term here, or an arena of exactly this size runs out.
uint64_t qvRenderLibraryMemorySize(const qvRenderConfig& config) {
    uint64_t bytes = qvRenderer::GetMemorySize(config);
    for (const PoolShare& share : kSetPools) {
        bytes += qvRenderNodePool::MemorySize(share.nodeSize, config.*share.count);
    }
    bytes += qvRenderNodePool::MemorySize(kRenderObjectNodeSize, config.objectNodes);
    bytes += qvRenderNodePool::MemorySize(kRenderObjectNodeSize, config.objectNodes2);
    bytes += qvRenderMaterialGetSize(kRenderDefaultMaterialParameters, kRenderDefaultMaterialData);
    bytes += qvRenderPassRegistry::MemorySize(config.passBinderCapacity);
    return bytes + qvRenderSceneMemorySize(config);
}

int32_t qvRenderLibraryInit(qvRender& library) {
    const qvRenderConfig& config = library.config;
    // Tested before anything is carved, so this failure returns with its own state and has nothing
    // to release.
    if (reinterpret_cast<uintptr_t>(config.arenaStart) % kRenderArenaGranule != 0) {
        QV_LOG_ERR(library, "qvRender::Init arena %p is not %u-byte aligned", static_cast<void*>(config.arenaStart),
                   kRenderArenaGranule);
        library.state = QV_RENDER_ARENA_MISALIGNED;
        return library.state;
    }
    // Set ahead of the steps; FailInit replaces it if one of them fails.
    library.state = QV_RENDER_READY;
    g_arena.Set(config.arenaStart, config.arenaSize);
    if (!g_pools.objectNodes[0].Carve(g_arena, kRenderObjectNodeSize, config.objectNodes) ||
        !g_pools.objectNodes[1].Carve(g_arena, kRenderObjectNodeSize, config.objectNodes2)) {
        return FailInit(library, "the arena cannot hold the render-object list nodes");
    }
    if (!qvRenderGetPassRegistry().SetupPool(g_arena, config.passBinderCapacity)) {
        return FailInit(library, "the arena cannot hold the effect passes");
    }
    if (!qvRenderGetLifecycle().Run(kLifeInitialise)) {
        return FailInit(library, "the render module cannot be set up");
    }
    qvRenderer& renderer = qvRenderGetRenderer();
    renderer.system = GfxCreateSystem(config.backend);
    if (!renderer.system) {
        // The graphics system's own error text serves as the step name in the log.
        return FailInit(library, GfxLastError());
    }
    if (!renderer.CreateDevice(config, g_arena)) {
        return FailInit(library, "no device");
    }
    if (!qvRenderSceneSetup(library)) {
        return FailInit(library, "the render lists and the scene list cannot be set up");
    }
    for (const PoolShare& share : kSetPools) {
        if (!(g_pools.*share.pool).Carve(g_arena, share.nodeSize, config.*share.count)) {
            return FailInit(library, "the arena cannot hold the instance and resource set lists");
        }
    }
    if (!BuildDefaultMaterial()) {
        return FailInit(library, "the arena cannot hold the default material");
    }
    // Reached only when every step has succeeded.
    library.initOnce = true;
    return library.state;
}

// A drawn frame without scenes is the cleared back buffer.
void qvRenderLibraryDrawScenes(bool draw) {
    qvRenderer& renderer = qvRenderGetRenderer();
    // With no scenes nothing else would clear the back buffer, so it is cleared here. When `draw`
    // is false the clear is skipped, but the scene pass below still runs.
    if (draw && qvRenderGetSceneList().scenes.count == 0) {
        renderer.BeginViewport(kFrameClear, renderer.ScreenWidth(), renderer.ScreenHeight());
    }
    qvRenderDrawScenes(draw);
}

// Any state other than ready is returned at once, without touching the device.
int32_t qvRenderLibraryDrawFrame(qvRender& library, bool present) {
    if (library.state != QV_RENDER_READY) {
        return library.state;
    }
    qvRenderer& renderer = qvRenderGetRenderer();
    switch (renderer.CheckDevice()) {
    case QV_RENDER_DEVICE_USABLE:
        // The hook runs before the scenes are drawn, and only in frames where the device is
        // usable.
        if (library.config.frameHook) {
            library.config.frameHook(nullptr);
        }
        qvRenderLibraryDrawScenes(present);
        renderer.EndScene(present);
        if (present) {
            renderer.Present();
        }
        renderer.UnbindAll();
        // Counts frames that were not presented too: three calls with one presented add 3 here and
        // 1 to framesPresented.
        ++library.framesDrawn;
        library.framesPresented += present ? 1 : 0;
        break;
    // The scenes are still run, without drawing, and nothing is ended or presented. The state
    // stays ready, so the next call checks the device again and drawing resumes once it is usable.
    case QV_RENDER_DEVICE_LOST:
        qvRenderLibraryDrawScenes(false);
        break;
    default:
        QV_LOG_ERR(library, "qvRender::DrawFrame: the device failed");
        // Unlike a lost device this lasts: later calls return this state at the top and do not
        // check the device again.
        library.state = QV_RENDER_DEVICE_UNUSABLE;
        break;
    }
    return library.state;
}

void qvRenderLibraryTerm(qvRender& library) {
    ReleaseEverything();
    library.state = QV_RENDER_READY;
}

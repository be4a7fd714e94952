#include "flash/FlashPictureCache.h"

#include "flash/FlashMovieBatch.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kClearTargetAndDepth = 0x3;
// The layers' batch starts at this room and doubles past what a frame asks for.
constexpr int32_t kFirstSubBatches = 64;
constexpr int32_t kFirstVertices = 1024;

FlashPictureCache* g_caches = nullptr;

}  // namespace

FlashPictureCache::FlashPictureCache() {
    clear.clearFlags = kClearTargetAndDepth;  // transparent black, depth at its far value
    nextCache = g_caches;
    if (g_caches) {
        g_caches->previousCache = this;
    }
    g_caches = this;
}

FlashPictureCache::~FlashPictureCache() {
    Release();
    if (previousCache) {
        previousCache->nextCache = nextCache;
    } else {
        g_caches = nextCache;
    }
    if (nextCache) {
        nextCache->previousCache = previousCache;
    }
}

void FlashPictureCache::ReleaseAll() {
    for (FlashPictureCache* c = g_caches; c; c = c->nextCache) {
        c->Release();
    }
}

bool FlashPictureCache::StaticTexture(uint32_t handle) {
    return handle == kFlashPlainTexture || handle == kFlashMaskTexture || FlashMaterialOf(handle) != nullptr;
}

void FlashPictureCache::Release() {
    if (sceneSet) {
        scene.Destroy();
        sceneSet = false;
    }
    composite.Release();
    qvRenderHelper::ReleaseBatch(layers);
    layerSubBatches = layerVertices = 0;
    if (target.target) {
        qvRenderHelper::DestroyRenderTarget(target);
    }
    width = height = 0;
    queued = false;
}

bool FlashPictureCache::Make(uint32_t w, uint32_t h) {
    Release();
    ++generation;
    // The back buffer's depth serves: the pictures are drawn before any pass of the frame, each clearing
    // it first, and every pass that tests depth on the back buffer clears it before.
    if (!qvRenderHelper::CreateRenderTarget(target, w, h, kRenderFormatA8R8G8B8, 0, kRenderTargetSharedDepth,
                                            "FlashPicture", 1, 0, false) ||
        !composite.Create(kRender2DComposite, target.bitmap)) {
        Release();
        return false;
    }
    targets[0] = target.target;
    // At the head of the scene list: drawn before every pass of the frame, the 2-D one among them.
    if (!scene.Setup(nullptr, &clear, targets, kRenderPassPremultiplied, "FlashPicture", 0, false, nullptr)) {
        Release();
        return false;
    }
    sceneSet = true;
    scene.word = 1;  // screen units, as the 2-D pass draws
    scene.enabled = 0;
    width = w;
    height = h;
    deviceTexture = qvRenderBitmap::DeviceTexture(target.bitmap).id;
    return true;
}

bool FlashPictureCache::Prepare() {
    const qvRenderTarget* screen = qvRenderGetDefaultTarget();
    if (!FlashGet2DScene() || !screen || screen->width == 0 || screen->height == 0) {
        return false;
    }
    if (sceneSet && width == screen->width && height == screen->height) {
        // A device texture made again (after a lost device) holds no picture.
        const uint32_t texture = qvRenderBitmap::DeviceTexture(target.bitmap).id;
        if (texture != deviceTexture) {
            deviceTexture = texture;
            ++generation;
        }
        return true;
    }
    if (Make(screen->width, screen->height)) {
        return true;
    }
    if (!refusedLogged) {
        QV_LOG_WARN(g_gameLibrary, "FlashPictureCache: no picture of %u x %u: the movie draws every primitive",
                    screen->width, screen->height);
        refusedLogged = true;
    }
    return false;
}

void FlashPictureCache::BeginFrame() {
    queued = false;
    if (sceneSet) {
        scene.enabled = 0;
    }
}

qvRenderBatch* FlashPictureCache::LayersBatch(int32_t subBatches, int32_t vertices) {
    if (!sceneSet) {
        return nullptr;
    }
    if (layers.memory && subBatches <= layerSubBatches && vertices <= layerVertices) {
        return &layers;
    }
    int32_t s = layerSubBatches > 0 ? layerSubBatches : kFirstSubBatches;
    int32_t v = layerVertices > 0 ? layerVertices : kFirstVertices;
    while (s < subBatches) {
        s *= 2;
    }
    while (v < vertices) {
        v *= 2;
    }
    qvRenderHelper::ReleaseBatch(layers);
    layerSubBatches = layerVertices = 0;
    if (v > kRenderBatchMaxVertices16 ||
        !qvRenderHelper::CreateBatch(layers, s, v, 0, &kFlashBatchFormat, false, true, "FlashPicture")) {
        return nullptr;
    }
    layerSubBatches = s;
    layerVertices = v;
    return &layers;
}

void FlashPictureCache::Redraw() {
    if (!sceneSet || queued || !layers.memory) {
        return;
    }
    queued = scene.AddBatch(&layers, true);
    scene.enabled = queued ? 1 : 0;
    redraws += queued ? 1 : 0;
}

/*
 * Makes device textures for bitmap chunks and keeps released managed 2D ones for reuse. A fixed
 * array of nodes is threaded through three lists: a node leaves spare when a new managed texture
 * is tracked, sits in inUse while a chunk holds it, and moves to parked on release. A later
 * request with an equal description takes the parked texture back instead of asking the device.
 * Cube and volume textures, and 2D ones outside the managed pool, go through no list. The lock
 * guards the lists and must allow the same thread to take it again, since ReleaseParkedTextures
 * calls ReturnParkedNodes while holding it.
 */
#include "qvRender/qvRenderTextureCache.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

GfxDevice* Device() { return qvRenderGetRenderer().device; }

}  // namespace

qvRenderTextureCache& qvRenderGetTextureCache() {
    static qvRenderTextureCache cache;
    return cache;
}

qvRenderTextureCache::qvRenderTextureCache() { Reset(); }

// Rebuilds the bookkeeping only: textures the nodes held are forgotten, not released to the
// device.
void qvRenderTextureCache::Reset() {
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; i < kNodes; ++i) {
        nodes[i] = Node{};
        nodes[i].next = i + 1 < kNodes ? &nodes[i + 1] : nullptr;
    }
    spare = &nodes[0];
    inUse = nullptr;
    parked = nullptr;
}

// Flags are tested in order: dynamic, render target, managed, system memory; managed without any.
GfxTextureDesc qvRenderTextureCache::Describe(const uint8_t* chunk) {
    const uint32_t flags = qvRenderBitmap::Flags(chunk);
    GfxTextureDesc desc;
    desc.width = qvRenderBitmap::Width(chunk);
    desc.height = qvRenderBitmap::Height(chunk);
    desc.levels = qvRenderBitmap::MipCount(chunk);
    desc.format = qvRenderFormatToDevice(qvRenderBitmap::Format(chunk));
    // Such formats reach the device as A8R8G8B8 whatever the mapping above gave.
    if (qvRenderTextureDecodedOnUpload(qvRenderBitmap::Format(chunk))) {
        desc.format = kGfxFormatA8R8G8B8;
    }
    // The first match wins, so a chunk flagged both dynamic and render target becomes dynamic.
    if (flags & kBitmapDynamic) {
        desc.usage = kGfxUsageDynamic;
        desc.pool = kGfxPoolDefault;
    } else if (flags & kBitmapRenderTarget) {
        desc.usage = kGfxUsageRenderTarget;
        desc.pool = kGfxPoolDefault;
    } else if (flags & kBitmapUploadAtCreate) {
        desc.pool = kGfxPoolManaged;
    } else if (flags & kBitmapSystemMemory) {
        desc.pool = kGfxPoolSystemMemory;
    }
    if (flags & kBitmapAutoMips) {
        desc.usage |= kGfxUsageAutoGenMipmap;
    }
    return desc;
}

// Walks the links rather than the nodes, so removing the head needs no special case. Gives null
// when the node is not on the list.
qvRenderTextureCache::Node* qvRenderTextureCache::Unlink(Node** list, Node* node) {
    for (Node** link = list; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return node;
        }
    }
    return nullptr;
}

// A missing device takes the same path as a refusal: the chunk is given an empty handle, so it
// never keeps a stale one.
GfxTexture qvRenderTextureCache::Make(uint8_t* chunk, const GfxTextureDesc& desc) {
    qvRenderBitmap::SetUploaded(chunk, false);
    GfxTexture texture;
    GfxDevice* device = Device();
    const GfxResult result = device ? device->CreateTexture(desc, &texture) : kGfxInvalidCall;
    if (result != kGfxOk) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderTexture: the device refused a texture of %dx%dx%d, %d levels, "
                   "format %d (%d): %s", desc.width, desc.height, desc.depth, desc.levels, desc.format,
                   static_cast<int>(result), GfxLastError());
        texture = GfxTexture{};
    }
    qvRenderBitmap::SetDeviceTexture(chunk, texture);
    return texture;
}

GfxTexture qvRenderTextureCache::CreateTexture2D(uint8_t* chunk) {
    qvSysMutexLock hold(lock);
    const GfxTextureDesc desc = Describe(chunk);
    if (desc.pool == kGfxPoolManaged) {
        for (Node* node = parked; node; node = node->next) {
            // The whole description must match: a parked 256x256 texture does not serve a 256x128
            // request.
            if (node->desc == desc) {
                Unlink(&parked, node);
                node->state = kInUse;
                node->next = inUse;
                inUse = node;
                // The texture still holds its former chunk's pixels, so this chunk must count as
                // not uploaded.
                qvRenderBitmap::SetUploaded(chunk, false);
                qvRenderBitmap::SetDeviceTexture(chunk, node->texture);
                return node->texture;
            }
        }
    }
    const GfxTexture texture = Make(chunk, desc);
    // With no spare node left the texture is still handed out, just untracked; its release then
    // goes straight to the device.
    if (texture.id != 0 && desc.pool == kGfxPoolManaged && spare) {
        Node* node = spare;
        spare = node->next;
        node->desc = desc;
        node->texture = texture;
        node->state = kInUse;
        node->next = inUse;
        inUse = node;
    }
    return texture;
}

void qvRenderTextureCache::ReleaseTexture2D(uint8_t* chunk) {
    qvSysMutexLock hold(lock);
    const GfxTexture texture = qvRenderBitmap::DeviceTexture(chunk);
    // A second release of the same chunk ends here, because the first one emptied its handle.
    if (texture.id == 0) {
        return;
    }
    qvRenderBitmap::SetDeviceTexture(chunk, GfxTexture{});
    // Tracked textures are parked with the device texture alive; one not found here is released
    // below.
    for (Node* node = inUse; node; node = node->next) {
        if (node->texture.id == texture.id) {
            Unlink(&inUse, node);
            node->state = kParked;
            node->next = parked;
            parked = node;
            return;
        }
    }
    if (GfxDevice* device = Device()) {
        device->ReleaseTexture(texture);
    }
}

GfxTexture qvRenderTextureCache::CreateCubeTexture(uint8_t* chunk) {
    GfxTextureDesc desc;
    desc.type = kGfxTextureCube;
    // Cube faces are square, so the chunk's width serves for both sides.
    desc.width = desc.height = qvRenderBitmap::Width(chunk);
    desc.levels = qvRenderBitmap::MipCount(chunk);
    desc.format = qvRenderTextureDecodedOnUpload(qvRenderBitmap::Format(chunk))
                      ? kGfxFormatA8R8G8B8
                      : qvRenderFormatToDevice(qvRenderBitmap::Format(chunk));
    return Make(chunk, desc);
}

GfxTexture qvRenderTextureCache::CreateVolumeTexture(uint8_t* chunk) {
    GfxTextureDesc desc;
    desc.type = kGfxTextureVolume;
    desc.width = qvRenderBitmap::Width(chunk);
    desc.height = qvRenderBitmap::Height(chunk);
    desc.depth = qvRenderBitmap::Depth(chunk);
    desc.levels = qvRenderBitmap::MipCount(chunk);
    desc.format = qvRenderFormatToDevice(qvRenderBitmap::Format(chunk));
    return Make(chunk, desc);
}

// The device releases come first because returning the nodes wipes their texture handles.
void qvRenderTextureCache::ReleaseParkedTextures() {
    qvSysMutexLock hold(lock);
    if (GfxDevice* device = Device()) {
        for (Node* node = parked; node; node = node->next) {
            device->ReleaseTexture(node->texture);
        }
    }
    ReturnParkedNodes();
}

// Makes no device call; used alone, it drops the parked handles without releasing them.
void qvRenderTextureCache::ReturnParkedNodes() {
    qvSysMutexLock hold(lock);
    while (parked) {
        Node* node = parked;
        parked = node->next;
        node->texture = GfxTexture{};
        node->state = kSpare;
        node->next = spare;
        spare = node;
    }
}

// Does nothing for a node that is not parked.
void qvRenderTextureCache::UnlinkParked(Node* node) {
    qvSysMutexLock hold(lock);
    Unlink(&parked, node);
}

// Counts by walking the list under the lock, so the result may be out of date once it is returned.
int32_t qvRenderTextureCache::Count(NodeState state) const {
    qvSysMutexLock hold(lock);
    const Node* list = state == kSpare ? spare : (state == kInUse ? inUse : parked);
    int32_t n = 0;
    for (; list; list = list->next) {
        ++n;
    }
    return n;
}

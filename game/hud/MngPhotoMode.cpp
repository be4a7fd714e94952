/*
 * Makes and frees a texture, its image memory and the render target drawing into it, all kept in
 * one capture object. Creation goes from size to memory, header, texture and target, each step
 * needing the one before, and a single test of the target decides between success and cleanup.
 * Creation starts by destroying what the object held, so an object can be used again.
 */
#include "hud/MngPhotoMode.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr char kCaptureName[] = "LOADBUFF";
constexpr uint32_t kCaptureFlags = kBitmapRenderTarget;
constexpr size_t kAlignment = 16;

}  // namespace

bool MngPhotoMode::CreateRenderTarget(PhotoCaptureBuffer& capture, int32_t width, int32_t height, int32_t format) {
    // Done before the size is tested: a refused size also leaves the object empty.
    DestroyRenderTarget(capture);
    QV_GUARD_RET(g_gameLibrary, width > 0 && height > 0, false, "MngPhotoMode::CreateRenderTarget: %dx%d", width,
                 height);
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t size = qvRenderTextureGetSize(w, h, 1, 1, format, kCaptureFlags);
    capture.image = size ? static_cast<uint8_t*>(qvMemAllocAligned(size, kAlignment)) : nullptr;
    uint8_t* image = capture.image ? qvRenderTextureBuildHeader(capture.image, size, w, h, 1, 1, format, kCaptureFlags,
                                                                kCaptureName)
                                   : nullptr;
    if (image && qvRenderResource::Load2DB(capture.texture, image, size) && capture.texture.bitmap) {
        capture.target = qvRenderTarget::CreateFromTexture(&capture.texture, 0);
    }
    if (!capture.target) {
        QV_LOG_ERR(g_gameLibrary, "MngPhotoMode::CreateRenderTarget: \"%s\" of %dx%d in format %d could not be made",
                   kCaptureName, width, height, format);
        DestroyRenderTarget(capture);
        return false;
    }
    capture.width = width;
    capture.height = height;
    capture.format = format;
    return true;
}

void MngPhotoMode::DestroyRenderTarget(PhotoCaptureBuffer& capture) {
    // The order runs against that of creation: the target before its texture, and the image memory
    // after the texture built on it. Clearing each field lets the call be repeated, and it also
    // serves a creation that stopped halfway.
    qvRenderTarget::Delete(capture.target);
    capture.target = nullptr;
    if (capture.texture.Root()) {
        capture.texture.Unload();
    }
    capture.texture.bitmap = nullptr;
    qvMemFree(capture.image);
    capture.image = nullptr;
    capture.width = capture.height = capture.format = 0;
}

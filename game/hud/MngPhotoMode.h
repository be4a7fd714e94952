#pragma once
// The photo mode's capture objects: a render-target texture ("LOADBUFF") with its image memory and
// the render target drawing into it. The photo screens and the album show pictures through them.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvRender/qvRender.h"

struct PhotoCaptureBuffer {
    qvRenderTexture texture;
    uint8_t* image = nullptr;
    qvRenderTarget* target = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;

    bool Made() const { return target != nullptr; }
};

// "MngPhotoMode": the photo mode of the driving modes. Its screens are not built yet: the manager holds
// its place in FREE RIDE's list, and the capture objects are made through it.
class MngPhotoMode : public MngBase {
public:
    const char* GetName() override { return "MngPhotoMode"; }
    // The render-target texture "LOADBUFF" of that size and engine format inside the capture object;
    // false (logged, nothing kept) when the memory or the device refuses it.
    static bool CreateRenderTarget(PhotoCaptureBuffer& capture, int32_t width, int32_t height, int32_t format);
    static void DestroyRenderTarget(PhotoCaptureBuffer& capture);
};

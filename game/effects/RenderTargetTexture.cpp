/*
 * Makes and removes a named texture together with the render target that draws into it. Create
 * drops any earlier pair, makes the texture, then the target, and undoes both on failure, so
 * `target` is set only while the pair is whole.
 */
#include "effects/RenderTargetTexture.h"

#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderTarget.h"

namespace {
constexpr uint32_t kRenderTargetTextureFlags = 0x200;  // the "BMAP" flag of a render-target texture
}

bool CRenderTargetTexture::Create(uint32_t width, uint32_t height, int32_t format, int32_t targetFormat,
                                  const char* name) {
    Destroy();
    if (!qvRenderHelper::CreateTexture(*this, width, height, 1, 1, format, kRenderTargetTextureFlags, name)) {
        return false;
    }
    separateTarget = TextureFormat() != targetFormat;
    if (separateTarget) {
        target = qvRenderTarget::Create(width, height, targetFormat, 0, kRenderTargetSharedDepth);
        // A target that cannot be tied to the texture is deleted at once, so the shared check
        // below treats it as not made.
        if (target && !qvRenderTarget::AttachTexture(target, this)) {
            qvRenderTarget::Delete(target);
            target = nullptr;
        }
    } else {
        target = qvRenderTarget::CreateFromTexture(this, kRenderTargetSharedDepth);
    }
    if (!target) {
        Destroy();
        return false;
    }
    return true;
}

void CRenderTargetTexture::Destroy() {
    // The target goes first, since it draws into the texture.
    if (target) {
        qvRenderTarget::Delete(target);
        target = nullptr;
    }
    if (imageBuffer || Root()) {
        qvRenderHelper::DestroyTexture(*this);
    }
    bitmap = nullptr;  // its chunk went with the image
    separateTarget = false;
}

int32_t CRenderTargetTexture::TextureFormat() const {
    return bitmap ? qvRenderBitmap::Format(bitmap) : kRenderTargetFormatUnset;
}

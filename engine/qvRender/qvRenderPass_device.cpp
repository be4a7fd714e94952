// What the passes ask of the device, the shader registry and the textures.

#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderPassLocal.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"

GfxDevice* PassDevice() { return qvRenderGetRenderer().device; }

qvRenderShaderRecord* PassFindShader(uint64_t key) { return qvRenderGetShaderRegistry().FindShader(key); }

// Takes the address of the caller's pointer so the pointer itself is nulled after the release; a
// second call finds null and does nothing.
void PassReleaseShader(qvRenderShaderRecord** record) {
    if (*record) {
        (*record)->Release();
        *record = nullptr;
    }
}

uint8_t* PassTextureBitmap(qvRenderTexture* texture) { return texture ? texture->bitmap : nullptr; }

uint8_t* PassTargetBitmap(const qvRenderTarget* target) {
    return PassTextureBitmap(qvRenderTarget::GetTexture(target));
}

qvRenderTarget* PassImage(int32_t image, qvRenderTarget* input, qvRenderTarget* output, qvRenderTarget* const* temps) {
    switch (image) {
    case kPassImageInput: return input;
    case kPassImageOutput: return output;
    // Temps are numbered from kPassImageTemp0 up, so kPassImageTemp0 + 2 gives temps[2]. The
    // length of the array is not known here: the caller has to keep the number within it.
    default: return image >= kPassImageTemp0 && temps ? temps[image - kPassImageTemp0] : nullptr;
    }
}

/*
 * Builds the materials for screen overlays and writes their fixed-function states by kind. Create
 * makes a material image in memory the object owns, applies the template, installs the image
 * through the bank and only then links a texture to its slot. Release takes this down again and
 * also cleans up after a failed step, so a failed Create leaves the object empty.
 */
#include "qvRender/qvRender2D.h"

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint8_t kDepthLessEqual = 0;  // depth mode indices
constexpr uint8_t kDepthAlways = 2;
constexpr uint8_t kDepthWriteOn = 0;
constexpr uint8_t kDepthWriteOff = 2;
constexpr uint8_t kCullNone = 3;
constexpr uint8_t kAlphaTestOff = 1;
constexpr uint8_t kBlendOne = 2;
constexpr uint8_t kBlendSourceAlpha = 5;
constexpr uint8_t kBlendInverseSourceAlpha = 6;
constexpr uint8_t kBlendAdd = 1;
constexpr uint8_t kNoColourWrites = 0xF;
constexpr uint32_t kTemplateSlots = 1;
constexpr size_t kImageAlignment = 16;

}  // namespace

void qvRender2DApplyTemplate(uint8_t* body, int32_t kind) {
    if (!body || kind < 0 || kind >= kRender2DKindCount) {
        return;
    }
    const bool mask = kind == kRender2DMask;
    qvSysWriteLE16(body + kMaterialShaderVariant, kRender2DList);
    body[kMaterialDepthMode] = mask ? kDepthAlways : kDepthLessEqual;
    body[kMaterialDepthWrite] = mask ? kDepthWriteOn : kDepthWriteOff;
    body[kMaterialCull] = kCullNone;
    body[kMaterialFill] = 0;
    body[kMaterialAlphaTest] = kAlphaTestOff;
    // A composite source already has its colour multiplied by alpha: half-transparent white is
    // stored as 0.5, and blending by source alpha would darken it to 0.25.
    body[kMaterialSrcBlend] = kind == kRender2DComposite ? kBlendOne : kBlendSourceAlpha;
    body[kMaterialDestBlend] = kBlendInverseSourceAlpha;
    body[kMaterialBlendOp] = mask ? kRenderBlendOff : kBlendAdd;
    // The field holds the channels kept from being written, so 0 lets all of them through.
    body[kMaterialColourWriteMask] = mask ? kNoColourWrites : 0;
    body[kMaterialStencilMode] = 0;
}

bool qvRender2DMaterial::Create(int32_t which, uint8_t* bitmap) {
    // Comes before the kind is checked, so even a call with a bad kind drops the material held
    // until then.
    Release();
    QV_GUARD_RET(qvRenderGetLibrary(), which >= 0 && which < kRender2DKindCount, false,
                 "qvRender2DMaterial::Create: kind %d, 0..kRender2DKindCount (%d)", which, kRender2DKindCount);
    const uint32_t size = qvRenderMaterialGetSize(0, 0);
    image = static_cast<uint8_t*>(qvMemAllocAligned(size, kImageAlignment));
    if (!image) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRender2DMaterial::Create: no memory for %u bytes", size);
        return false;
    }
    const qvRenderModel built = qvRenderMaterialBuild(image, size, KeyLow(kRenderFamilyDefault),
                                                      KeyHigh(kRenderFamilyDefault), kTemplateSlots, 0, 0, 0);
    uint8_t* layer = built.Valid() ? built.GetObject(0).GetMesh(0) : nullptr;
    if (!layer) {
        Release();
        return false;
    }
    qvRender2DApplyTemplate(built.body, which);
    uint8_t* slot = layer + kLayerSlots;
    qvSysWriteLE32(slot + kSlotHash, KeyLow(kRenderWhiteKey));
    qvSysWriteLE32(slot + kSlotHash + 4, KeyHigh(kRenderWhiteKey));
    if (!qvRenderResource::Load2DM(bank, built.space.image.base, built.space.image.size)) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRender2DMaterial::Create: the image of kind %d is refused", which);
        Release();
        return false;
    }
    // The bank is asked where the installed body and layer are, because the handle must be written
    // there. The built pointers serve only if it gives no valid model.
    const qvRenderModel installed = qvRenderModel::FromBank(bank, built.body);
    body = installed.Valid() ? installed.body : built.body;
    // Installing clears the links an image holds: the texture is linked afterwards.
    uint8_t* installedLayer = installed.Valid() ? installed.GetObject(0).GetMesh(0) : layer;
    uint8_t* texture = bitmap ? bitmap : qvRenderTextureWhite();
    // The texture's stored link goes in and the resulting handle is written back to it, so the
    // next material made with this texture passes that handle on.
    const uint32_t handle = qvRenderTextureLinks().Acquire(texture, qvSysReadLE32(texture + kBitmapLink));
    qvSysWriteLE32(texture + kBitmapLink, handle);
    qvSysWriteLE32(installedLayer + kLayerSlots + kSlotTexture, handle);
    kind = which;
    return true;
}

uint8_t* qvRender2DMaterial::Texture() const {
    return body ? qvRenderModel::FromBank(bank, body).GetMeshLayer(0, 0) : nullptr;
}

void qvRender2DMaterial::Release() {
    // The bank lets go first, because it was loaded from the image memory freed below.
    if (bank.Root()) {
        bank.Unload();
        bank.Detach();
    }
    qvMemFree(image);
    image = nullptr;
    body = nullptr;
    kind = -1;
}

#include "flash/FlashTextures.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// Blended drawing: source alpha, inverse source alpha, add (bytes 24..26 of the material settings).
constexpr uint8_t kBlendSource = 5, kBlendDestination = 6, kBlendAdd = 1;
constexpr uint32_t kMaterialBlendBytes = 24;

struct Slot {
    qvRenderTexture* texture = nullptr;
    uint8_t* materialMemory = nullptr;
    qvRenderModel material;
};
Slot g_slots[kFlashTextureSlots];

// A one-texture material of the renderer's default family (vertex colour times texture), blended, its
// slot linked to the texture.
qvRenderModel BuildMaterial(qvRenderTexture& texture, uint8_t*& memory) {
    const uint32_t size = qvRenderMaterialGetSize(0, 0);
    memory = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
    if (!memory) {
        return {};
    }
    const uint32_t familyLow = static_cast<uint32_t>(kRenderFamilyDefault);
    const uint32_t familyHigh = static_cast<uint32_t>(kRenderFamilyDefault >> 32);
    qvRenderModel model = qvRenderMaterialBuild(memory, size, familyLow, familyHigh, 1, 0, 0, 0);
    uint8_t* layer = model.Valid() ? model.GetObject(0).GetMesh(0) : nullptr;
    if (!layer || !texture.bitmap) {
        qvMemFree(memory);
        memory = nullptr;
        return {};
    }
    model.body[kMaterialBlendBytes] = kBlendSource;
    model.body[kMaterialBlendBytes + 1] = kBlendDestination;
    model.body[kMaterialBlendBytes + 2] = kBlendAdd;
    qvRenderLinkTable& links = qvRenderTextureLinks();
    uint32_t link = links.Find(texture.bitmap);
    if (!link) {
        link = links.Acquire(texture.bitmap);
    }
    qvSysWriteLE32(layer + kLayerSlots, kSlotTexture, link);
    return model;
}

}  // namespace

uint32_t FlashRegisterTexture(qvRenderTexture* texture) {
    if (!texture) {
        return 0;
    }
    for (int32_t i = 0; i < kFlashTextureSlots; ++i) {
        if (!g_slots[i].texture) {
            g_slots[i].texture = texture;
            return static_cast<uint32_t>(i + 1);
        }
    }
    QV_LOG_ERR(g_gameLibrary, "FlashRegisterTexture: all %d slots (kFlashTextureSlots) are taken", kFlashTextureSlots);
    return 0;
}

void FlashReleaseTexture(uint32_t handle) {
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots)) {
        Slot& slot = g_slots[handle - 1];
        qvMemFree(slot.materialMemory);
        slot = Slot{};
    }
}

qvRenderTexture* FlashTextureOf(uint32_t handle) {
    return handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) ? g_slots[handle - 1].texture : nullptr;
}

uint8_t* FlashMaterialOf(uint32_t handle) {
    qvRenderTexture* texture = FlashTextureOf(handle);
    if (!texture) {
        return qvRenderGetBuiltInMaterial(kRenderMaterialBlended).body;
    }
    Slot& slot = g_slots[handle - 1];
    if (!slot.material.Valid()) {
        slot.material = BuildMaterial(*texture, slot.materialMemory);
    }
    return slot.material.Valid() ? slot.material.body : qvRenderGetBuiltInMaterial(kRenderMaterialBlended).body;
}

#include "flash/FlashTextures.h"

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvSys/qvSysLog.h"

namespace {

struct Slot {
    qvRenderTexture* texture = nullptr;
    uint8_t* material = nullptr;
};
Slot g_slots[kFlashTextureSlots];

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
        g_slots[handle - 1] = Slot{};
    }
}

void FlashSetTextureMaterial(uint32_t handle, uint8_t* material) {
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) && g_slots[handle - 1].texture) {
        g_slots[handle - 1].material = material;
    }
}

qvRenderTexture* FlashTextureOf(uint32_t handle) {
    return handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) ? g_slots[handle - 1].texture : nullptr;
}

uint8_t* FlashMaterialOf(uint32_t handle) {
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) && g_slots[handle - 1].material) {
        return g_slots[handle - 1].material;
    }
    return nullptr;
}

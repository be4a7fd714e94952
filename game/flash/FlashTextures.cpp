#include "flash/FlashTextures.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {
qvRenderTexture* g_slots[kFlashTextureSlots] = {};
}

uint32_t FlashRegisterTexture(qvRenderTexture* texture) {
    if (!texture) {
        return 0;
    }
    for (int32_t i = 0; i < kFlashTextureSlots; ++i) {
        if (!g_slots[i]) {
            g_slots[i] = texture;
            return static_cast<uint32_t>(i + 1);
        }
    }
    QV_LOG_ERR(g_gameLibrary, "FlashRegisterTexture: all %d slots (kFlashTextureSlots) are taken", kFlashTextureSlots);
    return 0;
}

void FlashReleaseTexture(uint32_t handle) {
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots)) {
        g_slots[handle - 1] = nullptr;
    }
}

qvRenderTexture* FlashTextureOf(uint32_t handle) {
    return handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) ? g_slots[handle - 1] : nullptr;
}

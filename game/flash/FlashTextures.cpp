/*
 * Keeps a fixed table of textures and hands out slot index plus one as the handle, so 0 names no
 * slot. A loader registers a texture first and may then give its handle a material.
 * FlashMaterialFor brings both together with the two shared materials when a sub-batch needs one.
 */
#include "flash/FlashTextures.h"

#include "frame/GGameLibrary.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvSys/qvSysLog.h"

namespace {

// A slot is free while its texture is null. Both pointers are borrowed: clearing a slot frees
// neither object.
struct Slot {
    qvRenderTexture* texture = nullptr;
    uint8_t* material = nullptr;
};
Slot g_slots[kFlashTextureSlots];
qvRender2DMaterial g_plain;
qvRender2DMaterial g_mask;

}  // namespace

uint32_t FlashRegisterTexture(qvRenderTexture* texture) {
    if (!texture) {
        return 0;
    }
    for (int32_t i = 0; i < kFlashTextureSlots; ++i) {
        // The lowest free slot wins, so a released number is given out again and a handle must not
        // be kept past its release.
        if (!g_slots[i].texture) {
            g_slots[i].texture = texture;
            return static_cast<uint32_t>(i + 1);
        }
    }
    QV_LOG_ERR(g_gameLibrary, "FlashRegisterTexture: all %d slots (kFlashTextureSlots) are taken", kFlashTextureSlots);
    return 0;
}

void FlashReleaseTexture(uint32_t handle) {
    // Testing for 0 first keeps the unsigned handle - 1 from wrapping round.
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots)) {
        g_slots[handle - 1] = Slot{};
    }
}

void FlashSetTextureMaterial(uint32_t handle, uint8_t* material) {
    if (handle >= 1 && handle <= static_cast<uint32_t>(kFlashTextureSlots) && g_slots[handle - 1].texture) {
        g_slots[handle - 1].material = material;
        qvRender2DApplyTemplate(material, kRender2DPlain);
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

bool FlashCreateMaterials() {
    if (!g_plain.Create(kRender2DPlain) || !g_mask.Create(kRender2DMask)) {
        QV_LOG_ERR(g_gameLibrary, "FlashCreateMaterials: the 2-D materials could not be made");
        // The plain material may exist already when the mask fails, so both are released.
        FlashReleaseMaterials();
        return false;
    }
    return true;
}

void FlashReleaseMaterials() {
    g_plain.Release();
    g_mask.Release();
}

uint8_t* FlashMaterialFor(uint32_t handle) {
    if (handle == kFlashMaskTexture) {
        return g_mask.Body();
    }
    uint8_t* own = FlashMaterialOf(handle);
    return own ? own : g_plain.Body();
}

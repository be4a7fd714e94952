/*
 * Builds the HUD map's picture in dependent steps: a one-layer material made in memory, a texture
 * created under the name that the material's slot hashes, and a render target attached to that
 * texture. Load runs them in this order, adds the material bank to the global resource set and
 * gives the target to the minimap view. Each failure in Load goes through Unload, which copes with
 * a half-built state and so also serves as the reset at the start of Load.
 */
#include "effects/HudMapResource.h"

#include <new>

#include "frame/GGameLibrary.h"
#include "frame/HudMinimapView.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr uint32_t kHudMapAlignment = 16;
// The material's states: depth tested without writes, blended as the HUD's quads are.
constexpr struct {
    uint32_t at;
    uint8_t value;
} kHudMapMaterialBytes[] = {{16, 1}, {17, 2}, {26, 6}};
// Its one layer block: one layer, its option byte set.
constexpr uint32_t kHudMapBlockBytes[] = {kBlockLayerCountByte, kBlockOptionByte};
// The layer's one slot samples the map clamped on both axes.
constexpr uint32_t kHudMapSlotSampling[] = {0, 2, 3};
constexpr uint8_t kHudMapSlotClamp = 2;
}  // namespace

bool CHudMapResource::BuildMaterial() {
    const uint32_t size = qvRenderMaterialGetSizeLayers(1) + kHudMapAlignment;
    materialMemory.reset(new (std::nothrow) uint8_t[size]);
    const qvRenderModel built =
        materialMemory ? qvRenderMaterialBuildLayers(materialMemory.get(), size, kHudMapFamilyLow, kHudMapFamilyHigh, 1)
                       : qvRenderModel{};
    // A failed allocation or build carries on as an empty model, so the one null test on the layer
    // covers every failure up to here.
    const qvRenderObject block = built.Valid() && built.BlockCount() > 0 ? built.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (!layer) {
        return false;
    }
    for (const auto& b : kHudMapMaterialBytes) {
        built.body[b.at] = b.value;
    }
    for (uint32_t at : kHudMapBlockBytes) {
        block.body[at] = 1;
    }
    // The 64-bit hash goes in as two little-endian halves, low half first. Load creates the
    // texture under the same constant, which is what ties the slot to it.
    const hashcode key = qvRenderHashName(kHudMapTextureName);
    qvSysWriteLE32(layer + kLayerSlots + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(layer + kLayerSlots + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    for (uint32_t at : kHudMapSlotSampling) {
        layer[kLayerSlots + kSlotSampling + at] = kHudMapSlotClamp;
    }
    // The image's own base and size are passed on, not those of the allocation, which has 16 bytes
    // added to the computed size.
    uint8_t* root = built.space.image.base;
    materialLoaded = qvRenderResource::Load2DM(material, root, built.space.image.size);
    return materialLoaded;
}

bool CHudMapResource::Load() {
    Unload();
    if (!BuildMaterial()) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the HUD map's material cannot be built");
        Unload();
        return false;
    }
    if (!qvRenderHelper::CreateTexture(texture, kHudMapSize, kHudMapSize, 1, 1, kHudMapFormat, kHudMapTextureFlags,
                                       kHudMapTextureName)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the HUD map's texture \"%s\" does not load", kHudMapTextureName);
        Unload();
        return false;
    }
    // The set is given the address of the member, so Unload has to take it out before the bank is
    // emptied.
    qvRenderGlobalResources().AddModel(&material);
    target = qvRenderTarget::Create(kHudMapSize, kHudMapSize, kHudMapFormat, kHudMapMultisample, 0);
    // When only the attaching fails, target is already set and Unload deletes it.
    if (!target || !qvRenderTarget::AttachTexture(target, &texture)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the HUD map's render target cannot be made");
        Unload();
        return false;
    }
    HudMinimapView& view = GetHudMinimapView();
    view.ClearTargets();
    view.targets[0] = target;
    return true;
}

void CHudMapResource::Unload() {
    HudMinimapView& view = GetHudMinimapView();
    // The view lets go of the target before it is deleted, so its slots never hold a dead pointer.
    view.ClearTargets();
    view.active = false;
    if (target) {
        qvRenderTarget::Delete(target);
        target = nullptr;
    }
    if (texture.imageBuffer || texture.Root()) {
        qvRenderHelper::DestroyTexture(texture);
    }
    if (materialLoaded) {
        qvRenderGlobalResources().RemoveModel(&material);
        material.Unload();
        materialLoaded = false;
    }
    // The bank was loaded from materialMemory, so it is emptied before that memory is freed.
    material = qvRenderMaterialBank{};
    materialMemory.reset();
}

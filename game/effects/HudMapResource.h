#pragma once
// The HUD map's picture: the texture "HUDMAP" (256 x 256, X8R8G8B8) drawn through a render target of its
// own, and a one-layer material showing it, both registered in the global resource set so that the
// models naming "HUDMAP" show the map. The target goes into the first of the HUD minimap view's slots.

#include <cstdint>
#include <memory>

#include "effects/TypedResource.h"
#include "qvRender/qvRender.h"
#include "render/qvRenderHelper.h"

class qvRenderTarget;

constexpr char kHudMapTextureName[] = "HUDMAP";
constexpr uint32_t kHudMapSize = 256;
constexpr int32_t kHudMapFormat = 2;
constexpr uint32_t kHudMapTextureFlags = 0x212;
constexpr int32_t kHudMapMultisample = 2;
constexpr uint32_t kHudMapFamilyLow = 0x8A67836D;
constexpr uint32_t kHudMapFamilyHigh = 0x23058867;

class CHudMapResource : public CTypedResource {
public:
    CHudMapResource() = default;
    ~CHudMapResource() override { Unload(); }
    CHudMapResource(const CHudMapResource&) = delete;
    CHudMapResource& operator=(const CHudMapResource&) = delete;

    // False when the material, the texture or the target cannot be made (nothing kept).
    bool Load() override;
    // Also empties the minimap view's slots and clears its active flag.
    void Unload() override;

    // The "HUDMAP" texture, null when not loaded.
    qvRenderHelperTexture* Texture() { return target ? &texture : nullptr; }
    qvRenderTarget* Target() const { return target; }
    qvRenderMaterialBank& Material() { return material; }

private:
    bool BuildMaterial();

    std::unique_ptr<uint8_t[]> materialMemory;
    qvRenderMaterialBank material;
    bool materialLoaded = false;
    qvRenderHelperTexture texture;
    qvRenderTarget* target = nullptr;
};

/*
 * Builds a small bank from a description: a generated grey texture and a set of materials that
 * refer to it. Texture and materials are joined only by the hash of the texture's name, which
 * serves both as the image's key and as the texture of each material's slot. Each part is built
 * into its own image first, then handed to the bank writer, and a failure at any stage yields an
 * empty result.
 */
#include "birdswriter/BirdsBankWriter.h"

#include "bankwriter/BankWriter.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

const char kBirdsWriterTextureName[] = "BIRDS";

namespace {

constexpr uint8_t kAddressWrap = 1;
constexpr uint32_t kBodyShade = 0xF0;  // the grey along the body (u = 0.5)
constexpr uint32_t kTipShade = 0x90;   // and at the wing tips (u = 0 and 1)

// u runs across the wings, v along the body: the shade falls from the body to the tips.
TexturePixels WingShading() {
    TexturePixels pixels;
    pixels.width = pixels.height = kBirdsWriterTextureSize;
    const float half = static_cast<float>(kBirdsWriterTextureSize - 1) * 0.5f;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        for (uint32_t x = 0; x < pixels.width; ++x) {
            // Distance from the middle column, 0 to 1. With 16 columns half is 7.5, so x = 0 and
            // 15 give 1 and shade 0x90, while x = 7 and 8 give about 0.07 and shade 0xEA. Rows are
            // alike, as y plays no part.
            const float out = (static_cast<float>(x) > half ? static_cast<float>(x) - half : half - static_cast<float>(x)) / half;
            const uint32_t shade = kBodyShade - static_cast<uint32_t>(out * static_cast<float>(kBodyShade - kTipShade));
            pixels.argb.push_back(0xFF000000u | shade << 16 | shade << 8 | shade);
        }
    }
    return pixels;
}

}  // namespace

std::vector<uint8_t> BuildBirdsBank(const BirdsBankDesc& desc, std::string* error) {
    const uint64_t texture = qvRenderHashName(kBirdsWriterTextureName);
    std::vector<MaterialDesc> materials;
    for (const std::string& name : desc.models) {
        MaterialDesc m;
        m.key = qvRenderHashName(name.c_str());
        m.name = name;
        m.family = static_cast<uint64_t>(desc.family[0]) << 32 | desc.family[1];
        m.kind = 2;
        MaterialSlotDesc slot;
        slot.texture = texture;
        slot.sampling = {0, 0, kAddressWrap, kAddressWrap};
        m.layers = {{slot}};
        materials.push_back(m);
    }
    // Built even when withModels is false, so a model name that cannot be stored fails in that
    // case too.
    const std::vector<uint8_t> models = MaterialBuildImage(materials, error);
    if (models.empty()) {
        return {};
    }
    BankWriter bank;
    if (desc.withTexture) {
        TextureImageDesc image;
        image.key = texture;
        const std::vector<uint8_t> pixels = TextureBuildImage({WingShading()}, image, error);
        if (pixels.empty()) {
            return {};
        }
        // When present, the texture is added first and so takes index 0, with the materials after
        // it.
        bank.Add("BIRDS.2DB", pixels.data(), pixels.size(), kBirdsWriterKind, kBirdsWriterTextureType);
    }
    if (desc.withModels) {
        bank.Add("BIRDS.2DM", models.data(), models.size(), kBirdsWriterKind, kBirdsWriterModelType);
    }
    ByteBuffer out;
    // Returning an empty vector keeps a partly built image from reaching the caller.
    if (!bank.Build(out, error)) {
        return {};
    }
    return out;
}

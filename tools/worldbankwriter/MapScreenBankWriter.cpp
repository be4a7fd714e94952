/*
 * Turns one picture into a bank in memory. The pixels become a texture image, a material image
 * that points at it may be added, and BuildWorldBank packs the results against the size limit of
 * the map-screen buffer. A failure at either image ends the work with the screen's name in the
 * error text.
 */
#include "worldbankwriter/MapScreenBankWriter.h"

#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

// Names are keyed by their bytes (the caller's own hash form is not known here).
uint64_t KeyOf(const std::string& name) {
    // Xor first, then multiply, byte by byte, so the order of the characters matters; an empty
    // name gives the start value.
    uint64_t key = 1469598103934665603ull;
    for (const char c : name) {
        key = (key ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return key;
}

}  // namespace

bool BuildMapScreenBank(const MapScreenSpec& spec, ByteBuffer& out, std::string* error) {
    TexturePixels pixels;
    pixels.width = spec.width;
    pixels.height = spec.height;
    // Widening the width first keeps the product from wrapping at 32 bits.
    pixels.argb = spec.argb.empty() ? std::vector<uint32_t>(size_t{spec.width} * spec.height, spec.colour) : spec.argb;
    TextureImageDesc texture;
    texture.key = KeyOf(spec.name);
    texture.format = 31;
    std::string why;
    const ByteBuffer textureImage = TextureBuildImage({pixels}, texture, &why);
    if (textureImage.empty()) {
        if (error != nullptr) {
            *error = spec.name + ": the picture: " + why;
        }
        return false;
    }
    std::vector<WorldBankEntry> entries;
    if (spec.withImage) {
        MaterialDesc material;
        material.key = KeyOf(spec.name);
        // The layer finds the picture by key alone, so this must be the key the texture was built
        // with.
        material.layers.push_back({MaterialSlotDesc{texture.key, 0, {}}});
        const ByteBuffer image = MaterialBuildImage({material}, &why);
        if (image.empty()) {
            if (error != nullptr) {
                *error = spec.name + ": the image: " + why;
            }
            return false;
        }
        entries.push_back({1, 2, spec.name + ".2dm", image});
    }
    entries.push_back({1, 3, spec.name + ".2db", textureImage});
    return BuildWorldBank(entries, kMapScreenWriterBuffer, out, error);
}

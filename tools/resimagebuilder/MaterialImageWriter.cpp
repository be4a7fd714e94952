/*
 * Turns material descriptions into one binary image, working from the leaves up: layers first,
 * then parameter blocks, then materials, because each stage stores offsets handed back by the
 * stage before. The descriptions are checked before the first chunk is opened, so a rejected one
 * gives an empty result and no partial image. Offsets are kept in vectors parallel to the material
 * list, so the loops must walk the materials in the same order. Slot animations are the exception
 * to this order: their pointers are gathered while layers are written and patched once the tables
 * exist.
 */
#include "resimagebuilder/MaterialImageWriter.h"

#include <algorithm>
#include <cstring>

#include "resimagebuilder/ResImageBuilder.h"

namespace {

constexpr uint16_t kVersionMajor = 2;
constexpr uint32_t kMaxSlots = 8;
constexpr uint32_t kMaxLayers = 8;
constexpr uint32_t kLayerReserved = 12;
constexpr uint32_t kSlotSize = 32;
constexpr uint32_t kSlotSampling = 22;  // four bytes; the two after them are reserved (zero)
constexpr size_t kLayerCountByte = 4;  // block byte 20, among the options from byte 16
constexpr uint32_t kBlockKind1Body = 128;
// A new material's settings (bytes 16..27, 48..51 and 64..67) and colours.
constexpr uint8_t kSettings[12] = {1, 1, 0, 3, 0, 1, 0, 0, 2, 1, 6, 0};
constexpr uint8_t kPassBytes[4] = {0, 0, 2, 7};

// A pointer still to be filled in: WriteLayer queues one for each animated slot, and
// WriteAnimationTables writes the table and patches the field. The field is an image offset rather
// than a memory pointer, so it stays valid while the image grows.
struct SlotAnimation {
    uint32_t field;  // where the slot's table pointer goes
    uint64_t key;
};

constexpr size_t kMaterialNameBytes = 8;

// Counts the named materials first because the count precedes the entries. With no names the chunk
// is left out altogether. It must run after "MATA" is closed, or the chunk would no longer be at
// the top level.
void WriteNames(ResImageBuilder& image, const std::vector<MaterialDesc>& materials) {
    uint32_t named = 0;
    for (const MaterialDesc& m : materials) {
        named += m.name.empty() ? 0 : 1;
    }
    if (named == 0) {
        return;
    }
    image.BeginChunk(ResImageTag("MNAM"));
    image.AppendU32(named);
    image.AppendZeros(12);
    for (const MaterialDesc& m : materials) {
        if (!m.name.empty()) {
            image.AppendU64(m.key);
            // The buffer starts zeroed, so "wood" is stored as four letters and four zeros. A name
            // of exactly 8 characters fills it and has no terminator, so a reader must stop at 8
            // bytes.
            char name[kMaterialNameBytes] = {};
            memcpy(name, m.name.data(), std::min(m.name.size(), kMaterialNameBytes));
            image.Append(name, sizeof name);
        }
    }
    image.EndChunk();
}

void AppendFloats(ResImageBuilder& image, float a, float b, float c, float d) {
    image.AppendF32(a);
    image.AppendF32(b);
    image.AppendF32(c);
    image.AppendF32(d);
}

// One "LAY.": the slot count, then eight slots (reserved, hashcode, texture link, sampling, table).
uint32_t WriteLayer(ResImageBuilder& image, const std::vector<MaterialSlotDesc>& slots,
                    std::vector<SlotAnimation>& animations) {
    const uint32_t at = image.BeginChunk(ResImageTag("LAY."));
    image.AppendZeros(kLayerReserved);
    image.AppendU8(static_cast<uint8_t>(slots.size()));
    image.AppendZeros(3);
    for (uint32_t i = 0; i < kMaxSlots; ++i) {
        // All eight slots are written whatever the layer holds, which keeps a layer's size fixed.
        // Unused slots stay zero, and so does the table pointer of a slot without an animation.
        const uint32_t slot = image.AppendZeros(kSlotSize);
        if (i < slots.size()) {
            image.PatchU32(slot + 8, static_cast<uint32_t>(slots[i].texture));
            image.PatchU32(slot + 12, static_cast<uint32_t>(slots[i].texture >> 32));
            const std::array<uint8_t, 4>& s = slots[i].sampling;
            // The first sampling byte goes into the low bits so that it lands at slot byte 22: {1,
            // 0, 3, 2} becomes 0x02030001. The write ends at byte 25, short of the table pointer
            // at 28.
            image.PatchU32(slot + kSlotSampling, static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                                                     static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24);
            if (slots[i].animation) {
                animations.push_back(SlotAnimation{slot + 28, slots[i].animation});
            }
        }
    }
    image.EndChunk();
    return at;
}

// Each table: count 1, reserved, one entry (identifier 0, reference); then the reference (hashcode, link).
void WriteAnimationTables(ResImageBuilder& image, const std::vector<SlotAnimation>& animations) {
    if (animations.empty()) {
        return;
    }
    image.BeginChunk(ResImageTag("ANMR"));
    for (const SlotAnimation& animation : animations) {
        // One table takes 32 bytes (a 16-byte head and a 16-byte entry) and its reference the next
        // 16. The entry comes before the reference it points to, so its pointer is written as 0
        // and patched below. Slots that share an animation key still get a table each.
        const uint32_t table = image.AppendU32(1);
        image.AppendZeros(12);
        image.AppendU32(0);
        const uint32_t referenceField = image.AppendU32(0);
        image.AppendZeros(8);
        const uint32_t reference = image.AppendU64(animation.key);
        image.AppendZeros(8);
        image.PatchOffset(referenceField, reference);
        image.PatchOffset(animation.field, table);
    }
    image.EndChunk();
}

// Guards what the writing code relies on: at most 8 layers and 8 slots, which fit the fixed
// tables, and exactly one layer for kind 2, whose block stores a single layer offset. Kinds other
// than 1 and 2 are refused.
bool Check(const MaterialDesc& m, std::string* error) {
    const bool kindOk = (m.kind == 2 && m.layers.size() == 1) || (m.kind == 1 && !m.layers.empty() &&
                                                                   m.layers.size() <= kMaxLayers);
    if (!kindOk) {
        *error = "a kind-2 material has one layer, a kind-1 material 1 to 8";
        return false;
    }
    if (m.name.size() > kMaterialNameBytes) {
        if (error) {
            *error = "a material's name has at most 8 characters";
        }
        return false;
    }
    for (const auto& layer : m.layers) {
        if (layer.size() > kMaxSlots) {
            *error = "a layer has at most 8 slots";
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> MaterialBuildImage(const std::vector<MaterialDesc>& materials, std::string* error) {
    for (const MaterialDesc& m : materials) {
        if (!Check(m, error)) {
            return {};
        }
    }
    ResImageBuilder image(kVersionMajor, 0, ResImageTag(".2DM"));
    // Chunk offsets of the layers, by material and then by layer, for the pointers in the
    // parameter blocks.
    std::vector<std::vector<uint32_t>> layerChunks(materials.size());
    std::vector<SlotAnimation> animations;
    image.BeginChunk(ResImageTag("LAYA"));
    image.BeginChildren();
    for (size_t i = 0; i < materials.size(); ++i) {
        for (const auto& layer : materials[i].layers) {
            layerChunks[i].push_back(WriteLayer(image, layer, animations));
        }
    }
    // Written before "LAYA" is closed, so that the tables become part of it, and after the last
    // layer, when the list of waiting slots is complete.
    WriteAnimationTables(image, animations);
    image.EndChunk();

    std::vector<uint32_t> blockChunks;
    image.BeginChunk(ResImageTag("PARA"));
    image.BeginChildren();
    for (size_t i = 0; i < materials.size(); ++i) {
        const MaterialDesc& m = materials[i];
        blockChunks.push_back(image.BeginChunk(ResImageTag("PAR.")));
        const uint32_t body = image.AppendU32(m.kind);
        image.AppendU32(static_cast<uint32_t>(m.layers.size()));
        image.AppendU64(m.family);
        // A copy, because a kind-1 block overwrites one option byte with its real layer count and
        // the description must stay as it was.
        std::array<uint8_t, 48> options = m.options;
        if (m.kind == 1) {
            options[kLayerCountByte] = static_cast<uint8_t>(m.layers.size());
        }
        image.Append(options.data(), options.size());
        if (m.kind == 1) {
            // Pads so that the layer list ends the 128-byte body: 16 bytes of head and 48 of
            // options make 64, so 128 - 64 - 32 leaves 32 zeros and the eight pointers start at
            // byte 96.
            image.AppendZeros(kBlockKind1Body - (image.Position() - body) - 4 * kMaxLayers);
            for (uint32_t layer = 0; layer < kMaxLayers; ++layer) {
                if (layer < layerChunks[i].size()) {
                    image.AppendOffset(layerChunks[i][layer]);
                } else {
                    // A missing layer is a plain zero word and not an offset, so it stays null.
                    image.AppendU32(0);
                }
            }
        } else {
            // Kind 2 continues at body byte 64 with the parameter count and its one layer. The
            // 16-byte entries start at byte 80, and their data follows in the same order without
            // padding. Entries carry sizes but no offsets, so both loops must keep the same order.
            image.AppendU32(static_cast<uint32_t>(m.parameters.size()));
            image.AppendOffset(layerChunks[i][0]);
            image.AppendZeros(8);
            for (const MaterialParameterDesc& p : m.parameters) {
                image.AppendU32(p.identifier);
                image.AppendU32(p.type);
                image.AppendU32(static_cast<uint32_t>(p.data.size()));
                image.AppendU32(p.target);
            }
            for (const MaterialParameterDesc& p : m.parameters) {
                image.Append(p.data.data(), p.data.size());
            }
        }
        image.EndChunk();
    }
    image.EndChunk();

    image.BeginChunk(ResImageTag("MATA"));
    image.BeginChildren();
    // The index comes before the materials but needs their offsets, so its room is reserved now
    // and filled after the loop, with one entry per material.
    const uint32_t index = image.ReserveIndex(ResImageTag("HASH"), static_cast<uint32_t>(materials.size()));
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    for (size_t i = 0; i < materials.size(); ++i) {
        const MaterialDesc& m = materials[i];
        const uint32_t chunk = image.BeginChunk(ResImageTag("MAT."));
        entries.emplace_back(m.key, chunk);
        image.AppendU16(0);
        image.AppendU16(1);
        image.AppendU32(m.flags);
        image.AppendZeros(8);
        uint8_t settings[12];
        memcpy(settings, kSettings, sizeof settings);
        // The states cover bytes 0 to 7, the blend bytes 8 to 10 and the mask byte 11, which
        // become material bytes 16 to 27.
        memcpy(settings, m.states.data(), m.states.size());
        memcpy(settings + 8, m.blend.data(), m.blend.size());
        settings[11] = m.colourWriteMask;
        image.Append(settings, sizeof settings);
        image.AppendZeros(20);
        image.Append(kPassBytes, sizeof kPassBytes);
        image.AppendU32(0);
        image.AppendU32(0xFFFFFFFF);
        image.AppendU32(0xFFFFFFFF);
        image.Append(kPassBytes, sizeof kPassBytes);
        image.AppendU32(0);
        image.AppendU32(0xFFFFFFFF);
        image.AppendU32(0xFFFFFFFF);
        // These zeros run from material byte 80 to 143, so the colours start at 144 and the block
        // pointer lands at 208. Changing the size of a field above would shift both.
        image.AppendZeros(64);
        for (const std::array<float, 4>& c : m.colours) {
            AppendFloats(image, c[0], c[1], c[2], c[3]);
        }
        image.AppendOffset(blockChunks[i]);
        image.EndChunk();
    }
    image.FillIndex(index, entries);
    image.EndChunk();
    WriteNames(image, materials);
    return image.Finish();
}

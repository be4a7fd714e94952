/*
 * Builds a synthetic character bank from a description, with made-up geometry and with materials
 * whose parameter bytes tell where each came from. Images for objects, geometry, materials and
 * skeletons come from their own writers and are added to one bank writer under running names, the
 * entry type telling them apart. An image that comes back empty ends the build with an empty
 * result.
 */
#include "pedestrianwriter/PedestrianBankWriter.h"

#include <cctype>
#include <cstring>

#include "animwriter/AnimBlockWriter.h"
#include "bankwriter/BankWriter.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"

namespace {

constexpr uint32_t kSkeletonHeader = 32;

// The four words let a reader of the finished bank tell which material it got, even where several
// share a key.
MaterialDesc Material(uint64_t key, uint32_t who, uint32_t group, uint32_t index) {
    MaterialDesc m;
    m.key = key;
    m.kind = 2;
    m.layers = {{}};
    MaterialParameterDesc p;
    p.identifier = kPedWriterParameter;
    const uint32_t words[4] = {who, group, index, 0};
    p.data.resize(sizeof words);
    memcpy(p.data.data(), words, sizeof words);
    m.parameters.push_back(p);
    return m;
}

// A rectangle 1 wide and 1.8 high, standing on y = 0. Its last two triangles repeat the first two
// with the winding reversed, so it faces both ways.
MeshDesc Quad() {
    MeshDesc mesh;
    mesh.positions = {-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 1.8f, 0, -0.5f, 1.8f, 0};
    mesh.colours = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    return mesh;
}

std::vector<uint8_t> Character(int set, int c, bool templateFirst) {
    ObjectBankWriter writer;
    ObjectDesc object;
    // Sets lie 100 apart, so keys stay distinct below 100 characters a set: set 1, character 2
    // gives 0x5000 + 102 = 0x5066.
    object.key = 0x5000 + static_cast<uint64_t>(set) * 100 + static_cast<uint64_t>(c);
    object.radius = 2.0f;
    object.meshes.push_back(Quad());
    writer.AddObject(object);
    // When false, the bank gets no template at all, not one in a later place.
    if (templateFirst) {
        TemplateDesc templ;
        templ.key = PedestrianWriterTemplateKey(set, c);
        LevelDesc level;
        level.object = object.key;
        templ.levels.push_back(level);
        writer.AddTemplate(templ);
    }
    return writer.Build();
}

}  // namespace

// "BOD" gives the bytes 42 4F 44 and so the key 0x444F42; "bod" gives the same. From the ninth
// character on, letters are added onto the first bytes again, modulo 256, so long names can
// collide.
uint64_t PedestrianWriterPartKey(const std::string& name) {
    uint8_t bytes[8] = {};
    for (size_t i = 0; i < name.size(); ++i) {
        bytes[i % 8] = static_cast<uint8_t>(bytes[i % 8] + toupper(static_cast<unsigned char>(name[i])));
    }
    uint64_t key = 0;
    // Runs from the last byte down, so byte 0 ends in the lowest bits on any machine.
    for (int i = 7; i >= 0; --i) {
        key = key << 8 | bytes[i];
    }
    return key;
}

uint64_t PedestrianWriterTemplateKey(int set, int character) {
    return 0x7000 + static_cast<uint64_t>(set) * 100 + static_cast<uint64_t>(character);
}

std::vector<uint8_t> BuildPedestrianBank(const PedestrianBankDesc& desc) {
    BankWriter bank;
    std::string error;
    int serial = 0;
    // The result tells whether the image had any bytes; callers give up on false, so the empty
    // entry never reaches a built bank.
    auto add = [&](const std::vector<uint8_t>& data, int type) {
        const std::string name = "ped" + std::to_string(serial++);
        bank.Add(name, data.data(), data.size(), 0, static_cast<uint16_t>(type));
        return !data.empty();
    };
    for (int s = 0; s < 2; ++s) {
        // Set 0 uses the types 0 to 3 and set 1 the types 4 to 7, in the order objects, geometry,
        // materials, skeleton. The shared banks follow with 9 and 10.
        const int typeBase = s * 4;
        for (int c = 0; c < desc.characters[s]; ++c) {
            if (!add(Character(s, c, desc.templateFirst), typeBase + 0) ||
                !add(BuildGeometryImage({Quad()}), typeBase + 1)) {
                return {};
            }
        }
        const int materialBanks = desc.materialBanks[s] < 0 ? desc.characters[s] : desc.materialBanks[s];
        for (int c = 0; c < materialBanks; ++c) {
            std::vector<MaterialDesc> materials;
            for (size_t p = 0; p < desc.parts.size(); ++p) {
                materials.push_back(Material(PedestrianWriterPartKey(desc.parts[p]), kPedWriterOwn,
                                             static_cast<uint32_t>(s * 100 + c), static_cast<uint32_t>(p)));
            }
            if (!add(MaterialBuildImage(materials, &error), typeBase + 2)) {
                return {};
            }
        }
        if (desc.bones[s] > 0) {
            std::vector<uint8_t> skeleton;
            if (!WriteAnimSkeletonBlock(AnimChainSkeleton(desc.bones[s]), skeleton)) {
                return {};
            }
            // With a single bone there is no bone 1 to damage, so the flag has no effect then.
            if (desc.refusedSkeleton[s] && desc.bones[s] > 1) {
                skeleton[8] = 1;  // bone 1's parent word: itself
            }
            std::vector<uint8_t> entry(kSkeletonHeader, 0);
            entry.insert(entry.end(), skeleton.begin(), skeleton.end());
            // The result can be ignored: the header alone keeps the entry from being empty.
            add(entry, typeBase + 3);
        }
    }
    // Fixed names, independent of `desc.parts`. With the default parts, a common material has the
    // same key as a character's own, and only the parameter words differ.
    const char* const partNames[] = {"ACC", "BOD", "TOP", "BOT", "SHADOW"};
    if (desc.common) {
        std::vector<MaterialDesc> materials;
        for (uint32_t p = 0; p < 5; ++p) {
            materials.push_back(Material(PedestrianWriterPartKey(partNames[p]), kPedWriterCommon, p, 0));
        }
        if (!add(MaterialBuildImage(materials, &error), 9)) {
            return {};
        }
    }
    for (int v = 0; v < desc.variantBanks; ++v) {
        std::vector<MaterialDesc> materials;
        for (int i = 0; i < desc.variantsPerBank; ++i) {
            // The keys start at 0x100 in each variant bank, so they repeat from bank to bank; the
            // bank's number in the words tells them apart.
            materials.push_back(Material(0x100 + static_cast<uint64_t>(i), kPedWriterVariant, static_cast<uint32_t>(v),
                                         static_cast<uint32_t>(i)));
        }
        if (!add(MaterialBuildImage(materials, &error), 10)) {
            return {};
        }
    }
    std::vector<uint8_t> image;
    if (!bank.Build(image, &error)) {
        return {};
    }
    return image;
}

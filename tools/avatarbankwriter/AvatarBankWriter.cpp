#include "avatarbankwriter/AvatarBankWriter.h"

#include <cmath>
#include <cstdlib>

#include "animwriter/AnimBlockWriter.h"
#include "bankwriter/BankWriter.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr size_t kObjectCopyBytes = 1024;  // a part's copy of the object bank
constexpr uint32_t kSkeletonEntryHeader = 32;
constexpr uint32_t kPrimTriangleStrip = 5;
constexpr uint16_t kTypeObjects = 0, kTypeGeometry = 1, kTypeModel = 2, kTypeTexture = 3, kTypeSkeleton = 7;

struct Bone {
    const char* name;
    int32_t parent;
    float x, y, z;  // offset from the parent
};
constexpr Bone kBones[] = {
    {"Hips", -1, 0.0f, 0.95f, 0.0f},     {"Spine", 0, 0.0f, 0.2f, 0.0f},      {"Chest", 1, 0.0f, 0.25f, 0.0f},
    {"Neck", 2, 0.0f, 0.2f, 0.0f},       {"Head", 3, 0.0f, 0.1f, 0.0f},       {"EyeL", 4, 0.03f, 0.08f, 0.08f},
    {"EyeR", 4, -0.03f, 0.08f, 0.08f},   {"ShoulderL", 2, 0.18f, 0.15f, 0.0f}, {"ArmL", 7, 0.12f, 0.0f, 0.0f},
    {"ForeArmL", 8, 0.28f, 0.0f, 0.0f},  {"HandL", 9, 0.25f, 0.0f, 0.0f},     {"ShoulderR", 2, -0.18f, 0.15f, 0.0f},
    {"ArmR", 11, -0.12f, 0.0f, 0.0f},    {"ForeArmR", 12, -0.28f, 0.0f, 0.0f}, {"HandR", 13, -0.25f, 0.0f, 0.0f},
    {"ThighL", 0, 0.1f, -0.05f, 0.0f},   {"LegL", 15, 0.0f, -0.42f, 0.0f},    {"FootL", 16, 0.0f, -0.42f, 0.05f},
    {"ThighR", 0, -0.1f, -0.05f, 0.0f},  {"LegR", 18, 0.0f, -0.42f, 0.0f},    {"FootR", 19, 0.0f, -0.42f, 0.05f},
};

MeshDesc Box(const AvatarResourceDesc& r) {
    MeshDesc mesh;
    const float w = r.halfWidth, h = r.halfHeight, d = r.halfDepth, c = r.centreHeight;
    for (int i = 0; i < 8; ++i) {
        mesh.positions.push_back(i & 1 ? w : -w);
        mesh.positions.push_back(c + (i & 2 ? h : -h));
        mesh.positions.push_back(i & 4 ? d : -d);
        mesh.colours.push_back(r.colour);
    }
    // One strip round the six faces, wound as the geometry's triangle lists are: the object bank keeps
    // to a part's 1024-byte copy.
    mesh.primitiveType = kPrimTriangleStrip;
    mesh.indices = {0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5};
    return mesh;
}

std::vector<uint8_t> Materials(uint64_t firstKey, int32_t count, std::string* error) {
    std::vector<MaterialDesc> materials;
    for (int32_t i = 0; i < count; ++i) {
        MaterialDesc material;
        material.key = firstKey + static_cast<uint64_t>(i);
        material.layers = {{MaterialSlotDesc{}}};
        materials.push_back(material);
    }
    return MaterialBuildImage(materials, error);
}

// The game keys its named resources with the summed hash form.
uint64_t GameNameKey(const std::string& name) {
    return qvRenderHashSum(name.data(), static_cast<int32_t>(name.size()));
}

std::vector<uint8_t> Objects(const AvatarResourceDesc& r) {
    const uint64_t key = GameNameKey(r.name);
    ObjectBankWriter writer;
    ObjectDesc object;
    object.key = key;
    object.centre[1] = r.centreHeight;
    object.radius = std::sqrt(r.halfWidth * r.halfWidth + r.halfHeight * r.halfHeight + r.halfDepth * r.halfDepth);
    object.meshes.push_back(Box(r));
    writer.AddObject(object);
    TemplateDesc templ;
    templ.key = key;
    LevelDesc level;
    level.object = key;
    templ.levels.push_back(level);
    writer.AddTemplate(templ);
    HierarchyDesc hierarchy;
    hierarchy.key = key;
    HierarchyElementDesc element;
    element.templateKey = key;
    hierarchy.elements.push_back(element);
    writer.AddHierarchy(hierarchy);
    return writer.Build();
}

std::vector<uint8_t> Texture(uint64_t key, std::string* error) {
    TexturePixels pixels;
    pixels.width = pixels.height = 4;
    pixels.argb.assign(16, 0xFFB08060u);
    TextureImageDesc desc;
    desc.key = key;
    return TextureBuildImage({pixels}, desc, error);
}

}  // namespace

const std::vector<std::string>& AvatarSkeletonBoneNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Bone& bone : kBones) {
            out.emplace_back(bone.name);
        }
        return out;
    }();
    return names;
}

std::vector<uint8_t> AvatarBuildSkeletonEntry() {
    AnimSkeletonSpec spec;
    for (const Bone& b : kBones) {
        AnimBoneSpec bone;
        bone.name = b.name;
        bone.parent = b.parent;
        bone.reference.translation = {b.x, b.y, b.z, 0.0f};
        spec.bones.push_back(bone);
    }
    std::vector<uint8_t> block;
    if (!WriteAnimSkeletonBlock(spec, block)) {
        return {};
    }
    std::vector<uint8_t> entry(kSkeletonEntryHeader, 0);
    entry.insert(entry.end(), block.begin(), block.end());
    return entry;
}

std::vector<uint8_t> AvatarBuildBank(const std::vector<AvatarResourceDesc>& resources, std::string* error) {
    BankWriter writer;
    std::vector<std::vector<uint8_t>> keep;
    keep.reserve(resources.size() * 6);
    auto add = [&](const std::string& name, std::vector<uint8_t> data, uint16_t type) {
        if (data.empty()) {
            if (error) {
                *error = "avatar bank: entry " + name + " could not be made";
            }
            return false;
        }
        keep.push_back(std::move(data));
        writer.Add("Avatar\\" + name, keep.back().data(), keep.back().size(), 0, type);
        return true;
    };
    for (const AvatarResourceDesc& r : resources) {
        if (r.name.empty()) {
            if (error) {
                *error = "avatar bank: a resource without a name";
            }
            return {};
        }
        const uint64_t key = GameNameKey(r.name);
        std::vector<uint8_t> objects = Objects(r);
        if (objects.size() > kObjectCopyBytes) {
            if (error) {
                *error = "avatar bank: the object bank of " + r.name + " is over 1024 bytes";
            }
            return {};
        }
        if (!add(r.name + ".2DM", Materials(key, 1, error), kTypeModel) ||
            !add(r.name + ".3DD", std::move(objects), kTypeObjects)) {
            return {};
        }
        if (r.variants > 0 && !add(r.name + "_MAT.2DM", Materials(key + 1, r.variants, error), kTypeModel)) {
            return {};
        }
        if (r.geometry && !add(r.name + ".3DG", BuildGeometryImage({Box(r)}), kTypeGeometry)) {
            return {};
        }
        if (r.texture && !add(r.name + ".2DB", Texture(key, error), kTypeTexture)) {
            return {};
        }
        if (r.skeleton && !add(r.name + ".XSB", AvatarBuildSkeletonEntry(), kTypeSkeleton)) {
            return {};
        }
    }
    std::vector<uint8_t> image;
    std::string reason;
    if (!writer.Build(image, &reason)) {
        if (error) {
            *error = "avatar bank: " + reason;
        }
        return {};
    }
    return image;
}

namespace {

bool Fail(std::string* error, int line, const std::string& why) {
    if (error) {
        *error = "line " + std::to_string(line) + ": " + why;
    }
    return false;
}

bool ReadBox(const std::vector<std::string>& words, size_t first, AvatarResourceDesc* r) {
    float* sizes[] = {&r->halfWidth, &r->halfHeight, &r->halfDepth, &r->centreHeight};
    for (size_t i = 0; i < 4; ++i) {
        char* stop = nullptr;
        const float value = strtof(words[first + i].c_str(), &stop);
        if (*stop != '\0' || !(value >= 0.0f && value <= 4.0f)) {
            return false;
        }
        *sizes[i] = value;
    }
    char* stop = nullptr;
    const std::string& colour = words[first + 4];
    const unsigned long argb = strtoul(colour.c_str(), &stop, 16);
    if (colour.empty() || *stop != '\0' || argb > 0xFFFFFFFFul) {
        return false;
    }
    r->colour = static_cast<uint32_t>(argb);
    return true;
}

}  // namespace

bool AvatarBuildSampleBanks(const std::string& text, std::vector<AvatarSampleBank>* out, std::string* error) {
    std::vector<std::pair<std::string, std::vector<AvatarResourceDesc>>> banks;
    size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string row = text.substr(start, end - start);
        start = end + 1;
        ++line;
        const size_t hash = row.find('#');
        row = row.substr(0, hash);
        std::vector<std::string> words;
        size_t at = 0;
        while (at < row.size()) {
            const size_t first = row.find_first_not_of(" \t\r", at);
            if (first == std::string::npos) {
                break;
            }
            const size_t last = row.find_first_of(" \t\r", first);
            words.push_back(row.substr(first, last == std::string::npos ? std::string::npos : last - first));
            at = last == std::string::npos ? row.size() : last;
        }
        if (words.empty()) {
            continue;
        }
        if (words[0] == "bank" && words.size() == 2) {
            banks.push_back({words[1], {}});
            continue;
        }
        if (banks.empty()) {
            return Fail(error, line, "a resource before any bank");
        }
        AvatarResourceDesc resource;
        const size_t named = words[0] == "body" ? 2 : 3;
        if (words.size() == named + 5) {
            if (!ReadBox(words, named, &resource)) {
                return Fail(error, line, "a box is four sizes in metres and an ARGB colour in hexadecimal");
            }
            words.resize(named);
        }
        if (words[0] == "body" && words.size() == 2) {
            resource.name = words[1];
            resource.skeleton = true;
        } else if (words[0] == "item" && words.size() == 3) {
            resource.name = words[1];
            char* stop = nullptr;
            const long variants = strtol(words[2].c_str(), &stop, 10);
            if (*stop != '\0' || variants < 0 || variants > 255) {
                return Fail(error, line, "variants out of 0..255: " + words[2]);
            }
            resource.variants = static_cast<int32_t>(variants);
        } else {
            return Fail(error, line, "expected \"bank PATH\", \"body NAME\" or \"item NAME VARIANTS\"");
        }
        banks.back().second.push_back(resource);
    }
    for (const auto& [path, resources] : banks) {
        std::string why;
        AvatarSampleBank bank{path, AvatarBuildBank(resources, &why)};
        if (bank.image.empty()) {
            if (error) {
                *error = path + ": " + why;
            }
            return false;
        }
        out->push_back(std::move(bank));
    }
    return true;
}

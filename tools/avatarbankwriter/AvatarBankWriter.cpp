#include "avatarbankwriter/AvatarBankWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "bankwriter/BankWriter.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

constexpr size_t kObjectCopyBytes = 8192;  // a part's copy of the object bank
constexpr uint32_t kSkeletonEntryHeader = 32;
constexpr uint32_t kPrimTriangleStrip = 5;
constexpr uint16_t kTypeObjects = 0, kTypeGeometry = 1, kTypeModel = 2, kTypeTexture = 3, kTypeSkeleton = 7;
constexpr int kBlendIndexSlot = 7;         // slot 8 of the vertex format
constexpr uint8_t kKindBlendIndices = 17;  // four bytes
constexpr float kFigureReach = 1.9f;       // a standing figure's height, and more than its arm span's half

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
    // One strip round the six faces, wound as the geometry's triangle lists are (the ".3DG" entry).
    mesh.primitiveType = kPrimTriangleStrip;
    mesh.indices = {0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5};
    return mesh;
}

// The figures' materials pose their meshes by the figure's bones; drawn from either side.
constexpr uint8_t kCullNone = 1;

// The materials of a resource keyed from `firstKey` on, each showing the resource's own texture (keyed
// `textureKey`): the skinned family samples one texture, which the vertices' colours tint.
std::vector<uint8_t> Materials(uint64_t firstKey, int32_t count, uint64_t textureKey, std::string* error) {
    std::vector<MaterialDesc> materials;
    for (int32_t i = 0; i < count; ++i) {
        MaterialDesc material;
        material.key = firstKey + static_cast<uint64_t>(i);
        material.family = kRenderFamilySkinned;
        MaterialSlotDesc slot;
        slot.texture = textureKey;
        material.layers = {{slot}};
        material.states[3] = kCullNone;
        materials.push_back(material);
    }
    return MaterialBuildImage(materials, error);
}

// The skeleton's joints in its reference pose (the figure's frame: x to its left, y up, z forward).
using Point = std::array<float, 3>;
std::vector<Point> ReferenceJoints() {
    std::vector<Point> joints;
    for (const Bone& b : kBones) {
        const Point from = b.parent < 0 ? Point{} : joints[static_cast<size_t>(b.parent)];
        joints.push_back({from[0] + b.x, from[1] + b.y, from[2] + b.z});
    }
    return joints;
}

bool IsEye(int32_t bone) { return bone == 5 || bone == 6; }  // turned by the face, they carry no mesh

float SegmentDistance(const Point& p, const Point& a, const Point& b) {
    float ab[3], ap[3];
    float length = 0.0f, along = 0.0f;
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
        length += ab[i] * ab[i];
        along += ab[i] * ap[i];
    }
    const float t = length > 0.0f ? std::clamp(along / length, 0.0f, 1.0f) : 0.0f;
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float e = ap[i] - t * ab[i];
        d += e * e;
    }
    return d;
}

// The bone whose segment (its joint to a child's, or for a bone without children its joint on by a
// tenth of a metre along its own offset) lies nearest a point of the reference pose; the first of equals.
uint8_t NearestBone(const Point& p) {
    static const std::vector<Point> joints = ReferenceJoints();
    constexpr int32_t n = static_cast<int32_t>(sizeof kBones / sizeof kBones[0]);
    constexpr float kLeafReach = 0.1f;
    float best = 1e30f;
    uint8_t nearest = 0;
    for (int32_t b = 0; b < n; ++b) {
        if (IsEye(b)) {
            continue;
        }
        bool leaf = true;
        float d = 1e30f;
        for (int32_t c = b + 1; c < n; ++c) {
            if (kBones[c].parent == b && !IsEye(c)) {
                leaf = false;
                d = std::min(d, SegmentDistance(p, joints[b], joints[c]));
            }
        }
        if (leaf) {
            const float len = std::sqrt(kBones[b].x * kBones[b].x + kBones[b].y * kBones[b].y + kBones[b].z * kBones[b].z);
            const float k = len > 0.0f ? kLeafReach / len : 0.0f;
            const Point tip{joints[b][0] + k * kBones[b].x, joints[b][1] + k * kBones[b].y, joints[b][2] + k * kBones[b].z};
            d = SegmentDistance(p, joints[b], tip);
        }
        if (d < best) {
            best = d;
            nearest = static_cast<uint8_t>(b);
        }
    }
    return nearest;
}

// A closed tube of rings of equal size (each ring's points in order round it), capped at both ends,
// every vertex on its nearest bone.
struct Tube {
    std::vector<Point> points;
    int32_t ringSize = 0;
};

void AddTube(const Tube& tube, uint32_t colour, std::vector<Point>& positions, std::vector<uint32_t>& colours,
             std::vector<uint32_t>& indices) {
    const uint32_t first = static_cast<uint32_t>(positions.size());
    const uint32_t ring = static_cast<uint32_t>(tube.ringSize);
    const uint32_t rings = static_cast<uint32_t>(tube.points.size()) / ring;
    for (const Point& p : tube.points) {
        positions.push_back(p);
        colours.push_back(colour);
    }
    for (uint32_t r = 0; r + 1 < rings; ++r) {
        for (uint32_t i = 0; i < ring; ++i) {
            const uint32_t a = first + r * ring + i;
            const uint32_t b = first + r * ring + (i + 1) % ring;
            indices.insert(indices.end(), {a, b, b + ring, a, b + ring, a + ring});
        }
    }
    for (uint32_t end : {0u, rings - 1}) {
        for (uint32_t i = 1; i + 1 < ring; ++i) {
            indices.insert(indices.end(), {first + end * ring, first + end * ring + i, first + end * ring + i + 1});
        }
    }
}

// The heights where the box is cut into rings: its bottom and top, and every joint height between
// (ankles, knees, hips, spine, chest, shoulders, neck, head), so that it bends where the figure does.
std::vector<float> RingHeights(float bottom, float top) {
    std::vector<float> heights{bottom};
    std::vector<Point> joints = ReferenceJoints();
    std::vector<float> cuts;
    for (const Point& j : joints) {
        cuts.push_back(j[1]);
    }
    std::sort(cuts.begin(), cuts.end());
    constexpr float kMinGap = 0.04f;
    for (float y : cuts) {
        if (y > heights.back() + kMinGap && y < top - kMinGap) {
            heights.push_back(y);
        }
    }
    heights.push_back(top);
    return heights;
}

// The resource's box as a tube of rings of six (the corners and the middles of the front and back),
// and for a body its arms as tubes of rings of four along the reference pose's arms, from the shoulder
// to a tenth of a metre past the hand.
std::vector<Tube> FigureTubes(const AvatarResourceDesc& r) {
    std::vector<Tube> tubes;
    const float w = r.halfWidth, d = r.halfDepth;
    Tube box;
    box.ringSize = 6;
    for (float y : RingHeights(r.centreHeight - r.halfHeight, r.centreHeight + r.halfHeight)) {
        box.points.insert(box.points.end(), {Point{-w, y, -d}, Point{0.0f, y, -d}, Point{w, y, -d}, Point{w, y, d},
                                             Point{0.0f, y, d}, Point{-w, y, d}});
    }
    tubes.push_back(box);
    if (!r.skeleton) {
        return tubes;
    }
    const std::vector<Point> joints = ReferenceJoints();
    constexpr float kArm = 0.05f;  // half the arm's thickness
    constexpr float kHandReach = 0.1f;
    for (int32_t shoulder : {7, 11}) {  // ShoulderL, ShoulderR: arm, forearm and hand follow
        const float side = kBones[shoulder].x > 0.0f ? 1.0f : -1.0f;
        const float y = joints[static_cast<size_t>(shoulder)][1];
        Tube arm;
        arm.ringSize = 4;
        std::vector<float> along;
        for (int32_t b = shoulder; b <= shoulder + 3; ++b) {
            along.push_back(joints[static_cast<size_t>(b)][0]);
        }
        along.push_back(along.back() + side * kHandReach);
        for (float x : along) {
            arm.points.insert(arm.points.end(), {Point{x, y - kArm, -kArm}, Point{x, y + kArm, -kArm},
                                                 Point{x, y + kArm, kArm}, Point{x, y - kArm, kArm}});
        }
        tubes.push_back(arm);
    }
    return tubes;
}

}  // namespace

MeshDesc AvatarBuildSkinnedMesh(const AvatarResourceDesc& r) {
    std::vector<Point> positions;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> indices;
    for (const Tube& tube : FigureTubes(r)) {
        AddTube(tube, r.colour, positions, colours, indices);
    }
    MeshDesc mesh;
    for (const Point& p : positions) {
        mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
    }
    mesh.colours = colours;
    mesh.indices = indices;
    mesh.formatted = FormatMeshFrom(mesh.positions, {}, mesh.colours, {}, mesh.indices, false);
    mesh.formatted->material = 0;
    FormatSlotDesc& blend = mesh.formatted->slots[kBlendIndexSlot];
    blend.count = 1;
    blend.kind = kKindBlendIndices;
    std::vector<uint8_t>& bones = mesh.formatted->bones;
    for (const Point& p : positions) {
        const uint8_t bone = NearestBone(p);
        auto at = std::find(bones.begin(), bones.end(), bone);
        if (at == bones.end()) {
            bones.push_back(bone);
            at = bones.end() - 1;
        }
        const uint8_t slot = static_cast<uint8_t>(at - bones.begin());
        blend.data.insert(blend.data.end(), {slot, slot, slot, slot});
    }
    return mesh;
}

namespace {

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
    // Round the whole figure: posed, its meshes reach out of the box they were modelled in.
    object.radius = kFigureReach;
    object.meshes.push_back(AvatarBuildSkinnedMesh(r));
    writer.AddObject(object);
    TemplateDesc templ;
    templ.key = key;
    templ.materials = {key};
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
    pixels.argb.assign(16, 0xFFFFFFFFu);  // white: the vertices' colours show as they are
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

namespace {

// A rotation of `angle` radians about an axis of unit length, as the clip's quaternion (x, y, z, w).
qvMathVec Turn(float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// The rotation `inner` followed by `outer`, both about the parent's axes. The skeleton's matrices take
// row vectors, so this is the Hamilton product inner x outer.
qvMathVec Compose(const qvMathVec& outer, const qvMathVec& inner) {
    const qvMathVec& a = outer;
    const qvMathVec& b = inner;
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr float kLodArmDrop = 75.0f;  // degrees below level
constexpr float kFaceEyeTurn = 20.0f;  // degrees to either side

}  // namespace

namespace {

// A clip of one looped second whose bones hold their rotations still; empty when it cannot be written.
std::vector<uint8_t> HeldClip(const std::vector<std::pair<const char*, qvMathVec>>& posture) {
    AnimClipSpec clip;
    clip.length = 1.0f;
    clip.loopedLength = 1.0f;
    for (const auto& [name, rotation] : posture) {
        AnimChannelSpec channel;
        channel.boneId = qvAnimNameId(name);
        channel.has[kAnimRotationTrack] = true;
        channel.tracks[kAnimRotationTrack] = {{0.0f}, {rotation}, 1.0f};
        clip.channels.push_back(channel);
    }
    std::vector<uint8_t> block;
    if (!WriteAnimClipBlock(clip, block)) {
        return {};
    }
    return block;
}

}  // namespace

std::vector<uint8_t> AvatarBuildSeatedClip() {
    // Angles about the figure's axes (x to its side, y up, z forward): a turn about x by a positive angle
    // takes a bone that hangs down forward.
    const qvMathVec thigh = Turn(1.0f, 0.0f, 0.0f, 95.0f * kDegrees);
    const qvMathVec knee = Turn(1.0f, 0.0f, 0.0f, -25.0f * kDegrees);
    // The arms leave the shoulders sideways: each is turned about y to point forward, then about x down.
    const qvMathVec armL = Compose(Turn(1.0f, 0.0f, 0.0f, -35.0f * kDegrees), Turn(0.0f, 1.0f, 0.0f, 80.0f * kDegrees));
    const qvMathVec armR = Compose(Turn(1.0f, 0.0f, 0.0f, -35.0f * kDegrees), Turn(0.0f, 1.0f, 0.0f, -80.0f * kDegrees));
    return HeldClip({
        {"ThighL", thigh}, {"ThighR", thigh}, {"LegL", knee}, {"LegR", knee}, {"ArmL", armL}, {"ArmR", armR},
    });
}

std::vector<uint8_t> AvatarBuildLodPoseClip() {
    // A turn about z by a positive angle takes the left arm, level to the side, down; the right arm the
    // other way.
    return HeldClip({
        {"ArmL", Turn(0.0f, 0.0f, 1.0f, kLodArmDrop * kDegrees)},
        {"ArmR", Turn(0.0f, 0.0f, 1.0f, -kLodArmDrop * kDegrees)},
    });
}

std::vector<uint8_t> AvatarBuildFaceModifierClip() {
    AnimClipSpec clip;
    clip.length = 1.0f;
    clip.loopedLength = 1.0f;
    for (const char* eye : {"EyeL", "EyeR"}) {
        AnimChannelSpec channel;
        channel.boneId = qvAnimNameId(eye);
        channel.has[kAnimRotationTrack] = true;
        channel.tracks[kAnimRotationTrack] = {{0.0f, 1.0f},
                                              {Turn(0.0f, 1.0f, 0.0f, -kFaceEyeTurn * kDegrees),
                                               Turn(0.0f, 1.0f, 0.0f, kFaceEyeTurn * kDegrees)},
                                              1.0f};
        clip.channels.push_back(channel);
    }
    std::vector<uint8_t> block;
    if (!WriteAnimClipBlock(clip, block)) {
        return {};
    }
    return block;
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
                *error = "avatar bank: the object bank of " + r.name + " is over " + std::to_string(kObjectCopyBytes) + " bytes";
            }
            return {};
        }
        const uint64_t texture = r.texture ? key : 0;
        if (!add(r.name + ".2DM", Materials(key, 1, texture, error), kTypeModel) ||
            !add(r.name + ".3DD", std::move(objects), kTypeObjects)) {
            return {};
        }
        if (r.variants > 0 && !add(r.name + "_MAT.2DM", Materials(key + 1, r.variants, texture, error), kTypeModel)) {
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

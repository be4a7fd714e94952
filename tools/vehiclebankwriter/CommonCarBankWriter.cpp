/*
 * Packs ready images into the bank that cars share and makes two kinds of content for it: small
 * one-colour textures and the rider's helmet. A CommonCarBankDesc carries the images: callers fill
 * its lists, AddCommonCarHelmet appends one material and one object image, and BuildCommonCarBank
 * turns the lists into entries. Materials and objects refer to each other by hashed names, so a
 * key must be made from the same spelling on both sides.
 */
#include "vehiclebankwriter/CommonCarBankWriter.h"

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "vehiclebankwriter/VehicleBankWriter.h"

namespace {

constexpr uint32_t kCubeFlag = 0x40;
constexpr uint32_t kCommonTextureSide = 4;
constexpr uint64_t kHelmetFamily = 0x183157B81C6C7357ull;  // plain
constexpr float kHelmetDepth = -0.5f;                     // in front of the eye
constexpr float kHelmetBandLow = 0.15f;                   // the band's lower edge at that depth

}  // namespace

bool BuildCommonCarBank(const CommonCarBankDesc& desc, ByteBuffer& out, std::string* error) {
    BankWriter bank;
    for (const CommonCarBankDesc::Named& t : desc.textures) {
        bank.Add(t.name, t.bytes.data(), t.bytes.size(), kCommonCarTextureKind, kCommonCarTextureType);
    }
    // Each list's images are numbered from 0 to form the entry names, so the second geometry bank
    // becomes "GEOMETRY1".
    const struct {
        const std::vector<ByteBuffer>* images;
        const char* name;
        uint16_t type;
    } lists[] = {{&desc.models, "MATERIALS", kVehicleBankResourceType},
                 {&desc.geometry, "GEOMETRY", kVehicleBankGeometryType},
                 {&desc.objects, "OBJECTS", kVehicleBankObjectType}};
    for (const auto& list : lists) {
        for (size_t i = 0; i < list.images->size(); ++i) {
            const ByteBuffer& image = (*list.images)[i];
            bank.Add(std::string(list.name) + std::to_string(i), image.data(), image.size(), kVehicleBankImageKind,
                     list.type);
        }
    }
    return bank.Build(out, error);
}

ByteBuffer CommonCarTexture(const std::string& name, uint32_t argb, bool cube, std::string* error) {
    TexturePixels face;
    face.width = face.height = kCommonTextureSide;
    face.argb.assign(kCommonTextureSide * kCommonTextureSide, argb);
    TextureImageDesc desc;
    desc.key = qvRenderHashName(name.c_str());
    desc.format = 1;
    desc.flags = cube ? kCubeFlag : 0;
    // A cube repeats the same face six times, so it shows one colour in whatever direction it is
    // looked up.
    const std::vector<TexturePixels> faces(cube ? 6 : 1, face);
    return TextureBuildImage(faces, desc, error);
}

bool AddCommonCarHelmet(CommonCarBankDesc& desc, uint32_t argb, std::string* error) {
    std::vector<MaterialDesc> materials;
    for (const char* name : {"HELMET_G", "HELMET_M"}) {
        MaterialDesc m;
        m.key = qvRenderHashName(name);
        m.name = name;
        m.family = kHelmetFamily;
        m.layers.push_back({MaterialSlotDesc{}});
        materials.push_back(m);
    }
    // Both images are built before desc is touched, so a failure leaves its lists as they were.
    const std::vector<uint8_t> materialImage = MaterialBuildImage(materials, error);
    if (materialImage.empty()) {
        return false;
    }
    MeshDesc band;
    // At depth 0.5 the lower edge stands 0.15 above the axis of view, about 17 degrees up; the
    // view below it stays open.
    band.positions = {-2.0f, kHelmetBandLow, kHelmetDepth, 2.0f, kHelmetBandLow, kHelmetDepth,
                      2.0f,  2.0f,           kHelmetDepth, -2.0f, 2.0f,          kHelmetDepth};
    band.indices = {0, 1, 2, 0, 2, 3};
    band.colours.assign(4, argb);
    ObjectDesc object;
    object.key = qvRenderHashName("HELMET");
    // The band's far corners lie about 2.87 from the origin, the root of 4 + 4 + 0.25, so this
    // radius encloses them.
    object.radius = 3.0f;
    object.meshes.push_back(band);
    ObjectBankWriter objects;
    objects.AddTemplatedObject(object);
    objects.AddHierarchy(HierarchyDesc{object.key, {HierarchyElementDesc{0, object.key, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}});
    const std::vector<uint8_t> objectImage = objects.Build();
    if (objectImage.empty()) {
        if (error) {
            *error = "the helmet's object bank cannot be built";
        }
        return false;
    }
    desc.models.emplace_back(materialImage.begin(), materialImage.end());
    desc.objects.emplace_back(objectImage.begin(), objectImage.end());
    return true;
}

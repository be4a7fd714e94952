#include "vehiclebankwriter/CommonCarBankWriter.h"

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "vehiclebankwriter/VehicleBankWriter.h"

namespace {

constexpr uint32_t kCubeFlag = 0x40;
constexpr uint32_t kCommonTextureSide = 4;

}  // namespace

bool BuildCommonCarBank(const CommonCarBankDesc& desc, ByteBuffer& out, std::string* error) {
    BankWriter bank;
    for (const CommonCarBankDesc::Named& t : desc.textures) {
        bank.Add(t.name, t.bytes.data(), t.bytes.size(), kCommonCarTextureKind, kCommonCarTextureType);
    }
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
    const std::vector<TexturePixels> faces(cube ? 6 : 1, face);
    return TextureBuildImage(faces, desc, error);
}

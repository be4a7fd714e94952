#include "vmfbank/VMFBank.h"

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "vmfwriter/VMFWriter.h"

namespace {

constexpr int32_t kTextureFormat = 31;  // 32-bit colour with alpha
// The renderer's default family: vertex colour times the first texture.
constexpr uint64_t kMovieMaterialFamily = 0xB9BAE7F43DAFE4F6ull;
constexpr uint8_t kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6, kBlendAdd = 1;

bool AddTexture(BankWriter& writer, const VMFTexturePicture& picture, std::vector<MaterialDesc>& materials,
                std::string* error) {
    TexturePixels pixels;
    pixels.width = picture.width;
    pixels.height = picture.height;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const uint8_t* p = &picture.rgba[i];
        pixels.argb.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    const std::string entry = picture.name + ".2DB";
    // Keyed in the summed form, as the game keys names.
    const hashcode key = qvRenderHashSum(entry.c_str(), static_cast<int32_t>(entry.size()));
    const std::vector<uint8_t> image = TextureBuildImage({pixels}, TextureImageDesc{key, kTextureFormat, 1, 0}, error);
    if (image.empty()) {
        return false;
    }
    writer.Add(entry, image.data(), image.size(), kMovieBankKind, kMovieEntryTexture);
    // The resource image names the texture by its entry name's hashcode.
    MaterialDesc material;
    material.key = key;
    material.family = kMovieMaterialFamily;
    material.blend = {kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendAdd};
    material.layers = {{MaterialSlotDesc{key, 0}}};
    materials.push_back(material);
    return true;
}

bool AddResources(BankWriter& writer, const std::string& name, const std::vector<MaterialDesc>& materials,
                  std::string* error) {
    if (materials.empty()) {
        return true;
    }
    const std::vector<uint8_t> image = MaterialBuildImage(materials, error);
    if (image.empty()) {
        return false;
    }
    writer.Add(name + ".2DM", image.data(), image.size(), kMovieBankKind, kMovieEntryResources);
    return true;
}

}  // namespace

bool VMFBuildMovieBank(const std::string& name, const std::string& source, const std::string& baseDir,
                       ByteBuffer& bank, std::string* error) {
    VMFWriter movie;
    movie.baseDir = baseDir;
    std::vector<uint8_t> image;
    if (!movie.Parse(source, error) || !movie.Write(image, error)) {
        return false;
    }
    BankWriter writer;
    writer.Add(name + ".vmf", image.data(), image.size(), kMovieBankKind, kMovieEntryImage);
    std::vector<MaterialDesc> materials;
    for (const VMFWriter::Page& page : movie.Pages()) {
        VMFTexturePicture picture{"F00_" + std::to_string(page.bitmapId), static_cast<uint32_t>(page.width),
                                  static_cast<uint32_t>(page.height), page.rgba};
        if (!AddTexture(writer, picture, materials, error)) {
            return false;
        }
    }
    return AddResources(writer, name, materials, error) && writer.Build(bank, error);
}

bool VMFBuildSharedBank(const std::vector<VMFTexturePicture>& pictures, ByteBuffer& bank, std::string* error) {
    BankWriter writer;
    for (const VMFTexturePicture& picture : pictures) {
        std::vector<MaterialDesc> materials;
        if (!AddTexture(writer, picture, materials, error) || !AddResources(writer, picture.name, materials, error)) {
            return false;
        }
    }
    return writer.Build(bank, error);
}

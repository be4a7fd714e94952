// The effect banks the shared render resources open in place: the skid marks' bank (its two textures
// and the model whose first material is set up for the marks), the sun's bank (its textures) and a
// front-end texture page (its pictures and the model whose materials are set up for the overlays). Any
// bytes load or are refused without reading past the image; at most two skid and sixteen sun textures
// are kept; an unloaded bank gives back every device texture and registered object.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "bankwriter/BankWriter.h"
#include "effects/SkidMarksResource.h"
#include "effects/SunResource.h"
#include "effects/TexturePageResource.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

bool FuzzSkidBank(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    bool accepted = false;
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CSkidMarksResource skid;
        accepted = skid.LoadImage(image, static_cast<uint32_t>(size));
        FUZZ_CHECK(skid.Textures().Count() <= kSkidMarksTexturesMax, "%d skid textures", skid.Textures().Count());
        skid.Unload();
        FUZZ_CHECK(skid.Textures().Count() == 0 && !skid.HasModel(), "an unloaded skid bank kept its content");
        qvMemFree(image);
    }
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CSunResource sun;
        accepted = sun.LoadImage(image, static_cast<uint32_t>(size)) || accepted;
        FUZZ_CHECK(sun.Textures().Count() <= kSunTexturesMax, "%d sun textures", sun.Textures().Count());
        sun.Unload();
        qvMemFree(image);
    }
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CFlagPageResource page;
        accepted = page.LoadImage(image, static_cast<uint32_t>(size)) || accepted;
        page.loaded = true;
        (void)page.FindMaterial("flags");
        FUZZ_CHECK(page.LoadedCount() <= page.TextureCount(), "%d of %d page textures", page.LoadedCount(),
                   page.TextureCount());
        page.Unload();
        FUZZ_CHECK(page.TextureCount() == 0, "an unloaded page kept its textures");
        qvMemFree(image);
    }
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded effect bank leaves device textures or registered objects");
    return accepted;
}

namespace {

std::vector<uint8_t> Texture(const char* name) {
    std::string error;
    return TextureBuildImage({TexturePixels{8, 8, std::vector<uint32_t>(64, 0xC0302010u)}},
                             TextureImageDesc{qvRenderHashName(name), 1}, &error);
}

std::vector<uint8_t> SkidImage(int32_t textures) {
    std::string error;
    BankWriter writer;
    const char* names[] = {"SKIDTAR", "SKIDSOIL", "SKIDMUD"};
    MaterialDesc material;
    material.key = qvRenderHashName("SKIDMARK");
    material.family = 0xD3D2B1CFCF77C0C0ull;
    std::vector<MaterialSlotDesc> slots;
    for (int32_t i = 0; i < textures; ++i) {
        const std::vector<uint8_t> t = Texture(names[i]);
        writer.Add(names[i], t.data(), t.size(), kSkidMarksBankKind, kSkidMarksTextureType);
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName(names[i]);
        slots.push_back(slot);
    }
    material.layers = {slots};
    const std::vector<uint8_t> model = MaterialBuildImage({material}, &error);
    writer.Add("SkidMarks.2dm", model.data(), model.size(), kSkidMarksBankKind, kSkidMarksModelType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

std::vector<uint8_t> SunImage() {
    std::string error;
    BankWriter writer;
    for (const char* name : {"Sun_Core", "Sun_Halo", "Moon_Core"}) {
        const std::vector<uint8_t> t = Texture(name);
        writer.Add(name, t.data(), t.size(), kSunBankKind, kSunTextureType);
    }
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

std::vector<uint8_t> PageImage() {
    std::string error;
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    for (const char* name : {"flags", "logo_forge"}) {
        const std::vector<uint8_t> t = Texture(name);
        writer.Add(name, t.data(), t.size(), kPageBankKind, kPageTextureType);
        MaterialDesc material;
        material.key = qvRenderHashName(name);
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = material.key;
        material.layers = {{slot}};
        materials.push_back(material);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
    writer.Add("page.2dm", model.data(), model.size(), kPageBankKind, kPageModelType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

}  // namespace

void SeedSkidBank(FuzzSeeds& out) {
    out.push_back({"SkidMarks.bnk", SkidImage(2)});
    out.push_back({"three_textures.bnk", SkidImage(3)});
    out.push_back({"sun.bnk", SunImage()});
    out.push_back({"FlagPage.bnk", PageImage()});
}

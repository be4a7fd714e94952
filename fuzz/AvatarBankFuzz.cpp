// Avatar bank images: the bytes opened as a common (textured) avatar bank is, its textures, geometry
// banks and "_MAT" materials installed, every lookup by name, key and hashcode walked, then unloaded. A
// bank that does not open installs nothing; an unloaded bank gives back everything its install made.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "avatar/AvatarBnk.h"
#include "avatarbankwriter/AvatarBankWriter.h"
#include "bankwriter/BankWriter.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

// Opens arbitrary bytes as a textured avatar bank, queries whatever got installed, then unloads it
// and compares the renderer's holdings with those at the start. FuzzAvatarBank works on its own
// copy of the input and keeps the bank in an inner scope, so the bank is gone before the copy is
// freed and the final count is taken. The result tells whether the bank opened. SeedAvatarBank
// supplies valid starting images: up to three sample banks and a small hand-built one whose entry
// names and texture key match the fixed lookups.
bool FuzzAvatarBank(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    uint8_t* image = FuzzRenderImageCopy(data, size);
    bool opened = false;
    {
        AvatarTexturedBnk bank;
        bank.data = image;
        bank.size = static_cast<uint32_t>(size);
        // The harness frees the image itself after the bank's scope ends, so the bank is marked as
        // not owning it. Data, size and state all have to be set before Open, which takes no
        // arguments.
        bank.notOwned = 1;
        bank.state = kAvatarBnkLoading;
        bank.Open();
        opened = bank.IsOpen();
        FUZZ_CHECK(opened == bank.IsInstalled(), "installed %d for a bank open %d", bank.IsInstalled(), opened);
        FUZZ_CHECK(opened || (bank.textureCount == 0 && bank.geometryCount == 0 && bank.GetMaterialCount() == 0),
                   "a bank that did not open installed resources");
        // These limits must hold before the loop below indexes bank.textures up to textureCount.
        FUZZ_CHECK(bank.textureCount <= kAvatarBnkTextures && bank.geometryCount <= kAvatarBnkGeometryBanks &&
                       bank.GetMaterialCount() <= kAvatarBnkMaterials,
                   "tables past their 64 handles");
        // Results are ignored: a hit depends on the input, and the lookups only have to cope with
        // hits, misses, the empty name and a bank that was refused.
        for (const char* name : {"MAN_BODY", "M_TOP", "SEED_MAT", ""}) {
            bank.FindXsb(name);
            bank.Find3dd(name);
            bank.Find3dg(name);
            bank.Find2dm(name);
            bank.Find2db(name);
            const uint64_t key = AvatarFoldKey(name);
            bank.FindGeometryByKey(key);
            bank.FindTextureByKey(key);
            bank.FindMaterial(key);
            bank.FindGeometryBankWithObject(key);
        }
        for (int32_t i = 0; i < bank.textureCount; ++i) {
            const uint8_t* bitmap = bank.textures[i].bitmap;
            // The bitmap is checked first because Key on the next line is computed from it. The
            // lookup then only has to find some texture, so two textures sharing a key still pass.
            FUZZ_CHECK(bitmap != nullptr, "installed texture %d without its bitmap", i);
            FUZZ_CHECK(bank.FindTextureByHash(qvRenderBitmap::Key(bitmap)) != nullptr, "texture %d not found by its key", i);
        }
        // This is the key given to the seed's texture, so the clothes seed can hit it while other
        // inputs mostly miss.
        bank.FindTextureByHash(0x5EED0000u);
        // Unload also runs on a bank that was refused, which must end up just as empty.
        bank.Unload();
        FUZZ_CHECK(!bank.IsInstalled() && bank.textureCount == 0 && bank.GetMaterialCount() == 0,
                   "an unloaded bank kept resources");
    }
    qvMemFree(image);
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded avatar bank leaves device textures or registered objects");
    return opened;
}

void SeedAvatarBank(FuzzSeeds& out) {
    std::ifstream in(std::string(MRV_SOURCE_DIR) + "/sample/avatars/avatars.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<AvatarSampleBank> samples;
    std::string why;
    // If the sample text is absent or does not build, these seeds are left out and the hand-built
    // bank below still gets added.
    if (AvatarBuildSampleBanks(text, &samples, &why)) {
        for (size_t i = 0; i < samples.size() && i < 3; ++i) {  // the bodies, the common clothes, one brand item
            out.push_back({"sample" + std::to_string(i) + ".bnk", samples[i].image});
        }
    }
    MaterialDesc material;
    material.key = 0x5EED;
    material.layers = {{MaterialSlotDesc{}}};
    std::string error;
    // The same material goes in twice, giving the model two materials under one key, 0x5EED.
    const FuzzBytes model = MaterialBuildImage({material, material}, &error);
    TexturePixels pixels;
    pixels.width = pixels.height = 4;
    pixels.argb.assign(16, 0xFF204080u);
    TextureImageDesc texture;
    texture.key = 0x5EED0000u;
    const FuzzBytes picture = TextureBuildImage({pixels}, texture, &error);
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    mesh.indices = {0, 1, 2};
    const FuzzBytes geometry = BuildGeometryImage({mesh});
    // One block of 64 zero bytes serves as both the object entry and the skeleton entry.
    const FuzzBytes objects(64, 0);
    BankWriter writer;
    writer.Add("Avatar\\M_TOP.2DM", model.data(), model.size(), 0, kAvatarEntryModel);
    writer.Add("Avatar\\M_TOP_MAT.2DM", model.data(), model.size(), 0, kAvatarEntryModel);
    writer.Add("M_TOP.3DD", objects.data(), objects.size(), 0, kAvatarEntryObjects);
    writer.Add("Avatar\\M_TOP.3DG", geometry.data(), geometry.size(), 0, kAvatarEntryGeometry);
    writer.Add("Avatar\\TOP_TEX.2DB", picture.data(), picture.size(), 0, kAvatarEntryTexture);
    writer.Add("MAN_BODY.XSB", objects.data(), objects.size(), 0, kAvatarEntrySkeleton);
    FuzzBytes bank;
    if (writer.Build(bank)) {
        out.push_back({"clothes.bnk", bank});
    }
}

// The game font bank: the bytes as the fonts resource opens them - the font model, the pages and the
// descriptors read as stores of the font form. A descriptor whose texts, glyph count or glyph records
// run past its entry fills no record; every record's glyphs lie within what was read; the current
// font is always one of the records; an unloaded bank gives back every device texture.

#include <cstring>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "bankwriter/BankWriter.h"
#include "effects/FontResource.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvStore/qvStore.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

// Loads the input as a font bank, walks every record, unloads it and compares what the device
// holds with what it held before. It answers true when at least one font came out of the bank.
bool FuzzFontBank(const uint8_t* data, size_t size) {
    // The limit also keeps the cast of the size to 32 bits below from losing anything.
    if (size > kFuzzImageMax) {
        return false;
    }
    // Static because the game library keeps the pointer after this call returns.
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    // Taken before the load, as the figure the device must return to. The call also starts the
    // render library on the first input.
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    uint8_t* image = FuzzRenderImageCopy(data, size);
    bool accepted = false;
    {
        // The inner scope destroys the font bank before its image is freed.
        CFontResource fonts;
        // Loading must succeed for any bytes. A bank that is no good shows itself by a font count
        // of zero.
        FUZZ_CHECK(fonts.LoadImage(image, static_cast<uint32_t>(size)), "the fonts never fail");
        accepted = fonts.Count() > 0;
        FUZZ_CHECK(!accepted || fonts.Default() != nullptr, "fonts without a default");
        for (int32_t i = 0; i < fonts.Count(); ++i) {
            const CFontRecord& font = fonts.Font(i);
            FUZZ_CHECK(font.glyphCount >= 0 && (font.glyphCount == 0 || font.glyphs != nullptr), "font %d's glyphs", i);
            FUZZ_CHECK(strlen(font.name) <= static_cast<size_t>(kFontNameSize), "font %d's name", i);
            for (int32_t g = 0; g < font.glyphCount; ++g) {
                (void)font.glyphs[g].advance;  // every glyph lies in what was read (ASan)
            }
        }
        // One of the seeds' fonts has this name, but most inputs need not. With no fonts at all
        // the current font must equal the default; otherwise any non-null one passes.
        fonts.SelectFont("MRV_BIG");
        FUZZ_CHECK(fonts.Current() == fonts.Default() || (fonts.Count() > 0 && fonts.Current() != nullptr),
                   "the current font is no record");
        // Called by hand and not left to the destructor, so that the emptied bank can still be
        // checked.
        fonts.Unload();
        FUZZ_CHECK(fonts.Count() == 0 && fonts.Current() == nullptr, "an unloaded bank kept fonts");
    }
    qvMemFree(image);
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded font bank leaves device textures or registered objects");
    return accepted;
}

namespace {

// Writes a descriptor through the store: the form name, the font's name, its page, the glyph
// count, then eight integers for each glyph. Glyph 1, for example, gets 33, 8, 0, 8, 16, 0, 0, 9.
std::vector<uint8_t> SeedDescriptor(const char* name, const char* page, int32_t count) {
    qvStore store;
    store.begin_write_name(kFontDescriptorForm);
    store.push_string(name);
    store.push_string(page);
    store.push_int(count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t values[] = {32 + i, 8 * i, 0, 8, 16, 0, 0, 9};
        for (int32_t v : values) {
            store.push_int(v);
        }
    }
    return std::vector<uint8_t>(store.data, store.data + store.size);
}

std::vector<uint8_t> FontBankImage(bool withModel) {
    std::string error;
    BankWriter writer;
    if (withModel) {
        MaterialDesc material;
        material.key = qvRenderHashName("FONTPC");
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        // The slot refers to the texture by the hash of FONTPC, the same key the page is built
        // with below. Renaming one without the other would break the link.
        slot.texture = material.key;
        material.layers = {{slot}};
        const std::vector<uint8_t> model = MaterialBuildImage({material}, &error);
        writer.Add("FONTS\\FontPlayers.2dm", model.data(), model.size(), kFontBankKind, kFontModelType);
    }
    // A page of 16 by 16 needs exactly the 256 pixels given here.
    const std::vector<uint8_t> page = TextureBuildImage(
        {TexturePixels{16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu)}}, TextureImageDesc{qvRenderHashName("FONTPC"), 1},
        &error);
    writer.Add("FONTS\\FONTPC.2db", page.data(), page.size(), kFontBankKind, kFontTextureType);
    // Both descriptors name the one page this bank holds.
    const std::vector<uint8_t> pc = SeedDescriptor("MRV_PC", "FONTPC", 3);
    const std::vector<uint8_t> big = SeedDescriptor("MRV_BIG", "FONTPC", 2);
    writer.Add("FONTS\\mrv_pc.fnt", pc.data(), pc.size(), kFontDescriptorKind, kFontDescriptorType);
    writer.Add("FONTS\\mrv_big.fnt", big.data(), big.size(), kFontDescriptorKind, kFontDescriptorType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

}  // namespace

void SeedFontBank(FuzzSeeds& out) {
    // Both seeds keep the default whole flag, so the bank without a font model must yield fonts as
    // well.
    out.push_back({"FontPlayers.bnk", FontBankImage(true)});
    out.push_back({"no_model.bnk", FontBankImage(false)});
}

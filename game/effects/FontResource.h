#pragma once
// The game font bank "FrontEnd/FontPlayers.bnk" that the player labels and the district names draw
// with: the font pages (textures), the font model whose materials draw them, and one descriptor per
// font. A descriptor is a serialised store of the form "IFontDesc1.1": the font's name, the name of
// its page's material, the glyph count, then per glyph the character code and seven integers (x, y,
// width and height of the glyph in texels of the page, its horizontal and vertical offset when drawn
// and the pen's advance, in pixels). "mrv_pc.fnt" is the default font; without it the first one is.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/GSBankFile.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kFontNameSize = 64;
constexpr int32_t kFontBankKind = 1;
constexpr int32_t kFontTextureType = 3;
constexpr int32_t kFontModelType = 2;
constexpr int32_t kFontDescriptorKind = 3;
constexpr int32_t kFontDescriptorType = 7;
constexpr int32_t kFontGlyphValues = 7;
constexpr uint32_t kFontGlyphBytes = 4 + kFontGlyphValues * 4;  // as stored
constexpr char kFontDescriptorForm[] = "IFontDesc1.1";
constexpr char kFontDefaultFile[] = "mrv_pc.fnt";
constexpr char kFontBankPath[] = "FrontEnd/FontPlayers.bnk";
constexpr uint16_t kFontMaterialClass = 42;  // drawn with the screen overlays

struct CFontGlyph {
    int32_t code = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float advance = 0.0f;
};

struct CFontRecord {
    char name[kFontNameSize + 1] = {};
    const CFontGlyph* glyphs = nullptr;
    uint8_t* material = nullptr;       // the font model's material named by the descriptor, or null
    const uint8_t* page = nullptr;     // that material's page ("BMAP"), null when not linked
    int32_t glyphCount = 0;

    // The glyph of a character code, null when the font has none.
    const CFontGlyph* Find(int32_t code) const;
};

// A descriptor as read: false (logged) for another form, or texts, a glyph count or glyph records that
// run past the descriptor's bytes; nothing is read beyond `size`.
struct CFontDescriptor {
    char name[kFontNameSize + 1] = {};
    char texture[kFontNameSize + 1] = {};
    std::vector<CFontGlyph> glyphs;
};
bool ReadFontDescriptor(const uint8_t* data, uint32_t size, CFontDescriptor* out);

class CFontResource : public CTypedResource {
public:
    CFontResource() = default;
    ~CFontResource() override { Unload(); }
    CFontResource(const CFontResource&) = delete;
    CFontResource& operator=(const CFontResource&) = delete;

    // Always true: a missing bank leaves no fonts.
    bool Load() override;
    // The same over a bank image the caller keeps (tests, fuzzing).
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload() override;

    // The first font named `name` ignoring case becomes current; null or no match makes the default
    // current. Nothing while there is no font.
    void SelectFont(const char* name);
    const CFontRecord* Default() const { return defaultFont; }
    const CFontRecord* Current() const { return currentFont; }
    int32_t Count() const { return static_cast<int32_t>(fonts.size()); }
    const CFontRecord& Font(int32_t i) const { return fonts[static_cast<size_t>(i)]; }
    const qvRenderMaterialBank& Model() const { return model; }
    int32_t PageCount() const { return pageCount; }

private:
    void Fill();
    void LoadPages();
    void ReadDescriptors();
    void PatchMaterials();

    GSBankFile bank;
    std::vector<CFontRecord> fonts;
    std::vector<std::vector<CFontGlyph>> glyphStore;
    const CFontRecord* defaultFont = nullptr;
    const CFontRecord* currentFont = nullptr;
    std::unique_ptr<qvRenderTexture[]> pages;
    int32_t pageCount = 0;
    qvRenderMaterialBank model;
    bool modelLoaded = false;
    qvRenderResourceSet resources;
};

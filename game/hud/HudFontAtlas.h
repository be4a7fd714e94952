#pragma once
// The fonts of the driving view's screen texts (the player labels and the district names): the codes
// 32 to 255 of a face rasterised through the font layer into one atlas, white with the glyphs'
// coverage as alpha, and the 2-D material that draws it. The glyph table is built without a device;
// the texture is made once a render library runs.

#include <cstdint>
#include <memory>

#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderResource.h"

constexpr int32_t kHudFontFirstCode = 32;
constexpr int32_t kHudFontCodes = 256;
constexpr int32_t kHudFontColumns = 16;
constexpr int32_t kHudFontRows = (kHudFontCodes - kHudFontFirstCode + kHudFontColumns - 1) / kHudFontColumns;

// A glyph's window in the atlas (0 to 1) and its advance in pixels; codes below 32 have none.
struct HudGlyph {
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    float advance = 0.0f;
};

struct CFontRecord;

class HudFontAtlas {
public:
    HudFontAtlas() = default;
    ~HudFontAtlas() { Release(); }
    HudFontAtlas(const HudFontAtlas&) = delete;
    HudFontAtlas& operator=(const HudFontAtlas&) = delete;

    // Rasterises the face at the pixel height; false (logged) when the font layer refuses it.
    bool Build(const char* face, int32_t pixelHeight, bool bold);
    // The glyphs of a font of the game font bank, drawn with its page's material, which the bank keeps
    // (it must outlive the atlas's use). False when the font has no page material.
    bool UseBankFont(const CFontRecord& font);
    bool FromBank() const { return bankMaterial != nullptr; }
    // The atlas texture and its material; false without a running render library or when refused.
    bool Upload();
    void Release();

    bool Built() const { return coverage != nullptr || bankMaterial != nullptr; }
    const HudGlyph& Glyph(uint8_t code) const { return glyphs[code]; }
    float CellHeight() const { return static_cast<float>(cellHeight); }
    // The material drawing the atlas, null until uploaded.
    uint8_t* Material() const { return bankMaterial ? bankMaterial : uploaded ? material.Body() : nullptr; }
    // The atlas's "BMAP" chunk, and the one its material draws with (null until uploaded).
    const uint8_t* Bitmap() const { return uploaded ? texture.bitmap : nullptr; }
    const uint8_t* MaterialTexture() const { return uploaded ? material.Texture() : nullptr; }
    // The coverage (0 to 255) of an atlas texel; 0 outside.
    uint8_t Coverage(int32_t x, int32_t y) const;

    int32_t width = 0;
    int32_t height = 0;

private:
    HudGlyph glyphs[kHudFontCodes];
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    std::unique_ptr<uint8_t[]> coverage;
    qvRenderTexture texture;
    uint8_t* image = nullptr;
    qvRender2DMaterial material;
    bool uploaded = false;
    bool uploadFailed = false;
    uint8_t* bankMaterial = nullptr;
};

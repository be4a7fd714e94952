/*
 * Supplies glyph windows and a material for drawing screen text, from one of two sources. Build
 * rasterises a face into a coverage map in main memory, which Upload later turns into a texture
 * and material; UseBankFont borrows a finished page and material instead, and Upload then has
 * nothing to do. Both begin by dropping whatever the atlas held, so a failed call leaves it empty
 * rather than on the old font. Release gives up the drawing side but keeps the coverage and
 * glyphs, so a built atlas can be uploaded again.
 */
#include "hud/HudFontAtlas.h"

#include <algorithm>

#include "effects/FontResource.h"
#include "font/Font.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderFormat.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kAtlasImageAlignment = 16;
constexpr uint32_t kAtlasTexelBytes = 4;
constexpr uint8_t kAtlasWhite = 255;

struct FaceCloser {
    void operator()(FontFace* face) const { FontClose(face); }
};

}  // namespace

// Works in two passes over the codes: the first measures them to find the largest width and
// height, which become the size of every cell, and the second draws each glyph into its cell.
bool HudFontAtlas::Build(const char* face, int32_t pixelHeight, bool bold) {
    Release();
    coverage.reset();
    cellWidth = cellHeight = width = height = 0;
    std::fill(std::begin(glyphs), std::end(glyphs), HudGlyph{});
    FontDesc desc;
    desc.face = face;
    desc.pixelHeight = pixelHeight;
    desc.bold = bold;
    std::unique_ptr<FontFace, FaceCloser> font(FontOpen(desc));
    if (!font) {
        QV_LOG_ERR(g_gameLibrary, "HudFontAtlas: the face \"%s\" at %d pixels cannot be opened: %s", face, pixelHeight,
                   FontLastError());
        return false;
    }
    int32_t advances[kHudFontCodes] = {};
    // A code that cannot be measured keeps an advance of 0, which gives it a window of no width.
    for (int32_t code = kHudFontFirstCode; code < kHudFontCodes; ++code) {
        const char ch = static_cast<char>(code);
        FontExtent extent;
        if (FontMeasureText(font.get(), &ch, 1, &extent)) {
            advances[code] = extent.width;
            cellWidth = std::max(cellWidth, extent.width);
            cellHeight = std::max(cellHeight, extent.height);
        }
    }
    if (cellWidth <= 0 || cellHeight <= 0) {
        QV_LOG_ERR(g_gameLibrary, "HudFontAtlas: the face \"%s\" gives no glyph", face);
        return false;
    }
    width = kHudFontColumns * cellWidth;
    height = kHudFontRows * cellHeight;
    // The trailing parentheses zero the buffer, so texels no glyph touches stay transparent.
    coverage.reset(new uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]());
    const FontSurface surface{coverage.get(), width, height, width};
    for (int32_t code = kHudFontFirstCode; code < kHudFontCodes; ++code) {
        // With cells of 10 by 20 the atlas is 160 by 280; code 65 is cell 33, so column 1 of row
        // 2, at x 10 and y 40.
        const int32_t cell = code - kHudFontFirstCode;
        const int32_t x = (cell % kHudFontColumns) * cellWidth;
        const int32_t y = (cell / kHudFontColumns) * cellHeight;
        const char ch = static_cast<char>(code);
        FontDrawText(font.get(), &ch, 1, x, y, surface);
        HudGlyph& glyph = glyphs[code];
        glyph.u0 = static_cast<float>(x) / static_cast<float>(width);
        glyph.v0 = static_cast<float>(y) / static_cast<float>(height);
        // The window ends at the glyph's own advance, not at the cell's edge, so narrow glyphs do
        // not take in the empty rest of their cell.
        glyph.u1 = static_cast<float>(x + advances[code]) / static_cast<float>(width);
        glyph.v1 = static_cast<float>(y + cellHeight) / static_cast<float>(height);
        glyph.advance = static_cast<float>(advances[code]);
    }
    return true;
}

// The bank gives its glyph boxes in page texels, which are divided by the page's size to give
// windows from 0 to 1. No coverage map is made, so Coverage returns 0 for such a font.
bool HudFontAtlas::UseBankFont(const CFontRecord& font) {
    Release();
    coverage.reset();
    cellWidth = cellHeight = width = height = 0;
    std::fill(std::begin(glyphs), std::end(glyphs), HudGlyph{});
    if (!font.material || !font.page) {
        return false;
    }
    width = qvRenderBitmap::Width(font.page);
    height = qvRenderBitmap::Height(font.page);
    if (width <= 0 || height <= 0) {
        return false;
    }
    for (int32_t i = 0; i < font.glyphCount; ++i) {
        const CFontGlyph& g = font.glyphs[i];
        if (g.code < kHudFontFirstCode || g.code >= kHudFontCodes) {
            continue;
        }
        HudGlyph& glyph = glyphs[g.code];
        glyph.u0 = g.x / static_cast<float>(width);
        glyph.v0 = g.y / static_cast<float>(height);
        glyph.u1 = (g.x + g.width) / static_cast<float>(width);
        glyph.v1 = (g.y + g.height) / static_cast<float>(height);
        glyph.advance = g.advance;
        cellWidth = std::max(cellWidth, static_cast<int32_t>(g.width));
        cellHeight = std::max(cellHeight, static_cast<int32_t>(g.height));
    }
    // Set last, since a non-null pointer is what makes Built and FromBank true.
    bankMaterial = font.material;
    return true;
}

uint8_t HudFontAtlas::Coverage(int32_t x, int32_t y) const {
    if (!coverage || x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    return coverage[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

bool HudFontAtlas::Upload() {
    if (bankMaterial) {
        return true;
    }
    // A library that is not ready is no failure, so a later call tries again; a real failure is
    // remembered and neither retried nor logged again until Release.
    if (uploaded || uploadFailed || !coverage || qvRenderGetLibrary().state != QV_RENDER_READY) {
        return uploaded;
    }
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t size = qvRenderTextureGetSize(w, h, 1, 1, kRenderFormatA8R8G8B8, 0);
    image = size ? static_cast<uint8_t*>(qvMemAllocAligned(size, kAtlasImageAlignment)) : nullptr;
    uint8_t* root = image ? qvRenderTextureBuildHeader(image, size, w, h, 1, 1, kRenderFormatA8R8G8B8, 0,
                                                       "FontPlayersGlyphs")
                          : nullptr;
    if (root) {
        // Texels of A8R8G8B8 lie in memory as blue, green, red, alpha.
        uint8_t* texel = root + kRenderRootHeaderSize + kBitmapPixels;
        // Coverage and texels are walked in step as one run, with no padding between rows.
        const size_t count = static_cast<size_t>(w) * h;
        for (size_t i = 0; i < count; ++i, texel += kAtlasTexelBytes) {
            texel[0] = texel[1] = texel[2] = kAtlasWhite;
            texel[3] = coverage[i];
        }
    }
    // The order matters: each step needs the one before it, and a null root stops the chain before
    // the size left after it is worked out.
    uploaded = root && qvRenderResource::Load2DB(texture, root, size - static_cast<uint32_t>(root - image)) &&
               texture.bitmap && material.Create(kRender2DPlain, texture.bitmap);
    if (!uploaded) {
        QV_LOG_ERR(g_gameLibrary, "HudFontAtlas: the glyphs' texture of %dx%d could not be made", width, height);
        Release();
        // Has to follow Release, which clears this flag.
        uploadFailed = true;
    }
    return uploaded;
}

// Goes from user to used: the material draws with the texture, and the texture was loaded from the
// image block, so the block is freed last. The bank's material is only forgotten, as the atlas
// does not own it.
void HudFontAtlas::Release() {
    bankMaterial = nullptr;
    material.Release();
    if (texture.Root()) {
        texture.Unload();
    }
    texture.bitmap = nullptr;
    qvMemFree(image);
    image = nullptr;
    uploaded = false;
    uploadFailed = false;
}

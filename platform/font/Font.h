#pragma once
// The font door: opens a scalable face by name at a pixel height and rasterises text into an 8-bit
// coverage buffer of the caller (white on black: 0 empty, 255 covered), with the cell metrics text
// layout needs. A cell is one character's advance wide and the face's ascent plus descent high; text
// is drawn with the cell's top-left corner at the pen. Backend: FreeType, over the DejaVu faces.
// Only FontFreeType.cpp includes FreeType.

#include <cstdint>

struct FontFace;

constexpr int32_t kFontMaxPixelHeight = 1024;  // larger characters are no debug text; refused

struct FontDesc {
    const char* face = "";       // family name; a name the layer does not know takes the debug face
    int32_t pixelHeight = 0;     // character height (the em) in pixels, 1 to kFontMaxPixelHeight
    bool bold = false;
    bool italic = false;
};

// What a text takes: the sum of the characters' advances and the cell height, in pixels.
struct FontExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// An 8-bit surface of the caller: width x height bytes, rows `pitch` bytes apart, top row first.
struct FontSurface {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
};

// Null when the face cannot be opened or the height is refused (FontLastError says why).
FontFace* FontOpen(const FontDesc& desc);
void FontClose(FontFace* face);

// The extent of `length` bytes of text, one character a byte; false for a null face, text or output.
bool FontMeasureText(FontFace* face, const char* text, int32_t length, FontExtent* out);
// Draws the text's cells with their top-left corner at (x, y): each cell is cleared to 0, then the
// glyphs' coverage is written. Whatever falls outside the surface is clipped. False for a null face,
// text or surface, or when the rasteriser fails.
bool FontDrawText(FontFace* face, const char* text, int32_t length, int32_t x, int32_t y,
                  const FontSurface& surface);

// Pixels from a cell's top to the baseline; 0 for a null face.
int32_t FontAscent(const FontFace* face);
// The file the face was opened from.
const char* FontFileName(const FontFace* face);
// The reason of the last failure of this layer, "" when none.
const char* FontLastError();

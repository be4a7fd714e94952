// The font layer on FreeType. Faces are the DejaVu files of the system's font folder; the debug face
// (and any name the layer does not know, as a font mapper would substitute) is DejaVu Sans Mono.
// Glyphs are rendered antialiased with the face's hinting; advances are whole pixels.

#include "font/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr int kErrorTextSize = 256;
constexpr int kFilePathSize = 256;

// The files of one family: regular, bold, italic, bold italic.
struct FontFamily {
    // FindFamily compares this without regard to case, so "courier" finds "Courier".
    const char* name;
    // FontOpen indexes this as bold plus twice italic: bold italic is 1 + 2 = 3. Changing the
    // order would open the wrong style.
    const char* files[4];
};

// Defined ahead of kFamilies, which copies its file names, and also returned by FindFamily when no
// name matches.
const FontFamily kDebugFamily = {"DejaVu Sans Mono",
                                 {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                                  "DejaVuSansMono-BoldOblique.ttf"}};

const FontFamily kFamilies[] = {
    kDebugFamily,
    // The debug text asks for a fixed-pitch face by its classic name.
    {"Courier", {kDebugFamily.files[0], kDebugFamily.files[1], kDebugFamily.files[2], kDebugFamily.files[3]}},
    {"DejaVu Sans",
     {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
};

// One buffer per thread, so a failure on one thread does not overwrite the reason another is about
// to read. A FontOpen that succeeds empties it.
thread_local char g_lastError[kErrorTextSize] = "";

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void SetLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
}

// The result refers to a static table, so it stays valid for the whole run. A null name matches
// nothing and gets the debug family.
const FontFamily& FindFamily(const char* name) {
    for (const FontFamily& family : kFamilies) {
        if (name && strcasecmp(name, family.name) == 0) {
            return family;
        }
    }
    return kDebugFamily;
}

}  // namespace

// Each face owns a FreeType library of its own, so closing one leaves the others alone. Null
// handles mark what has not been opened yet, which FontClose relies on.
struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t ascent = 0;      // pixels from the cell's top to the baseline
    int32_t cellHeight = 0;  // ascent plus descent
    char file[kFilePathSize] = {};
};

// Each FreeType step runs only while the ones before it succeeded, so a single error check covers
// all three. The caller owns the result and gives it back through FontClose.
FontFace* FontOpen(const FontDesc& desc) {
    if (desc.pixelHeight < 1 || desc.pixelHeight > kFontMaxPixelHeight) {
        SetLastError("character height %d outside 1..%d (kFontMaxPixelHeight)", desc.pixelHeight,
                     kFontMaxPixelHeight);
        return nullptr;
    }
    const FontFamily& family = FindFamily(desc.face);
    FontFace* font = new FontFace;
    snprintf(font->file, sizeof font->file, "%s%s", kFontFolder,
             family.files[(desc.bold ? 1 : 0) + (desc.italic ? 2 : 0)]);
    FT_Error error = FT_Init_FreeType(&font->library);
    if (error == 0) {
        error = FT_New_Face(font->library, font->file, 0, &font->face);
    }
    if (error == 0) {
        // A width of 0 tells FreeType to use the height for both.
        error = FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(desc.pixelHeight));
    }
    if (error != 0) {
        // Formatted before FontClose, which frees the file name the message quotes.
        SetLastError("face \"%s\" (%s) cannot be opened at %d pixels: FreeType error %d", family.name, font->file,
                     desc.pixelHeight, error);
        FontClose(font);
        return nullptr;
    }
    // Both metrics are whole pixels in 26.6 for a scaled face.
    const FT_Size_Metrics& metrics = font->face->size->metrics;
    font->ascent = static_cast<int32_t>(metrics.ascender >> 6);
    // The descender is negative below the baseline, so subtracting it adds its depth. In 26.6 a
    // pixel is 64 units: ascender 960 and descender -256 give 1216 >> 6 = 19 pixels.
    font->cellHeight = static_cast<int32_t>((metrics.ascender - metrics.descender) >> 6);
    g_lastError[0] = '\0';
    return font;
}

int32_t FontAscent(const FontFace* face) { return face ? face->ascent : 0; }

// Also cleans up after a FontOpen that failed half-way, hence the test of each handle. The face
// goes before its library, because FT_Done_FreeType destroys the faces still open in it.
void FontClose(FontFace* face) {
    if (!face) {
        return;
    }
    if (face->face) {
        FT_Done_Face(face->face);
    }
    if (face->library) {
        FT_Done_FreeType(face->library);
    }
    delete face;
}

// Adds up the advances without rendering. The output is written only on success; a length of 0
// gives width 0 and the full cell height.
bool FontMeasureText(FontFace* face, const char* text, int32_t length, FontExtent* out) {
    if (!face || !text || !out || length < 0) {
        SetLastError("FontMeasureText: null face, text or output");
        return false;
    }
    int32_t width = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The cast keeps bytes above 127 positive: 0xE9 is character 233, where a signed char
        // would turn into a huge character code.
        const FT_Error error = FT_Load_Char(face->face, static_cast<unsigned char>(text[i]), FT_LOAD_DEFAULT);
        if (error != 0) {
            SetLastError("character %d cannot be loaded: FreeType error %d", static_cast<unsigned char>(text[i]),
                         error);
            return false;
        }
        // FontDrawText moves its pen by the same whole-pixel advance, so the measured width is the
        // width of the cells drawn.
        width += static_cast<int32_t>(face->face->glyph->advance.x >> 6);
    }
    out->width = width;
    out->height = face->cellHeight;
    return true;
}

namespace {

// Zeroes the part of a rectangle that lies on the surface.
void ClearRect(const FontSurface& surface, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t left = x < 0 ? 0 : x;
    const int32_t top = y < 0 ? 0 : y;
    const int32_t right = x + width > surface.width ? surface.width : x + width;
    const int32_t bottom = y + height > surface.height ? surface.height : y + height;
    // A rectangle wholly off one side ends with right at or below left: x = -20 and width 10 give
    // left 0, right -10. Without the test memset would take that negative width as a huge size.
    for (int32_t row = top; row < bottom && left < right; ++row) {
        memset(surface.pixels + static_cast<intptr_t>(row) * surface.pitch + left, 0,
               static_cast<size_t>(right - left));
    }
}

// Writes a rendered glyph's coverage with its top-left pixel at (x, y), clipped to the surface.
void BlitCoverage(const FontSurface& surface, const FT_Bitmap& bitmap, int32_t x, int32_t y) {
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    const int32_t columns = static_cast<int32_t>(bitmap.width);
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t sy = y + row;
        if (sy < 0 || sy >= surface.height) {
            continue;
        }
        // Rows are pitch bytes apart, which may be more than the bitmap's width because of
        // padding.
        const uint8_t* source = bitmap.buffer + static_cast<intptr_t>(row) * bitmap.pitch;
        uint8_t* target = surface.pixels + static_cast<intptr_t>(sy) * surface.pitch;
        for (int32_t column = 0; column < columns; ++column) {
            const int32_t sx = x + column;
            // The larger coverage wins, so a glyph reaching back over its left neighbour does not
            // blot out pixels already drawn there.
            if (sx >= 0 && sx < surface.width && source[column] > target[sx]) {
                target[sx] = source[column];
            }
        }
    }
}

}  // namespace

// Works through the text one cell at a time, clearing and then drawing. A character that fails
// stops the loop, and those before it stay on the surface.
bool FontDrawText(FontFace* face, const char* text, int32_t length, int32_t x, int32_t y,
                  const FontSurface& surface) {
    // A pitch below the width would make rows overlap; with the width known not to be negative,
    // this refuses negative pitches too.
    if (!face || !text || length < 0 || !surface.pixels || surface.width < 0 || surface.height < 0 ||
        surface.pitch < surface.width) {
        SetLastError("FontDrawText: null face or text, or a surface of %dx%d with pitch %d", surface.width,
                     surface.height, surface.pitch);
        return false;
    }
    int32_t pen = x;
    for (int32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const FT_Error error = FT_Load_Char(face->face, c, FT_LOAD_RENDER);
        // BlitCoverage reads one byte per pixel, so a bitmap in another pixel mode is refused even
        // when FreeType reports no error.
        if (error != 0 || face->face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            SetLastError("character %d cannot be rendered: FreeType error %d", c, error);
            return false;
        }
        const FT_GlyphSlot glyph = face->face->glyph;
        const int32_t advance = static_cast<int32_t>(glyph->advance.x >> 6);
        ClearRect(surface, pen, y, advance, face->cellHeight);
        // bitmap_top counts upwards from the baseline to the bitmap's first row. With y = 10,
        // ascent 15 and bitmap_top 12, the glyph starts at row 13.
        BlitCoverage(surface, glyph->bitmap, pen + glyph->bitmap_left, y + face->ascent - glyph->bitmap_top);
        pen += advance;
    }
    return true;
}

// The text lives inside the face and goes away with FontClose.
const char* FontFileName(const FontFace* face) { return face ? face->file : ""; }

const char* FontLastError() { return g_lastError; }

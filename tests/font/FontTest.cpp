// The font layer over FreeType and the DejaVu faces: face choice, cell metrics, drawing and clipping.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "font/Font.h"

namespace {

// Opens faces through FontOpen, measures text into cells and draws it into surfaces of one
// coverage byte a pixel, then inspects the pixels. Open hands each face to a FacePtr, whose
// deleter closes it even when an ASSERT leaves the test early. Measure gives the cell sizes that
// the drawing tests compare with the covered area, and GuardedSurface keeps its pixels between two
// bands of known bytes to reveal writes before or after them.
struct FaceCloser {
    void operator()(FontFace* face) const { FontClose(face); }
};
using FacePtr = std::unique_ptr<FontFace, FaceCloser>;

// A refused description gives a null FacePtr, which the range tests compare with nullptr;
// unique_ptr does not call its deleter for null. The name may be null too, which selects the
// fallback face.
FacePtr Open(const char* name, int32_t pixels, bool bold = false, bool italic = false) {
    FontDesc desc;
    desc.face = name;
    desc.pixelHeight = pixels;
    desc.bold = bold;
    desc.italic = italic;
    return FacePtr(FontOpen(desc));
}

// The text must not be null, because strlen reads it. A failed measurement is recorded by
// EXPECT_TRUE but does not stop the test, so the caller goes on with the extent as it is.
FontExtent Measure(FontFace* face, const char* text) {
    FontExtent extent;
    EXPECT_TRUE(FontMeasureText(face, text, static_cast<int32_t>(strlen(text)), &extent)) << FontLastError();
    return extent;
}

// A surface with a guard band around it: drawing must never touch the band.
struct GuardedSurface {
    static constexpr int32_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xAD;

    // The whole buffer starts as guard bytes and the fill then covers just the pixels between the
    // bands: a 24 x 24 surface takes 576 + 2 * 64 = 704 bytes. With the pitch equal to the width,
    // rows follow each other without gaps.
    GuardedSurface(int32_t width, int32_t height, uint8_t fill = 0)
        : bytes(static_cast<size_t>(width) * height + 2 * kGuard, kGuardByte) {
        surface.pixels = bytes.data() + kGuard;
        surface.width = width;
        surface.height = height;
        surface.pitch = width;
        memset(surface.pixels, fill, static_cast<size_t>(width) * height);
    }
    bool GuardsIntact() const {
        for (int32_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != kGuardByte || bytes[bytes.size() - 1 - i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }
    uint8_t At(int32_t x, int32_t y) const { return surface.pixels[y * surface.pitch + x]; }
    int32_t Covered(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        int32_t count = 0;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                count += At(x, y) != 0 ? 1 : 0;
            }
        }
        return count;
    }

    // surface.pixels points into this vector, so it must not be resized, and a copy of the struct
    // would still draw into the bytes of the first.
    std::vector<uint8_t> bytes;
    FontSurface surface;
};

TEST(FontFace, TheDebugFaceIsDejaVuSansMonoInItsFourStyles) {
    struct Case {
        const char* name;
        bool bold;
        bool italic;
        const char* file;
    };
    // "Courier" in either case, an unknown name and a null name lead to the Mono family, and the
    // bold and italic flags then choose among its four files.
    const Case cases[] = {
        {"Courier", false, false, "DejaVuSansMono.ttf"},
        {"Courier", true, false, "DejaVuSansMono-Bold.ttf"},
        {"courier", false, true, "DejaVuSansMono-Oblique.ttf"},
        {"DejaVu Sans Mono", true, true, "DejaVuSansMono-BoldOblique.ttf"},
        {"No Such Face", false, false, "DejaVuSansMono.ttf"},
        {nullptr, true, false, "DejaVuSansMono-Bold.ttf"},
        {"DejaVu Sans", false, false, "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        FacePtr face = Open(c.name, 16, c.bold, c.italic);
        ASSERT_NE(face, nullptr) << FontLastError();
        // The directory depends on the machine, so just the part after the last slash is compared.
        // Without a slash, npos + 1 wraps to 0 and keeps the whole name.
        const std::string file = FontFileName(face.get());
        EXPECT_EQ(file.substr(file.rfind('/') + 1), c.file) << (c.name ? c.name : "(null)");
    }
}

TEST(FontFace, HeightsOutsideTheRangeAreRefused) {
    EXPECT_EQ(Open("Courier", 0), nullptr);
    EXPECT_NE(std::string(FontLastError()).find("kFontMaxPixelHeight"), std::string::npos);
    EXPECT_EQ(Open("Courier", kFontMaxPixelHeight + 1), nullptr);
    EXPECT_NE(Open("Courier", 1), nullptr);
}

TEST(FontMetrics, AFixedPitchFaceAdvancesEveryCharacterAlike) {
    FacePtr face = Open("Courier", 16, true);
    ASSERT_NE(face, nullptr);
    const FontExtent x = Measure(face.get(), "x");
    EXPECT_GT(x.width, 4);
    EXPECT_LT(x.width, 16);
    // The cell is taller than the em: ascent plus descent.
    EXPECT_GE(x.height, 16);
    EXPECT_LT(x.height, 24);
    for (const char* text : {"W", "i", " ", "~", "@"}) {
        const FontExtent e = Measure(face.get(), text);
        EXPECT_EQ(e.width, x.width) << text;
        EXPECT_EQ(e.height, x.height) << text;
    }
    EXPECT_EQ(Measure(face.get(), "Hello").width, 5 * x.width);
    EXPECT_EQ(Measure(face.get(), "").width, 0);
    // A larger character makes a larger cell.
    FacePtr large = Open("Courier", 32, true);
    EXPECT_GT(Measure(large.get(), "x").height, x.height);
}

TEST(FontMetrics, NullArgumentsAreRefused) {
    FacePtr face = Open("Courier", 12);
    FontExtent extent;
    EXPECT_FALSE(FontMeasureText(nullptr, "x", 1, &extent));
    EXPECT_FALSE(FontMeasureText(face.get(), nullptr, 1, &extent));
    EXPECT_FALSE(FontMeasureText(face.get(), "x", 1, nullptr));
    GuardedSurface s(8, 8);
    EXPECT_FALSE(FontDrawText(face.get(), "x", 1, 0, 0, FontSurface{}));
    EXPECT_FALSE(FontDrawText(nullptr, "x", 1, 0, 0, s.surface));
}

TEST(FontDraw, AGlyphCoversPixelsInsideItsCellOnly) {
    FacePtr face = Open("Courier", 16, true);
    const FontExtent cell = Measure(face.get(), "H");
    GuardedSurface s(64, 40);
    ASSERT_TRUE(FontDrawText(face.get(), "H", 1, 10, 5, s.surface)) << FontLastError();
    const int32_t inside = s.Covered(10, 5, 10 + cell.width, 5 + cell.height);
    EXPECT_GT(inside, 20);
    // The count over the whole surface equals the count in the cell, so no pixel outside the cell
    // was touched.
    EXPECT_EQ(s.Covered(0, 0, 64, 40), inside);
    // Some pixels are fully covered: the stems of a bold H.
    int32_t solid = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            solid += s.At(x, y) == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(solid, 10);
    EXPECT_TRUE(s.GuardsIntact());
}

TEST(FontDraw, ASpaceClearsItsCellAndDrawsNothing) {
    FacePtr face = Open("Courier", 16);
    const FontExtent cell = Measure(face.get(), " ");
    // A fill other than 0 makes the clearing visible: on a blank surface a space that left its
    // cell alone would look the same.
    GuardedSurface s(32, 32, 0x77);
    ASSERT_TRUE(FontDrawText(face.get(), " ", 1, 2, 3, s.surface));
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const bool inCell = x >= 2 && x < 2 + cell.width && y >= 3 && y < 3 + cell.height;
            ASSERT_EQ(s.At(x, y), inCell ? 0 : 0x77) << x << "," << y;
        }
    }
}

TEST(FontDraw, TextPastEveryEdgeIsClipped) {
    FacePtr face = Open("Courier", 40, true);
    // The cells are taller than the 24-pixel surface, so even {5, 5} runs over an edge. The last
    // two positions lie wholly outside, and drawing there still succeeds.
    const int32_t positions[][2] = {{-30, -30}, {20, -30}, {-30, 20}, {5, 5}, {60, 60}, {-500, 0}, {0, 500}};
    for (const auto& p : positions) {
        GuardedSurface s(24, 24);
        ASSERT_TRUE(FontDrawText(face.get(), "WMW", 3, p[0], p[1], s.surface));
        EXPECT_TRUE(s.GuardsIntact()) << p[0] << "," << p[1];
    }
    // Intact guards would also be found if nothing were drawn, so this checks that clipped text
    // leaves some pixels.
    GuardedSurface wide(48, 48);
    ASSERT_TRUE(FontDrawText(face.get(), "WMW", 3, 5, 5, wide.surface));
    EXPECT_GT(wide.Covered(0, 0, 48, 48), 0);
}

}  // namespace

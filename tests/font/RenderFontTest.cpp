// The renderer's bitmap font without a device: glyph layout and texture sizing, measuring, the text
// queue and the placement of glyph quads.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qvRender/qvRender.h"
#include "../support/TestLog.h"

namespace {

// Runs the bitmap font in memory. Init sets the face, size and flags and empties the queue;
// BuildGlyphImage then lays the glyphs out in a texture image and records their rectangles, the
// spacing and the scale. MeasureText and BuildTextVertices work from those records, so they need a
// layout first, while the queue needs just Init. Tests own their font through MakeFont, except
// where the debug print writes to the renderer's shared one. This limit is well above the largest
// edge expected here, 1024, so it causes no shrinking.
constexpr int32_t kLargeDevice = 4096;

// A font of its own per test (the renderer's one is a 230 KB static record).
std::unique_ptr<qvRenderFont> MakeFont(uint32_t points = 12, uint32_t flags = kFontBold) {
    auto font = std::make_unique<qvRenderFont>();
    font->Init("Courier", points, flags);
    return font;
}

// Frees the pixels when a test leaves early through an ASSERT as well. After a refused build the
// image reaches FreeGlyphImage with null pixels.
struct ImageHolder {
    ~ImageHolder() { qvRenderFont::FreeGlyphImage(&image); }
    qvRenderFontImage image;
};

// There is no range check: the character must lie between ' ' and '~', the 95 that have glyphs.
// 'A' is entry 65 - 32 = 33.
const qvRenderGlyphRect& Glyph(const qvRenderFont& font, char c) { return font.glyphs[c - kFontFirstChar]; }

// Rectangles are fractions of the texture edges, so 0.25 of a 256-texel edge is texel 64. The
// edges here are powers of two, which keeps these products exact and lets the cast to int lose no
// texel. Right and bottom are exclusive.
int32_t CoveredTexels(const qvRenderFontImage& image, const qvRenderGlyphRect& rect) {
    int32_t count = 0;
    const int32_t left = static_cast<int32_t>(rect.left * image.width);
    const int32_t right = static_cast<int32_t>(rect.right * image.width);
    const int32_t top = static_cast<int32_t>(rect.top * image.height);
    const int32_t bottom = static_cast<int32_t>(rect.bottom * image.height);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            count += image.pixels[y * image.width + x] != 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(RenderFont, InitKeepsSeventyNineCharactersOfTheFaceAndResetsTheQueue) {
    auto font = MakeFont();
    font->colour = 0x12345678;
    // Leaves a line waiting, so that the count of 0 after the second Init shows a reset and not a
    // queue that was empty anyway.
    font->QueueText(0, 0, "line");
    const std::string longName(100, 'f');
    font->Init(longName.c_str(), 10, kFontItalic);
    EXPECT_EQ(strlen(font->face), static_cast<size_t>(kFontFaceNameSize - 1));
    EXPECT_EQ(font->size, 10u);
    EXPECT_EQ(font->fontFlags, kFontItalic);
    EXPECT_EQ(font->queueCount, 0u);
    EXPECT_EQ(font->colour, kFontDefaultColour);
    EXPECT_STREQ(qvRenderGetFont().face, "Courier");
    EXPECT_EQ(qvRenderGetFont().fontFlags, kFontBold);
}

TEST(RenderFont, TheQueueTakesLinesShorterThan512CharactersAndAtMost256) {
    auto font = MakeFont();
    // 511 characters and the terminator just fill a line of 512 bytes. One character more is
    // refused whole, not cut, and a null text is passed over in the same way.
    const std::string fits(kFontLineBytes - 1, 'a');
    const std::string tooLong(kFontLineBytes, 'b');
    font->colour = 0xFF00FF00;
    font->QueueText(3, 4, fits.c_str());
    font->QueueText(5, 6, tooLong.c_str());
    font->QueueText(5, 6, nullptr);
    ASSERT_EQ(font->queueCount, 1u);
    EXPECT_EQ(font->queue[0].x, 3u);
    EXPECT_EQ(font->queue[0].y, 4u);
    EXPECT_EQ(font->queue[0].colour, 0xFF00FF00u);
    EXPECT_EQ(std::string(font->queue[0].text), fits);
    font->colour = 0xFF0000FF;
    // Starts at 1 because one line is already queued. Each y is its own index, which lets the last
    // check tell the lines apart.
    for (int32_t i = 1; i < kFontQueueLines; ++i) {
        font->QueueText(0, static_cast<uint32_t>(i), "x");
    }
    EXPECT_EQ(font->queueCount, static_cast<uint32_t>(kFontQueueLines));
    EXPECT_EQ(font->queue[1].colour, 0xFF0000FFu);
    font->QueueText(0, 999, "the 257th");
    EXPECT_EQ(font->queueCount, static_cast<uint32_t>(kFontQueueLines));
    // Still 255 and not 999: a line that comes to a full queue is dropped and replaces nothing.
    EXPECT_EQ(font->queue[kFontQueueLines - 1].y, static_cast<uint32_t>(kFontQueueLines - 1));
}

TEST(RenderFont, TheDebugPrintQueuesInTheDebugColour) {
    qvRenderFont& font = qvRenderGetFont();
    // The font is shared with the rest of the process, so the queue is emptied before and after,
    // and the default colour is put back at the end.
    font.queueCount = 0;
    qvRenderDebugSetColor(0xFF20A040);
    qvRenderDebugPrint(10, 20, "FPS 60");
    ASSERT_EQ(font.queueCount, 1u);
    EXPECT_EQ(font.queue[0].colour, 0xFF20A040u);
    EXPECT_STREQ(font.queue[0].text, "FPS 60");
    font.queueCount = 0;
    qvRenderDebugSetColor(kFontDefaultColour);
}

// The texture edge starts at 128 and doubles until the 95 glyphs fit; a device with smaller textures
// gets the glyphs shrunk into its largest size: first by largest / edge, then by 0.9 at each try.
TEST(RenderFontTexture, DoublesUntilTheGlyphsFitThenShrinksToTheDevice) {
    struct Case {
        uint32_t points;
        int32_t largest;
        int32_t edge;
        float scale;
    };
    // At 12 points the glyphs need an edge of 256, so a limit of 128 starts at 128 / 256 = 0.5. A
    // limit of 32 starts at 0.125 and takes three cuts: 0.125 x 0.729 = 0.0911. At 13 points one
    // cut gives 0.45.
    const Case cases[] = {
        {6, kLargeDevice, 128, 1.0f},
        {12, kLargeDevice, 256, 1.0f},
        {20, kLargeDevice, 512, 1.0f},
        {30, kLargeDevice, 1024, 1.0f},
        {12, 256, 256, 1.0f},                  // exact fit of the device's largest texture
        {12, 128, 128, 0.5f},                  // fits at the first try
        {13, 128, 128, 0.5f * 0.9f},           // the second
        {12, 32, 32, 0.125f * 0.9f * 0.9f * 0.9f},
    };
    for (const Case& c : cases) {
        auto font = MakeFont(c.points);
        ImageHolder holder;
        ASSERT_TRUE(font->BuildGlyphImage(c.largest, &holder.image)) << c.points << "/" << c.largest;
        EXPECT_EQ(font->textureWidth, c.edge) << c.points << "/" << c.largest;
        EXPECT_EQ(font->textureHeight, c.edge);
        EXPECT_EQ(holder.image.width, c.edge);
        EXPECT_EQ(holder.image.height, c.edge);
        EXPECT_NEAR(font->textScale, c.scale, 1e-6f) << c.points << "/" << c.largest;
        for (int32_t g = 0; g < kFontGlyphs; ++g) {
            const qvRenderGlyphRect& r = font->glyphs[g];
            ASSERT_TRUE(r.left >= 0.0f && r.left < r.right && r.right <= 1.0f) << g;
            ASSERT_TRUE(r.top >= 0.0f && r.top < r.bottom && r.bottom <= 1.0f) << g;
        }
    }
}

TEST(RenderFontTexture, ADeviceTooSmallForAnyGlyphIsRefusedWithoutOverrun) {
    ScopedLogCapture log(qvRenderGetLibrary());
    for (int32_t largest : {8, 1, 0}) {
        auto font = MakeFont(12);
        ImageHolder holder;
        EXPECT_FALSE(font->BuildGlyphImage(largest, &holder.image)) << largest;
        EXPECT_EQ(holder.image.pixels, nullptr);
    }
    // Each of the three refused sizes must log at least one error. The capture is declared before
    // the loop so that it is in place for the first.
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 3);
}

TEST(RenderFontTexture, GlyphsAreDrawnInsideTheirRectanglesWithBlankSpacing) {
    auto font = MakeFont(12);
    ImageHolder holder;
    ASSERT_TRUE(font->BuildGlyphImage(kLargeDevice, &holder.image));
    const qvRenderFontImage& image = holder.image;
    EXPECT_GT(CoveredTexels(image, Glyph(*font, 'H')), 20);
    EXPECT_GT(CoveredTexels(image, Glyph(*font, '#')), 20);
    EXPECT_EQ(CoveredTexels(image, Glyph(*font, ' ')), 0);
    // spacing = ceil(0.3 x the cell height); a 12-point cell is 16 to 24 pixels tall.
    EXPECT_GE(font->spacing, 5u);
    EXPECT_LE(font->spacing, 8u);
    // Glyphs follow each other in rows: '!' right after ' ' with their spacings side by side.
    const qvRenderGlyphRect& space = Glyph(*font, ' ');
    const qvRenderGlyphRect& bang = Glyph(*font, '!');
    EXPECT_FLOAT_EQ(space.left, 0.0f);
    EXPECT_FLOAT_EQ(space.top, 0.0f);
    EXPECT_FLOAT_EQ(bang.left, space.right);
    // Every covered texel lies in some glyph's rectangle.
    int32_t total = 0;
    // A covered texel outside the rectangles would make this sum too small, and one shared by two
    // rectangles would be counted twice and make it too large.
    for (int32_t g = 0; g < kFontGlyphs; ++g) {
        total += CoveredTexels(image, font->glyphs[g]);
    }
    int32_t covered = 0;
    for (int32_t i = 0; i < image.width * image.height; ++i) {
        covered += image.pixels[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(total, covered);
}

class RenderFontLaidOut : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests below can rely on a
    // finished layout.
    void SetUp() override { ASSERT_TRUE(font->BuildGlyphImage(kLargeDevice, &holder.image)); }

    // A glyph's rectangle includes blank spacing on its left and right, which the pen does not
    // advance over: 20 texels with a spacing of 6 advance 8 pixels. The face has a fixed pitch, so
    // 'x' serves for the other characters.
    float Advance() const {
        const qvRenderGlyphRect& g = Glyph(*font, 'x');
        return (g.right - g.left) * static_cast<float>(font->textureWidth) - 2.0f * static_cast<float>(font->spacing);
    }
    // The spacing is at the sides only, so the full height of the rectangle is the step between
    // lines.
    float LineHeight() const {
        const qvRenderGlyphRect& g = Glyph(*font, ' ');
        return (g.bottom - g.top) * static_cast<float>(font->textureHeight);
    }

    std::unique_ptr<qvRenderFont> font = MakeFont(12);
    ImageHolder holder;
    qvRenderFontVertex vertices[64];
};

TEST_F(RenderFontLaidOut, MeasuresTheWidestLineByTheNumberOfLines) {
    struct Case {
        const char* text;
        float columns;
        float lines;
    };
    // The width is that of the longest line, not the last, and a line feed at the end opens
    // another line. The accented text has five bytes, of which just the 't' counts.
    const Case cases[] = {
        {"", 0, 1},
        {"\x01\x02\x1f", 0, 1},
        {"abc", 3, 1},
        {"a\nbcde\nfg", 4, 3},
        {"abcd\n", 4, 2},
        {"\xc3\xa9t\xc3\xa9", 1, 1},  // bytes past 126 have no glyph
    };
    for (const Case& c : cases) {
        // Starts below zero so that an output left unwritten cannot pass for the expected width of
        // 0.
        float width = -1.0f;
        float height = -1.0f;
        ASSERT_TRUE(font->MeasureText(c.text, &width, &height));
        EXPECT_NEAR(width, c.columns * Advance(), 1e-3f) << c.text;
        EXPECT_NEAR(height, c.lines * LineHeight(), 1e-3f) << c.text;
    }
    float width = 0.0f;
    EXPECT_FALSE(font->MeasureText(nullptr, &width, &width));
    EXPECT_FALSE(font->MeasureText("a", nullptr, &width));
}

TEST_F(RenderFontLaidOut, EachVisibleGlyphIsTwoTrianglesHalfAPixelUpAndLeft) {
    qvRenderFont::Pen pen = font->PixelPen(100.0f, 50.0f, 0xFFFF0000);
    ASSERT_EQ(font->BuildTextVertices(pen, "A", vertices, 64), 6);
    const qvRenderGlyphRect& a = Glyph(*font, 'A');
    const float w = (a.right - a.left) * static_cast<float>(font->textureWidth);
    const float h = (a.bottom - a.top) * static_cast<float>(font->textureHeight);
    // PixelPen moves the start left by the spacing, so that the blank margin falls before x = 100.
    // With a spacing of 6 the quad starts at 93.5.
    const float left = 100.0f - static_cast<float>(font->spacing) - 0.5f;
    EXPECT_FLOAT_EQ(vertices[0].x, left);
    EXPECT_FLOAT_EQ(vertices[0].y, 49.5f);
    EXPECT_FLOAT_EQ(vertices[4].x, left + w);
    EXPECT_FLOAT_EQ(vertices[4].y, 49.5f + h);
    EXPECT_FLOAT_EQ(vertices[0].u, a.left);
    EXPECT_FLOAT_EQ(vertices[4].v, a.bottom);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(vertices[i].z, 0.9f);
        EXPECT_FLOAT_EQ(vertices[i].w, 1.0f);
        EXPECT_EQ(vertices[i].colour, 0xFFFF0000u);
    }
    // The pen moves by less than the quad's width w, so neighbouring quads overlap by their blank
    // margins while the characters stay at their normal pitch.
    EXPECT_NEAR(pen.x, 100.0f - static_cast<float>(font->spacing) + Advance(), 1e-3f);
}

TEST_F(RenderFontLaidOut, SpacesAdvanceWithoutTrianglesAndControlsAreSkipped) {
    struct Case {
        const char* text;
        int32_t vertices;
        float advances;
        float lines;
    };
    // "a b" has two visible glyphs of 6 vertices but three advances. After a line feed x returns
    // to the start, so "ab\ncd" ends two advances in and one line down, with 4 x 6 = 24 vertices.
    const Case cases[] = {
        {" ", 0, 1, 0},
        {"a b", 12, 3, 0},
        {"\x01\x1f\t", 0, 0, 0},
        {"\xff", 0, 0, 0},
        {"ab\ncd", 24, 2, 1},
    };
    for (const Case& c : cases) {
        qvRenderFont::Pen pen = font->PixelPen(10.0f, 20.0f, 0xFFFFFFFF);
        const float startX = pen.x;
        EXPECT_EQ(font->BuildTextVertices(pen, c.text, vertices, 64), c.vertices) << c.text;
        EXPECT_NEAR(pen.x, startX + c.advances * Advance(), 1e-3f) << c.text;
        EXPECT_NEAR(pen.y, 20.0f + c.lines * LineHeight(), 1e-3f) << c.text;
    }
}

TEST_F(RenderFontLaidOut, PlacingStopsAtTheCapacityOnWholeGlyphs) {
    qvRenderFont::Pen pen = font->PixelPen(0.0f, 0.0f, 0xFFFFFFFF);
    // Room for 20 vertices holds three glyphs of 6; the last two places stay unused, since half a
    // glyph is never placed. Room for 5 holds none.
    EXPECT_EQ(font->BuildTextVertices(pen, "abcdef", vertices, 20), 18);
    EXPECT_EQ(font->BuildTextVertices(pen, "abc", vertices, 5), 0);
}

}  // namespace

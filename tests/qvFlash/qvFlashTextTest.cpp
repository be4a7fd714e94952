// Texts through a recording batch: static text runs, edit-text fields with variables, password
// masking, wrapping, alignment, stand-in glyphs and the fallback font.

#include <set>
#include <string>

#include "FlashRecordingBatch.h"
#include "FlashTestHost.h"
#include "qvFlash/qvFlashLocal.h"

namespace {

// DejaVu Sans at 10 pixels: printable ASCII.
const std::string kFont = "font 1 2 \"DejaVu Sans\" 10 \" #*ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\"\n";

class FlashTextTest : public FlashTest {
protected:
    qvFlashHandle LoadDrawn(const std::string& body, bool utf8 = false) {
        qvFlashGetLibrary().settings.textsUtf8 = utf8 ? 1 : 0;
        qvFlashHandle h = Load(std::string(kMovieHead) + kFont + body);
        EXPECT_NE(h, nullptr);
        if (h) {
            qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
            ctx->width = 320;
            ctx->height = 240;
            ctx->batch = &batch;
            qvFlashBindBitmap(h, 2, 55, false);
        }
        return h;
    }

    std::vector<RecordedPrim> Draw(qvFlashHandle h) {
        batch.prims.clear();
        qvFlashDraw(h);
        return batch.Drawn();
    }

    // Glyph rectangles: the left x of every six vertices.
    static std::vector<float> GlyphLefts(const RecordedPrim& p) {
        std::vector<float> xs;
        for (size_t i = 0; i + 6 <= p.vertices.size(); i += 6) {
            xs.push_back(p.vertices[i].x);
        }
        return xs;
    }
    static std::set<float> Baselines(const RecordedPrim& p) {
        std::set<float> ys;
        for (size_t i = 0; i + 6 <= p.vertices.size(); i += 6) {
            ys.insert(p.vertices[i + 2].y);
        }
        return ys;
    }

    RecordingBatch batch;
};

TEST_F(FlashTextTest, SixVerticesAGlyphOnBothPaths) {
    for (const char* place : {"place 1 3", "place 1 3 rotate=0.5,-0.5"}) {
        qvFlashHandle h = LoadDrawn(std::string("text 3 1 10 255 0 0 255 10,20 \"AB C\"\n") + place + "\nframe\n");
        const auto drawn = Draw(h);
        ASSERT_EQ(drawn.size(), 1u) << place;
        EXPECT_EQ(drawn[0].kind, kFlashPrimTriangleList);
        EXPECT_EQ(drawn[0].reserved, 24);
        ASSERT_EQ(drawn[0].vertices.size(), 24u) << place;
        EXPECT_EQ(drawn[0].texture, 55u);
        EXPECT_EQ(drawn[0].vertices[0].colour, 0xFFFF0000u);
        for (const auto& v : drawn[0].vertices) {
            EXPECT_GE(v.u, 0.0f);
            EXPECT_LE(v.u, 1.0f);
        }
        // The two paths agree on the first glyph's corners when the matrix is plain.
        if (std::string(place) == "place 1 3") {
            EXPECT_NEAR(drawn[0].vertices[0].x, 10.0f, 0.01f);
            EXPECT_LT(drawn[0].vertices[0].y, 20.0f);   // the cell's top lies above the baseline
            EXPECT_GT(drawn[0].vertices[2].y, 20.0f);   // its bottom below
            EXPECT_LT(GlyphLefts(drawn[0])[0], GlyphLefts(drawn[0])[1]);
        }
    }
}

TEST_F(FlashTextTest, EditTextShowsItsVariableOrItsInitialText) {
    struct Case {
        const char* field;
        const char* value;  // null: the variable is not set by the test
        size_t glyphs;
    };
    const Case cases[] = {
        {"edittext 4 1 10 0,0 200,40 \"ABC\"", nullptr, 3},
        {"edittext 4 1 10 0,0 200,40 var=name \"ABC\"", nullptr, 3},   // created from the initial text on place
        {"edittext 4 1 10 0,0 200,40 var=name \"ABC\"", "Hello", 5},
        {"edittext 4 1 10 0,0 200,40 var=name \"ABC\"", "", 0},
        {"edittext 4 1 10 0,0 200,40 var=/:count", "12", 2},           // "#" stands in for the missing digits
    };
    for (const Case& c : cases) {
        qvFlashHandle h = LoadDrawn(std::string(c.field) + "\nplace 1 4\nframe\n");
        if (c.value) {
            qvFlashSetVariableString(h, std::string(c.field).find("/:count") != std::string::npos ? "/:count" : "/:name",
                                     c.value);
        }
        const auto drawn = Draw(h);
        if (c.glyphs == 0) {
            EXPECT_TRUE(drawn.empty()) << c.field;  // nothing, not even an empty primitive
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u) << c.field;
        EXPECT_EQ(drawn[0].vertices.size(), 6 * c.glyphs) << c.field;
    }
}

TEST_F(FlashTextTest, PasswordShowsOneStarACharacter) {
    qvFlashHandle h = LoadDrawn("edittext 4 1 10 0,0 200,40 var=pw password\nplace 1 4\nframe\n", true);
    qvFlashSetVariableString(h, "/:pw", "\xC3\xA4\xC3\xB6\xC3\xBC");  // three characters, six bytes
    const auto drawn = Draw(h);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].reserved, 18);
    ASSERT_EQ(drawn[0].vertices.size(), 18u);
    // Every star is the same glyph: same texture corners.
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].u, drawn[0].vertices[6].u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[6].u, drawn[0].vertices[12].u);
}

TEST_F(FlashTextTest, WrapBreaksAtBlanksOrNextToTheCrossingCharacter) {
    struct Case {
        const char* text;
        bool utf8;
        size_t lines;
        size_t firstLineGlyphs;
    };
    // About six capitals fit into 40 pixels at 10 pixels a character height.
    const Case cases[] = {
        {"ABC DEF GHI", false, 2, 3},  // "DEF GHI" fits its 40 pixels
        {"ABCDEFGHIJKLMNOP", false, 0, 0},
        {"ABCDEFGHIJKLMNOP", true, 0, 0},
    };
    size_t singleFirst = 0, utf8First = 0;
    for (const Case& c : cases) {
        qvFlashHandle h = LoadDrawn("edittext 4 1 10 0,0 40,200 var=t wrap\nplace 1 4\nframe\n", c.utf8);
        qvFlashSetVariableString(h, "/:t", c.text);
        const auto drawn = Draw(h);
        ASSERT_EQ(drawn.size(), 1u);
        const auto lefts = GlyphLefts(drawn[0]);
        size_t first = 1;
        while (first < lefts.size() && lefts[first] > lefts[first - 1]) {
            ++first;
        }
        EXPECT_GT(Baselines(drawn[0]).size(), 1u) << c.text;
        if (c.lines) {
            EXPECT_EQ(Baselines(drawn[0]).size(), c.lines) << c.text;
            EXPECT_EQ(first, c.firstLineGlyphs) << c.text;
        } else {
            (c.utf8 ? utf8First : singleFirst) = first;
        }
    }
    // The crossing character stays on the first line in single-byte mode and moves on in UTF-8 mode.
    EXPECT_EQ(singleFirst, utf8First + 1);
}

TEST_F(FlashTextTest, FourAlignments) {
    float starts[4] = {};
    const char* names[4] = {"left", "right", "center", "justify"};
    float width = 0;
    for (int i = 0; i < 4; ++i) {
        qvFlashHandle h = LoadDrawn(std::string("edittext 4 1 10 10,0 110,40 left=2 right=3 align=") + names[i] +
                                    " \"AB A\"\nplace 1 4\nframe\n");
        const auto drawn = Draw(h);
        ASSERT_EQ(drawn.size(), 1u) << names[i];
        const auto lefts = GlyphLefts(drawn[0]);
        ASSERT_EQ(lefts.size(), 4u);
        starts[i] = lefts[0];
        if (i == 0) {
            width = drawn[0].vertices[19].x - lefts[0];  // right edge of the last glyph
        }
        if (i == 3) {
            EXPECT_GT(lefts[3] - lefts[0], width) << "justified text spreads";
        }
    }
    EXPECT_NEAR(starts[0], 10.0f + 2.0f, 0.05f);
    EXPECT_NEAR(starts[1], 110.0f - 3.0f - width, 0.1f);
    EXPECT_NEAR(starts[2], 10.0f + 2.0f + (100.0f - width) / 2.0f, 0.1f);
    EXPECT_NEAR(starts[3], starts[0], 0.05f);
}

TEST_F(FlashTextTest, MissingGlyphDrawsAsHash) {
    qvFlashHandle h = LoadDrawn("edittext 4 1 10 0,0 200,40 var=t\nplace 1 4\nframe\n");
    qvFlashSetVariableString(h, "/:t", "#~");
    const auto drawn = Draw(h);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(drawn[0].vertices[k].u, drawn[0].vertices[6 + k].u, 1e-5f) << k;
        EXPECT_NEAR(drawn[0].vertices[k].v, drawn[0].vertices[6 + k].v, 1e-5f) << k;
    }
}

TEST_F(FlashTextTest, FallbackFontForAJapaneseCharacter) {
    qvFlashHandle h = LoadDrawn("edittext 4 1 10 0,0 200,40 var=t\nplace 1 4\nframe\n", true);
    std::vector<uint8_t> fontImage = Image(std::string(kMovieHead) + "font 1 2 \"DejaVu Sans\" 10 \"AB\" extra=0x3042\n");
    qvFlashAttachFontImage(h, fontImage.data(), fontImage.size(), 99);
    qvFlashSetVariableString(h, "/:t", "AB\xE3\x81\x82");
    auto drawn = Draw(h);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, 99u);  // the whole field in the fallback font
    EXPECT_EQ(drawn[0].vertices.size(), 18u);
    qvFlashSetVariableString(h, "/:t", "AB");
    drawn = Draw(h);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, 55u);
    qvFlashAttachFontImage(h, nullptr, 0, 0);
}

// The focused field with its caret shown: a 2-point line strip without texture in the text colour,
// standing at the pen after the last character, from below the baseline to above it; an empty field
// draws the caret alone at the start of its first line.
TEST_F(FlashTextTest, CaretStandsAfterTheTextOrAloneOnAnEmptyField) {
    struct Case {
        const char* value;
        size_t prims;
    };
    const Case cases[] = {{"", 1}, {"AB", 2}};
    for (const Case& c : cases) {
        qvFlashHandle h = LoadDrawn("edittext 4 1 10 0,0 200,40 var=t colour=0,255,0,255\nplace 1 4\nframe\n");
        qvFlashSetVariableString(h, "/:t", c.value);
        qvFlashPlayer& p = **h;
        ASSERT_NE(p.root.list.first, nullptr);
        p.focusEntry = p.root.list.first;
        p.caretShown = true;
        const auto drawn = Draw(h);
        ASSERT_EQ(drawn.size(), c.prims) << c.value;
        const RecordedPrim& caret = drawn.back();
        EXPECT_EQ(caret.kind, kFlashPrimLineStrip) << c.value;
        ASSERT_EQ(caret.vertices.size(), 2u) << c.value;
        EXPECT_EQ(caret.texture, kFlashPlainTexture) << c.value;
        EXPECT_EQ(caret.vertices[0].colour, 0xFF00FF00u) << c.value;
        EXPECT_FLOAT_EQ(caret.vertices[0].x, caret.vertices[1].x) << c.value;
        EXPECT_GT(caret.vertices[0].y, caret.vertices[1].y) << c.value;  // from below the baseline up
        if (c.prims == 1) {
            // Nothing but the caret, at the field's left edge; no glyph primitive was opened.
            EXPECT_LT(caret.vertices[0].x, 10.0f);
        } else {
            const std::vector<float> lefts = GlyphLefts(drawn[0]);
            ASSERT_EQ(lefts.size(), 2u);
            EXPECT_GT(caret.vertices[0].x, lefts[1]) << "after the last glyph";
            // The caret spans the middle of the glyphs' cells.
            const float middle = (drawn[0].vertices[0].y + drawn[0].vertices[2].y) / 2.0f;
            EXPECT_GT(caret.vertices[0].y, middle);
            EXPECT_LT(caret.vertices[1].y, middle);
        }
        p.focusEntry = nullptr;
        p.caretShown = false;
        EXPECT_EQ(Draw(h).size(), c.prims - 1) << "no caret without the focus";
    }
}

// Codes below 256 stand for themselves; above, the 73 characters of Windows-1250 beyond U+00FF (all
// but U+0102) map to their bytes and every other code to 0.
TEST_F(FlashTextTest, CodePage) {
    const struct {
        uint32_t code;
        uint32_t byte;
    } kWindows1250[] = {
        {0x0103, 0xE3}, {0x0104, 0xA5}, {0x0105, 0xB9}, {0x0106, 0xC6}, {0x0107, 0xE6}, {0x010C, 0xC8},
        {0x010D, 0xE8}, {0x010E, 0xCF}, {0x010F, 0xEF}, {0x0110, 0xD0}, {0x0111, 0xF0}, {0x0118, 0xCA},
        {0x0119, 0xEA}, {0x011A, 0xCC}, {0x011B, 0xEC}, {0x0139, 0xC5}, {0x013A, 0xE5}, {0x013D, 0xBC},
        {0x013E, 0xBE}, {0x0141, 0xA3}, {0x0142, 0xB3}, {0x0143, 0xD1}, {0x0144, 0xF1}, {0x0147, 0xD2},
        {0x0148, 0xF2}, {0x0150, 0xD5}, {0x0151, 0xF5}, {0x0154, 0xC0}, {0x0155, 0xE0}, {0x0158, 0xD8},
        {0x0159, 0xF8}, {0x015A, 0x8C}, {0x015B, 0x9C}, {0x015E, 0xAA}, {0x015F, 0xBA}, {0x0160, 0x8A},
        {0x0161, 0x9A}, {0x0162, 0xDE}, {0x0163, 0xFE}, {0x0164, 0x8D}, {0x0165, 0x9D}, {0x016E, 0xD9},
        {0x016F, 0xF9}, {0x0170, 0xDB}, {0x0171, 0xFB}, {0x0179, 0x8F}, {0x017A, 0x9F}, {0x017B, 0xAF},
        {0x017C, 0xBF}, {0x017D, 0x8E}, {0x017E, 0x9E}, {0x02C7, 0xA1}, {0x02D8, 0xA2}, {0x02D9, 0xFF},
        {0x02DB, 0xB2}, {0x02DD, 0xBD}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92},
        {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87},
        {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x20AC, 0x80},
        {0x2122, 0x99}
    };
    ASSERT_EQ(sizeof kWindows1250 / sizeof kWindows1250[0], 73u);
    for (uint32_t code = 0; code < 256; ++code) {
        EXPECT_EQ(static_cast<uint32_t>(qvFlashMapChar(code)), code);
    }
    size_t next = 0;
    for (uint32_t code = 256; code < 0x10000; ++code) {
        const bool listed = next < sizeof kWindows1250 / sizeof kWindows1250[0] && kWindows1250[next].code == code;
        EXPECT_EQ(static_cast<uint32_t>(qvFlashMapChar(code)), listed ? kWindows1250[next].byte : 0u) << std::hex << code;
        next += listed ? 1 : 0;
    }
    EXPECT_EQ(static_cast<uint32_t>(qvFlashMapChar(0x0102)), 0u) << "the one character of the code page left out";
    EXPECT_EQ(static_cast<uint32_t>(qvFlashMapChar(0x1F600)), 0u);
    const char text[] = "a\xC3\xA9\xE3\x81\x82z";
    const char* c = qvFlashUtf8StepForward(text + 1);
    EXPECT_EQ(c, text + 3);
    EXPECT_EQ(qvFlashUtf8StepForward(c), text + 6);
    EXPECT_EQ(qvFlashUtf8StepBack(text + 6), text + 3);
}

}  // namespace

// Texts from bitmap fonts: static text streams, edit-text fields laid out in the player's work
// buffer (password masking, fallback font, word wrap, alignment, caret), the code-page mapping and
// the glyph lookup they share.

#include <cstdlib>
#include <initializer_list>

#include "qvFlash/qvFlashLocal.h"

namespace {

// Byte offsets into a font record. The direct table starts at 88 and holds 256 four-byte glyph
// offsets, so it ends at 88 + 1024 = 1112, where the glyph table of eight-byte pairs (code, glyph
// offset) begins.
constexpr uint32_t kOffFontPage = 12, kOffFontAscent = 16, kOffFontDescent = 18,
                   kOffFontLeading = 20, kOffFontDirect = 88, kOffFontGlyphs = 1112;
constexpr uint32_t kFontDirectCodes = 256;
// Four bytes of kind plus twelve floats: 4 + 12 * 4 = 52. DrawGlyph steps by this size, so it must
// change together with the float indices used there.
constexpr uint32_t kGlyphElementBytes = 52;  // kind, page mapping (4), min corner, min uv, max corner, max uv
constexpr uint32_t kGlyphElementRect = 8;
constexpr uint32_t kOffTextMatrix = 28, kOffTextCommands = 52;
constexpr uint8_t kCmdEnd = 0, kCmdX = 1, kCmdY = 2, kCmdColour = 4, kCmdFont = 8, kCmdSize = 16, kCmdGlyph = 255;
// The variable name has the bytes from 50 up to the initial text at 120, so a name with its
// terminator fits in 70 bytes. The initial text runs on to the end of the record.
constexpr uint32_t kOffEditRect = 12, kOffEditFont = 28, kOffEditHeight = 30, kOffEditColour = 32,
                   kOffEditLeft = 36, kOffEditRight = 38, kOffEditTop = 40, kOffEditSpacing = 42,
                   kOffEditWidth = 44, kOffEditFlags = 46, kOffEditVariable = 50, kOffEditInitial = 120;
constexpr uint8_t kEditAlignMask = 0x03, kEditWrap = 0x04, kEditPassword = 0x20;
// The order is fixed by the data: MeasureLine compares these values with the low two bits of the
// field's flags.
enum { kAlignLeft, kAlignRight, kAlignCentre, kAlignJustify };
constexpr int kFontScaleShift = 10;  // sizes and advances are in 1/1024
constexpr float kFontUnit = 1024.0f;
constexpr float kCaretReach = 0.9f;
constexpr int kGlyphVertices = 6;
// Supplies the matrix when a render state does not carry kStateMatrix.
const qvFlashRenderState kIdentityState;

// A power of two converts to float exactly, so the range tests in LayoutInt have no rounding gap
// at the limit.
constexpr int64_t kLayoutLimit = int64_t{1} << 30;  // layout values of damaged fields clamp here

// A float of a record as a whole layout value: NaN gives 0, values beyond the limit clamp.
int64_t LayoutInt(float v) {
    if (!(v == v)) {
        return 0;
    }
    // The range is tested before the cast because converting a float that does not fit the integer
    // type is undefined behaviour.
    if (v >= static_cast<float>(kLayoutLimit)) {
        return kLayoutLimit;
    }
    if (v <= -static_cast<float>(kLayoutLimit)) {
        return -kLayoutLimit;
    }
    // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<int64_t>(v);
}

int64_t ClampLayout(int64_t v) { return v > kLayoutLimit ? kLayoutLimit : v < -kLayoutLimit ? -kLayoutLimit : v; }

struct CodePair {
    uint16_t code;
    uint8_t byte;
};
// Characters above U+00FF that the movie fonts hold, by their Windows-1250 byte.
constexpr CodePair kCodePage[] = {
    {0x0103, 0xE3}, {0x0104, 0xA5}, {0x0105, 0xB9}, {0x0106, 0xC6}, {0x0107, 0xE6}, {0x010C, 0xC8}, {0x010D, 0xE8},
    {0x010E, 0xCF}, {0x010F, 0xEF}, {0x0110, 0xD0}, {0x0111, 0xF0}, {0x0118, 0xCA}, {0x0119, 0xEA}, {0x011A, 0xCC},
    {0x011B, 0xEC}, {0x0139, 0xC5}, {0x013A, 0xE5}, {0x013D, 0xBC}, {0x013E, 0xBE}, {0x0141, 0xA3}, {0x0142, 0xB3},
    {0x0143, 0xD1}, {0x0144, 0xF1}, {0x0147, 0xD2}, {0x0148, 0xF2}, {0x0150, 0xD5}, {0x0151, 0xF5}, {0x0154, 0xC0},
    {0x0155, 0xE0}, {0x0158, 0xD8}, {0x0159, 0xF8}, {0x015A, 0x8C}, {0x015B, 0x9C}, {0x015E, 0xAA}, {0x015F, 0xBA},
    {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0162, 0xDE}, {0x0163, 0xFE}, {0x0164, 0x8D}, {0x0165, 0x9D}, {0x016E, 0xD9},
    {0x016F, 0xF9}, {0x0170, 0xDB}, {0x0171, 0xFB}, {0x0179, 0x8F}, {0x017A, 0x9F}, {0x017B, 0xAF}, {0x017C, 0xBF},
    {0x017D, 0x8E}, {0x017E, 0x9E}, {0x02C7, 0xA1}, {0x02D8, 0xA2}, {0x02D9, 0xFF}, {0x02DB, 0xB2}, {0x02DD, 0xBD},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94},
    {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};
// This guards the number of rows but not their order. The rows must stay ascending by code,
// because qvFlashMapChar finds them by binary search.
static_assert(sizeof kCodePage / sizeof kCodePage[0] == 73);

// A font record with its page, checked for its fixed tables.
struct Font {
    qvFlashSpan span;
    qvFlashSpan page;
    uint32_t glyphCount = 0;
    int32_t ascent = 0, descent = 0, leading = 0;
    bool Valid() const { return span.data && page.data; }
};

Font MakeFont(const qvFlashSpan& span, const qvFlashSpan& page) {
    Font f;
    // The fixed part must be present before the count can be read. The 40 bytes of the page cover
    // the four texture coordinates that DrawGlyph loads from offsets 20 to 35.
    if (!span.Has(0, kOffFontGlyphs) || !page.Has(0, 40)) {
        return f;
    }
    const uint32_t count = qvFlashLoad16(span.data + kOffFontGlyphCount);
    // The count comes from a 16-bit field, so the product stays small: 65535 * 8 = 524280 cannot
    // overflow. Once this passes, table entries below glyphCount can be read without a further
    // check.
    if (!span.Has(kOffFontGlyphs, 8 * count)) {
        return f;
    }
    f.span = span;
    f.page = page;
    f.glyphCount = count;
    // The three metrics are signed 16-bit values, so the cast keeps a negative one, such as a
    // negative leading, from turning into a large positive number.
    f.ascent = static_cast<int16_t>(qvFlashLoad16(span.data + kOffFontAscent));
    f.descent = static_cast<int16_t>(qvFlashLoad16(span.data + kOffFontDescent));
    f.leading = static_cast<int16_t>(qvFlashLoad16(span.data + kOffFontLeading));
    return f;
}

// Answers an empty span for an id outside the dictionary and for a record of another kind, so
// callers need to test only the span.
qvFlashSpan Definition(qvFlashPlayer& p, uint32_t id, int32_t kind) {
    const int32_t record = id < static_cast<uint32_t>(p.dictionaryLength) ? p.dictionary[id] : -1;
    return qvFlashRecordKind(p, record) == kind ? qvFlashRecordSpan(p, record) : qvFlashSpan{};
}

// A font page may be stored as either bitmap kind. The lossless kind is tried first, and the span
// is empty when neither matches.
qvFlashSpan BitmapOf(qvFlashPlayer& p, uint32_t id) {
    qvFlashSpan s = Definition(p, id, kKindBitsLossless);
    return s.data ? s : Definition(p, id, kKindBitsKeyed);
}

// Resolves a font id of the movie and then the page the font names. On failure it logs once and
// answers an invalid Font, so callers must ask Valid() before they read from it.
Font MovieFont(qvFlashPlayer& p, uint32_t id) {
    const qvFlashSpan span = Definition(p, id, kKindDefineFont);
    Font f;
    // The page id lies inside the record, so the size is checked before loading it, ahead of the
    // same check in MakeFont.
    if (span.Has(0, kOffFontGlyphs)) {
        f = MakeFont(span, BitmapOf(p, qvFlashLoad32(span.data + kOffFontPage)));
    }
    if (!f.Valid()) {
        qvFlashLogOnce(p, kOnceFontId, "DrawText: font %u of \"%s\" or its page is missing", id, p.name);
    }
    return f;
}

// The glyph's offset in the font (0 when none).
uint32_t GlyphAt(const Font& f, uint32_t offset) { return offset && f.span.Has(offset, 8) ? offset : 0; }

// The default glyph is the first entry of the glyph table; the + 4 skips its code to reach its
// offset. Its advance stands in for codes the font does not have.
uint32_t DefaultGlyph(const Font& f) { return f.glyphCount ? GlyphAt(f, qvFlashLoad32(f.span.data + kOffFontGlyphs + 4)) : 0; }

// Expects an offset that has passed GlyphAt, which makes sure the eight header bytes are there.
// The advance is the second four of them.
int32_t AdvanceOf(const Font& f, uint32_t glyph) {
    return glyph ? static_cast<int32_t>(qvFlashLoad32(f.span.data + glyph + 4)) : 0;
}

// A linear scan, so the table needs no order. The first entry with the code decides: if its offset
// is unusable the answer is 0 and later duplicates are not tried.
uint32_t SearchTable(const Font& f, uint32_t code) {
    for (uint32_t i = 0; i < f.glyphCount; ++i) {
        const uint8_t* entry = f.span.data + kOffFontGlyphs + 8 * i;
        if (qvFlashLoad32(entry) == code) {
            return GlyphAt(f, qvFlashLoad32(entry + 4));
        }
    }
    return 0;
}

// The glyph of a code (0 when none) and its advance (the default glyph's when none).
uint32_t FindGlyph(const Font& f, uint32_t code, int32_t& advance) {
    // Codes below 256 are looked up in the direct table alone. A zero there means no glyph, even
    // if the glyph table lists the same code.
    const uint32_t glyph =
        code < kFontDirectCodes ? GlyphAt(f, qvFlashLoad32(f.span.data + kOffFontDirect + 4 * code)) : SearchTable(f, code);
    advance = AdvanceOf(f, glyph ? glyph : DefaultGlyph(f));
    return glyph;
}

// Goes through the glyph table for low codes too, where FindGlyph uses the direct table.
// WrapEditText measures with this one, MeasureLine and the drawing loop with FindGlyph.
int32_t GetAdvance(const Font& f, uint32_t code) {
    const uint32_t glyph = SearchTable(f, code);
    return AdvanceOf(f, glyph ? glyph : DefaultGlyph(f));
}

// out = p applied after c (the matrix half of the render-state composition).
void ComposeMatrix(float (&out)[6], const float p[6], const float c[6]) {
    // The results are written while p and c are still being read, so out must be a different array
    // from both. With p scaling by 2 and moving by 10, and c moving by 3, the x translation is 2 *
    // 3 + 10 = 16.
    out[kMatScaleX] = p[kMatSkew1] * c[kMatSkew0] + p[kMatScaleX] * c[kMatScaleX];
    out[kMatSkew1] = p[kMatScaleX] * c[kMatSkew1] + p[kMatSkew1] * c[kMatScaleY];
    out[kMatTransX] = p[kMatScaleX] * c[kMatTransX] + p[kMatSkew1] * c[kMatTransY] + p[kMatTransX];
    out[kMatSkew0] = p[kMatScaleY] * c[kMatSkew0] + p[kMatSkew0] * c[kMatScaleX];
    out[kMatScaleY] = p[kMatSkew0] * c[kMatSkew1] + p[kMatScaleY] * c[kMatScaleY];
    out[kMatTransY] = p[kMatScaleY] * c[kMatTransY] + p[kMatSkew0] * c[kMatTransX] + p[kMatTransY];
}

// The matrix gives movie coordinates; the player's scale and origin are applied after it and so
// also affect the translation.
void ToScreen(const qvFlashPlayer& p, const float m[6], float x, float y, float& sx, float& sy) {
    sx = (x * m[kMatScaleX] + y * m[kMatSkew1] + m[kMatTransX]) * p.scaleX + p.originX;
    sy = (x * m[kMatSkew0] + y * m[kMatScaleY] + m[kMatTransY]) * p.scaleY + p.originY;
}

// Draws every textured rectangle of a glyph under its matrix.
void DrawGlyph(qvFlashPlayer& p, const Font& f, uint32_t glyph, const float m[6], bool fast) {
    if (!qvFlashDrawing(p)) {
        return;
    }
    // The page's own rectangle within its texture. The uv values of a glyph are fractions of it:
    // with a page from 0.25 to 0.75, a glyph u of 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5.
    const float pu0 = qvFlashLoadFloat(f.page.data + 20), pv0 = qvFlashLoadFloat(f.page.data + 24);
    const float pu1 = qvFlashLoadFloat(f.page.data + 28), pv1 = qvFlashLoadFloat(f.page.data + 32);
    // The elements follow the eight-byte glyph header directly and carry no count. The run ends at
    // the first element of another kind or where the record has no room for a whole element.
    for (uint32_t at = glyph + 8; f.span.Has(at, kGlyphElementBytes); at += kGlyphElementBytes) {
        const uint8_t* e = f.span.data + at;
        if (qvFlashLoad32(e) != kGlyphElementRect) {
            break;
        }
        float v[12];
        for (int i = 0; i < 12; ++i) {
            v[i] = qvFlashLoadFloat(e + 4 + 4 * i);
        }
        // The first four floats are the position-to-texture mapping, used further down; the other
        // eight are the two corners, each followed by its uv.
        const float x0 = v[4], y0 = v[5], u0 = v[6], w0 = v[7], x1 = v[8], y1 = v[9], u1 = v[10], w1 = v[11];
        // Valid only when the matrix has no skew terms, because the other two corners are then
        // made by mixing the x and y of the two transformed ones.
        if (fast) {
            // No rotation or skew: two corners give the rectangle.
            float ax, ay, bx, by;
            ToScreen(p, m, x0, y0, ax, ay);
            ToScreen(p, m, x1, y1, bx, by);
            const float ua = pu0 + (pu1 - pu0) * u0, ub = pu0 + (pu1 - pu0) * u1;
            const float va = pv0 + (pv1 - pv0) * w0, vb = pv0 + (pv1 - pv0) * w1;
            qvFlashEmit(p, ax, ay, ua, va);
            qvFlashEmit(p, bx, ay, ub, va);
            qvFlashEmit(p, bx, by, ub, vb);
            qvFlashEmit(p, ax, ay, ua, va);
            qvFlashEmit(p, bx, by, ub, vb);
            qvFlashEmit(p, ax, by, ua, vb);
            continue;
        }
        // The six entries are two triangles over corners 0-1-2 and 0-2-3, in the same order as the
        // fast path emits them.
        const float cx[6] = {x0, x1, x1, x0, x1, x0};
        const float cy[6] = {y0, y0, y1, y0, y1, y1};
        // The element's mapping has scales and translations but no skew, so zeros fill the middle
        // slots. Here each vertex gets its uv from its untransformed position, not from the stored
        // corner uv.
        const float mapping[6] = {v[0], v[1], 0.0f, 0.0f, v[2], v[3]};
        for (int i = 0; i < kGlyphVertices; ++i) {
            float sx, sy, u, w;
            ToScreen(p, m, cx[i], cy[i], sx, sy);
            qvFlashMapBitmapUV(mapping, f.page, cx[i], cy[i], u, w);
            qvFlashEmit(p, sx, sy, u, w);
        }
    }
}

// An exact comparison on purpose of the fast path: even a tiny skew sends the glyph through the
// general path, where all corners are transformed.
bool NoSkew(const float m[6]) { return m[kMatSkew0] == 0.0f && m[kMatSkew1] == 0.0f; }

void SetColour(qvFlashPlayer& p, const uint8_t c[4]) { qvFlashSetColor(p.handle, c[0], c[1], c[2], c[3]); }

// ---- Characters -------------------------------------------------------------------------------

// Decodes one character; `length` receives its bytes. Bad sequences read as their first byte.
uint32_t Decode(const char* s, bool utf8, int& length) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
    length = 1;
    if (!utf8 || b[0] < 0x80) {
        return b[0];
    }
    // The lead byte tells how many continuation bytes follow: 110xxxxx one, 1110xxxx two, 11110xxx
    // three.
    int extra = (b[0] & 0xE0) == 0xC0 ? 1 : (b[0] & 0xF0) == 0xE0 ? 2 : (b[0] & 0xF8) == 0xF0 ? 3 : 0;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one to three
    // extra bytes. The bytes C5 81 give 5, then 5 * 64 + 1 = 0x0141.
    uint32_t code = b[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        // A terminator is not a continuation byte either, so a sequence cut off by the end of the
        // string stops here and nothing after the terminator is read.
        if ((b[i] & 0xC0) != 0x80) {
            return b[0];
        }
        code = (code << 6) | (b[i] & 0x3F);
    }
    length = 1 + extra;
    return code;
}

// What measuring, wrapping and drawing of one field share. It refers to the player, the record
// span and the font instead of owning them, so it must not outlive the call that built it.
struct Layout {
    qvFlashPlayer& p;
    const qvFlashSpan& record;
    const Font& font;
    bool fallback;
    bool utf8;
    float xMin, xMax, yMin, yMax;
    int32_t width, height;  // font scale in 1/1024
    int32_t left, right;
    uint8_t flags;

    // The fallback font is looked up by the character code itself, while the movie's fonts are
    // looked up by the code-page byte.
    uint32_t Code(uint32_t c) const { return fallback ? c : qvFlashMapChar(c); }
    // The product is formed in 64 bits before the shift. An advance of 512 at a width of 2048
    // gives 512 * 2048 / 1024 = 1024.
    int64_t Scaled(int32_t advance) const { return ClampLayout((int64_t{advance} * width) >> kFontScaleShift); }
    int64_t Span() const { return LayoutInt(xMax) - LayoutInt(xMin); }
};

// Where the pen starts on a line, and what justified text adds after every character and, on top
// of that, after a blank. Both extras stay 0 for the other alignments.
struct LineMeasure {
    float x = 0.0f;
    int64_t letter = 0;
    int64_t word = 0;
};

// Measures up to the next line feed or the end of the text, so for a wrapped field it must run
// after WrapEditText has placed its line feeds.
LineMeasure MeasureLine(const Layout& l, const char* line) {
    if (*line == '\n') {
        ++line;
    }
    int64_t width = 0, n = 0, blanks = 0;
    for (const char* s = line; *s && *s != '\n';) {
        int len;
        const uint32_t c = Decode(s, l.utf8, len);
        int32_t advance;
        FindGlyph(l.font, l.Code(c), advance);
        width = ClampLayout(width + l.Scaled(advance));
        ++n;
        blanks += c == ' ';
        s += len;
    }
    LineMeasure m;
    switch (l.flags & kEditAlignMask) {
    case kAlignLeft: m.x = l.xMin + static_cast<float>(l.left); break;
    case kAlignRight: m.x = l.xMax - static_cast<float>(l.right) - static_cast<float>(width); break;
    // The free space is halved and the left margin added: a span of 1000, a line of 400 and a
    // margin of 10 start the pen 310 right of xMin.
    case kAlignCentre: m.x = l.xMin + static_cast<float>(l.left + (l.Span() - width) / 2); break;
    default: {
        m.x = l.xMin + static_cast<float>(l.left);
        // A single character has no gap to stretch, and n - 1 would make the division below one by
        // zero.
        if (n > 1) {
            int32_t space;
            FindGlyph(l.font, l.Code(' '), space);
            const int64_t a = l.Scaled(space);
            m.letter = (l.Span() - width) / (n - 1);
            // Letter gaps may grow to half a blank, and the rest goes to the blanks, at most two
            // blank widths each. With span 1000, width 700, 11 characters, 2 blanks and a = 40,
            // the gap of 30 is cut to 20 and each blank gets (1000 - 200 - 700) / 2 = 50. A line
            // wider than the span gets a negative gap and is drawn tighter.
            if (m.letter > a / 2) {
                m.letter = a / 2;
                if (blanks > 0) {
                    m.word = (l.Span() - (n - 1) * (a / 2) - width) / blanks;
                    m.word = m.word > 2 * a ? 2 * a : m.word;
                }
            }
        }
    }
    }
    return m;
}

// Breaks the work buffer's text into lines; answers the line feeds it inserted.
int32_t WrapEditText(const Layout& l, char* text) {
    const int64_t available = l.Span() - l.right;
    int32_t length = static_cast<int32_t>(strlen(text));
    int32_t inserted = 0;
    int32_t lineStart = 0, i = 0, last = -1;
    int64_t width = 0;
    while (i < length) {
        int len;
        const uint32_t c = Decode(text + i, l.utf8, len);
        if (c == '\n') {
            lineStart = i + len;
            width = 0;
            last = -1;
            i += len;
            continue;
        }
        // The test looks at the width before this character, so the one that crosses the limit is
        // still taken in. The break is decided when the following character is reached, and `last`
        // then names the crossing one.
        if (width < available) {
            width = ClampLayout(width + l.Scaled(GetAdvance(l.font, l.Code(c))));
            last = i;
            i += len;
            continue;
        }
        // `last` crossed the width: break at the last blank before it, else next to it.
        int32_t blank = -1;
        // Comparing single bytes is enough in UTF-8 too, since no byte of a longer sequence can
        // equal a blank. The search stays within the current line.
        for (int32_t k = last - 1; k >= lineStart; --k) {
            if (text[k] == ' ') {
                blank = k;
                break;
            }
        }
        if (blank >= 0) {
            // The blank becomes the line feed itself, so the text does not grow and this break is
            // not counted in `inserted`.
            text[blank] = '\n';
            lineStart = blank + 1;
        } else {
            int lastLen;
            Decode(text + last, l.utf8, lastLen);
            // With no blank to use, UTF-8 text is broken before the crossing character and
            // single-byte text after it.
            int32_t at = l.utf8 ? last : last + lastLen;
            // Breaking at the start of the line would leave it empty and bring the same character
            // round again, adding a line feed each time until the buffer is full.
            if (at <= lineStart) {
                at = last + lastLen;  // a lone character wider than the field stays on its line
            }
            // The buffer must hold the text, one more line feed and the terminator, which is
            // length + 2 bytes. When that does not fit, the text ends at the break position.
            if (length + 1 >= kFlashTextWorkSize) {
                qvFlashLogOnce(l.p, kOnceWrapRoom, "WrapEditText: the wrapped text of \"%s\" is cut at %d bytes",
                               l.p.name, static_cast<int>(at));
                text[at] = '\0';
                return inserted;
            }
            // The + 1 carries the terminator along: with length 10 and a break at 6, the five
            // bytes 6 to 10 move up by one.
            memmove(text + at + 1, text + at, static_cast<size_t>(length - at + 1));
            text[at] = '\n';
            ++length;
            ++inserted;
            lineStart = at + 1;
        }
        // Measuring starts again at the new line, so the characters between the break and the
        // crossing point are read a second time and count towards the new line.
        width = 0;
        last = -1;
        i = lineStart;
    }
    return inserted;
}

// The field's text into the work buffer: its variable's value, else its initial text.
void FieldText(qvFlashPlayer& p, const qvFlashSpan& r, qvFlashClip* clip, char* out) {
    const char* name = reinterpret_cast<const char*>(r.data + kOffEditVariable);
    const size_t nameRoom = kOffEditInitial - kOffEditVariable;
    // A name without a terminator inside its own field is treated as no name, which keeps the path
    // lookup from running on into the initial text.
    const bool named = name[0] != '\0' && memchr(name, 0, nameRoom) != nullptr;
    const char* source = "";
    size_t room = 0;
    // Declared outside the branches because `source` may point at it until the copy loop is done.
    char number[kFlashTextSize];
    // A named field takes its text from the variable alone: if the variable is missing or has no
    // value usable here, the result is empty. The initial text reaches such a field through
    // qvFlashBindEditTextVariable, which stores it in the variable.
    if (named) {
        const qvFlashVariable* v = qvFlashFindVariableByPath(clip ? clip : &p.root, name);
        if (v && v->type == kVarNumber) {
            qvFlashNumberToText(v->number, number);
            source = number;
            room = sizeof number;
        } else if (v && v->type == kVarTextCopy) {
            source = v->text;
            room = sizeof v->text;
        } else if (v && v->ref) {
            source = v->ref;
            // The length of a referenced text is not known here, so its terminator ends the copy
            // and the work buffer's size bounds it.
            room = kFlashTextWorkSize - 1;
        }
    } else {
        source = reinterpret_cast<const char*>(r.data + kOffEditInitial);
        room = r.size - kOffEditInitial;
    }
    size_t n = 0;
    // Two limits apply: `room` bounds what may be read from the source, and the work size less one
    // leaves space for the terminator.
    while (n < room && n < static_cast<size_t>(kFlashTextWorkSize - 1) && source[n]) {
        out[n] = source[n];
        ++n;
    }
    out[n] = '\0';
}

// Works in place: a character takes at least one byte and is replaced by exactly one, so the write
// position cannot overtake the read position. Line feeds are masked as well, which joins the lines
// of the text into one.
void MaskPassword(char* text, bool utf8) {
    char* w = text;
    for (const char* s = text; *s;) {
        int len;
        Decode(s, utf8, len);
        s += len;
        *w++ = '*';
    }
    *w = '\0';
}

bool WantsFallback(const qvFlashPlayer& p, const char* text) {
    // With this option set, one character other than a digit or a blank is enough to ask for the
    // fallback font, whatever the movie's font holds.
    const bool digitsOnly = p.settings.editTextOption != 0;
    bool wide = false;
    // Without the option, pure ASCII text stays with the movie's font. Otherwise one character
    // that has no code-page byte switches the whole text, as a field is drawn with a single font.
    for (const char* s = text; *s; ++s) {
        wide |= static_cast<uint8_t>(*s) >= 0x80;
    }
    for (const char* s = text; *s;) {
        int len;
        const uint32_t c = Decode(s, true, len);
        s += len;
        if (digitsOnly ? !((c >= '0' && c <= '9') || c == ' ') : (wide && qvFlashMapChar(c) == 0)) {
            return true;
        }
    }
    return false;
}

// Counts line feeds and carriage returns too, although they draw nothing.
uint32_t CountChars(const char* text, bool utf8) {
    uint32_t n = 0;
    for (const char* s = text; *s; ++n) {
        int len;
        Decode(s, utf8, len);
        s += len;
    }
    return n;
}

// The glyph drawn for a character the font lacks: "#", else "A", else the table's second glyph.
uint32_t StandIn(const Font& f, int32_t& advance) {
    // Both codes lie below 256, where the code-page mapping changes nothing, so they can be looked
    // up the same way in either kind of font. A failed FindGlyph still sets `advance` to that of
    // the default glyph.
    for (const uint32_t code : {uint32_t{'#'}, uint32_t{'A'}}) {
        if (const uint32_t g = FindGlyph(f, code, advance)) {
            return g;
        }
    }
    if (f.glyphCount > 1) {
        // Entry 1 starts at byte 8 of the table and its glyph offset sits 4 bytes further, hence
        // the 12.
        const uint32_t g = GlyphAt(f, qvFlashLoad32(f.span.data + kOffFontGlyphs + 12));
        advance = AdvanceOf(f, g);
        return g;
    }
    return 0;
}

}  // namespace

// Codes below 256 pass through unchanged and higher ones go through the table, with 0 for those
// not listed. 0x0141 gives 0xA3, the same byte as the code 0x00A3.
uint8_t qvFlashMapChar(uint32_t code) {
    if (code < kFontDirectCodes) {
        return static_cast<uint8_t>(code);
    }
    size_t lo = 0, hi = sizeof kCodePage / sizeof kCodePage[0];
    // The search keeps the half-open range [lo, hi): mid is excluded when moving up and becomes
    // the new end when moving down, so the range shrinks on every pass.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kCodePage[mid].code == code) {
            return kCodePage[mid].byte;
        }
        (kCodePage[mid].code < code ? lo = mid + 1 : hi = mid);
    }
    return 0;
}

// Runs the record's command stream, which keeps a pen, a size, a colour and a font. Font commands
// open a primitive, glyph commands fill it, and the next font command or the end of the text
// closes it.
void qvFlashDrawText(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool, qvFlashClip* clip) {
    qvFlashApplyMask(p, clip);
    const qvFlashSpan r = qvFlashRecordSpan(p, record);
    if (!r.Has(0, kOffTextCommands)) {
        qvFlashLogOnce(p, kOnceBadText, "DrawText: text record too short in \"%s\"", p.name);
        return;
    }
    float textMatrix[6];
    for (int i = 0; i < 6; ++i) {
        textMatrix[i] = qvFlashLoadFloat(r.data + kOffTextMatrix + 4 * i);
    }
    float objectMatrix[6];
    memcpy(objectMatrix, (s.flags & kStateMatrix) ? s.m : kIdentityState.m, sizeof objectMatrix);
    float penX = 0.0f, penY = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
    uint8_t colour[4] = {255, 255, 255, 255};
    Font font;
    bool open = false;
    uint32_t at = kOffTextCommands;
    while (r.Has(at, 1)) {
        const uint8_t command = r.data[at];
        if (command == kCmdEnd) {
            break;
        }
        if ((command == kCmdX || command == kCmdY) && r.Has(at, 4)) {
            (command == kCmdX ? penX : penY) = static_cast<int16_t>(qvFlashLoad16(r.data + at + 2));
            at += 4;
        } else if (command == kCmdColour && r.Has(at, 8)) {
            qvFlashApplyColour(s, r.data + at + 4, colour);
            SetColour(p, colour);
            at += 8;
        } else if (command == kCmdFont && r.Has(at, 8)) {
            font = MovieFont(p, qvFlashLoad16(r.data + at + 2));
            // The font command announces how many glyphs follow, and the primitive is opened for
            // six vertices each. The limit keeps the product small: 6 * 65535 = 393210.
            const int32_t glyphs = static_cast<int32_t>(qvFlashLoad32(r.data + at + 4));
            if (!font.Valid() || glyphs < 1 || glyphs > 0xFFFF) {
                break;
            }
            qvFlashBindBitmapRecord(p, font.page);
            if (open) {
                qvFlashEndPrimitive(p.handle);
            }
            qvFlashBeginPrimitive(p.handle, kGlyphVertices * glyphs, kFlashPrimTriangleList);
            // Sent again for the new primitive, as a colour command may have come before the font
            // command or belong to an earlier run.
            SetColour(p, colour);
            open = true;
            at += 8;
        } else if (command == kCmdSize && r.Has(at, 6)) {
            // The vertical size is stored before the horizontal one. A stored 1536 is a scale of
            // 1.5.
            scaleY = qvFlashLoad16(r.data + at + 2) / kFontUnit;
            scaleX = qvFlashLoad16(r.data + at + 4) / kFontUnit;
            at += 6;
        } else if (command == kCmdGlyph && r.Has(at, 4)) {
            // The byte is an index into the font's glyph table, not a character code, so neither
            // the code-page mapping nor FindGlyph is involved. The advance comes from the stream
            // and is not scaled by the size.
            const uint32_t index = r.data[at + 1];
            const float advance = static_cast<int16_t>(qvFlashLoad16(r.data + at + 2));
            at += 4;
            if (!font.Valid()) {
                continue;
            }
            if (index >= font.glyphCount) {
                qvFlashLogOnce(p, kOnceGlyphIndex, "DrawText: glyph %u beyond the %u of a font of \"%s\"", index,
                               font.glyphCount, p.name);
            } else if (const uint32_t glyph =
                           GlyphAt(font, qvFlashLoad32(font.span.data + kOffFontGlyphs + 8 * index + 4))) {
                // Size and pen form the innermost matrix; the text's matrix is applied after it
                // and the object's last.
                const float g[6] = {scaleX, scaleY, 0.0f, 0.0f, penX, penY};
                float m1[6], m[6];
                ComposeMatrix(m1, textMatrix, g);
                ComposeMatrix(m, objectMatrix, m1);
                DrawGlyph(p, font, glyph, m, NoSkew(m));
            }
            // The pen moves even when the glyph could not be drawn, so the rest of the line keeps
            // its place.
            penX += advance;
        } else {
            // The length of an unknown or cut-off command cannot be told, so there is no way to
            // find the next one and the text ends here.
            qvFlashLogOnce(p, kOnceBadText, "DrawText: command %u at %u of a text of \"%s\" is damaged", command, at,
                           p.name);
            break;
        }
    }
    // Reached from every exit of the loop, including a bad font command that stops while the
    // previous run is still open.
    if (open) {
        qvFlashEndPrimitive(p.handle);
    }
}

void qvFlashDrawEditTextRecord(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool, qvFlashClip* clip) {
    qvFlashDrawEditText(p, record, s, false, clip);
}

void qvFlashDrawEditText(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool caret, qvFlashClip* clip) {
    qvFlashApplyMask(p, clip);
    const qvFlashSpan r = qvFlashRecordSpan(p, record);
    if (!r.Has(0, kOffEditInitial + 1)) {
        qvFlashLogOnce(p, kOnceBadText, "DrawEditText: edit-text record too short in \"%s\"", p.name);
        return;
    }
    // The work buffer belongs to the player and is shared by its edit fields; its content holds
    // for this call and is overwritten by the next one.
    char* text = p.textWork;
    FieldText(p, r, clip, text);
    const bool utf8 = p.settings.textsUtf8 != 0;
    const uint8_t flags = r.data[kOffEditFlags];
    // Masking comes before the font choice and the wrapping, so both see the asterisks, and the
    // line feeds that wrapping adds are not masked.
    if (flags & kEditPassword) {
        MaskPassword(text, utf8);
    }
    Font font;
    bool fallback = false;
    if (utf8 && p.fallbackFont && WantsFallback(p, text)) {
        font = MakeFont({p.fallbackFont, p.fallbackFontSize}, {p.fallbackPage, p.fallbackPageSize});
        fallback = font.Valid();
    }
    // Also taken when the fallback font was wanted but failed its checks.
    if (!fallback) {
        font = MovieFont(p, qvFlashLoad16(r.data + kOffEditFont));
    }
    if (!font.Valid()) {
        return;
    }
    qvFlashBindBitmapRecord(p, font.page);
    uint8_t own[4];
    memcpy(own, r.data + kOffEditColour, 4);
    // When the state carries a colour, the field's own alpha is replaced by full opacity before
    // the two are combined.
    if (s.flags & kStateColour) {
        own[3] = 255;
    }
    uint8_t colour[4];
    qvFlashApplyColour(s, own, colour);
    Layout l{p, r, font, fallback, utf8,
             qvFlashLoadFloat(r.data + kOffEditRect), qvFlashLoadFloat(r.data + kOffEditRect + 4),
             qvFlashLoadFloat(r.data + kOffEditRect + 8), qvFlashLoadFloat(r.data + kOffEditRect + 12),
             qvFlashLoad16(r.data + kOffEditWidth), qvFlashLoad16(r.data + kOffEditHeight),
             static_cast<int16_t>(qvFlashLoad16(r.data + kOffEditLeft)), qvFlashLoad16(r.data + kOffEditRight), flags};
    if (flags & kEditWrap) {
        WrapEditText(l, text);
    }
    // Counted after wrapping, because inserted line feeds change the text that the loop below
    // walks through.
    const uint32_t chars = CountChars(text, utf8);
    float object[6];
    memcpy(object, (s.flags & kStateMatrix) ? s.m : kIdentityState.m, sizeof object);
    const int64_t h = l.height;
    const int64_t ascent = h * font.ascent / 1024, descent = h * font.descent / 1024;
    // The distance between baselines. At height 512 with ascent 1000, descent 200, leading 40 and
    // spacing 10 it is 20 + 500 + 100 + 10 = 630.
    const int64_t step = h * font.leading / 1024 + ascent + descent +
                         static_cast<int16_t>(qvFlashLoad16(r.data + kOffEditSpacing));
    const int64_t fieldHeight = LayoutInt(l.yMax) - LayoutInt(l.yMin);
    float baseline = l.yMin + static_cast<float>(qvFlashLoad16(r.data + kOffEditTop) + ascent);
    LineMeasure line = MeasureLine(l, text);
    float penX = line.x;
    const float sx = static_cast<float>(l.width) / kFontUnit, sy = static_cast<float>(h) / kFontUnit;
    if (chars > 0) {
        qvFlashBeginPrimitive(p.handle, static_cast<int>(kGlyphVertices * chars), kFlashPrimTriangleList);
        SetColour(p, colour);
    }
    for (const char* c = text; *c;) {
        int len;
        const uint32_t code = Decode(c, utf8, len);
        c += len;
        if (code == '\n') {
            baseline += static_cast<float>(step);
            if (baseline >= static_cast<float>(fieldHeight)) {
                break;
            }
            // `c` is already past the line feed, so this measures the line about to be drawn.
            line = MeasureLine(l, c);
            penX = line.x;
            continue;
        }
        if (code == '\r') {
            continue;
        }
        int32_t advance;
        uint32_t glyph = FindGlyph(font, l.Code(code), advance);
        const float g[6] = {sx, sy, 0.0f, 0.0f, penX, baseline};
        float m[6];
        ComposeMatrix(m, object, g);
        if (glyph) {
            DrawGlyph(p, font, glyph, m, NoSkew(m));
        } else if ((glyph = StandIn(font, advance))) {
            DrawGlyph(p, font, glyph, m, false);
            SetColour(p, colour);
        }
        // The justification extras are already in field units and are added after scaling; they
        // are zero unless the field is justified.
        penX += static_cast<float>(ClampLayout(l.Scaled(advance) + line.letter + (code == ' ' ? line.word : 0)));
    }
    // The same condition as at the start: an empty text opens no primitive, yet its caret is still
    // drawn at the start of the line.
    if (chars > 0) {
        qvFlashEndPrimitive(p.handle);
    }
    if (!caret) {
        return;
    }
    // The reach is cut to a whole font unit before scaling: a descent of 205 gives 184. The caret
    // runs from below the baseline to above it, at the pen position left by the last character.
    const float low = static_cast<float>(static_cast<int32_t>(kCaretReach * static_cast<float>(font.descent))) * sy;
    const float high = static_cast<float>(static_cast<int32_t>(-kCaretReach * static_cast<float>(font.ascent))) * sy;
    float x0, y0, x1, y1;
    ToScreen(p, object, penX, baseline + low, x0, y0);
    ToScreen(p, object, penX, baseline + high, x1, y1);
    // The line has no glyph image, so an empty span is bound in place of the font's page.
    qvFlashBindBitmapRecord(p, {});
    qvFlashBeginPrimitive(p.handle, 2, kFlashPrimLineStrip);
    SetColour(p, colour);
    qvFlashEmitVertex(p.handle, x0, y0, 0.0f, 0.0f);
    qvFlashEmitVertex(p.handle, x1, y1, 0.0f, 0.0f);
    qvFlashEndPrimitive(p.handle);
}

void qvFlashBindEditTextVariable(qvFlashPlayer& p, int32_t record, qvFlashClip& clip) {
    const qvFlashSpan r = qvFlashRecordSpan(p, record);
    if (!r.Has(0, kOffEditInitial + 1)) {
        return;
    }
    const char* name = reinterpret_cast<const char*>(r.data + kOffEditVariable);
    if (!name[0] || !memchr(name, 0, kOffEditInitial - kOffEditVariable)) {
        return;
    }
    // An existing variable keeps its value, so binding the same field again does not reset what
    // has been stored there.
    if (qvFlashFindVariableByPath(&clip, name)) {
        return;
    }
    const char* initial = reinterpret_cast<const char*>(r.data + kOffEditInitial);
    // Zero-filled, and the loop stops one short of the end, so the copy is terminated even when
    // the initial text is longer and gets cut.
    char copy[kFlashTextSize] = {};
    const size_t room = r.size - kOffEditInitial;
    for (size_t i = 0; i < room && i + 1 < sizeof copy && initial[i]; ++i) {
        copy[i] = initial[i];
    }
    qvFlashSetByPath(&clip, name, qvFlashSetKind::Copy, 0.0f, copy);
}

bool qvFlashFontHasGlyph(qvFlashPlayer& p, uint32_t fontId, uint32_t code) {
    const qvFlashSpan span = Definition(p, fontId, kKindDefineFont);
    if (!span.Has(0, kOffFontGlyphs)) {
        return false;
    }
    // Built without MovieFont, so asking about a missing font writes nothing to the log.
    const Font f = MakeFont(span, BitmapOf(p, qvFlashLoad32(span.data + kOffFontPage)));
    const uint32_t mapped = qvFlashMapChar(code);
    int32_t advance = 0;
    return f.Valid() && mapped != 0 && FindGlyph(f, mapped, advance) != 0;
}

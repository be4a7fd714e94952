// The font's glyph layout, measuring, queue and vertex placement; the device objects and the drawing
// are in qvRenderFont_device.cpp.

#include "qvRender/qvRenderFont.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "font/Font.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

namespace {

// Lays the printable glyphs out in a square texture, then measures text and turns it into
// triangles from the stored rectangles. BuildGlyphImage runs Layout without pixels until a size
// fits, then once more to draw. That last run leaves the glyph rectangles, the spacing and the
// texture size that measuring and vertex placement depend on, so the image must be built before
// either is used. Text queued for debugging is copied with its position and colour and waits in
// the font for the drawing.
constexpr char kDebugFace[] = "Courier";
constexpr uint32_t kDebugPoints = 12;
constexpr float kPixelCentre = 0.5f;  // glyph corners sit half a pixel up and left, on texel centres
constexpr float kGlyphDepth = 0.9f;

// a x b / c rounded to the nearest, halves away from zero; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    // The product is taken in 64 bits because two 32-bit factors can overflow 32.
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c > 0 ? c : -c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounding works on the magnitude and the sign is put back after: 7 x 5 / 2 gives (35 + 1) / 2
    // = 18, and -7 x 5 / 2 gives -18.
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Guards every glyph index taken from text; callers pass an unsigned char so that bytes above 127
// don't turn negative.
bool HasGlyph(unsigned char c) { return c >= kFontFirstChar && c <= kFontLastChar; }

}  // namespace

qvRenderFont& qvRenderGetFont() {
    // The initialiser runs once, at the first call, so the font is set up before anyone can use
    // it.
    static qvRenderFont* font = [] {
        static qvRenderFont instance;
        instance.Init(kDebugFace, kDebugPoints, kFontBold);
        return &instance;
    }();
    return *font;
}

void qvRenderDebugPrint(int32_t x, int32_t y, const char* text) {
    qvRenderGetFont().QueueText(static_cast<uint32_t>(x), static_cast<uint32_t>(y), text);
}

// Affects lines queued from now on; those already queued keep the colour copied into them.
void qvRenderDebugSetColor(uint32_t colour) { qvRenderGetFont().colour = colour; }

void qvRenderFont::Init(const char* faceName, uint32_t points, uint32_t flags) {
    // A face name too long for the array is cut and still terminated.
    snprintf(face, sizeof face, "%s", faceName ? faceName : "");
    size = points;
    fontFlags = flags;
    queueCount = 0;
    colour = kFontDefaultColour;
}

FontFace* qvRenderFont::MakeFace() const {
    FontDesc desc;
    desc.face = face;
    // A point is 1/72 inch, so 12 points at scale 1 come to a sixth of kFontLogPixelsY. The shrink
    // scale enters here, which is why a new textScale needs a new face.
    desc.pixelHeight = MulDiv(static_cast<int32_t>(size), static_cast<int32_t>(kFontLogPixelsY * textScale), 72);
    desc.bold = (fontFlags & kFontBold) != 0;
    desc.italic = (fontFlags & kFontItalic) != 0;
    FontFace* made = FontOpen(desc);
    if (!made) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderFont: face \"%s\" at %d pixels: %s", face, desc.pixelHeight,
                   FontLastError());
    }
    return made;
}

// One run over the 95 glyphs: measuring only, or drawing into `pixels` (width x height) as well.
qvRenderFontLayout qvRenderFont::Layout(FontFace* font, int32_t width, int32_t height, uint8_t* pixels) {
    FontExtent x;
    if (!FontMeasureText(font, "x", 1, &x)) {
        return kFontLayoutFailed;
    }
    // Measured again at each run because a shrunk face has a smaller margin; the value kept must
    // belong to the face that was drawn last.
    spacing = static_cast<uint32_t>(std::ceil(kFontSpacingFactor * static_cast<float>(x.height)));
    const int32_t space = static_cast<int32_t>(spacing);
    const FontSurface surface{pixels, width, height, width};
    int32_t penX = space;
    int32_t penY = 0;
    for (int32_t c = kFontFirstChar; c <= kFontLastChar; ++c) {
        const char text = static_cast<char>(c);
        FontExtent extent;
        if (!FontMeasureText(font, &text, 1, &extent)) {
            return kFontLayoutFailed;
        }
        // The test includes the right margin: with the pen at 240, a glyph 12 wide and a margin of
        // 5, the cell would end at 257 and wraps in a texture 256 wide.
        if (penX + extent.width + space > width) {
            penY += extent.height + 1;
            penX = space;
        }
        if (penY + extent.height > height) {
            // Kept apart from a failure: the caller answers this result with a larger texture or a
            // smaller face, but gives up on a failure.
            return kFontLayoutNoFit;
        }
        if (pixels) {
            if (!FontDrawText(font, &text, 1, penX, penY, surface)) {
                return kFontLayoutFailed;
            }
            const float w = static_cast<float>(width);
            const float h = static_cast<float>(height);
            // The stored rectangle takes in the margin on both sides, as fractions of the texture.
            // With the pen at 5, a width of 10 and a margin of 5, it spans pixels 0 to 20.
            glyphs[c - kFontFirstChar] = {static_cast<float>(penX - space) / w, static_cast<float>(penY) / h,
                                          static_cast<float>(penX + extent.width + space) / w,
                                          static_cast<float>(penY + extent.height) / h};
        }
        // Two margins separate neighbours, so their cells touch without overlapping: the pen goes
        // from 5 to 25 and the next cell starts at pixel 20.
        penX += extent.width + 2 * space;
    }
    return kFontLayoutFits;
}

bool qvRenderFont::BuildGlyphImage(int32_t largest, qvRenderFontImage* image) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_NULL(library, image, false);
    QV_GUARD_RET(library, largest > 0, false, "qvRenderFont: the device offers no texture size (%d)", largest);
    *image = qvRenderFontImage{};
    textScale = 1.0f;
    FontFace* font = MakeFace();
    if (!font) {
        return false;
    }
    int32_t edge = kFontFirstTextureSize;
    // Null pixels make this a trial run: nothing is drawn and the glyph rectangles aren't touched.
    qvRenderFontLayout fit = Layout(font, edge, edge, nullptr);
    while (fit == kFontLayoutNoFit && edge < kFontLayoutSizeLimit) {
        edge *= 2;
        fit = Layout(font, edge, edge, nullptr);
    }
    if (fit == kFontLayoutNoFit) {
        QV_LOG_ERR(library, "qvRenderFont: \"%s\" %u pt does not fit kFontLayoutSizeLimit=%d", face, size,
                   kFontLayoutSizeLimit);
    }
    // Too wide for the device: shrink the glyphs into its largest texture, a little more at each try,
    // until they fit or the face has no pixels left.
    if (fit == kFontLayoutFits && edge > largest) {
        // The first guess follows the ratio of the sizes: an edge of 2048 against a largest of
        // 1024 gives a scale of 0.5. Rounding and margins can still spoil the fit, hence the
        // further tries.
        textScale = static_cast<float>(largest) / static_cast<float>(edge);
        edge = largest;
        // Forces the loop to run, since the fit just found was for the larger edge.
        fit = kFontLayoutNoFit;
        for (int32_t attempt = 0; fit == kFontLayoutNoFit; ++attempt) {
            if (attempt > 0) {
                textScale *= kFontShrinkFactor;
            }
            // The old face is closed before it is replaced, so one face is open at a time and the
            // return below has none to close.
            FontClose(font);
            font = MakeFace();
            if (!font) {
                QV_LOG_ERR(library, "qvRenderFont: \"%s\" %u pt cannot be shrunk into %dx%d", face, size, edge, edge);
                return false;
            }
            fit = Layout(font, edge, edge, nullptr);
        }
    }
    if (fit == kFontLayoutFits) {
        const size_t bytes = static_cast<size_t>(edge) * static_cast<size_t>(edge);
        image->pixels = static_cast<uint8_t*>(qvMemAlloc(bytes));
        if (image->pixels) {
            // Layout draws only the glyphs, so the background has to be cleared first.
            memset(image->pixels, 0, bytes);
            image->width = edge;
            image->height = edge;
            // The same face and edge as the trial that fitted, now with pixels, which also fills
            // the glyph rectangles. On success the buffer belongs to the caller, who releases it
            // with FreeGlyphImage.
            fit = Layout(font, edge, edge, image->pixels);
        } else {
            QV_LOG_ERR(library, "qvRenderFont: no memory for a %dx%d glyph image", edge, edge);
            fit = kFontLayoutFailed;
        }
    }
    FontClose(font);
    if (fit != kFontLayoutFits) {
        QV_LOG_ERR(library, "qvRenderFont: the glyphs of \"%s\" cannot be laid out: %s", face, FontLastError());
        FreeGlyphImage(image);
        return false;
    }
    // Set only once the image is complete; the stored fractions are turned back into pixels with
    // these.
    textureWidth = edge;
    textureHeight = edge;
    return true;
}

void qvRenderFont::FreeGlyphImage(qvRenderFontImage* image) {
    if (image) {
        qvMemFree(image->pixels);
        *image = qvRenderFontImage{};
    }
}

float qvRenderFont::LineHeight() const {
    // The space's cell stands for the height of every line. The result is in texture pixels;
    // PlaceCharacter applies the glyph scale itself.
    const qvRenderGlyphRect& space = glyphs[' ' - kFontFirstChar];
    return (space.bottom - space.top) * static_cast<float>(textureHeight);
}

float qvRenderFont::MeasureLine(const char* text, const char** next) const {
    // Each stored cell holds a margin on both sides that isn't part of the advance: a cell of 20
    // with a spacing of 5 advances by 10.
    const float gap = 2.0f * static_cast<float>(spacing);
    float width = 0.0f;
    const char* p = text;
    for (; *p && *p != '\n'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (HasGlyph(c)) {
            const qvRenderGlyphRect& g = glyphs[c - kFontFirstChar];
            width += (g.right - g.left) * static_cast<float>(textureWidth) - gap;
        }
    }
    *next = *p ? p + 1 : nullptr;
    return width;
}

bool qvRenderFont::MeasureText(const char* text, float* width, float* height) const {
    if (!text || !width || !height) {
        return false;
    }
    float widest = 0.0f;
    int32_t lines = 0;
    for (const char* line = text; line; ++lines) {
        // The line is both the argument and the place for the next start. That works because
        // MeasureLine has its own copy of the pointer and writes the next start after its scan. A
        // trailing newline counts one more, empty line.
        const float w = MeasureLine(line, &line);
        widest = w > widest ? w : widest;
    }
    *width = widest;
    *height = LineHeight() * static_cast<float>(lines);
    return true;
}

void qvRenderFont::QueueText(uint32_t x, uint32_t y, const char* text) {
    // The bounded scan stops at the size of a queue line, so the copy below fits with its
    // terminator; text that is null, too long or met by a full queue is dropped silently.
    if (!text || queueCount >= kFontQueueLines || strnlen(text, kFontLineBytes) >= kFontLineBytes) {
        return;
    }
    qvRenderFontLine& line = queue[queueCount++];
    line.x = x;
    line.y = y;
    line.colour = colour;
    memcpy(line.text, text, strlen(text) + 1);
}

qvRenderFont::Pen qvRenderFont::PixelPen(float x, float y, uint32_t textColour) const {
    Pen pen;
    pen.spacing = static_cast<float>(spacing);
    // The cell starts one margin left of the glyph itself. At scale 1, with x at 100 and a spacing
    // of 5, the cell starts at 95 and the glyph at 100.
    pen.startX = x - pen.spacing;
    pen.x = pen.startX;
    pen.y = y;
    pen.z = kGlyphDepth;
    // Undoes the shrinking: glyphs made at a scale of 0.5 are drawn twice as large.
    pen.glyphScale = 1.0f / textScale;
    pen.colour = textColour;
    return pen;
}

int32_t qvRenderFont::PlaceCharacter(Pen& pen, unsigned char c, qvRenderFontVertex* out) const {
    if (c == '\n') {
        pen.x = pen.startX;
        pen.y += LineHeight() * pen.glyphScale;
        return 0;
    }
    // A character without a glyph adds no vertices and doesn't move the pen, so it leaves no gap.
    if (!HasGlyph(c)) {
        return 0;
    }
    const qvRenderGlyphRect& g = glyphs[c - kFontFirstChar];
    const float w = (g.right - g.left) * static_cast<float>(textureWidth) * pen.glyphScale;
    const float h = (g.bottom - g.top) * static_cast<float>(textureHeight) * pen.glyphScale;
    int32_t added = 0;
    // A space gets no quad but still advances the pen below.
    if (c != ' ') {
        const float x0 = pen.x - kPixelCentre;
        const float y0 = pen.y - kPixelCentre;
        const qvRenderFontVertex topLeft{x0, y0, pen.z, 1.0f, pen.colour, g.left, g.top};
        const qvRenderFontVertex topRight{x0 + w, y0, pen.z, 1.0f, pen.colour, g.right, g.top};
        const qvRenderFontVertex bottomLeft{x0, y0 + h, pen.z, 1.0f, pen.colour, g.left, g.bottom};
        const qvRenderFontVertex bottomRight{x0 + w, y0 + h, pen.z, 1.0f, pen.colour, g.right, g.bottom};
        // Two triangles share the diagonal from top right to bottom left and turn the same way, so
        // culling treats both halves alike.
        out[0] = topLeft;
        out[1] = topRight;
        out[2] = bottomLeft;
        out[3] = topRight;
        out[4] = bottomRight;
        out[5] = bottomLeft;
        added = 6;
    }
    pen.x += w - 2.0f * pen.spacing;
    return added;
}

int32_t qvRenderFont::BuildTextVertices(Pen& pen, const char* text, qvRenderFontVertex* out,
                                        int32_t capacity) const {
    int32_t count = 0;
    // Room for a whole quad is required before each character, even one that draws nothing, so no
    // glyph is cut in half. With a capacity of 20, the text stops after 18 vertices.
    for (const char* p = text; p && *p && count + 6 <= capacity; ++p) {
        count += PlaceCharacter(pen, static_cast<unsigned char>(*p), out + count);
    }
    return count;
}

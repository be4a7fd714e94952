#pragma once
// The renderer's bitmap font: the 95 printable characters (32 to 126) rasterised at device creation
// into one texture (white, with the glyphs' coverage as alpha), and text drawn as one textured quad a
// character in screen space. It draws the debug text: lines queued during the frame (at most
// kFontQueueLines, each shorter than kFontLineBytes) are drawn at the end of the scene.
// The texture lives from device creation to deletion, the vertex buffer from each restore to the next
// invalidate. Main thread only.

#include <cstdint>

#include "gfx/GfxDevice.h"

struct FontFace;

constexpr int32_t kFontFirstChar = 32;
constexpr int32_t kFontLastChar = 126;
constexpr int32_t kFontGlyphs = kFontLastChar - kFontFirstChar + 1;
constexpr int32_t kFontFaceNameSize = 80;      // with its terminating zero
constexpr int32_t kFontQueueLines = 256;       // debug lines a frame; more are dropped
constexpr int32_t kFontLineBytes = 512;        // a queued line's text with its zero; longer lines are dropped
constexpr int32_t kFontFirstTextureSize = 128;  // the glyph texture's edge before it doubles to fit
// The layout stops doubling here: no face the renderer asks for needs more, and the measuring
// runs of a face that never fits must end.
constexpr int32_t kFontLayoutSizeLimit = 1 << 16;
constexpr int32_t kFontLogPixelsY = 96;        // the display's pixels per inch that point sizes assume
constexpr float kFontShrinkFactor = 0.9f;      // each further try of a font too large for the device
constexpr float kFontSpacingFactor = 0.3f;     // blank space beside each glyph, of the cell height
constexpr uint32_t kFontVertexBufferBytes = 96000;
constexpr uint32_t kFontVertexStride = 28;     // position x, y, z, w, colour, u, v
constexpr int32_t kFontVertexCapacity = static_cast<int32_t>(kFontVertexBufferBytes / kFontVertexStride);
constexpr int32_t kFontFlushVertices = 2994;   // pending vertices past this are drawn before more are added
constexpr uint32_t kFontDefaultColour = 0xFFFF0000;  // opaque red
constexpr uint8_t kFontAlphaReference = 8;     // texels of less coverage are not drawn
constexpr int32_t kFontViewportRegister = 255; // vertex register of the viewport scale: read by no other shader

// Font flags.
constexpr uint32_t kFontBold = 0x1;
constexpr uint32_t kFontItalic = 0x2;
constexpr uint32_t kFontDepthTest = 0x4;
// Text flags.
constexpr uint32_t kTextCentreX = 0x1;
constexpr uint32_t kTextCentreY = 0x2;
constexpr uint32_t kTextBothFaces = 0x4;   // 3-D text: no culling
constexpr uint32_t kTextFiltered = 0x8;    // linear filtering of the glyphs

struct qvRenderFontLine {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t colour = 0;
    char text[kFontLineBytes] = {};
};

// A glyph's rectangle in texture coordinates, its spacing included.
struct qvRenderGlyphRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// One vertex of a screen-space glyph quad (kFontVertexStride bytes).
struct qvRenderFontVertex {
    float x, y, z, w;
    uint32_t colour;  // A8R8G8B8
    float u, v;
};
static_assert(sizeof(qvRenderFontVertex) == kFontVertexStride);

// The glyphs' coverage as the layout drew them: one byte a texel, top row first.
struct qvRenderFontImage {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

enum qvRenderFontLayout : int32_t {
    kFontLayoutFits = 0,
    kFontLayoutNoFit = 1,
    kFontLayoutFailed = 2,
};

class qvRenderFont {
public:
    // Face (at most 79 characters kept), size in points and font flags; empties the queue and takes
    // the default colour.
    void Init(const char* face, uint32_t size, uint32_t fontFlags);

    // Rasterises the glyphs for a device whose textures are at most `largest` texels wide: the texture
    // size, text scale, spacing and glyph rectangles are set and the coverage is left in `image`
    // (release it with FreeGlyphImage). False (logged) when the face fails or cannot be made to fit.
    bool BuildGlyphImage(int32_t largest, qvRenderFontImage* image);
    static void FreeGlyphImage(qvRenderFontImage* image);

    // Device objects (qvRenderFont_device.cpp).
    bool CreateFontTexture(GfxDevice& device);
    void ReleaseFontTexture();
    bool CreateFontBuffers(GfxDevice& device);
    void ReleaseFontBuffers();

    // Size of the text in texture pixels (the text scale is not applied): the widest line by the
    // number of lines. False for a null text or output.
    bool MeasureText(const char* text, float* width, float* height) const;

    // Queues a line in the current colour; dropped when the queue is full or the text is too long.
    void QueueText(uint32_t x, uint32_t y, const char* text);
    // Draws every queued line, then empties the queue (once a frame, at the end of the scene).
    void DrawQueuedText();
    // Text at (x, y) pixels of the viewport; the device state is put back afterwards.
    void DrawTextPixels(float x, float y, uint32_t colour, const char* text, uint32_t textFlags);
    // Text at (x, y) from -1 to 1 across the viewport, at depth z, `scale` of the viewport's height tall.
    void DrawTextViewport(float x, float y, float z, float scale, uint32_t colour, const char* text,
                          uint32_t textFlags);

    // Where the next glyph goes and how glyphs are sized: texture pixels times `glyphScale` on screen,
    // `spacing` screen pixels of blank beside each glyph cell.
    struct Pen {
        float startX = 0.0f;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float glyphScale = 1.0f;
        float spacing = 0.0f;
        uint32_t colour = 0;
    };
    // A pen at pixel (x, y) for DrawTextPixels: glyphs at their intended size, the pen one spacing left.
    Pen PixelPen(float x, float y, uint32_t textColour) const;
    // Places one character: a line feed moves the pen to the next line; a visible glyph adds its two
    // triangles (6 vertices) to `out`; a space only advances; controls and characters without a glyph
    // are skipped. Answers the vertices added.
    int32_t PlaceCharacter(Pen& pen, unsigned char c, qvRenderFontVertex* out) const;
    // Places a whole text into `out`, stopping before a glyph that would pass `capacity`. Answers the
    // vertices written.
    int32_t BuildTextVertices(Pen& pen, const char* text, qvRenderFontVertex* out, int32_t capacity) const;

    char face[kFontFaceNameSize] = {};
    uint32_t size = 0;
    uint32_t fontFlags = 0;
    GfxTexture texture;
    GfxBuffer vertexBuffer;
    GfxVertexDecl declaration;
    GfxShader vertexShader;
    GfxShader pixelShader;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    float textScale = 1.0f;
    qvRenderGlyphRect glyphs[kFontGlyphs];
    uint32_t spacing = 0;
    qvRenderFontLine queue[kFontQueueLines];
    uint32_t colour = kFontDefaultColour;
    uint32_t queueCount = 0;
    bool blending = true;  // whether the back buffer blends after the pixel shader

private:
    FontFace* MakeFace() const;
    qvRenderFontLayout Layout(FontFace* font, int32_t width, int32_t height, uint8_t* pixels);
    // The width of the first line of a text, and where the next line starts (null at the end).
    float MeasureLine(const char* text, const char** next) const;
    float LineHeight() const;
    void DrawText(Pen pen, const char* text, uint32_t textFlags);
    void FlushVertices(int32_t count);

    qvRenderFontVertex staging[kFontVertexCapacity];
};

// The renderer's one font ("Courier", 12 points, bold: drawn with the debug face).
qvRenderFont& qvRenderGetFont();

// Debug text of the render library: queues a line at pixel (x, y) in the debug colour.
void qvRenderDebugPrint(int32_t x, int32_t y, const char* text);
// The A8R8G8B8 colour of the lines queued after it.
void qvRenderDebugSetColor(uint32_t colour);

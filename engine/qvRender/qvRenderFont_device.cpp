// The font on the device: its glyph texture, vertex buffer and shaders, and the drawing of text with
// the device state put back afterwards.

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kCoverageShift = 4;       // the glyph texture keeps 4 bits of coverage
// Multiplying by 17 spreads 0 to 15 evenly over 0 to 255, so full coverage stays fully opaque; a
// shift back by 4 would stop at 240.
constexpr uint32_t kCoverageExpand = 17;     // 4 bits to 8: 15 x 17 = 255
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kCullCounterClockwise = 3;
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kColourWriteAll = 0xF;

// Positions are pixels of the viewport with pixel centres on whole numbers; the viewport's scale
// (2 / width, 2 / height) is in kFontViewportRegister.
const char kFontVertexSource[] = R"(
layout(location = 0) in vec4 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    vec2 pixel = position.xy + 0.5;
    vec2 scale = vc[255].xy;
    gl_Position = gfxClip(vec4(pixel.x * scale.x - 1.0, 1.0 - pixel.y * scale.y, position.z, 1.0));
    vertexColour = colour;
    uv0 = texCoord0;
}
)";
static_assert(kFontViewportRegister == 255, "the vertex shader reads the viewport scale at vc[255]");

// The covered texels are white, so the glyph takes the vertex colour and its coverage only scales
// that colour's alpha.
const char kFontPixelSource[] = R"(
uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
void main() { gfxWrite(texture(s0, uv0) * vertexColour); }
)";

// Byte offsets follow qvRenderFontVertex: the position takes bytes 0 to 15, the colour 16 to 19,
// and u and v end at 28, the stride. A change to that struct must be repeated here.
const GfxVertexElement kFontElements[] = {
    {0, 0, kGfxDeclFloat4, kGfxUsagePosition, 0},
    {0, 16, kGfxDeclColour, kGfxUsageColour, 0},
    {0, 20, kGfxDeclFloat2, kGfxUsageTexCoord, 0},
};

// The render states a text draw sets, put back afterwards.
constexpr GfxRenderState kDrawStates[] = {
    kGfxStateZEnable,         kGfxStateZWriteEnable,    kGfxStateAlphaBlendEnable, kGfxStateSrcBlend,
    kGfxStateDestBlend,       kGfxStateBlendOp,         kGfxStateSeparateAlphaBlend, kGfxStateAlphaTestEnable,
    kGfxStateAlphaRef,        kGfxStateAlphaFunc,       kGfxStateFillMode,         kGfxStateCullMode,
    kGfxStateStencilEnable,   kGfxStateScissorTestEnable, kGfxStateColorWriteEnable,
};
// Both counts come from the lists and size the arrays in SavedState, so a state added to a list is
// saved and put back without further changes.
constexpr int32_t kDrawStateCount = static_cast<int32_t>(sizeof kDrawStates / sizeof kDrawStates[0]);
constexpr GfxSamplerState kDrawSamplerStates[] = {kGfxSampMinFilter, kGfxSampMagFilter, kGfxSampMipFilter,
                                                  kGfxSampAddressU, kGfxSampAddressV};
constexpr int32_t kDrawSamplerCount = static_cast<int32_t>(sizeof kDrawSamplerStates / sizeof kDrawSamplerStates[0]);

// What a text draw changes, as it was before.
struct SavedState {
    // Entry i belongs to kDrawStates[i], and in the next array to kDrawSamplerStates[i].
    uint32_t states[kDrawStateCount];
    uint32_t samplers[kDrawSamplerCount];
    GfxTexture texture;
    GfxShader vertexShader;
    GfxShader pixelShader;
    qvRenderStateCache::Stream stream;
};

// Read afresh at each use; callers must test for null.
GfxDevice* Device() { return qvRenderGetRenderer().device; }

// Reads the values from the state cache rather than the device, so it must run before the draw's
// first change. RestoreState writes them back through the same cache.
void SaveState(SavedState* saved) {
    for (int32_t i = 0; i < kDrawStateCount; ++i) {
        saved->states[i] = qvRenderStateCache::RenderState(kDrawStates[i]);
    }
    for (int32_t i = 0; i < kDrawSamplerCount; ++i) {
        saved->samplers[i] = qvRenderStateCache::SamplerState(0, kDrawSamplerStates[i]);
    }
    saved->texture = qvRenderStateCache::Texture(0);
    saved->vertexShader = qvRenderStateCache::VertexShader();
    saved->pixelShader = qvRenderStateCache::PixelShader();
    saved->stream = qvRenderStateCache::StreamOf(0);
}

void RestoreState(const SavedState& saved) {
    for (int32_t i = 0; i < kDrawStateCount; ++i) {
        // An unknown entry holds no real value to put back, so the text draw's own setting stays
        // in place for that state.
        if (saved.states[i] != kRenderStateUnknown) {
            qvRenderStateCache::SetRenderStateCached(kDrawStates[i], saved.states[i]);
        }
    }
    for (int32_t i = 0; i < kDrawSamplerCount; ++i) {
        qvRenderStateCache::SetSamplerState(0, kDrawSamplerStates[i], saved.samplers[i]);
    }
    qvRenderStateCache::SetTexture(0, saved.texture);
    qvRenderStateCache::SetVertexShaderCached(saved.vertexShader);
    qvRenderStateCache::SetPixelShaderCached(saved.pixelShader);
    // The stream is changed by FlushVertices rather than by DrawText itself, so this has to follow
    // the last flush.
    qvRenderStateCache::SetStreamSourceCached(0, saved.stream.buffer, saved.stream.offset, saved.stream.stride);
}

// Whether the back buffer blends after the pixel shader; yes when the question cannot be asked.
bool BackBufferBlends() {
    qvRenderer& renderer = qvRenderGetRenderer();
    if (!renderer.system) {
        return true;
    }
    const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    const GfxResult answer =
        renderer.system->CheckDeviceFormat(settings.adapter, settings.deviceType, renderer.params.backBufferFormat,
                                           kGfxUsagePostPixelShaderBlending, kGfxResourceSurface,
                                           renderer.params.backBufferFormat);
    // Only a plain "not available" turns blending off; any other result, errors included, counts
    // as yes.
    return answer != kGfxNotAvailable;
}

}  // namespace

// Turns the 8-bit coverage from BuildGlyphImage into a managed A8R8G8B8 texture. The steps are
// chained through `filled`, so the first failure skips the rest and all paths after the image is
// built share the same clean-up.
bool qvRenderFont::CreateFontTexture(GfxDevice& device) {
    qvRender& library = qvRenderGetLibrary();
    qvRenderFontImage image;
    if (!BuildGlyphImage(qvRenderGetCaps().maxTextureWidth, &image)) {
        return false;
    }
    GfxTextureDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    desc.format = kGfxFormatA8R8G8B8;
    desc.pool = kGfxPoolManaged;
    GfxLockedBox box;
    bool filled = device.CreateTexture(desc, &texture) == kGfxOk;
    filled = filled && device.LockTexture(texture, 0, 0, kGfxLockDiscard, &box) == kGfxOk;
    if (filled) {
        for (int32_t y = 0; y < image.height; ++y) {
            // The row pitch is in bytes and may exceed the width times four, so the row is found
            // on the byte pointer before the cast. The coverage rows are packed, exactly one width
            // apart.
            uint32_t* row = reinterpret_cast<uint32_t*>(box.bits + static_cast<intptr_t>(y) * box.rowPitch);
            const uint8_t* coverage = image.pixels + static_cast<intptr_t>(y) * image.width;
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t a = coverage[x] >> kCoverageShift;
                // Coverage 200 becomes 12, then 12 x 17 = 204, giving 0xCCFFFFFF. Coverage below
                // 16 becomes 0, a wholly transparent black texel.
                row[x] = a ? (a * kCoverageExpand) << 24 | kWhite : 0;
            }
        }
        filled = device.UnlockTexture(texture, 0, 0) == kGfxOk;
    }
    // The texels are copied by now, so the image is freed whether or not the texture was filled.
    FreeGlyphImage(&image);
    if (!filled) {
        QV_LOG_ERR(library, "qvRenderFont::CreateFontTexture: the %dx%d glyph texture cannot be made: %s",
                   textureWidth, textureHeight, GfxLastError());
        ReleaseFontTexture();
    }
    return filled;
}

// Clears the handle even when the device is already gone, which makes a second call harmless and
// lets DrawText see that there is no texture.
void qvRenderFont::ReleaseFontTexture() {
    if (texture.id) {
        if (GfxDevice* device = Device()) {
            device->ReleaseTexture(texture);
        }
        texture = GfxTexture{};
    }
}

// Each object is made only if the one before it succeeded, so `result` keeps the first failure for
// the log. On failure the objects already made are released again.
bool qvRenderFont::CreateFontBuffers(GfxDevice& device) {
    GfxResult result = device.CreateVertexBuffer(kFontVertexBufferBytes, kGfxBufferDynamic, &vertexBuffer);
    if (result == kGfxOk) {
        result = device.CreateVertexDeclaration(kFontElements, 3, &declaration);
    }
    if (result == kGfxOk) {
        // The size leaves out the string's terminating zero.
        result = device.CreateVertexShader(kFontVertexSource, sizeof kFontVertexSource - 1, &vertexShader);
    }
    if (result == kGfxOk) {
        result = device.CreatePixelShader(kFontPixelSource, sizeof kFontPixelSource - 1, &pixelShader);
    }
    if (result != kGfxOk) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderFont::CreateFontBuffers failed (%d): %s", static_cast<int>(result),
                   GfxLastError());
        ReleaseFontBuffers();
        return false;
    }
    blending = BackBufferBlends();
    return true;
}

// Objects that were never made have a zero id and are skipped, so this also cleans up after a
// partly failed CreateFontBuffers. The handles are cleared even without a device.
void qvRenderFont::ReleaseFontBuffers() {
    if (GfxDevice* device = Device()) {
        if (vertexShader.id) {
            device->ReleaseShader(vertexShader);
        }
        if (pixelShader.id) {
            device->ReleaseShader(pixelShader);
        }
        if (declaration.id) {
            device->ReleaseVertexDeclaration(declaration);
        }
        if (vertexBuffer.id) {
            device->ReleaseBuffer(vertexBuffer);
        }
    }
    vertexShader = GfxShader{};
    pixelShader = GfxShader{};
    declaration = GfxVertexDecl{};
    vertexBuffer = GfxBuffer{};
}

void qvRenderFont::FlushVertices(int32_t count) {
    GfxDevice* device = Device();
    if (count <= 0 || !device) {
        return;
    }
    // Each batch is written from the start of the buffer: 3000 vertices x 28 bytes = 84000, within
    // its 96000.
    device->UpdateBuffer(vertexBuffer, 0, staging, static_cast<uint32_t>(count) * kFontVertexStride);
    qvRenderStateCache::SetStreamSourceCached(0, vertexBuffer, 0, kFontVertexStride);
    device->DrawPrimitive(kGfxTriangleList, 0, static_cast<uint32_t>(count / 3));
}

// Saves the state, sets up the glyph pass, draws the text in batches and restores. The pen is
// taken by value, so the caller's copy does not move. Without a device, texture or vertex buffer
// nothing is drawn.
void qvRenderFont::DrawText(Pen pen, const char* text, uint32_t textFlags) {
    GfxDevice* device = Device();
    if (!device || !text || !texture.id || !vertexBuffer.id) {
        return;
    }
    SavedState saved;
    SaveState(&saved);
    const GfxViewport viewport = device->GetViewport();
    // Maps pixels to clip space: at a width of 1280, x = 319.5 gives 320 x 2 / 1280 - 1 = -0.5 in
    // the vertex shader.
    const float scale[4] = {2.0f / static_cast<float>(viewport.width), 2.0f / static_cast<float>(viewport.height),
                            0.0f, 0.0f};
    device->SetVertexShaderConstants(kFontViewportRegister, scale, 1);
    qvRenderStateCache::SetRenderStateCached(kGfxStateZEnable, (fontFlags & kFontDepthTest) ? 1 : 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateZWriteEnable, 0);
    // Where the back buffer cannot blend, the alpha test below still cuts the glyphs out, with
    // hard edges.
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, blending ? 1 : 0);
    if (blending) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateSrcBlend, kGfxBlendSrcAlpha);
        qvRenderStateCache::SetRenderStateCached(kGfxStateDestBlend, kGfxBlendInvSrcAlpha);
        qvRenderStateCache::SetRenderStateCached(kGfxStateBlendOp, 1);
        qvRenderStateCache::SetRenderStateCached(kGfxStateSeparateAlphaBlend, 0);
    }
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaTestEnable, 1);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaRef, kFontAlphaReference);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaFunc, kGfxCmpGreaterEqual);
    qvRenderStateCache::SetRenderStateCached(kGfxStateFillMode, kFillSolid);
    qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, kCullCounterClockwise);
    qvRenderStateCache::SetRenderStateCached(kGfxStateStencilEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateScissorTestEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, kColourWriteAll);
    const uint32_t filter = (textFlags & kTextFiltered) ? kGfxFilterLinear : kGfxFilterPoint;
    qvRenderStateCache::SetSamplerState(0, kGfxSampMinFilter, filter);
    qvRenderStateCache::SetSamplerState(0, kGfxSampMagFilter, filter);
    qvRenderStateCache::SetSamplerState(0, kGfxSampMipFilter, kGfxFilterNone);
    qvRenderStateCache::SetTexture(0, texture);
    qvRenderStateCache::SetVertexShaderCached(vertexShader);
    qvRenderStateCache::SetPixelShaderCached(pixelShader);
    qvRenderStateCache::SetVertexDeclarationCached(declaration);

    int32_t pending = 0;
    for (const char* p = text; *p; ++p) {
        // The pen is passed by reference and carries the position from one batch to the next. The
        // cast keeps bytes above 127 from turning negative where char is signed.
        pending += PlaceCharacter(pen, static_cast<unsigned char>(*p), staging + pending);
        // Glyphs add 6 vertices, so this first holds at 3000, after 500 glyphs. That is below the
        // 3428 that `staging` can take, so the next glyph always has room.
        if (pending > kFontFlushVertices) {
            FlushVertices(pending);
            pending = 0;
        }
    }
    FlushVertices(pending);
    RestoreState(saved);
}

void qvRenderFont::DrawTextPixels(float x, float y, uint32_t textColour, const char* text, uint32_t textFlags) {
    GfxDevice* device = Device();
    if (!device || !text) {
        return;
    }
    const GfxViewport viewport = device->GetViewport();
    if (textFlags & kTextCentreX) {
        const char* next = nullptr;
        // Only the first line is measured: 200 pixels wide in a 1280 viewport, it starts at 540.
        // The x passed in is ignored.
        x = (static_cast<float>(viewport.width) - MeasureLine(text, &next)) * 0.5f;
    }
    if (textFlags & kTextCentreY) {
        float width = 0.0f;
        float height = 0.0f;
        MeasureText(text, &width, &height);
        y = (static_cast<float>(viewport.height) - height) * 0.5f;
    }
    DrawText(PixelPen(x, y, textColour), text, textFlags);
}

// The text `scale` of the viewport's height tall, its glyphs and spacing scaled alike; with
// kTextCentreY it ends one line above y instead of starting there.
void qvRenderFont::DrawTextViewport(float x, float y, float z, float scale, uint32_t textColour, const char* text,
                                    uint32_t textFlags) {
    GfxDevice* device = Device();
    const float lineTexels = LineHeight();
    // The line height is a divisor below, so a font without a usable height draws nothing.
    if (!device || !text || lineTexels <= 0.0f) {
        return;
    }
    const GfxViewport viewport = device->GetViewport();
    const float vw = static_cast<float>(viewport.width);
    const float vh = static_cast<float>(viewport.height);
    // From -1 to 1 runs left to right and top to bottom: (0, -1) in a 1280 x 720 viewport is pixel
    // (640, 0).
    Pen pen = PixelPen((x + 1.0f) * vw * 0.5f, (y + 1.0f) * vh * 0.5f, textColour);
    pen.glyphScale = scale * vh / lineTexels;
    pen.spacing = static_cast<float>(spacing) * pen.glyphScale;
    pen.z = z;
    if (textFlags & kTextCentreX) {
        const char* next = nullptr;
        pen.startX = (vw - MeasureLine(text, &next) * pen.glyphScale) * 0.5f - pen.spacing;
    } else {
        // PixelPen moved the pen left by the unscaled spacing; this swaps it for the scaled one.
        // With spacing 8 and glyph scale 1.5, a pen at 632 goes to 632 + 8 - 12 = 628.
        pen.startX = pen.x + static_cast<float>(spacing) - pen.spacing;
    }
    pen.x = pen.startX;
    if (textFlags & kTextCentreY) {
        pen.y -= scale * vh;
    }
    DrawText(pen, text, textFlags);
}

// Lines are drawn in the order they were queued, so later ones cover earlier ones where they
// overlap.
void qvRenderFont::DrawQueuedText() {
    for (uint32_t i = 0; i < queueCount; ++i) {
        const qvRenderFontLine& line = queue[i];
        DrawTextPixels(static_cast<float>(line.x), static_cast<float>(line.y), line.colour, line.text, 0);
    }
    // The queue is emptied even if nothing could be drawn, so old lines do not pile up while there
    // is no device.
    queueCount = 0;
}

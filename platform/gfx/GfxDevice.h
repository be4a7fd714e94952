#pragma once
// The graphics device door. A graphics system answers what the machine offers (adapters, display
// modes, format and multisample support, capabilities) and creates one device on a window; the
// device presents, clears, sets the viewport and the gamma ramp, holds the shader constant
// registers, is reset after a loss and reads the presented picture back.
// Backends: OpenGL 3.3 core through SDL2, and a null device that records calls (GfxDeviceNull.h).
// Only the backend files include SDL or GL.
// Threads: the device is driven from the thread that made it. Buffers, vertex declarations, textures and
// shaders may also be created, written (a texture level locked discarded) and released on any other
// thread: their handles come at once and the objects are made on the device's thread at its next call.
// Row 0 of every texture level and surface is the top of the picture, whatever reaches it: a locked
// level's first row, a fill's or a copy's rectangle, a viewport's y, the top of clip space (y = +w) in a
// draw, and the first row read back.

#include <cstdint>

#include "gfx/GfxAdapter.h"
#include "window/Window.h"

enum GfxBackend : int32_t {
    kGfxBackendOpenGL = 0,
    kGfxBackendNull = 1,
    kGfxBackendCount = 2,
};

enum GfxResult : int32_t {
    kGfxOk = 0,
    kGfxDeviceLost = 1,       // lost, and cannot be reset yet
    kGfxDeviceNotReset = 2,   // lost; Reset may bring it back now
    kGfxDriverError = 3,      // the device failed for good
    kGfxInvalidCall = 4,
    kGfxNotAvailable = 5,
    kGfxOutOfVideoMemory = 6,
};

// Device pixel formats. The engine's format numbers map onto these (qvRender).
enum GfxFormat : int32_t {
    kGfxFormatUnknown = 0,
    kGfxFormatR8G8B8,
    kGfxFormatA8R8G8B8,
    kGfxFormatX8R8G8B8,
    kGfxFormatR5G6B5,
    kGfxFormatX1R5G5B5,
    kGfxFormatA1R5G5B5,
    kGfxFormatA8,
    kGfxFormatA8R3G3B2,
    kGfxFormatA2R10G10B10,
    kGfxFormatA2B10G10R10,
    kGfxFormatG16R16,
    kGfxFormatA16B16G16R16,
    kGfxFormatL8,
    kGfxFormatL16,
    kGfxFormatV8U8,
    kGfxFormatQ8W8V8U8,
    kGfxFormatV16U16,
    kGfxFormatQ16W16V16U16,
    kGfxFormatR16F,
    kGfxFormatG16R16F,
    kGfxFormatA16B16G16R16F,
    kGfxFormatR32F,
    kGfxFormatG32R32F,
    kGfxFormatA32B32G32R32F,
    kGfxFormatDXT1,
    kGfxFormatDXT2,
    kGfxFormatDXT3,
    kGfxFormatDXT4,
    kGfxFormatDXT5,
    kGfxFormatATI2,
    kGfxFormatD32,
    kGfxFormatD15S1,
    kGfxFormatD24S8,
    kGfxFormatD24X8,
    kGfxFormatD24X4S4,
    kGfxFormatD16,
    kGfxFormatD24FS8,
    kGfxFormatCount,
};

enum GfxDeviceType : int32_t {
    kGfxDeviceHardware = 1,
    kGfxDeviceReference = 2,
};

// Creation behaviour bits.
constexpr uint32_t kGfxCreatePureDevice = 0x10;
constexpr uint32_t kGfxCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kGfxCreateHardwareVertexProcessing = 0x40;

// What a format is asked to serve (CheckDeviceFormat).
enum GfxResourceKind : int32_t {
    kGfxResourceSurface = 0,
    kGfxResourceTexture = 1,
};
constexpr uint32_t kGfxUsageRenderTarget = 0x1;
constexpr uint32_t kGfxUsageDepthStencil = 0x2;
constexpr uint32_t kGfxUsagePostPixelShaderBlending = 0x4;
constexpr uint32_t kGfxUsageVertexTexture = 0x8;

enum GfxPresentInterval : int32_t {
    kGfxPresentImmediate = 0,
    kGfxPresentOne = 1,
    kGfxPresentTwo = 2,
    kGfxPresentThree = 3,
    kGfxPresentFour = 4,
};

enum GfxSwapEffect : int32_t {
    kGfxSwapDiscard = 1,
};

constexpr int32_t kGfxTextureStages = 16;   // texture stages a device binds
constexpr int32_t kGfxStreams = 16;         // vertex streams a device binds
constexpr int32_t kGfxRenderTargets = 4;    // simultaneous render targets
constexpr int32_t kGfxConstantRegisters = 256;  // four-float shader constant registers per stage
constexpr int32_t kGfxClipPlanes = 1;        // user clip planes a device keeps

constexpr uint32_t kGfxClearTarget = 0x1;
constexpr uint32_t kGfxClearDepth = 0x2;
constexpr uint32_t kGfxClearStencil = 0x4;

// Render states, by their classic numbers (0..209); values as the classic API gives them. States the
// backend has no use for are accepted and kept.
enum GfxRenderState : int32_t {
    kGfxStateZEnable = 7,
    kGfxStateFillMode = 8,             // 1 point, 2 wireframe, 3 solid
    kGfxStateZWriteEnable = 14,
    kGfxStateAlphaTestEnable = 15,
    kGfxStateSrcBlend = 19,            // GfxBlend
    kGfxStateDestBlend = 20,
    kGfxStateCullMode = 22,            // 1 none, 2 clockwise, 3 counter-clockwise
    kGfxStateZFunc = 23,               // GfxCompare
    kGfxStateAlphaRef = 24,            // 0..255
    kGfxStateAlphaFunc = 25,
    kGfxStateAlphaBlendEnable = 27,
    kGfxStateStencilEnable = 52,
    kGfxStateStencilFail = 53,         // GfxStencilOp
    kGfxStateStencilZFail = 54,
    kGfxStateStencilPass = 55,
    kGfxStateStencilFunc = 56,
    kGfxStateStencilRef = 57,
    kGfxStateStencilMask = 58,
    kGfxStateStencilWriteMask = 59,
    kGfxStateClipPlaneEnable = 152,   // bit n: user clip plane n on (SetClipPlane)
    kGfxStateMultisampleAntialias = 161,
    kGfxStateColorWriteEnable = 168,  // bits 0..3: red, green, blue, alpha
    kGfxStateBlendOp = 171,           // 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max
    kGfxStateScissorTestEnable = 174,
    kGfxStateSlopeScaleDepthBias = 175,  // float bits
    kGfxStateTwoSidedStencil = 185,
    kGfxStateCcwStencilFail = 186,
    kGfxStateCcwStencilZFail = 187,
    kGfxStateCcwStencilPass = 188,
    kGfxStateCcwStencilFunc = 189,
    kGfxStateColorWriteEnable1 = 190,
    kGfxStateColorWriteEnable2 = 191,
    kGfxStateColorWriteEnable3 = 192,
    kGfxStateDepthBias = 195,         // float bits
    kGfxStateSeparateAlphaBlend = 206,
    kGfxStateSrcBlendAlpha = 207,
    kGfxStateDestBlendAlpha = 208,
    kGfxStateBlendOpAlpha = 209,
    kGfxRenderStateCount = 210,
};

// Compare functions (1 never .. 8 always), stencil operations (1 keep .. 8 decrement) and blend factors.
enum GfxCompare : uint32_t {
    kGfxCmpNever = 1, kGfxCmpLess, kGfxCmpEqual, kGfxCmpLessEqual, kGfxCmpGreater, kGfxCmpNotEqual,
    kGfxCmpGreaterEqual, kGfxCmpAlways,
};
enum GfxStencilOp : uint32_t {
    kGfxStencilKeep = 1, kGfxStencilZero, kGfxStencilReplace, kGfxStencilIncrSat, kGfxStencilDecrSat,
    kGfxStencilInvert, kGfxStencilIncr, kGfxStencilDecr,
};
enum GfxBlend : uint32_t {
    kGfxBlendZero = 1, kGfxBlendOne, kGfxBlendSrcColour, kGfxBlendInvSrcColour, kGfxBlendSrcAlpha,
    kGfxBlendInvSrcAlpha, kGfxBlendDestAlpha, kGfxBlendInvDestAlpha, kGfxBlendDestColour, kGfxBlendInvDestColour,
    kGfxBlendSrcAlphaSat, kGfxBlendBothSrcAlpha, kGfxBlendBothInvSrcAlpha,
};

struct GfxAdapterIdentifier {
    char description[512] = {};
    char driver[32] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSystemId = 0;
    uint32_t revision = 0;
};

constexpr uint32_t kGfxDeclTypesAll = 0x3FFF;  // every vertex element type (GfxDeclType)

struct GfxCaps {
    int32_t vertexShaderMajor = 0;
    int32_t vertexShaderMinor = 0;
    uint32_t vertexShaderExtFlags = 0;  // bit 0: the extended vertex model's first capability
    int32_t vertexShaderExtValue = 0;   // its second value
    int32_t pixelShaderMajor = 0;
    int32_t pixelShaderMinor = 0;
    uint32_t pixelShaderExtFlags = 0;   // bit 0: the extended pixel model's first capability
    int32_t pixelShaderInstructionSlots = 0;
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    uint32_t declTypes = kGfxDeclTypesAll;  // bit per GfxDeclType the vertex input reads
};

struct GfxPresentParams {
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    GfxFormat backBufferFormat = kGfxFormatUnknown;
    int32_t backBufferCount = 1;
    int32_t multisampleSamples = 0;  // 0 none, 2 or 4
    uint32_t multisampleQuality = 0;
    GfxSwapEffect swapEffect = kGfxSwapDiscard;
    WindowHandle window = nullptr;
    bool windowed = true;
    bool autoDepthStencil = false;
    GfxFormat depthStencilFormat = kGfxFormatUnknown;
    uint32_t flags = 0;
    int32_t refreshRate = 0;  // 0 when windowed
    GfxPresentInterval presentInterval = kGfxPresentOne;
};

struct GfxViewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct GfxGammaRamp {
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

// Geometry: buffers, vertex declarations and draws.
constexpr uint32_t kGfxStreamIndexedData = 0x40000000u;
constexpr uint32_t kGfxStreamInstanceData = 0x80000000u;
constexpr uint32_t kGfxStreamCountMask = 0x3FFFFFFFu;
constexpr uint32_t kGfxBufferDynamic = 0x1;  // rewritten every frame

enum GfxIndexFormat : int32_t {
    kGfxIndex16 = 16,
    kGfxIndex32 = 32,
};

enum GfxPrimitiveType : int32_t {
    kGfxPointList = 1,
    kGfxLineList = 2,
    kGfxLineStrip = 3,
    kGfxTriangleList = 4,
    kGfxTriangleStrip = 5,
    kGfxTriangleFan = 6,
};

// Primitives that `vertices` vertices (or indices) make, and the vertices that `primitives` take.
constexpr uint32_t GfxPrimitiveCount(GfxPrimitiveType type, uint32_t vertices) {
    switch (type) {
    case kGfxPointList: return vertices;
    case kGfxLineList: return vertices / 2;
    case kGfxLineStrip: return vertices >= 2 ? vertices - 1 : 0;
    case kGfxTriangleList: return vertices / 3;
    case kGfxTriangleStrip:
    case kGfxTriangleFan: return vertices >= 3 ? vertices - 2 : 0;
    }
    return 0;
}
constexpr uint64_t GfxPrimitiveVertices(GfxPrimitiveType type, uint32_t primitives) {
    const uint64_t n = primitives;
    switch (type) {
    case kGfxPointList: return n;
    case kGfxLineList: return 2 * n;
    case kGfxLineStrip: return n ? n + 1 : 0;
    case kGfxTriangleList: return 3 * n;
    case kGfxTriangleStrip:
    case kGfxTriangleFan: return n ? n + 2 : 0;
    }
    return 0;
}

enum GfxDeclType : uint8_t {
    kGfxDeclFloat1 = 0,
    kGfxDeclFloat2 = 1,
    kGfxDeclFloat3 = 2,
    kGfxDeclFloat4 = 3,
    kGfxDeclColour = 4,  // a 32-bit ARGB value, read as four normalised floats (red, green, blue, alpha)
    kGfxDeclUByte4 = 5,
    kGfxDeclShort2 = 6,
    kGfxDeclShort4 = 7,
    kGfxDeclUByte4N = 8,
    kGfxDeclDec3N = 9,     // three signed 10-bit fields (bits 0-9, 10-19, 20-29), normalised
    kGfxDeclFloat16_2 = 10,
    kGfxDeclFloat16_4 = 11,
    kGfxDeclShort4N = 12,  // four signed 16-bit values, normalised
    kGfxDeclUShort4N = 13,
    kGfxDeclTypeCount = 14,
};
static_assert(kGfxDeclTypesAll == (1u << kGfxDeclTypeCount) - 1);

enum GfxDeclUsage : uint8_t {
    kGfxUsagePosition = 0,
    kGfxUsageBlendWeight = 1,
    kGfxUsageBlendIndices = 2,
    kGfxUsageNormal = 3,
    kGfxUsageTexCoord = 5,
    kGfxUsageTangent = 6,
    kGfxUsageBinormal = 7,
    kGfxUsageColour = 10,
};

constexpr int32_t kGfxMaxVertexElements = 16;  // elements of one declaration: one per shader attribute
constexpr int32_t kGfxMaxTexCoordSets = 8;
constexpr int32_t kGfxMaxColourSets = 2;

// One attribute of a vertex: where it lies (stream, byte offset in the stream's vertex), what it is.
struct GfxVertexElement {
    uint8_t stream = 0;
    uint16_t offset = 0;
    GfxDeclType type = kGfxDeclFloat3;
    GfxDeclUsage usage = kGfxUsagePosition;
    uint8_t usageIndex = 0;
};

// The shader attribute an element feeds: every shader of the game reads its inputs at these places.
// -1 for a usage or index without one.
constexpr int32_t GfxAttributeLocation(GfxDeclUsage usage, uint8_t index) {
    switch (usage) {
    case kGfxUsagePosition: return index == 0 ? 0 : -1;
    case kGfxUsageNormal: return index == 0 ? 1 : -1;
    case kGfxUsageColour: return index < kGfxMaxColourSets ? 2 + index : -1;
    case kGfxUsageTexCoord: return index < kGfxMaxTexCoordSets ? 4 + index : -1;
    case kGfxUsageTangent: return index == 0 ? 12 : -1;
    case kGfxUsageBinormal: return index == 0 ? 13 : -1;
    case kGfxUsageBlendWeight: return index == 0 ? 14 : -1;
    case kGfxUsageBlendIndices: return index == 0 ? 15 : -1;
    }
    return -1;
}

// A rectangle of a surface in pixels, rows from the top; right and bottom excluded.
struct GfxRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Where a picture of width x height shows on a window of another size: scaled to fit whole with its
// shape kept and centred, the rest left to bars of kGfxLetterBoxColour. The whole window for a size
// that is not positive.
GfxRect GfxLetterBox(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);
constexpr uint32_t kGfxLetterBoxColour = 0xFF000000;

// Textures: plain, cube (six faces: +x, -x, +y, -y, +z, -z) and volume; usage bits beside the render-target
// one above, and the pools they live in.
enum GfxTextureType : int32_t {
    kGfxTexture2D = 0,
    kGfxTextureCube = 1,
    kGfxTextureVolume = 2,
};
enum GfxPool : int32_t {
    kGfxPoolDefault = 0,
    kGfxPoolManaged = 1,
    kGfxPoolSystemMemory = 2,
};
constexpr uint32_t kGfxUsageDynamic = 0x200;
constexpr uint32_t kGfxUsageAutoGenMipmap = 0x400;

struct GfxTextureDesc {
    GfxTextureType type = kGfxTexture2D;
    int32_t width = 0;   // the edge of a cube
    int32_t height = 0;
    int32_t depth = 1;   // slices of a volume
    int32_t levels = 1;
    uint32_t usage = 0;
    GfxFormat format = kGfxFormatUnknown;
    GfxPool pool = kGfxPoolManaged;
    bool operator==(const GfxTextureDesc&) const = default;
};

// A locked level: rows `rowPitch` bytes apart (rows of 4x4 blocks for the compressed formats), slices of
// a volume `slicePitch` apart. The memory is the level's until the unlock, which sends it to the device.
struct GfxLockedBox {
    uint8_t* bits = nullptr;
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
};
constexpr uint32_t kGfxLockReadOnly = 0x10;   // nothing goes to the device at the unlock
constexpr uint32_t kGfxLockDiscard = 0x2000;  // the old contents are not read back

// Sampler states, by their classic numbers; filters and addressing as the classic values.
enum GfxSamplerState : int32_t {
    kGfxSampAddressU = 1,
    kGfxSampAddressV = 2,
    kGfxSampAddressW = 3,
    kGfxSampBorderColour = 4,  // A8R8G8B8
    kGfxSampMagFilter = 5,
    kGfxSampMinFilter = 6,
    kGfxSampMipFilter = 7,
    kGfxSampMipLodBias = 8,    // float bits
    kGfxSampMaxMipLevel = 9,
    kGfxSampMaxAnisotropy = 10,
    kGfxSampSrgbTexture = 11,
    kGfxSamplerStateCount = 14,  // numbers 1..13
};
enum GfxTextureFilter : uint32_t {
    kGfxFilterNone = 0,
    kGfxFilterPoint = 1,
    kGfxFilterLinear = 2,
    kGfxFilterAnisotropic = 3,
};
enum GfxTextureAddress : uint32_t {
    kGfxAddressWrap = 1,
    kGfxAddressMirror = 2,
    kGfxAddressClamp = 3,
    kGfxAddressBorder = 4,
    kGfxAddressMirrorOnce = 5,
};

// Shaders: a blob is GLSL source (OpenGL 3.3 core) of one stage, without its "#version" line. The backend
// puts a prelude before it that declares what every blob may use:
//   both stages: uniform vec4 vc[256] (vertex) or pc[256] (pixel), the constant registers;
//   vertex:      vec4 gfxClip(vec4 position) turns a projected position (depth 0..w, y = +w at the top
//                of the picture) into the backend's, and measures it against the user clip plane;
//   pixel:       samplers are named s0..s15 by their stage; void gfxWrite(vec4 colour) writes the
//                colour, applying the alpha test of the render states.
// Vertex inputs are read at GfxAttributeLocation of their usage.

// Small typed handles of device objects; 0 is none.
struct GfxSurface {
    uint32_t id = 0;
};
struct GfxTexture {
    uint32_t id = 0;
};
struct GfxBuffer {
    uint32_t id = 0;
};
struct GfxShader {
    uint32_t id = 0;
};
struct GfxVertexDecl {
    uint32_t id = 0;
};

class GfxDevice {
public:
    virtual ~GfxDevice() = default;

    // kGfxOk, kGfxDeviceLost, kGfxDeviceNotReset or kGfxDriverError.
    virtual GfxResult TestCooperativeLevel() = 0;
    // Applies new present parameters to a lost or live device. Refused while render-target surfaces live.
    virtual GfxResult Reset(const GfxPresentParams& params) = 0;
    // Destroys the device; the object is gone afterwards.
    virtual void Release() = 0;

    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;
    // Shows the back buffer in the window; the presented picture stays readable (GetFrontBufferData).
    virtual GfxResult Present() = 0;
    // Clears the viewport's rectangle: colour as A8R8G8B8.
    virtual GfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    virtual GfxResult SetViewport(const GfxViewport& viewport) = 0;
    virtual GfxViewport GetViewport() = 0;
    virtual GfxResult SetRenderState(GfxRenderState state, uint32_t value) = 0;
    // User clip plane `index` (below kGfxClipPlanes): a, b, c, d in the projected space that vertex shaders
    // hand gfxClip. While its bit of kGfxStateClipPlaneEnable is set, what lies where a x + b y + c z + d w
    // is below 0 is not drawn.
    virtual GfxResult SetClipPlane(int32_t index, const float* plane) = 0;
    virtual void SetGammaRamp(const GfxGammaRamp& ramp) = 0;

    // Render-target surfaces (width x height, A8R8G8B8 and the like); refused past the video memory.
    virtual GfxResult CreateRenderTarget(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                         GfxSurface* out) = 0;
    virtual void ReleaseSurface(GfxSurface surface) = 0;
    // Index 0 cannot be unbound; null elsewhere unbinds.
    virtual GfxResult SetRenderTarget(int32_t index, GfxSurface surface) = 0;
    virtual GfxResult SetDepthStencilSurface(GfxSurface surface) = 0;

    // Depth-stencil surfaces for render targets; the device's own back buffer and depth surface (null
    // when it has none). Surfaces are released with ReleaseSurface.
    virtual GfxResult CreateDepthStencilSurface(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                                GfxSurface* out) = 0;
    virtual GfxResult GetBackBuffer(GfxSurface* out) = 0;
    virtual GfxResult GetDepthStencilSurface(GfxSurface* out) = 0;
    // Fills a rectangle of a colour surface (null: the whole surface) with an A8R8G8B8 colour.
    virtual GfxResult ColorFill(GfxSurface surface, const GfxRect* rect, uint32_t colour) = 0;
    // The surface of a render-target texture's level, to draw into and fill; released with ReleaseSurface
    // (the texture stays).
    virtual GfxResult GetTextureSurface(GfxTexture texture, int32_t level, GfxSurface* out) = 0;
    // Copies one whole colour surface onto another, stretched with the nearest texel.
    virtual GfxResult StretchRect(GfxSurface source, GfxSurface destination) = 0;
    // A single-sampled colour surface as A8R8G8B8 rows top first, `pitch` bytes apart.
    virtual GfxResult GetRenderTargetData(GfxSurface surface, uint8_t* pixels, int32_t pitch) = 0;

    // Vertex and index buffers of a fixed size; refused past the video memory.
    virtual GfxResult CreateVertexBuffer(uint32_t bytes, uint32_t flags, GfxBuffer* out) = 0;
    virtual GfxResult CreateIndexBuffer(uint32_t bytes, GfxIndexFormat format, uint32_t flags, GfxBuffer* out) = 0;
    // Copies `bytes` into the buffer at `offset`; refused when they do not fit.
    virtual GfxResult UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) = 0;
    virtual void ReleaseBuffer(GfxBuffer buffer) = 0;
    // A declaration of 1 to kGfxMaxVertexElements elements; refused for an element no shader can read.
    virtual GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, int32_t count,
                                              GfxVertexDecl* out) = 0;
    virtual void ReleaseVertexDeclaration(GfxVertexDecl declaration) = 0;
    // Draws from the bound streams (and indices) with the bound declaration and shaders. Without a vertex
    // and pixel shader pair bound, a fallback places each position by the transposed matrix in vertex
    // registers 0..3 and colours it with its first colour (white without one).
    virtual GfxResult DrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual GfxResult DrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;

    // Bindings of the drawing objects; a null handle unbinds.
    virtual GfxResult SetTexture(int32_t stage, GfxTexture texture) = 0;
    virtual GfxResult SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) = 0;
    virtual GfxResult SetIndices(GfxBuffer buffer) = 0;
    virtual GfxResult SetVertexDeclaration(GfxVertexDecl declaration) = 0;
    virtual GfxResult SetVertexShader(GfxShader shader) = 0;
    virtual GfxResult SetPixelShader(GfxShader shader) = 0;

    // Four-float registers from `start`; refused past kGfxConstantRegisters.
    virtual GfxResult SetVertexShaderConstants(int32_t start, const float* values, int32_t count) = 0;
    virtual GfxResult SetPixelShaderConstants(int32_t start, const float* values, int32_t count) = 0;

    // Textures. Creation is refused for a format the device cannot sample or a size past its limits.
    virtual GfxResult CreateTexture(const GfxTextureDesc& desc, GfxTexture* out) = 0;
    virtual void ReleaseTexture(GfxTexture texture) = 0;
    // One level (of one cube face; 0 otherwise) at a time; a volume level locks whole.
    virtual GfxResult LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags,
                                  GfxLockedBox* out) = 0;
    virtual GfxResult UnlockTexture(GfxTexture texture, int32_t level, int32_t face) = 0;
    // Makes every level below the first from the first.
    virtual GfxResult GenerateMipSubLevels(GfxTexture texture) = 0;
    // Copies a rectangle of level 0 of one texture onto a rectangle of level 0 of another (null: whole).
    virtual GfxResult StretchTexture(GfxTexture source, const GfxRect* sourceRect, GfxTexture destination,
                                     const GfxRect* destinationRect, GfxTextureFilter filter) = 0;
    virtual GfxResult SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) = 0;
    // Instancing frequency of a stream: 1 every vertex; kGfxStreamIndexedData | n on the geometry's
    // streams draws the indexed geometry n times; kGfxStreamInstanceData | 1 on a stream steps it once
    // per instance.
    virtual GfxResult SetStreamSourceFreq(int32_t stream, uint32_t divider) = 0;
    // Shaders from blobs (above); a blob that does not compile is refused (GfxLastError tells why).
    virtual GfxResult CreateVertexShader(const void* blob, uint32_t size, GfxShader* out) = 0;
    virtual GfxResult CreatePixelShader(const void* blob, uint32_t size, GfxShader* out) = 0;
    virtual void ReleaseShader(GfxShader shader) = 0;

    // The presented picture, back-buffer sized, as A8R8G8B8 rows top first; `pitch` bytes apart.
    virtual void GetFrontBufferSize(int32_t* width, int32_t* height) = 0;
    virtual GfxResult GetFrontBufferData(uint8_t* pixels, int32_t pitch) = 0;
    // Bytes of video memory the driver says are free (0 when it does not say).
    virtual uint64_t GetAvailableTextureMemory() = 0;
};

class GfxSystem {
public:
    virtual ~GfxSystem() = default;
    virtual void Release() = 0;  // the object is gone afterwards

    virtual int32_t GetAdapterCount() = 0;
    virtual GfxResult GetAdapterIdentifier(int32_t adapter, GfxAdapterIdentifier* out) = 0;
    virtual GfxResult GetAdapterDisplayMode(int32_t adapter, GfxDisplayMode* mode, GfxFormat* format) = 0;
    virtual int32_t GetAdapterModeCount(int32_t adapter, GfxFormat format) = 0;
    virtual GfxResult EnumAdapterModes(int32_t adapter, GfxFormat format, int32_t index, GfxDisplayMode* mode) = 0;
    // Whether a device can show `backBuffer` on a display of `display` (windowed or full screen).
    virtual GfxResult CheckDeviceType(int32_t adapter, GfxDeviceType type, GfxFormat display, GfxFormat backBuffer,
                                      bool windowed) = 0;
    virtual GfxResult CheckDeviceFormat(int32_t adapter, GfxDeviceType type, GfxFormat display, uint32_t usage,
                                        GfxResourceKind kind, GfxFormat format) = 0;
    virtual GfxResult CheckDeviceMultiSampleType(int32_t adapter, GfxDeviceType type, GfxFormat format, bool windowed,
                                                 int32_t samples) = 0;
    virtual GfxResult CheckDepthStencilMatch(int32_t adapter, GfxDeviceType type, GfxFormat display,
                                             GfxFormat target, GfxFormat depth) = 0;
    virtual GfxResult GetDeviceCaps(int32_t adapter, GfxDeviceType type, GfxCaps* caps) = 0;
    // One device per system; `out` is set only on kGfxOk.
    virtual GfxResult CreateDevice(int32_t adapter, GfxDeviceType type, uint32_t behaviour,
                                   const GfxPresentParams& params, GfxDevice** out) = 0;
};

// Makes the graphics system of a backend; null when it has none here (GfxLastError tells why).
GfxSystem* GfxCreateSystem(GfxBackend backend);
const char* GfxBackendName(GfxBackend backend);
// The reason of the last failure of this layer, "" when none.
const char* GfxLastError();

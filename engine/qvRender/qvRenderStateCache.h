#pragma once
// The device-state cache: a shadow of every device state the renderer sets (render states, sampler
// states, textures per stage, streams, indices, shaders, render targets). A cached setter calls the
// device only when the wanted value differs from the shadow, then stores it; the reset operations call
// the device unconditionally and put the shadows back to known values, since a created or reset device
// forgets its state. Main thread only.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderer.h"

constexpr int32_t kRenderStateCount = 210;            // render states by their classic numbers
constexpr uint32_t kRenderStateUnknown = 0xFFFFFFFF;  // the device's value is not known: always set
constexpr uint32_t kRenderStateTableEnd = 0x7FFFFFFF;
constexpr int32_t kRenderSamplerWords = 14;           // per stage: sampler state n at word n - 1
constexpr uint8_t kRenderFormatFilterable = 0x8;      // format capability: linear filtering works

// Cull settings of a material (0..3) by mirroring: the device's cull mode.
constexpr uint32_t kRenderCullTable[4][2] = {{2, 3}, {3, 2}, {2, 3}, {1, 1}};

// A (state, value) pair of the default table.
struct qvRenderStatePair {
    uint32_t state;
    uint32_t value;
};
// The default render states, ended by kRenderStateTableEnd.
extern const qvRenderStatePair kRenderDefaultStates[];
extern const int32_t kRenderDefaultStateCount;

// Render-target handles are the targets' own (render targets live elsewhere); the cache asks these
// operations of them. Each may be null.
struct qvRenderTargetOps {
    bool (*bindSurface)(const void* target, int32_t index) = nullptr;  // binds the target's surface at index
    uint8_t* (*sourceTexture)(const void* target) = nullptr;           // its source "BMAP" chunk, or null
    void (*drawSource)(const void* target) = nullptr;                  // draws stage 0 over the target's size
    void (*resolve)(const void* target) = nullptr;                     // copies its surface into its texture
};

// The shadows of the bound objects (textures, streams, indices, shaders) are the renderer's
// bound-resource records (qvRenderer::bound), which the renderer's own unbinding and the primitive layer
// keep too; the others live here.
class qvRenderStateCache {
public:
    using Stream = qvRenderBoundResources::Stream;

    // Every render-state shadow unknown, then the default table taken as what the device holds.
    static void InitRenderStateCache();
    // Every shadow and the target operations as at program start: nothing is known of any device.
    static void ResetShadows();
    static void SetRenderStateCached(uint32_t state, uint32_t value);
    static void ApplyDefaultRenderStates();
    static void SetCullMode(uint32_t cullSetting, bool mirrored);

    // One sampler state through its shadow.
    static void SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value);
    // Address U and V, W clamped, minification and magnification filter, then the mip filter.
    static void SetSamplerStates(int32_t stage, uint32_t mipFilter, uint32_t filter, uint32_t addressU,
                                 uint32_t addressV);
    // Linear filtering only on a filterable format; point always.
    static void SetSamplerFilterChecked(const uint8_t* chunk, int32_t stage, GfxSamplerState state, uint32_t value);

    // A device texture on a stage through the shadow.
    static void SetTexture(int32_t stage, GfxTexture texture);
    // A "BMAP" chunk on a stage: its device texture is made and uploaded first when missing; null unbinds.
    static void SetTextureCached(int32_t stage, uint8_t* chunk);
    static void SetStreamSourceCached(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride);
    static void SetIndicesCached(GfxBuffer buffer);
    // Instancing frequency of a stream (1 after a reset) and the bound vertex declaration.
    static void SetStreamFrequencyCached(int32_t stream, uint32_t frequency);
    static uint32_t StreamFrequency(int32_t stream);
    static void SetVertexDeclarationCached(GfxVertexDecl declaration);
    static GfxVertexDecl VertexDeclaration();
    // Every stream null with frequency 1, and no declaration, in the device and the shadows.
    static void UnbindStreams();
    // True without a call when already bound; a refused shader leaves none bound (false).
    static bool SetVertexShaderCached(GfxShader shader);
    static bool SetPixelShaderCached(GfxShader shader);
    static void SaveShaders();
    static void RestoreShaders();

    // Render targets by handle; the count is what the device binds at once.
    static void SetTargetOps(const qvRenderTargetOps& ops);
    static void SetRenderTargetCount(uint32_t count);
    static void BindRenderTarget(int32_t index, const void* target, uint32_t flags);
    static const void* GetRenderTarget(int32_t index);
    // A target that goes leaves every shadow that names it (no device call): a later target made at the
    // same address must be bound, not taken for the one already there.
    static void ForgetRenderTarget(const void* target);
    static void ResolveRenderTargets(bool doIt);
    static void BindOutputTarget(const void* target, int32_t width, int32_t height);
    static void SetMultisampleState(uint32_t value);
    // Point-sampled clamped stages 0..7 for post passes; keeps the bound targets and the multisample
    // state for after them.
    static void PreparePostPasses();
    static void RestoreMultisampleState();
    static const void* SavedPostTarget(int32_t index);

    // Unconditional resets.
    static void ResetTextures();
    static void ResetStreams();
    static void ResetIndices();
    static void ResetSamplers();
    static void ResetShaders();
    // Unbinds indices 1 and up; index 0 keeps the device's back buffer, and its shadow is forgotten.
    static void ResetRenderTargets();
    static void ResetDeviceState();

    // Format capabilities, read from the adapter when the device is made.
    static void ReadFormatCaps();
    static void SetFormatCaps(int32_t format, uint8_t caps);

    // The shadows, for the code that reads them.
    static uint32_t RenderState(uint32_t state);
    static uint32_t SamplerState(int32_t stage, GfxSamplerState state);
    static GfxTexture Texture(int32_t stage);
    static const Stream& StreamOf(int32_t stream);
    static GfxShader VertexShader();
    static GfxShader PixelShader();
};

// Typed state setters of materials and passes. Each turns a material's index into the device value
// through its table and writes every state through the cache, so that only changed states reach the
// device, in the order listed. An index past its table is refused (logged, false) and nothing is
// written; a negative stencil mode and an alpha-test mode above 1 write nothing and answer true.
constexpr uint32_t kRenderNoDeviceValue = 0;          // what the maps answer for a refused index
constexpr int32_t kRenderDepthModes = 4;
constexpr int32_t kRenderDepthWrites = 3;
constexpr int32_t kRenderCompareFunctions = 8;        // also the stencil operations
constexpr int32_t kRenderBlendFactors = 14;
constexpr int32_t kRenderBlendOperations = 7;         // the last one: blending off
constexpr uint8_t kRenderBlendOff = 6;
constexpr int32_t kRenderTextureAddresses = 5;
constexpr int32_t kRenderFillModes = 4;
extern const uint32_t kRenderDepthFuncTable[kRenderDepthModes];
extern const uint32_t kRenderDepthEnableTable[kRenderDepthModes];
extern const uint32_t kRenderDepthWriteTable[kRenderDepthWrites];
extern const uint32_t kRenderBlendFactorTable[kRenderBlendFactors];
extern const uint32_t kRenderBlendOpTable[kRenderBlendOperations - 1];
extern const uint32_t kRenderTextureAddressTable[kRenderTextureAddresses];
extern const uint32_t kRenderFillModeTable[kRenderFillModes];

// A "BMAP" chunk on a stage (made and uploaded first when needed); null unbinds.
void qvRenderSetTexture(int32_t stage, uint8_t* bitmap);
bool qvRenderSetDepthMode(uint32_t index);
bool qvRenderSetDepthWrite(uint32_t index);
// Mode 0 on with GREATER and the reference; mode 1 off, function and reference kept.
bool qvRenderSetAlphaTest(uint32_t mode, uint32_t reference);
// Low four bits: red, green, blue, alpha writes switched off.
void qvRenderSetColorWriteDisable(uint32_t mask);
// Colour and alpha blended alike (the separate alpha factors switched off).
bool qvRenderSetBlend(uint32_t source, uint32_t destination, uint32_t operation);
// After qvRenderSetBlend: the alpha channel blended with factors of its own (indices of the blend
// factor table), added. Refused (logged, false, nothing written) for an index past the table.
bool qvRenderSetAlphaBlend(uint32_t source, uint32_t destination);
// Mode 0 off (two-sided too); positive modes one-sided; mode 2 also two-sided with the ccw fields.
bool qvRenderSetStencil(int32_t mode, uint32_t fail, uint32_t depthFail, uint32_t pass, uint32_t function,
                        uint32_t reference, uint32_t readMask, uint32_t writeMask, uint32_t ccwFail,
                        uint32_t ccwDepthFail, uint32_t ccwPass, uint32_t ccwFunction);
bool qvRenderSetFillMode(uint32_t index);
uint32_t qvRenderMapCompare(uint32_t index);
uint32_t qvRenderMapBlendFactor(uint32_t index);
uint32_t qvRenderMapTextureAddress(uint32_t index);

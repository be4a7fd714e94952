#pragma once
// The null graphics backend: a believable adapter and device that draw nothing and record every call.
// Tests script it (failures, losses, limits) and read what the engine asked of it. One state for the
// process; GfxNullResetState puts the defaults back.

#include <cstdint>
#include <vector>

#include "gfx/GfxDevice.h"

enum GfxNullCall : int32_t {
    kGfxNullCreateDevice,
    kGfxNullReset,
    kGfxNullReleaseDevice,
    kGfxNullTestCooperativeLevel,
    kGfxNullBeginScene,
    kGfxNullEndScene,
    kGfxNullPresent,
    kGfxNullClear,
    kGfxNullSetViewport,
    kGfxNullSetRenderState,
    kGfxNullSetGammaRamp,
    kGfxNullCreateRenderTarget,
    kGfxNullReleaseSurface,
    kGfxNullSetRenderTarget,
    kGfxNullSetDepthStencil,
    kGfxNullSetTexture,
    kGfxNullSetStreamSource,
    kGfxNullSetIndices,
    kGfxNullSetVertexDeclaration,
    kGfxNullSetVertexShader,
    kGfxNullSetPixelShader,
    kGfxNullSetVertexConstants,
    kGfxNullSetPixelConstants,
    kGfxNullGetFrontBuffer,
    kGfxNullCreateDepthStencil,
    kGfxNullColorFill,
    kGfxNullStretchRect,
    kGfxNullGetRenderTargetData,
    kGfxNullCreateVertexBuffer,
    kGfxNullCreateIndexBuffer,
    kGfxNullUpdateBuffer,
    kGfxNullReleaseBuffer,
    kGfxNullCreateVertexDeclaration,
    kGfxNullReleaseVertexDeclaration,
    kGfxNullDrawPrimitive,
    kGfxNullDrawIndexedPrimitive,
    kGfxNullGetTextureSurface,
    // Textures, samplers and shaders: create (a: width, b: levels, c: format), lock and unlock (a: level,
    // b: face, c: texture), the others (a: stage, stream or 0, b: state, c: handle or value).
    kGfxNullCreateTexture,
    kGfxNullReleaseTexture,
    kGfxNullLockTexture,
    kGfxNullUnlockTexture,
    kGfxNullGenerateMips,
    kGfxNullStretchTexture,
    kGfxNullSetSamplerState,
    kGfxNullSetStreamFreq,
    kGfxNullCreateShader,
    kGfxNullReleaseShader,
    kGfxNullSetClipPlane,  // a: index
};

// A texture the null device holds: every level of every face, as the last unlock left it.
struct GfxNullTexture {
    GfxTextureDesc desc;
    std::vector<std::vector<uint8_t>> levels;  // face * levels + level: rows x pitch bytes, empty until locked
    int32_t pitches[16] = {};                  // row pitch of each level
    bool live = false;
    int32_t lockedLevel = -1;
    int32_t lockedFace = 0;
    int32_t mipsGenerated = 0;
};

struct GfxNullShader {
    std::vector<char> blob;
    bool vertex = false;
    bool live = false;
};

// One draw as the device saw it: what it drew, from what, with which transform.
struct GfxNullDraw {
    GfxPrimitiveType type = kGfxTriangleList;
    uint32_t primitives = 0;
    bool indexed = false;
    int32_t baseVertex = 0;
    uint32_t first = 0;              // first vertex, or first index when indexed
    uint32_t vertexBuffer = 0;       // bound at stream 0
    uint32_t streamOffset = 0;       // of stream 0
    uint32_t indexBuffer = 0;
    uint32_t declaration = 0;
    uint32_t renderTarget = 0;       // surface bound at index 0 (0: the back buffer)
    float worldViewProj[4][4] = {};  // vertex registers 0..3
    uint32_t stencilEnable = 0;      // the stencil states it drew with
    uint32_t stencilRef = 0;
    uint32_t stencilWriteMask = 0;
    uint32_t clipPlaneEnable = 0;    // the user clip planes it drew with
    float clipPlane[4] = {};
};

// One call and its first arguments (what each call puts here is noted in GfxDeviceNull.cpp).
struct GfxNullCallRecord {
    GfxNullCall call;
    int32_t a = 0;
    int32_t b = 0;
    uint32_t c = 0;
};

struct GfxNullState {
    // Script: what the machine offers.
    bool systemAvailable = true;
    std::vector<GfxAdapterIdentifier> adapters;
    GfxDisplayMode desktop{1024, 768, 60};
    std::vector<GfxDisplayMode> modes;          // the modes of every display format offered
    uint32_t displayFormats = 0;                // bit per GfxFormat usable as a display format
    uint32_t multisampleCounts = 0;             // bit n: n samples offered
    uint8_t formatUsage[kGfxFormatCount] = {};  // usage bits each format serves (0: unsupported)
    GfxCaps caps;
    int32_t maxSurfaceSize = 16384;             // larger render targets are refused
    uint64_t videoMemory = 256ull << 20;        // surfaces past this are refused
    bool reportsVideoMemory = true;             // false: the free video memory is not told (0)
    // Script: what goes wrong.
    int32_t createFailures = 0;                 // that many coming CreateDevice calls fail
    int32_t bufferFailures = 0;                 // that many coming buffer creations fail
    int32_t resetFailures = 0;                  // that many coming Reset calls fail
    GfxResult cooperative = kGfxOk;             // what TestCooperativeLevel answers now
    bool gammaAvailable = true;

    // Observation.
    std::vector<GfxNullCallRecord> calls;
    GfxPresentParams params;    // those of the last create or reset that succeeded
    int32_t swapInterval = 0;   // the interval the device presents with
    GfxGammaRamp gamma;
    GfxViewport viewport;
    uint32_t colourWriteMask = 0xF;
    float vertexConstants[kGfxConstantRegisters][4] = {};
    float pixelConstants[kGfxConstantRegisters][4] = {};
    uint32_t backBufferColour = 0;   // what the last clear left in the back buffer
    uint32_t frontBufferColour = 0;  // what the last present showed
    int32_t liveDevices = 0;
    int32_t liveSurfaces = 0;
    uint64_t surfaceBytes = 0;
    bool sceneBegun = false;
    int32_t liveBuffers = 0;
    uint64_t bufferBytes = 0;
    int32_t liveDeclarations = 0;
    uint32_t renderTarget = 0;       // surface bound at index 0 (0: the back buffer)
    std::vector<GfxNullDraw> draws;
    // Textures, samplers and shaders.
    int32_t textureFailures = 0;      // script: that many coming CreateTexture calls fail
    int32_t lockFailures = 0;         // script: that many coming LockTexture calls fail
    int32_t shaderFailures = 0;       // script: that many coming shader creations fail
    int32_t setShaderFailures = 0;    // script: that many coming SetVertexShader/SetPixelShader calls fail
    int32_t lockPitchPadding = 0;     // script: bytes a locked row holds past its texels
    std::vector<GfxNullTexture> textures;  // texture id - 1
    int32_t liveTextures = 0;
    std::vector<GfxNullShader> shaders;    // shader id - 1
    int32_t liveShaders = 0;
    GfxTexture stageTextures[kGfxTextureStages];
    uint32_t samplerStates[kGfxTextureStages][kGfxSamplerStateCount] = {};
    uint32_t renderStates[kGfxRenderStateCount] = {};
    uint32_t streamFrequencies[kGfxStreams] = {};
    float clipPlanes[kGfxClipPlanes][4] = {};
    GfxShader vertexShader;
    GfxShader pixelShader;

    int32_t Count(GfxNullCall call) const;
};

GfxNullState& GfxNullGetState();
void GfxNullResetState();

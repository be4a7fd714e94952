#pragma once
// What the device can do, read once it exists: shader levels and the levels shader selection may use,
// per-format support bits for surfaces and textures, the largest texture. Also the adapter queries
// made before a device exists (display formats, depth formats, modes, multisampling), answered in
// engine format numbers.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderFormat.h"

constexpr int32_t kRenderVertexLevels = 4;  // vs_1_1, vs_2_0, vs_2_a, vs_3_0
constexpr int32_t kRenderPixelLevels = 8;   // ps_1_1 .. ps_1_4, ps_2_0, ps_2_a, ps_2_b, ps_3_0
constexpr int32_t kRenderPixelLevelBeforeCaps = 4;
constexpr int32_t kRenderPixelLevel2a = 5;
constexpr int32_t kRenderPixelLevel2b = 6;
constexpr int32_t kRenderLongPixelShaderSlots = 512;  // the instruction slots of the 2_a and 2_b models

// Surface support bits (bits 1..3 only tested when bit 0 holds).
constexpr uint8_t kRenderSurfaceTarget = 0x1;
constexpr uint8_t kRenderSurfaceTargetBlend = 0x2;
constexpr uint8_t kRenderSurfaceSamples2 = 0x4;
constexpr uint8_t kRenderSurfaceSamples4 = 0x8;
// Texture support bits.
constexpr uint8_t kRenderTextureUsable = 0x1;
constexpr uint8_t kRenderTextureTarget = 0x2;
constexpr uint8_t kRenderTextureTargetBlend = 0x4;
constexpr uint8_t kRenderTextureVertex = 0x8;

struct qvRenderDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    int32_t format = kRenderFormatNone;
};

class qvRenderCaps {
public:
    // Fills every result from the device's capabilities and the adapter's format checks.
    void Read(GfxSystem& system, const qvRenderDeviceSettings& settings);
    static int32_t VertexLevelOf(const GfxCaps& caps);  // -1 without vertex shaders
    static int32_t PixelLevelOf(const GfxCaps& caps);   // -1 without pixel shaders

    bool VertexLevelSupported(int32_t level) const;
    bool PixelLevelSupported(int32_t level) const;
    uint8_t SurfaceBits(int32_t format) const;
    uint8_t TextureBits(int32_t format) const;
    bool InstancingAvailable() const { return instancing != 0; }

    int32_t vertexLevel = 0;
    int32_t pixelLevel = kRenderPixelLevelBeforeCaps;
    uint8_t vertexSupported[kRenderVertexLevels] = {};
    uint8_t pixelSupported[kRenderPixelLevels] = {};
    uint8_t surfaceBits[kRenderFormatCount] = {};
    uint8_t textureBits[kRenderFormatCount] = {};
    uint8_t instancing = 0;  // hardware and format-based instancing bits; nothing sets them
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    uint32_t declTypes = 0;  // bit per GfxDeclType the device's vertex input reads
};

qvRenderCaps& qvRenderGetCaps();

// Adapter queries. Failed calls answer 0 counts, kRenderFormatNone or false.
int32_t qvRenderGetDisplayFormatCount(GfxSystem& system, int32_t adapter, GfxDeviceType type, bool windowed);
int32_t qvRenderGetDisplayFormat(GfxSystem& system, int32_t adapter, GfxDeviceType type, bool windowed, int32_t n);
int32_t qvRenderGetDepthFormatCount(GfxSystem& system, int32_t adapter, GfxDeviceType type, int32_t display,
                                    int32_t backBuffer);
int32_t qvRenderGetDepthFormat(GfxSystem& system, int32_t adapter, GfxDeviceType type, int32_t display,
                               int32_t backBuffer, int32_t n);
int32_t qvRenderGetModeCount(GfxSystem& system, int32_t adapter, int32_t format);
bool qvRenderGetMode(GfxSystem& system, int32_t adapter, int32_t format, int32_t n, qvRenderDisplayMode* mode);
bool qvRenderCheckMultisample(GfxSystem& system, const qvRenderDeviceSettings& settings, int32_t format,
                              int32_t multisample, bool windowed);

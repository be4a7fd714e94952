// The null backend. Records: create/reset (a: width, b: height, c: samples), clear (a: flags, c: colour),
// viewport (a: x, b: y), render state (a: state, c: value), render target (a: index or width, b: height,
// c: surface id), bindings (a: stage or stream, c: handle id), constants (a: start, b: count).

#include "gfx/GfxDeviceNull.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "gfx/GfxDeviceLocal.h"
#include "gfx/GfxDeviceNullLocal.h"

namespace {

// Implements the graphics system and device without drawing: calls are checked, many are noted in
// a record, and plausible results come back. One global state holds the offered adapters and
// formats, the scripted failures, the memory budget and the record, and the system and every
// device share it. Buffers, declarations and draws go to the geometry member, and textures,
// samplers and shaders to the shading member, while surfaces are booked in the device itself.
// Colour is followed only as one value for the back buffer, which Clear or ColorFill sets and
// Present copies to the front. Public calls take the global lock before they touch any of this.
constexpr uint32_t kNullSurfaceBytesPerPixel = 4;  // every surface counts as 32-bit
// Made surfaces are numbered upwards from 1, so these two ids near the top of the range stay apart
// from them. ReleaseSurface ignores both, as they are not below nextSurface.
constexpr uint32_t kNullBackBuffer = 0xFFFFFF00u;  // the device's own surfaces, beside the made ones
constexpr uint32_t kNullBackDepth = 0xFFFFFF01u;
// It is not 0, so the surface counts as live, and ReleaseSurface recognises it and gives no bytes
// back to the budget.
constexpr uint64_t kTextureLevelSurface = ~0ull;   // the size kept for a texture level's surface

// It outlives any device or system, so counters, scripted failures and the record can be read or
// set while no device exists.
GfxNullState g_state;
// Becomes true once the defaults are in place, so that GfxNullGetState fills them in only once.
bool g_stateReady = false;

// As on the OpenGL device, the device's objects may be made, filled and released on any thread (the
// world's worker installs sectors while the frame draws): every call of the system and the device holds
// this lock, so that the record and the objects stay whole.
std::recursive_mutex g_lock;
// Holds the lock for the scope of a method. The mutex is recursive because one locked method may
// call another, as EnumAdapterModes does with GetAdapterModeCount.
struct GfxNullLock {
    std::lock_guard<std::recursive_mutex> hold{g_lock};
};

constexpr uint32_t Bit(GfxFormat format) { return 1u << static_cast<uint32_t>(format); }

// Replaces the whole state, so the record, the counters and any scripted failures go back to their
// initial values as well.
void SetDefaults(GfxNullState& s) {
    s = GfxNullState{};
    GfxAdapterIdentifier adapter;
    snprintf(adapter.description, sizeof adapter.description, "Null graphics adapter");
    snprintf(adapter.driver, sizeof adapter.driver, "null");
    adapter.vendorId = 0x1234;
    adapter.deviceId = 0x0001;
    s.adapters.push_back(adapter);
    s.modes = {{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}, {1920, 1080, 60}};
    s.displayFormats = Bit(kGfxFormatX8R8G8B8) | Bit(kGfxFormatR5G6B5);
    // Bit n stands for n samples, so this offers 2 and 4. CheckParams and
    // CheckDeviceMultiSampleType test the same bits.
    s.multisampleCounts = (1u << 2) | (1u << 4);
    const uint8_t all = kGfxUsageRenderTarget | kGfxUsagePostPixelShaderBlending | kGfxUsageVertexTexture;
    // Every known format first gets all colour usages; the two loops after it then narrow the
    // depth formats. The order matters, as this loop would overwrite them.
    for (int f = kGfxFormatUnknown + 1; f < kGfxFormatCount; ++f) {
        s.formatUsage[f] = all;
    }
    for (GfxFormat depth : {kGfxFormatD32, kGfxFormatD24S8, kGfxFormatD24X8, kGfxFormatD16}) {
        s.formatUsage[depth] = kGfxUsageDepthStencil;
    }
    // A usage of 0 makes Serves refuse the format for any request, so these depth formats appear
    // as not offered.
    for (GfxFormat none : {kGfxFormatD15S1, kGfxFormatD24X4S4, kGfxFormatD24FS8}) {
        s.formatUsage[none] = 0;
    }
    s.caps = GfxCaps{3, 0, 1, 1, 3, 0, 1, 512, 4096, 4096};
}

// Takes no lock itself; the device and system methods call it while they hold theirs. Most callers
// record before checking their arguments, so refused calls appear in the record too.
void Record(GfxNullCall call, int32_t a = 0, int32_t b = 0, uint32_t c = 0) {
    g_state.calls.push_back(GfxNullCallRecord{call, a, b, c});
}

// Only checks, and changes nothing but the error text, so a refused reset or creation leaves the
// previous parameters in force. A sample count of 0 means no multisampling and always passes.
GfxResult CheckParams(const GfxPresentParams& params) {
    if (params.backBufferWidth <= 0 || params.backBufferHeight <= 0) {
        GfxSetLastError("back buffer of %dx%d", params.backBufferWidth, params.backBufferHeight);
        return kGfxInvalidCall;
    }
    if (params.multisampleSamples != 0 && !(g_state.multisampleCounts & (1u << params.multisampleSamples))) {
        GfxSetLastError("%d samples are not offered", params.multisampleSamples);
        return kGfxNotAvailable;
    }
    return kGfxOk;
}

// Runs once the parameters have passed CheckParams. A new or reset device starts with a viewport
// over the whole back buffer and with the back buffer as its target, for which renderTarget holds
// 0.
void TakeParams(const GfxPresentParams& params) {
    g_state.params = params;
    g_state.swapInterval = params.presentInterval;
    g_state.viewport = GfxViewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    g_state.renderTarget = 0;
}

class GfxDeviceNull : public GfxDevice {
public:
    GfxResult TestCooperativeLevel() override {
        const GfxNullLock lock;
        // The result is whatever state has been set for the device, and asking does not change it.
        Record(kGfxNullTestCooperativeLevel, g_state.cooperative);
        return g_state.cooperative;
    }

    GfxResult Reset(const GfxPresentParams& params) override {
        const GfxNullLock lock;
        Record(kGfxNullReset, params.backBufferWidth, params.backBufferHeight,
               static_cast<uint32_t>(params.multisampleSamples));
        // A lost device or a driver error can't be reset away, so that state is returned
        // unchanged. Other states go on, and a successful reset ends them.
        if (g_state.cooperative == kGfxDeviceLost || g_state.cooperative == kGfxDriverError) {
            return g_state.cooperative;
        }
        // All surfaces from CreateRenderTarget, CreateDepthStencilSurface and GetTextureSurface
        // must be released before a reset; a single one left over blocks it.
        if (g_state.liveSurfaces > 0) {
            GfxSetLastError("%d render-target surfaces still live", g_state.liveSurfaces);
            return kGfxInvalidCall;
        }
        // Each attempt that gets this far uses up one scripted failure: with resetFailures at 2,
        // two resets fail and the third goes on to the parameter check.
        if (g_state.resetFailures > 0) {
            --g_state.resetFailures;
            GfxSetLastError("scripted reset failure");
            return kGfxDeviceNotReset;
        }
        const GfxResult checked = CheckParams(params);
        if (checked != kGfxOk) {
            return checked;
        }
        TakeParams(params);
        g_state.cooperative = kGfxOk;
        return kGfxOk;
    }

    void Release() override {
        const GfxNullLock lock;
        Record(kGfxNullReleaseDevice);
        geometry.ReleaseAll();
        shading.ReleaseAll();
        --g_state.liveDevices;
        // The lock object is still alive here, but it refers only to the global mutex, so
        // unlocking after the delete touches nothing of the device.
        delete this;
    }

    GfxResult BeginScene() override {
        const GfxNullLock lock;
        Record(kGfxNullBeginScene);
        // Scenes don't nest: a second begin without an end is refused, and EndScene refuses an end
        // without a begin.
        if (g_state.sceneBegun) {
            return kGfxInvalidCall;
        }
        g_state.sceneBegun = true;
        return kGfxOk;
    }

    GfxResult EndScene() override {
        const GfxNullLock lock;
        Record(kGfxNullEndScene);
        if (!g_state.sceneBegun) {
            return kGfxInvalidCall;
        }
        g_state.sceneBegun = false;
        return kGfxOk;
    }

    GfxResult Present() override {
        const GfxNullLock lock;
        Record(kGfxNullPresent);
        // Every state other than kGfxOk is reported as a lost device, and the front colour then
        // stays as it was.
        if (g_state.cooperative != kGfxOk) {
            return kGfxDeviceLost;
        }
        g_state.frontBufferColour = g_state.backBufferColour;
        return kGfxOk;
    }

    GfxResult Clear(uint32_t flags, uint32_t colour, float, uint32_t) override {
        const GfxNullLock lock;
        Record(kGfxNullClear, static_cast<int32_t>(flags), 0, colour);
        // Only the colour part has an effect. Depth and stencil values are accepted and dropped,
        // and a clear without the target flag leaves the back buffer's colour alone.
        if (flags & kGfxClearTarget) {
            g_state.backBufferColour = colour;
        }
        return kGfxOk;
    }

    GfxResult SetViewport(const GfxViewport& viewport) override {
        const GfxNullLock lock;
        Record(kGfxNullSetViewport, viewport.x, viewport.y);
        g_state.viewport = viewport;
        return kGfxOk;
    }

    GfxViewport GetViewport() override { const GfxNullLock lock; return g_state.viewport; }

    GfxResult SetRenderState(GfxRenderState state, uint32_t value) override {
        const GfxNullLock lock;
        Record(kGfxNullSetRenderState, state, 0, value);
        if (state == kGfxStateColorWriteEnable) {
            // Four channel bits are kept, so 0x17 is stored as 0x7. The shading member still
            // receives the value unmasked and decides the result.
            g_state.colourWriteMask = value & 0xF;
        }
        return shading.SetRenderState(state, value);
    }

    GfxResult SetClipPlane(int32_t index, const float* plane) override {
        const GfxNullLock lock;
        Record(kGfxNullSetClipPlane, index);
        if (index < 0 || index >= kGfxClipPlanes || !plane) {
            return kGfxInvalidCall;
        }
        // Exactly four floats are read from the caller's pointer, which the test above has found
        // not to be null.
        std::copy(plane, plane + 4, g_state.clipPlanes[index]);
        return kGfxOk;
    }

    void SetGammaRamp(const GfxGammaRamp& ramp) override {
        const GfxNullLock lock;
        // The last red entry is kept in the record as a sample of the ramp, and this happens even
        // when gamma is switched off and the ramp itself is ignored.
        Record(kGfxNullSetGammaRamp, ramp.red[255]);
        if (g_state.gammaAvailable) {
            g_state.gamma = ramp;
        }
    }

    GfxResult CreateRenderTarget(int32_t width, int32_t height, GfxFormat, int32_t, GfxSurface* out) override {
        const GfxNullLock lock;
        Record(kGfxNullCreateRenderTarget, width, height);
        // Format and sample count have no influence: the surface is charged at four bytes per
        // pixel whatever is asked for.
        return MakeSurface(width, height, out);
    }

    GfxResult CreateDepthStencilSurface(int32_t width, int32_t height, GfxFormat, int32_t, GfxSurface* out) override {
        const GfxNullLock lock;
        Record(kGfxNullCreateDepthStencil, width, height);
        return MakeSurface(width, height, out);
    }

    // Records (a: level, c: texture id); a texture's level counts with its texture, not as a surface.
    GfxResult GetTextureSurface(GfxTexture texture, int32_t level, GfxSurface* out) override {
        const GfxNullLock lock;
        Record(kGfxNullGetTextureSurface, level, 0, texture.id);
        if (!out || texture.id == 0 || level < 0) {
            return kGfxInvalidCall;
        }
        for (LevelSurface& known : levelSurfaces) {
            if (known.texture == texture.id && known.level == level) {
                // A size of 0 means that all references were released. The entry is still in the
                // list, so the old id is brought back to life and the surface counted as live
                // again.
                if (sizes[known.surface - 1] == 0) {  // given back: the level's surface again
                    sizes[known.surface - 1] = kTextureLevelSurface;
                    known.references = 0;
                    ++g_state.liveSurfaces;
                }
                ++known.references;
                out->id = known.surface;
                return kGfxOk;
            }
        }
        ++g_state.liveSurfaces;
        out->id = nextSurface++;
        // The id was just taken from nextSurface, and `sizes` has to grow with it, since a
        // surface's size is found at id - 1.
        sizes.push_back(kTextureLevelSurface);
        levelSurfaces.push_back(LevelSurface{texture.id, level, out->id, 1});
        return kGfxOk;
    }

    GfxResult GetBackBuffer(GfxSurface* out) override {
        const GfxNullLock lock;
        if (!out) {
            return kGfxInvalidCall;
        }
        out->id = kNullBackBuffer;
        return kGfxOk;
    }

    GfxResult GetDepthStencilSurface(GfxSurface* out) override {
        const GfxNullLock lock;
        if (!out) {
            return kGfxInvalidCall;
        }
        // Without an automatic depth buffer the caller gets id 0 together with kGfxNotAvailable.
        out->id = g_state.params.autoDepthStencil ? kNullBackDepth : 0;
        return out->id != 0 ? kGfxOk : kGfxNotAvailable;
    }

    // Records (a: left, b: top, c: colour); the back buffer takes the colour like a clear.
    GfxResult ColorFill(GfxSurface surface, const GfxRect* rect, uint32_t colour) override {
        const GfxNullLock lock;
        Record(kGfxNullColorFill, rect ? rect->left : 0, rect ? rect->top : 0, colour);
        if (!LiveSurface(surface.id)) {
            return kGfxInvalidCall;
        }
        // The back buffer is the only surface whose colour is followed, and the whole of it takes
        // the colour whatever the rectangle is. Fills of other surfaces are only recorded.
        if (surface.id == kNullBackBuffer) {
            g_state.backBufferColour = colour;
        }
        return kGfxOk;
    }

    GfxResult StretchRect(GfxSurface source, GfxSurface destination) override {
        const GfxNullLock lock;
        Record(kGfxNullStretchRect, static_cast<int32_t>(source.id), 0, destination.id);
        // No content moves, not even the back buffer's colour; the result only says whether both
        // surfaces are live.
        return LiveSurface(source.id) && LiveSurface(destination.id) ? kGfxOk : kGfxInvalidCall;
    }

    GfxResult GetRenderTargetData(GfxSurface surface, uint8_t* pixels, int32_t) override {
        const GfxNullLock lock;
        Record(kGfxNullGetRenderTargetData, 0, 0, surface.id);
        // The caller's memory is not written, so its content after a successful call is what it
        // was before.
        return LiveSurface(surface.id) && pixels ? kGfxOk : kGfxInvalidCall;
    }

    void ReleaseSurface(GfxSurface surface) override {
        const GfxNullLock lock;
        Record(kGfxNullReleaseSurface, 0, 0, surface.id);
        // Id 0, the device's own surfaces, unknown ids and surfaces already released are all
        // ignored. The range test comes before the lookup, so `sizes` is never read out of bounds.
        if (surface.id == 0 || surface.id >= nextSurface || sizes[surface.id - 1] == 0) {
            return;
        }
        for (LevelSurface& known : levelSurfaces) {
            // Only surfaces of texture levels are in this list. Such a surface stays live until
            // its last reference goes; any other surface finds no match and is released at once.
            if (known.surface == surface.id && --known.references > 0) {
                return;
            }
        }
        // The level mark is not a byte count, so it must not be subtracted from the budget.
        g_state.surfaceBytes -= sizes[surface.id - 1] == kTextureLevelSurface ? 0 : sizes[surface.id - 1];
        sizes[surface.id - 1] = 0;
        --g_state.liveSurfaces;
    }

    GfxResult SetRenderTarget(int32_t index, GfxSurface surface) override {
        const GfxNullLock lock;
        Record(kGfxNullSetRenderTarget, index, 0, surface.id);
        // The first target can't be taken away, so index 0 needs a surface, while the other
        // indices accept id 0.
        if ((index <= 0 && surface.id == 0) || index < 0 || index >= kGfxRenderTargets) {
            return kGfxInvalidCall;
        }
        if (index == 0) {
            // The back buffer is stored as 0, the same value TakeParams sets, so readers of the
            // state have one value to test for it. Other indices appear only in the record.
            g_state.renderTarget = surface.id == kNullBackBuffer ? 0 : surface.id;
        }
        return kGfxOk;
    }

    GfxResult SetDepthStencilSurface(GfxSurface surface) override {
        const GfxNullLock lock;
        Record(kGfxNullSetDepthStencil, 0, 0, surface.id);
        return kGfxOk;
    }

    GfxResult SetTexture(int32_t stage, GfxTexture texture) override {
        const GfxNullLock lock;
        Record(kGfxNullSetTexture, stage, 0, texture.id);
        return shading.SetTexture(stage, texture);
    }

    GfxResult SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) override {
        const GfxNullLock lock;
        Record(kGfxNullSetStreamSource, stream, 0, buffer.id);
        return geometry.SetStreamSource(stream, buffer, offset, stride);
    }

    GfxResult SetIndices(GfxBuffer buffer) override {
        const GfxNullLock lock;
        Record(kGfxNullSetIndices, 0, 0, buffer.id);
        return geometry.SetIndices(buffer);
    }

    GfxResult SetVertexDeclaration(GfxVertexDecl declaration) override {
        const GfxNullLock lock;
        Record(kGfxNullSetVertexDeclaration, 0, 0, declaration.id);
        return geometry.SetDeclaration(declaration);
    }

    GfxResult SetVertexShader(GfxShader shader) override {
        const GfxNullLock lock;
        Record(kGfxNullSetVertexShader, 0, 0, shader.id);
        // The flag tells the shading member which of the two stages is meant: true for vertex,
        // false for pixel. CreateShader takes the same flag.
        return shading.SetShader(true, shader);
    }

    GfxResult SetPixelShader(GfxShader shader) override {
        const GfxNullLock lock;
        Record(kGfxNullSetPixelShader, 0, 0, shader.id);
        return shading.SetShader(false, shader);
    }

    GfxResult SetVertexShaderConstants(int32_t start, const float* values, int32_t count) override {
        const GfxNullLock lock;
        Record(kGfxNullSetVertexConstants, start, count);
        // The values land in the shared state. A range that doesn't fit the register file is
        // refused before anything is written, though the call is already recorded.
        return GfxStoreConstants(g_state.vertexConstants, start, values, count);
    }

    GfxResult SetPixelShaderConstants(int32_t start, const float* values, int32_t count) override {
        const GfxNullLock lock;
        Record(kGfxNullSetPixelConstants, start, count);
        return GfxStoreConstants(g_state.pixelConstants, start, values, count);
    }

    void GetFrontBufferSize(int32_t* width, int32_t* height) override {
        const GfxNullLock lock;
        *width = g_state.params.backBufferWidth;
        *height = g_state.params.backBufferHeight;
    }

    // The presented picture is one colour: the last clear's.
    GfxResult GetFrontBufferData(uint8_t* pixels, int32_t pitch) override {
        const GfxNullLock lock;
        Record(kGfxNullGetFrontBuffer);
        const int32_t width = g_state.params.backBufferWidth;
        // Rows may be longer than the picture but not shorter; bytes beyond width * 4 in each row
        // are left untouched.
        if (!pixels || pitch < width * 4) {
            return kGfxInvalidCall;
        }
        const uint32_t c = g_state.frontBufferColour;
        for (int32_t y = 0; y < g_state.params.backBufferHeight; ++y) {
            // The row offset is computed in pointer width, so a tall picture with a large pitch
            // doesn't overflow 32 bits.
            uint8_t* row = pixels + static_cast<intptr_t>(y) * pitch;
            for (int32_t x = 0; x < width; ++x) {
                // The bytes are written lowest first, giving blue, green, red, alpha on any
                // machine: 0xFF102030 is stored as 30 20 10 FF.
                row[4 * x + 0] = static_cast<uint8_t>(c);
                row[4 * x + 1] = static_cast<uint8_t>(c >> 8);
                row[4 * x + 2] = static_cast<uint8_t>(c >> 16);
                row[4 * x + 3] = static_cast<uint8_t>(c >> 24);
            }
        }
        return kGfxOk;
    }

    uint64_t GetAvailableTextureMemory() override {
        const GfxNullLock lock;
        // Surfaces and buffers draw on one budget. A result of 0 can also mean that the state is
        // set not to report video memory.
        return g_state.reportsVideoMemory ? g_state.videoMemory - g_state.surfaceBytes - g_state.bufferBytes : 0;
    }

    GfxResult CreateVertexBuffer(uint32_t bytes, uint32_t, GfxBuffer* out) override {
        const GfxNullLock lock;
        // Vertex and index buffers share one creation path. The false marks a vertex buffer, and
        // the index format passed with it is only a filler.
        return geometry.CreateBuffer(bytes, false, kGfxIndex16, out);
    }
    GfxResult CreateIndexBuffer(uint32_t bytes, GfxIndexFormat format, uint32_t, GfxBuffer* out) override {
        const GfxNullLock lock;
        return geometry.CreateBuffer(bytes, true, format, out);
    }
    GfxResult UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) override {
        const GfxNullLock lock;
        return geometry.UpdateBuffer(buffer, offset, data, bytes);
    }
    void ReleaseBuffer(GfxBuffer buffer) override { const GfxNullLock lock; geometry.ReleaseBuffer(buffer); }
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, int32_t count, GfxVertexDecl* out) override {
        const GfxNullLock lock;
        return geometry.CreateDeclaration(elements, count, out);
    }
    void ReleaseVertexDeclaration(GfxVertexDecl declaration) override {
        const GfxNullLock lock;
        geometry.ReleaseDeclaration(declaration);
    }
    GfxResult DrawPrimitive(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        const GfxNullLock lock;
        // This class makes no record entry for draws, nor for the resource calls around them; they
        // are handed to the members as they are.
        return geometry.Draw(type, startVertex, primitiveCount);
    }
    GfxResult DrawIndexedPrimitive(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                   uint32_t startIndex, uint32_t primitiveCount) override {
        const GfxNullLock lock;
        return geometry.DrawIndexed(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
    }

    GfxResult CreateTexture(const GfxTextureDesc& desc, GfxTexture* out) override {
        const GfxNullLock lock;
        return shading.CreateTexture(desc, out);
    }
    void ReleaseTexture(GfxTexture texture) override { const GfxNullLock lock; shading.ReleaseTexture(texture); }
    GfxResult LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags, GfxLockedBox* out) override {
        const GfxNullLock lock;
        return shading.LockTexture(texture, level, face, flags, out);
    }
    GfxResult UnlockTexture(GfxTexture texture, int32_t level, int32_t face) override {
        const GfxNullLock lock;
        return shading.UnlockTexture(texture, level, face);
    }
    GfxResult GenerateMipSubLevels(GfxTexture texture) override {
        const GfxNullLock lock;
        return shading.GenerateMipSubLevels(texture);
    }
    GfxResult StretchTexture(GfxTexture source, const GfxRect*, GfxTexture destination, const GfxRect*,
                             GfxTextureFilter) override {
        const GfxNullLock lock;
        // The rectangles and the filter are dropped, so the shading member judges the call by the
        // two textures alone.
        return shading.StretchTexture(source, destination);
    }
    GfxResult SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) override {
        const GfxNullLock lock;
        return shading.SetSamplerState(stage, state, value);
    }
    GfxResult SetStreamSourceFreq(int32_t stream, uint32_t divider) override {
        const GfxNullLock lock;
        return shading.SetStreamSourceFreq(stream, divider);
    }
    GfxResult CreateVertexShader(const void* blob, uint32_t size, GfxShader* out) override {
        const GfxNullLock lock;
        return shading.CreateShader(true, blob, size, out);
    }
    GfxResult CreatePixelShader(const void* blob, uint32_t size, GfxShader* out) override {
        const GfxNullLock lock;
        return shading.CreateShader(false, blob, size, out);
    }
    void ReleaseShader(GfxShader shader) override { const GfxNullLock lock; shading.ReleaseShader(shader); }

private:
    // Books a surface without allocating any pixels. A refused request changes neither the budget
    // nor the counters. Ids only grow during the device's life, so a released id is not given to
    // another surface.
    GfxResult MakeSurface(int32_t width, int32_t height, GfxSurface* out) {
        // Negative edges are turned into 0 before the cast, which would otherwise make them huge.
        // A 640x480 surface counts as 640 * 480 * 4 = 1228800 bytes.
        const uint64_t bytes = static_cast<uint64_t>(width > 0 ? width : 0) *
                               static_cast<uint64_t>(height > 0 ? height : 0) * kNullSurfaceBytesPerPixel;
        if (!out || width <= 0 || height <= 0) {
            return kGfxInvalidCall;
        }
        // The limit on the edges and the shared budget give the same result, so the caller can't
        // tell from it which one was hit.
        if (width > g_state.maxSurfaceSize || height > g_state.maxSurfaceSize ||
            g_state.surfaceBytes + g_state.bufferBytes + bytes > g_state.videoMemory) {
            return kGfxOutOfVideoMemory;
        }
        g_state.surfaceBytes += bytes;
        ++g_state.liveSurfaces;
        out->id = nextSurface++;
        sizes.push_back(bytes);
        return kGfxOk;
    }

    bool LiveSurface(uint32_t id) const {
        // The automatic depth buffer counts only while the current parameters ask for one. For
        // made surfaces the range tests come first and guard the lookup.
        return id == kNullBackBuffer || (id == kNullBackDepth && g_state.params.autoDepthStencil) ||
               (id != 0 && id < nextSurface && sizes[id - 1] != 0);
    }

    GfxNullGeometry geometry;
    // Surfaces of texture levels, handed out once per level and counted.
    struct LevelSurface {
        uint32_t texture;
        // Together with the texture id this is the key that GetTextureSurface searches for.
        // Entries are not removed on release, so a level keeps its surface id for the device's
        // life.
        int32_t level;
        uint32_t surface;
        int32_t references;
    };
    std::vector<LevelSurface> levelSurfaces;
    GfxNullShading shading;

    uint32_t nextSurface = 1;
    std::vector<uint64_t> sizes;  // bytes of surface id - 1; 0 once released
};

class GfxSystemNull : public GfxSystem {
public:
    // The lock belongs to the global mutex and not to this object, so it can still be released
    // after the delete.
    void Release() override { const GfxNullLock lock; delete this; }

    int32_t GetAdapterCount() override { const GfxNullLock lock; return static_cast<int32_t>(g_state.adapters.size()); }

    GfxResult GetAdapterIdentifier(int32_t adapter, GfxAdapterIdentifier* out) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter) || !out) {
            return kGfxInvalidCall;
        }
        *out = g_state.adapters[static_cast<size_t>(adapter)];
        return kGfxOk;
    }

    GfxResult GetAdapterDisplayMode(int32_t adapter, GfxDisplayMode* mode, GfxFormat* format) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter) || !mode || !format) {
            return kGfxInvalidCall;
        }
        *mode = g_state.desktop;
        *format = kGfxFormatX8R8G8B8;
        return kGfxOk;
    }

    int32_t GetAdapterModeCount(int32_t adapter, GfxFormat format) override {
        const GfxNullLock lock;
        // An unknown adapter or a format that isn't a display format simply has no modes.
        // EnumAdapterModes relies on this, as a count of 0 makes it refuse every index.
        return ValidAdapter(adapter) && IsDisplayFormat(format) ? static_cast<int32_t>(g_state.modes.size()) : 0;
    }

    GfxResult EnumAdapterModes(int32_t adapter, GfxFormat format, int32_t index, GfxDisplayMode* mode) override {
        const GfxNullLock lock;
        if (!mode || index < 0 || index >= GetAdapterModeCount(adapter, format)) {
            return kGfxInvalidCall;
        }
        *mode = g_state.modes[static_cast<size_t>(index)];
        return kGfxOk;
    }

    GfxResult CheckDeviceType(int32_t adapter, GfxDeviceType, GfxFormat display, GfxFormat backBuffer,
                              bool) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter)) {
            return kGfxInvalidCall;
        }
        // The display format and the back buffer format are judged separately: any display format
        // goes with any format usable as a render target.
        return IsDisplayFormat(display) && Serves(backBuffer, kGfxUsageRenderTarget) ? kGfxOk : kGfxNotAvailable;
    }

    GfxResult CheckDeviceFormat(int32_t adapter, GfxDeviceType, GfxFormat, uint32_t usage, GfxResourceKind,
                                GfxFormat format) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter)) {
            return kGfxInvalidCall;
        }
        return Serves(format, usage) ? kGfxOk : kGfxNotAvailable;
    }

    GfxResult CheckDeviceMultiSampleType(int32_t adapter, GfxDeviceType, GfxFormat format, bool,
                                         int32_t samples) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter)) {
            return kGfxInvalidCall;
        }
        // No multisampling is accepted for every format, so the format matters only from here on.
        if (samples == 0) {
            return kGfxOk;
        }
        // The range is tested before the shift, because shifting a 32-bit value by a negative
        // amount or by 32 and more is undefined.
        const bool offered = samples > 0 && samples < 32 && (g_state.multisampleCounts & (1u << samples));
        return offered && Serves(format, kGfxUsageRenderTarget) ? kGfxOk : kGfxNotAvailable;
    }

    GfxResult CheckDepthStencilMatch(int32_t adapter, GfxDeviceType, GfxFormat, GfxFormat target,
                                     GfxFormat depth) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter)) {
            return kGfxInvalidCall;
        }
        return Serves(target, kGfxUsageRenderTarget) && Serves(depth, kGfxUsageDepthStencil) ? kGfxOk
                                                                                            : kGfxNotAvailable;
    }

    GfxResult GetDeviceCaps(int32_t adapter, GfxDeviceType, GfxCaps* caps) override {
        const GfxNullLock lock;
        if (!ValidAdapter(adapter) || !caps) {
            return kGfxInvalidCall;
        }
        *caps = g_state.caps;
        return kGfxOk;
    }

    GfxResult CreateDevice(int32_t adapter, GfxDeviceType, uint32_t, const GfxPresentParams& params,
                           GfxDevice** out) override {
        const GfxNullLock lock;
        Record(kGfxNullCreateDevice, params.backBufferWidth, params.backBufferHeight,
               static_cast<uint32_t>(params.multisampleSamples));
        if (!ValidAdapter(adapter) || !out) {
            return kGfxInvalidCall;
        }
        // Scripted failures are used up one per attempt, and before the parameters are looked at,
        // so an attempt with bad parameters uses one up as well.
        if (g_state.createFailures > 0) {
            --g_state.createFailures;
            GfxSetLastError("scripted device creation failure");
            return kGfxNotAvailable;
        }
        const GfxResult checked = CheckParams(params);
        if (checked != kGfxOk) {
            return checked;
        }
        // The state is global, so a new device overwrites the parameters, viewport and target of
        // any device still alive. `out` is written only on success.
        TakeParams(params);
        g_state.cooperative = kGfxOk;
        g_state.sceneBegun = false;
        ++g_state.liveDevices;
        *out = new GfxDeviceNull;
        return kGfxOk;
    }

private:
    static bool ValidAdapter(int32_t adapter) {
        return adapter >= 0 && adapter < static_cast<int32_t>(g_state.adapters.size());
    }
    static bool IsDisplayFormat(GfxFormat format) {
        return format > kGfxFormatUnknown && format < kGfxFormatCount && (g_state.displayFormats & Bit(format));
    }
    static bool Serves(GfxFormat format, uint32_t usage) {
        if (format <= kGfxFormatUnknown || format >= kGfxFormatCount || g_state.formatUsage[format] == 0) {
            return false;
        }
        // All requested usage bits must be offered, not just some of them. A request without any
        // bits passes for every format that has at least one usage.
        return (g_state.formatUsage[format] & usage) == usage;
    }
};

}  // namespace

// Lets code outside this file add to the same record. It takes no lock, so it belongs inside a
// device call that already holds it.
void GfxNullRecord(GfxNullCall call, int32_t a, int32_t b, uint32_t c) { Record(call, a, b, c); }

// Goes through the whole record, which grows until the state is reset, so the count covers every
// device since then.
int32_t GfxNullState::Count(GfxNullCall call) const {
    int32_t n = 0;
    for (const GfxNullCallRecord& record : calls) {
        n += record.call == call ? 1 : 0;
    }
    return n;
}

// The reference is to the live state, so changes made through it affect the next call. The first
// use fills in the defaults; later uses keep whatever has been changed.
GfxNullState& GfxNullGetState() {
    if (!g_stateReady) {
        SetDefaults(g_state);
        g_stateReady = true;
    }
    return g_state;
}

// Resets the state even if it was never used, and marks it ready so that the next GfxNullGetState
// doesn't fill it again.
void GfxNullResetState() {
    const GfxNullLock lock;
    SetDefaults(g_state);
    g_stateReady = true;
}

GfxSystem* GfxCreateSystemNull() {
    // Going through GfxNullGetState makes sure the adapters and formats exist before the system is
    // asked about them, while settings made beforehand stay in force.
    GfxNullState& state = GfxNullGetState();
    if (!state.systemAvailable) {
        GfxSetLastError("the null graphics system is switched off");
        return nullptr;
    }
    return new GfxSystemNull;
}

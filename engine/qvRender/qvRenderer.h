#pragma once
// The renderer device: the one holder of the graphics device. It creates and destroys the device with
// what lives on it, begins and ends the scene, presents, finds a lost device and resets it (releasing
// and restoring the registered device objects around the reset), reads the screen back, captures
// supersampled screenshots and uploads transform constants. Every frame is
// CheckDevice ... EndScene [Present] UnbindAll.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderConfig.h"
#include "qvRender/qvRenderDeviceRegistry.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderTransforms.h"

// CheckDevice answers.
enum qvRenderDeviceCheck : int32_t {
    QV_RENDER_DEVICE_USABLE = 0,
    QV_RENDER_DEVICE_LOST = 1,
    QV_RENDER_DEVICE_FAILED = 2,
};

enum qvRenderRegistryKind : int32_t {
    kRenderRegistryTextures = 0,
    kRenderRegistryPrimitives = 1,
    kRenderRegistryBatches = 2,
    kRenderRegistryCount = 3,
};

constexpr int32_t kRenderProbeSurfaceCount = 1024;  // render targets the video-memory probe makes at most
constexpr int32_t kRenderProbeFirstSize = 1024;     // the probe's first surface edge, halved on each refusal

class qvRenderResource;

// The work the other parts of the renderer do around the device, installed by them; each may be null.
struct qvRenderDeviceOps {
    bool (*createStateLayer)() = nullptr;   // the device-state layer and its state, once the device is kept
    void (*destroyStateLayer)() = nullptr;
    bool (*restoreState)() = nullptr;       // after a reset, once the registered objects are back
    void (*flushPendingState)() = nullptr;  // at an EndScene that does not present
    bool (*initDrawing)() = nullptr;        // drawing support, primitive and material layers, shader registry
    void (*termDrawing)() = nullptr;
    void (*endFrame)() = nullptr;           // bookkeeping after each present
    void (*drawDebugText)() = nullptr;      // the queued debug lines, at EndScene
    // A "MAT." record of an installed image (its offsets resolve against the image).
    void (*materialSetup)(const qvRenderResource& image, uint8_t* record) = nullptr;
    void (*materialCacheClear)(const qvRenderResource& image, uint8_t* record) = nullptr;
    void (*releaseState)() = nullptr;       // before the registered objects are released for a reset
    // A "BMAP" chunk's device texture, made when it is installed (its flags ask for it) and released.
    bool (*createTexture)(uint8_t* chunk) = nullptr;
    void (*releaseTexture)(uint8_t* chunk) = nullptr;
    // A "PRIM" record's device buffers.
    void (*createPrimitiveBuffers)(uint8_t* record) = nullptr;
    void (*releasePrimitiveBuffers)(uint8_t* record) = nullptr;
    void (*uploadLight)(GfxDevice& device) = nullptr;
    // The render lists' material layer and instancing path, and the scene list's effect graphs.
    bool (*applyMaterial)(const uint8_t* material) = nullptr;  // false: the material cannot be drawn now
    bool (*appendInstance)(const uint8_t* material, const void* instanceEntry, bool last) = nullptr;
    void (*flushInstances)() = nullptr;
    // An instance's own stencil stamp around its draw: `stamp` written into the marking bits in a pass
    // that marks (false elsewhere: nothing set); 0 gives the list's material its own stencil states back.
    bool (*stampStencil)(uint32_t stamp, const uint8_t* material) = nullptr;
    bool (*evaluateEffectGraph)(void* root) = nullptr;
    // Per registry: release or restore the device part of one registered object.
    void (*releaseObject[kRenderRegistryCount])(void* object) = {nullptr, nullptr, nullptr};
    void (*restoreObject[kRenderRegistryCount])(void* object) = {nullptr, nullptr, nullptr};
};

// What a viewport covers (fractions of its target) and clears: bit 0 colour, 1 depth, 2 stencil.
struct qvRenderViewportClear {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    uint32_t clearFlags = 0;
    uint8_t colour[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// The objects bound on the device, so that redundant calls stay away from the driver.
struct qvRenderBoundResources {
    struct Stream {
        GfxBuffer buffer;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };
    GfxTexture textures[kGfxTextureStages];
    Stream streams[kGfxStreams];
    GfxBuffer indices;
    GfxVertexDecl declaration;
    GfxShader vertexShader;
    GfxShader pixelShader;
};

// Receives a finished capture tile: width x height pixels of three floats, and the tile's index.
using qvRenderCaptureOutput = void (*)(const float* pixels, int32_t width, int32_t height, int32_t tile,
                                       void* context);

class qvRenderer {
public:
    // The creation sequence on the library's graphics system; false (logged) when the device cannot be
    // made and kept. Node pools of the registries come from the arena.
    bool CreateDevice(const qvRenderConfig& config, qvRenderArena& arena);
    // Tears down everything on the device (the device itself stays until ReleaseDevice).
    void DestroyDevice();
    // Unbinds every target, stage, stream and shader, and releases the device.
    void ReleaseDevice();
    static uint64_t GetMemorySize(const qvRenderConfig& config);

    // 0 usable (and the scene begun), 1 lost, 2 failed. A device that wants a reset is reset here.
    int32_t CheckDevice();
    // The viewport of a scene on a target of width x height, then its clears.
    void BeginViewport(const qvRenderViewportClear& record, int32_t targetWidth, int32_t targetHeight);
    void EndScene(bool present);
    void Present();
    void UnbindAll();
    // Idempotent pair around a device reset: each object is released once and restored once.
    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();
    // Resets the device with new settings; on success calls `onReset` with them, then restores.
    bool ResetDevice(const qvRenderDeviceSettings& settings, void (*onReset)(const qvRenderDeviceSettings&));

    void RegisterMaterial(const qvRenderResource& image, uint8_t* record);
    void UnregisterMaterial(const qvRenderResource& image, uint8_t* record);

    // The presented picture scaled (nearest) to width x height A8R8G8B8 texels, rows packed.
    bool ReadFrontBuffer(int32_t width, int32_t height, uint8_t* destination);
    // Supersampled screenshot of `tiles` tiles (a square number), each sample d apart at least in the
    // unit square and spread over s pixels. False when nothing was captured.
    bool Capture(int32_t width, int32_t height, int32_t tiles, float minDistance, double spread,
                 qvRenderCaptureOutput output, void* context);
    // The sample positions of a capture (dart throwing); answers how many were accepted.
    static int32_t ThrowSamples(float minDistance, float* xs, float* ys, int32_t capacity);

    // Uploads the transform constants a draw's flag words ask for.
    void UploadTransforms(uint32_t first, uint32_t second);

    int32_t ScreenWidth() const { return params.backBufferWidth; }
    int32_t ScreenHeight() const { return params.backBufferHeight; }

    GfxSystem* system = nullptr;  // the graphics system, made by the library
    GfxDevice* device = nullptr;
    GfxPresentParams params;      // in force
    GfxViewport viewport;         // current
    bool sceneBegun = false;
    bool objectsReleased = false;
    void (*afterReset)() = nullptr;
    qvRenderDeviceRegistry registries[kRenderRegistryCount];
    qvRenderBoundResources bound;
    qvRenderDeviceOps ops;
    qvRenderTransforms transforms;
    const qvMathVec* serviceValue = nullptr;  // uploaded on request when set by the drawing code
    qvMathVec deviceValue;                    // written by the device-state layer
    // Where the projection is moved during a capture: the tile grid's side, the tile and the sample offset
    // in pixels (a side of 0 when no capture runs).
    int32_t captureSide = 0;
    int32_t captureTileX = 0;
    int32_t captureTileY = 0;
    float captureOffsetX = 0.0f;
    float captureOffsetY = 0.0f;

private:
    bool MakeDevice(const GfxPresentParams& present);
    bool CreateResetCycle(const GfxPresentParams& present);
    void EstimateVideoMemory();
    uint64_t EstimateFromReport(uint64_t reported);
    uint64_t ProbeVideoMemory();
    bool CaptureTile(int32_t tile, int32_t side, int32_t samples, const float* xs, const float* ys, double spread,
                     int32_t width, int32_t height, int32_t* shot, uint8_t* screen, class qvRenderAccumBuffer& sum);
};

qvRenderer& qvRenderGetRenderer();

// Sets the gamma ramp from a brightness level (0..10).
void qvRenderSetGamma(int32_t level);
// The ramp qvRenderSetGamma uses for a level.
void qvRenderGammaRamp(int32_t level, GfxGammaRamp* ramp);

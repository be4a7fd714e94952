/*
 * Runs the graphics device from creation to release. CreateDevice makes it, estimates its memory
 * and builds the state layer, shaders, drawing and object registries on it. In a frame CheckDevice
 * opens the scene after recovering a lost device if it can, BeginViewport sets and clears a
 * region, EndScene closes the scene and Present shows it. A reset is bracketed by
 * ReleaseDeviceObjects and RestoreDeviceObjects, which objectsReleased keeps from running twice.
 * The layers above take part through the optional callbacks in ops, and the bound record shadows
 * what is set on the device.
 */
#include "qvRender/qvRenderer.h"

#include <algorithm>
#include <cmath>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderScaleRect.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kGammaMaxLevel = 10;
// Each level adds 0.14 to a base of 0.6, so levels 0 to 10 span gamma 0.6 to 2.0.
constexpr double kGammaLevelStep = 0.14;
constexpr double kGammaBase = 0.6;
constexpr uint32_t kColourWriteAll = 0xF;
constexpr uint32_t kClearColour = 0x1;
constexpr uint32_t kClearDepth = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Indexed by registry kind, so the order must follow the kRenderRegistry values.
const char* kRegistryNames[kRenderRegistryCount] = {"texture", "primitive", "batch"};

uint32_t ConfigNodes(const qvRenderConfig& config, int32_t kind) {
    switch (kind) {
    case kRenderRegistryTextures: return config.textureRegistryNodes;
    case kRenderRegistryPrimitives: return config.primitiveRegistryNodes;
    default: return config.batchRegistryNodes;
    }
}

using ObjectOp = void (*)(void* object);

// The registry visitor: the context is the operation to call.
void CallObjectOp(void* object, void* op) { (*static_cast<ObjectOp*>(op))(object); }

}  // namespace

qvRenderer& qvRenderGetRenderer() {
    static qvRenderer renderer;
    return renderer;
}

// Uses the same node counts and shader capacities that CreateDevice later hands to Init and Setup.
// Anything more that is taken from the arena there must be added to this sum.
uint64_t qvRenderer::GetMemorySize(const qvRenderConfig& config) {
    uint64_t bytes = 0;
    for (int32_t kind = 0; kind < kRenderRegistryCount; ++kind) {
        bytes += qvRenderDeviceRegistry::MemorySize(ConfigNodes(config, kind));
    }
    return bytes + qvRenderShaderRegistry::MemorySize(qvRenderShaderCapacities::FromConfig(config));
}

bool qvRenderer::MakeDevice(const GfxPresentParams& present) {
    const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    const GfxResult result =
        system->CreateDevice(settings.adapter, settings.deviceType, settings.behaviour, present, &device);
    if (result != kGfxOk) {
        // The other methods test this pointer to learn whether a device exists, so a failed
        // creation must leave it null.
        device = nullptr;
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderer::CreateDevice failed (%d): %s", static_cast<int>(result),
                   GfxLastError());
        return false;
    }
    return true;
}

// The device is made, reset, released, made again and reset again with the same parameters: a device
// that survives the cycle survives the resets of a session.
bool qvRenderer::CreateResetCycle(const GfxPresentParams& present) {
    for (int pass = 0; pass < 2; ++pass) {
        if (!MakeDevice(present)) {
            return false;
        }
        const GfxResult reset = device->Reset(present);
        if (reset != kGfxOk) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderer::CreateDevice reset failed (%d): %s",
                       static_cast<int>(reset), GfxLastError());
            device->Release();
            device = nullptr;
            return false;
        }
        // The first device was a trial; the second stays as the one in use.
        if (pass == 0) {
            device->Release();
            device = nullptr;
        }
    }
    // Recorded once both passes have succeeded, so a failure keeps the earlier parameters.
    params = present;
    return true;
}

// Render targets of 1024 x 1024 while the device takes them, halving the edge at each refusal, up to
// kRenderProbeSurfaceCount surfaces: what was taken is the estimate. Where the device reports its free
// video memory, the report stands for the surfaces: one surface of each edge, one row high, is made and
// released at once, to learn whether the device takes that edge at all (without filling a whole square
// of memory), and the report tells how many would fit. Only a device that reports nothing has its
// memory filled with probes.
void qvRenderer::EstimateVideoMemory() {
    const uint64_t reported = device->GetAvailableTextureMemory();
    // A report of zero means the device tells nothing, and the memory is measured by filling it.
    qvRenderGetDeviceSettings().videoMemory = reported ? EstimateFromReport(reported) : ProbeVideoMemory();
}

uint64_t qvRenderer::EstimateFromReport(uint64_t reported) {
    uint64_t left = reported;
    uint64_t made = 0;
    uint64_t estimate = 0;
    for (int32_t size = kRenderProbeFirstSize; size > 0 && made < kRenderProbeSurfaceCount; size /= 2) {
        // Four bytes a texel. With 10 MiB reported and a limit of at least four surfaces, two of
        // edge 1024 take 8 MiB, two of edge 512 take the other 2 MiB, and the estimate is 10 MiB.
        const uint64_t bytes = static_cast<uint64_t>(size) * static_cast<uint64_t>(size) * 4;
        GfxSurface probe;
        // The size is compared first, so no surface is made for an edge that would not fit. Both
        // refusals go on to the next smaller edge through the loop's own step.
        if (bytes > left || device->CreateRenderTarget(size, 1, kGfxFormatA8R8G8B8, 0, &probe) != kGfxOk) {
            continue;
        }
        device->ReleaseSurface(probe);
        // Limited by the surfaces still allowed as well as by the memory left, so the estimate
        // stays within what real probes could have taken.
        const uint64_t fit = std::min<uint64_t>(left / bytes, kRenderProbeSurfaceCount - made);
        made += fit;
        estimate += fit * bytes;
        left -= fit * bytes;
    }
    return estimate;
}

uint64_t qvRenderer::ProbeVideoMemory() {
    GfxSurface probes[kRenderProbeSurfaceCount];
    int32_t made = 0;
    uint64_t estimate = 0;
    // The loop header has no step: the edge stays the same after a success and halves after a
    // refusal, until it reaches 0 or the probe array is full.
    for (int32_t size = kRenderProbeFirstSize; size > 0 && made < kRenderProbeSurfaceCount;) {
        if (device->CreateRenderTarget(size, size, kGfxFormatA8R8G8B8, 0, &probes[made]) == kGfxOk) {
            estimate += static_cast<uint64_t>(size) * static_cast<uint64_t>(size) * 4;
            ++made;
        } else {
            size /= 2;
        }
    }
    // The probes are held until the measuring is over; released earlier, their memory would be
    // handed out and counted again.
    for (int32_t i = 0; i < made; ++i) {
        device->ReleaseSurface(probes[i]);
    }
    return estimate;
}

// Needs the graphics system set and no device present. On failure it returns false with the device
// null again, whichever step failed.
bool qvRenderer::CreateDevice(const qvRenderConfig& config, qvRenderArena& arena) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, system != nullptr, false, "qvRenderer::CreateDevice without a graphics system");
    QV_GUARD_RET(library, device == nullptr, false, "qvRenderer::CreateDevice: a device already exists");
    qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    // A window already in the settings takes precedence over the one in the configuration.
    if (!settings.window) {
        settings.window = config.window;
    }
    // Enumerating the adapters and their modes warms the adapter information.
    GfxAdapterIdentifier identifier;
    for (int32_t adapter = 0; adapter < system->GetAdapterCount(); ++adapter) {
        system->GetAdapterIdentifier(adapter, &identifier);
        const int32_t formats = qvRenderGetDisplayFormatCount(*system, adapter, settings.deviceType, settings.Windowed());
        for (int32_t n = 0; n < formats; ++n) {
            qvRenderGetModeCount(*system, adapter, qvRenderGetDisplayFormat(*system, adapter, settings.deviceType,
                                                                            settings.Windowed(), n));
        }
    }
    // MakeDevice reads the device type and behaviour from these settings, so the override has to
    // come before the device is made.
    if (settings.flags & kRenderSettingsReferenceDevice) {
        settings.deviceType = kGfxDeviceReference;
        settings.behaviour = kGfxCreateSoftwareVertexProcessing;
    }
    const GfxPresentParams present = settings.PresentParameters(*system);
    if (!CreateResetCycle(present)) {
        // No device is there to measure, so an assumed figure takes the place of the estimate.
        settings.videoMemory = kRenderAssumedVideoMemory;
        return false;
    }
    EstimateVideoMemory();
    qvRenderGetCaps().Read(*system, settings);
    // An absent callback counts as success. From here each step runs only if the ones before it
    // succeeded, and a single failure leads to the common teardown below.
    bool kept = !ops.createStateLayer || ops.createStateLayer();
    if (kept) {
        qvRenderShaderRegistry& shaders = qvRenderGetShaderRegistry();
        shaders.Reset();
        kept = shaders.Setup(arena, qvRenderShaderCapacities::FromConfig(config));
    }
    kept = kept && (!ops.initDrawing || ops.initDrawing());
    for (int32_t kind = 0; kept && kind < kRenderRegistryCount; ++kind) {
        kept = registries[kind].Init(arena, ConfigNodes(config, kind), kRegistryNames[kind]);
    }
    if (!kept) {
        QV_LOG_ERR(library, "qvRenderer::CreateDevice: the device was made but what lives on it was not");
        // Runs before the device is released, because the objects must be given back while it
        // exists. It tears down everything, including steps that were not reached, so the
        // callbacks and registries must accept that.
        DestroyDevice();
        device->Release();
        device = nullptr;
        return false;
    }
    viewport = device->GetViewport();
    sceneBegun = false;
    objectsReleased = false;
    // Nothing is bound on the new device, and UnbindAll relies on this record to know which slots
    // to empty.
    bound = qvRenderBoundResources{};
    return true;
}

// Takes down what lives on the device but not the device itself, which ReleaseDevice or the caller
// releases afterwards. The objects go first, while the registries still list them; Term comes
// last.
void qvRenderer::DestroyDevice() {
    if (ops.destroyStateLayer) {
        ops.destroyStateLayer();
    }
    ReleaseDeviceObjects();
    qvRenderGetShaderRegistry().Destroy();
    if (ops.termDrawing) {
        ops.termDrawing();
    }
    for (qvRenderDeviceRegistry& registry : registries) {
        registry.Term();
    }
    // Cleared so that objects registered on the next device are not taken for released ones.
    objectsReleased = false;
}

void qvRenderer::ReleaseDevice() {
    if (!device) {
        return;
    }
    // The slots are emptied without consulting the bound record, unlike in UnbindAll. The loop
    // starts at 1, so target 0 is left as it is.
    for (int32_t index = 1; index < kGfxRenderTargets; ++index) {
        device->SetRenderTarget(index, GfxSurface{});
    }
    device->SetDepthStencilSurface(GfxSurface{});
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        device->SetTexture(stage, GfxTexture{});
    }
    for (int32_t stream = 0; stream < kGfxStreams; ++stream) {
        device->SetStreamSource(stream, GfxBuffer{}, 0, 0);
    }
    device->SetVertexDeclaration(GfxVertexDecl{});
    device->SetIndices(GfxBuffer{});
    device->SetVertexShader(GfxShader{});
    device->SetPixelShader(GfxShader{});
    bound = qvRenderBoundResources{};
    device->Release();
    device = nullptr;
    sceneBegun = false;
}

int32_t qvRenderer::CheckDevice() {
    if (!device) {
        return QV_RENDER_DEVICE_FAILED;
    }
    const GfxResult level = device->TestCooperativeLevel();
    // Nothing can be done yet; the caller is told and may ask again on a later frame.
    if (level == kGfxDeviceLost) {
        return QV_RENDER_DEVICE_LOST;
    }
    if (level == kGfxDeviceNotReset) {
        qvLogInfo(qvRenderGetLibrary(), "[qvRender]: Reset device()\n");
        ReleaseDeviceObjects();
        // Worked out again from the current settings, so a change made to them since the last
        // reset takes effect here.
        params = qvRenderGetDeviceSettings().PresentParameters(*system);
        if (device->Reset(params) != kGfxOk) {
            // The objects stay released and objectsReleased stays true, so the next call skips the
            // release and goes straight to another reset.
            return QV_RENDER_DEVICE_LOST;
        }
        // A scene opened before the loss does not outlast the reset; clearing the flag lets the
        // code below open a new one.
        sceneBegun = false;
        // The objects come back first, then the state, and the afterReset hook last, so that the
        // hook finds both in place.
        RestoreDeviceObjects();
        if (ops.restoreState && !ops.restoreState()) {
            return QV_RENDER_DEVICE_FAILED;
        }
        if (afterReset) {
            afterReset();
        }
    } else if (level != kGfxOk) {
        return QV_RENDER_DEVICE_FAILED;
    }
    // Repeated calls within a frame open one scene; EndScene clears the flag again.
    if (!sceneBegun) {
        device->BeginScene();
        sceneBegun = true;
    }
    return QV_RENDER_DEVICE_USABLE;
}

void qvRenderer::BeginViewport(const qvRenderViewportClear& record, int32_t targetWidth, int32_t targetHeight) {
    if (!device) {
        return;
    }
    // The record holds fractions of the target, and the casts below truncate. The extra half
    // absorbs small shortfalls: 0.9995 of 640 would give 639, while 0.9995 x 640.5 = 640.18 gives
    // 640.
    const float w = static_cast<float>(targetWidth) + 0.5f;
    const float h = static_cast<float>(targetHeight) + 0.5f;
    viewport = GfxViewport{static_cast<int32_t>(w * record.x), static_cast<int32_t>(h * record.y),
                           static_cast<int32_t>(w * record.width), static_cast<int32_t>(h * record.height), 0.0f,
                           1.0f};
    device->SetViewport(viewport);
    // Through the shadow: a mask set behind its back would make the next cached set of it a no-op.
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, kColourWriteAll);
    if (record.clearFlags & (kClearColour | kClearDepth | kClearStencil)) {
        // The record's clear bits are numbered separately from the device's flags, so they are
        // translated one by one.
        uint32_t flags = 0;
        flags |= (record.clearFlags & kClearColour) ? kGfxClearTarget : 0;
        flags |= (record.clearFlags & kClearDepth) ? kGfxClearDepth : 0;
        flags |= (record.clearFlags & kClearStencil) ? kGfxClearStencil : 0;
        // The record stores red, green, blue, alpha; the device takes alpha in the high byte.
        // Bytes 255, 0, 0, 128 become 0x80FF0000.
        const uint32_t colour = static_cast<uint32_t>(record.colour[3]) << 24 |
                                static_cast<uint32_t>(record.colour[0]) << 16 |
                                static_cast<uint32_t>(record.colour[1]) << 8 | record.colour[2];
        // Depth is cleared to 1, the far end of the viewport's 0 to 1 range set above.
        device->Clear(flags, colour, 1.0f, 0);
    }
}

void qvRenderer::EndScene(bool present) {
    if (!device) {
        return;
    }
    // The last viewport may cover just part of the screen; the debug text is drawn over all of it,
    // and before the scene is closed.
    viewport = GfxViewport{0, 0, ScreenWidth(), ScreenHeight(), 0.0f, 1.0f};
    device->SetViewport(viewport);
    if (ops.drawDebugText) {
        ops.drawDebugText();
    }
    if (sceneBegun) {
        device->EndScene();
        sceneBegun = false;
    }
    // The argument tells whether the caller will present; nothing is presented here. Without a
    // present, the pending state is flushed at this point.
    if (!present && ops.flushPendingState) {
        ops.flushPendingState();
    }
}

void qvRenderer::Present() {
    if (!device) {
        return;
    }
    // The result is not read: a lost device is noticed by the next CheckDevice.
    device->Present();
    qvRenderSwapFrameRecords();
    if (ops.endFrame) {
        ops.endFrame();
    }
}

void qvRenderer::UnbindAll() {
    if (!device) {
        return;
    }
    qvRenderStateCache::ResetShaders();  // a refused unbind is tried once more
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        // Slots that the record shows as empty are skipped, so a texture or stream set on the
        // device without being recorded in bound would stay set.
        if (bound.textures[stage].id != 0) {
            device->SetTexture(stage, GfxTexture{});
        }
    }
    for (int32_t stream = 0; stream < kGfxStreams; ++stream) {
        if (bound.streams[stream].buffer.id != 0) {
            device->SetStreamSource(stream, GfxBuffer{}, 0, 0);
        }
    }
    device->SetIndices(GfxBuffer{});
    bound = qvRenderBoundResources{};
}

// The first half of a reset, and also part of the teardown. A second call before a restore does
// nothing, so objects are not released twice.
void qvRenderer::ReleaseDeviceObjects() {
    if (objectsReleased) {
        return;
    }
    qvRenderTargetReleaseAll();
    if (ops.releaseState) {
        ops.releaseState();
    }
    for (int32_t kind = 0; kind < kRenderRegistryCount; ++kind) {
        if (ops.releaseObject[kind]) {
            // The visitor gets the address of the callback's slot rather than the callback,
            // because a function pointer does not portably convert to void*. The slot must
            // therefore outlive the walk, as a member of ops does.
            registries[kind].ForEach(CallObjectOp, &ops.releaseObject[kind]);
        }
    }
    objectsReleased = true;
}

// The second half of a reset. Without a release before it there is nothing to do, and the
// registered objects come back before the render targets.
void qvRenderer::RestoreDeviceObjects() {
    if (!objectsReleased) {
        return;
    }
    for (int32_t kind = 0; kind < kRenderRegistryCount; ++kind) {
        if (ops.restoreObject[kind]) {
            registries[kind].ForEach(CallObjectOp, &ops.restoreObject[kind]);
        }
    }
    qvRenderTargetRecreateAll();
    objectsReleased = false;
}

bool qvRenderer::ResetDevice(const qvRenderDeviceSettings& settings, void (*onReset)(const qvRenderDeviceSettings&)) {
    QV_GUARD_RET(qvRenderGetLibrary(), device != nullptr, false, "qvRenderer::ResetDevice without a device");
    ReleaseDeviceObjects();
    qvRenderDeviceSettings& current = qvRenderGetDeviceSettings();
    // The settings change before the reset is tried, so a refused reset leaves the new ones in
    // place while params keeps the old values. The objects then stay released, and the next
    // successful reset restores them.
    current.Assign(&settings);
    const GfxPresentParams wanted = current.PresentParameters(*system);
    const GfxResult result = device->Reset(wanted);
    if (result != kGfxOk) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderer::ResetDevice failed (%d): %s", static_cast<int>(result),
                   GfxLastError());
        return false;
    }
    params = wanted;
    sceneBegun = false;
    // Called between the reset and the restore: the new settings are in force, but the device
    // objects are not back yet.
    if (onReset) {
        onReset(current);
    }
    RestoreDeviceObjects();
    return !ops.restoreState || ops.restoreState();
}

void qvRenderer::RegisterMaterial(const qvRenderResource& image, uint8_t* record) {
    if (ops.materialSetup) {
        ops.materialSetup(image, record);
    }
    // Comes after the setup callback, so that the classification sees the record as the setup left
    // it.
    qvRenderListClassify(record);
}

void qvRenderer::UnregisterMaterial(const qvRenderResource& image, uint8_t* record) {
    if (ops.materialCacheClear) {
        ops.materialCacheClear(image, record);
    }
}

// Copies the whole front buffer at its own size into a temporary image, then scales that to the
// requested size. On any failure the destination is left untouched.
bool qvRenderer::ReadFrontBuffer(int32_t width, int32_t height, uint8_t* destination) {
    if (!device || !destination || width <= 0 || height <= 0) {
        return false;
    }
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    device->GetFrontBufferSize(&screenWidth, &screenHeight);
    if (screenWidth <= 0 || screenHeight <= 0) {
        return false;
    }
    const int32_t pitch = screenWidth * 4;
    // Both factors are widened before the multiplication, so the byte count is not computed in
    // 32-bit signed arithmetic.
    uint8_t* screen = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(pitch) * static_cast<size_t>(screenHeight)));
    QV_GUARD_RET(qvRenderGetLibrary(), screen != nullptr, false, "qvRenderer::ReadFrontBuffer: no memory for %dx%d",
                 screenWidth, screenHeight);
    const bool read = device->GetFrontBufferData(screen, pitch) == kGfxOk;
    if (read) {
        qvRenderScaleRect(destination, width, height, screen, 0, 0, screenWidth, screenHeight, pitch);
    }
    // Freed whether or not the read succeeded.
    qvMemFree(screen);
    return read;
}

void qvRenderer::UploadTransforms(uint32_t first, uint32_t second) {
    if (device) {
        transforms.Upload(*device, first, second, serviceValue, deviceValue, ops.uploadLight);
    }
}

void qvRenderGammaRamp(int32_t level, GfxGammaRamp* ramp) {
    // Levels outside the range are clamped: -3 acts as 0 and 25 as 10.
    const int32_t limited = level < 0 ? 0 : (level > kGammaMaxLevel ? kGammaMaxLevel : level);
    // Level 0 gives 1 / 0.6 = 1.67, which darkens the middle; level 3 gives 0.98, nearly a
    // straight line; level 10 gives 0.5, which brightens it.
    const double exponent = 1.0 / (limited * kGammaLevelStep + kGammaBase);
    for (int i = 0; i < 256; ++i) {
        // The ends stay fixed at 0 and 65535 for any level. At level 10 entry 64 is the square
        // root of 64 / 255, about 0.501, or 32831, where a straight line would give 16448.
        const uint16_t value = static_cast<uint16_t>(std::pow(i / 255.0, exponent) * 65535.0);
        ramp->red[i] = value;
        ramp->green[i] = value;
        ramp->blue[i] = value;
    }
}

// Does nothing without a device, and the level is not stored, so a caller that sets it too early
// has to set it again.
void qvRenderSetGamma(int32_t level) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device) {
        return;
    }
    GfxGammaRamp ramp;
    qvRenderGammaRamp(level, &ramp);
    device->SetGammaRamp(ramp);
}

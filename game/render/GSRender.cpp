/*
 * Starts the render library in an arena it owns, keeps the device, main targets and screen size in
 * step through mode changes, and hands the renderer its numbers for the frame. Init configures,
 * allocates and starts the library, then builds the passes and lends their scenes to the world,
 * movie and helmet code; ReleaseLibrary takes those loans back before the memory goes. Update
 * advances the shader clock and the wind, and Draw adds the fade pair and copies frameConstants to
 * the library, so Draw must follow Update to pass on current values. The hook lists tell other
 * code of mode, detail and frame events.
 */
#include "render/GSRender.h"

#include <algorithm>
#include <cmath>

#include "frame/GGameLibrary.h"
#include "frame/GSSys.h"
#include "frame/GraphicsOptions.h"
#include "frame/Render2DSceneLink.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRenderDebugPages.h"
#include "render/GSRenderLocal.h"
#include "render/qvDebugBatches.h"
#include "world/GSWeather.h"
#include "world/WorldRenderScene.h"

namespace {

constexpr int32_t kDetailLevels = 3;
// Indexed by detail level. UpdateLodFactor divides by this value, so a lower level gives a larger
// library factor: level 0 multiplies it by 1 / 0.6, about 1.67.
constexpr float kDetailLodFactor[kDetailLevels] = {0.6f, 0.8f, 1.0f};
constexpr float kDetailFarScale[kDetailLevels] = {0.25f, 0.5f, 1.0f};
constexpr float kLodFactorNarrow = 2.5f;  // the LOD factor at the narrowest angle of view
constexpr float kLodFactorWide = 1.0f;
// Keeps the divisor in UpdateLodFactor above zero when fovVsLodFactor is zero or negative.
constexpr float kLodFactorFloor = 0.00001f;
constexpr float kBrightnessLevels = 10.0f;

// The frame-hook callback the renderer calls once a frame.
int32_t CallFrameHooks(void*) {
    // A hook that answers false stops the later hooks of this frame, but the renderer is still
    // told 0.
    GSRender::CallHooks(GetRenderService().frameHooks);
    return 0;
}

GSRender* g_sceneTable = nullptr;  // the service whose scenes the world's lookup hands out

}  // namespace

GSRender& GetRenderService() {
    static GSRender service;
    return service;
}

// Answers false only when the arena or the library fails. The service counts as ready at the very
// end, once scenes, callbacks and hooks are all in place.
bool GSRender::Init(GApplication* app) {
    GService::Init(app);
    // A start that was never ended left the library running and this service holding its targets and
    // scenes: both go before the library starts again, so a refused start leaves nothing half released.
    if (arena != nullptr || passesBuilt) {
        QV_LOG_WARN(g_gameLibrary, "GSRender::Init: the previous start was not ended: it is released first");
        ReleaseLibrary();
    }
    ready = false;
    // Textures, states, materials, effect passes and the debug font join the device before the library starts.
    qvRenderInstallDeviceLayer();
    qvRenderInstallEffectLayer();
    qvRender& library = qvRenderGetLibrary();
    qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    video.window = g_qvSys.window;
    GSRenderConfigure(video, library.config, settings);
    // The size is asked for after GSRenderConfigure has been given the config, and the arena must
    // be in the config before library.Init runs.
    const uint32_t arenaSize = library.GetMemorySize() + kRenderArenaSlack;
    arena = static_cast<uint8_t*>(qvMemAllocAligned(arenaSize, kRenderArenaAlignment));
    QV_GUARD_RET(g_gameLibrary, arena != nullptr, false, "GSRender::Init: no memory for the render arena (%u bytes)",
                 arenaSize);
    library.config.arenaStart = arena;
    library.config.arenaSize = arenaSize;
    GSSys::SetWindowSize(settings.width, settings.height, 1);
    if (!library.Init()) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::Init: the render library failed (state %d)", library.state);
        // The library is ended before its arena is freed, and the config forgets the address. With
        // arena null again, the next Init does not take this failed start for one still running.
        library.Term();
        library.config.arenaStart = nullptr;
        library.config.arenaSize = 0;
        qvMemFree(arena);
        arena = nullptr;
        return false;
    }
    // The size is read back from the settings after the library has started, then copied to the
    // options and to the window or full-screen pair, so they all agree.
    screenWidth = settings.width;
    screenHeight = settings.height;
    GetGraphicsOptions().displayWidth = screenWidth;
    GetGraphicsOptions().displayHeight = screenHeight;
    if (settings.Windowed()) {
        video.windowWidth = screenWidth;
        video.windowHeight = screenHeight;
    } else {
        video.fullScreenWidth = screenWidth;
        video.fullScreenHeight = screenHeight;
    }
    const GraphicsOptions& options = GetGraphicsOptions();
    multisampleSetting = options.multisample;
    // Floating-point main targets when the options or the scripts ask for them and the device can draw
    // into them and read them back; else the plain mode.
    const bool floatingPoint = video.hdrAllowed && (options.floatingPoint != 0 || video.hdrRendering);
    // Both modes start equal; ResetVideoMode later moves the current one into the previous one.
    renderingMode = previousRenderingMode = floatingPoint && IsHdrSupported() ? 1 : 0;
    if (floatingPoint && renderingMode == 0) {
        QV_LOG_WARN(g_gameLibrary, "GSRender::Init: the device draws no floating-point targets: HDR rendering is off");
    }
    GSWeather::SetRendererHdrMode(renderingMode);
    frameConstants[kFrameLineMipBias] = lineMipBias;
    BuildPassTable();
    // A pass that fails to set up is logged but does not stop the start.
    if (!SetupPasses()) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::Init: the frame passes could not all be set up");
    }
    // The movies queue their batches at the front of the "2D" pass's list.
    Render2DSceneChanged(&scenes[kPass2D]);
    // The streamed world draws into NEAR, culled by its camera.
    SetWorldRenderScene(&scenes[kPassNear]);
    // The lookup captures nothing and reads g_sceneTable at each call, so once ReleaseLibrary
    // clears the pointer it can only answer null.
    g_sceneTable = this;
    SetRenderSceneLookup([](int32_t index) { return g_sceneTable != nullptr ? g_sceneTable->Scene(index) : nullptr; });
    // The rider's helmet is drawn in front of everything with the second view's camera.
    SetHelmetRenderScene(&scenes[kPassHelmet]);
    SetWorldMaterialClassifier(&GSRender::ApplyClass);
    SetWorldDebugMaterialSource(&qvDebugBatchesMaterial);
    GetWeatherService().AddListener(this);
    library.config.frameHook = CallFrameHooks;
    GSRenderRegisterDebugPages();
    ready = true;
    return true;
}

// Takes the lowest clear bit: with maskBits at 00000101 it returns 1 and leaves 00000111.
int32_t GSRender::AllocMaskBit() {
    for (int32_t bit = 0; bit < 8; ++bit) {
        if (!(maskBits & (1u << bit))) {
            maskBits = static_cast<uint8_t>(maskBits | (1u << bit));
            return bit;
        }
    }
    return -1;
}

// Numbers outside 0 to 7 are ignored, so the -1 of a failed AllocMaskBit can be passed back
// without harm.
void GSRender::FreeMaskBit(int32_t bit) {
    if (bit >= 0 && bit < 8) {
        maskBits = static_cast<uint8_t>(maskBits & ~(1u << bit));
    }
}

void GSRender::Update(float dt, float) {
    qvRenderGetLibrary().frameTime = dt;
    GSWeather& weather = GetWeatherService();
    if (!weather.frozen) {
        weather.UpdateLighting();
    }
    // The weather's factor is capped before it scales the step. With the default speed of 0.1 and
    // a factor of 1, a frame of 0.02 s moves the clock by 0.002.
    shaderTime += dt * shaderAnimSpeed * std::min(shaderAnimCap, weather.GetShaderTimeFactor());
    for (float& slot : shaderTimeParams) {
        slot = shaderTime;
    }
    UpdateWindConstants();
    // The corner cache is keyed by address alone, and a camera can move while keeping its address.
    // Dropping the key here makes GetFrustumCorners compute afresh each frame.
    frustumCamera = nullptr;
    frustumView = nullptr;
}

void GSRender::Draw() {
    RunSunEffectsForReaders();
    RunSceneCopyForReaders();
    // The pair describes a line over distance, scale x d + offset. With the defaults 100 and 3000
    // it gives 1 at d = 100 and 0 at d = 3100. hmFadeLength must not be zero.
    frameConstants[kFrameFadeScale] = -1.0f / hmFadeLength;
    frameConstants[kFrameFadeOffset] = (hmBeginFadeDist + hmFadeLength) / hmFadeLength;
    // The copy comes last so that it carries the fade pair just written as well as the wind values
    // from Update.
    std::copy(std::begin(frameConstants), std::end(frameConstants), qvRenderGetLibrary().frameConstants);
}

void GSRender::Term() {
    ReleaseLibrary();
    GService::Term();
}

// Shared by Term and by an Init that finds an earlier start still open. Everything lent to other
// code is withdrawn first, while the scenes are still whole; then the passes go, then the library,
// and last the arena it ran in.
void GSRender::ReleaseLibrary() {
    GetWeatherService().RemoveListener(this);
    sceneCopyRead = false;
    Render2DSceneChanged(nullptr);
    SetWorldRenderScene(nullptr);
    SetRenderSceneLookup(nullptr);
    g_sceneTable = nullptr;
    SetHelmetRenderScene(nullptr);
    SetWorldMaterialClassifier(nullptr);
    SetWorldDebugMaterialSource(nullptr);
    if (passesBuilt) {
        ReleaseAll();
    }
    ready = false;
    qvRender& library = qvRenderGetLibrary();
    library.config.arenaStart = nullptr;
    library.config.arenaSize = 0;
    library.config.frameHook = nullptr;
    // The library must end before the arena is freed, since its memory lies there.
    library.Term();
    qvMemFree(arena);
    arena = nullptr;
}

void GSRender::UpdateWindConstants() {
    GSWeather& weather = GetWeatherService();
    if (!weather.frozen) {
        weather.UpdateLighting();
    }
    // The cap applies before the scale: with the defaults, a direction component of 1 gives at
    // most 200.5 x 0.015, about 3.0. Only x and z are passed on; the vertical part is dropped.
    const float gust = std::min(weather.GetGustStrength(gustArgument), gustCap);
    const qvMathVec direction = weather.GetGustVector();
    frameConstants[kFrameWindX] = direction.x * gust * gustScale;
    frameConstants[kFrameWindZ] = direction.z * gust * gustScale;
    frameConstants[kFrameWeatherTime] = GSWeather::GetWeatherTime();
    frameConstants[kFrameWindValue] = weather.GetWindValue();
}

void GSRender::SetDetailLevel(int32_t level) {
    if (level < 0 || level >= kDetailLevels) {
        return;
    }
    // Level 1, for example, gives a factor of 0.8 and, from a farWorld of 40000, a scaled distance
    // of 20000. Both are set even when the level stays the same, so a changed farWorld is picked
    // up.
    globalLodFactor = kDetailLodFactor[level];
    farScaled = farWorld * kDetailFarScale[level];
    const bool changed = level != detailLevel;
    detailLevel = level;
    GetGraphicsOptions().detailLevel = level;
    if (changed) {
        // The hooks run after the level and the option are stored, so they read the new values.
        CallHooks(detailLevelHooks);
    }
}

void GSRender::UpdateLodFactor(float angleOfView) {
    float factor = dbgLodFactor;
    if (fovVsLodOn) {
        const float s = fovVsLodFactorStart;
        const float e = fovVsLodFactorEnd;
        const float f = std::max(std::min(angleOfView, s), e);
        // A start not above the end would divide by zero or turn the range round; t = 0 then keeps
        // the wide factor.
        const float t = s > e ? (s - f) / (s - e) : 0.0f;
        factor = t * (kLodFactorNarrow - kLodFactorWide) + kLodFactorWide;
        factor /= globalLodFactor * std::clamp(fovVsLodFactor, kLodFactorFloor, 1.0f);
        // However the divisor is tuned, the computed factor does not fall below 1.
        factor = std::max(factor, 1.0f);
    }
    qvRenderGetLibrary().lodFactor = factor;
}

bool GSRender::ChangeVideoMode(int32_t width, int32_t height, int32_t refresh, int32_t multisample,
                               bool floatingPoint) {
    if (qvRenderGetDeviceSettings().Windowed()) {
        return true;
    }
    return ResetVideoMode(width, height, refresh, multisample, floatingPoint);
}

bool GSRender::SetDisplayMode(int32_t width, int32_t height, int32_t refresh, int32_t antiAlias, bool hdr) {
    if (displayModeLocked) {
        return true;
    }
    return ResetVideoMode(width, height, refresh, antiAlias, hdr);
}

// Saves the old state, writes the new one, releases the main targets, resets the device and makes
// the targets again at the new size. A refused reset puts the saved values back and tries the old
// mode.
bool GSRender::ResetVideoMode(int32_t width, int32_t height, int32_t refresh, int32_t multisample,
                              bool floatingPoint) {
    qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    qvRender& library = qvRenderGetLibrary();
    qvRenderer& renderer = qvRenderGetRenderer();
    QV_GUARD_RET(g_gameLibrary, ready && renderer.device != nullptr, false,
                 "GSRender: the renderer is not ready for a new video mode");
    const qvRenderDeviceSettings old = settings;
    const uint32_t oldSurface[2] = {library.config.maxSurfaceWidth, library.config.maxSurfaceHeight};
    const int32_t oldWords[3] = {multisampleSetting, renderingMode, previousRenderingMode};
    // Each edge is at least 900: a mode of 800 x 600 gives 900 x 900, while 1920 x 1080 stays as
    // it is.
    library.config.maxSurfaceWidth = static_cast<uint32_t>(std::max(width, kRenderMinSurfaceEdge));
    library.config.maxSurfaceHeight = static_cast<uint32_t>(std::max(height, kRenderMinSurfaceEdge));
    qvRenderDeviceSettings wanted = settings;
    wanted.width = width;
    wanted.height = height;
    wanted.refreshRate = refresh;
    wanted.multisample = multisample;
    multisampleSetting = multisample;
    previousRenderingMode = renderingMode;
    renderingMode = floatingPoint ? 1 : 0;
    // The weather keeps its own copy of the mode, so it must be told at each change, including the
    // way back below.
    GSWeather::SetRendererHdrMode(renderingMode);
    ReleaseMainTargets();
    if (!renderer.ResetDevice(wanted, nullptr)) {
        QV_LOG_ERR(g_gameLibrary, "GSRender: the device could not be reset to %d x %d", width,
                   height);
        library.config.maxSurfaceWidth = oldSurface[0];
        library.config.maxSurfaceHeight = oldSurface[1];
        multisampleSetting = oldWords[0];
        renderingMode = oldWords[1];
        GSWeather::SetRendererHdrMode(renderingMode);
        previousRenderingMode = oldWords[2];
        // The targets are tried only if the old mode came back. If either step fails, ready goes
        // false and later mode changes are refused at the guard above.
        if (!renderer.ResetDevice(old, nullptr) || !CreateMainTargets()) {
            QV_LOG_ERR(g_gameLibrary, "GSRender: the previous mode %d x %d is lost too",
                       old.width, old.height);
            ready = false;
        }
        return false;
    }
    screenWidth = width;
    screenHeight = height;
    GetGraphicsOptions().displayWidth = width;
    GetGraphicsOptions().displayHeight = height;
    if (!CreateMainTargets()) {
        QV_LOG_ERR(g_gameLibrary, "GSRender: the main targets could not be made at %d x %d",
                   width, height);
        return false;
    }
    // The hooks run last, when screen size and targets are already the new ones. The answer is
    // false when a hook stops the list.
    return CallHooks(videoModeHooks);
}

// Works like AllocMaskBit on a separate mask: with slots 0 and 1 taken it returns 2, and -1 when
// all eight are taken.
int32_t GSRender::AllocSlot() {
    for (int32_t i = 0; i < kRenderSlotCount; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        if (!(slotMask & bit)) {
            slotMask |= bit;
            return i;
        }
    }
    return -1;
}

// Unlike FreeMaskBit, a number out of range is caught by the guard, so check for -1 from AllocSlot
// before giving it back.
void GSRender::FreeSlot(int32_t index) {
    QV_GUARD_VOID(g_gameLibrary, index >= 0 && index < kRenderSlotCount, "GSRender::FreeSlot: no slot %d", index);
    slotMask &= static_cast<uint8_t>(~(1u << index));
}

// Appends at the tail, so hooks are called in the order they were added. The list links the
// caller's own object through its next field: the hook must outlive its stay and can be in only
// one list at a time.
void GSRender::AddHook(qvRenderHookList& list, qvRenderHook* hook) {
    QV_GUARD_VOID(g_gameLibrary, hook != nullptr, "GSRender::AddHook: null hook");
    qvRenderHook** link = &list.head;
    for (; *link; link = &(*link)->next) {
        // Adding a hook twice would cut off those behind it, or, if it were the last, link it to
        // itself and make CallHooks loop without end.
        QV_GUARD_VOID(g_gameLibrary, *link != hook, "GSRender::AddHook: the hook is already in the list");
    }
    hook->next = nullptr;
    *link = hook;
}

void GSRender::RemoveHook(qvRenderHookList& list, qvRenderHook* hook) {
    // Walking the links rather than the hooks lets the head be removed like any other entry. A
    // hook that is not in the list changes nothing.
    for (qvRenderHook** link = &list.head; *link; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            hook->next = nullptr;
            return;
        }
    }
}

// Stops at the first hook that answers false and returns that; an empty list answers true. The
// next link is read after the call, so a hook that removes itself inside Call ends the walk there.
bool GSRender::CallHooks(qvRenderHookList& list) {
    bool result = true;
    for (qvRenderHook* hook = list.head; hook && result; hook = hook->next) {
        result = hook->Call(list.context);
    }
    return result;
}

// Keeps window messages and frames going until the service is ready. The loop also ends if the
// library leaves its ready state, so returning does not prove that ready is set. One more frame is
// drawn in either case.
void GSRender::WaitReady() {
    while (!ready && qvRender::GetState() == QV_RENDER_READY) {
        qvSysPumpMessages();
        qvRender::DrawFrame(true);
    }
    qvRender::DrawFrame(true);
}

bool GSRender::IsHdrSupported() const {
    const qvRenderCaps& caps = qvRenderGetCaps();
    return (caps.SurfaceBits(kRenderFormatA16B16G16R16F) & kRenderSurfaceTarget) &&
           (caps.TextureBits(kRenderFormatA16B16G16R16F) & kRenderTextureUsable);
}

bool GSRender::CanMultisample(bool floatingPoint, int32_t multisample) const {
    GfxSystem* system = qvRenderGetRenderer().system;
    if (!system) {
        return false;
    }
    // Settings other than 1 and 2 are checked as 0.
    const int32_t setting = multisample == 1 || multisample == 2 ? multisample : 0;
    const int32_t format = floatingPoint ? kRenderFormatA16B16G16R16F : kRenderFormatX8R8G8B8;
    return qvRenderCheckMultisample(*system, qvRenderGetDeviceSettings(), format, setting, false);
}

bool GSRender::GetDisplayModes(GSRenderDisplayModes* out) const {
    GfxSystem* system = qvRenderGetRenderer().system;
    if (!ready || !out || !system) {
        return false;
    }
    const int32_t adapter = qvRenderGetDeviceSettings().adapter;
    const int32_t available = qvRenderGetModeCount(*system, adapter, kRenderFormatX8R8G8B8);
    out->count = 0;
    for (int32_t i = 0; i < available && out->count < kRenderDisplayModesMax; ++i) {
        // The count grows only when a mode was read, so a failed one is overwritten by the next
        // and the list has no gaps. An adapter with no modes gives a count of 0 and still true.
        if (qvRenderGetMode(*system, adapter, kRenderFormatX8R8G8B8, i, &out->modes[out->count])) {
            ++out->count;
        }
    }
    return true;
}

void GSRender::SetBrightness(bool useDefault, float level) {
    const float value = std::clamp(useDefault ? GetGraphicsOptions().brightness : level, 0.0f, 1.0f);
    // The product is cut to a whole step from 0 to 10, not rounded: a level of 0.58 gives 5.
    qvRenderSetGamma(static_cast<int32_t>(value * kBrightnessLevels));
}

// The corners are offsets from the camera position, which is returned apart in origin, in the
// order top left, top right, bottom left, bottom right. The view may be null.
bool GSRender::GetFrustumCorners(const qvRenderCamera* camera, const qvRenderView* view, qvMathVec* origin,
                                 qvMathVec corners[4]) {
    if (!camera || !origin || !corners) {
        return false;
    }
    if (camera != frustumCamera || view != frustumView) {
        // A view's own far distance wins over the camera's far plane. For a distance of 100,
        // tanHalf 0.5 and aspect 2, the half height is 50 and the half width 100.
        const float farDistance = view ? view->farDistance : camera->farPlane;
        const float halfHeight = farDistance * camera->tanHalf;
        const float halfWidth = halfHeight * camera->aspect;
        const qvMathVec right = qvMathVec3Scale(camera->frame.row[0], halfWidth);
        const qvMathVec up = qvMathVec3Scale(camera->frame.row[1], halfHeight);
        // Row 2 of the frame points backwards, hence the minus sign.
        const qvMathVec ahead = qvMathVec3Scale(camera->frame.row[2], -farDistance);
        frustumCorners[0] = qvMathVec3Add(qvMathVec3Sub(ahead, right), up);
        frustumCorners[1] = qvMathVec3Add(qvMathVec3Add(ahead, right), up);
        frustumCorners[2] = qvMathVec3Sub(qvMathVec3Sub(ahead, right), up);
        frustumCorners[3] = qvMathVec3Sub(qvMathVec3Add(ahead, right), up);
        frustumOrigin = camera->Position();
        frustumCamera = camera;
        frustumView = view;
    }
    *origin = frustumOrigin;
    std::copy(frustumCorners, frustumCorners + 4, corners);
    return true;
}

void GSRender::PushOverlay(GOverlayScene scene, const GOverlayQuad& quad) {
    qvSysMutexLock lock(qvRenderGetLibrary().renderListMutex);
    // Any scene other than GOVERLAY_WORLD goes to the interface overlay. The new quad replaces the
    // one held, and the lock keeps quad and count in step for whoever takes the same mutex.
    GSRenderOverlayScene& target = scene == GOVERLAY_WORLD ? worldOverlay : interfaceOverlay;
    target.head = quad;
    ++target.pushCount;
}


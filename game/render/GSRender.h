#pragma once
// "Service : Render": configures and starts the render library, sizes the screen, and owns the two
// 2-D overlay scenes a mode's fade quad is pushed into. Drawing the scenes comes with the renderer;
// until then an overlay scene keeps the quad pushed last and counts the pushes.

#include <cstdint>

#include "frame/GFrameHost.h"
#include "frame/GService.h"
#include "qvRender/qvRenderHook.h"
#include "render/GSRenderConfig.h"

constexpr int32_t kDefaultScreenWidth = 640;   // when the settings give no resolution
constexpr int32_t kDefaultScreenHeight = 480;
constexpr uint32_t kRenderArenaSlack = 10240;  // bytes added to the library's own figure
// Context values the service's hook lists hand their hooks.
constexpr int32_t kVideoModeHookContext = 0;
constexpr int32_t kDetailLevelHookContext = 3;
constexpr int32_t kFrameHookContext = 4;

struct GSRenderOverlayScene {
    GOverlayQuad head;        // the batch at the head of the scene's render list
    uint32_t pushCount = 0;
};

class GSRender : public GService {
public:
    const char* GetName() override { return "Service : Render"; }
    // Configures the library for the game's window, gives it its arena and starts it; on success the
    // window takes the screen size. The game goes on without a device: the frames are then not drawn.
    bool Init(GApplication* app) override;
    void Term() override;

    // Puts the quad at the head of the scene's render list, under the render-list mutex.
    void PushOverlay(GOverlayScene scene, const GOverlayQuad& quad);

    // Hook lists: AddHook appends at the tail (a hook already listed stays where it is), RemoveHook
    // unlinks it, CallHooks calls each with the list's context in list order, stops at the first that
    // answers false and answers the last result (true for an empty list).
    static void AddHook(qvRenderHookList& list, qvRenderHook* hook);
    static void RemoveHook(qvRenderHookList& list, qvRenderHook* hook);
    static bool CallHooks(qvRenderHookList& list);
    qvRenderHookList videoModeHooks{kVideoModeHookContext, nullptr};      // after a video mode change
    qvRenderHookList detailLevelHooks{kDetailLevelHookContext, nullptr};  // after a detail level change
    qvRenderHookList frameHooks{kFrameHookContext, nullptr};              // once a frame

    GSRenderVideoSettings video;  // written by the configuration's video commands
    GSRenderOverlayScene interfaceOverlay;
    GSRenderOverlayScene worldOverlay;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;

private:
    uint8_t* arena = nullptr;
};

GSRender& GetRenderService();

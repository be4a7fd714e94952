#include "render/GSRender.h"

#include "frame/GSSys.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"

GSRender& GetRenderService() {
    static GSRender service;
    return service;
}

bool GSRender::Init(GApplication* app) {
    GService::Init(app);
    // Textures, states, materials, effect passes and the debug font join the device before the library starts.
    qvRenderInstallDeviceLayer();
    qvRenderInstallEffectLayer();
    qvRender& library = qvRenderGetLibrary();
    qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    video.window = g_qvSys.window;
    GSRenderConfigure(video, library.config, settings);
    const uint32_t arenaSize = library.GetMemorySize() + kRenderArenaSlack;
    arena = static_cast<uint8_t*>(qvMemAlloc(arenaSize));
    library.config.arenaStart = arena;
    library.config.arenaSize = arena ? arenaSize : 0;
    if (library.Init()) {
        screenWidth = settings.width;
        screenHeight = settings.height;
        GSSys::SetWindowSize(screenWidth, screenHeight, 1);
    }
    return true;
}

void GSRender::Term() {
    qvRender& library = qvRenderGetLibrary();
    library.Term();
    library.config.arenaStart = nullptr;
    library.config.arenaSize = 0;
    qvMemFree(arena);
    arena = nullptr;
    GService::Term();
}

void GSRender::PushOverlay(GOverlayScene scene, const GOverlayQuad& quad) {
    qvSysMutexLock lock(qvRenderGetLibrary().renderListMutex);
    GSRenderOverlayScene& target = scene == GOVERLAY_WORLD ? worldOverlay : interfaceOverlay;
    target.head = quad;
    ++target.pushCount;
}

void GSRender::AddHook(qvRenderHookList& list, qvRenderHook* hook) {
    if (!hook) {
        return;
    }
    qvRenderHook** link = &list.head;
    for (; *link; link = &(*link)->next) {
        if (*link == hook) {
            return;  // listed twice, the list would loop
        }
    }
    hook->next = nullptr;
    *link = hook;
}

void GSRender::RemoveHook(qvRenderHookList& list, qvRenderHook* hook) {
    for (qvRenderHook** link = &list.head; *link; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            hook->next = nullptr;
            return;
        }
    }
}

bool GSRender::CallHooks(qvRenderHookList& list) {
    bool result = true;
    for (qvRenderHook* hook = list.head; hook && result;) {
        qvRenderHook* next = hook->next;  // a hook may leave the list while it is called
        result = hook->OnHook(list.context);
        hook = next;
    }
    return result;
}

#include "frame/GSSys.h"

#include <cstdio>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "window/Window.h"
#include "qvString/qvString.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr size_t kWindowFailureSize = 256;
constexpr uint8_t kLogErrorsAndWarnings = (1u << QV_LOG_ERROR) | (1u << QV_LOG_WARNING);
GSSys::ActivationHooks g_hooks;
char g_windowFailure[kWindowFailureSize] = "";
}  // namespace

const char* GSSys::WindowFailure() { return g_windowFailure; }

bool GSSys::Init(GApplication* app) {
    qvLogChannel* channel = g_qvLogApplicationChannel;
    g_qvSys.logChannel = channel;
    g_qvString.logChannel = channel;
    g_gameLibrary.logChannel = channel;
    // What went wrong is said from the start: a refused file, a full table. Info and debug lines pass
    // only to a connected console, which reads every level.
    channel->levelMask = kLogErrorsAndWarnings;
    GService::Init(app);
    g_qvSys.blockSystemKeys = false;  // the game leaves the system keys alone
    g_windowFailure[0] = '\0';
    g_qvSys.Init();
    WindowSetCaption(g_qvSys.window, kGameCaption);
    g_qvSys.onActivate = OnActivate;
    // A game nobody can see or close is a failed start, not a game that runs on (qvSys keeps status 4).
    if (g_qvSys.createWindow && !g_qvSys.window) {
        snprintf(g_windowFailure, sizeof g_windowFailure, "%s", WindowLastError());
        QV_LOG_ERR(g_gameLibrary, "GSSys::Init: no window: %s", g_windowFailure);
        return false;
    }
    return true;
}

void GSSys::Update(float, float) { qvSysPumpMessages(); }

// The window goes with the service that opened it, so that a later start in the same process opens
// its own.
void GSSys::Term() {
    GService::Term();
    g_qvSys.Term();
    WindowDestroy(g_qvSys.window);
    g_qvSys.window = nullptr;
}

void GSSys::SetWindowSize(int32_t width, int32_t height, int32_t) {
    g_qvSys.clientWidth = width;
    g_qvSys.clientHeight = height;
    WindowSetClientSize(g_qvSys.window, width, height);
}

void GSSys::SetActivationHooks(const ActivationHooks& hooks) { g_hooks = hooks; }

void GSSys::OnActivate(bool active) {
    int32_t width = 0;
    int32_t height = 0;
    if (active && g_hooks.windowedBackBufferSize && g_hooks.windowedBackBufferSize(&width, &height)) {
        SetWindowSize(width, height, 1);
    }
    const GApplication* app = GetApplication();
    const bool quitting = app && app->quit.load();
    if (!quitting && g_hooks.setFirstMouseAcquired) {
        g_hooks.setFirstMouseAcquired(active);
    }
}

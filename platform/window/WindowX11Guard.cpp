// The X11 watch of the window. libX11 is the one SDL loaded; nothing here links it.

#include "window/WindowX11Guard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadDrawable = 9;

Window g_xWindow = 0;
std::atomic<bool> g_lost{false};
void (*g_onLost)() = nullptr;
ErrorHandler g_previous = nullptr;
bool g_installed = false;

void Lose() {
    if (!g_lost.exchange(true) && g_onLost) {
        g_onLost();
    }
}

// A bad window or drawable that names the window, or any error once it is gone (the drawing of the
// frame under way, the GL context's buffers), is the window's loss; the others are not ours to judge
// (a live window's harmless errors among them).
int OnXError(Display* display, XErrorEvent* error) {
    const bool namesWindow = g_xWindow != 0 && error->resourceid == g_xWindow &&
                             (error->error_code == kBadWindow || error->error_code == kBadDrawable);
    if (namesWindow || g_lost) {
        Lose();
        return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

SetErrorHandler FindSetErrorHandler() {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler")) : nullptr;
}

#endif

}  // namespace

void WindowX11GuardStart(SDL_Window* window, void (*onLost)()) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    g_xWindow = info.info.x11.window;
    g_lost = false;
    g_onLost = onLost;
    if (!g_installed) {
        if (const SetErrorHandler set = FindSetErrorHandler()) {
            g_previous = set(OnXError);
            g_installed = true;
        }
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
    (void)window;
    (void)onLost;
#endif
}

void WindowX11GuardEvent(const void* sdlSysWmMessage) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const auto* message = static_cast<const SDL_SysWMmsg*>(sdlSysWmMessage);
    if (g_xWindow == 0 || !message || message->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == g_xWindow) {
        Lose();
    }
#else
    (void)sdlSysWmMessage;
#endif
}

bool WindowX11GuardLost() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return g_lost;
#else
    return false;
#endif
}

void WindowX11GuardStop() {
#if defined(SDL_VIDEO_DRIVER_X11)
    g_xWindow = 0;
    g_onLost = nullptr;
#endif
}

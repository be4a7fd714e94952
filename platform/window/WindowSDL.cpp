// The window over SDL2: one window, a small queue of translated messages, and the signals that close it.

#include <SDL.h>
#include <signal.h>
#if defined(MRV_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/Window.h"
#include "window/WindowNative.h"
#include "window/WindowX11Guard.h"

namespace {

// One SDL event gives at most a text event's 32 characters or a key or focus pair; the messages the
// game posts itself (the quit) take the rest.
constexpr int kPendingCapacity = 40;
constexpr int kHandledSignals[] = {SIGTERM, SIGINT};
constexpr int kHandledSignalCount = sizeof kHandledSignals / sizeof kHandledSignals[0];
constexpr const char* kMouseExclusiveKey = "mrv.mouseExclusive";  // window data: the mouse asked held
// A display's reset after its last client left takes some milliseconds; the waits grow from 50 ms to
// 400 ms, 1.8 s in all, before a display counts as not answering.
constexpr int kVideoStartAttempts = 9;
constexpr int kVideoRetryDelayMs = 50;
constexpr size_t kWindowErrorSize = 256;

struct PendingQueue {
    WindowMessage items[kPendingCapacity];
    int head = 0;
    int count = 0;
};

bool g_systemStarted = false;
char g_videoFailure[kWindowErrorSize] = "";  // the last failed start of the video, with its reason
int g_videoRetries = 0;                      // starts that needed more than one attempt, in attempts
SDL_Window* g_window = nullptr;
PendingQueue g_pending;
// Set by the close signals' handler, on whichever thread the signal lands.
std::atomic<int> g_closeRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
struct sigaction g_previousActions[kHandledSignalCount];
bool g_signalsInstalled = false;
bool g_signalsKeptForProcess = false;  // installed by WindowCatchCloseSignals: never put back

WindowHandle ToHandle(SDL_Window* window) { return reinterpret_cast<WindowHandle>(window); }
SDL_Window* ToSDL(WindowHandle window) { return reinterpret_cast<SDL_Window*>(window); }

bool PushFor(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (g_pending.count == kPendingCapacity) {
        return false;
    }
    WindowMessage& slot = g_pending.items[(g_pending.head + g_pending.count) % kPendingCapacity];
    slot.window = window;
    slot.message = message;
    slot.wparam = wparam;
    slot.lparam = lparam;
    ++g_pending.count;
    return true;
}

bool Push(uint32_t message, uint64_t wparam, int64_t lparam) {
    return PushFor(ToHandle(g_window), message, wparam, lparam);
}

bool Pop(WindowMessage* out) {
    if (g_pending.count == 0) {
        return false;
    }
    *out = g_pending.items[g_pending.head];
    g_pending.head = (g_pending.head + 1) % kPendingCapacity;
    --g_pending.count;
    return true;
}

void OnCloseSignal(int) { g_closeRequested = 1; }

void InstallSignalHandlers() {
    if (g_signalsInstalled) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kHandledSignalCount; ++i) {
        sigaction(kHandledSignals[i], &action, &g_previousActions[i]);
    }
    g_signalsInstalled = true;
}

void RestoreSignalHandlers() {
    if (!g_signalsInstalled || g_signalsKeptForProcess) {
        return;
    }
    for (int i = 0; i < kHandledSignalCount; ++i) {
        sigaction(kHandledSignals[i], &g_previousActions[i], nullptr);
    }
    g_signalsInstalled = false;
}

// Drivers without a window manager never report focus.
bool DriverHasNoFocus(const char* driver) {
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

uint32_t KeyOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE: return kWindowKeyEscape;
    case SDLK_TAB: return kWindowKeyTab;
    case SDLK_LGUI: return kWindowKeyLeftSuper;
    case SDLK_RGUI: return kWindowKeyRightSuper;
    default: return kWindowKeyOther;
    }
}

// The characters a key down also types, as the system's key translation gives them.
uint32_t ControlCharacterOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    default: return 0;
    }
}

int64_t ModifiersOf(uint16_t mod) {
    int64_t bits = 0;
    if (mod & KMOD_CTRL) {
        bits |= kWindowModControl;
    }
    if (mod & KMOD_ALT) {
        bits |= kWindowModAlt;
    }
    return bits;
}

// Pushes one character message per code point; malformed bytes are skipped.
void PushText(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    while (p < end) {
        uint32_t code = *p;
        int extra = 0;
        if (code >= 0xF0 && code < 0xF8) {
            code &= 0x07;
            extra = 3;
        } else if (code >= 0xE0) {
            code &= 0x0F;
            extra = 2;
        } else if (code >= 0xC0) {
            code &= 0x1F;
            extra = 1;
        } else if (code >= 0x80) {
            ++p;
            continue;
        }
        ++p;
        bool valid = (end - p) >= extra;
        for (int i = 0; valid && i < extra; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (!valid) {
            continue;
        }
        p += extra;
        Push(kWindowMsgChar, code, 0);
    }
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED: Push(kWindowMsgSize, kWindowSizeMinimised, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED: Push(kWindowMsgSize, kWindowSizeMaximised, 0); break;
    case SDL_WINDOWEVENT_RESTORED: Push(kWindowMsgSize, kWindowSizeRestored, 0); break;
    // A size given by the player or the window manager: the end of a sizing, as the game sees it.
    // Sizes the game sets itself come back as SIZE_CHANGED and are not reported.
    case SDL_WINDOWEVENT_RESIZED: Push(kWindowMsgExitSizeMove, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Push(kWindowMsgActivateApp, 1, 0);
        Push(kWindowMsgSetFocus, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Push(kWindowMsgActivateApp, 0, 0);
        Push(kWindowMsgKillFocus, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE: Push(kWindowMsgClose, 0, 0); break;
    default: break;
    }
}

void Translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: Push(kWindowMsgClose, 0, 0); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        Push(kWindowMsgKeyDown, KeyOf(key.sym), ModifiersOf(key.mod));
        if (const uint32_t c = ControlCharacterOf(key.sym)) {
            Push(kWindowMsgChar, c, 0);
        }
        break;
    }
    case SDL_KEYUP: Push(kWindowMsgKeyUp, KeyOf(event.key.keysym.sym), ModifiersOf(event.key.keysym.mod)); break;
    case SDL_TEXTINPUT: PushText(event.text.text); break;
    case SDL_SYSWMEVENT: WindowX11GuardEvent(event.syswm.msg); break;
    default: break;
    }
}

bool DisplayBounds(SDL_Rect* bounds) {
    const int display = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
    return SDL_GetDisplayBounds(display < 0 ? 0 : display, bounds) == 0;
}

// Top-left corner that centres a client area on the desktop, rounded toward zero.
void CentredPosition(int32_t width, int32_t height, int* x, int* y) {
    SDL_Rect bounds{0, 0, 0, 0};
    if (!DisplayBounds(&bounds)) {
        *x = SDL_WINDOWPOS_CENTERED;
        *y = SDL_WINDOWPOS_CENTERED;
        return;
    }
    *x = bounds.x + (bounds.w - width) / 2;
    *y = bounds.y + (bounds.h - height) / 2;
}

// The graphics layer draws into the window with OpenGL, which must be asked for when the window is
// made. A system without OpenGL still gets a window; the graphics check then stops the game.
SDL_Window* CreateDrawableWindow(const char* caption, int x, int y, int width, int height, uint32_t flags) {
    {
#if defined(MRV_SANITIZE_ADDRESS)
        // The system's OpenGL loader keeps allocations it never frees; they are not ours to report.
        __lsan::ScopedDisabler systemAllocations;
#endif
        if (SDL_Window* window = SDL_CreateWindow(caption, x, y, width, height, flags | SDL_WINDOW_OPENGL)) {
            return window;
        }
    }
    return SDL_CreateWindow(caption, x, y, width, height, flags);
}

bool Named(const char* variable) {
    const char* value = getenv(variable);
    return value && value[0];
}

// SDL answers "offscreen" by itself when every display driver failed.
bool FellBackToHeadless() {
    if (Named("SDL_VIDEODRIVER") || !DriverHasNoFocus(SDL_GetCurrentVideoDriver())) {
        return false;
    }
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
}

bool WritesToConsole() {
    const char* driver = g_systemStarted ? SDL_GetCurrentVideoDriver() : getenv("SDL_VIDEODRIVER");
    return DriverHasNoFocus(driver);
}

void WriteToStderr(const char* caption, const char* text) {
    const size_t length = strlen(text);
    const bool endsWithBreak = length > 0 && text[length - 1] == '\n';
    if (caption && caption[0]) {
        fprintf(stderr, "%s: %s%s", caption, text, endsWithBreak ? "" : "\n");
    } else {
        fprintf(stderr, "%s%s", text, endsWithBreak ? "" : "\n");
    }
}

// One start of SDL's video; false, with SDL's error set, when it failed or fell back to a headless
// driver while a display is named.
bool StartVideoOnce() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    if (FellBackToHeadless()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        const char* display = getenv("WAYLAND_DISPLAY");
        SDL_SetError("the display \"%s\" cannot be opened", display && display[0] ? display : getenv("DISPLAY"));
        return false;
    }
    return true;
}

// An X display named and no Wayland one: SDL is asked for X11 alone. Its other drivers would only
// fail after it (the Wayland one saying on stderr that XDG_RUNTIME_DIR is not set, which is no fault
// here) and end on the headless driver.
void PreferX11WhereOnlyXIsNamed() {
    if (!Named("SDL_VIDEODRIVER") && Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
}

// The failure kept for WindowVideoStartFailure: SDL's reason, cut short when it is long, so that the
// system error and the attempt count always reach the end of the message.
void RecordVideoFailure(const char* reason, int systemError, int attempt) {
    char tail[kWindowErrorSize / 2];
    snprintf(tail, sizeof tail, "%s%s (attempt %d of %d)", systemError ? "; system: " : "",
             systemError ? strerror(systemError) : "", attempt, kVideoStartAttempts);
    const size_t tailLength = strlen(tail);
    const size_t room = sizeof g_videoFailure - 1 - tailLength;
    const size_t reasonLength = reason ? strnlen(reason, room) : 0;
    memcpy(g_videoFailure, reason ? reason : "", reasonLength);
    memcpy(g_videoFailure + reasonLength, tail, tailLength + 1);
}

}  // namespace

bool WindowNativeInitVideo() {
    // The window layer turns SIGTERM and SIGINT into a close itself, and closing the window must
    // reach the game as a close, not as the end of the event loop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    PreferX11WhereOnlyXIsNamed();
    // An X server resets when its last client leaves (a check that opened and closed the display, a
    // tool polling it), and refuses the connections that come during the reset: each start that
    // fails is tried again a little later. A display that is not there fails every time.
    bool started = false;
    for (int attempt = 1; attempt <= kVideoStartAttempts && !started; ++attempt) {
        errno = 0;
        started = StartVideoOnce();
        if (!started) {
            const int systemError = errno;
            RecordVideoFailure(SDL_GetError(), systemError, attempt);
            if (attempt < kVideoStartAttempts) {
                SDL_Delay(static_cast<uint32_t>(kVideoRetryDelayMs * attempt));
            }
            SDL_SetError("%s", g_videoFailure);
        } else if (attempt > 1) {
            g_videoRetries += attempt - 1;
        }
    }
    if (!started) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "offscreen") == 0) {
        // Without a display the GL context is Mesa's software rasteriser. Its worker threads cost more
        // in hand-offs than they win on frames of the game's size, and with no screen to keep up with
        // the frame is rasterised on the drawing thread. The same pixels either way; a value the user
        // set stays. Read when the GL driver starts, which is after this, at the first context.
        setenv("LP_NUM_THREADS", "0", 0);
    }
    return true;
}

int WindowVideoStartRetries() { return g_videoRetries; }

const char* WindowVideoStartFailure() { return g_videoFailure; }

// The display's connection is a socket the X library writes to: a server that resets or goes away
// under a write would end the process with SIGPIPE, where a failed write lets a start be tried again
// and a running game report the lost display. A handler the program installed itself stays.
namespace {
void KeepLostDisplayFromEndingTheProcess() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        signal(SIGPIPE, SIG_IGN);
    }
}
}  // namespace

bool WindowSystemInit() {
    KeepLostDisplayFromEndingTheProcess();
    if (g_systemStarted) {
        return true;
    }
    if (!WindowNativeInitVideo()) {
        return false;
    }
    g_systemStarted = true;
    return true;
}

WindowHandle WindowCreate(const WindowDesc& desc) {
    if (g_window) {
        SDL_SetError("the window already exists");
        return nullptr;
    }
    if (!WindowSystemInit()) {
        return nullptr;
    }
    int x = 0;
    int y = 0;
    CentredPosition(desc.clientWidth, desc.clientHeight, &x, &y);
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (desc.topmost) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    g_window = CreateDrawableWindow(desc.caption ? desc.caption : "", x, y, desc.clientWidth, desc.clientHeight, flags);
    if (!g_window) {
        return nullptr;
    }
    g_pending = PendingQueue{};
    InstallSignalHandlers();  // a close requested before the window stays requested
    // Destroyed by the window manager or another client: the game ends as when the player closes it.
    WindowX11GuardStart(g_window, [] { g_closeRequested = 1; });
    SDL_ShowWindow(g_window);
    // The game-mode loop waits until the window is the active application. Drivers without a window
    // manager (offscreen, dummy) never send focus, so there the window is active once shown.
    if (DriverHasNoFocus(SDL_GetCurrentVideoDriver())) {
        Push(kWindowMsgActivateApp, 1, 0);
        Push(kWindowMsgSetFocus, 0, 0);
    }
    return ToHandle(g_window);
}

void WindowDestroy(WindowHandle window) {
    if (!window || ToSDL(window) != g_window) {
        return;
    }
    // A window the display destroyed already goes the same way: the errors of SDL's calls on it are
    // swallowed by the guard.
    SDL_DestroyWindow(g_window);
    WindowX11GuardStop();
    g_window = nullptr;
    g_pending = PendingQueue{};
    RestoreSignalHandlers();
    g_closeRequested = 0;
}

bool WindowSetCaption(WindowHandle window, const char* caption) {
    if (!window) {
        return false;
    }
    SDL_SetWindowTitle(ToSDL(window), caption ? caption : "");
    return true;
}

const char* WindowGetCaption(WindowHandle window) { return window ? SDL_GetWindowTitle(ToSDL(window)) : ""; }

bool WindowSetClientSize(WindowHandle window, int32_t width, int32_t height) {
    if (!window || width <= 0 || height <= 0) {
        return false;
    }
    SDL_SetWindowSize(ToSDL(window), width, height);
    int x = 0;
    int y = 0;
    CentredPosition(width, height, &x, &y);
    SDL_SetWindowPosition(ToSDL(window), x, y);
    return true;
}

bool WindowGetClientSize(WindowHandle window, int32_t* width, int32_t* height) {
    if (!window) {
        return false;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(ToSDL(window), &w, &h);
    *width = w;
    *height = h;
    return true;
}

bool WindowGetMousePosition(WindowHandle window, float* x, float* y) {
    if (!window) {
        return false;
    }
    int mx = 0;
    int my = 0;
    SDL_GetMouseState(&mx, &my);  // relative to the window that has the mouse focus: ours
    *x = static_cast<float>(mx);
    *y = static_cast<float>(my);
    return true;
}

bool WindowMoveMouse(WindowHandle window, int32_t x, int32_t y) {
    if (!window) {
        return false;
    }
    SDL_WarpMouseInWindow(ToSDL(window), x, y);
    return true;
}

void WindowShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool WindowGrabKeyboard(WindowHandle window, bool grab) {
    if (!window) {
        return false;
    }
    SDL_SetWindowKeyboardGrab(ToSDL(window), grab ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool WindowSetMouseExclusive(WindowHandle window, bool exclusive) {
    if (!window) {
        return false;
    }
    SDL_Window* sdl = ToSDL(window);
    SDL_SetWindowData(sdl, kMouseExclusiveKey, exclusive ? sdl : nullptr);
    SDL_SetWindowMouseGrab(sdl, exclusive ? SDL_TRUE : SDL_FALSE);
    // A driver without relative motion (the offscreen one) keeps the grab alone.
    SDL_SetRelativeMouseMode(exclusive ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool WindowMouseExclusive(WindowHandle window) {
    return window && SDL_GetWindowData(ToSDL(window), kMouseExclusiveKey) != nullptr;
}

const char* WindowDriverName() {
    const char* driver = g_systemStarted ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver ? driver : "";
}

const char* WindowLastError() { return SDL_GetError(); }

bool WindowPeekMessage(WindowMessage* out) {
    if (Pop(out)) {
        return true;
    }
    if (g_closeRequested) {
        g_closeRequested = 0;
        *out = WindowMessage{ToHandle(g_window), kWindowMsgClose, 0, 0};
        return true;
    }
    if (!g_systemStarted) {
        return false;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Translate(event);
        if (Pop(out)) {
            return true;
        }
    }
    return false;
}

bool WindowPostMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return PushFor(window, message, wparam, lparam);
}

void WindowRequestClose() { g_closeRequested = 1; }

void WindowCatchCloseSignals() {
    InstallSignalHandlers();
    g_signalsKeptForProcess = true;
}

bool WindowIsCloseRequested() { return g_closeRequested != 0; }

namespace {

// A box is modal: its loop waits for the player alone. SIGTERM and SIGINT end the program while it
// shows, as they end it everywhere else; the box is only ever shown for a failure, so the exit code
// is the failure's.
constexpr int kBoxSignalExitCode = 1;

void OnSignalUnderBox(int) { _exit(kBoxSignalExitCode); }

class SignalsEndTheProgram {
public:
    SignalsEndTheProgram() {
        struct sigaction action {};
        action.sa_handler = OnSignalUnderBox;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kHandledSignalCount; ++i) {
            sigaction(kHandledSignals[i], &action, &previous[i]);
        }
    }
    ~SignalsEndTheProgram() {
        for (int i = 0; i < kHandledSignalCount; ++i) {
            sigaction(kHandledSignals[i], &previous[i], nullptr);
        }
    }
    SignalsEndTheProgram(const SignalsEndTheProgram&) = delete;
    SignalsEndTheProgram& operator=(const SignalsEndTheProgram&) = delete;

private:
    struct sigaction previous[kHandledSignalCount];
};

}  // namespace

void WindowMessageBox(WindowHandle owner, const char* caption, const char* text) {
    if (!text) {
        text = "";
    }
    // A close asked for already (a signal during the start) is not held up by a box.
    if (WritesToConsole() || g_closeRequested) {
        WriteToStderr(caption, text);
        return;
    }
    SignalsEndTheProgram signalsEnd;
    if (g_closeRequested ||
        SDL_ShowSimpleMessageBox(0, caption ? caption : "", text, owner ? ToSDL(owner) : nullptr) != 0) {
        WriteToStderr(caption, text);
    }
}

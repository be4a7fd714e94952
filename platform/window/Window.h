#pragma once
// The program's one window: create, caption, client size, keyboard grab, and the pump that turns the
// window system's events into window messages for the system library's window procedure.
// Without a display the SDL "offscreen" driver gives a real window that nobody sees.

#include <cstdint>

struct WindowNative;
using WindowHandle = WindowNative*;

// Window messages. The numbers are the ones the game's message filters test (a character is 0x102).
enum WindowMessageId : uint32_t {
    kWindowMsgNull = 0x0000,
    kWindowMsgDestroy = 0x0002,
    kWindowMsgSize = 0x0005,        // wparam: a WindowSizeKind
    kWindowMsgSetFocus = 0x0007,
    kWindowMsgKillFocus = 0x0008,
    kWindowMsgClose = 0x0010,
    kWindowMsgQuit = 0x0012,        // wparam: the exit code
    kWindowMsgActivateApp = 0x001C, // wparam: 1 active, 0 inactive
    kWindowMsgKeyDown = 0x0100,     // wparam: a WindowKey, lparam: WindowModifier bits
    kWindowMsgKeyUp = 0x0101,
    kWindowMsgChar = 0x0102,        // wparam: the character's code point
    kWindowMsgExitSizeMove = 0x0232,
};

enum WindowSizeKind : uint32_t {
    kWindowSizeRestored = 0,
    kWindowSizeMinimised = 1,
    kWindowSizeMaximised = 2,
};

// The keys the system-key block cares about; every other key is kWindowKeyOther.
enum WindowKey : uint32_t {
    kWindowKeyOther = 0,
    kWindowKeyEscape = 1,
    kWindowKeyTab = 2,
    kWindowKeyLeftSuper = 3,
    kWindowKeyRightSuper = 4,
};

enum WindowModifier : uint32_t {
    kWindowModControl = 1u << 0,
    kWindowModAlt = 1u << 1,
};

struct WindowMessage {
    WindowHandle window = nullptr;
    uint32_t message = kWindowMsgNull;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

struct WindowDesc {
    const char* caption = "";
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    bool topmost = false;
};

// Starts the window system; false when there is none (WindowLastError tells why). A write to a lost
// display (or any closed pipe) fails instead of ending the process, unless SIGPIPE has a handler.
bool WindowSystemInit();
// Creates and shows the window centred on the desktop; null on failure. From here on SIGTERM and
// SIGINT become a close message on the next pump, as when the player closes the window.
WindowHandle WindowCreate(const WindowDesc& desc);
// Accepts null; puts back the signal handlers the window installed (not those of
// WindowCatchCloseSignals).
void WindowDestroy(WindowHandle window);
// For the program's first moment: from here to the end of the process SIGTERM and SIGINT become a
// close request, kept until a pump takes it, so a signal before the window exists is not lost.
void WindowCatchCloseSignals();
// A close is waiting (a signal or WindowRequestClose); it stays for the next pump.
bool WindowIsCloseRequested();
bool WindowSetCaption(WindowHandle window, const char* caption);
const char* WindowGetCaption(WindowHandle window);  // "" without a window
// Gives the window a client area of width x height, centred on the desktop.
bool WindowSetClientSize(WindowHandle window, int32_t width, int32_t height);
bool WindowGetClientSize(WindowHandle window, int32_t* width, int32_t* height);
// The mouse over the window in client pixels; false without a window.
bool WindowGetMousePosition(WindowHandle window, float* x, float* y);
// Moves the mouse to client pixels (x, y) of the window; the motion reaches the event queue as a
// player's would. False without a window.
bool WindowMoveMouse(WindowHandle window, int32_t x, int32_t y);
// Shows or hides the system's mouse cursor.
void WindowShowCursor(bool show);
// Keeps the system's own shortcuts (task switching, the super keys) inside the window.
bool WindowGrabKeyboard(WindowHandle window, bool grab);
// The mouse held by the window: kept inside it, its cursor hidden, reporting motion without bounds
// (exclusive); or given back to the desktop (shared). False without a window.
bool WindowSetMouseExclusive(WindowHandle window, bool exclusive);
// Whether the window was last asked to hold the mouse (the system grants the grab only while the
// window has the focus).
bool WindowMouseExclusive(WindowHandle window);
// The driver's name ("x11", "wayland", "offscreen" ...), "" before WindowSystemInit.
const char* WindowDriverName();
const char* WindowLastError();
// The attempts beyond the first that starting the window system needed so far (an X server that was
// resetting), and the reason the last failed attempt gave ("" when none failed).
int WindowVideoStartRetries();
const char* WindowVideoStartFailure();

// Removes one pending message; false when none is pending.
bool WindowPeekMessage(WindowMessage* out);
// Queues a message for the next WindowPeekMessage (the quit message the window procedure posts).
bool WindowPostMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);
// Asks for a close on the next pump; safe inside a signal handler.
void WindowRequestClose();

// A modal box with an OK button. Without a display (or under the offscreen or dummy driver) the
// caption and text go to stderr instead.
void WindowMessageBox(WindowHandle owner, const char* caption, const char* text);

#include "qvSys/qvSys.h"

#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "sys/SysInfo.h"

namespace {

// Errors shown without a debugger appear over the main window.
void ShowMessageBox(const char* text) { WindowMessageBox(g_qvSys.window, "", text); }

bool g_keyboardHook = false;        // the system keys are held by the window
bool g_dropTranslatedChar = false;  // the character typed by a swallowed key is swallowed too

void Call(void (*callback)()) {
    if (callback) {
        callback();
    }
}

void Call(void (*callback)(bool), bool value) {
    if (callback) {
        callback(value);
    }
}

// Sets a state byte and reports the change; false when the byte already had the value.
bool Change(bool& state, bool value, void (*callback)(bool)) {
    if (state == value) {
        return false;
    }
    state = value;
    Call(callback, value);
    return true;
}

void OnSize(qvSys& sys, uint64_t kind) {
    switch (kind) {
    case kWindowSizeMinimised:
        Change(sys.minimised, true, sys.onMinimise);
        Change(sys.maximised, false, sys.onMaximise);
        break;
    case kWindowSizeMaximised:
        Change(sys.minimised, false, sys.onMinimise);
        Change(sys.maximised, true, sys.onMaximise);
        Call(sys.onSizeChanged);
        break;
    case kWindowSizeRestored:
        if (Change(sys.maximised, false, sys.onMaximise) || Change(sys.minimised, false, sys.onMinimise)) {
            Call(sys.onSizeChanged);
        }
        break;
    default:
        break;
    }
}

bool HasTranslatedChar(uint64_t key) { return key == kWindowKeyEscape || key == kWindowKeyTab; }

// The keyboard hook: keys it swallows never reach the window procedure.
bool HookSwallows(const WindowMessage& message) {
    if (message.message == kWindowMsgChar && g_dropTranslatedChar) {
        g_dropTranslatedChar = false;
        return true;
    }
    if (!g_keyboardHook || (message.message != kWindowMsgKeyDown && message.message != kWindowMsgKeyUp)) {
        return false;
    }
    const bool control = (message.lparam & kWindowModControl) != 0;
    const bool alt = (message.lparam & kWindowModAlt) != 0;
    if (!qvSysHookSwallowsKey(kSysHookActionCode, static_cast<uint32_t>(message.wparam), control, alt)) {
        return false;
    }
    g_dropTranslatedChar = message.message == kWindowMsgKeyDown && HasTranslatedChar(message.wparam);
    return true;
}

}  // namespace

qvSys g_qvSys;

qvSys::qvSys() : qvLibrary("qvSys", 1, 13, 0, "May 10 2007", "17:10:47") {
    qvSysSetMessageBoxSink(ShowMessageBox);
}

bool qvSys::Init() {
    if (status != kSysStatusOk) {
        return false;
    }
    // The window lives until the process ends: a library started again after Term keeps the one it made.
    const bool needsWindow = createWindow && !window;
    if (!qvSysRegisterWindowClass() || (needsWindow && !qvSysCreateWindow())) {
        status = kSysStatusNoWindow;
        QV_LOG_ERR(*this, "qvSys::Init: no window: %s", WindowLastError());
    }
    // The clock starts even without a window: every log line and the timer read it.
    qvSysClockRestart();
    clockFrequency = qvSysClockFrequency();
    clockStart = qvSysClockStart();
    if (status != kSysStatusOk) {
        return false;
    }
    qvSysBlockSystemKeys();
    initialised = true;
    return true;
}

void qvSys::Term() {
    initialised = false;
    qvSysUnblockSystemKeys();
}

bool qvSysRegisterWindowClass() { return WindowSystemInit(); }

bool qvSysCreateWindow() {
    WindowDesc desc;
    desc.caption = kSysWindowClassName;  // provisional: the host sets the game's caption
    desc.clientWidth = g_qvSys.clientWidth;
    desc.clientHeight = g_qvSys.clientHeight;
    desc.topmost = g_qvSys.topmost;
    g_qvSys.window = WindowCreate(desc);
    return g_qvSys.window != nullptr;
}

int64_t qvSysWindowProc(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
    qvSys& sys = g_qvSys;
    if (sys.messageFilter) {
        int64_t result = 0;
        if (sys.messageFilter(window, message, wparam, lparam, &result)) {
            return result;
        }
    }
    switch (message) {
    case kWindowMsgDestroy:
        WindowPostMessage(window, kWindowMsgQuit, 0, 0);
        break;
    case kWindowMsgSize:
        OnSize(sys, wparam);
        break;
    case kWindowMsgExitSizeMove:
        Call(sys.onSizeChanged);
        break;
    case kWindowMsgSetFocus:
        Change(sys.focused, true, sys.onFocus);
        break;
    case kWindowMsgKillFocus:
        Change(sys.focused, false, sys.onFocus);
        break;
    case kWindowMsgClose:
        Call(sys.onClose);  // the window stays: closing is the game's decision
        break;
    case kWindowMsgActivateApp:
        Change(sys.active, wparam == 1, sys.onActivate);
        break;
    default:
        // Nothing else needs the system's default handling here. The screen saver and monitor power
        // saving stay off while the window system runs, as the game wants.
        break;
    }
    return 0;
}

int32_t qvSysPumpOneMessage() {
    WindowMessage message;
    if (!WindowPeekMessage(&message)) {
        return 0;
    }
    if (!HookSwallows(message)) {
        qvSysWindowProc(message.window, message.message, message.wparam, message.lparam);
    }
    return message.message == kWindowMsgQuit ? 2 : 1;
}

void qvSysPumpMessages() {
    while (qvSysPumpOneMessage() != 0) {
    }
}

void qvSysBlockSystemKeys() {
    if (!g_qvSys.blockSystemKeys || g_keyboardHook) {
        return;
    }
    g_keyboardHook = WindowGrabKeyboard(g_qvSys.window, true);
}

void qvSysUnblockSystemKeys() {
    qvSysPumpMessages();
    if (!g_qvSys.blockSystemKeys || !g_keyboardHook) {
        return;
    }
    WindowGrabKeyboard(g_qvSys.window, false);
    g_keyboardHook = false;
    g_dropTranslatedChar = false;
}

bool qvSysSystemKeysBlocked() { return g_keyboardHook; }

bool qvSysHookSwallowsKey(int32_t code, uint32_t key, bool controlDown, bool altDown) {
    if (code != kSysHookActionCode) {
        return false;
    }
    switch (key) {
    case kWindowKeyEscape: return controlDown || altDown;
    case kWindowKeyTab: return altDown;
    case kWindowKeyLeftSuper:
    case kWindowKeyRightSuper: return true;
    default: return false;
    }
}

int32_t qvSysGetLanguage() { return SysGetLanguage(); }

#pragma once
// The system library: the main window and its window procedure, the message pump, the system-key
// block, the system language and the clock start. One global object, g_qvSys, configured by its host
// (the Sys service) before Init. The heap lock lives with the heaps (qvMemMaster), set up statically.

#include <cstdint>

#include "qvSys/qvSysLibrary.h"
#include "window/Window.h"

constexpr int32_t kSysStatusOk = 0;
constexpr int32_t kSysStatusNoWindow = 4;  // the window system or the window could not be made
constexpr const char* kSysWindowClassName = "Halvern Applications";

// Answers whether it handled the message; the result it writes is then the procedure's result.
using qvSysMessageFilter = bool (*)(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                    int64_t* result);

class qvSys : public qvLibrary {
public:
    qvSys();
    bool Init() override;  // nothing when the status is not 0
    void Term() override;

    WindowHandle window = nullptr;
    bool focused = false;
    bool minimised = false;
    bool maximised = false;
    bool active = false;  // the window is the active application; the game-mode loop waits for it

    void (*onClose)() = nullptr;
    void (*onFocus)(bool gained) = nullptr;
    void (*onMinimise)(bool on) = nullptr;
    void (*onMaximise)(bool on) = nullptr;
    void (*onActivate)(bool active) = nullptr;
    void (*onSizeChanged)() = nullptr;
    qvSysMessageFilter messageFilter = nullptr;

    bool createWindow = true;
    bool topmost = false;
    bool blockSystemKeys = false;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    int32_t status = kSysStatusOk;

    int64_t clockFrequency = 0;
    int64_t clockStart = 0;
};

extern qvSys g_qvSys;

// Starts the window system (the class registration of other systems).
bool qvSysRegisterWindowClass();
// Makes the window from the object's size, topmost byte and a provisional caption.
bool qvSysCreateWindow();
int64_t qvSysWindowProc(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// Removes and dispatches every pending message.
void qvSysPumpMessages();
// 0 when no message was pending, 1 when one was dispatched, 2 when it was the quit message.
int32_t qvSysPumpOneMessage();

// With the block-system-keys byte set: keeps task switching and the super keys inside the game.
void qvSysBlockSystemKeys();
void qvSysUnblockSystemKeys();
bool qvSysSystemKeysBlocked();

// The keyboard hook's decision for one key: true swallows it. Only action code 0 is examined.
constexpr int32_t kSysHookActionCode = 0;
bool qvSysHookSwallowsKey(int32_t code, uint32_t key, bool controlDown, bool altDown);

// The user's language id (0 Japanese, 1 English ... 12 other).
int32_t qvSysGetLanguage();

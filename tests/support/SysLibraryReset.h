#pragma once
// The system library as a new process has it: no window, state bytes clear, no callbacks, default size
// and status. Tests that open the window or script the library start and end with it.

#include "qvSys/qvSys.h"
#include "window/Window.h"

inline void ResetSysLibrary() {
    if (g_qvSys.initialised) {
        g_qvSys.Term();
    }
    WindowDestroy(g_qvSys.window);
    g_qvSys.window = nullptr;
    qvSysPumpMessages();  // nothing the old window queued reaches the next test
    g_qvSys.focused = g_qvSys.minimised = g_qvSys.maximised = g_qvSys.active = false;
    g_qvSys.onClose = nullptr;
    g_qvSys.onFocus = nullptr;
    g_qvSys.onMinimise = nullptr;
    g_qvSys.onMaximise = nullptr;
    g_qvSys.onActivate = nullptr;
    g_qvSys.onSizeChanged = nullptr;
    g_qvSys.messageFilter = nullptr;
    g_qvSys.createWindow = true;
    g_qvSys.topmost = false;
    g_qvSys.blockSystemKeys = false;
    g_qvSys.clientWidth = 640;
    g_qvSys.clientHeight = 480;
    g_qvSys.status = kSysStatusOk;
}

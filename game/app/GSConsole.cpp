#include "app/GSConsole.h"

#include "frame/GGameLibrary.h"
#include "qvConsole/qvConsole.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

// The library logs through the debugger channel: its own messages must not loop back into the
// remote log it serves.
bool GSConsole::Init(GApplication* app) {
    GService::Init(app);
    g_qvConsole.logChannel = &qvLogGetDebuggerChannel();
    qvConsoleSettings& settings = g_qvConsole.GetSettings();
    const size_t size = g_qvConsole.NeededMemory();
    arenaBlock = size ? qvMemAlloc(size) : nullptr;
    if (!arenaBlock) {
        QV_LOG_ERR(g_gameLibrary, "GSConsole::Init: no memory for the console's %zu bytes", size);
    }
    settings.arenaBase = static_cast<uint8_t*>(arenaBlock);
    settings.arenaSize = arenaBlock ? size : 0;
    g_qvConsole.Initialise();
    return true;
}

void GSConsole::Update(float dt, float t) { g_qvConsole.Update(); }

void GSConsole::Term() {
    g_qvConsole.Term();
    qvMemFree(arenaBlock);
    arenaBlock = nullptr;
    g_qvConsole.GetSettings().arenaBase = nullptr;
    g_qvConsole.GetSettings().arenaSize = 0;
    GService::Term();
}

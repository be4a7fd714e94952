#include "app/GSConsole.h"

#include <cstdlib>

#include "frame/GGameLibrary.h"
#include "net/NetTcp.h"
#include "qvConsole/qvConsole.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

// The console has no authentication, so it listens on the loopback address unless the player names
// another address here (0.0.0.0: every interface).
constexpr const char* kConsoleAddressVariable = "MRV_CONSOLE_ADDRESS";

namespace {

// The listening address: loopback, or the configured one (said once, since it opens the game to the
// network).
uint32_t ConsoleListenAddress(uint16_t port) {
    const char* text = getenv(kConsoleAddressVariable);
    if (!text || !*text) {
        return kNetLoopback;
    }
    uint32_t address = kNetLoopback;
    if (!NetParseAddress(text, &address)) {
        qvSysDebugPrint("Service : Console: %s=\"%s\" is not an IPv4 address; the console stays on 127.0.0.1\n",
                        kConsoleAddressVariable, text);
        return kNetLoopback;
    }
    if (address != kNetLoopback) {
        qvSysDebugPrint("Service : Console: %s=%s: the remote console listens on %s port %u, open to other "
                        "machines and without authentication\n",
                        kConsoleAddressVariable, text, text, port);
    }
    return address;
}

}  // namespace

// The library logs through the debugger channel: its own messages must not loop back into the
// remote log it serves.
bool GSConsole::Init(GApplication* app) {
    GService::Init(app);
    g_qvConsole.logChannel = &qvLogGetDebuggerChannel();
    qvConsoleSettings& settings = g_qvConsole.GetSettings();
    settings.listenAddress = ConsoleListenAddress(settings.port);
    const size_t size = g_qvConsole.NeededMemory();
    arenaBlock = size ? qvMemAlloc(size) : nullptr;
    if (!arenaBlock) {
        QV_LOG_ERR(g_gameLibrary, "GSConsole::Init: no memory for the console's %zu bytes", size);
    }
    settings.arenaBase = static_cast<uint8_t*>(arenaBlock);
    settings.arenaSize = arenaBlock ? size : 0;
    g_qvConsole.Initialise();
    // Another program (often a second game) holding the port is told on the game's output: the game
    // goes on without a console.
    if (g_qvConsole.connection.listenError != 0) {
        char address[kNetAddressTextSize];
        NetFormatAddress(settings.listenAddress, address);
        qvSysDebugPrint("Service : Console: no remote console: cannot listen on %s port %u (%s)\n", address,
                        settings.port, NetErrorText(g_qvConsole.connection.listenError));
    }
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

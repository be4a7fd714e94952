// localserver: the game server on this machine, for tests and a player on one machine.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "localserver/GameMasterResponder.h"
#include "localserver/LocalServer.h"
#include "qvNet/qvNetSocket.h"
#include "toolusage/ToolUsage.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

const ToolUsage kUsage = {
    "usage: localserver [--host ADDRESS]",
    "Answers the game's server requests over UDP on ADDRESS (127.0.0.1 by default), the game master on port "
    "9001, one line per request, until SIGTERM or SIGINT.",
};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    const char* host = "127.0.0.1";
    if (argc == 3 && strcmp(argv[1], "--host") == 0) {
        host = argv[2];
    } else if (argc != 1) {
        return ToolUsageError(kUsage);
    }
    const uint32_t address = ResolveHostName(host);
    if (address == kNetUnresolved || InitWSA() != 0) {
        fprintf(stderr, "localserver: %s: cannot resolve the host\n", host);
        return kToolExitRefused;
    }
    struct sigaction action{};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    LocalServer server(address);
    GameMasterResponder gameMaster;
    server.Register(&gameMaster);
    if (!server.Start()) {
        return kToolExitRefused;
    }
    printf("localserver\t%s\tlistening\n", host);
    fflush(stdout);
    server.Run(&g_stop);
    return 0;
}

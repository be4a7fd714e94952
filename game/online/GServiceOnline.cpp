#include "online/GServiceOnline.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "sys/SysInfo.h"

namespace {
constexpr const char* kPasswordPlaceholder = "none";  // a login given without a password
}  // namespace

GServiceOnline& GetOnlineService() {
    static GServiceOnline service;
    return service;
}

// The upload client comes with the online services; until then nothing is sent.
bool GServiceOnline::SavegameSave(const void* header, uint32_t size) { return false; }

void GServiceOnline::SetServer(const char* host, uint16_t port) {
    snprintf(serverHost, sizeof serverHost, "%s", host ? host : "");
    serverPort = port;
    serverSet = true;
    qvLogInfo(g_gameLibrary, "Set server = %s [ %d ]\n", serverHost, serverPort);
}

void GServiceOnline::SetLogin(const char* name, const char* word) {
    if (!name || name[0] == '\0') {
        SysGetUserName(login, sizeof login);
    } else {
        snprintf(login, sizeof login, "%s", name);
    }
    snprintf(password, sizeof password, "%s", word ? word : kPasswordPlaceholder);
    qvLogInfo(g_gameLibrary, "Set login = %s : %s\n", login, password);
}

void GServiceOnline::SetLobby(const char* host, uint16_t port) {
    snprintf(lobbyHost, sizeof lobbyHost, "%s", host ? host : "");
    lobbyPort = port;
    lobbySet = true;
}

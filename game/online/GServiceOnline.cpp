#include "online/GServiceOnline.h"

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "p2p/CP2PGameService.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysLog.h"
#include "sys/SysInfo.h"

namespace {
constexpr const char* kPasswordPlaceholder = "none";  // a login given without a password
}  // namespace

GServiceOnline& GetOnlineService() {
    static GServiceOnline service;
    return service;
}

void GServiceOnline::Start() {
    GService::Start();
    CP2PGameService& service = GetP2PGameService();
    service.Configure(kP2PDefaultPort, &GetP2POnlineContext(), &GetP2PServiceHooks());
    CP2POnlineContext& context = GetP2POnlineContext();
    strncpy(context.userName, login, sizeof context.userName - 1);
    service.SetLocalName(login);
    if (!service.Start()) {
        NetLogPrintf("**WARNING** Service : Online: the peer-to-peer game service could not start");
    }
}

void GServiceOnline::Update(float dt, float) { GetP2PGameService().Refresh(dt); }

void GServiceOnline::Term() {
    GetP2PGameService().Stop();
    GService::Term();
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

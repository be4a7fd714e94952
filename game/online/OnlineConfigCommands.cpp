// The online service's commands: they fill the service's hosts and login before its Init reads them.

#include <cstring>
#include <strings.h>

#include "online/OnlineConfigCommands.h"

#include "frame/GConfigCommand.h"
#include "matchmaking/Matchmaking.h"
#include "online/GServiceOnline.h"
#include "p2p/NetworkProfiles.h"
#include "sys/SysInfo.h"

namespace {

constexpr const char* kComDebugLocalHost = "127.0.0.1";

// Keep-alive and free-ride auto-connect live in the settings of the command table's host, so their
// handlers need the object passed to them; the other handlers ignore it and write to global
// services.
GSConfigSettings& Settings(void* object) { return GConfigCommandTable::Of(object).host->Settings(); }

// Case matters here: "NONE" does not match and would be taken as a host name.
bool IsNone(const qvScriptArg& arg) { return strcmp(arg.text, "none") == 0; }
// Only the low 16 bits survive the cast, so 70000 becomes port 4464.
uint16_t ArgPort(const qvScriptArg& arg) { return static_cast<uint16_t>(arg.intValue); }

void Server(void*, qvScriptArgs& args) {
    // With "none" the host and port already held by the service stay as they were.
    if (!IsNone(args[1])) {
        GetOnlineService().SetServer(args[1].text, ArgPort(args[2]));
    }
}

// Lines the game accepts and ignores ("ORB": the game server for online play comes from the command line).
void NoEffect(void*, qvScriptArgs&) {}

void DefaultLogin(void*, qvScriptArgs& args) { GetOnlineService().SetLogin(args[1].text, args[2].text); }

void Lobbying(void*, qvScriptArgs& args) {
    if (IsNone(args[1])) {
        MatchmakingSetLobbying(false);
    } else {
        GetOnlineService().SetLobby(args[1].text, ArgPort(args[2]));
    }
}

void GpsTracker(void*, qvScriptArgs& args) {
    OnlineEndpoints& endpoints = GetOnlineService().endpoints;
    // "none" empties only the host, which makes ApplyLocalServerSettings leave the GPS tracker
    // address as it is; the two flags keep their values.
    if (IsNone(args[1])) {
        endpoints.gpsTrackerHost[0] = '\0';
    } else {
        GConfigCopyText(endpoints.gpsTrackerHost, args[1].text);
        endpoints.gpsTracker = true;
        GetOnlineService().requests.gpsTrackerFixed = true;
    }
}

// Only an exact "ON" enables it; any other text, "on" included, turns it off.
void KeepAlive(void* object, qvScriptArgs& args) { Settings(object).keepAlive = strcmp(args[1].text, "ON") == 0; }

void ComDebug(void*, qvScriptArgs& args) {
    GConfigCopyText(GetOnlineService().endpoints.comDebugHost, IsNone(args[1]) ? kComDebugLocalHost : args[1].text);
}

void AutoConnectFreeRide(void* object, qvScriptArgs& args) {
    // The switch is the second argument, and unlike KEEPALIVE it accepts any case.
    Settings(object).autoConnectFreeRide = strcasecmp(args[2].text, "ON") == 0;
}

void NetCorrectionDistribution(void*, qvScriptArgs& args) {
    GConfigCopyText(GetNetworkProfiles().correctionDistribution, args[1].text);
}

// "none", in any case, stands for the user's system name.
void MultiplayerDetails(void*, qvScriptArgs& args) {
    if (args.Count() < 1) {
        return;
    }
    // A reference to the array rather than a pointer keeps sizeof name at the full 16 bytes.
    char (&name)[kOnlineMultiplayerNameSize] = GetOnlineService().endpoints.multiplayerName;
    if (strcasecmp(args[1].text, "none") == 0) {
        SysGetUserName(name, sizeof name);
    } else {
        GConfigCopyText(name, args[1].text);
    }
}

void XblModeSecure(void*, qvScriptArgs& args) {
    // With fewer than two arguments the current mode stays; otherwise anything but an exact "TRUE"
    // clears it.
    if (args.Count() >= 2) {
        GetOnlineService().endpoints.secureMode = strcmp(args[2].text, "TRUE") == 0;
    }
}

}  // namespace

// Handlers read their arguments from args[1] on, so a handler and its row here must change
// together.
void RegisterOnlineCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"SERVER", Server, 2},
        {"ORB", NoEffect, 0},
        {"DEFAULTLOGIN", DefaultLogin, 2},
        {"LOBBYING", Lobbying, 2},
        {"GPSTRACKER", GpsTracker, 1},
        {"KEEPALIVE", KeepAlive, 1},
        {"COMDEBUG", ComDebug, 1},
        {"AUTO_CONNECT_FREERIDE", AutoConnectFreeRide, 2},
        {"CANSTARTONLINERACEALONE", NoEffect, 0},
        {"NET_CORRECTION_DISTRIBUTION", NetCorrectionDistribution, 1},
        {"MULTIPLAYERDETAILS", MultiplayerDetails, 1},
        {"XBLMODESECURE", XblModeSecure, 2},
    });
}

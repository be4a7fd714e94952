// Player-default and online commands: a new player's first car, garage, house and money, the online
// service's hosts and login, and the network timing profiles.

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "player/PlayerConfigCommands.h"

#include "frame/GConfigCommand.h"
#include "matchmaking/Matchmaking.h"
#include "frame/DemoModeTimer.h"
#include "online/GServiceOnline.h"
#include "p2p/NetworkProfiles.h"
#include "player/PlayerCreationDefaults.h"
#include "sys/SysInfo.h"

namespace {

static_assert(kDefaultGarageSize > kScriptMaxArgs, "a command line's garage and its end marker must fit");

constexpr float kDemoModeTimerOff = -1.0f;
constexpr const char* kComDebugLocalHost = "127.0.0.1";

GSConfigSettings& Settings(void* object) { return GConfigCommandTable::Of(object).host->Settings(); }

bool IsNone(const qvScriptArg& arg) { return strcmp(arg.text, "none") == 0; }
uint16_t ArgPort(const qvScriptArg& arg) { return static_cast<uint16_t>(arg.intValue); }

// Two texts and an optional third one; a numeric last argument says the car is given.
void DefaultCarConfig(void* object, qvScriptArgs& args) {
    GSConfigSettings& settings = Settings(object);
    const int count = args.Count();
    GConfigCopyText(settings.defaultCar[0], args[1].text);
    GConfigCopyText(settings.defaultCar[1], args[2].text);
    if (count > 2 && !args[3].numeric) {
        GConfigCopyText(settings.defaultCar[2], args[3].text);
    }
    if (count > 0 && args[count].numeric) {
        settings.defaultCarGiven = true;
    }
}

// Numeric argument i gives entry i - 1; text arguments keep their entry; the line's end marks the list's.
void DefaultGarageConfig(void*, qvScriptArgs& args) {
    int32_t* garage = GetPlayerCreationDefaults().defaultGarage;
    const int count = args.Count();
    for (int i = 1; i <= count; ++i) {
        if (args[i].numeric) {
            garage[i - 1] = args[i].intValue;
        }
    }
    garage[count] = kDefaultGarageEnd;
}

void DefaultHouse(void*, qvScriptArgs& args) {
    if (args.Count() == 1) {
        GConfigCopyText(GetPlayerCreationDefaults().defaultHouse, args[1].text);
    }
}

void DefaultMoney(void*, qvScriptArgs& args) {
    if (args.Count() == 1) {
        GetPlayerCreationDefaults().defaultMoney = 0;
    }
}

void AllHousesWithDefCars(void*, qvScriptArgs&) { GetPlayerCreationDefaults().allHousesWithDefaultCars = false; }

void Server(void*, qvScriptArgs& args) {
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
    if (IsNone(args[1])) {
        endpoints.gpsTrackerHost[0] = '\0';
    } else {
        GConfigCopyText(endpoints.gpsTrackerHost, args[1].text);
        endpoints.gpsTracker = true;
        GetOnlineService().requests.gpsTrackerFixed = true;
    }
}

void KeepAlive(void* object, qvScriptArgs& args) { Settings(object).keepAlive = strcmp(args[1].text, "ON") == 0; }

void ComDebug(void*, qvScriptArgs& args) {
    GConfigCopyText(GetOnlineService().endpoints.comDebugHost, IsNone(args[1]) ? kComDebugLocalHost : args[1].text);
}

void AutoConnectFreeRide(void* object, qvScriptArgs& args) {
    Settings(object).autoConnectFreeRide = strcasecmp(args[2].text, "ON") == 0;
}

template <NetworkProfile NetworkProfiles::*Profile, float NetworkProfile::*Field>
void SetProfileValue(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).*Field = args[2].floatValue;
}

template <NetworkProfile NetworkProfiles::*Profile, int32_t NetworkProfile::*Field>
void SetProfileCount(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).*Field = args[2].intValue;
}

template <NetworkProfile NetworkProfiles::*Profile>
void SetProfileLoopback(void*, qvScriptArgs& args) {
    (GetNetworkProfiles().*Profile).drivingLoopbackActive = strcmp(args[2].text, "TRUE") == 0;
}

void NetCorrectionDistribution(void*, qvScriptArgs& args) {
    GConfigCopyText(GetNetworkProfiles().correctionDistribution, args[1].text);
}

// "none", in any case, stands for the user's system name.
void MultiplayerDetails(void*, qvScriptArgs& args) {
    if (args.Count() < 1) {
        return;
    }
    char (&name)[kOnlineMultiplayerNameSize] = GetOnlineService().endpoints.multiplayerName;
    if (strcasecmp(args[1].text, "none") == 0) {
        SysGetUserName(name, sizeof name);
    } else {
        GConfigCopyText(name, args[1].text);
    }
}

void DemoModeTimer(void*, qvScriptArgs& args) {
    if (args.Count() >= 1) {
        g_demoModeTimer = args[2].numeric ? args[2].floatValue : kDemoModeTimerOff;
    }
}

void XblModeSecure(void*, qvScriptArgs& args) {
    if (args.Count() >= 2) {
        GetOnlineService().endpoints.secureMode = strcmp(args[2].text, "TRUE") == 0;
    }
}

using P = NetworkProfile;
using N = NetworkProfiles;


}  // namespace

void RegisterPlayerCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"DEFAULTCARCONFIG", DefaultCarConfig, 3},
        {"DEFAULTGARAGECONFIG", DefaultGarageConfig, kScriptMaxArgs},
        {"DEFAULTHOUSE", DefaultHouse, 1},
        {"DEFAULTMONEY", DefaultMoney, 1},
        {"ALLHOUSESWITHDEFCARS", AllHousesWithDefCars, 0},
        {"SERVER", Server, 2},
        {"ORB", NoEffect, 0},
        {"DEFAULTLOGIN", DefaultLogin, 2},
        {"LOBBYING", Lobbying, 2},
        {"GPSTRACKER", GpsTracker, 1},
        {"KEEPALIVE", KeepAlive, 1},
        {"COMDEBUG", ComDebug, 1},
        {"AUTO_CONNECT_FREERIDE", AutoConnectFreeRide, 2},
        {"CANSTARTONLINERACEALONE", NoEffect, 0},
        {"LAN_QOSRETIME", SetProfileValue<&N::lan, &P::qosRetime>, 2},
        {"LAN_QOSGAMEOBJECTS", SetProfileValue<&N::lan, &P::qosGameObjects>, 2},
        {"LAN_CORRECTION_ACTIVE", SetProfileCount<&N::lan, &P::correctionActive>, 2},
        {"LAN_CORRECTION_DT", SetProfileValue<&N::lan, &P::correctionDt>, 2},
        {"LAN_RETIME_DT", SetProfileValue<&N::lan, &P::retimeDt>, 2},
        {"LAN_DRIVING_LOOPBACK_ACTIVE", SetProfileLoopback<&N::lan>, 2},
        {"LAN_DRIVING_LOOPBACK_SIZE", SetProfileCount<&N::lan, &P::drivingLoopbackSize>, 2},
        {"NET512_QOSRETIME", SetProfileValue<&N::net512, &P::qosRetime>, 2},
        {"NET512_QOSGAMEOBJECTS", SetProfileValue<&N::net512, &P::qosGameObjects>, 2},
        {"NET512_CORRECTION_ACTIVE", SetProfileCount<&N::net512, &P::correctionActive>, 2},
        {"NET512_CORRECTION_DT", SetProfileValue<&N::net512, &P::correctionDt>, 2},
        {"NET512_RETIME_DT", SetProfileValue<&N::net512, &P::retimeDt>, 2},
        {"NET512_DRIVING_LOOPBACK_ACTIVE", SetProfileLoopback<&N::net512>, 2},
        {"NET512_DRIVING_LOOPBACK_SIZE", SetProfileCount<&N::net512, &P::drivingLoopbackSize>, 2},
        {"NET_CORRECTION_DISTRIBUTION", NetCorrectionDistribution, 1},
        {"MULTIPLAYERDETAILS", MultiplayerDetails, 1},
        {"DEMO_MODE_TIMER", DemoModeTimer, 2},
        {"XBLMODESECURE", XblModeSecure, 2},
    });
}

#pragma once
// Where the online services are reached and under which name the player appears in multiplayer.

#include <cstdint>

constexpr int kOnlineHostSize = 128;            // host names: 127 characters and the terminator
constexpr int kOnlineServerSize = 40;           // the user database's host: 39 characters
constexpr int kOnlineLobbyHostSize = 30;        // the lobby host: 29 characters
constexpr int kOnlineLoginSize = 20;            // the login name: 19 characters
constexpr int kOnlinePasswordSize = 32;         // the login password: 31 characters
constexpr int kOnlineMultiplayerNameSize = 16;  // the multiplayer user name: 15 characters
constexpr uint16_t kOnlineOrbPort = 9000;

struct OnlineEndpoints {
    char orbHost[kOnlineHostSize] = {};
    uint16_t orbPort = kOnlineOrbPort;
    char gpsTrackerHost[kOnlineHostSize] = {};
    bool gpsTracker = false;
    char comDebugHost[kOnlineHostSize] = "127.0.0.1";  // the communication-debug host
    char multiplayerName[kOnlineMultiplayerNameSize] = {};
    bool secureMode = false;
};

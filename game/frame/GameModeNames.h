#pragma once
// Game-mode ids and their script names, used by the configuration and the audio mixing per mode.

#include <cstdint>

enum GameModeId : int32_t {
    GAME_MODE_BOOTMENU = 0,
    GAME_MODE_FREERIDE = 1,
    GAME_MODE_MAP = 2,
    GAME_MODE_HOME = 3,
    GAME_MODE_SHOP = 4,
    GAME_MODE_MISSION = 5,
    GAME_MODE_EDITOR = 6,
    GAME_MODE_CARSHOWCASE = 7,
    GAME_MODE_INSTANTCHALLENGE = 8,
    GAME_MODE_TESTCAR = 9,
    GAME_MODE_GARAGE = 10,
    GAME_MODE_LIVING = 11,
    GAME_MODE_SANDBOX = 12,
    GAME_MODE_GOODIES = 13,
    GAME_MODE_AVATARSHOWCASE = 14,
    GAME_MODE_DRIVEIN = 15,
    GAME_MODE_DRESSING = 16,
    GAME_MODE_AFTMARKT = 17,
    GAME_MODE_VIDEOBUMPER = 18,
    GAME_MODE_AITRAINER = 19,
    GAME_MODE_CINVIEWER = 20,
    GAME_MODE_ESTATES = 21,
    GAME_MODE_CLUB = 22,
    GAME_MODE_LOBBY = 23,
    GAME_MODE_LOGIN = 24,
    GAME_MODE_ONLINEREPLAY = 25,
    GAME_MODE_INTRO = 26,
    GAME_MODE_OUTRO_DEMO = 27,
    GAME_MODE_BOAT_TOUR = 28,
    GAME_MODE_JAIL = 29,
    GAME_MODE_INTRO_DEMO = 30,
};

constexpr int32_t kGameModeCount = 31;  // ids 0 to 30

// Exact comparison with the 31 names; -1 for any other text (and for null).
int32_t GameModeNameToId(const char* name);
// "GAME_MODE_UNKNOWN" for an id outside 0 to 30.
const char* GameModeIdToName(int32_t id);

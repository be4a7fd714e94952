/*
 * Translates between game-mode ids and names through one table, by linear search in one direction
 * and by index in the other.
 */
#include "frame/GameModeNames.h"

#include <cstring>

namespace {
// The position is the id, so the order must match GameModeId. Raising kGameModeCount without
// adding a name leaves a null entry, which strcmp must not be given.
const char* const kGameModeNames[kGameModeCount] = {
    "BOOTMENU",       "FREERIDE",   "MAP",          "HOME",        "SHOP",
    "MISSION",        "EDITOR",     "CARSHOWCASE",  "INSTANTCHALLENGE", "TESTCAR",
    "GARAGE",         "LIVING",     "SANDBOX",      "GOODIES",     "AVATARSHOWCASE",
    "DRIVEIN",        "DRESSING",   "AFTMARKT",     "VIDEOBUMPER", "AITRAINER",
    "CINVIEWER",      "ESTATES",    "CLUB",         "LOBBY",       "LOGIN",
    "ONLINEREPLAY",   "INTRO",      "OUTRO_DEMO",   "BOAT_TOUR",   "JAIL",
    "INTRO_DEMO",
};
}  // namespace

int32_t GameModeNameToId(const char* name) {
    if (!name) {
        return -1;
    }
    for (int32_t id = 0; id < kGameModeCount; ++id) {
        if (strcmp(kGameModeNames[id], name) == 0) {
            return id;
        }
    }
    return -1;
}

const char* GameModeIdToName(int32_t id) {
    return id >= 0 && id < kGameModeCount ? kGameModeNames[id] : "GAME_MODE_UNKNOWN";
}

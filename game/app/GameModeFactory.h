#pragma once
// Builds the mode object of a game-mode id on the global heap. Ids 0 and 3 have no mode class.

#include <cstdint>

class GameMode;

// Null for an id without a mode class (0, 3, outside 0..30) and when the memory is not there.
GameMode* CreateGameMode(int32_t id);
// False for the ids CreateGameMode never builds.
bool HasGameModeClass(int32_t id);

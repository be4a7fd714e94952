#pragma once
// Flags of the game modes that the user interface's screen commands set, clear and read.
// The free-ride and editor modes give them their meaning when they are built.

#include <cstdint>

struct GameModeFlags {
    bool instantChallenge = false;   // "goed" opens the map for an instant challenge
    bool mapReturn = false;          // the map returns to the mode it came from
    bool mapOpen = false;
    bool mapLocked = false;          // the free-ride mode keeps its map shut
    int32_t tutorialLockMode = -1;   // a tutorial lock names this mode; -1 none
    bool freeRideDisplay[3] = {};    // "star"/"stao", "honk"/"hoof", "bcvi"/"ftvi"
    float editorView[4] = {};        // the world view saved for the editor by "goed"
};

inline GameModeFlags& GetGameModeFlags() {
    static GameModeFlags flags;
    return flags;
}

// The numeric-direction state of the menus: an open-world mode runs with its menus on the number keys.
// No open-world mode exists yet, so the answer is false.
inline bool GameModeNumericDirections() { return false; }

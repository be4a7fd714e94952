#pragma once
// The player object: the player's values, garage, statistics and inventory.
// Placeholder: today it holds only what the application's save steps read.

#include <cstdint>

constexpr int32_t kSaveHeaderWords = 8;
constexpr int32_t kSaveHeaderEntries = 500;  // 16-bit entries after the words; word 4 counts them

// The header written with every player save; the application compares two copies to tell
// whether a save changed anything.
struct CPlayerSaveHeader {
    uint32_t words[kSaveHeaderWords] = {};
    uint16_t entries[kSaveHeaderEntries] = {};
};

class CPlayerData {
public:
    // Whether a save may be written now: a profile is chosen and ready.
    bool AcceptsSave() const { return profileReady; }

    bool profileReady = false;
    uint32_t pendingSave = 0;  // cleared before an autosave
    CPlayerSaveHeader saveHeader;
};

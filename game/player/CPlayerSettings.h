#pragma once
// A small table of named short texts kept with the player and saved with it: the save format's
// version, the spot results pool's fill level, the photo counter, the news items already posted.
// Keys and values hold at most 8 characters (no terminator at 8); keys compare without case.

#include <cstdint>

#include "qvStore/qvStore.h"

constexpr int32_t kSettingsEntries = 128;
constexpr int32_t kSettingsTextSize = 8;

class CPlayerSettings {
public:
    struct Entry {
        char key[kSettingsTextSize];
        char value[kSettingsTextSize];
    };

    void Reset();
    Entry* Find(const char* key);
    // The value's field (not terminated at 8 characters); null when the key is absent.
    const char* GetValue(const char* key);
    // False, and nothing changed, when the key is new and all entries are taken.
    bool Set(const char* key, const char* value);
    // The value as a decimal number; 0 when absent or not a number.
    int32_t GetNumber(const char* key);
    bool SetNumber(const char* key, int32_t value);

    void Write(qvStore& store) const;
    bool Read(qvStore& store);

    Entry entries[kSettingsEntries] = {};
};

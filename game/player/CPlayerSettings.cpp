/*
 * Keeps a fixed table of short key and value texts that is searched linearly. An entry whose key
 * starts with a zero byte is free, so a zeroed table is an empty one. Set and the number methods
 * all go through Find, and Write and Read carry all entries in table order, free ones included, so
 * the saved section has a constant number of fields.
 */
#include "player/CPlayerSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "player/PlayerStore.h"

namespace {
void CopyField(char (&field)[kSettingsTextSize], const char* text) {
    memset(field, 0, sizeof field);
    if (text) {
        memcpy(field, text, strnlen(text, sizeof field));  // a full field keeps no terminator
    }
}
}  // namespace

void CPlayerSettings::Reset() { memset(entries, 0, sizeof entries); }

CPlayerSettings::Entry* CPlayerSettings::Find(const char* key) {
    if (!key) {
        return nullptr;
    }
    for (Entry& entry : entries) {
        // The comparison stops at 8 characters because a full key has no terminator. A longer key
        // therefore finds the entry stored under its first 8 characters, matching what CopyField
        // keeps.
        if (entry.key[0] != '\0' && strncasecmp(entry.key, key, kSettingsTextSize) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const char* CPlayerSettings::GetValue(const char* key) {
    Entry* entry = Find(key);
    return entry ? entry->value : nullptr;
}

bool CPlayerSettings::Set(const char* key, const char* value) {
    if (!key || key[0] == '\0') {
        return false;
    }
    Entry* entry = Find(key);
    if (!entry) {
        for (Entry& candidate : entries) {
            if (candidate.key[0] == '\0') {
                entry = &candidate;
                break;
            }
        }
        if (!entry) {
            return false;
        }
        memset(entry, 0, sizeof *entry);
        CopyField(entry->key, key);
    }
    // A null value leaves the key in place with an empty text.
    CopyField(entry->value, value);
    return true;
}

int32_t CPlayerSettings::GetNumber(const char* key) {
    const char* value = GetValue(key);
    if (!value) {
        return 0;
    }
    // The extra zero byte ends a value that fills all 8 characters, which strtol needs.
    char text[kSettingsTextSize + 1] = {};
    memcpy(text, value, kSettingsTextSize);
    return static_cast<int32_t>(strtol(text, nullptr, 10));
}

bool CPlayerSettings::SetNumber(const char* key, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return Set(key, text);
}

void CPlayerSettings::Write(qvStore& store) const {
    for (const Entry& entry : entries) {
        PlayerStorePushText(store, entry.key, kSettingsTextSize);
        PlayerStorePushText(store, entry.value, kSettingsTextSize);
    }
}

bool CPlayerSettings::Read(qvStore& store) {
    for (Entry& entry : entries) {
        PlayerStorePopBuffer(store, entry.key, kSettingsTextSize);
        PlayerStorePopBuffer(store, entry.value, kSettingsTextSize);
    }
    return !store.has_error();
}

// Texts, challenge kinds, time formats and the menu texts handed to the Flash movies.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "data/GServiceDatabase.h"
#include "data/GServiceDatabaseLocal.h"
#include "qvString/qvString.h"

// Maps challenge kinds between name, code and text id, looks up texts and rows in the loaded
// tables, formats times and fills Flash movies with menu texts. The two kind tables end in a limit
// entry, and the lookup functions stop there. Row access rests on RowCount, which yields 0 for a
// table that cannot be read, so loops over it simply do nothing. MarkSectionSignTexts sets a bit
// in the menu rows that PushTextsToMovie later reads, so it has to run first for formatted texts
// to take their own route.
const GDatabaseKind kDbSoloKinds[] = {
    {"timeAttack", 54643641, 1, 0}, {"speed", 55643641, 0, 0},    {"speedTrap", 56643641, 2, 0},
    {"cats", 57643641, 0, 0},       {"driving", 58643641, 3, 0},  {"drivingRace", 59643641, 0, 0},
    {"teamRace", 60643641, 0, 0},   {"hotSpots", 61643641, 8, 0}, {"pursuit", 62643641, 0, 0},
    {"ctf", 53743641, 11, 0},       {"special", 54743641, 0, 0},  {"race", 55743641, 5, 0},
    {"GM_Limit", 0, -1, 0},
};
// Codes are unique here, and their meaning differs from the solo table: 1 is "speed" online but
// "timeAttack" in solo play. A code must be looked up in the table it came from.
const GDatabaseKind kDbOnlineKinds[] = {
    {"timeAttack", 54574704, 0, 0}, {"speed", 55574704, 1, 0}, {"driving", 56574704, 2, 0},
    {"race", 57574704, 3, 0},       {"GM_Limit", 0, -1, 0},
};

namespace {

// Codes above these limits are refused without a search. The tables themselves stop at 11 and 3,
// so a new kind with a code above its limit would also need the limit raised.
constexpr int32_t kSoloKindMaxCode = 12;
constexpr int32_t kOnlineKindMaxCode = 7;
// Both defaults are the code of "timeAttack" in their own table.
constexpr int32_t kSoloKindDefault = 1;
constexpr int32_t kOnlineKindDefault = 0;
constexpr int32_t kGameTypeSolo = 0xC0C0;
constexpr int32_t kGameTypeMulti = 0xC0C1;
constexpr int32_t kGameTypeClub = 0xC0C2;
// 60 seconds of 100 hundredths each.
constexpr int32_t kHundredthsPerMinute = 6000;
constexpr uint8_t kSectionSignLatin1 = 0xA7;
// Includes the "/:" prefix and the terminator, which leaves 125 bytes for the name.
constexpr int32_t kMovieVariableSize = 128;

// Ties a language index to the menu text that SetWhatLanguage hands to the movie.
struct LanguageNameRecord {
    uint64_t textId;
    int32_t languageIndex;
};
constexpr LanguageNameRecord kLanguageNameRecords[] = {
    {56615810, 0}, {57615810, 1}, {58615810, 2}, {59615810, 3}, {60615810, 4},
};

// The movie variables that add a group to the texts a movie takes: bit n + 1 for the n-th.
constexpr const char* kGroupVariables[] = {"db_hud",    "db_hud_cha", "db_map",      "db_home", "db_challenge",
                                           "db_gme",    "db_shops",   "db_drive_in", "db_ice"};

// A text id of 0 ends a table, so no real kind may use it.
bool IsLimit(const GDatabaseKind& kind) { return kind.textId == 0; }

// UTF-8 length of a character from its first byte: 110xxxxx two, 1110xxxx three, anything else one.
int32_t CharacterSize(uint8_t lead) {
    // The top three bits decide: 0xC2 & 0xE0 is 0xC0, so that byte starts a two-byte character.
    // Four-byte characters are walked one byte at a time.
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    return 1;
}

// Looks for exactly one character, compared at character boundaries, so its bytes are not matched
// in the middle of another two- or three-byte character. An empty character finds nothing.
bool HasCharacter(const char* text, const char* character) {
    for (const char* p = text; *p;) {
        const int32_t size = CharacterSize(static_cast<uint8_t>(*p));
        int32_t matched = 0;
        // Testing for the terminator keeps the comparison inside both strings when the text ends
        // in a cut-off character.
        while (matched < size && p[matched] && character[matched] && p[matched] == character[matched]) {
            ++matched;
        }
        if (matched == size && character[matched] == '\0') {
            return true;
        }
        // Steps byte by byte so that a character cut off at the end of the text cannot carry p
        // past the terminator.
        for (int32_t i = 0; i < size && *p; ++i) {
            ++p;
        }
    }
    return false;
}

}  // namespace

// ---- kind tables ----

const GDatabaseKind* dbKindByTextId(const GDatabaseKind* table, uint64_t id) {
    // The limit entry is not compared, so an id of 0 gives null.
    for (const GDatabaseKind* k = table; !IsLimit(*k); ++k) {
        if (k->textId == id) {
            return k;
        }
    }
    return nullptr;
}

// The first match wins, so table order matters: six solo kinds share code 0, and looking it up
// gives "speed".
const GDatabaseKind* dbKindByCode(const GDatabaseKind* table, int32_t code) {
    for (const GDatabaseKind* k = table; !IsLimit(*k); ++k) {
        if (k->code == code) {
            return k;
        }
    }
    return nullptr;
}

// Ignores case, and gives -1 for a null or unknown name. The limit entry's own name is not found.
int32_t dbKindIndexByName(const GDatabaseKind* table, const char* name) {
    for (int32_t i = 0; name && !IsLimit(table[i]); ++i) {
        if (strcasecmp(table[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t dbKindIndexByCode(const GDatabaseKind* table, int32_t code) {
    const GDatabaseKind* kind = dbKindByCode(table, code);
    // The kind points into the table, so the pointer difference is its index.
    return kind ? static_cast<int32_t>(kind - table) : -1;
}

int32_t dbKindCodeById(const GDatabaseKind* table, uint64_t id) {
    const GDatabaseKind* kind = dbKindByTextId(table, id);
    return kind ? kind->code : -1;
}

int32_t dbKindCodeByName(const GDatabaseKind* table, const char* name) {
    const int32_t index = dbKindIndexByName(table, name);
    return index >= 0 ? table[index].code : -1;
}

// A miss gives all bits set rather than 0, the same value that FindAfterMarketPack takes as no id.
uint64_t dbKindIdByCode(const GDatabaseKind* table, int32_t code) {
    const GDatabaseKind* kind = dbKindByCode(table, code);
    return kind ? kind->textId : static_cast<uint64_t>(-1);
}

uint64_t dbKindIdByName(const GDatabaseKind* table, const char* name) {
    const int32_t index = dbKindIndexByName(table, name);
    return index >= 0 ? table[index].textId : static_cast<uint64_t>(-1);
}

// ---- texts ----

const char* GServiceDatabase::GetString(const dbStringList* list, uint64_t id) const {
    return list ? dbFindText(*list, id) : nullptr;
}

const char* GServiceDatabase::GetTableString(int32_t index, uint64_t id) const { return GetString(GetTextList(index), id); }

// Compares characters, so the text may come from anywhere. The first equal entry gives the id, and
// 0 means not found.
uint64_t GServiceDatabase::GetIdOfString(const dbStringList* list, const char* text) const {
    for (int32_t i = 0; list && text && i < list->count; ++i) {
        if (strcmp(list->TextAt(i), text) == 0) {
            return list->entries[i].id;
        }
    }
    return 0;
}

// Compares addresses, so it works only for a pointer taken from this list; an equal string stored
// elsewhere gives 0. GetAfterMarketPackId passes a row's own text here.
uint64_t GServiceDatabase::GetIdOfStringPtr(const dbStringList* list, const char* text) const {
    for (int32_t i = 0; list && text && i < list->count; ++i) {
        if (list->TextAt(i) == text) {
            return list->entries[i].id;
        }
    }
    return 0;
}

const dbStringList* GServiceDatabase::GetTextList(int32_t index) const {
    return index >= 0 && index < kDbTableCount ? &textLists[index] : nullptr;
}

// The guard for all row access: a bad index, a count of 0 or less, or a missing row array gives 0.
// Counts are kept by table index but row arrays by the table's slot, so the two must not be mixed
// up.
int32_t GServiceDatabase::RowCount(int32_t index) const {
    return index >= 0 && index < kDbTableCount && itemCounts[index] > 0 && rowArrays[kDatabaseTables[index].slot]
               ? itemCounts[index]
               : 0;
}

int32_t GServiceDatabase::GetItemCount(int32_t index) const { return RowCount(index); }

// The text serves purely as a condition: without it in the table's list the count is reported as
// 0.
int32_t GServiceDatabase::GetItemCountIfText(int32_t index, uint64_t id) const {
    return GetString(GetTextList(index), id) ? RowCount(index) : 0;
}

const uint8_t* GServiceDatabase::GetRow(int32_t index, int32_t row) const {
    if (row < 0 || row >= RowCount(index)) {
        return nullptr;
    }
    const GDatabaseTableInfo& info = kDatabaseTables[index];
    // Widened before multiplying so that the byte offset of a large table does not overflow 32
    // bits.
    return rowArrays[info.slot] + static_cast<size_t>(row) * static_cast<size_t>(info.rowSize);
}

// outCount is written even when there are no rows and the result is null.
const uint8_t* GServiceDatabase::FirstRow(int32_t index, int32_t* outCount) const {
    const int32_t count = RowCount(index);
    if (outCount) {
        *outCount = count;
    }
    return count > 0 ? GetRow(index, 0) : nullptr;
}

// An unknown language gives 0, which is also the position of the first record.
int32_t GServiceDatabase::LanguagePosition(int32_t language) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kLanguageNameRecords)); ++i) {
        if (kLanguageNameRecords[i].languageIndex == language) {
            return i;
        }
    }
    return 0;
}

// ---- kinds ----

const GDatabaseKind* GServiceDatabase::GetSoloKind(int32_t code) const {
    // A code of -1 also gives null, because the search stops before the limit entry that carries
    // it.
    return code <= kSoloKindMaxCode ? dbKindByCode(kDbSoloKinds, code) : nullptr;
}

const GDatabaseKind* GServiceDatabase::GetOnlineKind(int32_t code) const {
    return code <= kOnlineKindMaxCode ? dbKindByCode(kDbOnlineKinds, code) : nullptr;
}

// An unknown name falls back to a default code, while GetSoloKindNameText gives null for the same
// name.
int32_t GServiceDatabase::GetSoloKindCode(const char* name) const {
    const int32_t index = dbKindIndexByName(kDbSoloKinds, name);
    return index >= 0 ? kDbSoloKinds[index].code : kSoloKindDefault;
}

int32_t GServiceDatabase::GetOnlineKindCode(const char* name) const {
    const int32_t index = dbKindIndexByName(kDbOnlineKinds, name);
    return index >= 0 ? kDbOnlineKinds[index].code : kOnlineKindDefault;
}

const char* GServiceDatabase::GetSoloKindText(int32_t code) const {
    const GDatabaseKind* kind = GetSoloKind(code);
    return kind ? GetTableString(DB_MENUS, kind->textId) : nullptr;
}

const char* GServiceDatabase::GetSoloKindNameText(const char* name) const {
    const int32_t index = dbKindIndexByName(kDbSoloKinds, name);
    return index >= 0 ? GetTableString(DB_MENUS, kDbSoloKinds[index].textId) : nullptr;
}

const char* GServiceDatabase::GetOnlineKindNameText(const char* name) const {
    const int32_t index = dbKindIndexByName(kDbOnlineKinds, name);
    return index >= 0 ? GetTableString(DB_MENUS, kDbOnlineKinds[index].textId) : nullptr;
}

int32_t GServiceDatabase::GetGameTypeCode(const char* word) {
    // Four letters are enough, so "mult", "multi" and longer words all match. Case counts, and
    // null or any other word means solo.
    if (word && strncmp(word, "club", 4) == 0) {
        return kGameTypeClub;
    }
    if (word && strncmp(word, "mult", 4) == 0) {
        return kGameTypeMulti;
    }
    return kGameTypeSolo;
}

// ---- time formats ----

char* GServiceDatabase::FormatTime(char* buffer, size_t size, int32_t hundredths) {
    if (!buffer) {
        return nullptr;
    }
    // Below one minute the minutes are left out: 4523 gives 45"23. From 6000 on, the long form
    // takes over.
    if (hundredths / kHundredthsPerMinute == 0) {
        snprintf(buffer, size, "%02d\"%02d", hundredths / 100 % 60, hundredths % 100);
        return buffer;
    }
    return FormatTimeLong(buffer, size, hundredths);
}

char* GServiceDatabase::FormatTimeLong(char* buffer, size_t size, int32_t hundredths) {
    if (!buffer) {
        return nullptr;
    }
    // 12345 splits into 12345 / 6000 = 2 minutes, 123 % 60 = 3 seconds and 45 hundredths, printed
    // as 2'03"45 with the minutes padded to three places.
    snprintf(buffer, size, "%3d'%02d\"%02d", hundredths / kHundredthsPerMinute, hundredths / 100 % 60, hundredths % 100);
    return buffer;
}

// The input is whole minutes, so the seconds are a constant 00: 125 gives 2:05' or 2:05'00".
char* GServiceDatabase::FormatHourMinute(char* buffer, size_t size, int32_t minutes, bool withSeconds) {
    if (!buffer) {
        return nullptr;
    }
    if (withSeconds) {
        snprintf(buffer, size, "%2d:%02d'%02d\"", minutes / 60, minutes % 60, 0);
    } else {
        snprintf(buffer, size, "%2d:%02d'", minutes / 60, minutes % 60);
    }
    return buffer;
}

// ---- menu texts ----

void GServiceDatabase::MarkSectionSignTexts() {
    const char latin1[2] = {static_cast<char>(kSectionSignLatin1), '\0'};
    char sign[4] = {};
    // The sign becomes two bytes in UTF-8, 0xC2 0xA7, which fit in the buffer with a terminator.
    qvStringLatin1ToUtf8(sizeof sign, latin1, sign, kStringWholeText);
    for (int32_t i = 0; i < RowCount(DB_MENUS); ++i) {
        uint8_t* row = const_cast<uint8_t*>(GetRow(DB_MENUS, i));
        // The bit is cleared first, so the result depends on the current text alone and the method
        // can be run again after texts change.
        uint32_t groups = dbReadU32(row, kMenuGroups) & ~kDbFormattedTextBit;
        const char* text = dbText(row, kMenuText);
        if (text && HasCharacter(text, sign)) {
            groups |= kDbFormattedTextBit;
        }
        // Writes into the loaded table itself, so the mark lasts as long as those rows do.
        memcpy(row + kMenuGroups, &groups, sizeof groups);
    }
}

int32_t GServiceDatabase::PushTextsToMovie(GDatabaseMovie& movie, uint32_t extraMask, int32_t index) {
    // Rows are read as menu rows: only a table declared with two texts and a group word qualifies.
    const dbTable& table = tables[index >= 0 && index < kDbTableCount ? index : DB_MENUS];
    const auto isText = [](char type) { return type == 'h' || type == 'u'; };
    const bool menuLayout = table.fieldCount >= 3 && isText(table.fieldTypes[0]) && isText(table.fieldTypes[1]) &&
                            dbFieldWidth(table.fieldTypes[2]) == 4;
    // Bit 0 is set for each movie, so rows in that group are pushed without the movie asking for
    // them.
    uint32_t mask = extraMask | 1u;
    for (uint32_t bit = 0; bit < std::size(kGroupVariables); ++bit) {
        int32_t value = 0;
        if (movie.GetInt(kGroupVariables[bit], value) && value == 1) {
            // "db_map" is at index 2 and adds bit 3, so with bit 0 the mask becomes 9.
            mask |= 1u << (bit + 1);
        }
    }
    const GDatabaseHooks& hooks = GetHooks();
    int32_t handled = 0;
    for (int32_t i = 0; menuLayout && i < RowCount(index); ++i) {
        const uint8_t* row = GetRow(index, i);
        const uint32_t groups = dbReadU32(row, kMenuGroups);
        if ((groups & mask) == 0) {
            continue;
        }
        // Counts the rows chosen by the mask, including those that turn out to lack a name or
        // text.
        ++handled;
        const char* name = dbText(row, kMenuName);
        const char* text = dbText(row, kMenuText);
        // The hook returns true when it has dealt with the text; otherwise the text is set plainly
        // below.
        if ((groups & kDbFormattedTextBit) && hooks.setFormattedText && hooks.setFormattedText(movie, name, text)) {
            continue;
        }
        if (name && text) {
            movie.SetText(name, text);
        }
    }
    // Comes before SetWhatLanguage, which reads the player's language.
    if (hooks.hasLanguage && !hooks.hasLanguage() && hooks.adoptDefaultLanguage) {
        hooks.adoptDefaultLanguage();
    }
    SetWhatLanguage(movie);
    return handled;
}

// A movie that is not found counts as 0 texts, so PushMenuTexts can add up both results even when
// one movie is absent.
int32_t GServiceDatabase::PushTextsToMovieByName(const char* movieName) {
    const GDatabaseHooks& hooks = GetHooks();
    GDatabaseMovie* movie = hooks.findMovie ? hooks.findMovie(movieName) : nullptr;
    return movie ? PushTextsToMovie(*movie, 0, DB_MENUS) : 0;
}

int32_t GServiceDatabase::PushMenuTexts() { return PushTextsToMovieByName("GENERAL") + PushTextsToMovieByName("CONFIGPC"); }

void GServiceDatabase::SetWhatLanguage(GDatabaseMovie& movie) const {
    const int32_t language = LanguageIndex(GetPlayerLanguage());
    // A language without a record gets the first record's text.
    uint64_t id = kLanguageNameRecords[0].textId;
    for (const LanguageNameRecord& record : kLanguageNameRecords) {
        if (record.languageIndex == language) {
            id = record.textId;
            break;
        }
    }
    movie.SetText("/:WhatLanguage", GetTableString(DB_MENUS, id));
}

void GServiceDatabase::MarkMenuVariables(GDatabaseMovie& movie) const {
    for (int32_t i = 0; i < RowCount(DB_MENUS); ++i) {
        const char* name = dbText(GetRow(DB_MENUS, i), kMenuName);
        char path[kMovieVariableSize];
        // A name that does not fit is skipped, because a shortened path could name a different
        // variable.
        if (name && snprintf(path, sizeof path, "/:%s", name) < static_cast<int>(sizeof path) && movie.HasVariable(path)) {
            movie.MarkVariable(path);
        }
    }
}

// Accepts exactly "ON" or "OFF"; anything else, null included, leaves the switch as it was.
// IsUsableForWalk reads it.
void GServiceDatabase::SetAllCarsUnlocked(const char* value) {
    if (value && strcmp(value, "ON") == 0) {
        allCarsUnlocked = true;
    } else if (value && strcmp(value, "OFF") == 0) {
        allCarsUnlocked = false;
    }
}

// Sets the choice and all three values to -1, a state distinct from a choice of 0.
void GServiceDatabase::ResetChoiceRecord(int32_t& choice, float (&values)[3]) {
    choice = -1;
    values[0] = values[1] = values[2] = -1.0f;
}

// Rows whose flags are 0 are passed over, and the search goes on to a later row of the same name.
// A result of 0 can mean either not found or a stored 0.
int32_t GServiceDatabase::FindNamedValue(const char* name) const {
    for (int32_t i = 0; name && i < RowCount(DB_SUBTITLES); ++i) {
        const uint8_t* row = GetRow(DB_SUBTITLES, i);
        const char* rowName = dbText(row, kSubTitleName);
        if (rowName && strcasecmp(rowName, name) == 0 && dbReadU32(row, kSubTitleFlags) != 0) {
            return dbReadI32(row, kSubTitleValue);
        }
    }
    return 0;
}

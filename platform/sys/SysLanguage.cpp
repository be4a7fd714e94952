// The user's language from the POSIX locale variables.

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "sys/SysInfo.h"

namespace {

constexpr size_t kCodeSize = 8;  // language and territory codes are two or three letters

struct LanguageEntry {
    const char* code;
    int32_t id;
};

constexpr LanguageEntry kLanguages[] = {
    {"ja", kSysLanguageJapanese}, {"en", kSysLanguageEnglish}, {"fr", kSysLanguageFrench},
    {"es", kSysLanguageSpanish},  {"de", kSysLanguageGerman},  {"it", kSysLanguageItalian},
    {"nl", kSysLanguageDutch},    {"pt", kSysLanguagePortuguese}, {"ko", kSysLanguageKorean},
    {"ru", kSysLanguageRussian},  {"pl", kSysLanguagePolish},
};

// Copies letters up to one of the stop characters, lower-cased; false when it does not fit.
bool ReadCode(const char*& cursor, char (&code)[kCodeSize]) {
    size_t length = 0;
    while (*cursor && *cursor != '_' && *cursor != '.' && *cursor != '@') {
        if (length + 1 == kCodeSize) {
            return false;
        }
        code[length++] = static_cast<char>(tolower(static_cast<unsigned char>(*cursor)));
        ++cursor;
    }
    code[length] = '\0';
    return true;
}

}  // namespace

int32_t SysLanguageFromLocale(const char* locale) {
    if (!locale || !locale[0]) {
        return kSysLanguageOther;
    }
    const char* cursor = locale;
    char language[kCodeSize];
    char territory[kCodeSize] = "";
    if (!ReadCode(cursor, language)) {
        return kSysLanguageOther;
    }
    if (*cursor == '_') {
        ++cursor;
        if (!ReadCode(cursor, territory)) {
            return kSysLanguageOther;
        }
    }
    // Only traditional Chinese as written in Taiwan has an id of its own; other Chinese is "other".
    if (strcmp(language, "zh") == 0) {
        return strcmp(territory, "tw") == 0 ? kSysLanguageChineseTraditional : kSysLanguageOther;
    }
    for (const LanguageEntry& entry : kLanguages) {
        if (strcmp(language, entry.code) == 0) {
            return entry.id;
        }
    }
    return kSysLanguageOther;
}

int32_t SysGetLanguage() {
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};  // POSIX precedence
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        if (value && value[0]) {
            return SysLanguageFromLocale(value);
        }
    }
    return kSysLanguageOther;
}

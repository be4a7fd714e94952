#pragma once
// What the game asks of the system besides its window: the user's language, the per-user folder,
// the named single-instance lock and the physical memory.

#include <cstddef>
#include <cstdint>

// Language ids of the game's tables.
enum SysLanguage : int32_t {
    kSysLanguageJapanese = 0,
    kSysLanguageEnglish = 1,
    kSysLanguageFrench = 2,
    kSysLanguageSpanish = 3,
    kSysLanguageGerman = 4,
    kSysLanguageItalian = 5,
    kSysLanguageDutch = 6,
    kSysLanguagePortuguese = 7,
    kSysLanguageChineseTraditional = 8,
    kSysLanguageKorean = 9,
    kSysLanguageRussian = 10,
    kSysLanguagePolish = 11,
    kSysLanguageOther = 12,
};

// A POSIX locale name ("de_DE.UTF-8", "zh_TW", "C") to a language id; null or empty is "other".
int32_t SysLanguageFromLocale(const char* locale);
// The user's language from LC_ALL, LC_MESSAGES and LANG, the first one set winning.
int32_t SysGetLanguage();

constexpr size_t kSysPathSize = 4096;  // PATH_MAX on Linux
constexpr const char* kSysUserFolderName = "Marovane";

// $XDG_DATA_HOME/Marovane, or ~/.local/share/Marovane, created with its parents when missing.
// False when no home is known, the path does not fit or the folder cannot be made.
bool SysGetUserFolder(char* out, size_t size);

enum SysInstanceResult : int32_t {
    kSysInstanceAcquired = 0,
    kSysInstanceAlreadyExists = 1,  // another process holds the lock
    kSysInstanceFailed = 2,         // no lock could be made (no per-user folder, no file lock)
};

// Takes the named lock ("<name>.lock" in the per-user folder) for the life of the process.
// A second acquire of a name already held, from this process or another, answers "already exists".
SysInstanceResult SysAcquireInstanceLock(const char* name);

struct SysMemoryStatus {
    uint64_t totalPhysical = 0;      // bytes
    uint64_t availablePhysical = 0;  // bytes
};

// Reads the text of /proc/meminfo; false when MemTotal is missing.
bool SysParseMemInfo(const char* text, SysMemoryStatus* status);
// /proc/meminfo, or the page counts of the system when that cannot be read.
bool SysGetMemoryStatus(SysMemoryStatus* status);

// The login name of the user running the program (the password database, else $USER), cut to the
// buffer; false and an empty text when none is known.
bool SysGetUserName(char* out, size_t size);

/*
 * Turns a language bank and an enciphered table bank into linked rows, text lists and car
 * summaries, and empties them again when the language changes or the service stops. A load runs
 * through InitCMdb: Install reads both banks and parses table by table, ValidateLayouts compares
 * the declared fields with what the lookups read, LinkTables resolves the references, and
 * FinishLoad builds what needs linked rows. That order must hold, since each step relies on the
 * one before. The loaded flag decides whether a later call loads again, and one hook table shared
 * by all instances supplies the player's language.
 */
#include "data/GServiceDatabase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "data/GServiceDatabaseLocal.h"
#include "data/dbTableLocal.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSysTime.h"

// The position in this array is the table index, which differs from both the row-array slot and
// the bank type. Index 7 (houses) keeps its rows in slot 8 and index 8 (car shops) in slot 7;
// clothes and hair are crossed the same way. Slots must stay unique, because rowCapacity counts
// rows, not bytes, and so holds for one row size only.
const GDatabaseTableInfo kDatabaseTables[kDbTableCount] = {
    {0, 1, "MRV_Menus", 24},
    {1, 4, "MRV_CarPhysicsData", 504},
    {2, 2, "MRV_Rims", 96},
    {3, 3, "MRV_CarRims", 16},
    {4, 5, "MRV_Interior", 56},
    {5, 6, "MRV_CarColors", 168},
    {6, 7, "MRV_Brands", 48},
    {8, 8, "MRV_Houses", 56},
    {7, 9, "MRV_CarShops", 152},
    {10, 10, "MRV_Clothes", 88},
    {9, 11, "MRV_Hair", 56},
    {11, 12, "MRV_Tutorials", 40},
    {12, 13, "MRV_AfterMarketPacks", 56},
    {13, 14, "MRV_CarPacks", 152},
    {14, 15, "MRV_Bots", 48},
    {15, 16, "MRV_Achievements", 64},
    {16, 17, "MRV_PNJ", 112},
    {17, 18, "MRV_SubTitles", 32},
};

namespace {

constexpr const char* kInitFunction = "GServiceDatabase::Init";
constexpr const char* kTermFunction = "GServiceDatabase::Term";
constexpr const char* kLoadFunction = "GServiceDatabase::InitCMdb";
constexpr const char* kInstallFunction = "GServiceDatabase::DB_db_BNK_Install";
constexpr int32_t kDbPathSize = 512;

// The tables with references, in link order, and the message of a failure.
struct LinkStep {
    int32_t index;
    const char* message;
};
constexpr LinkStep kLinkOrder[] = {
    {DB_CARS, "\t-->Error in Cars data DB"},
    {DB_CAR_RIMS, "\t-->Error in Rims data DB"},
    {DB_INTERIOR, "\t-->Error in interiors data DB"},
    {DB_CAR_COLORS, "\t-->Error in colors data DB"},
    {DB_CAR_SHOPS, "\t-->Error in car shop data DB"},
    {DB_CAR_PACKS, "\t-->Error in car pack data DB"},
    {DB_BOTS, "\t-->Error in bot data referencing"},
    {DB_CLOTHES, "\t-->Error in clothe data referencing"},
    {DB_PNJ, "\t-->Error in PNJ data referencing"},
};

// What the lookups read as references: a text ('t') or a row of a table ('r'), and the menu group
// word they write ('w'). A table text that declares anything else there is refused, so a lookup
// never takes a number for an address.
struct FieldRule {
    int32_t index;
    int32_t offset;
    char kind;
    // Read for kind 'r' only; the 0 beside 't' and 'w' is a filler and does not point at DB_MENUS.
    int32_t target;
};
constexpr FieldRule kFieldRules[] = {
    {DB_MENUS, kMenuName, 't', 0}, {DB_MENUS, kMenuText, 't', 0}, {DB_MENUS, kMenuGroups, 'w', 0},
    {DB_CARS, kCarBrand, 'r', DB_BRANDS}, {DB_CARS, kCarTrafficPrefix, 't', 0}, {DB_CARS, kCarTrafficName, 't', 0},
    {DB_CARS, kCarDefaultPack, 't', 0}, {DB_CARS, kCarClass, 't', 0}, {DB_CARS, kCarBankName, 't', 0},
    {DB_CARS, kCarModelName, 't', 0}, {DB_CARS, kCarVersionName, 't', 0}, {DB_CARS, kCarDisplayName, 't', 0},
    {DB_CARS, kCarDisplayModel, 't', 0}, {DB_CARS, kCarDisplayVersion, 't', 0},
    {DB_CARS, kCarTyre, 'r', DB_RIMS}, {DB_CARS, kCarWeightCode, 't', 0}, {DB_CARS, kCarDriveCode, 't', 0},
    {DB_CARS, kCarGearboxCode, 't', 0},
    {DB_BRANDS, kBrandName, 't', 0}, {DB_BRANDS, kBrandDisplayName, 't', 0},
    {DB_CAR_RIMS, kCarRimCar, 'r', DB_CARS}, {DB_CAR_RIMS, kCarRimRim, 'r', DB_RIMS},
    {DB_CAR_COLORS, kColorCar, 'r', DB_CARS}, {DB_CAR_COLORS, kColorTexture0, 't', 0},
    {DB_CAR_COLORS, kColorName, 't', 0}, {DB_CAR_COLORS, kColorTexture6, 't', 0},
    {DB_CAR_SHOPS, kShopName, 't', 0}, {DB_AFTER_MARKET_PACKS, kAfterMarketName, 't', 0},
    {DB_CAR_PACKS, kPackBaseCar, 'r', DB_CARS}, {DB_SUBTITLES, kSubTitleName, 't', 0},
    {DB_BOTS, kDbBotName, 't', 0}, {DB_BOTS, kDbBotDriverType, 't', 0}, {DB_BOTS, kDbBotCar, 'r', DB_CARS},
    {DB_BOTS, kDbBotNumber, 'w', 0}, {DB_BOTS, kDbBotZone, 'w', 0}, {DB_BOTS, kDbBotSpawnNumber, 'w', 0},
    {DB_BOTS, kDbBotWeight, 'w', 0},
    {DB_CLOTHES, kDbClotheName, 't', 0}, {DB_CLOTHES, kDbClotheLabel, 't', 0},
    {DB_CLOTHES, kDbClotheBrand, 'r', DB_BRANDS}, {DB_CLOTHES, kDbClotheGender, 't', 0},
    {DB_CLOTHES, kDbClotheVehicle, 't', 0}, {DB_CLOTHES, kDbClotheLength, 't', 0},
    {DB_CLOTHES, kDbClothePart, 't', 0}, {DB_CLOTHES, kDbClotheSize, 't', 0},
    {DB_CLOTHES, kDbClotheFlags, 'w', 0}, {DB_CLOTHES, kDbClotheValue, 'w', 0},
    {DB_CLOTHES, kDbClotheColours, 'w', 0}, {DB_CLOTHES, kDbClotheId, 'w', 0},
    {DB_PNJ, kDbPnjName, 't', 0}, {DB_PNJ, kDbPnjPreset, 't', 0}, {DB_PNJ, kDbPnjColours, 'w', 0},
    {DB_PNJ, kDbPnjColours + 4, 'w', 0}, {DB_PNJ, kDbPnjColours + 8, 'w', 0}, {DB_PNJ, kDbPnjColours + 12, 'w', 0},
    {DB_PNJ, kDbPnjColours + 16, 'w', 0}, {DB_PNJ, kDbPnjColours + 20, 'w', 0},
};

// A table missing from kLinkOrder never has its references resolved, so FieldMatches refuses 'r'
// and 'l' fields there. A new rule of kind 'r' therefore needs its table in the link order too.
bool IsLinked(int32_t index) {
    for (const LinkStep& step : kLinkOrder) {
        if (step.index == index) {
            return true;
        }
    }
    return false;
}

// The type letter of the field that starts at offset, and its reference slot; '\0' when none does.
char FieldAt(const dbTable& table, int32_t offset, int32_t& referenceSlot) {
    int32_t at = 0;
    referenceSlot = 0;
    for (int32_t field = 0; field < table.fieldCount; ++field) {
        const char type = table.fieldTypes[field];
        // The width test passes over letters that take no room, so the field that really occupies
        // this offset is the one reported. An offset in the middle of a field matches nothing.
        if (at == offset && dbFieldWidth(type) > 0) {
            return type;
        }
        // Both 'r' and 'l' use up an entry of the reference list, so both are counted: in a table
        // declared r, l, h, r the last field has slot 2.
        referenceSlot += (type == 'r' || type == 'l') ? 1 : 0;
        at += dbFieldWidth(type);
    }
    return '\0';
}

// Compares one declared field with what a lookup expects at that offset. 'h' and 'u' pass as texts
// in any table, while 'l' needs the link step first. A word may be any four-byte type. A row
// reference must also name the id of the expected table, so a reference to a different table is
// refused even though its type letter is right.
bool FieldMatches(const dbTable* tables, int32_t index, int32_t offset, char kind, int32_t target) {
    const dbTable& table = tables[index];
    int32_t slot = 0;
    const char type = FieldAt(table, offset, slot);
    switch (kind) {
    case 't':
        return type == 'h' || type == 'u' || (type == 'l' && IsLinked(index));
    case 'w':
        return dbFieldWidth(type) == 4;
    default:
        return type == 'r' && IsLinked(index) && table.referenceTableIds[slot] == tables[target].tableId;
    }
}

// The menu texts taken after each load.
constexpr uint64_t kCachedTextIds[kDbCachedTextCount] = {5929587, 5519587, 53815810, 55145810, 55266810, 56266810};

// The position is the language index: "fr" is 1 and "po" is 9. Entry 0 must stay "us", since
// LanguageIndex and LanguageCode both fall back to it.
constexpr const char* kLanguageCodes[kDbLanguageCount] = {"us", "fr", "it", "ge", "sp", "ja", "ko", "ch", "ru", "po"};

struct LanguageName {
    const char* prefix;  // the first four letters, compared exactly
    const char* code;
};
constexpr LanguageName kLanguageNames[] = {
    {"fran", "fr"}, {"deut", "ge"}, {"engl", "us"}, {"espa", "sp"}, {"ital", "it"}, {"japa", "ja"},
};

// Created on first use, so hooks can be set before any service object exists.
GDatabaseHooks& HookTable() {
    static GDatabaseHooks hooks;
    return hooks;
}

// Bank types do not follow the table order: type 4 is table 1 (cars) and type 2 is table 2 (rims).
// A type without a table, such as 0, gives -1 and its entry is skipped by the callers.
int32_t TableOfBankType(int32_t type) {
    for (int32_t i = 0; i < kDbTableCount; ++i) {
        if (kDatabaseTables[i].bankType == type) {
            return i;
        }
    }
    return -1;
}

// Loads a whole file through the file service; false when it is missing.
bool LoadWhole(const char* path, uint8_t*& image, uint32_t& size) {
    // Cleared first so that Install can hand both images to qvMemFree whichever load failed.
    image = nullptr;
    size = 0;
    return GetFileService().LoadFile(path, &image, &size) && image;
}

}  // namespace

GServiceDatabase& GetDatabaseService() {
    static GServiceDatabase service;
    return service;
}

// Replaces the whole set: a hook left null in the argument is switched off, even if an earlier
// call had set it.
void GServiceDatabase::SetHooks(const GDatabaseHooks& hooks) { HookTable() = hooks; }
const GDatabaseHooks& GServiceDatabase::GetHooks() { return HookTable(); }

GServiceDatabase::GServiceDatabase() = default;

// Row arrays outlive Stop, Term and every reload; they are released here.
GServiceDatabase::~GServiceDatabase() {
    DiscardTables();
    for (uint8_t*& rows : rowArrays) {
        qvMemFree(rows);
        rows = nullptr;
    }
    qvMemFree(carSummaries);
}

void GServiceDatabase::LogDb(const char* function, const char* format, ...) const {
    char text[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in a table name or path is not
    // read as a format again. Text longer than the buffer is cut by vsnprintf.
    qvLogAt(dbGetLibrary(), QV_LOG_DEBUG, function, 0, "%s", text);
}

// ---- lifecycle ----

bool GServiceDatabase::Init(GApplication* app) {
    GService::Init(app);
    LogDb(kInitFunction, "---- Init DataBase Manager:\n");
    // Makes InitCMdb load even without the reload flag. Its result is not passed on, because the
    // game starts with empty tables too.
    loaded = false;
    InitCMdb(GetPlayerLanguage(), false);
    initialised = true;
    LogDb(kInitFunction, "---- Init DataBase Manager is finished\n");
    return true;
}

// Does nothing more than note the language index when the tables are loaded. After Stop, which
// clears the flag through FreeTables, it loads them again.
void GServiceDatabase::Start() { InitCMdb(GetPlayerLanguage(), false); }

void GServiceDatabase::Term() {
    LogDb(kTermFunction, "---- Terminate DataBase Manager: ");
    // Pointer and capacity are reset together, so a later Init allocates a new array and the
    // destructor does not free this one twice.
    qvMemFree(carSummaries);
    carSummaries = nullptr;
    carSummaryCount = 0;
    carSummaryCapacity = 0;
    FreeTables();
    LogDb(kTermFunction, "Done \n");
    GService::Term();
}

// Falls back to ownLanguage both when no hook is set and when the hook answers null, so callers
// can compare and print the result without a check.
const char* GServiceDatabase::GetPlayerLanguage() const {
    const GDatabaseHooks& hooks = HookTable();
    const char* language = hooks.getLanguage ? hooks.getLanguage() : nullptr;
    return language ? language : ownLanguage;
}

// ---- languages ----

int32_t GServiceDatabase::LanguageIndex(const char* code) {
    if (!code) {
        return 0;
    }
    if (strcmp(code, "gb") == 0) {
        return 0;
    }
    for (int32_t i = 0; i < kDbLanguageCount; ++i) {
        if (strcmp(code, kLanguageCodes[i]) == 0) {
            return i;
        }
    }
    return 0;
}

// Index 2 gives "it"; 0, 10 and the -1 that FreeTables leaves behind all give "us".
const char* GServiceDatabase::LanguageCode(int32_t index) {
    return index > 0 && index < kDbLanguageCount ? kLanguageCodes[index] : "us";
}

bool GServiceDatabase::SetLanguageByName(const char* name, const char* code) {
    const GDatabaseHooks& hooks = HookTable();
    if (hooks.hasLanguage && !hooks.hasLanguage()) {
        return false;
    }
    bool known = true;
    // The name counts only when no code is given. With neither, "us" is taken as a known choice.
    if (!code) {
        code = "us";
        if (name) {
            known = false;
            for (const LanguageName& entry : kLanguageNames) {
                // Four letters are enough and case matters: "francais" selects "fr", while
                // "Francais" matches no entry.
                if (strncmp(name, entry.prefix, 4) == 0) {
                    code = entry.code;
                    known = true;
                    break;
                }
            }
        }
    }
    if (strcmp(code, GetPlayerLanguage()) == 0) {
        return true;
    }
    // Releases the texts of the old language before the next load, so text pointers that callers
    // took from earlier lookups end here.
    FreeTables();
    return InitCMdb(code, true) && known;
}

bool GServiceDatabase::SetLanguageIndex(int32_t index) {
    if (index == languageIndex) {
        return true;
    }
    FreeTables();
    return InitCMdb(LanguageCode(index), true);
}

bool GServiceDatabase::Reload() {
    FreeTables();
    return InitCMdb(GetPlayerLanguage(), true);
}

// Text lists go; row arrays stay for the next load. The counts go too: rows whose texts were
// released must not be read.
int32_t GServiceDatabase::FreeTables() {
    int32_t released = 0;
    for (dbStringList& list : textLists) {
        released += list.Release() ? 1 : 0;
    }
    for (int32_t i = 0; i < kDbTableCount; ++i) {
        itemCounts[i] = 0;
        tables[i].itemCount = 0;
    }
    carSummaryCount = 0;
    // These point into the text lists just released.
    memset(cachedTexts, 0, sizeof cachedTexts);
    // Remembered counts are tied to shop row addresses, and the next load can put another shop at
    // the same address because the row arrays are reused.
    ClearShopCountCache();
    loaded = false;
    languageIndex = -1;
    return released;
}

// Empties everything after a failed load but keeps the index of the language that was tried. The
// loaded flag stays false, so Start can try again.
void GServiceDatabase::DiscardTables() {
    const int32_t language = languageIndex;
    FreeTables();
    languageIndex = language;
}

// ---- load ----

bool GServiceDatabase::InitCMdb(const char* languageCode, bool reload) {
    languageIndex = LanguageIndex(languageCode);
    // The folder is built again only while nothing is loaded; FreeTables clears the flag, so a
    // language change also picks up the current data root.
    if (!loaded) {
        snprintf(folder, sizeof folder, "%s%s", GetFileService().GetDataRoot(), kDbFolderName);
    }
    if (loaded && !reload) {
        return true;
    }
    LogDb(kLoadFunction, "\tLoading Databases.\n");
    GetFileService().RescanContentPacks();
    const GDatabaseHooks& hooks = HookTable();
    // Must come before Install, which puts the code into the file name: "gb" would ask for
    // DB_gb.bnk instead of DB_us.bnk. The language is read again below because the hook may just
    // have changed it.
    if (strcmp(GetPlayerLanguage(), "gb") == 0) {
        if (hooks.setLanguage) {
            hooks.setLanguage("us");
        }
        snprintf(ownLanguage, sizeof ownLanguage, "us");
    }
    const InstallResult installed = Install(GetPlayerLanguage());
    if (installed != InstallResult::ok) {
        LogDb(kLoadFunction, "\t-->Error detected in Databases Loadings.\n");
    }
    // Only a table that fails to load ends the load here. With a missing or unreadable bank no
    // table was touched, so the steps below run over the tables as they stand, which on a first
    // load means empty.
    if (installed == InstallResult::badTable) {
        DiscardTables();
        return false;
    }
    if (!ValidateLayouts()) {
        DiscardTables();
        return false;
    }
    LogDb(kLoadFunction, "\tLinking Databases.\n");
    if (!LinkTables()) {
        // A thousand rounds of one millisecond keep the console served for about a second, so the
        // link error can still be seen before the tables go.
        for (int32_t i = 0; i < kDbLinkPauseMs; ++i) {
            if (hooks.serviceConsole) {
                hooks.serviceConsole();
            }
            qvSysSleep(1);
        }
        DiscardTables();
        return false;
    }
    LogDb(kLoadFunction, "\tDatabases loadings: Done\n");
    // Runs before the flag is set, so a hook called from it still sees IsLoaded as false.
    FinishLoad();
    loaded = true;
    return true;
}

// Checks ids, then single fields, then repeated fields, and stops at the first mismatch. Tables
// without rows are passed over, since no lookup can read a field from them. It reads declarations
// only and so has to run before LinkTables acts on them.
bool GServiceDatabase::ValidateLayouts() const {
    // References find their table by id: two tables with one id would send them to the wrong rows.
    for (int32_t i = 0; i < kDbTableCount; ++i) {
        for (int32_t j = i + 1; j < kDbTableCount && RowCount(i) > 0; ++j) {
            if (RowCount(j) > 0 && tables[i].tableId == tables[j].tableId) {
                LogDb(kLoadFunction, "\t-->%s and %s have the same id\n", tables[i].name, tables[j].name);
                return false;
            }
        }
    }
    for (const FieldRule& rule : kFieldRules) {
        if (RowCount(rule.index) > 0 && !FieldMatches(tables, rule.index, rule.offset, rule.kind, rule.target)) {
            LogDb(kLoadFunction, "\t-->%s: the field at byte %d is not the %s the game reads there\n",
                  tables[rule.index].name, rule.offset, rule.kind == 't' ? "text" : rule.kind == 'r' ? "row" : "word");
            return false;
        }
    }
    // Fields that repeat at a fixed stride; a target of -1 means text. The clothes of a DB_PNJ row
    // start at 24 with stride 8, so the six checks fall on 24, 32, 40, 48, 56 and 64, ending where
    // the colours begin at 72.
    const struct {
        int32_t index, first, stride, count, target;
    } rowLists[] = {
        {DB_CAR_COLORS, kColorInteriors, 8, kDbColorInteriors, DB_INTERIOR},
        {DB_CAR_SHOPS, kShopCars, 8, kDbShopSlots, DB_CARS},
        {DB_CAR_PACKS, kPackVariants, kPackVariantStride, kPackVariantCount, DB_AFTER_MARKET_PACKS},
        {DB_CAR_PACKS, kPackVariants + kPackVariantName, kPackVariantStride, kPackVariantCount, -1},
        {DB_CAR_PACKS, kPackVariants + kPackVariantCar, kPackVariantStride, kPackVariantCount, DB_CARS},
        {DB_PNJ, kDbPnjClothes, 8, kDbPnjClotheCount, DB_CLOTHES},
    };
    for (const auto& list : rowLists) {
        for (int32_t n = 0; n < list.count && RowCount(list.index) > 0; ++n) {
            const int32_t offset = list.first + n * list.stride;
            const char kind = list.target < 0 ? 't' : 'r';
            if (!FieldMatches(tables, list.index, offset, kind, list.target < 0 ? 0 : list.target)) {
                LogDb(kLoadFunction, "\t-->%s: the field at byte %d is not the %s the game reads there\n",
                      tables[list.index].name, offset, kind == 't' ? "text" : "row");
                return false;
            }
        }
    }
    return true;
}

// Waits until all tables are parsed, because a row may refer to a table that comes later in the
// bank.
bool GServiceDatabase::LinkTables() {
    for (const LinkStep& step : kLinkOrder) {
        if (!dbFillExternals(step.index, textLists, tables, kDbTableCount)) {
            LogDb(kLoadFunction, "%s", step.message);
            return false;
        }
    }
    return true;
}

void GServiceDatabase::FinishLoad() {
    BuildCarSummaries();
    for (int32_t i = 0; i < kDbCachedTextCount; ++i) {
        // A text id the menu table lacks leaves null here, so users of GetCachedText must allow
        // for it.
        cachedTexts[i] = GetString(&textLists[DB_MENUS], kCachedTextIds[i]);
    }
    MarkFormattedMenuTexts();
    const GDatabaseHooks& hooks = HookTable();
    if (hooks.reloadGpsVoice) {
        hooks.reloadGpsVoice();
    }
}

// Parses the tables without checking layouts or linking references; InitCMdb adds those steps.
bool GServiceDatabase::DB_db_BNK_Install(const char* languageCode) {
    return Install(languageCode) == InstallResult::ok;
}

GServiceDatabase::InstallResult GServiceDatabase::Install(const char* languageCode) {
    const char* root = GetFileService().GetDataRoot();
    char languagePath[kDbPathSize];
    char tablePath[kDbPathSize];
    snprintf(languagePath, sizeof languagePath, "%s%s\\DB_%s.bnk", root, kDbFolderName, languageCode ? languageCode : "us");
    snprintf(tablePath, sizeof tablePath, "%s%s\\DB.bnk", root, kDbFolderName);
    uint8_t* languageImage = nullptr;
    uint8_t* tableImage = nullptr;
    uint32_t languageSize = 0;
    uint32_t tableSize = 0;
    InstallResult result = InstallResult::noBank;
    // A missing language bank ends the test at once, so the table bank is then not read at all.
    if (!LoadWhole(languagePath, languageImage, languageSize) || !LoadWhole(tablePath, tableImage, tableSize)) {
        LogDb(kInstallFunction, "missing bank \"%s\" or \"%s\"\n", languagePath, tablePath);
    } else if (InstallLanguageBank(languageImage, languageSize)) {
        result = InstallTableBank(tableImage, tableSize);
    }
    // The slots point into the two images, so they are cleared before the images are freed.
    for (TextSlot& slot : languageTexts) {
        slot = TextSlot{};
    }
    for (TextSlot& slot : tableTexts) {
        slot = TextSlot{};
    }
    qvMemFree(languageImage);
    qvMemFree(tableImage);
    return result;
}

// Records where each language text lies without copying it, so the image must stay until
// InstallTableBank has finished. If two entries have the same type, the later one wins.
bool GServiceDatabase::InstallLanguageBank(const uint8_t* image, uint32_t size) {
    qvBank bank;
    const int opened = bank.Open(image, size, true);
    if (opened != QV_BANK_OK) {
        LogDb(kInstallFunction, "the language bank does not open (code %d)\n", opened);
        return false;
    }
    qvBankEntry entry;
    entry.namesWanted = 0;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        if (bank.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK) {
            continue;
        }
        const int32_t table = TableOfBankType(entry.type);
        if (entry.kind == kDbLanguageEntryKind && table >= 0) {
            languageTexts[table] = TextSlot{entry.size, entry.data};
        }
    }
    return true;
}

GServiceDatabase::InstallResult GServiceDatabase::InstallTableBank(uint8_t* image, uint32_t size) {
    qvBank bank;
    const int opened = bank.Open(image, size, true);
    if (opened != QV_BANK_OK) {
        LogDb(kInstallFunction, "the table bank does not open (code %d)\n", opened);
        return InstallResult::noBank;
    }
    qvBankEntry entry;
    entry.namesWanted = 0;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        if (bank.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK || !entry.data) {
            continue;
        }
        // The image is ours: every entry is deciphered in place, whatever its kind.
        uint8_t* data = const_cast<uint8_t*>(entry.data);
        // Starts at 0 so that a decipher that reports no length yields an empty text.
        uint32_t plain = 0;
        qvXteaDecipherChainedInPlace(kXteaTableKey, data, entry.size, &plain);
        const int32_t index = TableOfBankType(entry.type);
        if (entry.kind != kDbTableEntryKind || index < 0) {
            continue;
        }
        // The text ends at the first zero byte or at the deciphered length, whichever comes first:
        // 64 plain bytes with a zero at position 61 give a size of 61.
        const uint32_t textSize = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(data), plain));
        tableTexts[index] = TextSlot{textSize, data};
        const GDatabaseTableInfo& info = kDatabaseTables[index];
        LogDb(kInstallFunction, "Opening %s", info.name);
        // The first bad table stops the bank, and InitCMdb then empties those already loaded. A
        // table the bank does not contain is no error.
        if (!LoadTable(info.name, index, info.slot, info.rowSize)) {
            LogDb(kInstallFunction, " ...Error opening this file !!\n");
            return InstallResult::badTable;
        }
        LogDb(kInstallFunction, " ...OK\n");
    }
    return InstallResult::ok;
}

// A table is kept only when its header, its texts and its rows all parse; otherwise it is empty.
bool GServiceDatabase::LoadTable(const char* name, int32_t index, int32_t slot, int32_t rowSize) {
    if (index < 0 || index >= kDbTableCount || slot < 0 || slot >= kDbTableCount || rowSize <= 0) {
        return false;
    }
    dbTable& table = tables[index];
    itemCounts[index] = 0;
    const TextSlot& text = tableTexts[index];
    const TextSlot& language = languageTexts[index];
    if (!dbOpenTable(table, name, folder, reinterpret_cast<const char*>(text.data), text.size, language.data,
                     language.size)) {
        return false;
    }
    bool parsed = dbParseTexts(textHeap, table, textLists[index]);
    const int32_t count = table.itemCount;
    // Arrays only grow. With 504-byte car rows, 300 cars need 151200 bytes; a later load of 200
    // cars uses the same array.
    if (parsed && count > rowCapacity[slot]) {
        // A load with more rows than before gets a larger array; the old rows are parsed again anyway.
        uint8_t* grown = static_cast<uint8_t*>(rowHeap.Alloc(static_cast<size_t>(count) * static_cast<size_t>(rowSize), 0));
        if (grown) {
            // The old array goes only once the new one exists, so after a failed allocation
            // rowArrays and rowCapacity still agree.
            qvMemFree(rowArrays[slot]);
            rowArrays[slot] = grown;
            rowCapacity[slot] = count;
        } else {
            LogDb("dbParse", "%s: no memory for %d rows\n", name, count);
            parsed = false;
        }
    }
    table.rows = rowArrays[slot];
    table.rowSize = rowSize;
    parsed = parsed && dbParse(table, table.rows, rowSize, textLists[index]);
    // Both point into images that Install frees soon after, so they are cleared whether or not the
    // rows parsed.
    table.tableText = nullptr;
    table.languageText = nullptr;
    if (!parsed) {
        table.itemCount = 0;
        textLists[index].Release();
        return false;
    }
    // Set last: until the rows have parsed, the count stays at the 0 written at the start.
    itemCounts[index] = count;
    return true;
}

// Summary i belongs to car row i. Needs linked tables, because the brand name is reached through
// the row's brand reference.
void GServiceDatabase::BuildCarSummaries() {
    const int32_t count = RowCount(DB_CARS);
    if (count > carSummaryCapacity) {
        auto* grown = static_cast<GDatabaseCarSummary*>(qvMemAlloc(sizeof(GDatabaseCarSummary) * static_cast<size_t>(count)));
        if (!grown) {
            LogDb(kLoadFunction, "no memory for %d car summaries\n", count);
            // Without memory the load still succeeds, with no summaries at all rather than a
            // partial list.
            carSummaryCount = 0;
            return;
        }
        // Nothing is copied over, since every summary is rebuilt below.
        qvMemFree(carSummaries);
        carSummaries = grown;
        carSummaryCapacity = count;
    }
    carSummaryCount = count;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        GDatabaseCarSummary& summary = carSummaries[i];
        summary = GDatabaseCarSummary{};
        summary.vehicleId = dbReadI32(car, kCarVehicleId);
        summary.values[0] = dbReadU32(car, kCarSummaryWords[0]);
        summary.values[1] = dbReadU32(car, kCarSummaryWords[1]);
        FormatCarSummaryName(car, summary.displayName);
        const uint8_t* brand = dbRowRef(car, kCarBrand);
        // This and the texts below are borrowed from the tables, which is why FreeTables also sets
        // carSummaryCount to 0.
        summary.brandName = brand ? dbText(brand, kBrandName) : nullptr;
        summary.trafficPrefix = dbText(car, kCarTrafficPrefix);
        summary.trafficName = dbText(car, kCarTrafficName);
        summary.className = dbText(car, kCarClass);
        summary.bankName = dbText(car, kCarBankName);
        for (int32_t w = 0; w < 3; ++w) {
            summary.moreValues[w] = dbReadU32(car, kCarSummaryWords[2 + w]);
        }
    }
}

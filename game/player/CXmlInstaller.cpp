/*
 * Turns the contentdesc.xml of a content pack into entries of fixed tables for vehicles, radio
 * stations and pack descriptions, and into news and money for the player. Install reads the text
 * into a member buffer and either only checks it or hands it to LoadFromMem, which walks the
 * ACTION elements in document order and acts on the types it knows. The tables gather entries from
 * pack after pack until Reset empties them and gives back the stations and drives. Posted news
 * stays, as its key is kept in the player's settings.
 */
#include "player/CXmlInstaller.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/GSRadio.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFileInnerPath.h"
#include "qvFile/qvFileSystem.h"
#include "qvString/qvString.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvXMB/qvXmlParser.h"

namespace {

constexpr const char* kContentDescName = "contentdesc.xml";
constexpr const char* kContentDescRoot = "CONTENTDESC";
constexpr const char* kFallbackLanguage = "us";
constexpr const char* kPackNewsValue = "1";  // the settings value of a news key posted
constexpr int32_t kPackNewsType = 1;
constexpr int32_t kPackNewsLayout = 1;
constexpr const char* kPackNewsTitleFallback = "#MarketPlace Info";

struct CategoryText {
    uint8_t flag;
    uint32_t textId;
    const char* fallback;
};
constexpr CategoryText kCategoryTexts[] = {
    {kPackCategoryViewOnly, 61246810, "#CARS_VIEWONLY"},
    {kPackCategoryVehicles, 60246810, "#CARS"},
    {kPackCategoryRadio, 59246810, "#RADIO"},
    {kPackCategoryOther, 62246810, "#OTHER"},
};

const char* DatabaseText(uint32_t id, const char* fallback) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text ? text : fallback;
}

// Stored names were cut to fit their entry, so the compare stops at that length: a longer name
// still finds its entry, and names that differ only beyond it count as equal. Null matches the
// empty name.
bool SameName(const char* stored, const char* name) {
    return strncmp(stored, name ? name : "", kInstallerEnvNameSize - 1) == 0;
}

// The language of the profile, as the database maps it when one is loaded.
void CurrentLanguage(char (&out)[3]) {
    const char* code = GetPlayerDataService().GetLanguage();
    GServiceDatabase& database = GetDatabaseService();
    if (database.IsLoaded()) {
        code = GServiceDatabase::LanguageCode(GServiceDatabase::LanguageIndex(code));
    }
    snprintf(out, sizeof out, "%s", code && *code ? code : kFallbackLanguage);
}

// The "value" of the action's child in the language, or else of its "us" child; false when the action
// has neither. The document's cursor stays on the action.
bool LocalisedValue(CXmlDoc& doc, const char* language, CXmlString& value) {
    if (!doc.IntoElement()) {
        return false;
    }
    const bool found = doc.FindElement(language) || doc.FindElement(kFallbackLanguage);
    if (found) {
        value = doc.GetAttribute("value");
    }
    doc.OutOfElement();
    return found;
}

// Takes 64 bits so that a sum of two 32-bit amounts reaches the clamp without overflowing.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsType(const CXmlString& type, const char* name) { return strcmp(type.Get(), name) == 0; }

// Text that does not start with a number gives 0, the id that marks a vehicle entry as free.
uint32_t DecimalAttribute(const CXmlDoc& doc, const char* name) {
    return static_cast<uint32_t>(strtoul(doc.GetAttribute(name).Get(), nullptr, 10));
}

}  // namespace

CXmlInstaller::CXmlInstaller() = default;

CXmlInstaller::~CXmlInstaller() {
    for (CInstallerRadioSlot& slot : radioSlots) {
        slot.folder.ClearStorageItem();
    }
}

CXmlInstaller& GetContentInstaller() {
    static CXmlInstaller installer;
    return installer;
}

bool CXmlInstaller::Install(const qvFileStorageItemRecord& pack, bool apply) {
    qvFileDirectAccess file;
    if (!GSFileBindPack(file, pack) || !file.Open(kContentDescName, true, false)) {
        return false;
    }
    const uint32_t size = file.GetSize();
    // The size must stay below the capacity, since text[size] takes the terminator below; a short
    // read counts as a failure.
    const bool read = size > 0 && size < kContentDescCapacity && file.Read(text, size) == size;
    file.Close();
    if (!read) {
        QV_LOG_WARN(g_gameLibrary, "CXmlInstaller::Install: \"%s\" of %s has %u bytes (kContentDescCapacity = %u)",
                    kContentDescName, pack.folderName, size, kContentDescCapacity);
        return false;
    }
    text[size] = '\0';
    return apply ? LoadFromMem(text, size, pack) : Validate(text);
}

// Looks for the root element alone and changes no table, so a pack that passes may still hold
// actions that LoadFromMem skips.
bool CXmlInstaller::Validate(const char* buffer) {
    CXmlDoc doc;
    return buffer && doc.SetDoc(buffer) && doc.FindElement(kContentDescRoot);
}

// True means the document was readable, not that each action took effect: one that finds no free
// slot or no text is passed over, and the rest still run.
bool CXmlInstaller::LoadFromMem(const char* buffer, uint32_t size, const qvFileStorageItemRecord& pack) {
    CurrentLanguage(language);
    CXmlString source;
    if (!buffer || !source.Set(buffer, static_cast<int>(strnlen(buffer, size)))) {
        return false;
    }
    CXmlDoc doc;
    if (!doc.SetDoc(source.Get()) || !doc.FindElement(kContentDescRoot)) {
        QV_LOG_WARN(g_gameLibrary, "CXmlInstaller::LoadFromMem: %s has no %s (%s)", pack.folderName, kContentDescRoot,
                    doc.GetError());
        return false;
    }
    uint8_t categories = 0;
    char description[kInstallerDescTextMax + 1] = {};
    // One slot serves the whole pack: -1 until the first station mounts it, then passed back in
    // for the later ones.
    int32_t radioSlot = -1;
    doc.IntoElement();
    while (doc.FindElement("ACTION")) {
        const CXmlString type = doc.GetAttribute("type");
        const CXmlString envName = doc.GetAttribute("envname");
        const uint32_t vehicleId = DecimalAttribute(doc, "database_id");
        const int32_t money = ClampToInt32(strtoll(doc.GetAttribute("addmoney").Get(), nullptr, 10));
        CXmlString value;
        if (type.IsEmpty()) {
            qvDebugLog(g_gameLibrary, "=>Action Skipped");
        } else if (IsType(type, "ADDVEHICLE")) {
            AddVehicle(envName.Get(), vehicleId);
            // View-only lasts only while no vehicle has been unlocked. Add then unlock swaps the
            // flag for the vehicles one; unlock then add leaves the vehicles one alone, so both
            // orders end the same.
            if (!(categories & kPackCategoryVehicles)) {
                categories |= kPackCategoryViewOnly;
            }
        } else if (IsType(type, "UNLOCKVEHICLE")) {
            UnlockVehicle(envName.Get(), vehicleId);
            categories = static_cast<uint8_t>((categories & ~kPackCategoryViewOnly) | kPackCategoryVehicles);
        } else if (IsType(type, "POSTNEWS")) {
            if (LocalisedValue(doc, language, value) && !envName.IsEmpty() && !value.IsEmpty()) {
                PostPackNews(envName.Get(), value.Get(), money);
            }
        } else if (IsType(type, "DESC")) {
            if (LocalisedValue(doc, language, value) && !value.IsEmpty()) {
                // The last DESC with a text wins; a longer text is cut to kInstallerDescTextMax
                // bytes.
                snprintf(description, sizeof description, "%s", value.Get());
            }
        } else if (IsType(type, "ADDRADIOSTATION")) {
            radioSlot = AddRadioStation(envName.Get(), pack, radioSlot);
            categories |= kPackCategoryRadio;
        }
    }
    // Without a description the folder name stands in, taken as UTF-8 and stored as 16-bit units.
    if (description[0]) {
        AddDescription(description, true, categories);
    } else {
        AddDescription(pack.folderName, false, categories);
    }
    return true;
}

CInstalledVehicle* CXmlInstaller::FindEntry(const char* env, uint32_t id) {
    for (CInstalledVehicle& entry : vehicles) {
        // Both id and name must match, so one id under two names makes two entries; id 0 is turned
        // away since it marks free ones.
        if (entry.id == id && entry.id != 0 && SameName(entry.envName, env)) {
            return &entry;
        }
    }
    return nullptr;
}

void CXmlInstaller::AddVehicle(const char* env, uint32_t id) {
    qvDebugLog(g_gameLibrary, "OnAddVehicule(env=%s,id=%u,lang=%s)", env ? env : "", id, language);
    // An entry already there keeps its unlocked flag, so an add after an unlock does not lock the
    // car again.
    if (FindEntry(env, id)) {
        qvDebugLog(g_gameLibrary, "==>Already Added");
        return;
    }
    CInstalledVehicle* free = nullptr;
    for (CInstalledVehicle& entry : vehicles) {
        if (!free && entry.id == 0) {
            free = &entry;
        }
    }
    if (!free) {
        qvDebugLog(g_gameLibrary, "**WARNING** ==>no more Slot Available");
        return;
    }
    free->id = id;
    free->unlocked = 0;
    snprintf(free->envName, sizeof free->envName, "%s", env ? env : "");
}

void CXmlInstaller::UnlockVehicle(const char* env, uint32_t id) {
    qvDebugLog(g_gameLibrary, "OnUnlockVehicule(env=%s,id=%u,lang=%s)", env ? env : "", id, language);
    CInstalledVehicle* entry = FindEntry(env, id);
    // An unlock needs no add before it: when no entry matches, the first free one is taken.
    for (CInstalledVehicle& candidate : vehicles) {
        if (!entry && candidate.id == 0) {
            entry = &candidate;
        }
    }
    if (!entry) {
        qvDebugLog(g_gameLibrary, "**WARNING** ==>no more Slot Available");
        return;
    }
    entry->id = id;
    entry->unlocked = 1;
    snprintf(entry->envName, sizeof entry->envName, "%s", env ? env : "");
}

int32_t CXmlInstaller::CountUnlocked(const char* env) const {
    int32_t count = 0;
    for (const CInstalledVehicle& entry : vehicles) {
        count += entry.id != 0 && entry.unlocked && SameName(entry.envName, env) ? 1 : 0;
    }
    return count;
}

const CInstalledVehicle* CXmlInstaller::GetVehicle(const char* env, int32_t n) const {
    for (const CInstalledVehicle& entry : vehicles) {
        // n counts down only on entries whose name matches, locked or not. With matches at places
        // 0 and 4, n = 1 returns place 4; a negative n finds nothing.
        if (entry.id != 0 && SameName(entry.envName, env) && n-- == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Ignores the name: the first entry with the id answers, whichever env it was added under.
const CInstalledVehicle* CXmlInstaller::FindVehicleEntry(uint32_t id) const {
    for (const CInstalledVehicle& entry : vehicles) {
        if (entry.id == id && id != 0) {
            return &entry;
        }
    }
    return nullptr;
}

void CXmlInstaller::PostPackNews(const char* key, const char* body, int32_t money) {
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData& player = *service.GetPlayer();
    // The posted key, the news and the gift change together, apart from a save image being made.
    qvSysOptionalLock lock(service.GetMutex());
    // Leaving before the key is set lets a later load of the pack post the news.
    if (!player.IsIdle()) {
        return;
    }
    CPlayerSettings& settings = *player.GetSettings();
    // The key in the settings is what records that this news was posted, so its presence alone
    // stops a second post and a second gift.
    if (settings.Find(key)) {
        qvDebugLog(g_gameLibrary, "News %s already posted", key);
        return;
    }
    // A key that cannot be kept would post the news, and give its money, again at every load.
    if (!settings.Set(key, kPackNewsValue)) {
        QV_LOG_WARN(g_gameLibrary, "CXmlInstaller::PostPackNews: no room to keep \"%s\" (kSettingsEntries = %d)", key,
                    kSettingsEntries);
        return;
    }
    CPlayerNews record;
    record.type = kPackNewsType;
    record.layout = kPackNewsLayout;
    record.date = PlayerEventTodayCode();
    snprintf(record.title, sizeof record.title, "%s", DatabaseText(kPackNewsTitleTextId, kPackNewsTitleFallback));
    CPlayerNewsList::SetBody(record, body);
    const char* playerLanguage = service.GetLanguage();
    record.language = NewsLanguageWord(playerLanguage);
    player.GetNewsList()->AddNews(record, playerLanguage);
    if (money != 0) {
        CPlayerRecord& account = *player.GetPlayerRecord();
        // 2,147,483,000 plus 1,000 would pass the 32-bit limit; summed in 64 bits it is held at
        // 2,147,483,647. A negative gift takes money away.
        account.SetMoney(ClampToInt32(int64_t{account.GetMoney()} + money));
    }
    if (service.IsSavingEnabled()) {
        player.RequestSave();
    }
}

namespace {

// The drive name of a radio slot: "radio<slot>".
struct RadioDriveName {
    char name[kFileSystemMountNameSize];
};

// Returned by value inside a struct, so .name can go straight into a call: the temporary lives
// until that call has ended.
RadioDriveName RadioDrive(int32_t slot) {
    RadioDriveName drive;
    snprintf(drive.name, sizeof drive.name, "radio%u", static_cast<unsigned>(slot));
    return drive;
}

}  // namespace

// Returns the slot for the pack's next station: the one given, a newly mounted one, or -1 while
// none is mounted.
int32_t CXmlInstaller::AddRadioStation(const char* name, const qvFileStorageItemRecord& pack, int32_t slot) {
    if (!name || !*name) {
        return slot;
    }
    // The station file is the pack's own: a name that leads out of the pack's folder is refused.
    if (!qvFileIsInnerPath(name)) {
        QV_LOG_ERR(g_gameLibrary, "CXmlInstaller::AddRadioStation: station \"%.64s\" of %s leaves the pack; refused",
                   name, pack.folderName);
        return slot;
    }
    if (slot < 0) {
        if (radioSlotCount >= kInstallerRadioSlots) {
            qvDebugLog(g_gameLibrary, "**WARNING** ==>no more Radio Slot Available");
            return -1;
        }
        // The pack's folder becomes the drive "radio<slot>": the station paths name their files there.
        qvFileDirectAccess& folder = radioSlots[radioSlotCount].folder;
        if (!GSFileBindPack(folder, pack) || !qvFileSystemMount(RadioDrive(radioSlotCount).name, folder.GetItemFolder())) {
            folder.ClearStorageItem();
            return -1;
        }
        // The count rises only after the mount has worked, so Reset unmounts only drives that were
        // mounted and a failed slot is used again.
        slot = radioSlotCount++;
    }
    char prefix[kFileSystemMountNameSize + 2];  // the drive name and ":\" after it
    snprintf(prefix, sizeof prefix, "%s:\\", RadioDrive(slot).name);
    char path[kRadioPathSize];
    // snprintf returns the length the whole path needs, so a cut path, which would name another
    // file, is refused. Slot 0 and "jazz" give radio0:\jazz.station.
    if (snprintf(path, sizeof path, "%s%s.station", prefix, name) >= static_cast<int>(sizeof path)) {
        QV_LOG_WARN(g_gameLibrary, "CXmlInstaller::AddRadioStation: station name \"%.32s\" too long", name);
        return slot;
    }
    for (int32_t& handle : radioSlots[slot].stations) {
        // A handle of 0 is free. When the slot has none left, the station is not added and the
        // slot is still returned.
        if (handle == 0) {
            handle = GetRadioService().AddStationFile(path);
            break;
        }
    }
    return slot;
}

bool CXmlInstaller::AddDescription(const char* source, bool narrow, uint8_t categories) {
    if (descriptionCount >= kInstallerDescriptions) {
        QV_LOG_WARN(g_gameLibrary, "CXmlInstaller::AddDescription: kInstallerDescriptions = %d kept",
                    kInstallerDescriptions);
        return false;
    }
    CPackDescription& description = descriptions[descriptionCount];
    description = CPackDescription{};
    if (narrow) {
        snprintf(reinterpret_cast<char*>(description.text), sizeof description.text, "%s", source ? source : "");
    } else {
        uint16_t units[kInstallerDescriptionSize / 2] = {};
        qvStringUtf8ToUtf16(kInstallerDescriptionSize / 2 - 1, source ? source : "", units, kStringWholeText);
        // Units are laid down low byte first on any platform: 0x20AC becomes AC 20. The narrow
        // flag tells a reader which of the two forms text holds.
        for (int32_t i = 0; i < kInstallerDescriptionSize / 2; ++i) {
            description.text[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
            description.text[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
    }
    description.narrow = narrow ? 1 : 0;
    description.categories = categories;
    ++descriptionCount;
    return true;
}

void CXmlInstaller::CategoriesText(uint8_t categories, char* out, uint32_t size) {
    if (!out || size == 0) {
        return;
    }
    out[0] = '\0';
    size_t used = 0;
    for (const CategoryText& category : kCategoryTexts) {
        if (!(categories & category.flag)) {
            continue;
        }
        const int n = snprintf(out + used, size - used, "%s%s", used ? "/" : "",
                               DatabaseText(category.textId, category.fallback));
        // snprintf returns the length needed, so n shows whether the part fitted. With size 12,
        // "#CARS" uses 5 and "/#RADIO" needs 7 more, leaving no room for the terminator, so the
        // text ends at "#CARS"; size 13 holds both.
        if (n < 0 || used + static_cast<size_t>(n) >= size) {
            out[used] = '\0';  // a part that does not fit is left out whole
            return;
        }
        used += static_cast<size_t>(n);
    }
}

void CXmlInstaller::Reset() {
    for (CInstalledVehicle& entry : vehicles) {
        entry = CInstalledVehicle{};
    }
    for (CPackDescription& description : descriptions) {
        description = CPackDescription{};
    }
    GSRadio& radio = GetRadioService();
    // Stations go first, while the drive their paths name is still mounted; the drive goes last.
    // Unmounting also frees the names, as the next pack starts again at radio0.
    for (int32_t i = 0; i < radioSlotCount; ++i) {
        for (int32_t& handle : radioSlots[i].stations) {
            if (handle != 0) {
                radio.RemoveStation(handle);
                handle = 0;
            }
        }
        radioSlots[i].folder.ClearStorageItem();
        qvFileSystemUnmount(RadioDrive(i).name);
    }
    radioSlotCount = 0;
    descriptionCount = 0;
}

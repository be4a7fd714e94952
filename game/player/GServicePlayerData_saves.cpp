// The save games of the player data: the two images, finding the newest save that parses whole,
// loading it, the profile list and the autosave rules.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/GSRadio.h"
#include "data/GSFile.h"
#include "data/GSFileSaves.h"
#include "data/GSaveImageCheck.h"
#include "data/GSaveItemStorage.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerSaveImage.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

namespace {

// Turns the player data into two sealed images, one of the player and one of the common options,
// and back again. Load lets EnumerateSaves try each listed item in scratch objects and pick the
// newest whole one; LoadItem then reads that item's common image and after it the player image
// into the live data. saveCycle carries the save counters and the current item's name between
// these steps, and the save context carries the load state and the refused items. Autosave, the
// profile list and deletion work on the same state.
constexpr int32_t kImagePlayer = 0;
constexpr int32_t kImageCommon = 1;
constexpr int32_t kSaveItemKind = 4;
constexpr int32_t kSaveItemListMax = 8;   // items of one name a user may hold
constexpr int32_t kProfileListMax = 32;
constexpr int32_t kAutoSaveIdle = 0;
constexpr int32_t kDeviceCloseSelection = 0;
constexpr const char* kSettingsVersionKey = "Version";
// ConvertSettings writes this number as the text "2". Change both together: if they differ, each
// load takes the settings for old ones and clears spot results again.
constexpr int32_t kSettingsVersion = 2;
// A profile without a version entry counts as this version.
constexpr int32_t kSettingsVersionFirst = 1;

// A store over the caller's buffer that writes from its first byte, without a message id.
void BeginImageWrite(qvStore& store, uint8_t* buffer, uint32_t capacity) {
    store.set_external_buffer(buffer, static_cast<int>(capacity));
    // The store's size counts up from zero while the image is written, and MakeSaveImage later
    // seals exactly that many bytes.
    store.size = 0;
    store.position = 0;
}

void BeginImageRead(qvStore& store, uint8_t* buffer, uint32_t size) {
    store.set_external_buffer(buffer, static_cast<int>(size));
    store.set_position(0);
}

// A whole file of a save item of the selected profile, at most capacity bytes; empty when it cannot
// be read or is larger.
std::vector<uint8_t> ReadItemFile(const char* item, const char* file, uint32_t capacity) {
    GSFileSaves& saves = GetFileSaves();
    const uint32_t size = saves.GetProfileFileSize(item, file);
    std::vector<uint8_t> bytes;
    // The size is tested before any memory is taken for the file.
    if (size == 0 || size > capacity) {
        return bytes;
    }
    bytes.resize(size);
    uint32_t count = 0;
    // A read that succeeds with fewer bytes than asked is thrown away whole, so no caller parses a
    // file that was cut short.
    if (!saves.ReadProfileFileInto(item, file, bytes.data(), size, &count) || count != size) {
        bytes.clear();
    }
    return bytes;
}

// The common image of an item, deciphered and parsed into scratch options; false when it does not read.
bool ParseCommonOf(const char* item, GPlayerOptions& options, CCommonImageExtras& extras) {
    std::vector<uint8_t> bytes = ReadItemFile(item, kCommonImageFile, kCommonImageCapacity);
    uint32_t size = 0;
    // Opening sets size to the length of the image itself, and the parser gets that length rather
    // than the file's, which may include the check.
    if (bytes.empty() || !OpenSaveImage(bytes.data(), static_cast<uint32_t>(bytes.size()), size)) {
        return false;
    }
    qvStore store;
    BeginImageRead(store, bytes.data(), size);
    return ReadCommonImage(store, options, extras, false);
}

// The save items of the user: those named "playersave", then those named "playersave2".
int32_t ListSaveItems(uint64_t profile, qvFileStorageItemRecord (&out)[2 * kSaveItemListMax], bool& listed) {
    qvFileDirectAccess lister;
    lister.SetUseDevicePaths(false);
    int32_t total = 0;
    listed = true;
    // A listing that fails for one name sets listed to false, but the items found under the other
    // name are still returned.
    for (const char* name : {kPlayerSaveItemFirst, kPlayerSaveItemSecond}) {
        qvFileStorageItemRecord found[kSaveItemListMax * 2];
        int32_t count = 0;
        if (!lister.ListStorageItems(profile, 0, QV_STORAGE_SAVEGAME, name, nullptr, kSaveItemListMax * 2, found, &count)) {
            listed = false;
            continue;
        }
        // Both names share the 16 places of out: 10 items of the first name leave room for 6 of
        // the second.
        for (int32_t i = 0; i < count && total < 2 * kSaveItemListMax; ++i) {
            // The first name is the beginning of the second. Should a listing for "playersave"
            // also return "playersave2", the exact comparison keeps that item from being entered
            // twice.
            if (strcmp(found[i].folderName, name) == 0) {
                found[i].kind = kSaveItemKind;
                out[total++] = found[i];
            }
        }
    }
    return total;
}

// An item whose record reads must match it. An item without a record that reads (none written yet,
// or a damaged one) is judged by the checks its images carry: one that fails refuses the item. An
// image from before images carried a check is judged by its parse alone.
bool SlotIsWhole(const char* item, const std::vector<uint8_t>& image, GSaveSlotInfo& slot) {
    GSaveItemStorage reader;
    if (reader.ReadSlotInfo(item, slot)) {
        return true;
    }
    if (slot.present) {
        return false;
    }
    // The caller has read the player image already, so only the common one is fetched here.
    const std::vector<uint8_t> common = ReadItemFile(item, kCommonImageFile, kCommonImageCapacity);
    uint32_t size = 0;
    for (const std::vector<uint8_t>* bytes : {&image, &common}) {
        // Only SAVE_IMAGE_DAMAGED refuses the item; any other result passes and leaves the
        // decision to the parse in EnumerateSaves.
        if (GSaveImageFindCheck(bytes->data(), static_cast<uint32_t>(bytes->size()), size) == SAVE_IMAGE_DAMAGED) {
            QV_LOG_ERR(g_gameLibrary, "EnumerateSaves: \"%s\" of \"%s\" fails its check",
                       bytes == &image ? kPlayerImageFile : kCommonImageFile, item);
            return false;
        }
    }
    return true;
}

}  // namespace

// Fills words 2 to 7 and the entries of the header; words 0 and 1 are left to the caller.
void GServicePlayerData::FillSaveHeader(CPlayerSaveHeader& header) {
    const CPlayerGarage& garage = player.garage;
    header.words[2] = static_cast<uint32_t>(player.playerRecord.GetMoney());
    header.words[3] = static_cast<uint32_t>(garage.CountOwnedHouses());
    const uint16_t current = player.playerRecord.currentCarIndex;
    // A current index outside the garage gives no slot. The header then holds vehicle 0 and a pack
    // id with all its bits set.
    const CPlayerCarSlot* slot = current < kGarageSlotCount ? &garage.places[current].slot : nullptr;
    header.words[5] = slot ? static_cast<uint32_t>(slot->GetVehicle()) : 0;
    const uint64_t pack = slot ? slot->packId : ~uint64_t{0};
    // The upper half goes first: a pack id of 0x0000000500000007 gives 5 in word 6 and 7 in word
    // 7.
    header.words[6] = static_cast<uint32_t>(pack >> 32);
    header.words[7] = static_cast<uint32_t>(pack);
    uint32_t used = 0;
    memset(header.entries, 0, sizeof header.entries);
    for (int32_t i = 0; i < kGarageOwnedPlaces && used < static_cast<uint32_t>(kSaveHeaderEntries); ++i) {
        // Entries are filled without gaps. With cars in places 0, 3 and 5 they take entries 0, 1
        // and 2, and word 4 becomes 3. Cars beyond kSaveHeaderEntries are neither listed nor
        // counted.
        if (garage.places[i].slot.IsUsed()) {
            header.entries[used++] = static_cast<uint16_t>(garage.places[i].slot.GetVehicle());
        }
    }
    header.words[4] = used;
}

// Returns the length of the sealed image, or 0 when nothing usable was made, so a caller has to
// test for 0 before it writes the buffer out.
uint32_t GServicePlayerData::MakeSaveImage(int32_t kind, uint8_t* buffer, uint32_t capacity) {
    if (!buffer || (kind != kImagePlayer && kind != kImageCommon)) {
        return 0;
    }
    // Held until the return, so the options and counters written into the image belong together.
    qvSysMutexLock guard(lock);
    qvStore store;
    BeginImageWrite(store, buffer, capacity);
    if (kind == kImagePlayer) {
        WritePlayerImage(store, player, options, CPlayerImageWords{saveCycle.saveCounter, saveCycle.saveSequence});
    } else {
        // Called for its side effect: an empty language is filled in before the options are
        // written.
        GetLanguage();
        // The station is kept by the radio while the game runs. It is copied into the options here
        // so that ApplyCommonImage can restore it after a load.
        options.radioStation = GetRadioService().currentStation;
        WriteCommonImage(store, options);
    }
    if (store.has_error()) {
        QV_LOG_ERR(g_gameLibrary, "MakeSaveImage: the %s image does not fit its %u bytes",
                   kind == kImagePlayer ? "player" : "common", capacity);
        return 0;
    }
    // Sealing happens in the same buffer and needs room behind the image, so an image that just
    // fits the capacity can still be refused here.
    const uint32_t sealed = SealSaveImage(buffer, static_cast<uint32_t>(store.size), capacity);
    if (sealed == 0) {
        QV_LOG_ERR(g_gameLibrary, "MakeSaveImage: the %s image of %d bytes leaves no room for its check in %u bytes",
                   kind == kImagePlayer ? "player" : "common", store.size, capacity);
    }
    return sealed;
}

bool GServicePlayerData::ReadSaveImage(int32_t kind, uint8_t* buffer, uint32_t size) {
    // Any kind other than the common one is read as a player image.
    if (kind != kImageCommon) {
        CPlayerImageReport report;
        return ReadPlayerSave(buffer, size, report);
    }
    uint32_t imageSize = 0;
    if (!OpenSaveImage(buffer, size, imageSize)) {
        QV_LOG_ERR(g_gameLibrary, "ReadSaveImage: a common image of %u bytes is refused", size);
        return false;
    }
    qvStore store;
    BeginImageRead(store, buffer, imageSize);
    // Parsed into a copy, so a refused image leaves the live options untouched. The copy starts
    // from the current options, and a field the reader does not set keeps its present value.
    auto read = std::make_unique<GPlayerOptions>(options);
    CCommonImageExtras extras;
    if (!ReadCommonImage(store, *read, extras, true)) {
        return false;
    }
    {
        qvSysMutexLock guard(lock);
        options = *read;
        // An image may bring an empty key map; the defaults then take its place so that the player
        // has keys to use.
        if (options.keyMap.IsEmpty()) {
            options.keyMap.ResetToDefaults();
        }
    }
    // Runs after the service lock taken above is released, because ReapplyDrivingOptions takes the
    // physics lock.
    ApplyCommonImage(extras);
    return true;
}

bool GServicePlayerData::ReadPlayerSave(uint8_t* buffer, uint32_t size, CPlayerImageReport& report) {
    uint32_t imageSize = 0;
    if (!OpenSaveImage(buffer, size, imageSize)) {
        QV_LOG_ERR(g_gameLibrary, "ReadSaveImage: a player image of %u bytes is refused", size);
        return false;
    }
    qvStore store;
    BeginImageRead(store, buffer, imageSize);
    qvSysMutexLock guard(lock);
    // Reads straight into the live player. A failure can leave it half filled, which is why
    // LoadItem resets the player afterwards.
    const bool read = ReadPlayerImage(store, player, &options, true, report);
    // Taken over even when the read fails.
    saveCycle.saveCounter = report.saveCounter;
    // A profile saved before its career began is an expected case, so it is logged as information
    // and not as an error. It still returns false, because there is no career to load.
    if (!read && report.careerless) {
        qvLogInfo(g_gameLibrary, "ReadSaveImage: the profile's save holds no career yet");
        return false;
    }
    if (!read) {
        QV_LOG_ERR(g_gameLibrary, "ReadSaveImage: the player image is refused at its %s", report.failure);
        return false;
    }
    // An image that carries no sequence starts it again at 0.
    saveCycle.saveSequence = report.hasSequence ? report.saveSequence : 0;
    return true;
}

void GServicePlayerData::ApplyCommonImage(const CCommonImageExtras& extras) {
    // Needed beside the next call, which reaches the input options only when a live vehicle
    // exists.
    ApplyInputOptions();
    ReapplyDrivingOptions();
    GetDeviceService().ApplyKeyMap();
    GSRadio& radio = GetRadioService();
    // The saved number may not fit the present stations. With 5 stations, 0 to 4 are taken and
    // anything else leaves the current one playing.
    if (options.radioStation >= 0 && options.radioStation < radio.stationCount) {
        radio.currentStation = options.radioStation;
    }
    radio.ApplyOptions(extras.radioStation, extras.radioValue);
    ApplyGamma();
}

bool GServicePlayerData::EnumerateSaves(CSaveContext& context, char* outName, uint32_t nameSize, uint64_t userId) {
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    // A userId of 0 stands for the selected profile. Only such a scan compares the saves with
    // lastKnownCounter and updates it.
    const bool currentUser = userId == 0;
    const uint64_t profile = currentUser ? profiles->GetSelectedId() : userId;
    context.ClearRejected();
    context.enumerationByte = 0;
    const uint32_t started = qvSysTickCount();

    qvFileStorageItemRecord items[2 * kSaveItemListMax];
    bool listed = false;
    const int32_t count = ListSaveItems(profile, items, listed);
    qvLogInfo(g_gameLibrary, "=>EnumerateContext() => %s , %d items ", listed ? "TRUE" : "FALSE", count);

    bool accepted = false;
    // Kept apart from accepted, because an item without a player image can be accepted as well and
    // must give way to a later one that has an image.
    bool imageAccepted = false;
    uint32_t bestCounter = 0;
    auto scratch = std::make_unique<CPlayerData>();
    auto identity = std::make_unique<GPlayerOptions>();
    for (int32_t i = 0; i < count; ++i) {
        const qvFileStorageItemRecord& item = items[i];
        // An invalid entry is passed over without being added to the refused items.
        if (!item.valid) {
            continue;
        }
        qvLogInfo(g_gameLibrary, "  -Found SaveGame: Name:%s  Type:%d DeviceID=%d", item.folderName, item.kind,
                  item.deviceNumber);
        std::vector<uint8_t> image = ReadItemFile(item.folderName, kPlayerImageFile, kPlayerImageCapacity);
        uint32_t counter = 0;
        // Has three meanings: null accepts the item, an empty text refuses it with the message
        // already logged, and any other text refuses it and is logged below.
        const char* refusal = nullptr;
        GSaveSlotInfo slot;
        if (!SlotIsWhole(item.folderName, image, slot)) {
            QV_LOG_WARN(g_gameLibrary, "  -NOT OK: damaged (a file fails the item's record or its own check)");
            refusal = "";
        } else if (!image.empty()) {
            // The whole image is checked in a scratch player, against the identity its own options hold.
            *identity = options;
            CCommonImageExtras extras;
            // The result is not tested. When the common image cannot be read or opened, the
            // identity stays a copy of the current options, and the player image is checked
            // against those.
            ParseCommonOf(item.folderName, *identity, extras);
            CPlayerImageReport report;
            qvStore store;
            uint32_t imageSize = 0;
            const bool opened = OpenSaveImage(image.data(), static_cast<uint32_t>(image.size()), imageSize);
            // The scratch player is made new for each image, so nothing read from the item before
            // can affect this one.
            if (opened) {
                BeginImageRead(store, image.data(), imageSize);
                *scratch = CPlayerData();
            }
            const bool parsed = opened && ReadPlayerImage(store, *scratch, identity.get(), false, report);
            counter = report.saveCounter;
            // Once the header has been read, the version and the counter can be judged even if a
            // later part fails. An old save is therefore reported as old and not as damaged.
            const bool headerRead = opened && !(report.failure && strcmp(report.failure, "header") == 0);
            if (headerRead && report.version != kPlayerImageVersion) {
                refusal = "  -NOT OK: not the right one (too old version)";
            } else if (headerRead && currentUser && saveCycle.lastKnownCounter != 0 &&  // 0: none known yet
                       GSaveSequenceAfter(saveCycle.lastKnownCounter, counter)) {
                // With a last known counter of 12, an image with counter 11 stops here, while 12
                // or 13 goes on to the next tests.
                refusal = "  -NOT OK: not the right one (not the last one according to the savefile we found)";
            } else if (!parsed) {
                QV_LOG_WARN(g_gameLibrary, "  -NOT OK: damaged (%s refused)",
                            opened ? report.failure : "check or size");
                refusal = "";
            } else if (imageAccepted && GSaveSequenceAfter(bestCounter, counter)) {
                // bestCounter belongs to the last image accepted in this scan. For counters 7, 9
                // and 8 in that order, 7 is accepted, 9 replaces it and 8 is refused. An equal
                // counter is not refused, so the later item wins.
                refusal = "  -NOT OK: not the right one (not the last one according to the savefile we found)";
            }
        } else {
            uint8_t head[kPlayerImageHeaderSize];
            uint32_t read = 0;
            // Without a player image, the item counts as long as no whole save was found before it
            // and the start of its common image can be read. LoadItem can then still restore the
            // options.
            if (imageAccepted || !GetFileSaves().ReadProfileFileInto(item.folderName, kCommonImageFile, head,
                                                                     sizeof head, &read) ||
                read != sizeof head) {
                refusal = imageAccepted ? "  -NOT OK: no player image beside a whole save" : "  -NOT OK: cannot read";
            }
        }
        if (refusal) {
            if (refusal[0]) {
                qvLogInfo(g_gameLibrary, "%s", refusal);
            }
            context.AddRejected(item);
            continue;
        }
        // Each accepted item overwrites the name, so the caller ends up with the last one
        // accepted. When nothing is accepted, outName is left as it was.
        snprintf(outName, nameSize, "%s", item.folderName);
        qvLogInfo(g_gameLibrary, "  -SAVE GAME OK");
        accepted = true;
        if (!image.empty()) {
            imageAccepted = true;
            bestCounter = counter;
        }
        if (currentUser) {
            saveCycle.lastKnownCounter = counter;
        }
    }
    qvLogInfo(g_gameLibrary, "EnumerateContextEnumerateContextEnumerateContextEnumerateContext=>%u",
              qvSysTickCount() - started);
    return accepted;
}

bool GServicePlayerData::Load(CSaveContext& context) {
    // Without storage the context is left as it was, load state included.
    if (!context.storageAvailable) {
        return false;
    }
    context.currentCarWarning = 0;
    char item[kSaveItemNameSize] = {};
    if (!EnumerateSaves(context, item, sizeof item, 0)) {
        if (GServicePlayerData::GetHooks().deviceSelect) {
            GServicePlayerData::GetHooks().deviceSelect(kDeviceCloseSelection);
        }
        context.loadState = SAVE_LOAD_FAILED;
        return false;
    }
    return LoadItem(context, item);
}

bool GServicePlayerData::LoadItem(CSaveContext& context, const char* item) {
    // The common image goes first, because the player image is read against the options it brings.
    // A common image that is refused does not stop the load.
    std::vector<uint8_t> common = ReadItemFile(item, kCommonImageFile, kCommonImageCapacity);
    if (!common.empty()) {
        ReadSaveImage(kImageCommon, common.data(), static_cast<uint32_t>(common.size()));
    }
    std::vector<uint8_t> image = ReadItemFile(item, kPlayerImageFile, kPlayerImageCapacity);
    // The load counts as failed, yet the options from the common image are already in use.
    if (image.empty()) {
        context.loadState = SAVE_LOAD_FAILED;
        return false;
    }
    snprintf(saveCycle.currentSaveName, sizeof saveCycle.currentSaveName, "%s", item);
    // These two tell LoadProfileData whose saves the counters describe.
    saveCycle.slotsKnown = true;
    saveCycle.slotsOwner = qvFileGetProfileManager()->GetSelectedId();
    CPlayerImageReport report;
    const bool parsed = ReadPlayerSave(image.data(), static_cast<uint32_t>(image.size()), report);
    if (!parsed) {
        // What the refused image had already put into the player goes. A profile saved before its
        // career keeps the options its common image gave, and its saves go on after that one.
        player.ResetAll();
        if (report.careerless) {
            qvSysMutexLock guard(lock);
            saveCycle.saveCounter = report.saveCounter;
        }
        context.loadState = SAVE_LOAD_FAILED;
        return false;
    }
    context.loadState = SAVE_LOAD_DONE;
    // The content packs' actions apply to the loaded career: their vehicles, news and gifts.
    GetFileService().RescanContentPacks(true);
    // Comes after the content packs have been applied, so the garage is checked with their
    // vehicles in place. A failed check sets the warning but does not fail the load.
    if (!player.garage.ValidateGarage()) {
        context.currentCarWarning = 1;
    }
    ConvertSettings();
    return true;
}

void GServicePlayerData::ConvertSettings() {
    CPlayerSettings& settings = player.settings;
    const char* value = settings.GetValue(kSettingsVersionKey);
    int32_t source = kSettingsVersionFirst;
    if (value) {
        // The extra zero byte ends the text even when the stored value fills all its
        // kSettingsTextSize characters.
        char text[kSettingsTextSize + 1] = {};
        memcpy(text, value, kSettingsTextSize);
        source = atoi(text);
        if (source == kSettingsVersion) {
            return;
        }
    }
    // A missing entry or "1" passes true, any other number passes false. A text that is not a
    // number becomes 0 in atoi and so passes false as well.
    player.spotResults.ClearAllLists(source == kSettingsVersionFirst);
    settings.Set(kSettingsVersionKey, "2");
}

// names and bytes need room for up to kProfileListMax entries: with 40 profiles the first 32 are
// listed and 32 is returned.
int32_t GServicePlayerData::ListProfiles(char (*names)[kNicknameSize], uint8_t* bytes) {
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    const uint64_t before = profiles->GetSelectedId();
    const uint32_t counter = saveCycle.saveCounter;
    const int32_t count = profiles->GetCount() < kProfileListMax ? profiles->GetCount() : kProfileListMax;
    auto context = std::make_unique<CSaveContext>();
    auto parsed = std::make_unique<GPlayerOptions>();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = profiles->GetName(i);
        const uint64_t id = profiles->GetIdOfName(name ? name : "");
        // ReadItemFile works on the selected profile, so each profile has to be selected before
        // its saves are read. The selection and the save counter are put back after the loop.
        profiles->Select(id);
        snprintf(names[i], kNicknameSize, "%s", name ? name : "");
        bytes[i] = 0;
        saveCycle.saveCounter = 0;
        char item[kSaveItemNameSize] = {};
        CCommonImageExtras extras;
        // The profile's own name and a byte of 0 stay in place unless a save is accepted and its
        // common image parses. A non-zero id also keeps lastKnownCounter out of the scan.
        if (EnumerateSaves(*context, item, sizeof item, id) && ParseCommonOf(item, *parsed, extras)) {
            snprintf(names[i], kNicknameSize, "%s", parsed->nickname);
            bytes[i] = parsed->profileByteA;
        }
    }
    saveCycle.saveCounter = counter;
    profiles->Select(before);
    return count;
}

// Saves at once for kAutoSaveEventNow, or in two steps: one event arms the save and a later one
// carries it out. Any other event is ignored.
void GServicePlayerData::RequestAutoSave(int32_t event) {
    if (!player.profileReady || !IsSavingEnabled()) {
        return;
    }
    if (event == kAutoSaveEventArm) {
        autoSaveState = kAutoSaveArmed;
        return;
    }
    if (event == kAutoSaveEventWhenArmed) {
        if (autoSaveState != kAutoSaveArmed) {
            return;
        }
        const int32_t mode = CurrentModeId();
        // In these modes the armed save is dropped, not put off; it has to be armed again.
        if (mode == GAME_MODE_LOGIN || mode == GAME_MODE_VIDEOBUMPER) {
            autoSaveState = kAutoSaveIdle;
            return;
        }
        if (IsLivingModeException()) {
            autoSaveState = kAutoSaveIdle;
            // This save is dropped too, but the marker keeps a trace that one was due.
            livingMarker = true;
            return;
        }
    } else if (event != kAutoSaveEventNow) {
        return;
    }
    ShowWaitingMessage(kAutoSaveWaitTextId, kAutoSaveWaitDuration);
    // Cleared before Save, so a request raised while saving is not wiped out here.
    player.saveRequest = 0;
    Save();
    autoSaveState = kAutoSaveIdle;
}

int32_t GServicePlayerData::GetLoadState(const CSaveContext& context) const {
    // While the player object is still busy the result is held back and the caller sees
    // SAVE_LOAD_NONE.
    return player.IsIdle() ? context.loadState : SAVE_LOAD_NONE;
}

void GServicePlayerData::ResetDefaults(bool full) {
    // With full false the options keep their values, but the player is reset in both cases.
    ResetOptions(true, full);
    player.ResetAll();
    saveContext.loadState = SAVE_LOAD_NONE;
    ApplyGamma();
}

bool GServicePlayerData::LoadProfileData() {
    const uint64_t profile = qvFileGetProfileManager()->GetSelectedId();
    // Without this, a profile whose newest save has counter 3 would be refused as too old after
    // one whose saves had reached 12.
    if (!saveCycle.slotsKnown || saveCycle.slotsOwner != profile) {
        // The newest counter seen was another profile's: it says nothing of this one's saves.
        saveCycle.lastKnownCounter = 0;
    }
    return Load(saveContext);
}

bool GServicePlayerData::ProfileHasNoSave() {
    qvFileStorageItemRecord items[2 * kSaveItemListMax];
    bool listed = false;
    const int32_t count = ListSaveItems(qvFileGetProfileManager()->GetSelectedId(), items, listed);
    // A listing that failed also gives a count of 0 when it found nothing, so listed is tested
    // too; a failure is not taken for an empty profile.
    return listed && count == 0;
}

int32_t GServicePlayerData::GetFirstStartMarker() const {
    return player.ready && saveContext.loadState != SAVE_LOAD_DONE ? 1 : 0;
}

bool GServicePlayerData::DeleteProfileSaves() {
    // An image of the career before must not land in the new career's folder.
    DiscardSave();
    const uint64_t profile = qvFileGetProfileManager()->GetSelectedId();
    qvFileDirectAccess folders;
    const bool deleted = folders.DeleteProfileStorage(profile, QV_STORAGE_SAVEGAME);
    // Taken after the folder work, so the lock is not held during the deletion.
    qvSysMutexLock guard(lock);
    // 0 turns the age test in EnumerateSaves off, so the new career's first saves are accepted
    // although their counters start low.
    saveCycle.lastKnownCounter = 0;
    snprintf(saveCycle.currentSaveName, sizeof saveCycle.currentSaveName, "%s", kPlayerSaveItemFirst);
    saveCycle.slotsKnown = true;  // none left: the cycle starts again as for a new profile
    saveCycle.slotsOwner = profile;
    return deleted;
}

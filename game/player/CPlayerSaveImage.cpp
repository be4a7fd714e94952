/*
 * Turns the live player object and the profile options into two flat save images and parses them
 * back. Saving runs a Write function into a store and then SealSaveImage over the bytes, which
 * pads, enciphers and appends the check; loading goes the other way, OpenSaveImage first and then
 * a Read function. Neither image marks where a field begins, so each writer and its reader must
 * list the same fields in the same order. The player readers run section by section through
 * ReadSection, which records progress in the report and stops at the first failure. The tutorial
 * takes part through function pointers held in g_tutorialSection, so they have to be installed
 * before an image is written or read live if its progress is to be kept.
 */
#include "player/CPlayerSaveImage.h"

#include <cstring>
#include <ctime>

#include "audio/GSAudio.h"
#include "audio/GSRadio.h"
#include "data/GSaveImageCheck.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "player/PlayerStore.h"
#include "qvFile/qvXtea.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysLog.h"

namespace {

// Indexed by CPlayerImageSection, so a section added to the enum needs its name at the same place
// here. ReadSection uses these texts as the failure reason.
constexpr const char* kSectionNames[IMAGE_SECTION_COUNT] = {
    "record",   "garage",      "spotresults", "news",         "events",     "clothes",  "states",
    "discovered", "settings", "rarecars",    "achievements", "statistics", "tutorial",
};

// The achievements' empty section: six counter cells, the beaten bots and the shop unlock cells.

CTutorialSection g_tutorialSection;

// The progress states the load moves on once the player owns what they wait for.
constexpr int32_t kProgressWaitingForHouse = 6;
constexpr int32_t kProgressHasHouse = 7;
constexpr int32_t kProgressWaitingForCar = 8;
constexpr int32_t kProgressHasCar = 9;

// The tm structure counts years from 1900 and months from 0, hence the two additions. The date is
// the local one, so the day changes at local midnight.
uint16_t TodayDateCode() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return PlayerEventDateCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Without a save hook the section is 192 zero words (64 lessons of 3) and 64 zero bytes. An
// installed hook has to write exactly the same amount, because a scratch read skips the section by
// that fixed size.
void WriteTutorial(qvStore& store) {
    if (g_tutorialSection.save) {
        g_tutorialSection.save(store);
        return;
    }
    for (int32_t i = 0; i < kTutorialLessonSlots * 3; ++i) {
        store.push_uint(0);
    }
    for (int32_t i = 0; i < kTutorialTipFlags; ++i) {
        store.push_byte(0);
    }
}

// A scratch read takes the skipping path even when a tutorial is installed, so checking an image
// leaves the running tutorial's progress alone. The pops still matter there: they bring the
// position to the save sequence and raise the store's error flag when the section is cut short.
void ReadTutorial(qvStore& store, bool live) {
    if (live && g_tutorialSection.load) {
        g_tutorialSection.load(store);
        return;
    }
    for (int32_t i = 0; i < kTutorialLessonSlots * 3; ++i) {
        store.pop_uint();
    }
    for (int32_t i = 0; i < kTutorialTipFlags; ++i) {
        store.pop_byte();
    }
}

// The next garage serial after a load: the largest serial of the used places, plus 1.
int32_t NextSerialAfterLoad(const CPlayerGarage& garage) {
    // Starting from 0 makes an empty garage give 1. Used places with the serials 3, 7 and 5 give
    // 8, so the next car cannot share a serial with a loaded one.
    int32_t largest = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const CPlayerCarSlot& slot = garage.places[i].slot;
        if (slot.IsUsed() && slot.serial > largest) {
            largest = slot.serial;
        }
    }
    return largest + 1;
}

// A career saved while it waited for a house or a car that it already has moves on.
void FixUpProgress(CPlayerData& player) {
    // At most one step is taken for each load: state 6 with a house becomes 7 and clears
    // progressState2, state 8 with a car becomes 9 and keeps it. The garage must be loaded first,
    // since both tests look at it.
    CPlayerRecord& record = player.playerRecord;
    if (record.progressState == kProgressWaitingForHouse && player.garage.CountOwnedHouses() > 0) {
        record.progressState = kProgressHasHouse;
        record.progressState2 = 0;
        record.Notify(0);
    } else if (record.progressState == kProgressWaitingForCar && player.garage.usedCount > 0) {
        record.progressState = kProgressHasCar;
        record.Notify(0);
    }
}

// The report keeps the pointer and not a copy of the text, so pass a literal or another text that
// outlives the report. The false result lets a caller refuse and return in one statement.
bool Refuse(CPlayerImageReport& report, const char* why) {
    report.failure = why;
    return false;
}

// Reads one section and notes its size; false when the section refused or the store ran out.
template <class Reader>
bool ReadSection(qvStore& store, CPlayerImageReport& report, int32_t section, Reader reader) {
    // The size is the distance the position moved while the reader ran. Since sectionsRead is set
    // only on success, a failure in the garage leaves it at 1, with "garage" as the reason.
    const int32_t start = store.position;
    const bool read = reader() && !store.has_error();
    if (!read) {
        return Refuse(report, PlayerImageSectionName(section));
    }
    report.sectionSize[section] = static_cast<uint32_t>(store.position - start);
    report.sectionsRead = section + 1;
    return true;
}

// The record section; a record without a player is a career yet to start (see ReadPlayerImage).
bool ReadRecordSection(qvStore& store, CPlayerData& player, bool live, CPlayerImageReport& report) {
    // The careerless flag is set before the result is decided. A live read that stops here names
    // "record" as the failure whether the section was cut short or has no player, and the flag
    // tells the two apart.
    if (!player.playerRecord.Read(store)) {
        return false;
    }
    report.careerless = !player.playerRecord.HasValue();
    return !live || !report.careerless;
}

// Narrow options widen to a full word here; PopByteField takes the same word back and narrows it.
void PushIntField(qvStore& store, int32_t value) { store.push_int(value); }

// How many achievements the running game's list holds: the layout a scratch read checks against.
int32_t LiveAchievementCount() { return GetPlayerDataService().GetPlayer()->GetAchievements()->GetCount(); }

}  // namespace

const char* PlayerImageSectionName(int32_t section) {
    // A number outside the enum gives "?" instead of reading past the table.
    return section >= 0 && section < IMAGE_SECTION_COUNT ? kSectionNames[section] : "?";
}

uint32_t PlayerIdentityCheck(const char* text, uint32_t size) {
    // Bytes behind the first zero do not count, so leftovers of a longer earlier text cannot
    // change the check. A text that fills its field without a zero is measured up to size.
    return qvStoreCRC32(text, static_cast<int>(strnlen(text, size)));
}

// The three pointers are copied, so the caller's structure may go away, but the functions behind
// them must stay callable. Passing a default CTutorialSection uninstalls the tutorial.
void SetTutorialSection(const CTutorialSection& section) { g_tutorialSection = section; }
const CTutorialSection& GetTutorialSection() { return g_tutorialSection; }

void WriteAchievementsSection(qvStore& store, MngAchievements& achievements) { achievements.Serialize(store); }

// A live read applies the section to the loaded profile's achievements; a scratch read only checks it
// against the live list's layout (the section holds the states only when the list is not empty).
bool ReadAchievementsSection(qvStore& store, MngAchievements& achievements, bool live, int32_t listed) {
    // The scratch path never touches the achievements object it was given; it works from the store
    // and the listed count alone.
    if (!live) {
        return MngAchievements::CheckSection(store, listed);
    }
    achievements.enabled = true;
    return achievements.Unserialize(store);
}

void WritePlayerImage(qvStore& store, CPlayerData& player, const GPlayerOptions& options,
                      const CPlayerImageWords& words) {
    // Version and save counter come first because together they fill one cipher block, which can
    // be deciphered without the rest.
    store.push_int(kPlayerImageVersion);
    store.push_uint(words.saveCounter);
    store.push_uint(PlayerIdentityCheck(options.nickname, kNicknameSize));
    store.push_uint(PlayerIdentityCheck(options.email, kEmailSize));
    store.push_uint(PlayerIdentityCheck(options.password, kPasswordSize));
    // From here to the tutorial the calls follow CPlayerImageSection. Changing the order, or what
    // one section writes, makes images saved earlier unreadable, so kPlayerImageVersion has to
    // change with it.
    player.playerRecord.Write(store, static_cast<uint16_t>(player.garage.savedCurrentIndex));
    player.garage.Write(store);
    player.spotResults.Write(store);
    player.newsList.Write(store);
    player.eventLists.Write(store);
    player.boughtClothes.Write(store);
    player.stateTable.Write(store);
    player.discoveredSpots.Write(store);
    player.settings.Write(store);
    player.rareCarOffers.WriteRareCars(store);
    WriteAchievementsSection(store, player.achievements);
    player.statistics.Write(store);
    WriteTutorial(store);
    // The sequence stays last because the reader treats it as optional and looks for it in
    // whatever is left.
    store.push_uint(words.saveSequence);
}

// Fields go straight into the player object as they are read, so a false return after the header
// can leave it partly filled. Use a scratch object where the former contents must survive a
// refused image.
bool ReadPlayerImage(qvStore& store, CPlayerData& player, const GPlayerOptions* identity, bool live,
                     CPlayerImageReport& report, int32_t listedAchievements) {
    report = CPlayerImageReport{};
    report.version = store.pop_int();
    report.saveCounter = store.pop_uint();
    if (!store.can_read()) {
        return Refuse(report, "header");
    }
    // Noted before the version test, so the player object also knows the version of an image that
    // is then refused.
    player.loadedSaveVersion = report.version;
    if (report.version != kPlayerImageVersion) {
        return Refuse(report, "version");
    }
    for (uint32_t& check : report.identity) {
        check = store.pop_uint();
    }
    if (store.has_error()) {
        return Refuse(report, "identity");
    }
    // The report already holds the stored checks, so a caller that passes null can still compare
    // them itself. One differing text out of the three is enough to refuse the image.
    if (identity && (report.identity[0] != PlayerIdentityCheck(identity->nickname, kNicknameSize) ||
                     report.identity[1] != PlayerIdentityCheck(identity->email, kEmailSize) ||
                     report.identity[2] != PlayerIdentityCheck(identity->password, kPasswordSize))) {
        return Refuse(report, "identity");
    }
    // The && chain stops at the first section that fails. Going on would be pointless, as the next
    // section's start is known only once the one before it has been read whole.
    const bool sections =
        ReadSection(store, report, IMAGE_SECTION_RECORD, [&] { return ReadRecordSection(store, player, live, report); }) &&
        ReadSection(store, report, IMAGE_SECTION_GARAGE, [&] { return player.garage.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_SPOT_RESULTS, [&] { return player.spotResults.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_NEWS, [&] { return player.newsList.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_EVENTS, [&] { return player.eventLists.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_CLOTHES, [&] { return player.boughtClothes.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_STATES, [&] { return player.stateTable.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_DISCOVERED, [&] { return player.discoveredSpots.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_SETTINGS, [&] { return player.settings.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_RARE_CARS, [&] { return player.rareCarOffers.RestoreRareCars(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_ACHIEVEMENTS,
                    [&] {
                        // The running game's list is asked for only when the caller gave no count,
                        // so a tool that passes its own never reaches the player data service.
                        const int32_t listed =
                            listedAchievements == kLiveAchievementList ? LiveAchievementCount() : listedAchievements;
                        return ReadAchievementsSection(store, player.achievements, live, listed);
                    }) &&
        ReadSection(store, report, IMAGE_SECTION_STATISTICS, [&] { return player.statistics.Read(store); }) &&
        ReadSection(store, report, IMAGE_SECTION_TUTORIAL, [&] {
            // ReadTutorial reports nothing itself; ReadSection's look at the store's error flag
            // catches a section that is cut short.
            ReadTutorial(store, live);
            return true;
        });
    if (!sections) {
        return false;
    }
    // These steps need the whole image: the serial comes from the loaded garage, and events are
    // purged against today's date, not the date of the save. They run for a scratch read too, on
    // the scratch object.
    player.nextGarageSerial = NextSerialAfterLoad(player.garage);
    player.eventLists.PurgeByDate(TodayDateCode());
    if (CDiscoveredSpots::revealAllAfterLoad) {
        player.discoveredSpots.SetAll();
    }
    // The sequence is optional; the padding to a whole block is shorter than it.
    report.hasSequence = store.size - store.position >= static_cast<int32_t>(sizeof(uint32_t));
    // With fewer than 4 bytes left hasSequence stays false and saveSequence 0, and the image is
    // still accepted.
    if (report.hasSequence) {
        report.saveSequence = store.pop_uint();
    }
    FixUpProgress(player);
    return true;
}

// The reader takes this list in three parts: ReadOptionFields up to the password, the key map,
// then ReadDisplayFields from the online options to flag1. A field added here belongs at the
// matching place in one of them, with a new kCommonImageVersion.
void WriteCommonImage(qvStore& store, const GPlayerOptions& options) {
    store.push_int(kCommonImageVersion);
    PlayerStorePushBuffer(store, options.language, kOptionLanguageSize);
    PushIntField(store, options.units);
    PushIntField(store, options.displayOption1);
    PushIntField(store, options.displayOption4);
    PushIntField(store, options.displayOption2);
    PushIntField(store, options.gpsRotation);
    PushIntField(store, options.helpSystem);
    store.push_float(options.gamma);
    store.push_float(options.radialBlur);
    store.push_float(options.shakeCamera);
    PushIntField(store, options.subtitles);
    PushIntField(store, options.gearbox);
    store.push_float(options.padSensitivity);
    store.push_float(options.barSensitivity);
    store.push_float(options.mouseSensitivity);
    store.push_float(options.quiverSensitivity);
    PushIntField(store, options.optionWord1);
    PushIntField(store, options.optionWord2);
    PushIntField(store, options.stakeOn);
    PushIntField(store, options.stakeValue);
    PushIntField(store, options.wheel);
    store.push_float(options.linearity);
    PushIntField(store, options.mouseInvert);
    PushIntField(store, options.autoClutch);
    PushIntField(store, options.hShifter);
    PushIntField(store, options.headTracking);
    PushIntField(store, options.ffbInvert);
    store.push_float(options.seatHeight);
    store.push_float(options.seatPosition);
    PushIntField(store, options.radioStation);
    PushIntField(store, options.padConfig);
    PushIntField(store, options.profileByteA);
    PushIntField(store, options.profileByteB);
    PlayerStorePushBuffer(store, options.nickname, kNicknameSize);
    PlayerStorePushBuffer(store, options.email, kEmailSize);
    PlayerStorePushBuffer(store, options.password, kPasswordSize);
    options.keyMap.Save(store);
    for (uint8_t option : options.onlineOptions) {
        store.push_byte(option);
    }
    for (uint32_t word : options.displayWords) {
        store.push_uint(word);
    }
    store.push_uint(options.displayWord4);
    store.push_uint(options.displayFlag);
    store.push_uint(options.displayWord5);
    store.push_uint(options.displayWord6);
    store.push_ushort(options.displaySizes[0]);
    store.push_ushort(options.displaySizes[1]);
    for (uint8_t byte : options.displayBytes) {
        store.push_byte(byte);
    }
    store.push_float(options.level1);
    store.push_float(options.level2);
    store.push_float(options.level3);
    store.push_byte(options.flag2);
    store.push_byte(options.flag1);
    // From here on the values come from the running audio and radio services and not from the
    // options passed in.
    GetAudioService().SaveSettings(store);
    const GSRadio& radio = GetRadioService();
    PlayerStorePush64(store, radio.GetStationKey());
    store.push_float(radio.volume);
}

namespace {

// Keeps the low 8 bits of the stored word: 1 stays 1, 256 becomes 0 and -1 becomes 255.
uint8_t PopByteField(qvStore& store) { return static_cast<uint8_t>(store.pop_int()); }

// Nothing is checked along the way; the caller tests the store's error flag afterwards, and the
// options may by then hold values from a short read.
void ReadOptionFields(qvStore& store, GPlayerOptions& options) {
    PlayerStorePopBuffer(store, options.language, kOptionLanguageSize);
    // The last byte is forced to 0 so that the text ends inside its field whatever the image held.
    // The three identity texts below get the same treatment.
    options.language[kOptionLanguageSize - 1] = 0;
    options.units = store.pop_int();
    options.displayOption1 = PopByteField(store);
    options.displayOption4 = PopByteField(store);
    options.displayOption2 = PopByteField(store);
    options.gpsRotation = PopByteField(store);
    options.helpSystem = PopByteField(store);
    options.gamma = store.pop_float();
    options.radialBlur = store.pop_float();
    options.shakeCamera = store.pop_float();
    options.subtitles = PopByteField(store);
    options.gearbox = PopByteField(store);
    options.padSensitivity = store.pop_float();
    options.barSensitivity = store.pop_float();
    options.mouseSensitivity = store.pop_float();
    options.quiverSensitivity = store.pop_float();
    options.optionWord1 = store.pop_int();
    options.optionWord2 = store.pop_int();
    options.stakeOn = PopByteField(store);
    options.stakeValue = store.pop_int();
    options.wheel = PopByteField(store);
    options.linearity = store.pop_float();
    options.mouseInvert = PopByteField(store);
    options.autoClutch = PopByteField(store);
    options.hShifter = PopByteField(store);
    options.headTracking = PopByteField(store);
    options.ffbInvert = PopByteField(store);
    options.seatHeight = store.pop_float();
    options.seatPosition = store.pop_float();
    options.radioStation = store.pop_int();
    options.padConfig = store.pop_int();
    options.profileByteA = PopByteField(store);
    options.profileByteB = PopByteField(store);
    PlayerStorePopBuffer(store, options.nickname, kNicknameSize);
    PlayerStorePopBuffer(store, options.email, kEmailSize);
    PlayerStorePopBuffer(store, options.password, kPasswordSize);
    options.nickname[kNicknameSize - 1] = 0;
    options.email[kEmailSize - 1] = 0;
    options.password[kPasswordSize - 1] = 0;
}

void ReadDisplayFields(qvStore& store, GPlayerOptions& options) {
    for (uint8_t& option : options.onlineOptions) {
        option = store.pop_byte();
    }
    for (uint32_t& word : options.displayWords) {
        word = store.pop_uint();
    }
    options.displayWord4 = store.pop_uint();
    // Written as a full word but kept as a byte, so the pop has to stay a pop_uint for the
    // position to remain right.
    options.displayFlag = static_cast<uint8_t>(store.pop_uint());
    options.displayWord5 = store.pop_uint();
    options.displayWord6 = store.pop_uint();
    options.displaySizes[0] = store.pop_ushort();
    options.displaySizes[1] = store.pop_ushort();
    for (uint8_t& byte : options.displayBytes) {
        byte = store.pop_byte();
    }
    options.level1 = store.pop_float();
    options.level2 = store.pop_float();
    options.level3 = store.pop_float();
    options.flag2 = store.pop_byte();
    options.flag1 = store.pop_byte();
}

}  // namespace

// Options are overwritten while reading, so a false return can leave them partly changed. The
// extras are filled last, after the options, key bindings and audio settings have all read.
bool ReadCommonImage(qvStore& store, GPlayerOptions& options, CCommonImageExtras& extras, bool applyAudio) {
    const int32_t version = store.pop_int();
    if (version != kCommonImageVersion || !store.can_read()) {
        QV_LOG_ERR(g_gameLibrary, "ReadCommonImage: version %d refused (or nothing follows it)", version);
        return false;
    }
    ReadOptionFields(store, options);
    // The error flag is tested first, so the key map never loads from a store that has already run
    // out. The audio step below is guarded in the same way.
    if (store.has_error() || !options.keyMap.Load(store)) {
        QV_LOG_ERR(g_gameLibrary, "ReadCommonImage: the options block or the key bindings do not read");
        return false;
    }
    ReadDisplayFields(store, options);
    if (store.has_error() || !GetAudioService().LoadSettings(store, applyAudio)) {
        QV_LOG_ERR(g_gameLibrary, "ReadCommonImage: the display values or the audio settings do not read");
        return false;
    }
    // The radio itself is not touched; its station and volume are handed back for the caller to
    // apply.
    extras.radioStation = PlayerStorePop64(store);
    extras.radioValue = store.pop_float();
    if (store.has_error()) {
        QV_LOG_ERR(g_gameLibrary, "ReadCommonImage: the radio's values are cut short");
        return false;
    }
    return true;
}

uint32_t SealSaveImage(uint8_t* buffer, uint32_t size, uint32_t capacity) {
    // Rounds up to a multiple of 8: 13 gives 20 / 8 * 8 = 16, while 16 stays 16. The 64-bit
    // arithmetic keeps a size near the 32-bit limit from wrapping to a small number and passing
    // the capacity test.
    const uint64_t padded = (uint64_t{size} + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
    // Room for both padding and check is tested before a byte is written, so this refusal leaves
    // the buffer as it was.
    if (!buffer || padded + kSaveImageCheckSize > capacity) {
        return 0;
    }
    memset(buffer + size, 0, static_cast<size_t>(padded - size));
    // Enciphering comes before the check is added, so the check covers the enciphered bytes and
    // OpenSaveImage can test it before deciphering.
    qvXteaEncipherBuffer(static_cast<uint32_t>(padded), buffer);
    return GSaveImageAddCheck(buffer, static_cast<uint32_t>(padded), capacity);
}

bool OpenSaveImage(uint8_t* buffer, uint32_t size, uint32_t& imageSize) {
    // Set at the start so that every refusal leaves 0 in it.
    imageSize = 0;
    uint32_t enciphered = 0;
    if (!buffer || GSaveImageFindCheck(buffer, size, enciphered) == SAVE_IMAGE_DAMAGED) {
        QV_LOG_ERR(g_gameLibrary, "OpenSaveImage: an image of %u bytes fails its check", size);
        return false;
    }
    // The cipher works on whole 8-byte blocks; 20 bytes would leave 4 over and are refused before
    // the buffer is changed.
    if (enciphered % kCipherBlockSize != 0) {
        return false;
    }
    qvXteaDecipherBuffer(enciphered, buffer);
    // The size still includes the zero padding: an image sealed from 13 bytes opens as 16. Readers
    // therefore have to accept a few bytes after the last field.
    imageSize = enciphered;
    return true;
}

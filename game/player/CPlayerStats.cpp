/*
 * Counts the player's career events in an enciphered area and carries that area to and from the
 * save. Counting methods pick a field offset and let the bound header decipher, change and
 * encipher the value, while Write and Read move the stored words without touching the cipher. One
 * shared walk fixes the field order for both directions. The vehicle class and the current free
 * drive are plain members beside the area, and the screen methods hand the page to an installed
 * writer.
 */
#include "player/CPlayerStats.h"

#include <cstring>

#include "data/GServiceDatabase.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStore.h"
#include "qvSys/qvSysBytes.h"

namespace {

// The position in this table is the brand's counter index, so reordering it would credit saved
// counts to other brands.
constexpr uint64_t kBrandTextIds[kStatsBrands] = {73900264, 74900264, 75900264, 76900264, 77900264,
                                                  78900264, 79900264, 76800264, 77800264};

// The double fields in the order the section carries them.
constexpr uint32_t kSectionDoubles[] = {kStatsPlayTimeAll,
                                        kStatsPlayTimeLevel,
                                        kStatsPlayTimeLevel + 8,
                                        kStatsPlayTimeLevel + 16,
                                        kStatsPlayTimeLevel + 24,
                                        kStatsPlayTimeLevel + 32,
                                        kStatsPlayTimeLevel + 40,
                                        kStatsPlayTimeFreeRide,
                                        kStatsPlayTimeMission,
                                        kStatsPlayTimeModeCar,
                                        kStatsPlayTimeModeTwoWheeler};
// The single words after the doubles, then the closing list of counters.
constexpr uint32_t kSectionRecords[] = {kStatsTopSpeed,    kStatsTopSpeedCar,       kStatsLongestFreeDrive,
                                        kStatsPerfectMissions, kStatsClubCountA,    kStatsClubCountB,
                                        kStatsDistanceCar, kStatsDistanceTwoWheeler};
// These offsets are listed in section order, which differs from a plain walk over the area;
// changing the order makes existing saves load into the wrong counters.
constexpr uint32_t kSectionTail[] = {kStatsCouponsEarned, kStatsCouponsSpent, kStatsArrests,
                                     kStatsRentals,       kStatsOptionBoughtTwoWheeler, kStatsOptionBought,
                                     kStatsPaintJobsTwoWheeler, kStatsPaintJobs, kStatsHousesBought,
                                     kStatsHousesSold,    kStatsCouponPurchases};
constexpr uint32_t kSectionLeadWords = 17;     // offsets 0 to 64
constexpr uint32_t kSectionMiddleFirst = kStatsCountC;
constexpr uint32_t kSectionMiddleWords = 16;   // offsets 368 to 428

bool IsTwoWheelerRow(const uint8_t* car) { return car && GetDatabaseService().IsCarOfClass(car); }

// The area's stored words as the section carries them: a word at a time, or 8 bytes as one field.
void PushWord(qvStore& store, const uint8_t* area, uint32_t offset) { store.push_uint(qvSysReadLE32(area + offset)); }
// After a failed pop the field keeps its former value instead of taking whatever the pop returned.
void PopWord(qvStore& store, uint8_t* area, uint32_t offset) {
    const uint32_t value = store.pop_uint();
    if (!store.has_error()) {
        qvSysWriteLE32(area + offset, value);
    }
}
void PushDouble(qvStore& store, const uint8_t* area, uint32_t offset) {
    PlayerStorePush64(store, qvSysReadLE64(area + offset));
}
// The low half goes to the lower offset, mirroring the little-endian read in PushDouble:
// 0x0000000200000001 stores 1 at offset and 2 at offset + 4.
void PopDouble(qvStore& store, uint8_t* area, uint32_t offset) {
    const uint64_t value = PlayerStorePop64(store);
    if (!store.has_error()) {
        qvSysWriteLE32(area + offset, static_cast<uint32_t>(value));
        qvSysWriteLE32(area + offset + 4, static_cast<uint32_t>(value >> 32));
    }
}

// Walks the section's fields in order: word(offset) for 32-bit fields, wide(offset) for 8-byte ones.
template <class Word, class Wide>
void WalkSection(Word word, Wide wide) {
    // Offsets grow by 4 per word, so the last index, 16, reaches offset 64.
    for (uint32_t i = 0; i < kSectionLeadWords; ++i) {
        word(i * 4);
    }
    for (uint32_t offset : kSectionDoubles) {
        wide(offset);
    }
    for (uint32_t offset : kSectionRecords) {
        word(offset);
    }
    for (uint32_t i = 0; i < kSectionMiddleWords; ++i) {
        word(kSectionMiddleFirst + i * 4);
    }
    // Earned and spent words alternate per category in the section, although each kind has its own
    // array in the area.
    for (uint32_t i = 0; i < static_cast<uint32_t>(kStatsMoneyCategories); ++i) {
        word(kStatsEarned + i * 4);
        word(kStatsSpent + i * 4);
    }
    for (uint32_t offset : kSectionTail) {
        word(offset);
    }
}

}  // namespace

int32_t StatsBrandIndex(uint64_t brandTextId) {
    for (int32_t i = 0; i < kStatsBrands; ++i) {
        if (kBrandTextIds[i] == brandTextId) {
            return i;
        }
    }
    return -1;
}

// The header must be bound before Reset, which writes enciphered zeros through it. Passing false
// leaves level at 0 and keeps construction from asking the player data service for the player.
CPlayerStats::CPlayerStats() {
    memset(area, 0, sizeof area);
    header.Bind(area, kStatsAreaSize);
    Reset(false);
}

// The header is bound to this object's own area, since a copied binding would refer to the other
// object's memory. The copy starts with no movie and empty text columns, so it draws nothing until
// OpenScreen is called on it.
CPlayerStats::CPlayerStats(const CPlayerStats& other)
    : CNotifier(other),
      CListener(other),
      screenMovie(nullptr),
      page(other.page),
      level(other.level),
      freeDriveDistance(other.freeDriveDistance),
      vehicleClass(other.vehicleClass) {
    memcpy(area, other.area, sizeof area);
    header.Bind(area, kStatsAreaSize);
}

// The header stays bound to this object's area, so copying the stored bytes is enough. The open
// movie, the text columns and the CListener base are left as they were.
CPlayerStats& CPlayerStats::operator=(const CPlayerStats& other) {
    if (this != &other) {
        CNotifier::operator=(other);
        page = other.page;
        level = other.level;
        freeDriveDistance = other.freeDriveDistance;
        vehicleClass = other.vehicleClass;
        memcpy(area, other.area, sizeof area);
    }
    return *this;
}

void CPlayerStats::AddEarned(int32_t category, int32_t amount) {
    // The range check keeps a bad category from reaching a neighbouring counter. Category 2, for
    // instance, lands 8 bytes after kStatsEarned.
    if (category >= 0 && category < kStatsMoneyCategories) {
        Add(kStatsEarned + static_cast<uint32_t>(category) * 4, amount);
    }
}

void CPlayerStats::AddSpent(int32_t category, int32_t amount) {
    if (category >= 0 && category < kStatsMoneyCategories) {
        Add(kStatsSpent + static_cast<uint32_t>(category) * 4, amount);
    }
}

// False adds a pending item; true turns one into an accepted item. Accepting with nothing pending
// still raises the accepted count, while the pending count goes from 0 to -1 and is put back to 0.
void CPlayerStats::MoveOrAddPending(bool flag) {
    if (!flag) {
        Add(kStatsPendingCount, 1);
        return;
    }
    Add(kStatsAcceptedCount, 1);
    Add(kStatsPendingCount, -1);
    if (GetInt(kStatsPendingCount) < 0) {
        header.SetInt(area + kStatsPendingCount, 0);
    }
}

void CPlayerStats::AddClubMatch(int32_t value, int32_t count) {
    Add(kStatsClubMatchValue, value);
    Add(kStatsClubMatchCount, count);
}

// Maps the code to one of four counter pairs and ignores unknown codes. Pairs lie 8 bytes apart:
// code B with a nonzero variant gives pair 2, so a win is counted at kStatsChallengeWon + 16.
void CPlayerStats::CountChallenge(int32_t code, bool won, int32_t variant) {
    int32_t pair = -1;
    if (code == kStatsChallengeCodeA) {
        pair = 0;
    } else if (code == kStatsChallengeCodeB) {
        pair = variant != 0 ? 2 : 1;
    } else if (code == kStatsChallengeCodeC) {
        pair = 3;
    }
    if (pair >= 0) {
        Add((won ? kStatsChallengeWon : kStatsChallengeLost) + static_cast<uint32_t>(pair) * 8, 1);
    }
}

// An id the database does not know counts nothing, and neither does a mode other than sale or
// purchase. Sales end early, so brands are counted for purchases alone.
void CPlayerStats::CountVehicleTrade(int32_t carId, bool flag, int32_t mode) {
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* car = database.FindVehicle(carId);
    if (!car) {
        return;
    }
    const bool twoWheeler = IsTwoWheelerRow(car);
    if (mode == kStatsTradeSale) {
        Add(flag ? (twoWheeler ? kStatsMarketSoldTwoWheeler : kStatsMarketSold)
                 : (twoWheeler ? kStatsDealerSoldTwoWheeler : kStatsDealerSold),
            1);
        return;
    }
    if (mode != kStatsTradePurchase) {
        return;
    }
    Add(flag ? (twoWheeler ? kStatsMarketBoughtTwoWheeler : kStatsMarketBought)
             : (twoWheeler ? kStatsDealerBoughtTwoWheeler : kStatsDealerBought),
        1);
    const GDatabaseCarSummary* summary = database.FindRecord(carId);
    // Without a summary the id is 0, which is not in the brand table, so StatsBrandIndex gives -1
    // and no brand counter moves.
    const uint64_t brandId =
        summary ? database.GetIdOfStringPtr(database.GetTextList(DB_BRANDS), summary->brandName) : 0;
    const int32_t brand = StatsBrandIndex(brandId);
    if (brand >= 0) {
        Add(kStatsBrandBought + static_cast<uint32_t>(brand) * 4, 1);
    }
}

// Looks the class up once and caches it until Reset or ForgetVehicleClass clears it, so a change
// of car needs one of those calls. The result is true only when the class was already known on
// entry. With no used slot or no matching database row, the class stays unknown and a later call
// tries again.
bool CPlayerStats::LearnVehicleClass() {
    if (vehicleClass != kStatsVehicleClassUnknown) {
        return true;
    }
    CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlotIfUsed();
    const uint8_t* car = slot ? GetDatabaseService().FindVehicle(slot->GetVehicle()) : nullptr;
    if (car) {
        vehicleClass = IsTwoWheelerRow(car) ? kStatsVehicleClassTwoWheeler : kStatsVehicleClassCar;
    }
    return false;
}

// Sums one unbroken stretch of free riding and raises the record as soon as the stretch passes it.
// With a record of 5.0 and a stretch of 4.75, adding 0.5 stores 5.25. The first distance reported
// in another mode ends the stretch.
void CPlayerStats::AddDistance(float km) {
    if (CurrentModeId() == kStatsModeFreeRide) {
        freeDriveDistance += km;
        if (freeDriveDistance > GetFloat(kStatsLongestFreeDrive)) {
            header.SetFloat(area + kStatsLongestFreeDrive, freeDriveDistance);
        }
    } else {
        freeDriveDistance = 0.0f;
    }
    if (LearnVehicleClass()) {
        header.AddFloat(area + (vehicleClass == kStatsVehicleClassTwoWheeler ? kStatsDistanceTwoWheeler
                                                                              : kStatsDistanceCar),
                        km);
    }
}

void CPlayerStats::AddPlayTime(float dt) {
    AddDouble(kStatsPlayTimeAll, dt);
    // The level indexes an array of doubles, so a value outside the range adds to the total time
    // alone.
    if (level >= 0 && level < kStatsLevels) {
        AddDouble(kStatsPlayTimeLevel + static_cast<uint32_t>(level) * 8, dt);
    }
    const int32_t mode = CurrentModeId();
    // Time by vehicle class is kept for free ride and missions only, so other modes leave before
    // the class is looked up.
    if (mode != kStatsModeFreeRide && mode != kStatsModeMission) {
        return;
    }
    AddDouble(mode == kStatsModeFreeRide ? kStatsPlayTimeFreeRide : kStatsPlayTimeMission, dt);
    if (LearnVehicleClass()) {
        AddDouble(vehicleClass == kStatsVehicleClassTwoWheeler ? kStatsPlayTimeModeTwoWheeler : kStatsPlayTimeModeCar,
                  dt);
    }
}

void CPlayerStats::UpdateRecords() {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    float speed = 0.0f;
    int32_t carId = -1;
    // The hook is optional and may report that there is no speed. Speed and car id are written
    // together, so the stored car is the one that set the stored record.
    if (hooks.drivingSpeed && hooks.drivingSpeed(&speed, &carId) && speed > GetFloat(kStatsTopSpeed)) {
        header.SetFloat(area + kStatsTopSpeed, speed);
        header.SetInt(area + kStatsTopSpeedCar, carId);
    }
    if (screenMovie && page >= kStatsPlayTimePageFirst && page <= kStatsPlayTimePageLast) {
        DrawPage();
    }
}

CPlayerStats::PageWriter CPlayerStats::pageWriter = nullptr;

void CPlayerStats::OpenScreen(void* movie) {
    screenMovie = movie;
    page = 0;
    DrawPage();
}

void CPlayerStats::NextPage() {
    page = page + 1 >= kStatsPages ? 0 : page + 1;
    DrawPage();
}

void CPlayerStats::PreviousPage() {
    page = page <= 0 ? kStatsPages - 1 : page - 1;
    DrawPage();
}

void CPlayerStats::DrawPage() {
    if (screenMovie && page >= 0 && page < kStatsPages && pageWriter) {
        pageWriter(*this);
    }
}

void CPlayerStats::TakeLevel() { level = GetPlayerDataService().GetPlayer()->GetAchievements()->GetLevel(); }

void CPlayerStats::ListenToPlayerRecord(CPlayerRecord& record) { record.AddListener(this); }

void CPlayerStats::StopListening(CPlayerRecord& record) { record.RemoveListener(this); }

// Clears the counters and the cached driving state. The level is refreshed on request only,
// because TakeLevel needs a player with achievements.
void CPlayerStats::Reset(bool withLevel) {
    freeDriveDistance = 0.0f;
    vehicleClass = kStatsVehicleClassUnknown;
    if (withLevel) {
        TakeLevel();
    }
    for (uint32_t offset = 0; offset < kStatsAreaSize; offset += kCipherCellSize) {
        // Zeros are written through the header so that each cell deciphers to 0; clearing the raw
        // bytes would not guarantee that.
        header.SetInt64(area + offset, 0);
    }
    // This has to follow the loop, which would otherwise overwrite the -1 that stands for no car.
    header.SetInt(area + kStatsTopSpeedCar, -1);
}

// Pushes the stored, still enciphered words between two markers. Any change to the walk changes
// the save format, and Read must pop the same sequence.
void CPlayerStats::Write(qvStore& store) const {
    store.push_int(kStatsSectionMarker);
    WalkSection([&](uint32_t offset) { PushWord(store, area, offset); },
                [&](uint32_t offset) { PushDouble(store, area, offset); });
    store.push_int(kStatsSectionMarker);
}

// Fields are written into the area as they arrive, so a store that fails midway leaves the earlier
// fields replaced and the later ones unchanged. The caller has to heed the false result.
bool CPlayerStats::Read(qvStore& store) {
    store.pop_int();  // the markers are not compared
    WalkSection([&](uint32_t offset) { PopWord(store, area, offset); },
                [&](uint32_t offset) { PopDouble(store, area, offset); });
    store.pop_int();
    return !store.has_error();
}

// Deciphers the area in place so that Write pushes plain values, then enciphers it again. Between
// the two calls the getters and adders must not be used, as they expect enciphered cells.
void CPlayerStats::WritePlain(qvStore& store) {
    header.DecipherAll();
    Write(store);
    header.EncipherAll();
}

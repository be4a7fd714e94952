#pragma once
// The player's career statistics: purchases and sales, money by category, coupons, rentals, paint
// jobs, challenges and missions, play times by level, mode and vehicle class, distances and a few
// records. Every counter lives in one 432-byte enciphered area laid out as PlayerStatsLayout.h
// says; the save section carries the area's stored words.

#include <cstdint>

#include "frame/CNotifier.h"
#include "frame/GameModeNames.h"
#include "player/CCipherArea.h"
#include "player/PlayerStatsLayout.h"
#include "qvFile/qvXtea.h"
#include "qvStore/qvStore.h"

constexpr int32_t kStatsSectionMarker = 0xC103;
constexpr int32_t kStatsTextSize = 30720;
constexpr uint64_t kStatsTwoWheelerClassTextId = 56468917;
constexpr int32_t kStatsVehicleClassUnknown = 0;
constexpr int32_t kStatsVehicleClassTwoWheeler = 1;
constexpr int32_t kStatsVehicleClassCar = 2;
constexpr int32_t kStatsModeFreeRide = GAME_MODE_FREERIDE;
constexpr int32_t kStatsModeMission = GAME_MODE_MISSION;
constexpr int32_t kStatsTradeSale = 0;
constexpr int32_t kStatsTradePurchase = 1;
constexpr int32_t kStatsChallengeCodeA = 0xC0C0;
constexpr int32_t kStatsChallengeCodeB = 0xC0C1;
constexpr int32_t kStatsChallengeCodeC = 0xC0C2;
constexpr int32_t kStatsPages = 12;
constexpr int32_t kStatsPlayTimePageFirst = 3;  // pages 3 and 4 show times that run while shown
constexpr int32_t kStatsPlayTimePageLast = 4;

// The brand counter of a brand text id (0 to 8), -1 for a brand that is not counted.
int32_t StatsBrandIndex(uint64_t brandTextId);

class CPlayerRecord;

class CPlayerStats : public CNotifier, public CListener {
public:
    CPlayerStats();
    CPlayerStats(const CPlayerStats& other);
    CPlayerStats& operator=(const CPlayerStats& other);
    bool HasValue() override { return true; }
    virtual void ForgetVehicleClass() { vehicleClass = kStatsVehicleClassUnknown; }

    void AddEarned(int32_t category, int32_t amount);
    void AddSpent(int32_t category, int32_t amount);
    void AddCouponsEarned(int32_t n) { Add(kStatsCouponsEarned, n); }
    void AddCouponsSpent(int32_t n) { Add(kStatsCouponsSpent, n); }
    void CountArrest() { Add(kStatsArrests, 1); }
    void CountRental() { Add(kStatsRentals, 1); }
    void CountOptionBought(bool twoWheeler) { Add(twoWheeler ? kStatsOptionBoughtTwoWheeler : kStatsOptionBought, 1); }
    void CountPaintJob(bool twoWheeler) { Add(twoWheeler ? kStatsPaintJobsTwoWheeler : kStatsPaintJobs, 1); }
    void CountHouseTrade(bool bought) { Add(bought ? kStatsHousesBought : kStatsHousesSold, 1); }
    void CountCouponPurchase() { Add(kStatsCouponPurchases, 1); }
    void CountPerfectMission() { Add(kStatsPerfectMissions, 1); }
    void AddClubCount(bool flag) { Add(flag ? kStatsClubCountA : kStatsClubCountB, 1); }
    void AddCounterC(bool flag) { Add(flag ? kStatsCountC : kStatsCountD, 1); }
    void CountMission(bool success) { Add(success ? kStatsMissionsSucceeded : kStatsMissionsFailed, 1); }
    void MoveOrAddPending(bool flag);
    void AddClubMatch(int32_t value, int32_t count);
    void CountChallenge(int32_t code, bool won, int32_t variant);
    // mode 0 a sale, 1 a purchase; flag: on the online market rather than at a dealer.
    void CountVehicleTrade(int32_t carId, bool flag, int32_t mode);
    void AddDistance(float km);
    void AddPlayTime(float dt);
    // The highest speed of the player's car, read through the player data's hook; the play-time pages
    // are drawn again while they are shown.
    void UpdateRecords();
    void TakeLevel();
    // The record hears the player record's changes.
    void ListenToPlayerRecord(CPlayerRecord& record);
    void StopListening(CPlayerRecord& record);
    void OnNotify(int32_t argument) override { static_cast<void>(argument); }
    void Reset(bool withLevel);

    // ---- the statistics screen's pages ----
    // The screen's movie (null: the screen is closed) starts at page 0.
    void OpenScreen(void* movie);
    void CloseScreen() { screenMovie = nullptr; }
    void NextPage();      // 11 wraps to 0
    void PreviousPage();  // 0 wraps to 11
    // Fills the two columns of the page shown into the movie; nothing without a movie, for a page
    // outside 0 to 11, or while no page writer is installed (the user interface installs it).
    void DrawPage();
    using PageWriter = void (*)(CPlayerStats& stats);
    static PageWriter pageWriter;

    void Write(qvStore& store) const;
    bool Read(qvStore& store);
    // The section over the deciphered values.
    void WritePlain(qvStore& store);

    // Plain reads of the area's fields.
    int32_t GetInt(uint32_t offset) const { return header.GetInt(area + offset); }
    float GetFloat(uint32_t offset) const { return header.GetFloat(area + offset); }
    double GetDouble(uint32_t offset) const { return header.GetDouble(area + offset); }
    // The enciphered area as the engine's in-place adders take it.
    qvXteaBufferRecord CipherRecord() { return qvXteaBufferRecord{area, kStatsAreaSize}; }

    CCipherArea header;
    void* screenMovie = nullptr;
    int32_t page = 0;
    int32_t level = 0;
    float freeDriveDistance = 0.0f;
    int32_t vehicleClass = kStatsVehicleClassUnknown;
    alignas(8) uint8_t area[kStatsAreaSize];
    // The page's label and value columns; the movie's text variables refer to them.
    char labelText[kStatsTextSize] = {};
    char valueText[kStatsTextSize] = {};

private:
    void Add(uint32_t offset, int32_t amount) { header.AddInt(area + offset, amount); }
    void AddDouble(uint32_t offset, double amount) { header.AddDouble(area + offset, amount); }
    // Determines the class of the current garage car; false while it is not known.
    bool LearnVehicleClass();
};

#pragma once
// The player object: everything the player accumulates, held by value in one object that the
// player-data service publishes. Its parts are notifiers screens listen to; the bought clothes are
// a placeholder until the avatar shops exist. The player's progress values are held enciphered.

#include <atomic>
#include <cstdint>

#include "player/CPlayerDataBlocks.h"
#include "player/CDiscoveredSpots.h"
#include "player/CMarketAdList.h"
#include "player/CPlayerEventQueue.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerNewsList.h"
#include "player/CPlayerStats.h"
#include "player/CPlayerRecord.h"
#include "player/CPlayerSettings.h"
#include "player/CRareCarOffers.h"
#include "player/CSpotResults.h"
#include "player/MngAchievements.h"

constexpr int32_t kSaveHeaderWords = 8;
constexpr int32_t kSaveHeaderEntries = 500;  // 16-bit entries after the words; word 4 counts them
constexpr int32_t kServerListEntries = 10;
constexpr int32_t kServerRecordSize = 134;
constexpr int32_t kSaveRequestNextUpdate = 2;
constexpr int32_t kNewGameMoney = 200000;
constexpr uint32_t kStorageWarningTextId = 60946810;
constexpr int32_t kDeviceStateNone = 0;
constexpr int32_t kDeviceStateRemoved = 6;
constexpr int32_t kDeviceStatePresent = 1;
constexpr uint32_t kTermSaveTextId = 58435810;
constexpr float kTermSaveSeconds = 3.0f;
constexpr int32_t kNewPlayerIdBase = 1000000;
constexpr uint32_t kPlayerRandomMultiplier = 2147001325u;
constexpr uint32_t kPlayerRandomIncrement = 715136305u;

// The header written with every player save; the application compares two copies to tell whether a
// save changed anything.
struct CPlayerSaveHeader {
    uint32_t words[kSaveHeaderWords] = {};
    uint16_t entries[kSaveHeaderEntries] = {};
};

// One record of a server list, copied whole from a server answer.
struct CServerRecord {
    uint8_t bytes[kServerRecordSize] = {};
    bool valid = false;
};

// A zeroed block kept with the player and handed out by one accessor.
struct CPlayerSpareBlock {
    int32_t word = 0;
    uint8_t byte = 0;
    int32_t words[3] = {};
};

// One frame of the HUD's money counter: the pending amount flows into the money over the counter
// time; when the time runs out the rest is added at once and the money sound stops.
void UpdateMoneyCounter(CPlayerRecord& record, float dt);

class CPlayerData {
public:
    CPlayerData();
    CPlayerData(const CPlayerData& other);
    CPlayerData& operator=(const CPlayerData& other);

    void Init();
    void Term();
    void Start() {}
    bool Reset();
    // Per frame: the storage warning and the save request against the file devices.
    void Update(float dt, float t);
    // The sounds, counting and save request that close a car purchase or sale.
    void CloseGarageTrade(int32_t notifyArgument);
    void Draw() {}
    void NewGame(bool full);
    void ResetAll();

    CPlayerRecord* GetPlayerRecord() { return &playerRecord; }
    CRareCarOffers* GetRareCarOffers() { return &rareCarOffers; }
    CPlayerGarage* GetGarage() { return &garage; }
    CMarketAdList* GetMarketAdverts() { return &marketAdverts; }
    CSpotResults* GetSpotResults() { return &spotResults; }
    CPlayerNewsList* GetNewsList() { return &newsList; }
    CPlayerEventQueue* GetEventLists() { return &eventLists; }
    CPlayerMissionStates* GetStateTable() { return &stateTable; }
    CBoughtClothes* GetBoughtClothes() { return &boughtClothes; }
    CDiscoveredSpots* GetDiscoveredSpots() { return &discoveredSpots; }
    CPlayerSettings* GetSettings() { return &settings; }
    MngAchievements* GetAchievements() { return &achievements; }
    CPlayerStats* GetStatistics() { return &statistics; }
    CPlayerSpareBlock* GetSpareBlock() { return &spareBlock; }
    int32_t GetLoadedSaveVersion() const { return loadedSaveVersion; }
    int32_t TakeGarageSerial() { return nextGarageSerial++; }
    // The player's inventory: an item is held when it is a house the player owns.
    bool HasItem(uint64_t key) const { return garage.OwnsHouse(key); }

    // The current car; SelectCurrentCar also raises the game's pending save when saving is enabled.
    void SelectCurrentCar(uint16_t index);
    void SetCurrentCar(uint16_t index);
    void SetCurrentCarIndex(uint16_t index) { SetCurrentCar(index); }
    void ClearGarageSelection() { selectedGarageSlot = -2; }
    void SetSelectedId(uint64_t id) { selectedId = id; }

    // ---- money (CPlayerMoney.cpp) ----
    // Counted in the statistics under the category (0 to 16; others count nothing); animated
    // changes go through the pending amount the counter shows.
    void EarnMoney(int32_t amount, int32_t category, bool animated);
    void SpendMoney(int32_t amount, int32_t category, bool animated);
    void AddCoupons(int32_t amount);
    void SubtractCoupons(int32_t amount);
    // Buys the vehicle into the place (outside 0..640: place 0) with its links; false when the
    // place refuses the car, nothing charged then.
    bool BuyCar(int32_t placeIndex, int32_t vehicle, int32_t link0, int32_t link5, int32_t link6);
    // Sells the car of the used place holding the serial; false when none holds it.
    bool SellCar(int32_t serial);
    // Exchanges the a-th and b-th used places of the house; false when either is missing.
    bool SwapGarageCars(int32_t a, int32_t b, uint64_t house);
    // Buys choice 1 to 3 of the option record for the current car.
    bool BuyCarOption(const CCarOptionRecord* option, int32_t choice);

    const CServerRecord* GetServerRecordA(uint16_t i) const;
    const CServerRecord* GetServerRecordB(uint16_t i) const;
    // Copies a 134-byte record into entry i; no record clears the entry.
    void SetServerRecordA(uint16_t i, const uint8_t* record);
    void SetServerRecordB(uint16_t i, const uint8_t* record);

    // Spot-result rules of the challenges and missions: false when the table has no room.
    bool SetSpotInt(uint64_t spotId, int32_t value);
    bool SetSpotFloat(uint64_t spotId, float value);
    bool KeepLargerSpotFloat(uint64_t spotId, float value);
    bool KeepSmallerSpotFloat(uint64_t spotId, float value);
    bool KeepSmallerSpotInt(uint64_t spotId, uint32_t value);
    bool StoreSpotList(uint64_t spotId, const int32_t* values, int32_t count);

    // A save at the next Update.
    void RequestSave() { saveRequest = kSaveRequestNextUpdate; }
    bool IsIdle() const { return ready && saveRequest == 0; }
    // Saving is enabled: a profile is active and its storage is ready.
    bool AcceptsSave() const { return profileReady; }
    bool IsReady() const { return IsIdle(); }

    CPlayerRecord playerRecord;
    CRareCarOffers rareCarOffers;
    CPlayerGarage garage;
    CMarketAdList marketAdverts;
    CSpotResults spotResults;
    CPlayerNewsList newsList;
    CPlayerEventQueue eventLists;
    int32_t nextGarageSerial = 1;
    CPlayerMissionStates stateTable;
    CPlayerSpareBlock spareBlock;
    CBoughtClothes boughtClothes;
    CDiscoveredSpots discoveredSpots;
    CPlayerSettings settings;
    MngAchievements achievements;
    CPlayerStats statistics;
    int32_t saveRequest = 0;
    bool storageWarningPending = false;
    bool ready = false;
    int32_t selectedGarageSlot = -1;
    uint64_t selectedId = 0;
    CPlayerCarSlot currentCarSlot;
    CServerRecord serverListA[kServerListEntries];
    CServerRecord serverListB[kServerListEntries];
    int32_t loadedSaveVersion = -1;

    bool profileReady = false;  // the profile is active: saves may be written
    CPlayerSaveHeader saveHeader;

    // Roads opened by progression: one byte per road lock group (1 and 2), filled by the achievements,
    // and the road-part mask: the discovered spots' cells, block r for road r and bit p for its part
    // p (kDiscoveredSpotCells blocks).
    uint8_t roadGroupUnlocked[2] = {0, 0};
    const uint8_t* GetRoadPartMask() const { return discoveredSpots.CellBytes(); }
    // The road achievement completes the network: every cell of the bit set is set by the next Update
    // on the main thread, where the roads' readers are (the achievement may be evaluated on the worker).
    void RequestAllRoadsDiscovered() { allRoadsRequested = true; }
    std::atomic<bool> allRoadsRequested{false};

private:
    void ResetParts();
    void NewGameSetup(int32_t id);
    uint32_t NextRandom();
    uint32_t randomState = 0;
};

#pragma once
// The player object: the player's values, garage, statistics and inventory.
// Placeholder: today it holds only what the application's save steps read.

#include <cstdint>

#include "player/CPlayerDataBlocks.h"

constexpr int32_t kSaveHeaderWords = 8;
constexpr int32_t kSaveHeaderEntries = 500;  // 16-bit entries after the words; word 4 counts them

// The header written with every player save; the application compares two copies to tell
// whether a save changed anything.
struct CPlayerSaveHeader {
    uint32_t words[kSaveHeaderWords] = {};
    uint16_t entries[kSaveHeaderEntries] = {};
};

class CPlayerData {
public:
    // Whether a save may be written now: a profile is chosen and ready.
    bool AcceptsSave() const { return profileReady; }

    // Per-frame work: Start and Draw have none.
    void Start() {}
    void Update(float dt, float t) {}
    void Draw() {}
    // No save pending and marked ready.
    bool IsReady() const { return pendingSave == 0 && profileReady; }

    CPlayerRecord* GetPlayerRecord() { return &playerRecord; }
    CShopStock* GetShopStock() { return &shopStock; }
    CPlayerGarage* GetGarage() { return &garage; }
    CTradeListings* GetTradeListings() { return &tradeListings; }
    CChallengeRecords* GetChallengeRecords() { return &challengeRecords; }
    CNewsAndMail* GetNewsAndMail() { return &newsAndMail; }
    CClubData* GetClubData() { return &clubData; }
    CMissionRecords* GetMissionRecords() { return &missionRecords; }
    CAvatarData* GetAvatarData() { return &avatarData; }
    CSpotRecord* GetSpotRecord() { return &spotRecord; }
    CUnlockFlags* GetUnlockFlags() { return &unlockFlags; }
    CPlayerValues* GetValues() { return &values; }

    // The record's current car; its listeners hear 0. Does not arm the autosave.
    void SetCurrentCarIndex(uint16_t index) {
        playerRecord.currentCarIndex = index;
        playerRecord.Notify(0);
    }

    // Garage transactions. Placeholder: they refuse (false) and change nothing until the shops exist.
    bool BuyCar(int32_t slotIndex, const CCarPurchase& purchase) { return false; }
    bool SellCar(uint32_t slotId) { return false; }
    bool SwapGarageCars(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) { return false; }
    bool BuyUpgrade(const CUpgradeRecord* upgrade, int32_t offer) { return false; }

    CPlayerRecord playerRecord;
    CShopStock shopStock;
    CPlayerGarage garage;
    CTradeListings tradeListings;
    CChallengeRecords challengeRecords;
    CNewsAndMail newsAndMail;
    CClubData clubData;
    CMissionRecords missionRecords;
    CAvatarData avatarData;
    CSpotRecord spotRecord;
    CUnlockFlags unlockFlags;
    CPlayerValues values;

    bool profileReady = false;
    uint32_t pendingSave = 0;  // cleared before an autosave
    CPlayerSaveHeader saveHeader;

    // Roads opened by progression: one byte per road lock group (1 and 2), and the road-part mask,
    // the base of the enciphered 64-bit blocks (block r for road r, bit p for its part p). The
    // player-data values fill them; until then the groups stay shut and there is no mask.
    uint8_t roadGroupUnlocked[2] = {0, 0};
    const uint8_t* roadPartMask = nullptr;
    const uint8_t* GetRoadPartMask() const { return roadPartMask; }
};

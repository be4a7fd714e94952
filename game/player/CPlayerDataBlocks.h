#pragma once
// The blocks of the player object that its getters hand out. The player record and the garage carry
// what the player-data service's accessors read; the others are the player data's own.
// Placeholder: only the fields named here exist until the player data's blocks are built.

#include <cstdint>

#include "frame/CNotifier.h"

constexpr int32_t kGarageSlotCount = 641;      // garage slots of one player, index 0 to 640
constexpr int32_t kPlayerNameSize = 32;
constexpr uint8_t kGarageSlotStateFree = 1;

// The profile: the player's name and the current car. Its listeners hear 0 when the car changes.
class CPlayerRecord : public CNotifier {
public:
    bool HasValue() override { return true; }

    char name[kPlayerNameSize] = {};
    uint16_t currentCarIndex = 0;
};

// One garage slot (128 bytes in the save).
class CPlayerCarSlot {
public:
    bool IsUsed() const { return state != kGarageSlotStateFree; }

    uint32_t slotId = 0;
    uint8_t state = kGarageSlotStateFree;
};

struct CPlayerGarage {
    CPlayerCarSlot slots[kGarageSlotCount];
};

// The values a car purchase records in its garage slot.
struct CCarPurchase {
    uint32_t carId = 0;
    int32_t price = 0;
    int32_t color = 0;
    int32_t rim = 0;
    int32_t interior = 0;
};

// An upgrade of the current car with its three offers.
struct CUpgradeRecord {
    uint32_t upgradeId = 0;
    int32_t prices[3] = {};
};

struct CShopStock {};
struct CTradeListings {};
struct CChallengeRecords {};
struct CNewsAndMail {};
struct CClubData {};
struct CMissionRecords {};
struct CAvatarData {};
struct CSpotRecord {};
struct CUnlockFlags {};
struct CPlayerValues {
    int32_t money = 0;
};

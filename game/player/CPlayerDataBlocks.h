#pragma once
// The parts of the player object that are not built yet: the rare-car offers, the market adverts,
// the news list, the event lists, the state table, the bought clothes, the discovered spots, the
// achievements and the statistics record. Each is a notifier that screens can listen to; they hold
// nothing yet and save nothing.
// Placeholder: their contents come with the shops, the news, the events and the achievements.

#include <cstdint>

#include "frame/CNotifier.h"

#define PLAYER_PLACEHOLDER_PART(Name)                \
    class Name : public CNotifier {                  \
    public:                                          \
        bool HasValue() override { return true; }    \
        void Reset() {}                              \
    }

PLAYER_PLACEHOLDER_PART(CRareCarOffers);
PLAYER_PLACEHOLDER_PART(CMarketAdList);
PLAYER_PLACEHOLDER_PART(CBoughtClothes);
PLAYER_PLACEHOLDER_PART(CDiscoveredSpots);
#undef PLAYER_PLACEHOLDER_PART

// The achievements manager's part of the player object: the player level the statistics follow.
// Placeholder: the achievements, their points and the level itself come with the achievements.
class MngAchievements : public CNotifier {
public:
    bool HasValue() override { return true; }
    void Reset() { level = 0; }
    int32_t GetLevel() const { return level; }
    int32_t level = 0;
};

// The values a car purchase records in its garage place.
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

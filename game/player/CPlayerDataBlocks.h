#pragma once
// The parts of the player object that are not built yet: the achievements, and the car option record
// the option screens offer. Each part is a notifier that screens can listen to.
// Placeholder: their contents come with the achievements.

#include <cstdint>

#include "frame/CNotifier.h"
#include "player/CBoughtClothes.h"

// The achievements manager's part of the player object: the player level the statistics follow.
// Placeholder: the achievements, their points and the level itself come with the achievements.
class MngAchievements : public CNotifier {
public:
    bool HasValue() override { return true; }
    void Reset() {
        level = 0;
        lastEvent = -1;
        updates = 0;
    }
    int32_t GetLevel() const { return level; }
    // Placeholder for the evaluation of the achievements: the events reported are remembered.
    void Update(int32_t event) {
        lastEvent = event;
        ++updates;
    }
    int32_t level = 0;
    int32_t lastEvent = -1;
    int32_t updates = 0;
};

// A car option on sale: three choices, each a vehicle the car becomes, or else an after-market pack
// applied to it, and a price.
struct CCarOptionChoice {
    int32_t vehicle = -1;       // -1: none
    uint64_t packTextId = 0;    // 0: none
    int32_t price = 0;
};
struct CCarOptionRecord {
    CCarOptionChoice choices[3];
};

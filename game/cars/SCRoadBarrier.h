#pragma once
// The road barrier ('ASLB'): stands in the road while its road group (1 or 2) is locked for the player,
// and drops out of sight, 100 units under its home, once the group is unlocked or while the game mode
// is of kind 5.

#include <cstdint>

#include "scenaric/Actor.h"

constexpr float kRoadBarrierDrop = 100.0f;
constexpr int32_t kRoadBarrierAwayModeKind = 5;

class SCRoadBarrier : public Actor {
public:
    bool Load(SCBankReader& reader) override;  // the entity's element, then the road group
    void Update(void* context, float dt, float t) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    void SetRoadGroup(int32_t group) { roadGroup = group; }

    int32_t roadGroup = 0;
    uint8_t firstUpdate = 1;
    qvMathVec home;
    uint8_t shown = 1;
};

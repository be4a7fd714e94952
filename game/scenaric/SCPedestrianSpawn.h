#pragma once
// 'PDRS': a pedestrian spawn description: the key of a pedestrian model and the spawn weight it gives.

#include <cstdint>

#include "scenaric/Entity.h"

class SCPedestrianSpawn : public Entity {
public:
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    uint64_t pedestrianKey = 0;
    uint32_t weight = 0;
};

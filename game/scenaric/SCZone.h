#pragma once
// 'ZONE': a region of the scenario data made of volumes: a point is in the zone when an include volume
// holds it and no exclude volume does. Its stored part after the entity's: the include count and as
// many volume keys, then the exclude count and its keys. The keys stay in the bank image; the volumes
// they name are found when the bank resolves (a key no loaded volume has stays unresolved and is
// skipped). The zone manager lists it once there is one.

#include <cstdint>

#include "scenaric/Entity.h"

class SCVolume;

// Volumes a zone can name in each list (a longer list refuses the zone's element, logged).
constexpr uint32_t kSCZoneVolumeCapacity = 32;

struct SCZoneList {
    uint32_t count = 0;
    const uint8_t* keys = nullptr;  // count 8-byte keys in the bank image
    SCVolume* volumes[kSCZoneVolumeCapacity] = {};
};

class SCZone : public Entity {
public:
    const char* GetTypeName() override { return "Entity"; }
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    // The first include volume that holds the point, or null when none does or an exclude volume does.
    SCVolume* Contains(const qvMathVec& point) const;

    SCZoneList include;
    SCZoneList exclude;
};

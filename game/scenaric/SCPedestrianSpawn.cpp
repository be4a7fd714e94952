/*
 * Loads the key and then the weight after the entity's part, stopping at the first failed read,
 * and copies both onto another spawn.
 */
#include "scenaric/SCPedestrianSpawn.h"

#include "scenaric/SCBankReader.h"

bool SCPedestrianSpawn::Load(SCBankReader& reader) {
    return Entity::Load(reader) && reader.ReadU64(pedestrianKey) && reader.ReadU32(weight);
}

void SCPedestrianSpawn::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* spawn = dynamic_cast<SCPedestrianSpawn*>(instance)) {
        spawn->pedestrianKey = pedestrianKey;
        spawn->weight = weight;
    }
}

#pragma once
// 'AACM': an entity of the weather and ambiance module that only carries a list of references.

#include "scenaric/Entity.h"
#include "scenaric/SCReferenceList.h"

class SCAmbianceList : public Entity {
public:
    bool Load(SCBankReader& reader) override { return Entity::Load(reader) && references.Load(reader); }
    void ResolveReferences(SCBank* bank) override {
        Entity::ResolveReferences(bank);
        references.Resolve(bank);
    }

    SCReferenceList references;
};

#pragma once
// '321G', "321GoData": the data of a countdown start: a value, a list of 64-bit identifiers and two
// references to other scenaric objects. The list and the references' keys stay in the bank image;
// the objects the keys name are kept beside them once the bank resolves (null when none has the key).

#include <cstdint>

#include "scenaric/Entity.h"

class SC321GoData : public Entity {
public:
    const char* GetTypeName() override { return "321GoData"; }
    // The entity's part, the value, the count and its identifiers, then the two keys.
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    void CopyTo(MngActor* manager, Entity* instance) override;  // the instance shares list and objects

    uint32_t GetIdCount() const;
    uint64_t GetId(uint32_t index) const;  // 0 past the list

    uint32_t value = 0;
    const uint8_t* idList = nullptr;  // the count, then the identifiers
    const uint8_t* refA = nullptr;    // 8-byte keys
    const uint8_t* refB = nullptr;
    Entity* objectA = nullptr;
    Entity* objectB = nullptr;
};

#pragma once
// The room records of the interior banks: `SHDA` "ShopData" and `HODA` "HouseData" share one record
// after the entity's part: two 8-byte references, a count n and n 8-byte references, each a key (low
// word first) kept in the bank image and resolved in the banks once they are loaded.
// - ShopData: the first reference is the room's intro path (a path of the banks' path table, kept as its
//   key until that table is read), the second the room's own camera object, the list the car places.
// - HouseData (a car place): the first reference is its camera object, the second its look-at object,
//   the list its camera paths (kept as keys, as the shop's intro path).
// A record that ends before its list does is refused.

#include <cstdint>

#include "scenaric/Entity.h"

constexpr int32_t kShopDataPlaceCapacity = 32;  // car places of a room; later list entries are not kept

class SCRoomRecord : public Entity {
public:
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;  // the instance shares the image's fields

    uint64_t GetFirstKey() const;
    uint64_t GetSecondKey() const;
    uint32_t GetListCount() const;
    uint64_t GetListKey(uint32_t index) const;  // 0 past the list

    const uint8_t* first = nullptr;   // 8-byte keys in the image
    const uint8_t* second = nullptr;
    const uint8_t* list = nullptr;    // the count, then the keys
};

class ShopData : public SCRoomRecord {
public:
    const char* GetTypeName() override { return "ShopData"; }
    void ResolveReferences(SCBank* bank) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    uint64_t GetIntroPathKey() const { return GetFirstKey(); }
    Entity* GetCamera() const { return camera; }
    int32_t GetPlaceCount() const;
    Entity* GetPlace(int32_t index) const;  // null past the list or for a key that names nothing

    Entity* camera = nullptr;
    Entity* places[kShopDataPlaceCapacity] = {};
    int32_t placeCount = 0;
};

class HouseData : public SCRoomRecord {
public:
    const char* GetTypeName() override { return "HouseData"; }
    void ResolveReferences(SCBank* bank) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    Entity* GetCamera() const { return camera; }
    Entity* GetLookAt() const { return lookAt; }
    uint64_t GetPathKey(uint32_t index) const { return GetListKey(index); }

    Entity* camera = nullptr;
    Entity* lookAt = nullptr;
};

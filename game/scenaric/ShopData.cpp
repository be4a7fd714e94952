/*
 * Reads room records as pointers into the bank image and later turns their keys into objects. Load
 * only checks the lengths and remembers where the keys lie, so the image must stay in memory as
 * long as the records are read. ResolveReferences then looks the keys up, and CopyTo hands both
 * the pointers and the resolved objects to an instance. A key of 0 stands for no reference
 * throughout.
 */
#include "scenaric/ShopData.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

bool SCRoomRecord::Load(SCBankReader& reader) {
    // Cleared first, so a refused record reads as empty: its keys and its count are all 0.
    first = second = list = nullptr;
    if (!Entity::Load(reader)) {
        return false;
    }
    const uint8_t* a = reader.Take(kSCReferenceKeySize);
    const uint8_t* b = reader.Take(kSCReferenceKeySize);
    // Noted before the count is read, so list points at the count itself and the keys begin 4
    // bytes later.
    const uint8_t* countAt = reader.position;
    uint32_t count = 0;
    // Dividing the bytes left keeps a huge count from ever being multiplied. With 20 bytes left
    // and 8-byte keys, 20 / 8 allows 2 keys and a count of 3 is refused.
    if (!a || !b || !reader.ReadU32(count) || count > reader.Remaining() / kSCReferenceKeySize ||
        !reader.Skip(static_cast<size_t>(count) * kSCReferenceKeySize)) {
        QV_LOG_ERR(g_gameLibrary, "%s %s: the record ends before its references do", GetTypeName(), name ? name : "");
        return false;
    }
    first = a;
    second = b;
    list = countAt;
    return true;
}

void SCRoomRecord::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* record = dynamic_cast<SCRoomRecord*>(instance)) {
        record->first = first;
        record->second = second;
        record->list = list;
    }
}

uint64_t SCRoomRecord::GetFirstKey() const { return first ? qvSysReadLE64(first) : 0; }

uint64_t SCRoomRecord::GetSecondKey() const { return second ? qvSysReadLE64(second) : 0; }

uint32_t SCRoomRecord::GetListCount() const { return list ? qvSysReadLE32(list) : 0; }

uint64_t SCRoomRecord::GetListKey(uint32_t index) const {
    // Key 2 lies at 4 + 2 * 8 = 20 bytes from the count.
    return index < GetListCount() ? qvSysReadLE64(list + 4 + static_cast<size_t>(index) * kSCReferenceKeySize) : 0;
}

// ---- ShopData ----

void ShopData::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    camera = GetSecondKey() != 0 ? SCResolveObject(GetSecondKey(), bank) : nullptr;
    const uint32_t count = GetListCount();
    if (count > static_cast<uint32_t>(kShopDataPlaceCapacity)) {
        QV_LOG_WARN(g_gameLibrary, "ShopData %s: %u places, only the first %d are kept", name ? name : "", count,
                    kShopDataPlaceCapacity);
    }
    // Compared as unsigned before the cast, since a count above the int32_t range could turn
    // negative. A count of 40 gives 32 places.
    placeCount = static_cast<int32_t>(count < static_cast<uint32_t>(kShopDataPlaceCapacity) ? count
                                                                                           : kShopDataPlaceCapacity);
    for (int32_t i = 0; i < placeCount; ++i) {
        const uint64_t key = GetListKey(static_cast<uint32_t>(i));
        // A key that is 0 still uses up its index, so places keep the numbering of the record's
        // list.
        places[i] = key != 0 ? SCResolveObject(key, bank) : nullptr;
    }
}

void ShopData::CopyTo(MngActor* manager, Entity* instance) {
    SCRoomRecord::CopyTo(manager, instance);
    if (auto* shop = dynamic_cast<ShopData*>(instance)) {
        shop->camera = camera;
        shop->placeCount = placeCount;
        for (int32_t i = 0; i < kShopDataPlaceCapacity; ++i) {
            shop->places[i] = places[i];
        }
    }
}

int32_t ShopData::GetPlaceCount() const { return placeCount; }

Entity* ShopData::GetPlace(int32_t index) const {
    return index >= 0 && index < placeCount ? places[index] : nullptr;
}

// ---- HouseData ----

void HouseData::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    camera = GetFirstKey() != 0 ? SCResolveObject(GetFirstKey(), bank) : nullptr;
    lookAt = GetSecondKey() != 0 ? SCResolveObject(GetSecondKey(), bank) : nullptr;
}

void HouseData::CopyTo(MngActor* manager, Entity* instance) {
    SCRoomRecord::CopyTo(manager, instance);
    if (auto* house = dynamic_cast<HouseData*>(instance)) {
        house->camera = camera;
        house->lookAt = lookAt;
    }
}

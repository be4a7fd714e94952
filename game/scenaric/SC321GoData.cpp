/*
 * Reads a countdown record by keeping pointers into the bank's bytes, so the image must outlive
 * the object and its instances. Load sets the pointers, ResolveReferences turns the two keys into
 * objects, and CopyTo hands both to an instance.
 */
#include "scenaric/SC321GoData.h"

#include "qvSys/qvSysBytes.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr size_t kIdSize = 8;
}  // namespace

bool SC321GoData::Load(SCBankReader& reader) {
    uint32_t count = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(value)) {
        return false;
    }
    // Taken before the count is read, so idList points at the count word itself, which is where
    // GetIdCount reads it.
    idList = reader.position;
    if (!reader.ReadU32(count) || !reader.Skip(static_cast<size_t>(count) * kIdSize)) {
        idList = nullptr;
        return false;
    }
    refA = reader.Take(kSCReferenceKeySize);
    refB = reader.Take(kSCReferenceKeySize);
    return refA != nullptr && refB != nullptr;
}

void SC321GoData::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    objectA = refA != nullptr ? SCResolveObject(qvSysReadLE64(refA), bank) : nullptr;
    objectB = refB != nullptr ? SCResolveObject(qvSysReadLE64(refB), bank) : nullptr;
}

void SC321GoData::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* data = dynamic_cast<SC321GoData*>(instance)) {
        data->value = value;
        data->idList = idList;
        data->refA = refA;
        data->refB = refB;
        data->objectA = objectA;
        data->objectB = objectB;
    }
}

uint32_t SC321GoData::GetIdCount() const { return idList != nullptr ? qvSysReadLE32(idList) : 0; }

uint64_t SC321GoData::GetId(uint32_t index) const {
    // The 4 skips the count word: index 2 reads at byte 4 + 2 * 8 = 20.
    return index < GetIdCount() ? qvSysReadLE64(idList + 4 + static_cast<size_t>(index) * kIdSize) : 0;
}

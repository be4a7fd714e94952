/*
 * Reads a list of hashcodes and later turns them into objects. Load keeps only a pointer to the
 * later keys, so the bank data must still be there for Resolve, which rebuilds its results on each
 * call.
 */
#include "scenaric/SCReferenceList.h"

#include "qvSys/qvSysBytes.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr size_t kKeySize = 8;
}

bool SCReferenceList::Load(SCBankReader& reader) {
    if (!reader.ReadU32(count)) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    // Dividing the bytes left avoids overflow from a huge count; 20 bytes allow 2 keys.
    if (count > reader.Remaining() / kKeySize || !reader.ReadU64(firstKey)) {
        reader.failed = true;
        return false;
    }
    keys = reader.Take(static_cast<size_t>(count - 1) * kKeySize);
    return keys != nullptr;
}

void SCReferenceList::Resolve(const SCBank* bank) {
    first = SCResolveObject(firstKey, bank);
    others.clear();
    for (uint32_t i = 1; i < count; ++i) {
        others.push_back(SCResolveObject(qvSysReadLE64(keys + (i - 1) * kKeySize), bank));
    }
}

void SCReferenceList::CopyTo(SCReferenceList& other) const { other = *this; }

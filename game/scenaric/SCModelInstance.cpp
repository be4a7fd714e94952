#include "scenaric/SCModelInstance.h"

#include "scenaric/SCBankReader.h"

namespace {
constexpr size_t kItemSize = 8;
}

bool SCModelInstance::Read(SCBankReader& reader, uint32_t version) {
    name = reader.TakeText();
    if (!name) {
        return false;
    }
    if (version < kSCModelInstanceItemsVersion) {
        return true;
    }
    uint32_t count = 0;
    if (!reader.ReadU32(count) || count > reader.Remaining() / kItemSize) {
        reader.failed = true;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t item = 0;
        reader.ReadU64(item);
        if (i == kSCModelInstanceGeometryItem) {
            geometryKey = item;
        }
    }
    return true;
}

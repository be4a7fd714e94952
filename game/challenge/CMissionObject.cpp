/*
 * Builds a scenaric object whose type descriptor lives inside the object itself and, when its type
 * is the checkpoint one, serves the index property. Other properties are left to Entity, apart
 * from the property count, which is answered here.
 */
#include "challenge/CMissionObject.h"

#include "challenge/IGEFile.h"

namespace {

constexpr int32_t kIndexPropertyId = 1;
constexpr int32_t kIndexPropertySize = 4;
constexpr int32_t kPropertyIdRequest = 12;

}  // namespace

CMissionObject::CMissionObject(uint32_t typeCode) {
    // The descriptor keeps the code as a little-endian word.
    for (int32_t i = 0; i < 4; ++i) {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        ownHeader[i] = static_cast<uint8_t>(typeCode >> (8 * i));
    }
    // The pointer leads into this very object, so a copy would refer to the source's bytes; the
    // deleted copy operations rule that out.
    header = ownHeader;
}

bool CMissionObject::IsCheckpoint() const { return GetTypeCode() == kIGETypeCheckpoint; }

int32_t CMissionObject::QueryProperty(int32_t index, int32_t request, void* data) {
    if (!IsCheckpoint() || index != kIndexPropertyId) {
        if (request == kSCPropertyCount) {
            return IsCheckpoint() ? 2 : 1;
        }
        return Entity::QueryProperty(index, request, data);
    }
    uint8_t* bytes = static_cast<uint8_t*>(data);
    switch (request) {
    case kSCPropertyCount: return 2;
    case kSCPropertyGet:
        for (int32_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(checkpointIndex) >> (24 - 8 * i));
        }
        return 1;
    case kSCPropertySet:
        // Shifting unsigned values keeps a top byte of 0x80 or more from overflowing a signed int;
        // FF FF FF FF reads back as -1.
        checkpointIndex = static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                               uint32_t(bytes[2]) << 8 | bytes[3]);
        return 1;
    case kSCPropertySize: return kIndexPropertySize;
    case kPropertyIdRequest: return kIndexPropertyId;
    case kSCPropertyValueType: return kSCPropertyMatrixValueType;
    default: return 0;
    }
}

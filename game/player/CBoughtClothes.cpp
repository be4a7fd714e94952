/*
 * Resets, saves and loads the player's bought clothes as a byte block that opens with a message
 * id. Write sends the length and then the bytes. Read takes a block only when its length and id
 * fit, and otherwise changes nothing.
 */
#include "player/CBoughtClothes.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr uint32_t kMessageIdSize = 2;

uint16_t MessageId() { return qvStoreCRC16Str(kBoughtClothesDescriptor); }
}  // namespace

void CBoughtClothes::Reset() {
    memset(store, 0, sizeof store);
    const uint16_t id = MessageId();
    store[0] = static_cast<uint8_t>(id >> 8);
    store[1] = static_cast<uint8_t>(id);
    size = kBoughtClothesStoreSize;
}

void CBoughtClothes::Write(qvStore& out) const {
    out.push_ushort(static_cast<uint16_t>(size));
    for (uint32_t i = 0; i < size; ++i) {
        out.push_byte(store[i]);
    }
}

bool CBoughtClothes::Read(qvStore& in) {
    const uint32_t length = in.pop_ushort();
    if (in.has_error() || length > kBoughtClothesStoreSize || length < kMessageIdSize) {
        QV_LOG_ERR(g_gameLibrary, "CBoughtClothes: a store of %u bytes is refused (at most %u)", length,
                   kBoughtClothesStoreSize);
        return false;
    }
    // Collected in a zeroed local buffer, so a refused read leaves the store alone and a shorter
    // block, say 100 bytes, is followed by zeros up to byte 4098.
    uint8_t read[kBoughtClothesStoreSize] = {};
    for (uint32_t i = 0; i < length; ++i) {
        read[i] = in.pop_byte();
    }
    const uint16_t id = static_cast<uint16_t>(read[0] << 8 | read[1]);
    if (in.has_error() || id != MessageId()) {
        QV_LOG_ERR(g_gameLibrary, "CBoughtClothes: the store is cut short or is not the bought clothes' (id %04X)", id);
        return false;
    }
    memcpy(store, read, sizeof store);
    size = length;
    return true;
}

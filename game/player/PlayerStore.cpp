/*
 * Composes wider save fields from the store's integer and byte operations. A reader must pop
 * fields in the order they were pushed, because the helpers write no tags to tell them apart.
 * Doubles go through the 64-bit pair as their bit pattern, and text is a counted buffer without
 * its zero, read back with PlayerStorePopBuffer.
 */
#include "player/PlayerStore.h"

#include <cstring>

void PlayerStorePush64(qvStore& store, uint64_t value) {
    store.push_uint(static_cast<uint32_t>(value >> 32));
    store.push_uint(static_cast<uint32_t>(value));
}

uint64_t PlayerStorePop64(qvStore& store) {
    const uint64_t high = store.pop_uint();
    // The high word is popped in a statement of its own because the operands of | have no fixed
    // order of evaluation.
    return high << 32 | store.pop_uint();
}

void PlayerStorePushDouble(qvStore& store, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    PlayerStorePush64(store, bits);
}

double PlayerStorePopDouble(qvStore& store) {
    const uint64_t bits = PlayerStorePop64(store);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void PlayerStorePushBuffer(qvStore& store, const void* bytes, uint16_t size) {
    store.push_ushort(size);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint16_t i = 0; i < size; ++i) {
        store.push_byte(p[i]);
    }
}

bool PlayerStorePopBuffer(qvStore& store, void* dest, uint32_t capacity) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    memset(out, 0, capacity);
    const uint16_t count = store.pop_ushort();
    // Runs to the stored count, not the capacity, so that the next field starts in the right
    // place: count 10 into capacity 4 keeps 4 bytes and discards 6.
    for (uint32_t i = 0; i < count && !store.has_error(); ++i) {
        const uint8_t byte = store.pop_byte();
        if (i < capacity) {
            out[i] = byte;
        }
    }
    return !store.has_error();
}

void PlayerStorePushText(qvStore& store, const char* field, uint32_t size) {
    const uint16_t length = static_cast<uint16_t>(strnlen(field, size));
    PlayerStorePushBuffer(store, field, length);
}

void PlayerStorePushCellWords(qvStore& store, const CCipherCell& cell) {
    store.push_uint(cell.StoredWord(0));
    store.push_uint(cell.StoredWord(1));
}

void PlayerStorePopCellWords(qvStore& store, CCipherCell& cell) {
    const uint32_t first = store.pop_uint();
    const uint32_t second = store.pop_uint();
    // Both words are popped before the check, so a failed read leaves the cell unchanged.
    if (!store.has_error()) {
        cell.SetStoredWord(0, first);
        cell.SetStoredWord(1, second);
    }
}

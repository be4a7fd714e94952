/*
 * Computes a CRC-32 one byte at a time through a table and folds it to a 16-bit id. The results
 * must equal those of qvStoreCRC16Text, or ids computed by the compiler would not match these.
 */
#include "qvStore/qvStoreCRC.h"

#include <array>
#include <cstring>

namespace {

// Entry i holds the result of eight single-bit steps on the value i, so one lookup replaces them.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// Built at compile time, so ids computed by static initialisers never meet an empty table.
constexpr std::array<uint32_t, 256> kCrcTable = MakeTable();

// For "abc" the CRC-32 is 0x352441C2, and 0x41C2 ^ 0x3524 gives 0x74E6.
uint16_t Fold(uint32_t crc) { return static_cast<uint16_t>((crc ^ (crc >> 16)) & 0xFFFFu); }

}  // namespace

uint32_t qvStoreCRC32(const void* bytes, int length) {
    if (length <= 0 || !bytes) {
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < length; ++i) {
        crc = kCrcTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t qvStoreCRC32Str(const char* text) {
    return text ? qvStoreCRC32(text, static_cast<int>(strlen(text))) : 0;
}

uint16_t qvStoreCRC16(const void* bytes, int length) { return Fold(qvStoreCRC32(bytes, length)); }

uint16_t qvStoreCRC16Str(const char* text) { return Fold(qvStoreCRC32Str(text)); }

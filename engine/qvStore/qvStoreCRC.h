#pragma once
// Message ids: every message and serialised object is named by a descriptor text and travels as a
// 16-bit id folded from the text's CRC-32.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The standard reflected CRC-32 (polynomial 0xEDB88320, register and result complemented); 0 for length <= 0.
uint32_t qvStoreCRC32(const void* bytes, int length);
uint32_t qvStoreCRC32Str(const char* text);  // without the terminator
// The id: low half of the CRC-32 exclusive-or its high half.
uint16_t qvStoreCRC16(const void* bytes, int length);
uint16_t qvStoreCRC16Str(const char* text);

// The same id computed by the compiler, so a component's ids are known before anything runs.
constexpr uint16_t qvStoreCRC16Text(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : text) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    crc ^= 0xFFFFFFFFu;
    return static_cast<uint16_t>((crc ^ (crc >> 16)) & 0xFFFFu);
}
static_assert(qvStoreCRC16Text("abc") == 0x74E6);

#pragma once
// Message ids: every message and serialised object is named by a descriptor text and travels as a
// 16-bit id folded from the text's CRC-32.

#include <cstddef>
#include <cstdint>

// The standard reflected CRC-32 (polynomial 0xEDB88320, register and result complemented); 0 for length <= 0.
uint32_t qvStoreCRC32(const void* bytes, int length);
uint32_t qvStoreCRC32Str(const char* text);  // without the terminator
// The id: low half of the CRC-32 exclusive-or its high half.
uint16_t qvStoreCRC16(const void* bytes, int length);
uint16_t qvStoreCRC16Str(const char* text);

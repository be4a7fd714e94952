#pragma once
// The ZC compressed format: the magic ".ZC\0", the inflated total size (big-endian 32-bit), then
// chunks of a big-endian 16-bit length and one complete zlib stream each.

#include <cstdint>

constexpr uint8_t kZCMagic[4] = {0x2E, 0x5A, 0x43, 0x00};
constexpr uint32_t kZCHeaderSize = 8;
constexpr uint32_t kZCChunkMax = 65535;  // both the compressed and the inflated size of one chunk

/*
 * Both CRC forms come from zlib's crc32_z; complementing its result undoes the final inversion.
 */
#include "qvFile/qvFileCrc.h"

#include <zlib.h>

uint32_t qvFileCrc32(const void* data, size_t size) {
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), size));
}

uint32_t qvFileCrc32Register(const void* data, size_t size) { return ~qvFileCrc32(data, size); }

#pragma once
// Little-endian fields of stored data and of our own messages, read and written byte by byte: never
// by casting a pointer over the bytes. The caller has checked that the bytes lie inside its buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t qvSysReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t qvSysReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t qvSysReadLE64(const uint8_t* p) {
    return static_cast<uint64_t>(qvSysReadLE32(p)) | static_cast<uint64_t>(qvSysReadLE32(p + 4)) << 32;
}

inline float qvSysReadLEFloat(const uint8_t* p) {
    const uint32_t bits = qvSysReadLE32(p);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

inline void qvSysWriteLE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void qvSysWriteLE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The same at a byte offset into a record.
inline uint16_t qvSysReadLE16(const uint8_t* record, size_t at) { return qvSysReadLE16(record + at); }
inline uint32_t qvSysReadLE32(const uint8_t* record, size_t at) { return qvSysReadLE32(record + at); }
inline float qvSysReadLEFloat(const uint8_t* record, size_t at) { return qvSysReadLEFloat(record + at); }
inline void qvSysWriteLE16(uint8_t* record, size_t at, uint16_t value) { qvSysWriteLE16(record + at, value); }
inline void qvSysWriteLE32(uint8_t* record, size_t at, uint32_t value) { qvSysWriteLE32(record + at, value); }

#pragma once
// A big-endian byte image written by hand, field by field, for tests that compare what a writer stores
// with the bytes the format gives: strings and buffers go with their 16-bit length first.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct BigEndianImage {
    using Bytes = std::vector<uint8_t>;
    Bytes bytes;

    BigEndianImage& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    BigEndianImage& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    BigEndianImage& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
    BigEndianImage& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
    BigEndianImage& f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return u32(bits);
    }
    BigEndianImage& str(const std::string& s) {
        u16(static_cast<uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    BigEndianImage& buf(const Bytes& b) {
        u16(static_cast<uint16_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

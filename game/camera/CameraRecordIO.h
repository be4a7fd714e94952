/*
 * Moves a cursor through a byte buffer that the caller owns, one field at a time. Each access asks
 * Need for room first, and the signed and float forms go through the unsigned ones, so byte order
 * is handled in U16 and U32 alone. Because a failure sticks, a caller can process a whole record
 * and test the flag once at the end.
 */
#pragma once
// Field-by-field access to stored camera data: little-endian reads bounded by the data's end, and
// writes in either byte order bounded by the buffer's end. A read or write past the end sets `failed`
// and leaves the rest untouched.

#include <cstdint>
#include <cstring>

struct CameraByteReader {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t at = 0;
    bool failed = false;

    bool Need(uint32_t n) {
        // Compares with the bytes left, not with at + n, which could wrap around for a large n.
        // This relies on at never passing size: with size 10 and at 8, a request for 4 fails
        // because only 2 remain.
        if (failed || n > size - at) {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t U8() { return Need(1) ? data[at++] : 0; }
    uint16_t U16() {
        if (!Need(2)) {
            return 0;
        }
        const uint16_t v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4)) {
            return 0;
        }
        const uint32_t v = static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
                           (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
        at += 4;
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // Copies the bits through memcpy, since reading them through a float pointer would break the
    // aliasing rules. A failed read yields zero bits, so 0.0f.
    float F32() {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // On failure the destination keeps its old contents, unlike the number reads, which return 0.
    void Bytes(void* out, uint32_t n) {
        if (Need(n)) {
            std::memcpy(out, data + at, n);
            at += n;
        }
    }
    void Skip(uint32_t n) {
        if (Need(n)) {
            at += n;
        }
    }
};

struct CameraByteWriter {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t at = 0;
    bool swap = false;  // big-endian
    bool failed = false;

    bool Need(uint32_t n) {
        if (failed || n > capacity - at) {
            failed = true;
            return false;
        }
        return true;
    }
    void U8(uint8_t v) {
        if (Need(1)) {
            data[at++] = v;
        }
    }
    void U16(uint16_t v) {
        if (!Need(2)) {
            return;
        }
        const uint8_t lo = static_cast<uint8_t>(v);
        const uint8_t hi = static_cast<uint8_t>(v >> 8);
        data[at] = swap ? hi : lo;
        data[at + 1] = swap ? lo : hi;
        at += 2;
    }
    void U32(uint32_t v) {
        if (!Need(4)) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            // For 0x11223344 the first byte is 0x44 with shift 0, or 0x11 with shift 24 when
            // swapped.
            const int shift = swap ? 8 * (3 - i) : 8 * i;
            data[at + i] = static_cast<uint8_t>(v >> shift);
        }
        at += 4;
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // Copied as is: swap has no effect here, so multi-byte numbers must go through the typed
    // writes.
    void Bytes(const void* in, uint32_t n) {
        if (Need(n)) {
            std::memcpy(data + at, in, n);
            at += n;
        }
    }
};

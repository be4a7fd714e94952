#pragma once
// A published 32-bit value, exchanged in big-endian byte order: the actor's value field.

#include <cstdint>

class SCValueField {
public:
    virtual ~SCValueField() = default;
    virtual bool Get(uint8_t* out) const {
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
        return true;
    }
    virtual bool Set(const uint8_t* in) {
        value = static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
                static_cast<uint32_t>(in[2]) << 8 | static_cast<uint32_t>(in[3]);
        return true;
    }
    virtual uint32_t GetSize() const { return 4; }

    uint32_t value = 0;
};

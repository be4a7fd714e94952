#pragma once
// What the two avatar configuration harnesses share: the input in a block of its own size, the
// configuration a reader finds before the stream, and the seed configurations.

#include <cstring>
#include <memory>

#include "FuzzHarness.h"
#include "avatar/AvatarConfiguration.h"

namespace avatarfuzz {

// The input in a block of its own size, so that a read past it is caught.
struct InputStore {
    std::unique_ptr<uint8_t[]> block;
    qvStore store;
    InputStore(const uint8_t* data, size_t size) : block(new uint8_t[size ? size : 1]) {
        if (size) {
            std::memcpy(block.get(), data, size);
        }
        store.set_external_buffer(size ? block.get() : nullptr, static_cast<int>(size));
    }
};

// A configuration with something in every field, as a reader finds it before the stream.
inline AvatarConfiguration Before() {
    AvatarConfiguration c;
    c.SetStyleID(3);
    c.SetBodyID(1);
    for (int32_t part = 0; part < kAvatarPartCount; ++part) {
        c.SetClotheID(AVATAR_CLOTHE_SET_CAR, part, static_cast<uint16_t>(10 + part));
        c.SetColorID(AVATAR_CLOTHE_SET_BIKE, part, static_cast<uint8_t>(part));
    }
    c.SetFaceParam(AVATAR_JAW_WIDTH, 7);
    return c;
}

inline bool SharedPartsAgree(const AvatarConfiguration& c) {
    for (const int32_t part : {AVATAR_PART_HAIR, AVATAR_PART_PILOSITY, AVATAR_PART_EYEBROWS, AVATAR_PART_GLASSES,
                               AVATAR_PART_HELMET}) {
        if (c.GetClotheID(AVATAR_CLOTHE_SET_CAR, part) != c.GetClotheID(AVATAR_CLOTHE_SET_BIKE, part) ||
            c.GetColorID(AVATAR_CLOTHE_SET_CAR, part) != c.GetColorID(AVATAR_CLOTHE_SET_BIKE, part)) {
            return false;
        }
    }
    return true;
}

inline AvatarConfiguration Seeded(uint32_t n) {
    AvatarConfiguration c;
    c.SetStyleID(static_cast<uint16_t>(n));
    c.SetBodyID(static_cast<uint16_t>(n % 2));
    c.SetSkinID(static_cast<uint16_t>(n * 3));
    c.SetEyeID(static_cast<uint16_t>(n + 5));
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            c.SetClotheID(set, part, static_cast<uint16_t>((n * 37 + set * 9 + part) % 4095));
            c.SetColorID(set, part, static_cast<uint8_t>((n + part) % 16));
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        c.SetFaceParam(i, static_cast<uint8_t>((n + i) % 16));
    }
    c.SetWearMotoClothesOnBike(n % 2 == 1);
    return c;
}

inline FuzzBytes BytesOf(const qvStore& s) { return FuzzBytes(s.data, s.data + s.size); }

}  // namespace avatarfuzz

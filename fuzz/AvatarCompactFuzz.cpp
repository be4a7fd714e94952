// Avatar configurations from compact streams: a refused stream (another id, or cut short) leaves the
// configuration as it was; an accepted one writes back to the same 63 bytes.

#include "AvatarFuzzSupport.h"

using namespace avatarfuzz;

namespace {
constexpr int kLastFaceByte = 2 + 4 * 2 + 18 * 2 + 15;  // id, four ids, 18 clothes words, then the 16th face byte
}  // namespace

bool FuzzAvatarCompact(const uint8_t* data, size_t size) {
    if (size > 0xFFFFF) {
        return false;
    }
    InputStore input(data, size);
    AvatarConfiguration read = Before();
    const AvatarConfiguration before = read;
    if (!read.Unserialize(input.store)) {
        FUZZ_CHECK(read == before, "a refused compact stream changed the configuration");
        return false;
    }
    FUZZ_CHECK(size >= static_cast<size_t>(kAvatarCompactBytes), "a compact stream of %zu bytes accepted", size);
    qvStore written;
    read.Serialize(written);
    // The last face byte carries parameter 30 alone: its low nibble is read over and written as 0.
    uint8_t expected[kAvatarCompactBytes];
    std::memcpy(expected, data, sizeof expected);
    expected[kLastFaceByte] &= 0xF0;
    FUZZ_CHECK(written.size == kAvatarCompactBytes && std::memcmp(written.data, expected, sizeof expected) == 0,
               "an accepted compact image does not write back to its bytes");
    return true;
}

void SeedAvatarCompact(FuzzSeeds& out) {
    for (uint32_t n = 0; n < 4; ++n) {
        qvStore s;
        (n == 0 ? AvatarConfiguration() : Seeded(n)).Serialize(s);
        out.push_back({"config" + std::to_string(n) + ".bin", BytesOf(s)});
    }
}

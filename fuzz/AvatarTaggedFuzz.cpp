// Avatar configurations from tagged (".avt") streams: a refused stream leaves the configuration as it
// was; an accepted one has its shared parts equal between the clothes sets and reads back to itself
// through the form it writes.

#include "AvatarFuzzSupport.h"

using namespace avatarfuzz;

bool FuzzAvatarTagged(const uint8_t* data, size_t size) {
    if (size > 0xFFFFF) {
        return false;
    }
    InputStore input(data, size);
    AvatarConfiguration read = Before();
    const AvatarConfiguration before = read;
    if (!read.UnserializeTagged(input.store)) {
        FUZZ_CHECK(read == before, "a refused tagged stream changed the configuration");
        return false;
    }
    FUZZ_CHECK(SharedPartsAgree(read), "the shared parts differ between the sets after a tagged read");
    qvStore written;
    read.SerializeTagged(written);
    FUZZ_CHECK(written.size == kAvatarTaggedBytes, "a tagged image of %d bytes written", written.size);
    AvatarConfiguration again;
    FUZZ_CHECK(again.UnserializeTagged(written) && again == read, "a tagged image does not read back to itself");
    return true;
}

void SeedAvatarTagged(FuzzSeeds& out) {
    for (uint32_t n = 0; n < 4; ++n) {
        qvStore s;
        AvatarConfiguration c = n == 0 ? AvatarConfiguration() : Seeded(n);
        c.ShareCommonParts();
        c.SerializeTagged(s);
        out.push_back({"config" + std::to_string(n) + ".avt", BytesOf(s)});
    }
}


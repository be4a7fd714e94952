// The common save image, deciphered, as the player data reads it into scratch options (the audio
// settings checked, not applied). Whatever the bytes, reading never runs past the image; an image
// that reads writes back an image that reads again and writes back the same bytes.

#include <cstdio>
#include <memory>

#include "FuzzHarness.h"
#include "player/CPlayerSaveImage.h"
#include "player/CSaveContext.h"
#include "qvStore/qvStore.h"

namespace {

bool ReadCommon(FuzzBytes image, GPlayerOptions& options) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    store.set_position(0);
    CCommonImageExtras extras;
    return ReadCommonImage(store, options, extras, false);
}

FuzzBytes WrittenCommon(const GPlayerOptions& options) {
    qvStore store;
    store.begin_write(0);
    WriteCommonImage(store, options);
    FUZZ_CHECK(store.has_error() == 0, "the common image does not write");
    return FuzzBytes(store.data + 2, store.data + store.size);
}

}  // namespace

bool FuzzCommonImage(const uint8_t* data, size_t size) {
    if (size > kCommonImageCapacity) {
        return false;
    }
    auto options = std::make_unique<GPlayerOptions>();
    if (!ReadCommon(FuzzBytes(data, data + size), *options)) {
        return false;
    }
    const FuzzBytes first = WrittenCommon(*options);
    auto again = std::make_unique<GPlayerOptions>();
    FUZZ_CHECK(ReadCommon(first, *again), "a written common image does not read");
    FUZZ_CHECK(WrittenCommon(*again) == first, "a written common image reads back otherwise");
    return true;
}

void SeedCommonImage(FuzzSeeds& out) {
    auto options = std::make_unique<GPlayerOptions>();
    snprintf(options->nickname, sizeof options->nickname, "Ana");
    snprintf(options->language, sizeof options->language, "us");
    const FuzzBytes common = WrittenCommon(*options);
    out.push_back({"profile.commondt", common});
    out.push_back({"cut.commondt", FuzzBytes(common.begin(), common.begin() + common.size() / 2), false});
}

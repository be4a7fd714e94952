// The player object's save sections, read one after the other from one image as the player save
// holds them: the player record, the settings table, the spot results and the garage. Whatever the
// bytes, reading never runs past the image; an image whose sections all read writes back an image
// that reads and writes back the same.

#include <memory>

#include "FuzzHarness.h"
#include "player/CPlayerData.h"
#include "qvStore/qvStore.h"

namespace {

FuzzBytes Written(const CPlayerData& player) {
    qvStore store;
    store.begin_write(0);
    player.playerRecord.Write(store, 0);
    player.settings.Write(store);
    player.spotResults.Write(store);
    player.garage.Write(store);
    FUZZ_CHECK(store.has_error() == 0, "the sections do not write");
    return FuzzBytes(store.data + 2, store.data + store.size);
}

bool Read(CPlayerData& player, FuzzBytes image) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    store.set_position(0);
    const bool record = player.playerRecord.Read(store);
    const bool settings = record && player.settings.Read(store);
    const bool spots = settings && player.spotResults.Read(store);
    return spots && player.garage.Read(store);
}

}  // namespace

bool FuzzPlayerSections(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 1) {
        return false;
    }
    auto player = std::make_unique<CPlayerData>();
    if (!Read(*player, FuzzBytes(data, data + size))) {
        return false;
    }
    FUZZ_CHECK(player->spotResults.savedPoolCount >= 0 && player->spotResults.savedPoolCount <= kSpotPoolSize,
               "a pool count of %d", player->spotResults.savedPoolCount);
    const FuzzBytes first = Written(*player);
    auto again = std::make_unique<CPlayerData>();
    FUZZ_CHECK(Read(*again, first), "written sections do not read");
    FUZZ_CHECK(Written(*again) == first, "written sections read back otherwise");
    return true;
}

void SeedPlayerSections(FuzzSeeds& out) {
    auto player = std::make_unique<CPlayerData>();
    out.push_back({"empty.sections", Written(*player)});
    const int32_t created[kPlayerCreatedWords] = {1, 2, 3};
    player->playerRecord.Create(1234567, 200000, 5, 2, "Ana", created);
    player->settings.Set("Version", "2");
    const int32_t list[] = {4, 5, 6};
    player->spotResults.StoreList(0x1122334455667788ull, list, 3);
    player->garage.places[0].houseKey.Set64(0xABCDEFull);
    player->garage.places[0].slot.SetCar(101, 1, 3, -1, -1);
    const FuzzBytes career = Written(*player);
    out.push_back({"career.sections", career});
    out.push_back({"cut.sections", FuzzBytes(career.begin(), career.begin() + career.size() / 2), false});
    // The spot results' pool count raised above the pool: the section is refused.
    qvStore store;
    store.begin_write(0);
    player->playerRecord.Write(store, 0);
    player->settings.Write(store);
    const int32_t poolCount = store.size + kSpotResultCount * 24 - 2;
    FuzzBytes hostile = career;
    if (poolCount >= 0 && static_cast<size_t>(poolCount) + 4 <= hostile.size()) {
        hostile[poolCount] = 0x7F;
    }
    out.push_back({"poolcount.sections", hostile, false});
}

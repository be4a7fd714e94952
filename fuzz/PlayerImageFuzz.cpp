// The player save image, deciphered, as the player data reads it into a scratch player object.
// Whatever the bytes, reading never runs past the image; an image that reads writes back an image
// that reads again.

#include <memory>

#include "FuzzHarness.h"
#include "player/CPlayerData.h"
#include "player/CPlayerSaveImage.h"
#include "player/CSaveContext.h"
#include "qvStore/qvStore.h"

namespace {

// The image is taken by value because the store works on the buffer in place; the parameter keeps
// it alive for the whole read.
bool ReadPlayer(FuzzBytes image, CPlayerData& player, CPlayerImageReport& report) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    // Reading starts at byte 0 since a save image has no message id in front.
    store.set_position(0);
    return ReadPlayerImage(store, player, nullptr, false, report);
}

// Carries the counter and sequence of the report into the new image, so a rewritten save keeps the
// ones it was read with.
FuzzBytes WrittenPlayer(CPlayerData& player, const CPlayerImageReport& report) {
    qvStore store;
    store.begin_write(0);
    WritePlayerImage(store, player, GPlayerOptions(), CPlayerImageWords{report.saveCounter, report.saveSequence});
    FUZZ_CHECK(store.has_error() == 0, "the player image does not write");
    // begin_write puts a two-byte id ahead of the content, which the image does not have: a store
    // of 102 bytes gives an image of 100.
    return FuzzBytes(store.data + 2, store.data + store.size);
}

FuzzBytes CareerImage() {
    auto player = std::make_unique<CPlayerData>();
    const int32_t created[kPlayerCreatedWords] = {1, 2, 3};
    player->playerRecord.Create(1234567, 200000, 5, 0, "Ana", created);
    player->garage.places[0].houseKey.Set64(0xABCDEFull);
    player->garage.places[0].slot.SetCar(101, 1, 3, -1, -1);
    // The car was put straight into the place, so the garage's count of used places has to be
    // brought up to date before writing.
    player->garage.RecountUsed();
    player->settings.Set("Version", "2");
    player->statistics.CountArrest();
    return WrittenPlayer(*player, CPlayerImageReport{});
}

}  // namespace

bool FuzzPlayerImage(const uint8_t* data, size_t size) {
    if (size > kPlayerImageCapacity) {
        return false;
    }
    auto player = std::make_unique<CPlayerData>();
    CPlayerImageReport report;
    // A refused image is a normal outcome and gives false; the checks below apply only to one that
    // reads.
    if (!ReadPlayer(FuzzBytes(data, data + size), *player, report)) {
        return false;
    }
    FUZZ_CHECK(player->eventLists.messageCount <= kEventQueueMessages && player->eventLists.eventCount <= kEventQueueEvents,
               "event counts of %d and %d", player->eventLists.messageCount, player->eventLists.eventCount);
    FUZZ_CHECK(player->boughtClothes.size <= kBoughtClothesStoreSize, "a clothes store of %u bytes",
               player->boughtClothes.size);
    const FuzzBytes first = WrittenPlayer(*player, report);
    auto again = std::make_unique<CPlayerData>();
    CPlayerImageReport second;
    // Requires only that the rewritten image is accepted; its contents are not compared with the
    // first player's.
    FUZZ_CHECK(ReadPlayer(first, *again, second), "a written player image does not read (%s)",
               second.failure ? second.failure : "?");
    return true;
}

void SeedPlayerImage(FuzzSeeds& out) {
    const FuzzBytes career = CareerImage();
    out.push_back({"career.playersave", career});
    auto profileOnly = std::make_unique<CPlayerData>();  // a profile saved before its first career
    out.push_back({"profile.playersave", WrittenPlayer(*profileOnly, CPlayerImageReport{})});
    // Lacks the last four bytes yet is still listed as whole, so the reader has to accept an image
    // that ends there.
    FuzzBytes withoutSequence(career.begin(), career.end() - 4);
    out.push_back({"nosequence.playersave", withoutSequence});
    out.push_back({"header.playersave", FuzzBytes(career.begin(), career.begin() + 8), false});
    // Ends halfway through and is expected to be refused, like the 8-byte seed above.
    out.push_back({"cut.playersave", FuzzBytes(career.begin(), career.begin() + career.size() / 2), false});
}


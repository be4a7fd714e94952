// The player object's save sections, read one after the other from one image as the player save
// holds them: the player record, the settings table, the spot results and the garage, then the
// statistics, the news, the event lists, the mission states, the discovered spots and one market
// advert as the network carries it. Whatever the
// bytes, reading never runs past the image; an image whose sections all read writes back an image
// that reads and writes back the same.

#include <memory>

#include "FuzzHarness.h"
#include "player/CPlayerData.h"
#include "qvStore/qvStore.h"

namespace {

FuzzBytes SectionsWritten(const CPlayerData& player) {
    qvStore store;
    store.begin_write(0);
    player.playerRecord.Write(store, 0);
    player.settings.Write(store);
    player.spotResults.Write(store);
    player.garage.Write(store);
    player.statistics.Write(store);
    player.newsList.Write(store);
    const_cast<CPlayerData&>(player).eventLists.Write(store);
    player.stateTable.Write(store);
    player.discoveredSpots.Write(store);
    player.marketAdverts.adverts[0].Write(store);
    FUZZ_CHECK(store.has_error() == 0, "the sections do not write");
    return FuzzBytes(store.data + 2, store.data + store.size);
}

bool ReadSections(CPlayerData& player, FuzzBytes image) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    store.set_position(0);
    const bool record = player.playerRecord.Read(store);
    const bool settings = record && player.settings.Read(store);
    const bool spots = settings && player.spotResults.Read(store);
    const bool garage = spots && player.garage.Read(store);
    const bool statistics = garage && player.statistics.Read(store);
    const bool news = statistics && player.newsList.Read(store);
    const bool events = news && player.eventLists.Read(store);
    const bool missions = events && player.stateTable.Read(store);
    const bool discovered = missions && player.discoveredSpots.Read(store);
    return discovered && player.marketAdverts.adverts[0].Read(store);
}

}  // namespace

bool FuzzPlayerSections(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 1) {
        return false;
    }
    auto player = std::make_unique<CPlayerData>();
    if (!ReadSections(*player, FuzzBytes(data, data + size))) {
        return false;
    }
    FUZZ_CHECK(player->eventLists.messageCount <= kEventQueueMessages && player->eventLists.eventCount <= kEventQueueEvents,
               "event counts of %d and %d", player->eventLists.messageCount, player->eventLists.eventCount);
    FUZZ_CHECK(player->spotResults.savedPoolCount >= 0 && player->spotResults.savedPoolCount <= kSpotPoolSize,
               "a pool count of %d", player->spotResults.savedPoolCount);
    const FuzzBytes first = SectionsWritten(*player);
    auto again = std::make_unique<CPlayerData>();
    FUZZ_CHECK(ReadSections(*again, first), "written sections do not read");
    FUZZ_CHECK(SectionsWritten(*again) == first, "written sections read back otherwise");
    return true;
}

void SeedPlayerSections(FuzzSeeds& out) {
    auto player = std::make_unique<CPlayerData>();
    out.push_back({"empty.sections", SectionsWritten(*player)});
    const int32_t created[kPlayerCreatedWords] = {1, 2, 3};
    player->playerRecord.Create(1234567, 200000, 5, 2, "Ana", created);
    player->settings.Set("Version", "2");
    const int32_t list[] = {4, 5, 6};
    player->spotResults.StoreList(0x1122334455667788ull, list, 3);
    player->garage.places[0].houseKey.Set64(0xABCDEFull);
    player->garage.places[0].slot.SetCar(101, 1, 3, -1, -1);
    player->statistics.CountArrest();
    player->statistics.AddPlayTime(2.5f);
    player->newsList.records[0].layout = 2;
    CPlayerNewsList::SetBody(player->newsList.records[0], "news");
    CPlayerEvent event;
    event.id = 9;
    event.used = 1;
    player->eventLists.PushEvent(event);
    player->eventLists.PushMessage(event);
    player->stateTable.SetStage(4, 2);
    player->discoveredSpots.SetFlag(70, 10);
    player->marketAdverts.adverts[0].fields.idA = 3;
    player->marketAdverts.adverts[0].fields.price = 1500000;
    const FuzzBytes career = SectionsWritten(*player);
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
    // The event list's saved count raised above its 64 entries: the section is refused.
    qvStore lead;
    lead.begin_write(0);
    player->playerRecord.Write(lead, 0);
    player->settings.Write(lead);
    player->spotResults.Write(lead);
    player->garage.Write(lead);
    player->statistics.Write(lead);
    player->newsList.Write(lead);
    const int32_t eventCount = lead.size - 2 + 4;
    FuzzBytes events = career;
    if (eventCount >= 0 && static_cast<size_t>(eventCount) + 4 <= events.size()) {
        events[eventCount + 3] = 65;
    }
    out.push_back({"eventcount.sections", events, false});
}

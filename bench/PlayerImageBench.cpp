// Making a full player save image (every garage place used, every spot result and pool value set,
// every spot discovered, full news and event lists) beside the encipherment of an image of the same
// size, which making it includes. The goal: a ratio of at most 2.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPair.h"
#include "player/CSaveContext.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvXtea.h"

namespace {

constexpr int32_t kPlayerImageKind = 0;

void FillCareer(CPlayerData& player) {
    const int32_t created[kPlayerCreatedWords] = {1, 2, 3};
    player.playerRecord.Create(1234567, 200000, 5, 0, "Ana", created);
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        player.garage.places[i].houseKey.Set64(0xABCDEF00ull + static_cast<uint64_t>(i / 8));
        player.garage.places[i].slot.SetCar(100 + i, i + 1, 3, 1, 2);
    }
    player.garage.RecountUsed();
    const int32_t list[] = {1, 2, 3, 4, 5};
    for (int32_t i = 0; i < kSpotResultCount; ++i) {
        player.spotResults.StoreList(0x1000000000ull + static_cast<uint64_t>(i), list, 5);
    }
    player.discoveredSpots.SetAll();
    for (int32_t i = 0; i < kEventQueueEvents; ++i) {
        CPlayerEvent event;
        event.id = i;
        event.used = 1;
        player.eventLists.PushEvent(event);
    }
}

void BM_PlayerImage(benchmark::State& state) {
    GServicePlayerData& service = GetPlayerDataService();
    FillCareer(*service.GetPlayer());
    std::vector<uint8_t> image(kPlayerImageCapacity);
    const uint32_t size = service.MakeSaveImage(kPlayerImageKind, image.data(), kPlayerImageCapacity);
    std::vector<uint8_t> raw(size, 0x5A);
    uint32_t made = 0;
    auto makeImage = [&] { made = service.MakeSaveImage(kPlayerImageKind, image.data(), kPlayerImageCapacity); };
    auto encipher = [&] { qvXteaEncipherBuffer(size, raw.data()); };
    bench::MeasurePair(state, "image", makeImage, "xtea", encipher);
    state.counters["bytes"] = size;
    benchmark::DoNotOptimize(made);
    benchmark::DoNotOptimize(raw.data());
}

}  // namespace

BENCHMARK(BM_PlayerImage)->UseManualTime();

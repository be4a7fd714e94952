// The achievements' save section read into a player object with a list of four achievements:
// whatever the bytes, reading never runs past the image, a count other than the list's keeps no
// state, and a section that reads writes back a section that reads and writes back the same.

#include <memory>

#include "FuzzHarness.h"
#include "player/CPlayerData.h"
#include "qvStore/qvStore.h"

namespace {

constexpr int32_t kFuzzAchievements = 4;
constexpr uint64_t kNeverKey = 60036935;

std::unique_ptr<CPlayerData> PlayerWithList() {
    auto player = std::make_unique<CPlayerData>();
    for (int32_t i = 0; i < kFuzzAchievements; ++i) {
        std::unique_ptr<CAchievement> a = CreateAchievement(kNeverKey);
        a->owner = &player->achievements;
        a->required = 1;
        player->achievements.achievements.push_back(std::move(a));
    }
    return player;
}

FuzzBytes AchievementsWritten(const CPlayerData& player) {
    qvStore store;
    store.begin_write(0);
    player.achievements.Serialize(store);
    FUZZ_CHECK(store.has_error() == 0, "the section does not write");
    return FuzzBytes(store.data + 2, store.data + store.size);
}

bool ReadAchievements(CPlayerData& player, FuzzBytes image) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    store.set_position(0);
    return player.achievements.Unserialize(store);
}

}  // namespace

bool FuzzAchievements(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 1) {
        return false;
    }
    auto player = PlayerWithList();
    if (!ReadAchievements(*player, FuzzBytes(data, data + size))) {
        return false;
    }
    const FuzzBytes first = AchievementsWritten(*player);
    auto again = PlayerWithList();
    FUZZ_CHECK(ReadAchievements(*again, first), "a written section does not read");
    FUZZ_CHECK(AchievementsWritten(*again) == first, "a written section reads back otherwise");
    return true;
}

void SeedAchievements(FuzzSeeds& out) {
    auto player = PlayerWithList();
    out.push_back({"fresh.achievements", AchievementsWritten(*player)});
    player->achievements.AddToCounter(3, 12);
    player->achievements.SetBotBeaten(2, true);
    player->achievements.GetAchievement(1)->pending = false;
    const FuzzBytes career = AchievementsWritten(*player);
    out.push_back({"career.achievements", career});
    out.push_back({"cut.achievements", FuzzBytes(career.begin(), career.end() - 6), false});
    // The count word follows the counters, the bots and the shop unlocks.
    const size_t countAt = kAchvCounters * 8 + kAchvBots + kAchvShopUnlocks * 8;
    FuzzBytes hostile = career;
    hostile[countAt] = 0xFF;
    out.push_back({"hugecount.achievements", hostile, false});
    FuzzBytes other = career;
    other[countAt + 3] = 3;
    other.resize(other.size() - 4);
    out.push_back({"othercount.achievements", other});
}

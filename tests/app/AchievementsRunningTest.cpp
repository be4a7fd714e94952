// The achievements in the running game: on the sample data a new career buys a car, which makes the
// collector's achievement and the first level. Its notice is formatted by the game's localiser from
// the sample's texts and posted as news; the mode runs without the "GENERAL" movie, so the pop-up and
// the level-up panel wait for it.

#include <gtest/gtest.h>

#include <string>

#include "app/GGameApplication.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderHash.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kWatchedFrames = 20;

class AchievingService : public GService {
public:
    const char* GetName() override { return "Test : Achieving"; }

    void Update(float, float) override {
        CPlayerData* player = GetPlayerDataService().GetPlayer();
        if (frame == 0) {
            GetPlayerDataService().StartNewGame(true);
            const uint64_t villa = qvRenderHashName("Hill villa");
            player->garage.BuyHouse(villa);
            const int32_t place = player->garage.NextFreePlace(-1, villa);
            bought = place >= 0 && player->BuyCar(place, 103, 0, -1, -1);
            level = player->GetAchievements()->GetLevel();
        }
        generalSeen = generalSeen || GetFlashService().GetPlayerByName("GENERAL") != nullptr;
        const MngAchievements* achievements = player->GetAchievements();
        waiting = !achievements->achievementRing.IsEmpty();
        title = achievements->achievementRing.entries[0].title;
        text = achievements->achievementRing.entries[0].text;
        levelUpWaits = achievements->levelUpPending;
        news = player->newsList.CountUsed();
        if (++frame >= kWatchedFrames) {
            GameModeSetQuitRequested(true);
        }
    }

    int32_t frame = 0;
    bool bought = false;
    int32_t level = -1;
    bool generalSeen = false;
    bool waiting = false;
    std::string title;
    std::string text;
    bool levelUpWaits = false;
    int32_t news = 0;
};

class AchievingGame : public GGameApplication {
public:
    AchievingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&achieving); }
    AchievingService achieving;
};

using AchievementsRunningTest = SampleGameFixture;

TEST_F(AchievementsRunningTest, ABoughtCarShowsTheCollectorAndTheFirstLevel) {
    AchievingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const AchievingService& seen = game.achieving;
    ASSERT_TRUE(seen.bought);
    EXPECT_EQ(seen.level, 1) << "five different cars make the collector's 40 points";
    ASSERT_FALSE(seen.generalSeen);
    EXPECT_TRUE(seen.waiting);
    EXPECT_EQ(seen.title, "Collector");
    EXPECT_EQ(seen.text, "Three cars in your garage: 5 of 3 (+40 points)");
    EXPECT_TRUE(seen.levelUpWaits) << "the level-up waits for the general movie";
    EXPECT_EQ(seen.news, 1);
}

}  // namespace

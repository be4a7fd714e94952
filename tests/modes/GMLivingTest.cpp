// The LIVING mode without the HOME movie: the house it shows, its leaving commands and the commands
// that need the movie.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMLiving.h"
#include "p2p/CP2PGameService.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysTime.h"
#include "world/CSpot.h"
#include "world/PendingArrival.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

class LivingApplication : public GApplication {
public:
    LivingApplication() : GApplication(GApplicationDesc{}) { currentModeId = kLivingModeId; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

SpotSpec Spot(const char* name, uint8_t type, uint8_t subType) {
    SpotSpec spec;
    spec.name = name;
    spec.bankName = name;
    spec.type = type;
    spec.subType = subType;
    return spec;
}

class LivingModeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        CSpotTable::Clear();
        GetPendingArrival() = PendingArrival{};
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        player.GetGarage()->Reset(true);
        player.GetPlayerRecord()->SetHouse(*player.GetGarage(), kGarageNoHouse);
    }
    // Spot table (sorted by id): HOUSE_A (house, sub-type 0), HOUSE_B (house, sub-type 2), SHOP_1.
    static void InstallSpots() {
        ByteBuffer table;
        ASSERT_TRUE(BuildSpotTable({Spot("HOUSE_A", 0, 0), Spot("HOUSE_B", 0, 2), Spot("SHOP_1", 1, 0)}, table));
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    }
    static void OwnHouse(const char* name) {
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        player.GetGarage()->places[0].houseKey.Set64(CSpot::MakeId(name));
        player.GetPlayerRecord()->SetHouse(*player.GetGarage(), CSpot::MakeId(name));
    }
    LivingApplication app;
};

// The current spot when it is a house; else the player's home; else the first house of sub-type 2.
// The choice becomes the current spot and, when owned, the player's home.
TEST_F(LivingModeTest, TheHouseShownIsTheCurrentSpotElseTheHomeElseTheFirstOfSubTypeTwo) {
    InstallSpots();
    const int32_t houseA = CSpotTable::FindIndex(CSpot::MakeId("HOUSE_A"));
    const int32_t houseB = CSpotTable::FindIndex(CSpot::MakeId("HOUSE_B"));
    const int32_t shop = CSpotTable::FindIndex(CSpot::MakeId("SHOP_1"));
    const struct {
        int32_t current;
        const char* owned;  // null: no house
        int32_t chosen;
        uint64_t home;
    } cases[] = {
        {houseA, nullptr, houseA, kGarageNoHouse},
        {houseA, "HOUSE_B", houseA, CSpot::MakeId("HOUSE_B")},  // not owned: the home stays
        {shop, "HOUSE_A", houseA, CSpot::MakeId("HOUSE_A")},
        {-1, "HOUSE_A", houseA, CSpot::MakeId("HOUSE_A")},
        {99, nullptr, houseB, kGarageNoHouse},
        {shop, nullptr, houseB, kGarageNoHouse},
        {-1, "NOWHERE", houseB, CSpot::MakeId("NOWHERE")},  // a home without a spot
    };
    for (const auto& c : cases) {
        Reset();
        InstallSpots();
        if (c.owned) {
            OwnHouse(c.owned);
        }
        CSpotTable::SetCurrentIndex(c.current);
        auto mode = std::make_unique<GMLiving>();
        EXPECT_EQ(mode->houseIndex, c.chosen) << c.current << " " << (c.owned ? c.owned : "-");
        EXPECT_EQ(CSpotTable::GetCurrentIndex(), c.chosen);
        EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetHouse(), c.home);
        EXPECT_EQ(mode->modeFlags, 0x27u);
    }
    Reset();
    EXPECT_EQ(GMLiving::ChooseHouse(), -1) << "an island without houses";
}

// The peer-to-peer refresh that waits 40 s runs at once after the house is entered.
TEST_F(LivingModeTest, TheRefreshTickIsPutFortySecondsBack) {
    CP2PGameService& p2p = GetP2PGameService();
    p2p.lastRefreshTick = 0xFFFFFFFFu;
    auto mode = std::make_unique<GMLiving>();
    const uint32_t tick = p2p.lastRefreshTick;
    EXPECT_NE(tick, 0xFFFFFFFFu);
    const uint32_t now = static_cast<uint32_t>(qvSysReadCounter() / 1000000);
    EXPECT_LE(tick, now >= 40000u ? now - 40000u : 0u);
    p2p.lastRefreshTick = 0;
}

// "gain" names GARAGE with the garage bit of the flag word cleared, "avin" DRESSING, "gofr" FREE RIDE
// with the house's exit cut-scene requested, "liou" mode 3; with mode changes locked the mode stays.
TEST_F(LivingModeTest, LeavingCommandsNameTheirNextMode) {
    const struct {
        const char* command;
        bool locked;
        int32_t next;
        uint32_t flags;
        bool outro;
    } cases[] = {
        {"gain", false, GAME_MODE_GARAGE, 0x07, false},   {"avin", false, GAME_MODE_DRESSING, 0x27, false},
        {"gofr", false, GAME_MODE_FREERIDE, 0x27, true},  {"liou", false, GAME_MODE_HOME, 0x27, false},
        {"gain", true, kLivingModeId, 0x07, false},
    };
    for (const auto& c : cases) {
        Reset();
        InstallSpots();
        CSpotTable::SetCurrentIndex(CSpotTable::FindIndex(CSpot::MakeId("HOUSE_A")));
        LivingApplication run;
        run.modeSwitchLocked = c.locked;
        auto mode = std::make_unique<GMLiving>();
        EXPECT_TRUE(mode->OnScreenCommandText(c.command)) << c.command;
        EXPECT_TRUE(mode->quitRequested) << c.command;
        EXPECT_EQ(run.currentModeId, c.next) << c.command << " locked " << c.locked;
        EXPECT_EQ(mode->modeFlags, c.flags) << c.command;
        const PendingArrival& arrival = GetPendingArrival();
        EXPECT_EQ(arrival.pending, c.outro) << c.command;
        if (c.outro) {
            EXPECT_EQ(arrival.kind, kArrivalFromSpot);
            EXPECT_EQ(arrival.spotId, CSpot::MakeId("HOUSE_A"));
        }
    }
}

// Without the HOME movie the news page's commands are not taken; without a house "gofr" requests no
// exit cut-scene.
TEST_F(LivingModeTest, TheNewsCommandsNeedTheHomeMovie) {
    auto mode = std::make_unique<GMLiving>();
    for (const char* command : {"news", "nede", "locs", "mahe", "nehe", "vgcd", "xxxx"}) {
        EXPECT_FALSE(mode->OnScreenCommandText(command)) << command;
    }
    EXPECT_FALSE(mode->quitRequested);
    EXPECT_TRUE(mode->OnScreenCommandText("gofr"));
    EXPECT_FALSE(GetPendingArrival().pending);
}

// "rsdm" puts the event time stamp back as entering does and applies the gamma option in tenths.
TEST_F(LivingModeTest, RsdmResetsTheTimeStampAndAppliesTheGamma) {
    static int32_t applied = -1;
    GServicePlayerData& data = GetPlayerDataService();
    const GPlayerDataHooks saved = GServicePlayerData::GetHooks();
    GPlayerDataHooks hooks = saved;
    hooks.setGamma = [](int32_t level) { applied = level; };
    GServicePlayerData::SetHooks(hooks);
    const float gamma = data.options.gamma;
    data.options.gamma = 0.25f;  // 2.5 tenths: the integer part
    data.timeStamp = 12.0f;
    data.timeStampFlag = 0;
    auto mode = std::make_unique<GMLiving>();
    EXPECT_TRUE(mode->OnScreenCommandText("rsdm"));
    EXPECT_FLOAT_EQ(data.timeStamp, kServiceTimeStampReset);
    EXPECT_EQ(data.timeStampFlag, 1);
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(mode->quitRequested);
    data.options.gamma = gamma;
    GServicePlayerData::SetHooks(saved);
}

TEST_F(LivingModeTest, TheIntroPlaysOnlyFromTheFrontEnd) {
    const struct {
        int32_t previous;
        bool intro;
    } cases[] = {{-1, true}, {0, true}, {GAME_MODE_LOGIN, true}, {GAME_MODE_INTRO_DEMO, true},
                 {GAME_MODE_GARAGE, false}, {GAME_MODE_FREERIDE, false}, {GAME_MODE_DRESSING, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLiving::ComesFromFrontEnd(c.previous), c.intro) << c.previous;
    }
}

}  // namespace

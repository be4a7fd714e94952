// The bot table accessors over the sample database's "MRV_Bots": what each gives of a bot, and the
// failure value of each for a missing row, a row out of range and no table at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../data/DataTestSupport.h"
#include "ai/GS_AI.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"

namespace {

class AiBotTable : public FileServiceTest {
protected:
    void LoadSampleDatabase() {
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(std::string(MRV_SAMPLE_SOURCES) + "/database", writer, nullptr, &error))
            << error;
        std::filesystem::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().IsLoaded());
    }
    void TearDown() override {
        GetDatabaseService().Term();
        FileServiceTest::TearDown();
    }
};

// The sample's three bots: name, driver type's (difficulty, personality), car, and the three numbers.
struct BotCase {
    int32_t index;
    const char* name;
    int32_t difficulty;
    int32_t personality;
    int32_t vehicleId;
    int32_t number;
    int32_t zone;
    int32_t spawnNumber;
};
constexpr BotCase kSampleBots[] = {
    {0, "Marco", 1, 0, 101, 11, 1, 0},  // STANDARD_CAREFUL
    {1, "Lena", 2, 1, 201, 12, 1, 1},   // EXPERT_CALM
    {2, "Dax", 2, 3, 202, 13, 2, 2},    // EXPERT_AGGRESSIVE
};

TEST_F(AiBotTable, EachAccessorReadsItsColumnOfTheBotsRow) {
    LoadSampleDatabase();
    for (const BotCase& c : kSampleBots) {
        SCOPED_TRACE(c.name);
        AiBotInfo info;
        ASSERT_TRUE(GS_AI::GetBotInfo(c.index, info));
        EXPECT_EQ(info.index, c.index);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.value, c.zone);  // the home zone is the bot value
        EXPECT_EQ(info.difficulty, c.difficulty);
        EXPECT_EQ(info.personality, c.personality);
        EXPECT_EQ(GS_AI::GetBotPersonality(c.index), c.personality);
        EXPECT_EQ(GS_AI::GetBotVehicleClass(c.index), c.difficulty);
        EXPECT_EQ(GS_AI::GetBotVehicleId(c.index), c.vehicleId);
        EXPECT_EQ(GS_AI::FindBotByVehicle(c.vehicleId), c.index);
        char name[kAiBotNameSize] = "x";
        EXPECT_TRUE(GS_AI::GetBotName(c.index, name, sizeof name));
        EXPECT_STREQ(name, c.name);
        int32_t number = -7;
        EXPECT_TRUE(GS_AI::GetBotNumber(c.index, &number));
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(GS_AI::GetBotSpawnNumber(c.index), c.spawnNumber);
    }
    // The database draws a bot of a home zone: zone 2 holds only Dax.
    EXPECT_EQ(GetDatabaseService().PickBotRow(2), 2);
    EXPECT_EQ(GetDatabaseService().PickBotRow(5), -1);
    char shortBuffer[kAiBotNameSize - 1] = "kept";
    EXPECT_FALSE(GS_AI::GetBotName(0, shortBuffer, sizeof shortBuffer));
    EXPECT_STREQ(shortBuffer, "kept");
    EXPECT_EQ(GS_AI::FindBotByVehicle(102), -1);  // a car no bot drives
    EXPECT_EQ(GS_AI::FindBotByVehicle(-1), -1);
}

// Every accessor fails the same way past the table, before it and without a table.
void ExpectNoBot(int32_t i) {
    SCOPED_TRACE(i);
    AiBotInfo info;
    snprintf(info.name, sizeof info.name, "%s", "old");
    info.index = 4;
    info.value = 4;
    info.difficulty = 0;
    info.personality = 3;
    EXPECT_FALSE(GS_AI::GetBotInfo(i, info));
    EXPECT_EQ(info.index, -1);
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(info.value, -1);
    EXPECT_EQ(info.difficulty, 0);  // left as they were
    EXPECT_EQ(info.personality, 3);
    EXPECT_EQ(GS_AI::GetBotPersonality(i), -1);
    EXPECT_EQ(GS_AI::GetBotVehicleClass(i), -1);
    EXPECT_EQ(GS_AI::GetBotVehicleId(i), -1);
    char name[kAiBotNameSize] = "kept";
    EXPECT_FALSE(GS_AI::GetBotName(i, name, sizeof name));
    EXPECT_STREQ(name, "kept");
    int32_t number = 7;
    EXPECT_FALSE(GS_AI::GetBotNumber(i, &number));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(GS_AI::GetBotSpawnNumber(i), -1);
}

TEST_F(AiBotTable, AMissingRowOrARowOutOfRangeIsNoBot) {
    LoadSampleDatabase();
    for (int32_t i : {3, 150, -1, INT32_MIN}) {
        ExpectNoBot(i);
    }
}

TEST_F(AiBotTable, WithoutTheTableEveryBotIsMissing) {
    GetDatabaseService().Term();
    for (int32_t i : {0, 1}) {
        ExpectNoBot(i);
    }
    EXPECT_EQ(GS_AI::FindBotByVehicle(101), -1);
}

// The player data's beaten flags, all clear, with the player object in place (and put back after).
class AiBotRewards : public AiBotTable {
protected:
    void SetUp() override {
        AiBotTable::SetUp();
        GServicePlayerData& data = GetPlayerDataService();
        savedObject = data.playerObject;
        data.playerObject = data.GetPlayer();
        ClearFlags();
    }
    void TearDown() override {
        ClearFlags();
        GetPlayerDataService().playerObject = savedObject;
        AiBotTable::TearDown();
    }
    static bool* Flags() { return GetPlayerDataService().GetPlayer()->GetAchievements()->botBeaten; }
    static void ClearFlags() { std::fill_n(Flags(), kAchvBots, false); }

    CPlayerData* savedObject = nullptr;
};

TEST(AiBotClassRewards, EachClassHasItsRewardAndAnyOtherNone) {
    struct Case {
        int32_t vehicleClass;
        int32_t reward;
    };
    for (const Case& c : {Case{0, 100}, Case{1, 1000}, Case{2, 10000}, Case{3, 0}, Case{-1, 0}, Case{INT32_MIN, 0}}) {
        EXPECT_EQ(AiBotClassReward(c.vehicleClass), c.reward) << c.vehicleClass;
    }
}

// A bot's reward is its class's until the player data marks it beaten; no bot is worth nothing.
TEST_F(AiBotRewards, ABeatenBotIsWorthNothingAndTheOthersTheirClass) {
    LoadSampleDatabase();
    struct Case {
        int32_t index;
        bool beaten;
        int32_t reward;
    };
    const Case cases[] = {
        {0, false, 1000},   // Marco, STANDARD
        {1, false, 10000},  // Lena, EXPERT
        {2, true, 0},       // Dax, EXPERT, beaten
        {3, false, 0},      // past the table
        {-1, false, 0},
        {kAchvBots, false, 0},
    };
    for (const Case& c : cases) {
        if (c.beaten) {
            Flags()[c.index] = true;
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(GS_AI::GetBotReward(c.index), c.reward) << c.index;
    }
    // Only the bot's own flag counts: beating Dax leaves Lena, of the same class, her reward.
    EXPECT_EQ(GS_AI::GetBotReward(1), 10000);
    Flags()[2] = false;
    EXPECT_EQ(GS_AI::GetBotReward(2), 10000) << "cleared again";
}

TEST(AiBotDriverTypes, TwelveKnownTextsGiveTheirPairAndAnyOtherStandardNormal) {
    struct Case {
        uint64_t textId;
        int32_t difficulty;
        int32_t personality;
    };
    for (const Case& c : {Case{9311, 0, 0}, Case{9314, 0, 3}, Case{9315, 1, 0}, Case{9317, 1, 2}, Case{9322, 2, 3},
                          Case{9310, 1, 2}, Case{9323, 1, 2}, Case{9301, 1, 2}, Case{0, 1, 2}}) {
        int32_t difficulty = -5;
        int32_t personality = -5;
        AiBotDriverType(c.textId, difficulty, personality);
        EXPECT_EQ(difficulty, c.difficulty) << c.textId;
        EXPECT_EQ(personality, c.personality) << c.textId;
    }
}

TEST(AiWorldZones, EachCellOfAZoneGivesItAndAnyOtherCellNone) {
    struct Case {
        int32_t column;
        int32_t row;
        int32_t zone;
    };
    for (const Case& c : {Case{3, 0, 0}, Case{7, 4, 0}, Case{3, 1, 1}, Case{4, 3, 1}, Case{0, 2, 2}, Case{2, 5, 2},
                          Case{2, 4, 3}, Case{7, 5, 3}, Case{1, 6, 4}, Case{4, 7, 4}, Case{5, 6, 5}, Case{7, 8, 5},
                          Case{8, 4, 6}, Case{10, 8, 6}, Case{0, 0, -1}, Case{5, 2, -1}, Case{8, 3, -1},
                          Case{11, 8, -1}, Case{-1, 0, -1}, Case{6, 8, -1}}) {
        EXPECT_EQ(AiGetWorldZone(c.column, c.row), c.zone) << c.column << "," << c.row;
    }
    EXPECT_EQ(GS_AI::GetZoneAt(nullptr), -1);
}

}  // namespace

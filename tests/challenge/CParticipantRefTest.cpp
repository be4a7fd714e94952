#include "challenge/CParticipantRef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../data/DataTestSupport.h"
#include "cars/CarState.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GServiceScenaric.h"

namespace {

// The local player (999) through the scenaric player car and the player data; any other reference
// names nobody here, index 20 above all.
TEST(CParticipantRefTest, LocalPlayerAndTheOthers) {
    GServiceScenaric& scenaric = GetScenaricService();
    CarState* const previous = scenaric.playerCarState;
    CarState car;
    car.carId = 117;
    scenaric.playerCarState = &car;
    const struct {
        CParticipantRef ref;
        bool hasCar;
        int32_t carId;
    } cases[] = {
        {{false, kParticipantLocalPlayer}, true, 117},
        {{false, 0}, false, 0},
        {{false, 15}, false, 0},
        {{false, 20}, false, 0},
        {{false, -1}, false, 0},
        {{true, 0}, false, -1},
        {{true, kParticipantLocalPlayer}, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ref.GetCarState() != nullptr, c.hasCar) << c.ref.bot << " " << c.ref.index;
        EXPECT_EQ(c.ref.GetCarId(), c.carId) << c.ref.bot << " " << c.ref.index;
        char name[kParticipantNameSize] = "junk";
        c.ref.GetName(name);
        if (!c.hasCar) {
            EXPECT_STREQ(name, "") << c.ref.bot << " " << c.ref.index;
            EXPECT_EQ(c.ref.GetCarPackId(), 0u);
        }
    }
    scenaric.playerCarState = previous;
}

// A bot names the bot table's row: its name and its car's id; a bot the table does not hold has no
// name and car -1. No bot drives yet, so none has a car state; no bot has a pack id.
class ParticipantBotTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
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

TEST_F(ParticipantBotTest, BotsReadTheBotTable) {
    const struct {
        int32_t index;
        const char* name;
        int32_t carId;
    } cases[] = {
        {0, "Marco", 101},
        {1, "Lena", 201},
        {2, "Dax", 202},
        {3, "", -1},
        {-1, "", -1},
        {kParticipantLocalPlayer, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const CParticipantRef ref{true, c.index};
        char name[kParticipantNameSize] = "junk";
        ref.GetName(name);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(ref.GetCarId(), c.carId);
        EXPECT_EQ(ref.GetCarState(), nullptr);
        EXPECT_EQ(ref.GetCarPackId(), 0u);
    }
}

}  // namespace

// The running game on a generated level: the real application starts every service in a data folder
// of its own (the sample data with a generated level beside it); the world service loads the world's
// banks at its Init (the AI service takes the road network from the open level bank), and the game quits
// cleanly at its first frame, dropping the network.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ai/GS_AI.h"
#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvFile/qvFileDevice.h"
#include "qvSys/qvSys.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetworkSeam.h"
#include "world/World.h"
#include "world/WorldLevel.h"
#include "worldbankwriter/WorldBankWriter.h"

#ifndef MRV_SAMPLE_DATA_DIR
#error "MRV_SAMPLE_DATA_DIR names the sample data folder (set by tools/sampledata/SampleData.cmake)"
#endif

namespace {

class WorldLookingService : public GService {
public:
    const char* GetName() override { return "Test : World"; }
    void Update(float, float) override {
        if (looked) {
            return;
        }
        looked = true;
        const World* world = GetWorldService().GetWorld();
        worldBuilt = world != nullptr;
        if (world != nullptr) {
            banksLoaded = world->banksLoaded != 0;
            commonOpen = world->level->commonBank.IsOpen();
            levelOpen = world->level->IsOpen();
            spotsOpen = world->level->spots.IsOpen();
            bounds = world->level->common[0].bounds.Count();
            ringValid = world->ringValid != 0;
            levelBankAnnounced = RoadNetworkGetLevelBank() == world->level.get();
        }
        roadsLoaded = GetAIService().IsRoadNetworkLoaded();
        roadCount = GetAIService().roadGraph.GetRoadCount();
        GameModeSetQuitRequested(true);
    }
    bool looked = false;
    bool worldBuilt = false;
    bool banksLoaded = false;
    bool commonOpen = false;
    bool levelOpen = false;
    bool spotsOpen = false;
    size_t bounds = 0;
    bool ringValid = false;
    bool levelBankAnnounced = false;
    bool roadsLoaded = false;
    int32_t roadCount = 0;
};

class WorldLookingGame : public GGameApplication {
public:
    WorldLookingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&looking); }
    WorldLookingService looking;
};

class RunningWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path(error);
        const char* home = getenv("XDG_DATA_HOME");
        folder = std::filesystem::absolute(std::string(home && home[0] ? home : "testhome") + "/runningworld");
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder / "Data");
        // The sample data, entry by entry, and a generated level in place of the sample island's (written
        // into a folder of its own, never through a link into the sample data).
        for (const auto& entry : std::filesystem::directory_iterator(MRV_SAMPLE_DATA_DIR)) {
            if (entry.path().filename() == "Level") {
                continue;
            }
            std::filesystem::create_directory_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            if (error) {
                std::filesystem::create_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            }
        }
        GeneratedLevelSpec spec;
        spec.dataRoot = (folder / "Data").string() + "/";
        spec.areas = {{0, 0}};
        spec.sectors = {{0, 0, 0, 0}, {0, 0, 1, 0}};
        RoadNetworkBlocks roads;
        std::string why;
        network = MakeTestNetwork();
        ASSERT_TRUE(WriteRoadNetwork(network, roads, &why)) << why;
        spec.levelEntries.push_back({12, 0, "Roads\\Network.rn0", roads.block0});
        spec.levelEntries.push_back({12, 1, "Roads\\Network.rn1", roads.block1});
        ASSERT_TRUE(WriteGeneratedLevel(spec, &why)) << why;
        std::filesystem::current_path(folder, error);
        ASSERT_FALSE(error) << error.message();
        qvFileResetCurrentFolders();
        GetConfig().settings.playLogoVideos = false;
        GameModeSetQuitRequested(false);
        g_qvSys.active = true;
    }
    void TearDown() override {
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        std::filesystem::current_path(previous, error);
        qvFileResetCurrentFolders();
        std::filesystem::remove_all(folder, error);
    }

    std::error_code error;
    RoadNetworkDesc network;
    std::filesystem::path previous;
    std::filesystem::path folder;
};

TEST_F(RunningWorldTest, TheWorldServiceLoadsTheWorldBanksAtInit) {
    WorldLookingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const WorldLookingService& seen = game.looking;
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    EXPECT_TRUE(seen.worldBuilt);
    EXPECT_TRUE(seen.banksLoaded);
    EXPECT_TRUE(seen.commonOpen);
    EXPECT_TRUE(seen.levelOpen);
    EXPECT_TRUE(seen.spotsOpen);
    EXPECT_EQ(seen.bounds, 3u);
    EXPECT_TRUE(seen.ringValid) << "the services' Start starts the rings";
    EXPECT_TRUE(seen.levelBankAnnounced) << "the world announces its open level bank";
    EXPECT_TRUE(seen.roadsLoaded) << "the AI service reads the road network from the level bank";
    EXPECT_EQ(seen.roadCount, static_cast<int32_t>(network.roads.size()));
    EXPECT_EQ(GetWorldService().GetWorld(), nullptr) << "the world goes at Term";
    EXPECT_FALSE(GetAIService().IsRoadNetworkLoaded()) << "the road network goes with the level";
    EXPECT_EQ(GetAIService().roadGraph.GetRoadCount(), 0);
    EXPECT_EQ(RoadNetworkGetLevelBank(), nullptr);
}

}  // namespace

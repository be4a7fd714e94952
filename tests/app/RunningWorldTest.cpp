// The running game on a generated level: the real application starts every service in a data folder
// of its own (the sample data with a generated level beside it); the world service loads the world's
// banks at its Init (the AI service takes the road network from the open level bank), and the game quits
// cleanly at its first frame, dropping the network.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
#include "world/RoadDataCache.h"
#include "world/WorldHeightmap.h"
#include "world/RoadNetworkSeam.h"
#include "world/Route.h"
#include "world/World.h"
#include "world/WorldLevel.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

// Also a watcher of the shared AI-trainer run on the sample island.
class WorldLookingService : public SharedRunWatcher {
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
            levelTerrain = world->level->heightmap && world->level->heightmap->IsInstalled();
            ringValid = world->ringValid != 0;
            levelBankAnnounced = RoadNetworkGetLevelBank() == world->level.get();
        }
        startPosition = GetWorldService().defaultStartPosition;
        roadsLoaded = GetAIService().IsRoadNetworkLoaded();
        roadCount = GetAIService().roadGraph.GetRoadCount();
        PlanRoute();
        GameModeSetQuitRequested(true);
    }
    // From the middle of the straight road 1 to the middle of road 4, through junctions 2 and 3 and
    // the curve between them, with the game's route planner.
    void PlanRoute() {
        CRoadGraph& graph = GetAIService().roadGraph;
        CRoad* first = graph.GetRoad(1);
        CRoad* last = graph.GetRoad(4);
        if (!first || !last || !first->GetData() || !last->GetData()) {
            return;
        }
        CRoadPos start, destination;
        CRoad::UToSegmentPos(first->GetData(), 0.5f, &start);
        CRoad::UToSegmentPos(last->GetData(), 0.5f, &destination);
        CRoute route;
        route.SetStart(start, 0);
        route.SetDestination(destination);
        routeStatus = route.Compute(true);
        routeLength = route.length;
        for (const CRouteNode* node = route.first; node; node = node->next) {
            routeRoads.push_back(node->entry.GetRoadId());
        }
        expectedLength = static_cast<int32_t>(0.5f * first->GetData()->GetTotalLength()) + graph.GetRoad(2)->GetLength() +
                         static_cast<int32_t>(0.5f * last->GetData()->GetTotalLength());
        route.Clear();
        routePoolFull = GetAIService().routePool.GetFreeRouteNodes() == kRouteNodeCount;
    }
    bool looked = false;
    bool worldBuilt = false;
    bool banksLoaded = false;
    bool commonOpen = false;
    bool levelOpen = false;
    bool spotsOpen = false;
    size_t bounds = 0;
    bool levelTerrain = false;
    qvMathVec startPosition{};
    bool ringValid = false;
    bool levelBankAnnounced = false;
    bool roadsLoaded = false;
    int32_t roadCount = 0;
    int32_t routeStatus = 0;
    int32_t routeLength = 0;
    int32_t expectedLength = 0;
    std::vector<int32_t> routeRoads;
    bool routePoolFull = false;
};

class WorldLookingGame : public GGameApplication {
public:
    WorldLookingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&looking); }
    WorldLookingService looking;
};

class RunningWorldTest : public GeneratedWorldFixture {
protected:
    void SetUp() override {
        MakeDataFolder("runningworld");
        GeneratedLevelSpec spec;
        spec.dataRoot = DataRoot();
        spec.areas = {{0, 0}};
        spec.sectors = {{0, 0, 0, 0}, {0, 0, 1, 0}};
        RoadNetworkBlocks roads;
        std::string why;
        network = MakeTestNetwork();
        ASSERT_TRUE(WriteRoadNetwork(network, roads, &why)) << why;
        spec.levelEntries.push_back({12, 0, "Roads\\Network.rn0", roads.block0});
        spec.levelEntries.push_back({12, 1, "Roads\\Network.rn1", roads.block1});
        ASSERT_TRUE(WriteGeneratedLevel(spec, &why)) << why;
        EnterFolder(folder);
    }

    RoadNetworkDesc network;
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
    EXPECT_EQ(seen.routeStatus, kRouteStatusFound) << "the AI service's route planner is ready at Init";
    EXPECT_EQ(seen.routeRoads, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_NEAR(seen.routeLength, seen.expectedLength, 1);
    EXPECT_TRUE(seen.routePoolFull);
    EXPECT_EQ(GetWorldService().GetWorld(), nullptr) << "the world goes at Term";
    EXPECT_FALSE(GetAIService().IsRoadNetworkLoaded()) << "the road network goes with the level";
    EXPECT_EQ(GetAIService().roadGraph.GetRoadCount(), 0);
    EXPECT_EQ(RoadNetworkGetLevelBank(), nullptr);
}

// The game on the sample data as the build makes it: the island's world banks load at Init, the built-in
// game script starts on the island's loop road, and the AI service holds the island's roads.
using RunningIslandTest = SampleGameFixture;

const int32_t kIslandLooking = SampleAiTrainerRun().Join<WorldLookingService>();

TEST_F(RunningIslandTest, TheWorldServiceLoadsTheSampleIslandAtInit) {
    {
        const SharedGameRun& run = SampleAiTrainerRun().Start();
        EXPECT_FALSE(run.StartFailed());
        const WorldLookingService& seen = run.Seen<WorldLookingService>(kIslandLooking);
        EXPECT_TRUE(seen.looked) << "the mode loop never ran";
        EXPECT_TRUE(seen.banksLoaded);
        EXPECT_TRUE(seen.commonOpen);
        EXPECT_TRUE(seen.levelOpen);
        EXPECT_TRUE(seen.spotsOpen);
        EXPECT_EQ(seen.bounds, 1u) << "the tree's bounds";
        EXPECT_TRUE(seen.levelTerrain) << "the world heightmap";
        EXPECT_TRUE(seen.ringValid);
        EXPECT_TRUE(seen.roadsLoaded);
        EXPECT_EQ(seen.roadCount, 4) << "the loop's two halves, the cross road and the spur";
        EXPECT_FLOAT_EQ(seen.startPosition.x, 8600.0f) << "the built-in script's start on the loop road";
        EXPECT_FLOAT_EQ(seen.startPosition.z, 7994.75f) << "in the outer westbound lane";
    }
}

}  // namespace

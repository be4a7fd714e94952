// What the game hands the achievements to count: the road network's length against the roads the
// player discovered (a part opened in the player's discovered-roads bit set), the completion of the
// whole network past 99 %, and the passenger missions of the scenaric service's extra-challenge bank
// with the player's mission states.

#include <gtest/gtest.h>

#include <memory>

#include "app/GServiceHooks.h"
#include "player/CAchievement.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "player/CPlayerData.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaricbankwriter/ExtraChallengeRecords.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

constexpr uint64_t kRoadsMilesKey = 54936935;
constexpr uint64_t kRoadsPercentKey = 55936935;
constexpr uint64_t kTransportKey = 54136935;
constexpr uint64_t kAllPassengersKey = 62736935;
constexpr float kMetresToMiles = 0.001f * 0.62150407f;
constexpr int32_t kShortRoadMetres = 1000;
constexpr int32_t kLongRoadMetres = 64000;
constexpr int32_t kRoadsTotalMetres = kShortRoadMetres + kLongRoadMetres;  // 40 miles

// Roads 1 (1000 m, one part) and 2 (64000 m, two parts) in a line.
RoadNetworkDesc TwoRoads() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {1000, 0, 0}, {1, 2}),
                   MakeJunction(3, {65000, 0, 0}, {2})};
    d.roads = {MakeRoad(1, 1, 2, {MakeStraightPart({0, 0, 0}, {1000, 0, 0}, 2, 1)}),
               MakeRoad(2, 2, 3,
                        {MakeStraightPart({1000, 0, 0}, {33000, 0, 0}, 4, 1),
                         MakeStraightPart({33000, 0, 0}, {65000, 0, 0}, 4, 1)})};
    return d;
}

class AchievementSources : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceHooks();
        savedGraph = CRoadGraph::GetGlobal();
        graph = std::make_unique<CRoadGraph>();
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(TwoRoads(), blocks, &error)) << error;
        ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()),
                                blocks.block1.data(), static_cast<uint32_t>(blocks.block1.size())));
        player().discoveredSpots.Reset();
        achievements().roadsDiscoveredMiles = kAchvRoadsNotComputed;
        achievements().roadsTotalMiles = kAchvRoadsNotComputed;
    }
    void TearDown() override {
        player().discoveredSpots.Reset();
        player().allRoadsRequested = false;
        achievements().roadsDiscoveredMiles = kAchvRoadsNotComputed;
        achievements().roadsTotalMiles = kAchvRoadsNotComputed;
        GServiceScenaric& scenaric = GetScenaricService();
        scenaric.extraChallengesBank.Unload();
        scenaric.NumberPassengerMissions();
        player().GetStateTable()->Reset();
        graph.reset();
        CRoadGraph::SetGlobal(savedGraph);
    }
    static CPlayerData& player() { return *GetPlayerDataService().GetPlayer(); }
    static MngAchievements& achievements() { return *player().GetAchievements(); }
    std::unique_ptr<CAchievement> Make(uint64_t key) {
        std::unique_ptr<CAchievement> made = CreateAchievement(key);
        made->owner = &achievements();
        return made;
    }
    // Opens a part of a road in the player's bit set, as a discovery does.
    void Open(int32_t road, int32_t part) {
        player().discoveredSpots.SetFlag(part, road);
        achievements().roadsDiscoveredMiles = kAchvRoadsNotComputed;
    }
    static int32_t Miles(int32_t metres) { return static_cast<int32_t>(static_cast<float>(metres) * kMetresToMiles); }

    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    CRoadGraph* savedGraph = nullptr;
};

TEST_F(AchievementSources, TheDiscoveredMilesAreTheRoadsWithAPartOpened) {
    const std::unique_ptr<CAchievement> miles = Make(kRoadsMilesKey);
    int32_t total = 0;
    EXPECT_EQ(miles->GetProgress(&total), 0u) << "a new player has discovered no road";
    EXPECT_EQ(total, Miles(kRoadsTotalMetres));
    Open(2, 1);  // the second part of the long road
    EXPECT_TRUE(RoadIsDiscoveredByPlayer(graph->GetRoad(2)));
    EXPECT_FALSE(RoadIsDiscoveredByPlayer(graph->GetRoad(1)));
    EXPECT_EQ(miles->GetProgress(nullptr), static_cast<uint32_t>(Miles(kLongRoadMetres)));
    Open(1, 0);
    EXPECT_EQ(miles->GetProgress(nullptr), static_cast<uint32_t>(Miles(kRoadsTotalMetres)));
}

// 39 of 40 miles (97.5 %) shows 98 and does not count: the network stays as it was.
TEST_F(AchievementSources, BelowNinetyNinePercentTheRoadsDoNotCount) {
    const std::unique_ptr<CAchievement> percent = Make(kRoadsPercentKey);
    Open(2, 0);
    int32_t total = 0;
    EXPECT_EQ(percent->GetProgress(&total), 0u);
    EXPECT_EQ(total, Miles(kRoadsTotalMetres));
    EXPECT_EQ(percent->GetDisplayProgress(&total), 98u);
    EXPECT_EQ(total, 100);
    EXPECT_FALSE(player().allRoadsRequested);
    player().Update(0.0f, 0.0f);
    EXPECT_TRUE(player().discoveredSpots.IsFlagClear(0, 1));
}

// Past 99 % the roads count, show 100 and, at the player's next update, every road of the bit set is
// discovered.
TEST_F(AchievementSources, TheCompletedNetworkIsMarkedByThePlayersNextUpdate) {
    const std::unique_ptr<CAchievement> percent = Make(kRoadsPercentKey);
    Open(1, 0);
    Open(2, 0);
    EXPECT_EQ(percent->GetProgress(nullptr), 1u);
    EXPECT_TRUE(player().allRoadsRequested);
    EXPECT_TRUE(player().discoveredSpots.IsFlagClear(1, 2)) << "the bit set changes on the main thread";
    player().Update(0.0f, 0.0f);
    EXPECT_FALSE(player().allRoadsRequested);
    EXPECT_FALSE(player().discoveredSpots.IsFlagClear(1, 2));
    EXPECT_FALSE(player().discoveredSpots.IsFlagClear(63, kDiscoveredSpotCells - 1));
}

// Three transports and a shopping girl in the extra-challenge bank, numbered 0 to 3 in that order; a
// mission is done when its state's flag 0x1000 is set.
TEST_F(AchievementSources, PassengerMissionsAreTheBanksMissionsAndThePlayersStates) {
    GServiceScenaric& scenaric = GetScenaricService();
    const std::unique_ptr<CAchievement> transport = Make(kTransportKey);
    const std::unique_ptr<CAchievement> all = Make(kAllPassengersKey);
    int32_t total = -1;
    EXPECT_EQ(transport->GetProgress(&total), 0u) << "no transport mission is there to be done";
    EXPECT_EQ(total, 0);
    ScenaricBankWriter writer;
    writer.key = 0x5B0C000000000000ull;
    const char codes[][5] = {"TRAN", "TRAN", "TRAN", "SHOG"};
    for (const auto& code : codes) {
        ScenaricObjectSpec object = ScenaricNamedObject(code, ScenaricTypeCode(code));
        ExtraChallengeSpec spec;
        spec.typeCode = ScenaricTypeCode(code);
        object.record = EncodeExtraChallenge(spec, writer.version);
        writer.Add(object);
    }
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    ASSERT_TRUE(scenaric.extraChallengesBank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()),
                                                             writer.key, nullptr));
    scenaric.NumberPassengerMissions();
    GServicePlayerData& data = GetPlayerDataService();
    CPlayerData* const savedObject = data.playerObject;
    data.playerObject = &player();  // the player of a running game, whose mission states the hook reads
    CPlayerMissionStates& states = *player().GetStateTable();
    states.SetFlag1000(0, true, 0);
    states.SetFlag1000(2, true, 0);
    states.SetFlag2000(1, true);  // another flag: not done
    EXPECT_EQ(transport->GetProgress(&total), 0u);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(transport->GetDisplayProgress(&total), 2u);
    states.SetFlag1000(1, true, 0);
    EXPECT_EQ(transport->GetProgress(nullptr), 1u);
    EXPECT_EQ(all->GetProgress(&total), 0u) << "the ShopGirl mission is not done";
    EXPECT_EQ(total, 4);
    states.SetFlag1000(3, true, 0);
    EXPECT_EQ(all->GetProgress(nullptr), 1u);
    data.playerObject = savedObject;
    EXPECT_EQ(all->GetDisplayProgress(nullptr), 0u) << "no player: nothing is done";
    scenaric.extraChallengesBank.Unload();  // before its image goes
}

}  // namespace

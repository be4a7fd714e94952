// The AI service holds the road network: it loads it from the world's level bank and drops it.

#include <gtest/gtest.h>

#include "../support/TestLog.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "data/GSBankFile.h"
#include "frame/GGameLibrary.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvXtea.h"
#include "qvStore/qvStore.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/CRoadPos.h"
#include "world/RoadNetworkSeam.h"

namespace {

// Drives the AI service and the level-bank hooks through their real global objects rather than
// through a graph of its own. The network loads once two things are present, a started service and
// an open level bank, whichever comes first, and goes away when either is withdrawn. Tests build a
// bank image in memory with OpenLevelBank and then look at the service's graph, its road-object
// index and the traffic pool's cache.
class RoadNetworkServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // Reset comes first so that the road code lets go of the bank before it is unloaded.
    void TearDown() override {
        Reset();
        bank.Unload();
    }
    static void Reset() {
        GS_AI& ai = GetAIService();
        ai.UnloadRoadNetwork();
        RoadNetworkLevelUnload();
        RoadNetworkSetOwner(nullptr);
        // Road code finds the graph and the cache through these globals, so they have to name the
        // service's own objects before a test starts.
        CRoadGraph::SetGlobal(&ai.roadGraph);
        CRoadCache::SetGlobal(&GetAiPool().roadCache);
    }
    // Opens a level bank holding the blocks, as the world does.
    void OpenLevelBank(const RoadNetworkBlocks& blocks, bool withRoads = true) {
        BankWriter writer;
        const char filler[] = "heightmap";
        // One entry unrelated to roads, so that a bank without roads still has something in it.
        writer.Add("Isle\\Heightmap.bin", filler, sizeof(filler), 4, 26);
        if (withRoads) {
            AddRoadNetworkEntries(writer, blocks);
        }
        std::string error;
        ASSERT_TRUE(writer.Build(image, &error)) << error;
        bank.Unload();
        // The bank reads straight out of image, so image has to stay in place while the bank is
        // open; notOwned marks the memory as not the bank's to free.
        bank.data = image.data();
        bank.size = static_cast<uint32_t>(image.size());
        bank.notOwned = 1;
        ASSERT_EQ(bank.Open(), 0);
        // Loads the network here if the service is already running; otherwise loading waits for
        // Init.
        RoadNetworkLevelBankOpened(&bank);
    }
    static RoadNetworkBlocks Blocks() {
        RoadNetworkBlocks blocks;
        std::string error;
        // EXPECT, since a failing ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_TRUE(WriteRoadNetwork(MakeTestNetwork(), blocks, &error)) << error;
        return blocks;
    }

    ByteBuffer image;
    GSBankFile bank;
};

TEST_F(RoadNetworkServiceTest, InitLoadsTheNetworkOfAnOpenLevelBankAndTermDropsIt) {
    const RoadNetworkBlocks blocks = Blocks();
    OpenLevelBank(blocks);  // the world opened its bank before the AI service starts
    GS_AI& ai = GetAIService();
    EXPECT_FALSE(ai.IsRoadNetworkLoaded());
    ASSERT_TRUE(ai.Init(nullptr));
    ASSERT_TRUE(ai.IsRoadNetworkLoaded());
    EXPECT_EQ(CRoadGraph::GetGlobal(), &ai.roadGraph);
    CRoad* road = ai.roadGraph.GetRoad(5);
    ASSERT_NE(road, nullptr);
    // Road users reach it through the game's graph and the traffic pool's cache.
    const CRoadData* data = road->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_NEAR(data->GetTotalLength(), 200.0f, 1e-2f);
    // GetData filled one of the first two entries, and a filled entry has a nonzero stamp; which
    // of the two is left open.
    EXPECT_GE(GetAiPool().roadCache.entries[0].GetStamp() + GetAiPool().roadCache.entries[1].GetStamp(), 1u);
    qvStore store;
    store.begin_write(0);
    CRoadPos(road, 2, 3, 1, 0.5f).Write(store);
    store.begin_read();
    CRoadPos back;
    EXPECT_TRUE(back.Read(store));
    EXPECT_EQ(back.road, road);
    // The road-object index: one entry per road and per junction; id 0 and ids past the table have none.
    EXPECT_EQ(ai.roadObjects.GetRoadEntryCount(), 11);
    EXPECT_EQ(ai.roadObjects.GetJunctionEntryCount(), 14);
    EXPECT_EQ(ai.roadObjects.GetRoadEntry(12), nullptr);
    EXPECT_EQ(ai.roadObjects.GetRoadEntry(0), nullptr);
    // Junction entries sit in one array in id order, so ids 14 and 1 are 13 entries apart.
    EXPECT_EQ(ai.roadObjects.GetJunctionEntry(14) - ai.roadObjects.GetJunctionEntry(1), 13);

    ai.Term();
    EXPECT_EQ(ai.roadObjects.GetRoadEntry(1), nullptr);
    EXPECT_FALSE(ai.IsRoadNetworkLoaded());
    EXPECT_TRUE(ai.roadGraph.IsEmpty());
    EXPECT_EQ(RoadNetworkGetOwner(), nullptr);
    // Cached data points at roads of the dropped graph, so those pointers must be cleared with it.
    for (const CRoadData& entry : GetAiPool().roadCache.entries) {
        EXPECT_EQ(entry.GetRoad(), nullptr);
    }
}

TEST_F(RoadNetworkServiceTest, TheWorldsLevelBankLoadsAndUnloadsTheNetwork) {
    GS_AI& ai = GetAIService();
    ASSERT_TRUE(ai.Init(nullptr));
    EXPECT_FALSE(ai.IsRoadNetworkLoaded());
    const RoadNetworkBlocks blocks = Blocks();
    OpenLevelBank(blocks);
    ASSERT_TRUE(ai.IsRoadNetworkLoaded());
    ASSERT_NE(ai.roadGraph.GetRoad(1), nullptr);
    EXPECT_NE(ai.roadGraph.GetRoad(1)->GetData(), nullptr);
    RoadNetworkLevelUnload();
    EXPECT_FALSE(ai.IsRoadNetworkLoaded());
    EXPECT_EQ(ai.roadGraph.GetRoad(1), nullptr);
    EXPECT_EQ(RoadNetworkGetLevelBank(), nullptr);
    for (const CRoadData& entry : GetAiPool().roadCache.entries) {
        EXPECT_EQ(entry.GetStamp(), 0u);
    }
    OpenLevelBank(blocks);  // the next level
    EXPECT_TRUE(ai.IsRoadNetworkLoaded());
    ai.Term();
}

TEST_F(RoadNetworkServiceTest, ALevelBankWithoutGoodRoadsLeavesTheNetworkEmpty) {
    GS_AI& ai = GetAIService();
    ASSERT_TRUE(ai.Init(nullptr));
    RoadNetworkBlocks blocks = Blocks();
    {
        ScopedLogCapture log(g_gameLibrary);
        OpenLevelBank(blocks, false);
        EXPECT_FALSE(ai.IsRoadNetworkLoaded());
        EXPECT_TRUE(log.channel.Contains("no road network"));
    }
    RoadNetworkLevelUnload();
    // Ten bytes are fewer than block 1's 12-byte header, so the bank has the entry but the load
    // fails.
    blocks.block1.resize(10);
    {
        ScopedLogCapture log(g_gameLibrary);
        OpenLevelBank(blocks);
        EXPECT_FALSE(ai.IsRoadNetworkLoaded());
        EXPECT_TRUE(ai.roadGraph.IsEmpty());
        EXPECT_TRUE(log.channel.Contains("Road network"));
    }
    ai.Term();
}

TEST(RoadUnlockTest, LockGroupsOpenByThePlayersBytes) {
    CPlayerData data;
    const struct {
        uint8_t group1, group2;
        int32_t group;
        bool open;
    } cases[] = {
        {0, 0, 0, true}, {0, 0, 1, false}, {1, 0, 1, true}, {1, 0, 2, false}, {0, 1, 2, true}, {1, 1, 3, false},
    };
    // Group 0 needs no unlocking, groups 1 and 2 follow bytes 0 and 1, and group 3 has no byte and
    // stays shut even with both set.
    for (const auto& c : cases) {
        data.roadGroupUnlocked[0] = c.group1;
        data.roadGroupUnlocked[1] = c.group2;
        EXPECT_EQ(GServicePlayerData::IsRoadUnlocked(&data, c.group), c.open) << c.group;
    }
    EXPECT_TRUE(GServicePlayerData::IsRoadUnlocked(nullptr, 0));
    EXPECT_FALSE(GServicePlayerData::IsRoadUnlocked(nullptr, 1));
    // The road-part mask is the discovered-spots bit set: block r for road r, bit p for its part p.
    ASSERT_EQ(data.GetRoadPartMask(), data.discoveredSpots.CellBytes());
    // The bit test returns true while the flag is clear, so setting the flag turns the answer
    // false; the same bit of block 3 is unaffected.
    EXPECT_TRUE(dbTestCipheredBit(2, 7, data.GetRoadPartMask())) << "a new player opened no part";
    data.discoveredSpots.SetFlag(2, 7);
    EXPECT_FALSE(dbTestCipheredBit(2, 7, data.GetRoadPartMask()));
    EXPECT_TRUE(dbTestCipheredBit(3, 7, data.GetRoadPartMask()));
}

}  // namespace

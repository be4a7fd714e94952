// The discovered spots: their flags in enciphered cells, the road unlocks over a road network of the
// test's own, the nearest discovered spot, the spot values and the save section.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PlayerTestSupport.h"
#include "player/CPlayerData.h"
#include "qvSys/qvSysBytes.h"
#include "world/RoadNetwork.h"

namespace {

class Counting : public CListener {
public:
    void OnNotify(int32_t) override { ++calls; }
    int32_t calls = 0;
};

CDiscoverySpot Spot(int32_t firstCell, int32_t index, int32_t road = 1, float x = 0.0f, uint16_t weight = 1) {
    CDiscoverySpot spot;
    spot.firstCell = firstCell;
    spot.index = index;
    spot.road = road;
    spot.weight = weight;
    spot.lanePoint = qvMathVec(x, 0.0f, 0.0f, 1.0f);
    return spot;
}

class DiscoveredSpots : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<CPlayerData>();
        spots = &player->discoveredSpots;
        // Roads numbered 1 to 1200, each carrying its own number.
        ASSERT_TRUE(graph.Create(0, 1200, 0, {10.0f}));
        for (int32_t i = 0; i < graph.GetRoadCount(); ++i) {
            qvSysWriteLE32(graph.GetRoadByIndex(i)->Writable(), 4, static_cast<uint32_t>(i + 1));
        }
        CRoadGraph::SetGlobal(&graph);
        probe = std::make_unique<player_test::AchievementProbe>(player->achievements, GPlayerDataHooks{});
    }
    void TearDown() override {
        CRoadGraph::SetGlobal(nullptr);
        GServicePlayerData::SetHooks({});
    }
    std::unique_ptr<player_test::AchievementProbe> probe;
    CRoadGraph graph;
    std::unique_ptr<CPlayerData> player;
    CDiscoveredSpots* spots = nullptr;
};

TEST_F(DiscoveredSpots, MarkingASpotSetsItsBitOnceAndReportsOnce) {
    Counting listener;
    spots->AddListener(&listener);
    const int32_t before = listener.calls;
    const CDiscoverySpot spot = Spot(10, 70);
    EXPECT_FALSE(spots->IsSpotVisited(spot));
    spots->MarkSpotVisited(spot);
    spots->MarkSpotVisited(spot);
    EXPECT_TRUE(spots->IsSpotVisited(spot));
    EXPECT_EQ(spots->cells[11].Get64(), uint64_t{1} << 6);
    EXPECT_EQ(spots->cells[10].Get64(), 0u);
    EXPECT_EQ(listener.calls - before, 1);
    EXPECT_TRUE(probe->Reported());
    spots->RemoveListener(&listener);
}

TEST_F(DiscoveredSpots, APairPastTheCellsOrWithoutARoadPositionHasNoFlag) {
    const CDiscoverySpot cases[] = {Spot(2599, 64), Spot(2600, 0), Spot(60000, 200), Spot(kSpotPairNone, 3)};
    for (const CDiscoverySpot& spot : cases) {
        EXPECT_FALSE(CDiscoveredSpots::HasFlag(spot)) << spot.firstCell << "/" << spot.index;
        spots->MarkSpotVisited(spot);
        EXPECT_FALSE(spots->IsSpotVisited(spot));
        EXPECT_FALSE(spots->IsFlagClear(spot.index, spot.firstCell));
    }
    EXPECT_FALSE(probe->Reported());
    EXPECT_TRUE(CDiscoveredSpots::HasFlag(Spot(2599, 63)));
    spots->RevealAll();
    EXPECT_TRUE(spots->IsSpotVisited(Spot(2599, 63)));
    EXPECT_FALSE(spots->IsSpotVisited(Spot(2599, 64)));
    spots->Reset();
    EXPECT_FALSE(spots->IsSpotVisited(Spot(0, 0)));
}

TEST_F(DiscoveredSpots, RoadsOpenByTheirUnlockKind) {
    struct Case {
        int32_t road;
        bool open;
    };
    const Case shut[] = {{0, false}, {1, true}, {1067, true}, {1068, false}, {1192, false}, {1200, true}, {1201, false}, {-4, false}};
    for (const Case& c : shut) {
        EXPECT_EQ(spots->IsRoadUnlocked(c.road), c.open) << c.road;
    }
    player->roadGroupUnlocked[0] = 1;
    EXPECT_TRUE(spots->IsRoadUnlocked(1068));
    EXPECT_FALSE(spots->IsRoadUnlocked(1192));
    player->roadGroupUnlocked[1] = 1;
    EXPECT_TRUE(spots->IsRoadUnlocked(1192));
    qvSysWriteLE32(graph.GetRoadByIndex(4)->Writable(), 4, 77u);  // the table's entry 5 carries 77
    EXPECT_FALSE(spots->IsRoadUnlocked(5));
    CRoadGraph::SetGlobal(nullptr);
    EXPECT_FALSE(spots->IsRoadUnlocked(1));
}

// The bounded search looks only at the groups given, and skips one whose box lies wholly beyond
// ±100,000 on x or on z, even when it holds the nearest discovered spot.
TEST_F(DiscoveredSpots, TheBoundedSearchSkipsGroupsBeyondItsReach) {
    const CDiscoverySpot nearSpot[] = {Spot(0, 0, 1, 40.0f)};
    const CDiscoverySpot farSpot[] = {Spot(0, 1, 1, 10.0f)};
    spots->MarkSpotVisited(nearSpot[0]);
    spots->MarkSpotVisited(farSpot[0]);
    const qvMathVec origin(0, 0, 0, 1);
    const struct Case {
        const char* what;
        qvMathVec min, max;  // the box of the group holding the nearer spot
        bool searched;
    } cases[] = {
        {"inside", {-10, 0, -10, 1}, {10, 0, 10, 1}, true},
        {"touching +100000 on x", {100000, 0, 0, 1}, {100100, 0, 10, 1}, true},
        {"beyond +100000 on x", {100000.5f, 0, 0, 1}, {100100, 0, 10, 1}, false},
        {"beyond -100000 on x", {-100100, 0, 0, 1}, {-100000.5f, 0, 10, 1}, false},
        {"beyond +100000 on z", {0, 0, 100001, 1}, {10, 0, 100100, 1}, false},
        {"beyond -100000 on z", {0, 0, -100100, 1}, {10, 0, -100001, 1}, false},
        {"far only on y", {0, -500000, 0, 1}, {10, -400000, 10, 1}, true},
        {"across the whole reach", {-200000, 0, -200000, 1}, {200000, 0, 200000, 1}, true},
    };
    for (const Case& c : cases) {
        CDiscoveryGroup nearGroup{nearSpot, 1, {-10, 0, -10, 1}, {50, 0, 10, 1}};
        CDiscoveryGroup farGroup{farSpot, 1, c.min, c.max};
        const CDiscoveryGroup* groups[] = {&nearGroup, nullptr, &farGroup};
        CNearestSpot out;
        ASSERT_TRUE(spots->FindNearestDiscoveredSpotIn(groups, 3, origin, out)) << c.what;
        EXPECT_EQ(out.group, c.searched ? &farGroup : &nearGroup) << c.what;
        EXPECT_EQ(out.spot, 0) << c.what;
        EXPECT_EQ(out.words[1] & 0xFF, 1u) << c.what;
    }
    const CDiscoveryGroup* none[] = {nullptr};
    CNearestSpot out;
    EXPECT_FALSE(spots->FindNearestDiscoveredSpotIn(none, 1, origin, out));
    EXPECT_EQ(out.group, nullptr);
}

TEST_F(DiscoveredSpots, TheNearestSpotIsDiscoveredAndOnAnOpenRoad) {
    const CDiscoverySpot first[] = {Spot(0, 0, 1, 50.0f, 3), Spot(0, 1, 1068, 1.0f, 5)};
    const CDiscoverySpot second[] = {Spot(0, 2, 2, -20.0f, 7), Spot(0, 3, 3, 2.0f, 11), Spot(kSpotPairNone, 0, 1, 0.0f, 13)};
    const CDiscoveryGroup groups[] = {{first, 2}, {second, 3}};
    const CDiscoveryWorld world{groups, 2};
    CNearestSpot out;
    EXPECT_FALSE(spots->FindNearestDiscoveredSpot(world, qvMathVec(0, 0, 0, 1), out));
    for (const CDiscoverySpot& spot : first) {
        spots->MarkSpotVisited(spot);
    }
    spots->MarkSpotVisited(second[0]);
    // The closest discovered spot lies on a locked road: the next one answers.
    ASSERT_TRUE(spots->FindNearestDiscoveredSpot(world, qvMathVec(0, 0, 0, 1), out));
    EXPECT_EQ(out.group, &groups[1]);
    EXPECT_EQ(out.spot, 0);
    EXPECT_EQ(out.words[1] & 0xFF, 1u);
    spots->MarkSpotVisited(second[1]);
    ASSERT_TRUE(spots->FindNearestDiscoveredSpot(world, qvMathVec(0, 0, 0, 1), out));
    EXPECT_EQ(out.spot, 1);
    EXPECT_EQ(spots->SumSpotValues(world, false), 3.0f + 5 + 7 + 11);
    EXPECT_EQ(spots->SumSpotValues(world, true), 3.0f + 5 + 7 + 11 + 13);
    EXPECT_TRUE(spots->AllDiscovered(world));
    const CDiscoveryGroup more[] = {{first, 2}, {second, 3}, {nullptr, 0}};
    EXPECT_TRUE(spots->AllDiscovered(CDiscoveryWorld{more, 3}));
    spots->ClearAll();
    EXPECT_FALSE(spots->AllDiscovered(world));
}

TEST_F(DiscoveredSpots, TheSectionCarriesTheStoredWords) {
    spots->MarkSpotVisited(Spot(10, 70));
    spots->MarkSpotVisited(Spot(2599, 63));
    qvStore store;
    spots->Write(store);
    ASSERT_EQ(store.size, kDiscoveredSpotCells * 8);
    EXPECT_EQ(static_cast<uint32_t>(store.data[88] << 24 | store.data[89] << 16 | store.data[90] << 8 | store.data[91]),
              spots->cells[11].StoredWord(0));
    auto back = std::make_unique<CPlayerData>();
    store.set_position(0);
    ASSERT_TRUE(back->discoveredSpots.Read(store));
    EXPECT_TRUE(back->discoveredSpots.IsSpotVisited(Spot(10, 70)));
    EXPECT_TRUE(back->discoveredSpots.IsSpotVisited(Spot(2599, 63)));
    EXPECT_FALSE(back->discoveredSpots.IsSpotVisited(Spot(10, 71)));
    qvStore cut;
    cut.set_external_buffer(store.data, store.size - 4);
    cut.set_position(0);
    EXPECT_FALSE(back->discoveredSpots.Read(cut));
}

}  // namespace

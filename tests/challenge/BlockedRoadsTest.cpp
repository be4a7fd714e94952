// The blocked roads of a forced route over a four-way crossing: the exits the route takes stay open,
// the side roads get a left or a right board across each lane once the car comes within 600 units and
// lose them between 600 and 900 units; a crossing holds 32 boards and each side's pool 100.

#include <gtest/gtest.h>

#include <cmath>

#include "../roads/RoadTestFixture.h"
#include "challenge/BlckRds.h"
#include "scenaric/Actor.h"
#include "scenaric/SCObjectFactory.h"
#include "world/Route.h"
#include "world/RoutePoints.h"
#include "world/RouteSearch.h"

namespace {

// A template of a type code, its header's first word the code stored little-endian.
struct BoardTemplate {
    explicit BoardTemplate(const char* name) {
        const char code[5] = "ACTS";
        for (int32_t i = 0; i < 4; ++i) {
            header[i] = static_cast<uint8_t>(code[3 - i]);
        }
        object.header = header;
        object.name = name;
    }
    uint8_t header[kSCHeaderMinSize] = {};
    Actor object;
};

RoadWriterRoad Arm(int32_t id, int32_t j0, int32_t j1, RoadWriterVec a, RoadWriterVec b, int32_t lanes) {
    RoadWriterPart part = MakeStraightPart(a, b, 3, lanes == 1 ? 1 : 2);
    part.lanesTowardsStart = lanes;
    part.lanesTowardsEnd = lanes;
    return MakeRoad(id, j0, j1, {part});
}

// Three lanes each way.
RoadWriterProfile SixLaneProfile() {
    RoadWriterProfile p;
    p.id = 2;
    p.lanesTowardsStart = 3;
    p.lanesTowardsEnd = 3;
    p.width = 22.0f;
    p.items = {{-11.0f, 0.15f, 1}, {-10.5f, 0.0f, 2}, {-7.0f, 0.0f, 2}, {-3.5f, 0.0f, 2}, {0.0f, 0.0f, 2},
               {3.5f, 0.0f, 2},    {7.0f, 0.0f, 2},   {10.5f, 0.15f, 1}, {11.0f, 0.15f, 1}};
    return p;
}

// Crossing J1 at the origin: the west arm r1 runs into it from J2, the east arm r2 out of it to J3,
// the north arm r3 (z up) out of it to J4 and the south arm r4 into it from J5; one lane each way.
// A six-lane road r5 stands apart, from J6 to J7.
RoadNetworkDesc Crossing() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.profiles.push_back(SixLaneProfile());
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1, 2, 3, 4}), MakeJunction(2, {-300, 0, 0}, {1}),
                   MakeJunction(3, {300, 0, 0}, {2}),          MakeJunction(4, {0, 0, 300}, {3}),
                   MakeJunction(5, {0, 0, -300}, {4}),         MakeJunction(6, {3000, 0, 0}, {5}),
                   MakeJunction(7, {3000, 0, 300}, {5})};
    d.roads = {Arm(1, 2, 1, {-300, 0, 0}, {0, 0, 0}, 1), Arm(2, 1, 3, {0, 0, 0}, {300, 0, 0}, 1),
               Arm(3, 1, 4, {0, 0, 0}, {0, 0, 300}, 1), Arm(4, 5, 1, {0, 0, -300}, {0, 0, 0}, 1),
               Arm(5, 6, 7, {3000, 0, 0}, {3000, 0, 300}, 3)};
    return d;
}

class BlockedRoadsTest : public RouteSearchFixture {
protected:
    void SetUp() override {
        RouteSearchFixture::SetUp();
        ASSERT_TRUE(Bind(Crossing()));
        CRoadGraph::SetGlobal(graph.get());
        CRoadCache::SetGlobal(cache.get());
    }
    void TearDown() override {
        roads.Exit();
        RouteSearchFixture::TearDown();
    }
    // A leg planned between two points, appended to the manager's route.
    void Leg(qvMathVec from, qvMathVec to) {
        CRoute leg;
        ASSERT_TRUE(PlanRouteBetween(from, to, leg));
        roads.route.Append(leg, true);
    }
    // The state of the crossing's exit onto a road; -1 when the crossing has no such exit.
    int32_t StateOf(const BlckRds::Entry& entry, int32_t roadId) const {
        for (int32_t i = 0; i < kBlockedExits; ++i) {
            if (entry.record.positions[i].GetRoadId() == roadId && entry.record.states[i] != kExitUnclassified) {
                return entry.record.states[i];
            }
        }
        return -1;
    }
    int32_t Boards(const BlckRds::Entry& entry) const {
        int32_t n = 0;
        for (const Entity* board : entry.slots) {
            n += board != nullptr ? 1 : 0;
        }
        return n;
    }
    // An entry at the origin whose eight exits all leave on one side onto the six-lane road.
    BlckRds::Entry WideEntry(uint8_t side) {
        BlckRds::Entry entry;
        CPackedRoadPos at;
        EXPECT_TRUE(CRouteNode::FromRoadPos(CRoadPos(Road(5), 0, 0, 0, 1.0f), &at));
        for (int32_t i = 0; i < kBlockedExits; ++i) {
            entry.record.states[i] = side;
            entry.record.positions[i] = at;
        }
        return entry;
    }

    BoardTemplate left{"SS_VirG_act"};
    BoardTemplate right{"SS_VirD_act"};
    BlckRds roads;
};

TEST_F(BlockedRoadsTest, TheExitStatesCombine) {
    struct Case {
        uint8_t stored, value, expected;
    } cases[] = {{kExitUnclassified, kExitLeft, kExitLeft}, {kExitUnclassified, kExitOpen, kExitOpen},
                 {kExitLeft, kExitOpen, kExitOpen},        {kExitRight, kExitOpen, kExitOpen},
                 {kExitLeft, kExitRight, kExitLeft},       {kExitOpen, kExitLeft, kExitOpen},
                 {kExitOpen, kExitRight, kExitOpen}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlckRds::CombineExitState(c.stored, c.value), c.expected) << int(c.stored) << " " << int(c.value);
    }
}

// Straight through from west to east: the north arm leaves on the left (side 1), the south arm on the
// right (side 2); only the crossing gets an entry, hidden, and the route is given back.
TEST_F(BlockedRoadsTest, AStraightPassageBlocksTheSideRoadsByTheirSide) {
    Leg({-200.0f, 0.0f, 0.0f, 1.0f}, {200.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(roads.BuildEntries());
    EXPECT_TRUE(roads.active);
    ASSERT_EQ(roads.entries.size(), 1u);
    const BlckRds::Entry& entry = roads.entries[0];
    EXPECT_EQ(entry.crossing, graph->GetJunction(1));
    EXPECT_TRUE(entry.hidden);
    EXPECT_EQ(StateOf(entry, 1), kExitOpen);
    EXPECT_EQ(StateOf(entry, 2), kExitOpen);
    EXPECT_EQ(StateOf(entry, 3), kExitLeft);
    EXPECT_EQ(StateOf(entry, 4), kExitRight);
    EXPECT_EQ(roads.route.first, nullptr);
    EXPECT_TRUE(roads.records.empty());
    EXPECT_EQ(routePool.GetFreeRouteNodes(), kRouteNodeCount);
}

// West to east, then from the east arm north: the north arm is open again, the south arm stays blocked.
TEST_F(BlockedRoadsTest, ACrossingPassedTwiceThroughDifferentExitsKeepsBothOpen) {
    Leg({-200.0f, 0.0f, 0.0f, 1.0f}, {200.0f, 0.0f, 0.0f, 1.0f});
    Leg({200.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 200.0f, 1.0f});
    ASSERT_TRUE(roads.BuildEntries());
    const BlckRds::Entry* crossing = nullptr;
    for (const BlckRds::Entry& entry : roads.entries) {
        crossing = entry.crossing == graph->GetJunction(1) ? &entry : crossing;
    }
    ASSERT_NE(crossing, nullptr);
    EXPECT_EQ(StateOf(*crossing, 1), kExitOpen);
    EXPECT_EQ(StateOf(*crossing, 2), kExitOpen);
    EXPECT_EQ(StateOf(*crossing, 3), kExitOpen);
    EXPECT_EQ(StateOf(*crossing, 4), kExitRight);
}

// The two-lane side roads get a board on each lane, from the side's pool: the one on the lane that
// leaves the crossing turned to face the same way as the other. They stand within 600 units, stay when
// the car jumps beyond 900 and go when it next is between 600 and 900.
TEST_F(BlockedRoadsTest, BoardsStandNearTheCrossingAndGoBetween600And900) {
    Leg({-200.0f, 0.0f, 0.0f, 1.0f}, {200.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(roads.BuildEntries());
    roads.CreatePool(&left.object, &right.object);
    BlckRds::Entry& entry = roads.entries.at(0);

    roads.UpdateProximity({-700.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(entry.hidden);
    EXPECT_EQ(roads.GetCount(), 0);
    roads.UpdateProximity({-590.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_FALSE(entry.hidden);
    EXPECT_FLOAT_EQ(entry.distance2, 590.0f * 590.0f);
    ASSERT_EQ(Boards(entry), 4);
    EXPECT_EQ(roads.GetCount(), 4) << "each board standing is in the actor table";
    int32_t fromLeft = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const Entity* board = entry.slots[i];
        const bool north = board->templ == &left.object;  // the north arm leaves on the left
        fromLeft += north ? 1 : 0;
        const qvMathMatrix m = board->GetWorldMatrix();
        // On the side road's lanes where it meets the crossing, facing along the road towards it.
        EXPECT_NEAR(std::fabs(m.row[3].x), 1.75f, 0.3f) << i;
        EXPECT_NEAR(std::fabs(m.row[3].z), 0.0f, 1.0f) << i;
        EXPECT_NEAR(m.row[2].z, north ? -1.0f : 1.0f, 0.01f) << i;
    }
    EXPECT_EQ(fromLeft, 2) << "the north arm's two boards are left boards";
    EXPECT_NE(entry.slots[0]->GetWorldMatrix().row[3].x, entry.slots[1]->GetWorldMatrix().row[3].x)
        << "one board a lane";

    roads.UpdateProximity({5000.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_FALSE(entry.hidden) << "a jump beyond 900 leaves the boards";
    EXPECT_EQ(Boards(entry), 4);
    roads.UpdateProximity({0.0f, 0.0f, 899.0f, 1.0f});
    EXPECT_TRUE(entry.hidden);
    EXPECT_EQ(Boards(entry), 0);
    EXPECT_EQ(roads.GetCount(), 0);
    roads.UpdateProximity({0.0f, 0.0f, 10.0f, 1.0f});
    EXPECT_EQ(Boards(entry), 4) << "the boards come back from the pool";
    roads.Leave();
    EXPECT_EQ(roads.GetCount(), 0);
    EXPECT_EQ(Boards(entry), 0);
}

// Eight exits of six lanes ask for 48 boards: the crossing takes 32. Four such crossings of one side
// empty its pool of 100; the other side's pool is untouched.
TEST_F(BlockedRoadsTest, ACrossingHolds32BoardsAndASide100) {
    roads.CreatePool(&left.object, &right.object);
    roads.active = roads.enabled = true;
    for (int32_t i = 0; i < 4; ++i) {
        roads.entries.push_back(WideEntry(kExitLeft));
    }
    roads.entries.push_back(WideEntry(kExitRight));
    roads.UpdateProximity({0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Boards(roads.entries[0]), kBlockedSlots);
    EXPECT_EQ(Boards(roads.entries[1]), kBlockedSlots);
    EXPECT_EQ(Boards(roads.entries[2]), kBlockedSlots);
    EXPECT_EQ(Boards(roads.entries[3]), kBlockedPoolPerSide - 3 * kBlockedSlots);
    EXPECT_EQ(Boards(roads.entries[4]), kBlockedSlots);
    EXPECT_EQ(roads.GetCount(), kBlockedPoolPerSide + kBlockedSlots);
}

TEST_F(BlockedRoadsTest, ExitsOfACrossingAreItsRoadsEnds) {
    CRoadPos exits[kBlockedExits];
    ASSERT_EQ(BlckRds::CrossingExits(graph->GetJunction(1), exits), 4);
    for (int32_t i = 0; i < 4; ++i) {
        const CRoad* road = exits[i].road;
        ASSERT_NE(road, nullptr);
        const bool endsHere = road->GetJunction(1) == graph->GetJunction(1);
        EXPECT_EQ(exits[i].direction, endsHere ? 1 : 0) << road->GetId();
        EXPECT_EQ(exits[i].segment, endsHere ? 2 : 0) << road->GetId();
        EXPECT_FLOAT_EQ(exits[i].t, 1.0f);
        const qvMathVec at = exits[i].GetOffsetPoint(0.0f, 0.0f);
        EXPECT_NEAR(at.x, 0.0f, 0.01f) << "every exit's place is the crossing";
        EXPECT_NEAR(at.z, 0.0f, 0.01f);
    }
    EXPECT_EQ(BlckRds::CrossingExits(nullptr, exits), 0);
}

}  // namespace

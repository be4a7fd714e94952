// Route search and routes on small networks: end links, turning back, turn and road costs, the
// side rule of junction pairs, pool limits, and the route list operations.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "RoadTestFixture.h"
#include "qvDebug/qvDebug.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDebugDraw.h"
#include "world/RoadPlayerAccess.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace {

RoadWriterRoad R(int32_t id, int32_t j0, int32_t j1, RoadWriterVec a, RoadWriterVec b, int8_t code0, int8_t code1,
                 int32_t segments = 4) {
    RoadWriterRoad r = MakeRoad(id, j0, j1, {MakeStraightPart(a, b, segments, 1)});
    r.exitCodes[0] = code0;
    r.exitCodes[1] = code1;
    return r;
}

// J1 -r1- J2 -r2- J3 along +x (200 each), r3 from J2 north to J4, r4 from J3 back to J4.
// Headings at J2: r1 180, r2 0, r3 90.
RoadNetworkDesc Tee() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {200, 0, 0}, {1, 2, 3}),
                   MakeJunction(3, {400, 0, 0}, {2, 4}), MakeJunction(4, {200, 0, 200}, {3, 4})};
    d.roads = {R(1, 1, 2, {0, 0, 0}, {200, 0, 0}, 0, 8), R(2, 2, 3, {200, 0, 0}, {400, 0, 0}, 0, 8),
               R(3, 2, 4, {200, 0, 0}, {200, 0, 200}, 4, 12), R(4, 3, 4, {400, 0, 0}, {200, 0, 200}, 6, 14)};
    return d;
}

class RouteTest : public RoadNetworkFixture {
protected:
    void SetUp() override {
        RoadNetworkFixture::SetUp();
        savedPool = CRoutePool::GetGlobal();
        savedSearch = CRouteSearch::GetGlobal();
        pool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&pool);
        CRoutePool::SetGlobal(&pool);
        CRouteSearch::SetGlobal(&search);
    }
    void TearDown() override {
        search.Reset();
        CRoutePool::SetGlobal(savedPool);
        CRouteSearch::SetGlobal(savedSearch);
        RoadNetworkFixture::TearDown();
    }
    CRoadPos At(int32_t road, float u, int32_t direction) {
        CRoadPos pos;
        CRoad::UToSegmentPos(Road(road)->GetData(), u, &pos);
        pos.SetDirection(direction, true);
        return pos;
    }
    int32_t RunSearch(const CRoadPos& from, const CRoadPos& to) {
        search.Reset();
        search.SetStart(from, 0);
        search.SetGoal(to);
        return search.Run();
    }

    CRoutePool pool;
    CRouteSearch search;
    CRoutePool* savedPool = nullptr;
    CRouteSearch* savedSearch = nullptr;
};

TEST_F(RouteTest, SameRoadGoalAheadIsLinkedWithoutJunctions) {
    ASSERT_TRUE(Bind(Tee()));
    ASSERT_EQ(RunSearch(At(1, 0.25f, 1), At(1, 0.75f, 1)), kRouteFound);
    const CRouteSearchNode* goal = search.GetCurrent();
    ASSERT_NE(goal, nullptr);
    ASSERT_NE(goal->parent, nullptr);
    EXPECT_EQ(goal->parent->junctionId, kRouteStartEnd);
    EXPECT_EQ(goal->g, 100);
}

TEST_F(RouteTest, GoalBehindOnTheSameRoadIsLinkedWithoutPenalty) {
    ASSERT_TRUE(Bind(Tee()));
    search.startHeading = 1;
    ASSERT_EQ(RunSearch(At(1, 0.75f, 1), At(1, 0.25f, 1)), kRouteFound);
    EXPECT_EQ(search.GetCurrent()->g, 100);
    EXPECT_EQ(search.GetCurrent()->parent->junctionId, kRouteStartEnd);
}

TEST_F(RouteTest, TurningBackAtTheStartCostsMoreOrIsClosed) {
    ASSERT_TRUE(Bind(Tee()));
    // Start on r2 heading for J3, goal on r1: back through J2 or round through the dead end at J3.
    const CRoadPos start = At(2, 0.25f, 1), goal = At(1, 0.5f, 1);
    search.startHeading = 0;
    ASSERT_EQ(RunSearch(start, goal), kRouteFound);
    const int32_t plain = search.GetCurrent()->g;
    EXPECT_EQ(plain, 50 + 100);  // 50 back to J2, straight on, 100 along r1
    search.startHeading = 1;
    ASSERT_EQ(RunSearch(start, goal), kRouteFound);
    EXPECT_EQ(search.GetCurrent()->g, plain + kRouteTurnBackPenalty);
    search.turningBackAllowed = 0;
    ASSERT_EQ(RunSearch(start, goal), kRouteFound);
    // The only ways lead through the junction ahead.
    bool throughAhead = false;
    for (const CRouteSearchNode* n = search.GetCurrent(); n; n = n->parent) {
        throughAhead = throughAhead || n->junctionId == 3;
    }
    EXPECT_TRUE(throughAhead);
    EXPECT_GT(search.GetCurrent()->g, plain + kRouteTurnBackPenalty);
}

TEST_F(RouteTest, TurnAndRoadCosts) {
    EXPECT_EQ(CRouteSearch::TurnCostForAngles(180.0f, 0.0f), 0);
    EXPECT_EQ(CRouteSearch::TurnCostForAngles(180.0f, 90.0f), 50);
    EXPECT_EQ(CRouteSearch::TurnCostForAngles(90.0f, 90.0f), 100);

    RoadNetworkDesc d = Tee();
    d.roads[1].cost = 255;
    d.roads[1].length = 300;  // the stored length counts, not the shape's
    ASSERT_TRUE(Bind(d));
    EXPECT_EQ(search.GetRoadCost(Road(2), graph->GetJunction(2), graph->GetJunction(3)), (300 * 383) / 256);
    EXPECT_EQ(search.GetRoadCost(Road(1), graph->GetJunction(1), graph->GetJunction(2)), 200);
    EXPECT_EQ(search.GetRoadCost(Road(1), graph->GetJunction(2), graph->GetJunction(3)), -1);  // does not join them
    // A right angle at J2 adds 50 to the way into r3.
    ASSERT_EQ(RunSearch(At(1, 0.25f, 1), At(3, 0.5f, 1)), kRouteFound);
    EXPECT_EQ(search.GetCurrent()->g, 150 + 50 + 100);
}

TEST_F(RouteTest, OneWayRoadIsClosedAgainstItsDirection) {
    RoadNetworkDesc d = Tee();
    d.roads[1].travel[0] = 0;  // r2 cannot be driven towards J2
    ASSERT_TRUE(Bind(d));
    search.ignoreDirections = 0;
    EXPECT_EQ(search.GetRoadCost(Road(2), graph->GetJunction(3), graph->GetJunction(2)), -1);
    EXPECT_EQ(search.GetRoadCost(Road(2), graph->GetJunction(2), graph->GetJunction(3)), 200);
    search.ignoreDirections = 1;
    EXPECT_EQ(search.GetRoadCost(Road(2), graph->GetJunction(3), graph->GetJunction(2)), 200);
}

TEST_F(RouteTest, DeadEndRoadsOfOneJunctionGetDifferentExits) {
    RoadNetworkDesc d;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1, 2})};
    d.roads = {R(1, 1, 0, {0, 0, 0}, {100, 0, 0}, 0, 0), R(2, 1, 0, {0, 0, 0}, {0, 0, 100}, 4, 0)};
    ASSERT_TRUE(Bind(d));
    ASSERT_EQ(RunSearch(At(1, 0.5f, 0), At(2, 0.5f, 1)), kRouteFound);
    EXPECT_EQ(search.GetStartEnd().extraExit[0], 1);
    EXPECT_EQ(search.GetStartEnd().exitIndex[0], 2);
    EXPECT_EQ(search.GetGoalEnd().exitIndex[0], 3);
}

struct OpenListProbe : CRouteSearch {
    using CRouteSearch::InsertOpen;
    CRouteSearchNode* Head() const { return open; }
    void Drop() { open = nullptr; }
};

TEST(RouteOpenList, EqualCostsExpandTheNewestFirst) {
    OpenListProbe probe;
    CRouteSearchNode a, b, c;
    a.f = 10;
    b.f = 10;
    c.f = 5;
    probe.InsertOpen(&a);
    probe.InsertOpen(&b);
    probe.InsertOpen(&c);
    EXPECT_EQ(probe.Head(), &c);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next, &a);
    probe.Drop();
}

// A kind-2 pair J1 - J2 joined by road 1; road 2 leaves J1 south of the gate, road 3 north of it.
RoadNetworkDesc Pair() {
    RoadNetworkDesc d;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1, 2, 3}, 2), MakeJunction(2, {50, 0, 0}, {1}, 2),
                   MakeJunction(3, {0, 0, -100}, {2}), MakeJunction(4, {0, 0, 100}, {3})};
    d.junctions[0].hasOutline = true;
    d.junctions[0].outline.polygonA = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    d.junctions[0].outline.gate = {{-10, 0, 0}, {10, 0, 0}};
    d.roads = {R(1, 1, 2, {0, 0, 0}, {50, 0, 0}, 0, 8), R(2, 1, 3, {0, 0, -5}, {0, 0, -100}, 12, 4),
               R(3, 1, 4, {0, 0, 5}, {0, 0, 100}, 4, 12)};
    return d;
}

TEST_F(RouteTest, LeavingAPairOnTheOtherSideIsRefused) {
    ASSERT_TRUE(Bind(Pair()));
    const struct {
        int32_t side;
        int32_t slot;
        bool open;
        int32_t newSide;
    } cases[] = {{1, 1, false, 2}, {2, 1, true, 2}, {0, 1, true, 2}, {1, 2, true, 1}, {2, 2, false, 1}};
    for (const auto& c : cases) {
        CRouteSearchNode node;
        node.junctionId = 1;
        node.side = c.side;
        int32_t side = -1;
        const int32_t to = c.slot == 1 ? 3 : 4;
        const int32_t cost = search.GetEdgeCost(node, c.slot, to, &side);
        EXPECT_EQ(cost >= 0, c.open) << "side " << c.side << " slot " << c.slot;
        EXPECT_EQ(side, c.newSide) << "side " << c.side << " slot " << c.slot;
    }
    // Entering the pair is always allowed, whatever the side.
    for (int32_t s : {0, 1, 2}) {
        CRouteSearchNode node;
        node.junctionId = 3;
        node.side = s;
        int32_t side = -1;
        EXPECT_GE(search.GetEdgeCost(node, 0, 1, &side), 0) << s;
        EXPECT_EQ(side, 2);
    }
}

TEST_F(RouteTest, ExhaustedSearchPoolGivesOutOfNodes) {
    ASSERT_TRUE(Bind(MakeGridNetwork(40, 1)));
    CRoutePool small;
    small.Init(6, 8);
    search.SetPool(&small);
    EXPECT_EQ(RunSearch(At(1, 0.5f, 1), At(40, 0.5f, 1)), kRouteOutOfNodes);
    // The partial search keeps its nodes until the worker is reset.
    EXPECT_EQ(small.GetFreeSearchNodes(), 0);
    EXPECT_TRUE(search.GetOpen() || search.GetClosed());
    search.Reset();
    EXPECT_EQ(small.GetFreeSearchNodes(), 6);
    search.SetPool(&pool);
    EXPECT_EQ(RunSearch(At(1, 0.5f, 1), At(40, 0.5f, 1)), kRouteFound);
}

TEST_F(RouteTest, RouteAcrossAJunctionHasItsNodesAndLength) {
    ASSERT_TRUE(Bind(Tee()));
    CRoute route;
    route.SetStart(At(1, 0.25f, 1), 0);
    route.SetDestination(At(2, 0.5f, 1));
    ASSERT_EQ(route.Compute(true), kRouteStatusFound);
    EXPECT_EQ(route.status, kRouteStatusFound);
    EXPECT_EQ(route.nodeCount, 2);
    EXPECT_NEAR(route.length, 150 + 100, 1);
    EXPECT_EQ(route.first->entry.GetRoadId(), 1);
    EXPECT_EQ(route.first->exit.GetInner(), 0);
    EXPECT_EQ(route.first->entry.GetInner(), 1);
    EXPECT_EQ(route.last->entry.GetRoadId(), 2);
    EXPECT_EQ(route.last->entry.t, 0.0f);
    EXPECT_EQ(pool.GetFreeRouteNodes(), kRouteNodeCount - 2);
    route.ComputeBounds();
    EXPECT_NEAR(route.first->bounds[0], 50.0f, 0.01f);
    EXPECT_NEAR(route.first->bounds[2], 200.0f, 0.01f);
    route.Clear();
    EXPECT_EQ(pool.GetFreeRouteNodes(), kRouteNodeCount);
    EXPECT_EQ(route.status, kRouteStatusNone);
}

TEST_F(RouteTest, EndsNearTheRoadEndsSnap) {
    ASSERT_TRUE(Bind(Tee()));
    CRoute route;
    CRoadPos a = At(1, 0.5f, 1), b = At(2, 0.5f, 1);
    a.t = 0.0005f;
    b.t = 0.9995f;
    route.SetStart(a, 0);
    route.SetDestination(b);
    ASSERT_EQ(route.Compute(false), kRouteStatusFound);
    EXPECT_EQ(route.start.t, 0.0f);
    EXPECT_EQ(route.destination.t, 1.0f);
    route.Clear();
}

TEST_F(RouteTest, SameRoadRoutes) {
    ASSERT_TRUE(Bind(Tee()));
    CRoute route;
    route.SetStart(At(1, 0.5f, 1), 0);
    route.SetDestination(At(1, 0.5f, 1));
    ASSERT_EQ(route.Compute(true), kRouteStatusFound);
    EXPECT_EQ(route.nodeCount, 1);
    EXPECT_EQ(route.length, 0);
    route.SetStart(At(1, 0.75f, 1), 0);
    route.SetDestination(At(1, 0.25f, 1));
    ASSERT_EQ(route.Compute(true), kRouteStatusFound);
    EXPECT_EQ(route.nodeCount, 1);
    EXPECT_EQ(route.start.direction, 0);  // both reversed: the route runs against the start's direction
    EXPECT_EQ(route.destination.direction, 0);
    EXPECT_NEAR(route.length, 100, 1);
    route.Clear();
}

TEST_F(RouteTest, EndWithoutARoadStoresNoRoute) {
    ASSERT_TRUE(Bind(Tee()));
    CRoute route;
    route.SetStart(At(1, 0.5f, 1), 0);
    route.status = kRouteStatusFound;
    EXPECT_EQ(route.Compute(true), kRouteStatusNoRoute);
    EXPECT_EQ(route.status, kRouteStatusNoRoute);
}

TEST_F(RouteTest, AppendMergesTheJoiningNodesAndRemoveFirstShortens) {
    ASSERT_TRUE(Bind(Tee()));
    CRoute a, b;
    a.SetStart(At(1, 0.25f, 1), 0);
    a.SetDestination(At(2, 0.25f, 1));
    ASSERT_EQ(a.Compute(false), kRouteStatusFound);
    b.SetStart(At(2, 0.25f, 1), 0);
    b.SetDestination(At(2, 0.75f, 1));
    ASSERT_EQ(b.Compute(false), kRouteStatusFound);
    ASSERT_EQ(b.nodeCount, 1);
    const int32_t total = a.length + b.length;
    a.Append(b, true);
    EXPECT_EQ(a.nodeCount, 2);  // the last node of a and the only node of b became one
    EXPECT_EQ(a.length, total);
    EXPECT_NEAR(CRoad::SegmentPosToU(Road(2)->GetData(), CRouteNode::ToRoadPos(a.last->exit)), 0.75f, 1e-3f);
    EXPECT_EQ(b.first, nullptr);
    EXPECT_EQ(b.nodeCount, 0);
    EXPECT_EQ(pool.GetFreeRouteNodes(), kRouteNodeCount - 2);
    a.RemoveFirst();
    EXPECT_EQ(a.nodeCount, 1);
    EXPECT_NEAR(a.length, total - 150, 1);
    a.RemoveFirst();
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.last, nullptr);
    EXPECT_EQ(pool.GetFreeRouteNodes(), kRouteNodeCount);
}

TEST_F(RouteTest, PackedPositionsRefuseWhatTheyCannotHold) {
    ASSERT_TRUE(Bind(MakeGridNetwork(3, 1)));
    CPackedRoadPos packed;
    EXPECT_TRUE(CRouteNode::FromRoadPos(CRoadPos(Road(2), 0, 0, 0, 0.5f), &packed));
    EXPECT_EQ(packed.GetRoadId(), 2);
    EXPECT_EQ(packed.GetDirection(), 0);
    EXPECT_EQ(CRouteNode::ToRoadPos(packed).road, Road(2));
    EXPECT_FALSE(CRouteNode::FromRoadPos(CRoadPos(Road(2), 256, 0, 1, 0.5f), &packed));
    EXPECT_EQ(packed.word, 0);
    packed = CPackedRoadPos{};
    EXPECT_EQ(CRouteNode::ToRoadPos(packed).road, nullptr);
    packed.word = static_cast<uint16_t>(9 << 2);
    EXPECT_EQ(CRouteNode::ToRoadPos(packed).road, nullptr);  // out of range
}

TEST_F(RouteTest, RoadIdAboveThePackedRangeIsRefused) {
    ASSERT_TRUE(Bind(MakeGridNetwork(3, 1)));
    // A record claiming an id the packed form cannot hold.
    std::vector<uint8_t> record(kRoadRecordSize, 0);
    const int32_t id = kPackedRoadMaxId + 1;
    record[4] = static_cast<uint8_t>(id);
    record[5] = static_cast<uint8_t>(id >> 8);
    CRoad road;
    road.record = record.data();
    CPackedRoadPos packed;
    EXPECT_FALSE(CRouteNode::FromRoadPos(CRoadPos(&road, 0, 0, 1, 0.5f), &packed));
}

TEST_F(RouteTest, DistanceSearchFindsAFarEnoughJunction) {
    ASSERT_TRUE(Bind(MakeGridNetwork(10, 1)));
    CRouteDistanceSearch far;
    far.SetPool(&pool);
    far.SetDistance(250);
    far.SetStartFlags(false, true);
    far.SetStart(At(1, 0.5f, 1), 0);
    ASSERT_EQ(far.Run(), kRouteFound);
    // Junctions every 100 along x from 0: the first at 250 or more from x = 50 is at x = 300.
    EXPECT_EQ(far.GetCurrent()->junctionId, 4);
    far.Reset();
    EXPECT_EQ(pool.GetFreeSearchNodes(), kRouteSearchNodeCount);
}

// A start whose junctions the global graph no longer holds (another graph installed meanwhile): the
// junction reached has no estimate, and the search ends without a route rather than summing past the
// integer range.
TEST_F(RouteTest, ADistanceSearchWhoseJunctionsAreGoneEndsWithoutARoute) {
    ASSERT_TRUE(Bind(Tee()));
    CRouteDistanceSearch far;
    far.SetPool(&pool);
    far.SetDistance(100);
    far.SetStartFlags(false, true);
    far.SetStart(At(1, 0.75f, 1), 0);
    CRoadGraph* bound = CRoadGraph::GetGlobal();
    CRoadGraph empty;
    CRoadGraph::SetGlobal(&empty);
    EXPECT_EQ(far.Run(), kRouteNoRoute);
    CRoadGraph::SetGlobal(bound);
    far.Reset();
    EXPECT_EQ(pool.GetFreeSearchNodes(), kRouteSearchNodeCount);
}

// J0 -r1- J1, then two equal ways round a diamond, J1 -r2- J2 -r4- J4 and J1 -r3- J3 -r5- J4, and
// J4 -r6- J5 along +x. Every turn on either way is 45 degrees off straight, so both reach J4 at one cost.
RoadNetworkDesc Diamond() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {-100, 0, 0}, {1}),      MakeJunction(2, {0, 0, 0}, {1, 2, 3}),
                   MakeJunction(3, {100, 0, 100}, {2, 4}),  MakeJunction(4, {100, 0, -100}, {3, 5}),
                   MakeJunction(5, {200, 0, 0}, {4, 5, 6}), MakeJunction(6, {300, 0, 0}, {6})};
    d.roads = {R(1, 1, 2, {-100, 0, 0}, {0, 0, 0}, 0, 8),     R(2, 2, 3, {0, 0, 0}, {100, 0, 100}, 2, 10),
               R(3, 2, 4, {0, 0, 0}, {100, 0, -100}, 14, 6),  R(4, 3, 5, {100, 0, 100}, {200, 0, 0}, 14, 6),
               R(5, 4, 5, {100, 0, -100}, {200, 0, 0}, 2, 10), R(6, 5, 6, {200, 0, 0}, {300, 0, 0}, 0, 8)};
    return d;
}

// A junction reached again at the same cost keeps the parent that reached it first: only a strictly
// cheaper way replaces it.
TEST_F(RouteTest, AJunctionReachedAgainAtAnEqualCostKeepsItsFirstParent) {
    ASSERT_TRUE(Bind(Diamond()));
    ASSERT_EQ(RunSearch(At(1, 0.5f, 1), At(6, 0.5f, 1)), kRouteFound);
    const CRouteSearchNode* nodes[7] = {};
    int32_t order[7] = {};
    int32_t k = 0;
    for (const CRouteSearchNode* n = search.GetClosed(); n; n = n->next, ++k) {
        if (n->junctionId > 0 && n->junctionId < 7) {
            nodes[n->junctionId] = n;
            order[n->junctionId] = k;
        }
    }
    const CRouteSearchNode* top = nodes[3];
    const CRouteSearchNode* bottom = nodes[4];
    const CRouteSearchNode* meet = nodes[5];
    ASSERT_TRUE(top && bottom && meet) << "both ways and their meeting junction expanded";
    ASSERT_EQ(top->g, bottom->g) << "the two ways are not of one cost";
    // The closed list is newest first: the one further down was expanded first and reached J4 first.
    const CRouteSearchNode* first = order[3] > order[4] ? top : bottom;
    EXPECT_EQ(meet->parent, first);
}

// Roads the player may not drive: with the fourth option clear no start is seeded, the search gives
// 1 with no current node and borrows nothing from the pool; with it set the same ends are searched.
TEST_F(RouteTest, LockedRoadsGiveNoRouteAndBorrowNothingUnlessTheLocksAreIgnored) {
    ASSERT_TRUE(Bind(Tee()));
    RoadPlayerAccess access;
    access.isLockGroupUnlocked = [](int32_t) { return false; };
    RoadSetPlayerAccess(access);
    const struct {
        uint8_t ignoreLocks;
        int32_t result;
    } cases[] = {{0, kRouteNoRoute}, {1, kRouteFound}};
    for (const auto& c : cases) {
        search.skipUnlockTests = c.ignoreLocks;
        EXPECT_EQ(RunSearch(At(1, 0.5f, 1), At(2, 0.5f, 1)), c.result) << int{c.ignoreLocks};
        EXPECT_EQ(search.GetCurrent() != nullptr, c.result == kRouteFound) << int{c.ignoreLocks};
        if (c.result == kRouteNoRoute) {
            EXPECT_EQ(pool.GetFreeSearchNodes(), kRouteSearchNodeCount) << "nodes were borrowed";
        }
    }
    search.skipUnlockTests = 0;
    RoadSetPlayerAccess({});
}

// The radius worker: a radius of 0 takes the first junction out of the open list (the nearer of the
// two ends of the start's road when both directions are allowed); the directions of a request.
TEST_F(RouteTest, RadiusZeroTakesTheFirstJunctionAndARequestWithoutDirectionKeepsTheSwitches) {
    ASSERT_TRUE(Bind(Tee()));
    CRouteDistanceSearch radius;
    radius.SetPool(&pool);
    const struct {
        float u;
        bool behind, ahead;
        int32_t junction;
    } starts[] = {{0.25f, true, true, 1}, {0.75f, true, true, 2}, {0.25f, false, true, 2}, {0.75f, true, false, 1}};
    for (const auto& c : starts) {
        radius.Reset();
        radius.SetStartFlags(c.behind, c.ahead);
        radius.SetStart(At(1, c.u, 1), 0);
        radius.SetDistance(0);
        ASSERT_EQ(radius.Run(), kRouteFound) << c.u << c.behind << c.ahead;
        EXPECT_EQ(radius.GetCurrent()->junctionId, c.junction) << c.u << c.behind << c.ahead;
    }
    radius.Reset();

    const struct {
        bool leaving, approaching;
        bool leavingAfter, approachingAfter;
    } requests[] = {{false, false, true, true},  {true, false, true, false}, {false, false, true, false},
                    {false, true, false, true},  {false, false, false, true}, {true, true, true, true}};
    radius.SetStartFlags(true, true);  // as the AI service's start leaves them
    for (const auto& r : requests) {
        radius.RequestDirections(r.leaving, r.approaching);
        EXPECT_EQ(radius.IsLeaving(), r.leavingAfter) << r.leaving << r.approaching;
        EXPECT_EQ(radius.IsApproaching(), r.approachingAfter) << r.leaving << r.approaching;
    }
}

}  // namespace

namespace {

class LatticeRouteTest : public RouteTest {};

TEST_F(LatticeRouteTest, CornerToCornerTakesAShortestWay) {
    ASSERT_TRUE(Bind(MakeLatticeNetwork(8)));
    ASSERT_EQ(graph->GetRoadCount(), 2 * 8 * 7);
    CRoute route;
    route.SetStart(At(1, 0.5f, 1), 0);                         // heading east from (50, 0)
    route.SetDestination(At(graph->GetRoadCount(), 0.5f, 1));  // heading north at (700, 650)
    ASSERT_EQ(route.Compute(true), kRouteStatusFound);
    EXPECT_EQ(route.nodeCount, 14);
    EXPECT_NEAR(route.length, 1300, 1);
    route.Clear();
    EXPECT_EQ(pool.GetFreeRouteNodes(), kRouteNodeCount);
}

}  // namespace

namespace {

struct DrawnTriangle {
    qvMathVec corners[3];
    uint32_t colour = 0;
};

std::vector<DrawnTriangle>& Triangles() {
    static std::vector<DrawnTriangle> triangles;
    return triangles;
}

std::vector<std::string>& Printed() {
    static std::vector<std::string> lines;
    return lines;
}

int RecordText(qvDebug&, int32_t* x, int32_t* y, uint32_t*, const char* format, va_list args) {
    char text[128];
    vsnprintf(text, sizeof text, format, args);
    Printed().push_back(std::to_string(*x) + "," + std::to_string(*y) + " " + text);
    return 0;
}

// The search's debug view through recording drawers, with the world origin moved.
class RouteDebugTest : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        Triangles().clear();
        Printed().clear();
        RoadDebugDraw draw;
        draw.triangle = [](const qvMathVec& a, const qvMathVec& b, const qvMathVec& c, uint32_t colour, qvRenderBatch*) {
            Triangles().push_back({{a, b, c}, colour});
        };
        RoadSetDebugDraw(draw);
        savedText = qvDebugGetLibrary().textCallback;
        qvDebugGetLibrary().textCallback = &RecordText;
        GetWorldPosTracker().enabled = 1;
        GetWorldPosTracker().origin = {1000.0f, 0.0f, 2000.0f, 1.0f};
    }
    void TearDown() override {
        RoadSetDebugDraw({});
        qvDebugGetLibrary().textCallback = savedText;
        GetWorldPosTracker().enabled = 0;
        GetWorldPosTracker().origin = qvMathVec{};
        Triangles().clear();
        Printed().clear();
        RouteTest::TearDown();
    }
    static int32_t CountJunctionNodes(const CRouteSearchNode* node) {
        int32_t n = 0;
        for (; node; node = node->next) {
            n += node->junctionId > 0 ? 1 : 0;
        }
        return n;
    }
    qvDebugTextFn savedText = nullptr;
};

// The radius worker keeps its searches to itself: after a search it draws and prints nothing.
TEST_F(RouteDebugTest, TheRadiusWorkerDrawsNothing) {
    ASSERT_TRUE(Bind(Tee()));
    CRouteDistanceSearch radius;
    radius.SetPool(&pool);
    radius.SetStartFlags(true, true);
    radius.SetStart(At(1, 0.5f, 1), 0);
    radius.SetDistance(150);
    ASSERT_EQ(radius.Run(), kRouteFound);
    CRouteSearch& worker = radius;
    worker.DrawLastSearch(nullptr, 1.0f, 4.0f);
    EXPECT_TRUE(Triangles().empty());
    EXPECT_TRUE(Printed().empty());
    radius.Reset();
}

TEST_F(RouteDebugTest, EveryJunctionNodeIsATriangleAndThePathLengthIsPrinted) {
    ASSERT_TRUE(Bind(Tee()));
    search.DrawLastSearch(nullptr, 1.0f, 4.0f);
    EXPECT_TRUE(Triangles().empty());
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_EQ(Printed()[0], "10,400 path length: ?? meters");

    ASSERT_EQ(RunSearch(At(1, 0.5f, 1), At(4, 0.5f, 1)), kRouteFound);
    const int32_t open = CountJunctionNodes(search.GetOpen());
    const int32_t closed = CountJunctionNodes(search.GetClosed());
    ASSERT_GT(closed, 0);
    Printed().clear();
    search.DrawLastSearch(nullptr, 1.0f, 4.0f);
    ASSERT_EQ(static_cast<int32_t>(Triangles().size()), open + closed);
    int32_t red = 0, blue = 0;
    for (const DrawnTriangle& t : Triangles()) {
        red += t.colour == kRouteDebugOpenColour ? 1 : 0;
        blue += t.colour == kRouteDebugClosedColour ? 1 : 0;
    }
    EXPECT_EQ(red, open);
    EXPECT_EQ(blue, closed);
    // The first closed triangle is the closed list head's: at its junction minus the origin, lifted.
    const CRouteSearchNode* first = search.GetClosed();
    while (first && first->junctionId <= 0) {
        first = first->next;
    }
    ASSERT_NE(first, nullptr);
    const qvMathVec at = graph->GetJunction(first->junctionId)->GetPosition();
    const DrawnTriangle& t = Triangles()[static_cast<size_t>(open)];
    EXPECT_FLOAT_EQ(t.corners[0].x, at.x - 1000.0f);
    EXPECT_FLOAT_EQ(t.corners[0].y, at.y + 1.0f);
    EXPECT_FLOAT_EQ(t.corners[0].z, at.z - 2000.0f - 2.0f);
    EXPECT_FLOAT_EQ(t.corners[1].x, at.x - 1000.0f - 2.0f);
    EXPECT_FLOAT_EQ(t.corners[1].z, at.z - 2000.0f + 2.0f);
    EXPECT_FLOAT_EQ(t.corners[2].x, at.x - 1000.0f + 2.0f);
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_EQ(Printed()[0], "10,400 path length: " + std::to_string(search.GetCurrent()->f) + " meters");
}

}  // namespace

// Nearest-road search: knot iteration, projection, orientation, the level rule, the grid's candidate
// list and its fallback, and the game modes' road queries.

#include <gtest/gtest.h>

#include <cmath>

#include "RoadTestFixture.h"
#include "flash/GM_GME.h"
#include "hud/GMMap.h"
#include "qvFile/qvXtea.h"
#include "qvMath/qvMathBezier.h"
#include "world/RoadSearch.h"

namespace {

qvMathMatrix FrameAt(float x, float y, float z, float forwardX = 0.0f, float forwardZ = 1.0f) {
    qvMathMatrix m{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    m.row[2] = {forwardX, 0.0f, forwardZ, 0.0f};
    m.row[3] = {x, y, z, 1.0f};
    return m;
}

// Road 1 from (0, 0, 0) to (200, 0, 0), four segments.
RoadNetworkDesc OneStraightRoad() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {200, 0, 0}, {1})};
    d.roads = {MakeRoad(1, 1, 2, {MakeStraightPart({0, 0, 0}, {200, 0, 0}, 4, 1)})};
    return d;
}

class RoadSearchTest : public RoadNetworkFixture {};

TEST(RoadBezierClosest, FindsTheFootAndRefusesPointsBeyondTheEnds) {
    qvMathBezier curve;
    curve.p[0] = {0, 0, 0, 1};
    curve.p[1] = {10, 0, 0, 1};
    curve.p[2] = {20, 0, 0, 1};
    curve.p[3] = {30, 0, 0, 1};
    float t = -1.0f;
    qvMathVec point;
    EXPECT_TRUE(qvMathBezierClosest(curve, {12, 5, 3, 1}, 0.5f, 10, 0.01f, &t, &point));
    EXPECT_NEAR(t, 0.4f, 0.01f);
    EXPECT_NEAR(point.x, 12.0f, 0.3f);
    EXPECT_FALSE(qvMathBezierClosest(curve, {45, 0, 0, 1}, 0.5f, 10, 0.01f, &t, &point));
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(point.x, 30.0f);
    EXPECT_FALSE(qvMathBezierClosest(curve, {-8, 0, 2, 1}, 0.5f, 10, 0.01f, &t, &point));
    EXPECT_EQ(t, 0.0f);
}

TEST_F(RoadSearchTest, KnotIterationCrossesParts) {
    RoadNetworkDesc d = OneStraightRoad();
    d.roads[0].parts = {MakeStraightPart({0, 0, 0}, {100, 0, 0}, 2, 1), MakeStraightPart({100, 0, 0}, {200, 0, 0}, 1, 1)};
    ASSERT_TRUE(Bind(d));
    CRoadKnotIter it(Road(1), 0, 0, 1);
    std::vector<float> xs;
    do {
        xs.push_back(it.GetPoint().x);
    } while (it.Next(false));
    EXPECT_EQ(xs, (std::vector<float>{0, 50, 100, 100, 200}));
    EXPECT_TRUE(it.IsLastKnotOfRoad());
    CRoadKnotIter back;
    back.AtRoadEnd(Road(1), 0);
    EXPECT_EQ(back.GetPoint().x, 200.0f);
    EXPECT_TRUE(back.IsFirstKnotOfRoad());
    EXPECT_FLOAT_EQ(back.GetTangent().x, -1.0f);
    CRoadPos segment;
    ASSERT_TRUE(back.GetSegmentPos(true, &segment));
    EXPECT_EQ(segment.part, 1);
    EXPECT_EQ(segment.direction, 0);
    EXPECT_FALSE(back.GetSegmentPos(false, &segment));
}

TEST_F(RoadSearchTest, FacingAgainstTheRoadTurnsTheResultRound) {
    ASSERT_TRUE(Bind(OneStraightRoad()));
    CRoadData* data = Road(1)->GetData();
    CRoadPos along, against;
    qvMathMatrix frame;
    ASSERT_TRUE(CRoad::FindNearestPosition(data, FrameAt(60, 0, 3, 1, 0), &along, &frame, false));
    ASSERT_TRUE(CRoad::FindNearestPosition(data, FrameAt(60, 0, 3, -1, 0), &against, nullptr, false));
    EXPECT_EQ(along.direction, 1);
    EXPECT_EQ(against.direction, 0);
    EXPECT_EQ(along.segment, against.segment);
    EXPECT_NEAR(against.t, 1.0f - along.t, 1e-6f);
    EXPECT_NEAR(frame.row[3].x, 60.0f, 0.5f);
    EXPECT_NEAR(frame.row[2].x, 1.0f, 1e-4f);
    EXPECT_NEAR(frame.row[1].y, 1.0f, 1e-4f);
}

TEST_F(RoadSearchTest, DeadEndProjectsOnItsEndKnot) {
    ASSERT_TRUE(Bind(OneStraightRoad()));
    CRoadPos pos;
    qvMathMatrix frame;
    ASSERT_TRUE(CRoad::FindNearestPosition(Road(1)->GetData(), FrameAt(260, 0, 5, 1, 0), &pos, &frame, false));
    EXPECT_EQ(pos.part, 0);
    EXPECT_EQ(pos.segment, 3);
    EXPECT_EQ(pos.t, 1.0f);
    EXPECT_FLOAT_EQ(frame.row[3].x, 200.0f);
    EXPECT_NEAR(frame.row[2].x, 1.0f, 1e-5f);
}

TEST_F(RoadSearchTest, LevelRoadBelowABridgeWins) {
    // One road: a level stretch, then a ramp that comes back 4 units above the level stretch.
    RoadNetworkDesc d = OneStraightRoad();
    d.roads[0].parts = {MakeStraightPart({0, 0, 0}, {100, 0, 0}, 5, 1), MakeStraightPart({100, 0, 0}, {100, 4, 40}, 1, 1),
                        MakeStraightPart({100, 4, 40}, {50, 4, -40}, 2, 1)};
    ASSERT_TRUE(Bind(d));
    // 3 under the bridge's knot at (75, 4, 0), 1 above the level road; its knots are 5 away.
    CRoadPos pos;
    qvMathMatrix frame;
    ASSERT_TRUE(CRoad::FindNearestPosition(Road(1)->GetData(), FrameAt(75, 1, 0, 1, 0), &pos, &frame, false));
    EXPECT_EQ(pos.part, 0);
    EXPECT_NEAR(frame.row[3].y, 0.0f, 1e-4f);
    EXPECT_NEAR(frame.row[3].x, 75.0f, 0.5f);
    // Without a knot on its level the nearest knot is refined, on the bridge.
    ASSERT_TRUE(CRoad::FindNearestPosition(Road(1)->GetData(), FrameAt(75, 7, 0, 1, 0), &pos, &frame, false));
    EXPECT_EQ(pos.part, 2);
}

// From a U the position stood at lately, the search walks on while the projection leaves through a
// segment's end, to the nearest point of the segment that holds it (the knot of a corner from outside
// it), facing the frame; it gives up past the road's ends or its steps.
TEST_F(RoadSearchTest, TheSearchFromARecentPlaceWalksToTheNearestPoint) {
    // 100 units east in two segments, then 100 units south (+z) in two: a right-angled corner at (100, 0, 0).
    RoadNetworkDesc d = OneStraightRoad();
    d.roads[0].parts = {MakeStraightPart({0, 0, 0}, {100, 0, 0}, 2, 1), MakeStraightPart({100, 0, 0}, {100, 0, 100}, 2, 1)};
    ASSERT_TRUE(Bind(d));
    CRoadData* data = Road(1)->GetData();
    ASSERT_NE(data, nullptr);
    ASSERT_NEAR(data->GetTotalLength(), 200.0f, 0.5f);
    struct Case {
        const char* name;
        float u;
        qvMathMatrix frame;
        int32_t steps;
        bool found;
        float x, z;  // the nearest point
        int32_t direction;
    };
    const Case cases[] = {
        {"on the segment at U", 0.15f, FrameAt(30, 0, 4, 1, 0), 4, true, 30, 0, 1},
        {"a segment on", 0.05f, FrameAt(80, 0, 3, 1, 0), 4, true, 80, 0, 1},
        {"into the next part", 0.45f, FrameAt(103, 0, 60, 0, 1), 4, true, 100, 60, 1},
        {"back a segment", 0.8f, FrameAt(97, 0, 10, 0, 1), 4, true, 100, 10, 1},
        {"facing against the road", 0.6f, FrameAt(103, 0, 30, 0, -1), 4, true, 100, 30, 0},
        {"outside the corner: its knot", 0.4f, FrameAt(106, 0, -6, 1, 0), 4, true, 100, 0, 1},
        {"past the road's end", 0.9f, FrameAt(100, 0, 130, 0, 1), 4, false, 0, 0, 0},
        {"before the road's start", 0.1f, FrameAt(-20, 0, 2, 1, 0), 4, false, 0, 0, 0},
        {"three segments on", 0.0f, FrameAt(103, 0, 90, 0, 1), 4, true, 100, 90, 1},
        {"beyond the steps", 0.0f, FrameAt(103, 0, 90, 0, 1), 2, false, 0, 0, 0},
        {"a U off the road", 1.5f, FrameAt(30, 0, 4, 1, 0), 4, false, 0, 0, 0},
        {"a U not a number", std::nanf(""), FrameAt(30, 0, 4, 1, 0), 4, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoadPos pos;
        qvMathVec point{};
        float u = -1.0f;
        ASSERT_EQ(RoadFindNearestPositionFrom(data, c.u, c.frame, c.steps, &pos, &point, &u), c.found);
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(pos.road, Road(1));
        EXPECT_EQ(pos.direction, c.direction);
        EXPECT_NEAR(point.x, c.x, 0.01f);
        EXPECT_NEAR(point.z, c.z, 0.01f);
        EXPECT_NEAR(CRoad::SegmentPosToU(data, pos), (c.x + c.z) / 200.0f, 1e-4f);
        EXPECT_NEAR(u, CRoad::SegmentPosToU(data, pos), 1e-6f);
        const qvMathVec at = pos.GetOffsetPoint(0.0f, 0.0f);
        EXPECT_NEAR(at.x, c.x, 0.01f);
        EXPECT_NEAR(at.z, c.z, 0.01f);
    }
    // Where the full search finds the same segment, both give one position.
    CRoadPos local, full;
    qvMathVec point{};
    ASSERT_TRUE(RoadFindNearestPositionFrom(data, 0.1f, FrameAt(33, 0, -2, -1, 0), 4, &local, &point));
    ASSERT_TRUE(CRoad::FindNearestPosition(data, FrameAt(33, 0, -2, -1, 0), &full, nullptr, false));
    EXPECT_EQ(local.part, full.part);
    EXPECT_EQ(local.segment, full.segment);
    EXPECT_EQ(local.direction, full.direction);
    EXPECT_NEAR(local.t, full.t, 1e-3f);
    EXPECT_FALSE(RoadFindNearestPositionFrom(nullptr, 0.5f, FrameAt(30, 0, 4), 4, nullptr, nullptr));
}

TEST_F(RoadSearchTest, EmptyNetworkHasNoNearestRoad) {
    RoadNetworkDesc d;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    ASSERT_TRUE(Bind(d));
    EXPECT_EQ(graph->FindNearestRoad(FrameAt(0, 0, 0), true), nullptr);
    EXPECT_EQ(graph->LocatePosition({0, 0, 0, 1}, true), nullptr);
}

// Roads 1..n side by side along x at z = 10 i, 100 long.
RoadNetworkDesc ParallelRoads(int32_t n) {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    for (int32_t i = 1; i <= n; ++i) {
        const float z = 10.0f * static_cast<float>(i);
        d.junctions.push_back(MakeJunction(2 * i - 1, {0, 0, z}, {i}));
        d.junctions.push_back(MakeJunction(2 * i, {100, 0, z}, {i}));
        d.roads.push_back(MakeRoad(i, 2 * i - 1, 2 * i, {MakeStraightPart({0, 0, z}, {100, 0, z}, 2, 1)}));
    }
    return d;
}

// Of ten roads, the two with the farthest knots are no candidates; among the candidates, a road whose
// box lies farther than the nearest knot's road's exact distance cannot win and is not projected.
TEST_F(RoadSearchTest, OnlyTheEightNearestRoadsAreProjected) {
    ASSERT_TRUE(Bind(ParallelRoads(10)));
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(1));
    EXPECT_NE(Road(1)->data, nullptr);
    for (int32_t id = 2; id <= 10; ++id) {
        EXPECT_EQ(Road(id)->data, nullptr) << id;
    }
    // Half way between roads 4 and 5: both are projected, road 3 beyond them is not.
    EXPECT_EQ(graph->LocatePosition({50, 0, 45, 1}, true), Road(5));
    EXPECT_NE(Road(4)->data, nullptr);
    EXPECT_EQ(Road(3)->data, nullptr);
}

// A road passing a unit from (50, 0, 12) whose knots lie 400 away, beside `parallel` parallel roads.
RoadNetworkDesc ParallelRoadsAndAFarKnottedRoad(int32_t parallel) {
    RoadNetworkDesc d = ParallelRoads(parallel);
    const int32_t id = parallel + 1;
    d.junctions.push_back(MakeJunction(2 * id - 1, {-350, 0, 13}, {id}));
    d.junctions.push_back(MakeJunction(2 * id, {450, 0, 13}, {id}));
    d.roads.push_back(MakeRoad(id, 2 * id - 1, 2 * id, {MakeStraightPart({-350, 0, 13}, {450, 0, 13}, 1, 1)}));
    return d;
}

// Behind eight roads with nearer knots, the road passing nearest is no candidate: the nearest
// candidate wins and the far-knotted road is never projected.
TEST_F(RoadSearchTest, ARoadBeyondTheEightNearestKnotsIsNotACandidate) {
    ASSERT_TRUE(Bind(ParallelRoadsAndAFarKnottedRoad(8)));
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(1));
    EXPECT_EQ(Road(9)->data, nullptr);
}

// With seven others it is a candidate and, a unit away, wins.
TEST_F(RoadSearchTest, AFarKnottedRoadAmongTheEightWinsByItsCurve) {
    ASSERT_TRUE(Bind(ParallelRoadsAndAFarKnottedRoad(7)));
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(8));
}

TEST_F(RoadSearchTest, PositionFarFromEveryKnotFallsBackToTheFullScan) {
    ASSERT_TRUE(Bind(ParallelRoads(3)));
    graph->locateRadius = 20.0f;
    EXPECT_EQ(graph->LocatePosition({50, 0, 200, 1}, true), Road(3));
    EXPECT_EQ(Road(1)->data, nullptr);  // nothing was projected
    EXPECT_EQ(graph->LocatePosition({50, 0, 200, 1}, false), nullptr);  // nothing opened for the player
}

TEST_F(RoadSearchTest, GridCellIndexesClamp) {
    ASSERT_TRUE(Bind(ParallelRoads(3)));
    const CRoadGrid& grid = graph->GetGrid();
    int32_t ix = -1, iz = -1;
    ASSERT_TRUE(grid.GetCellIndex({-50, 0, 1e6f, 1}, &ix, &iz));
    EXPECT_EQ(ix, 0);
    EXPECT_EQ(iz, grid.GetCountZ() - 1);
    const qvMathVec centre = grid.GetCellCentre(0, 0);
    EXPECT_FLOAT_EQ(centre.x, grid.GetSizeX() * 0.5f);
    EXPECT_TRUE(Road(1)->IsPointNear({50, 0, 15, 1}));
    EXPECT_FALSE(Road(1)->IsPointNear({50, 0, 25, 1}));
}

// A grid held in memory replaces the level's: all its cells empty, the search falls back to the full
// scan; a cell set to list road 2 only makes road 2 the only candidate, even beside the nearer road 1.
TEST_F(RoadSearchTest, AGridInMemoryIsTheOneTheSearchReads) {
    ASSERT_TRUE(Bind(ParallelRoads(3)));
    CRoadGrid* grid = graph->CreateGrid(100.0f, 100.0f, 2, 3);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(&graph->GetGrid(), grid);
    EXPECT_FLOAT_EQ(grid->GetSizeX(), 100.0f);
    EXPECT_EQ(grid->GetCountX(), 2);
    EXPECT_EQ(grid->GetCountZ(), 3);
    EXPECT_EQ(grid->GetCellEntryCount(1, 2), 0);
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(1));
    EXPECT_EQ(Road(1)->data, nullptr) << "no cell listed anything: the full scan";

    const CRoadGrid::StoredEntry road2[] = {{2, 0}};
    ASSERT_TRUE(grid->SetCell(0, 0, road2, 1));
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(2));
    EXPECT_EQ(Road(1)->data, nullptr);
    EXPECT_NE(Road(2)->data, nullptr);

    // Setting a cell again replaces its entries; other cells stay as they were.
    const CRoadGrid::StoredEntry entries[] = {{3, 0}, {1, 0}, {77, 0}, {1, 5}};
    ASSERT_TRUE(grid->SetCell(0, 0, entries, 4));
    ASSERT_TRUE(grid->SetCell(1, 2, road2, 1));
    EXPECT_EQ(grid->GetCellEntryCount(0, 0), 4);
    EXPECT_EQ(grid->GetCellEntry(0, 0, 0).road, Road(3));
    EXPECT_EQ(grid->GetCellEntry(0, 0, 1).road, Road(1));
    EXPECT_EQ(grid->GetCellEntry(0, 0, 2).road, nullptr) << "an id that names no road";
    EXPECT_EQ(grid->GetCellEntry(0, 0, 3).road, nullptr) << "a part the road does not have";
    EXPECT_EQ(grid->GetCellEntry(1, 2, 0).road, Road(2));
    EXPECT_EQ(grid->GetCellEntryCount(0, 1), 0);
    EXPECT_EQ(graph->LocatePosition({50, 0, 12, 1}, true), Road(1));

    // Refused: outside the grid, a negative count, sizes or counts that make no grid.
    EXPECT_FALSE(grid->SetCell(2, 0, road2, 1));
    EXPECT_FALSE(grid->SetCell(0, -1, road2, 1));
    EXPECT_FALSE(grid->SetCell(0, 0, road2, -1));
    EXPECT_EQ(grid->GetCellEntryCount(0, 0), 4);
    EXPECT_EQ(graph->CreateGrid(0.0f, 100.0f, 2, 2), nullptr);
    EXPECT_EQ(graph->CreateGrid(100.0f, 100.0f, -1, 2), nullptr);
    EXPECT_EQ(graph->CreateGrid(100.0f, 100.0f, 1 << 16, 1 << 16), nullptr);
}

// A mask block for road 1 with part 0 opened (bit set) or not.
std::vector<uint8_t> PartMask(bool opened) {
    std::vector<uint8_t> mask(8 * 4, 0);
    for (int32_t block = 0; block < 4; ++block) {
        uint8_t plain[8] = {};
        if (opened && block == 1) {
            plain[0] = 1;
        }
        qvXteaEncipherBlock(plain, kXteaValueKey, mask.data() + 8 * block);
    }
    return mask;
}

std::vector<uint8_t> g_mask;

TEST_F(RoadSearchTest, MapQueryTellsWhetherThePartIsOpened) {
    ASSERT_TRUE(Bind(OneStraightRoad()));
    qvMathMatrix frame;
    for (bool opened : {false, true}) {
        g_mask = PartMask(opened);
        RoadSetPlayerAccess({nullptr, [] { return static_cast<const uint8_t*>(g_mask.data()); }, 4});
        EXPECT_EQ(GMMap::FindRoadPosition({80, 0, 4, 1}, &frame, 0, 0, true), opened ? 2 : 1);
        EXPECT_EQ(RoadIsDiscoveredByPlayer(Road(1)), opened);
        EXPECT_NEAR(frame.row[3].x, 80.0f, 0.5f);
        EXPECT_NEAR(frame.row[3].z, 0.0f, 1e-3f);
    }
    // A mask of one block has none for road 1: nothing is read past it, and no part is opened.
    RoadSetPlayerAccess({nullptr, [] { return static_cast<const uint8_t*>(g_mask.data()); }, 1});
    EXPECT_FALSE(RoadIsPartOpenedForPlayer(Road(1), 0));
    EXPECT_FALSE(RoadIsDiscoveredByPlayer(Road(1)));
    EXPECT_EQ(GMMap::FindRoadPosition({80, 0, 4000, 1}, &frame, 0, 0, false), 0);
    EXPECT_EQ(frame.row[3].z, 4000.0f);
    EXPECT_EQ(frame.row[0].x, 1.0f);
}

TEST_F(RoadSearchTest, EditorQuerySnapsToTheRoad) {
    ASSERT_TRUE(Bind(OneStraightRoad()));
    GMERoadRecord record;
    const CRoadProfile* profile = nullptr;
    float distance2 = 0.0f;
    ASSERT_TRUE(GM_GME::FindRoadPosition({30, 2, 3, 1}, &record, &profile, &distance2, true));
    EXPECT_EQ(record.pos.road, Road(1));
    EXPECT_EQ(record.t, record.pos.t);
    EXPECT_EQ(profile, graph->GetProfile(1));
    EXPECT_NEAR(distance2, 9.0f, 0.5f);
}

}  // namespace

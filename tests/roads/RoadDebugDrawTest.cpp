// The road network's debug views: a road's knots, curves and marks, and a junction's outline, drawn
// through recording drawers with the world origin moved, so every point must have it taken off.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RoadTestFixture.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDebugDraw.h"

namespace {

// One recorded line, with its points as the drawer received them, the world origin already taken
// off.
struct DrawnLine {
    qvMathVec a;
    qvMathVec b;
    uint32_t colour = 0;
};

// The recording lambda in SetUp captures nothing, so it reaches its list through this function.
// The list lasts for the whole program and is shared by the tests here, which is why it is cleared
// before and after each one.
std::vector<DrawnLine>& Lines() {
    static std::vector<DrawnLine> lines;
    return lines;
}

// All three offsets are different and not zero, so an axis left out or mixed up when the origin is
// taken off would show.
const qvMathVec kOrigin{100.0f, 10.0f, 200.0f, 1.0f};

class RoadDebugDrawTest : public RoadNetworkFixture {
protected:
    // The drawer and the position tracker are global. Both are set here before the test body binds
    // a network and draws.
    void SetUp() override {
        RoadNetworkFixture::SetUp();
        Lines().clear();
        RoadDebugDraw draw;
        draw.line = [](const qvMathVec& a, const qvMathVec& b, uint32_t colour, qvRenderBatch*) {
            Lines().push_back({a, b, colour});
        };
        RoadSetDebugDraw(draw);
        GetWorldPosTracker().enabled = 1;
        GetWorldPosTracker().origin = kOrigin;
    }
    // Puts back the drawer, the debug settings and the tracker, so that a changed point count or a
    // moved origin does not reach later tests.
    void TearDown() override {
        RoadSetDebugDraw({});
        RoadGetDebugSettings() = RoadDebugSettings{};
        GetWorldPosTracker().enabled = 0;
        GetWorldPosTracker().origin = qvMathVec{};
        Lines().clear();
        RoadNetworkFixture::TearDown();
    }
};

// Adds the origin back, so tests can state world coordinates. World (0, 5, 0), for example, must
// arrive at the drawer as (-100, -5, -200).
void ExpectWorldPoint(const qvMathVec& drawn, float x, float y, float z) {
    EXPECT_NEAR(drawn.x + kOrigin.x, x, 1e-3f);
    EXPECT_NEAR(drawn.y + kOrigin.y, y, 1e-3f);
    EXPECT_NEAR(drawn.z + kOrigin.z, z, 1e-3f);
}

// Road 1 from (0, 5, 0) to (200, 5, 0): part 0 of four segments, part 1 (special) of two to (300, 5, 0).
RoadNetworkDesc TwoPartRoad() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 5, 0}, {1}), MakeJunction(2, {300, 5, 0}, {1})};
    RoadWriterPart second = MakeStraightPart({200, 5, 0}, {300, 5, 0}, 2, 1);
    // Only the second part is flagged, which lets one road show both colours of the special view.
    second.special = 1;
    d.roads = {MakeRoad(1, 1, 2, {MakeStraightPart({0, 5, 0}, {200, 5, 0}, 4, 1), second})};
    return d;
}

TEST_F(RoadDebugDrawTest, KnotLinesAlternateByPartOrShowTheSpecialFlag) {
    ASSERT_TRUE(Bind(TwoPartRoad()));
    Road(1)->DrawDebug(false, kRoadDebugKnots, nullptr);
    // One line for each segment, four and two. The segments of both parts are 50 m long, so line i
    // starts at x = 50 * i.
    ASSERT_EQ(Lines().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const float x0 = 50.0f * static_cast<float>(i);
        ExpectWorldPoint(Lines()[i].a, x0, 5.0f + kRoadDebugLift, 0.0f);
        ExpectWorldPoint(Lines()[i].b, x0 + 50.0f, 5.0f + kRoadDebugLift, 0.0f);
        EXPECT_EQ(Lines()[i].colour, kRoadDebugPartColours[i < 4 ? 0 : 1]) << i;
    }
    Lines().clear();
    Road(1)->DrawDebug(false, kRoadDebugKnotsSpecial, nullptr);
    ASSERT_EQ(Lines().size(), 6u);
    EXPECT_EQ(Lines()[3].colour, kRoadDebugPlainColour);
    EXPECT_EQ(Lines()[4].colour, kRoadDebugSpecialColour);

    // With curves: nine more points a segment, ten lines joined end to end along the curve.
    Lines().clear();
    Road(1)->DrawDebug(true, kRoadDebugKnots, nullptr);
    ASSERT_EQ(Lines().size(), 60u);
    for (size_t i = 0; i + 1 < Lines().size(); ++i) {
        EXPECT_FLOAT_EQ(Lines()[i].b.x, Lines()[i + 1].a.x) << i;
    }
    // A 50 m segment drawn in ten steps puts the first point at 5 m. The last line must still end
    // exactly at the road's far end.
    ExpectWorldPoint(Lines()[0].b, 5.0f, 5.0f + kRoadDebugLift, 0.0f);
    ExpectWorldPoint(Lines().back().b, 300.0f, 5.0f + kRoadDebugLift, 0.0f);
}

TEST_F(RoadDebugDrawTest, SegmentCurvesTakeTheSetNumberOfPoints) {
    ASSERT_TRUE(Bind(TwoPartRoad()));
    Road(1)->DrawDebug(false, kRoadDebugSegments, nullptr);
    // Six points are joined by five lines, so the first one ends 50 / 5 = 10 m along. Unlike the
    // knot lines, these are drawn at the road's own height, without the lift.
    EXPECT_EQ(Lines().size(), 6u * 5u) << "six points a segment by default";
    ExpectWorldPoint(Lines()[0].b, 10.0f, 5.0f, 0.0f);
    Lines().clear();
    // The setting counts points, not lines: three points make two lines a segment.
    RoadGetDebugSettings().segmentPoints = 3;
    Road(1)->DrawDebug(false, kRoadDebugSegments, nullptr);
    EXPECT_EQ(Lines().size(), 6u * 2u);
}

TEST_F(RoadDebugDrawTest, UniformMarksAreCrossesEveryFiveUnitsColouredBySegment) {
    ASSERT_TRUE(Bind(TwoPartRoad()));
    RoadGetDebugSettings().crossHalfSize = 0.5f;
    // The road is 300 m long, so steps of 5 make 60 gaps and 61 marks, both ends included.
    Road(1)->DrawDebug(false, kRoadDebugUniformMarks, nullptr);
    // Marks at U 0, 5 / 300 ... 1: 61 crosses of three lines.
    ASSERT_EQ(Lines().size(), 61u * 3u);
    const DrawnLine& first = Lines()[0];
    EXPECT_NEAR(first.b.x - first.a.x, 1.0f, 1e-4f) << "a cross of half size 0.5";
    // The first line of a cross runs along x, from half a unit before the mark to half a unit
    // after it.
    ExpectWorldPoint(first.a, -0.5f, 5.0f, 0.0f);
    // The uniform U gives each of the six segments a sixth: the colour changes from one to the next.
    const uint32_t inFirst = Lines()[3 * 2].colour;   // U 10 / 300
    // Each cross takes three lines, so mark 12 starts at index 36. Its U of 0.2 times six segments
    // is 1.2, on the second segment. Mark 22 gives 2.2, on the third, which has the first one's
    // colour again because two colours alternate.
    const uint32_t inSecond = Lines()[3 * 12].colour;  // U 60 / 300
    const uint32_t inThird = Lines()[3 * 22].colour;   // U 110 / 300
    EXPECT_NE(inFirst, inSecond);
    EXPECT_EQ(inFirst, inThird);
}

TEST_F(RoadDebugDrawTest, NothingWithoutAModeOrADrawer) {
    ASSERT_TRUE(Bind(TwoPartRoad()));
    Road(1)->DrawDebug(true, 0, nullptr);
    // A mode value that matches no view draws nothing, just like 0.
    Road(1)->DrawDebug(true, 5, nullptr);
    EXPECT_TRUE(Lines().empty());
    // Without a drawer, a valid mode must return quietly. A null outline must be accepted as well.
    RoadSetDebugDraw({});
    Road(1)->DrawDebug(true, kRoadDebugKnots, nullptr);
    CJunction::DrawOutline(nullptr, 0.0f, nullptr);
    EXPECT_TRUE(Lines().empty());
}

// Builds a junction with a square polygon A, an optional triangle B and as many gate points as
// asked for. The points alternate between z -10 and 10 with x equal to their index, so the pair 2
// * i and 2 * i + 1 gives a line whose ends identify it.
RoadNetworkDesc OutlinedJunction(bool withB, int32_t gatePoints) {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    RoadWriterJunction j = MakeJunction(1, {0, 3, 0}, {1}, 2);
    j.hasOutline = true;
    j.outline.polygonA = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    if (withB) {
        j.outline.polygonB = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}};
    }
    for (int32_t k = 0; k < gatePoints; ++k) {
        j.outline.gate.push_back({static_cast<float>(k), 0, k % 2 == 0 ? -10.0f : 10.0f});
    }
    d.junctions = {j, MakeJunction(2, {200, 0, 0}, {1})};
    d.roads = {MakeRoad(1, 1, 2, {MakeStraightPart({0, 0, 0}, {200, 0, 0}, 2, 1)})};
    return d;
}

TEST_F(RoadDebugDrawTest, AnOutlineWithoutPolygonBAlternatesItsEdgeColours) {
    ASSERT_TRUE(Bind(OutlinedJunction(false, 2)));
    const CJunction* j = graph->GetJunction(1);
    ASSERT_NE(j->GetOutline(), nullptr);
    // The height passed in decides where the outline is drawn: the junction lies at y 3 and the
    // polygon's points have y 0, yet the lines are expected at 7.
    CJunction::DrawOutline(j->GetOutline(), 7.0f, nullptr);
    ASSERT_EQ(Lines().size(), 5u) << "four closed edges and the gate";
    // With no polygon B, the second colour is free to alternate along A's edges. When B exists,
    // each polygon keeps one colour of its own.
    const uint32_t colours[5] = {kOutlineColourA, kOutlineColourB, kOutlineColourA, kOutlineColourB,
                                 kOutlineGateColour};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Lines()[i].colour, colours[i]) << i;
    }
    ExpectWorldPoint(Lines()[0].a, -10.0f, 7.0f, -10.0f);
    ExpectWorldPoint(Lines()[3].b, -10.0f, 7.0f, -10.0f);  // closed
    ExpectWorldPoint(Lines()[4].a, 0.0f, 7.0f, -10.0f);
    ExpectWorldPoint(Lines()[4].b, 1.0f, 7.0f, 10.0f);
}

TEST_F(RoadDebugDrawTest, AnOutlineWithPolygonBAndTenGatePoints) {
    ASSERT_TRUE(Bind(OutlinedJunction(true, 10)));
    CJunction::DrawOutline(graph->GetJunction(1)->GetOutline(), 0.0f, nullptr);
    // Four edges of A come first, then three of B, then five gate lines from ten points. The index
    // checks below depend on this order.
    ASSERT_EQ(Lines().size(), 4u + 3u + 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Lines()[i].colour, kOutlineColourA) << i;
    }
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(Lines()[i].colour, kOutlineColourB) << i;
    }
    ExpectWorldPoint(Lines()[6].b, -2.0f, 0.0f, -2.0f);  // polygon B closed
    // The colour of a gate line depends on its place in the list: the first has the gate colour,
    // the next two the lane gate colour and the last two polygon A's colour.
    const uint32_t gates[5] = {kOutlineGateColour, kOutlineLaneGateColour, kOutlineLaneGateColour, kOutlineColourA,
                               kOutlineColourA};
    for (size_t i = 0; i < 5; ++i) {
        // Skips the 4 + 3 polygon edges, so gate line i is at index 7 + i.
        const DrawnLine& line = Lines()[7 + i];
        EXPECT_EQ(line.colour, gates[i]) << i;
        ExpectWorldPoint(line.a, static_cast<float>(2 * i), 0.0f, -10.0f);
        ExpectWorldPoint(line.b, static_cast<float>(2 * i + 1), 0.0f, 10.0f);
    }
}

TEST_F(RoadDebugDrawTest, AShortGateDrawsOnlyThePairsItHas) {
    ASSERT_TRUE(Bind(OutlinedJunction(true, 5)));
    CJunction::DrawOutline(graph->GetJunction(1)->GetOutline(), 0.0f, nullptr);
    ASSERT_EQ(Lines().size(), 4u + 3u + 2u) << "gate pairs 0-1 and 2-3; 4-5 lacks its second point";
    // Index 8 is the second gate line, so a short gate still colours its pairs by position and the
    // unpaired fifth point adds no line.
    EXPECT_EQ(Lines()[8].colour, kOutlineLaneGateColour);
}

}  // namespace

// Road geometry: lane points, frames, slope and bank, cross-section queries, the lane band test.

#include "RoadTestFixture.h"
#include "world/RoadGeometry.h"

using RoadGeometryTest = RoadNetworkFixture;

// Two positions on the same segment, one travelling along the road and one against it, have to
// agree on the centre line and mirror each other in what is measured sideways or forwards. Side
// offsets are taken from the direction of travel, so a sign error in one direction shows up as the
// wrong lane.
TEST_F(RoadGeometryTest, LanePointsLieOnTheDriversSide) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);  // along +x at z = 100: its right-hand side is +z
    // The arguments run road, part, segment, direction, t, where direction 1 heads for the road's
    // end and t is counted along the travel. Segment 1 covers x = 50 to 100, so t = 0.5 is x = 75
    // both ways.
    const CRoadPos along(road, 0, 1, 1, 0.5f);
    const CRoadPos against(road, 0, 1, 0, 0.5f);
    const qvMathVec centre = along.GetLanePoint(-1);
    EXPECT_NEAR(centre.x, 75.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.2f, 1e-6f);
    EXPECT_NEAR(centre.z, 100.0f, 1e-4f);
    const qvMathVec other = against.GetLanePoint(-1);
    EXPECT_NEAR(other.x, centre.x, 1e-4f);
    EXPECT_NEAR(other.y, centre.y, 1e-6f);
    EXPECT_NEAR(other.z, centre.z, 1e-4f);
    // Lane 0's centre lies at V = 0.35 and V = 1 is 5 units out, so the lane point is 0.35 * 5 =
    // 1.75 to the right of travel: z = 101.75 along, 98.25 against.
    EXPECT_NEAR(along.GetLanePoint(0).z, 101.75f, 1e-4f);
    EXPECT_NEAR(against.GetLanePoint(0).z, 98.25f, 1e-4f);
    EXPECT_NEAR(along.GetRightVector().z, 1.0f, 1e-6f);
    EXPECT_NEAR(against.GetRightVector().z, -1.0f, 1e-6f);
    EXPECT_NEAR(against.GetLeftVector().z, 1.0f, 1e-6f);
    EXPECT_NEAR(along.GetDirection().x, 1.0f, 1e-6f);
    EXPECT_NEAR(against.GetDirection().x, -1.0f, 1e-6f);
    const qvMathVec none = CRoadPos{}.GetLanePoint(0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.w, 1.0f);
    EXPECT_NEAR(along.GetPointAhead().x, 76.0f, 1e-3f);
    EXPECT_NEAR(against.GetPointAhead().x, 74.0f, 1e-3f);
    EXPECT_NEAR(along.GetLaneOffsetPoint(1.0f).z, 105.0f, 1e-4f);
    EXPECT_NEAR(along.GetLaneOffsetPoint(1.0f).y, 0.15f, 1e-6f);
    EXPECT_NEAR(against.GetSegmentStartPoint().x, 100.0f, 1e-4f);
    EXPECT_NEAR(against.GetSegmentEndPoint().x, 50.0f, 1e-4f);
    qvMathVec point;
    // U is a fraction of the road's whole length: 0.5 of 200 gives x = 100. V = -0.5 is 2.5 to the
    // left, z = 97.5, and a U above 1 is refused.
    ASSERT_TRUE(CRoad::GetPointAtUV(road->GetData(), 0.5f, -0.5f, &point));
    EXPECT_NEAR(point.x, 100.0f, 1e-3f);
    EXPECT_NEAR(point.z, 97.5f, 1e-4f);
    EXPECT_FALSE(CRoad::GetPointAtUV(road->GetData(), 1.5f, 0.0f, &point));
}

TEST_F(RoadGeometryTest, SlopeIsClampedAndBankInterpolated) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    // The slope is held between -0.5 and 0.5, which this ramp exceeds; turning round flips only
    // the sign.
    EXPECT_FLOAT_EQ(CRoadPos(Road(10), 0, 0, 1, 0.5f).GetSlope(), 0.5f);  // 45 degrees up
    EXPECT_FLOAT_EQ(CRoadPos(Road(10), 0, 0, 0, 0.5f).GetSlope(), -0.5f);
    EXPECT_NEAR(CRoadPos(Road(9), 0, 0, 1, 0.5f).GetSlope(), 0.08f, 1e-5f);
    EXPECT_FLOAT_EQ(CRoadPos(Road(1), 0, 0, 1, 0.5f).GetSlope(), 0.0f);
    // Road 2's banks are 0 and 0.05 at its two knots.
    EXPECT_NEAR(CRoadPos(Road(2), 0, 0, 1, 0.5f).GetBank(), 0.025f, 1e-6f);
    // Against the road t = 0.25 is 0.75 of the way from the first knot, so the bank is 0.05 * 0.75
    // = 0.0375.
    EXPECT_NEAR(CRoadPos(Road(2), 0, 0, 0, 0.25f).GetBank(), 0.0375f, 1e-6f);
    // At t = 1 the full bank of 0.05 applies; V = 0.35 is 1.75 units out, which lifts the banked
    // point by 0.05 * 1.75 = 0.0875.
    const CRoadPos banked(Road(2), 0, 0, 1, 1.0f);
    EXPECT_NEAR(banked.GetBankedLaneOffsetPoint(0.35f).y - banked.GetLaneOffsetPoint(0.35f).y, 0.05f * 1.75f, 1e-5f);
}

TEST_F(RoadGeometryTest, FrameAtStartUsesTheStartTangent) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    qvMathMatrix frame;
    ASSERT_TRUE(CRoadPos(Road(2), 0, 0, 1, 0.0f).GetMatrix(&frame, -1));
    // Rows are left, up, forward and position. Heading +x with the right at +z, left is -z.
    const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {200, 0.2f, 100}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(frame.row[r][c], expected[r][c], 1e-5f) << r << "," << c;
        }
    }
    // Against the road at t = 0 (the segment's far knot), from C2 towards P3 reversed.
    ASSERT_TRUE(CRoadPos(Road(2), 0, 0, 0, 0.0f).GetMatrix(&frame, -1));
    EXPECT_NEAR(frame.row[2].z, -1.0f, 1e-5f);
    EXPECT_NEAR(frame.row[0].x, -1.0f, 1e-5f);  // its left is -x
    // Anywhere else the curve's own tangent.
    ASSERT_TRUE(CRoadPos(Road(2), 0, 0, 1, 0.5f).GetMatrix(&frame, 0));
    const qvMathVec d = CRoadPos(Road(2), 0, 0, 1, 0.5f).GetDirection();
    EXPECT_NEAR(frame.row[2].x, d.x, 1e-5f);
    EXPECT_NEAR(frame.row[2].z, d.z, 1e-5f);
    // The start tangent has z = 0, so this value has to come from the curve's tangent at t = 0.5.
    EXPECT_GT(frame.row[2].z, 0.3f);
}

TEST_F(RoadGeometryTest, CurveQuantities) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadCurve curve(*Road(2)->GetPart(0), 0);
    const qvMathVec mid = curve.GetMidPoint();
    const qvMathVec half = curve.GetPoint(0.5f);
    EXPECT_NEAR(mid.x, half.x, 1e-4f);
    EXPECT_NEAR(mid.z, half.z, 1e-4f);
    // This is the cubic's plain derivative, not a unit vector: 3 * 55 = 165, which puts C1 at x =
    // 255.
    EXPECT_NEAR(curve.GetTangent(0.0f).x, 165.0f, 1e-3f);  // 3 (C1 - P0)
    EXPECT_GT(curve.GetCurvature(0.5f), 0.0f);
    EXPECT_EQ(CRoadCurve(*Road(1)->GetPart(0), 0).GetCurvature(0.5f), 0.0f);
    EXPECT_EQ(CRoadCurve(*Road(1)->GetPart(0), 0).GetNormal(0.5f).x, 0.0f);  // a straight has none
    // The curve turns right (towards +z) going along: its normal points there, and is negated against.
    EXPECT_GT(CRoadPos(Road(2), 0, 0, 1, 0.5f).GetNormal().z, 0.0f);
    EXPECT_LT(CRoadPos(Road(2), 0, 0, 0, 0.5f).GetNormal().z, 0.0f);
    EXPECT_GT(curve.GetHorizontalNormal(0.5f).z, 0.0f);
}

TEST_F(RoadGeometryTest, CrossSectionQueries) {
    RoadNetworkDesc desc = MakeTestNetwork();
    RoadWriterProfile narrow = MakeTwoLaneProfile(3);
    narrow.width = 20.0f;  // items span only the middle half
    narrow.items[0].y = 0.5f;
    desc.profiles.push_back(narrow);
    RoadWriterProfile tall = MakeTwoLaneProfile(4);
    tall.items[4].y = 2.5f;
    tall.items[1].y = -1.0f;
    desc.profiles.push_back(tall);
    ASSERT_TRUE(Bind(desc));
    const CRoadProfile& p = *graph->GetProfile(1);
    float lateral = 9, height = 9;
    p.GetLaneAtOffset(0.5f, &lateral, &height);
    EXPECT_NEAR(lateral, 2.5f, 1e-6f);
    // The height rises linearly over the 3.5-wide lane strip: at 2.5 units it is 0.15 * 2.5 / 3.5,
    // about 0.107. Further out it stays at 0.15.
    EXPECT_NEAR(height, 0.15f * 2.5f / 3.5f, 1e-6f);
    p.GetLaneAtOffset(0.85f, &lateral, &height);
    EXPECT_NEAR(height, 0.15f, 1e-6f);
    // V = 0.9 of a half width of 10 is 9 units out, beyond the items; the outputs, still holding
    // the previous answer, must be set to zero.
    graph->GetProfile(3)->GetLaneAtOffset(0.9f, &lateral, &height);  // past the outermost item
    EXPECT_EQ(lateral, 0.0f);
    EXPECT_EQ(height, 0.0f);

    float x0, x1, y0, y1;
    EXPECT_TRUE(p.GetLaneEdges(0, 1, &x0, &x1, &y0, &y1));
    EXPECT_FLOAT_EQ(x0, 0.0f);
    EXPECT_FLOAT_EQ(x1, 3.5f);  // lane 0 along the road: the rightmost strip
    EXPECT_TRUE(p.GetLaneEdges(0, 0, &x0, &x1, &y0, &y1));
    EXPECT_FLOAT_EQ(x0, -3.5f);  // against it: the leftmost
    EXPECT_TRUE(p.GetLaneEdges(1, 0, &x0, &x1, &y0, &y1));  // every lane strip counts
    EXPECT_FLOAT_EQ(x0, 0.0f);
    EXPECT_FALSE(p.GetLaneEdges(2, 0, &x0, &x1, &y0, &y1));
    EXPECT_EQ(x0, 0.0f);
    EXPECT_NEAR(p.GetLaneCentreV(0, 1), 0.35f, 1e-6f);
    EXPECT_EQ(p.GetLaneIndexAtOffset(0.5f, 1), 0);
    EXPECT_EQ(p.GetLaneIndexAtOffset(-0.5f, 0), 0);
    // Seen along the road, lanes are numbered from the right edge inwards, so the strip across the
    // divider is index 1.
    EXPECT_EQ(p.GetLaneIndexAtOffset(-0.5f, 1), 1);
    EXPECT_FLOAT_EQ(p.GetDividerV(), 0.0f);
    float left, right;
    p.GetLaneBands(&left, &right);
    EXPECT_NEAR(left, -0.7f, 1e-6f);
    EXPECT_NEAR(right, 0.7f, 1e-6f);
    EXPECT_EQ(p.GetLaneCount(), 2);
    EXPECT_FALSE(p.HasHighSide());
    EXPECT_TRUE(graph->GetProfile(3)->HasHighSide());
    EXPECT_FALSE(p.IsTall());
    EXPECT_TRUE(graph->GetProfile(4)->IsTall());
}

TEST_F(RoadGeometryTest, LaneBandTest) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadProfile& p = *graph->GetProfile(1);  // direction-0 lanes end at V = 0
    const struct {
        float v0, v1;
        int32_t side, expected;
    } cases[] = {
        {0.1f, 0.5f, 1, 0},   {-0.2f, 0.4f, 1, 1},  {-0.4f, 0.2f, 1, 2}, {-0.6f, -0.2f, 1, 3},
        {-0.5f, -0.1f, -1, 0}, {-0.4f, 0.2f, -1, 1}, {-0.2f, 0.4f, -1, 2}, {0.2f, 0.6f, -1, 3},
        {0.1f, 0.5f, 0, 0},   {-0.3f, 0.2f, 0, 1},  {-0.5f, -0.1f, 0, 0},
    };
    for (const auto& c : cases) {
        // With side 1 the result grades how far the interval reaches left of V = 0: -0.2 to 0.4
        // has a third there and gives 1, -0.4 to 0.2 has two thirds and gives 2, wholly there
        // gives 3. Side -1 mirrors this, and side 0 reports just whether the interval straddles
        // the line.
        EXPECT_EQ(p.TestLaneBand(c.v0, c.v1, c.side), c.expected) << c.v0 << " " << c.v1 << " side " << c.side;
    }
    // A one-way road has no lane against it: nothing reaches into it from the right.
    EXPECT_EQ(graph->GetProfile(2)->TestLaneBand(-1.0f, 1.0f, 1), 0);
}

TEST_F(RoadGeometryTest, LaneBandTestOfAHostileLaneCountEndsAtTheStrips) {
    RoadNetworkDesc desc = MakeTestNetwork();
    desc.profiles[0].lanesTowardsStart = 0x7FFFFFFF;  // the file's count, never checked against its strips
    ASSERT_TRUE(Bind(desc));
    // Every lane strip counts for direction 0 (the right one reaches V = 0.7); the rest have no edges.
    EXPECT_EQ(graph->GetProfile(1)->TestLaneBand(-0.5f, 0.5f, 1), 3);
    EXPECT_EQ(graph->GetProfile(1)->TestLaneBand(0.75f, 0.9f, 1), 0);

    // Two counts of 0x7FFFFFFF add up to more than an int32_t holds, so the total is held at
    // INT32_MAX; lane numbers past the strips still have no edges.
    desc.profiles[0].lanesTowardsEnd = 0x7FFFFFFF;
    ASSERT_TRUE(Bind(desc));
    const CRoadProfile& p = *graph->GetProfile(1);
    EXPECT_EQ(p.GetLaneCount(), INT32_MAX);  // the sum stays within 32 bits
    EXPECT_EQ(p.GetLaneIndexAtOffset(0.5f, 0), 1);
    EXPECT_GT(p.GetLaneIndexAtOffset(0.5f, 1), 0);
    float x0, x1, y0, y1;
    EXPECT_FALSE(p.GetLaneEdges(INT32_MAX, 1, &x0, &x1, &y0, &y1));
}

TEST_F(RoadGeometryTest, TravelLanesCentre) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    float v = 9.0f;
    EXPECT_TRUE(CRoadPos(Road(1), 0, 0, 1, 0.5f).GetTravelLanesCentreV(&v));
    // Half way from the divider at 0 to the road's edge at 1, not the lane's own centre at 0.35.
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(CRoadPos(Road(1), 0, 0, 0, 0.5f).GetTravelLanesCentreV(&v));
    EXPECT_FLOAT_EQ(v, -0.5f);
    EXPECT_TRUE(CRoadPos(Road(11), 0, 0, 1, 0.5f).GetTravelLanesCentreV(&v));
    EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_FALSE(CRoadPos(Road(11), 0, 0, 0, 0.5f).GetTravelLanesCentreV(&v));
    EXPECT_FLOAT_EQ(v, 0.0f);
}

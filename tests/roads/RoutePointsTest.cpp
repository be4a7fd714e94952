// The centre line of planned routes: the points follow the roads through the junctions, one every
// spacing at most, and planning from points gives the route's nodes back to the pool.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RoadTestFixture.h"
#include "world/Route.h"
#include "world/RoutePoints.h"
#include "world/RouteSearch.h"

namespace {

RoadWriterRoad R(int32_t id, int32_t j0, int32_t j1, RoadWriterVec a, RoadWriterVec b, int8_t code0, int8_t code1) {
    RoadWriterRoad r = MakeRoad(id, j0, j1, {MakeStraightPart(a, b, 4, 1)});
    r.exitCodes[0] = code0;
    r.exitCodes[1] = code1;
    return r;
}

// J1 -r1- J2 along +x (200), r2 from J2 north to J3 (200).
RoadNetworkDesc Corner() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {200, 0, 0}, {1, 2}),
                   MakeJunction(3, {200, 0, 200}, {2})};
    d.roads = {R(1, 1, 2, {0, 0, 0}, {200, 0, 0}, 0, 8), R(2, 2, 3, {200, 0, 0}, {200, 0, 200}, 4, 12)};
    return d;
}

class RoutePointsTest : public RouteSearchFixture {
protected:
    void SetUp() override {
        RouteSearchFixture::SetUp();
        ASSERT_TRUE(Bind(Corner()));
        CRoadGraph::SetGlobal(graph.get());
    }
};

TEST_F(RoutePointsTest, ThePointsFollowTheRoadsRoundTheCornerAtMostASpacingApart) {
    std::vector<qvMathVec> points;
    ASSERT_TRUE(PlanRoutePoints({50.0f, 0.0f, 3.0f, 1.0f}, {197.0f, 0.0f, 150.0f, 1.0f}, 25.0f, points));
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(points.front().x, 50.0f, 0.5f);
    EXPECT_NEAR(points.front().z, 0.0f, 0.5f);
    EXPECT_NEAR(points.back().x, 200.0f, 0.5f);
    EXPECT_NEAR(points.back().z, 150.0f, 0.5f);
    bool passedTheJunction = false;
    for (size_t i = 0; i < points.size(); ++i) {
        const qvMathVec& p = points[i];
        // On one of the two roads, never across the corner's inside.
        EXPECT_TRUE(std::fabs(p.z) < 0.5f || std::fabs(p.x - 200.0f) < 0.5f) << i << ": " << p.x << " " << p.z;
        passedTheJunction = passedTheJunction || (std::fabs(p.x - 200.0f) < 0.5f && std::fabs(p.z) < 0.5f);
        if (i > 0) {
            const float dx = p.x - points[i - 1].x, dz = p.z - points[i - 1].z;
            const float step = std::sqrt(dx * dx + dz * dz);
            EXPECT_GT(step, 0.0f) << "a point repeated at " << i;
            EXPECT_LE(step, 25.01f) << i;
        }
    }
    EXPECT_TRUE(passedTheJunction);
    // The route was cleared: every node is back in the pool.
    EXPECT_EQ(routePool.GetFreeRouteNodes(), kRouteNodeCount);
}

TEST_F(RoutePointsTest, NoWayAndNoSpacingAppendNothing) {
    std::vector<qvMathVec> points{{1.0f, 2.0f, 3.0f, 1.0f}};
    CRoute route;
    EXPECT_FALSE(CollectRoutePoints(route, 25.0f, points)) << "a route without nodes";
    ASSERT_TRUE(PlanRouteBetween({50.0f, 0.0f, 0.0f, 1.0f}, {200.0f, 0.0f, 150.0f, 1.0f}, route));
    EXPECT_FALSE(CollectRoutePoints(route, 0.0f, points));
    route.Clear();
    EXPECT_EQ(points.size(), 1u);
}

}  // namespace

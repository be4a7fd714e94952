// Where a car state is: in a camera's view by its bounding sphere or a given one, its net owner, and
// whether the road part under it has a tall cross-section.

#include <gtest/gtest.h>

#include "../roads/RoadTestFixture.h"
#include "cars/CarState.h"
#include "frame/GSTimer.h"
#include "qvRender/qvRenderScene.h"

namespace {

TEST(CarStatePlace, TheViewTestTakesTheCarsSphereUnlessGivenOne) {
    qvRenderCamera camera;
    camera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 10.0f, 1.0f});
    CarState car;
    const qvMathVec ahead{0.0f, 0.0f, 50.0f, 1.0f};
    const qvMathVec behind{0.0f, 0.0f, -50.0f, 1.0f};
    struct Case {
        qvMathVec carAt;
        float radius;
        const qvMathVec* sphere;
        bool inView;
    };
    const Case cases[] = {
        {ahead, -1.0f, nullptr, true},    // its own sphere, ahead
        {behind, -1.0f, nullptr, false},  // its own sphere, behind
        {behind, 1.0f, &ahead, true},     // a given sphere ahead
        {ahead, 1.0f, &behind, false},    // a given sphere behind
        {ahead, -1.0f, &behind, true},    // no radius: the car's own sphere, not the given one
        {behind, 1.0f, nullptr, false},   // no centre: the car's own sphere
        {behind, 60.0f, &behind, true},   // a sphere large enough to reach the view
    };
    for (const Case& c : cases) {
        car.motion.matrices[1].row[3] = c.carAt;
        EXPECT_EQ(car.IsInView(camera, c.radius, c.sphere), c.inView)
            << c.carAt.z << " " << c.radius << " " << (c.sphere ? c.sphere->z : 0.0f);
    }
}

TEST(CarStatePlace, TheNetOwnerIsKeptWithItsGameTime) {
    GSTimer& timer = GetTimer();
    const float saved = timer.scaledTotalTime;
    CarState car;
    int player = 0;
    timer.scaledTotalTime = 12.5f;
    car.SetNetOwner(&player, 0x00020007u);
    EXPECT_EQ(car.owner, &player);
    EXPECT_EQ(car.netId, 0x00020007u);
    EXPECT_EQ(car.ownerSince, 12.5f);
    timer.scaledTotalTime = 13.0f;
    car.SetNetOwner(&player, 0);
    EXPECT_EQ(car.owner, nullptr) << "no net id: no owner";
    EXPECT_EQ(car.ownerSince, 13.0f);
    car.SetNetOwner(&player, 5);
    car.ClearNetOwner();
    EXPECT_EQ(car.owner, nullptr);
    EXPECT_EQ(car.netId, 0u);
    timer.scaledTotalTime = saved;
}

using TallRoad = RoadNetworkFixture;

TEST_F(TallRoad, OnlyARoadPartWithATallCrossSectionCounts) {
    RoadNetworkDesc desc = MakeTestNetwork();
    RoadWriterProfile wall = MakeTwoLaneProfile(3);
    wall.items.back().y = 3.0f;  // a wall on one side
    desc.profiles.push_back(wall);
    for (RoadWriterRoad& road : desc.roads) {
        if (road.id == 9) {
            road.parts[1].profile = 3;  // road 9's second half runs along the wall
        }
    }
    ASSERT_TRUE(Bind(desc));
    struct Case {
        uint32_t flags;
        int32_t road;
        float along;
        bool tall;
    };
    const Case cases[] = {
        {1, 9, 0.9f, true},       // on the second part
        {1, 9, 0.1f, false},      // on the first
        {1 | 4, 9, 0.9f, true},   // other bits of the flags do not matter
        {2, 9, 0.9f, false},      // at a junction
        {3, 9, 0.9f, false},
        {0, 9, 0.9f, false},      // not localised
        {1, 1, 0.5f, false},      // a road without walls
        {1, 999, 0.5f, false},    // no such road
    };
    CarState car;
    for (const Case& c : cases) {
        car.localisation.flags = c.flags;
        car.localisation.road = c.road;
        car.localisation.along[0] = c.along;
        EXPECT_EQ(car.IsOnTallRoadProfile(), c.tall) << c.flags << " " << c.road << " " << c.along;
    }
    CRoadGraph::SetGlobal(nullptr);
    car.localisation = CarLocalisation{1, 9, {0.9f, 0.9f}, {}};
    EXPECT_FALSE(car.IsOnTallRoadProfile()) << "without a road network";
}

}  // namespace

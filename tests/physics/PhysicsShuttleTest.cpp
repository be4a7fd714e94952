// The shuttle between two places: when it hands the player's car over, and the service doing it.

#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"
#include "physics/PhysicsShuttle.h"
#include "qvMath/qvMathMatrix.h"

using namespace physics_test;

namespace {

qvMathMatrix At(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = {x, y, z, 1.0f};
    return m;
}

TEST(PhysicsShuttleTest, HandsOverNearARecordedPlaceFasterThanTheSpeed) {
    PhysicsShuttle shuttle;
    shuttle.places[0] = At(0.0f, 0.0f, 0.0f);
    shuttle.places[1] = At(100.0f, 0.0f, 0.0f);
    shuttle.recorded[0] = shuttle.recorded[1] = 1;
    shuttle.speedKmh = 36;  // 10 m/s
    struct Case {
        qvMathVec position;
        float speed;  // m/s
        int32_t from;
    };
    const Case cases[] = {
        {{3.0f, 0.0f, 3.0f, 1.0f}, 12.0f, 0},     // within 5 of A
        {{98.0f, 1.0f, 0.0f, 1.0f}, 12.0f, 1},    // of B
        {{4.0f, 0.0f, 4.0f, 1.0f}, 12.0f, -1},    // 5.66 away
        {{0.0f, 0.0f, 0.0f, 1.0f}, 10.0f, -1},    // at the speed, not past it
        {{0.0f, 0.0f, 0.0f, 1.0f}, 9.0f, -1},
        {{50.0f, 0.0f, 0.0f, 1.0f}, 30.0f, -1},   // between the two
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shuttle.Trigger(c.position, c.speed), c.from) << c.position.x << " " << c.speed;
    }
    // Off without a speed or with a place missing.
    shuttle.speedKmh = 0;
    EXPECT_EQ(shuttle.Trigger(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, 50.0f), -1);
    shuttle.speedKmh = 36;
    shuttle.recorded[1] = 0;
    EXPECT_EQ(shuttle.Trigger(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, 50.0f), -1);
}

TEST(PhysicsShuttleTest, TheServiceSendsThePlayersCarToTheOtherPlace) {
    ServiceFixture f;
    ASSERT_TRUE(f.Init());
    GServicePhysics& s = *f.service;
    qvPhysVehicle& car = f.LiveVehicle(0);
    car.primaryController = nullptr;
    EXPECT_FALSE(s.RecordShuttlePlace(0));  // no player's car yet
    s.playerVehicle = &car;
    car.chassisMatrix = At(10.0f, 0.0f, 20.0f);
    car.PublishSnapshot();
    ASSERT_TRUE(s.RecordShuttlePlace(0));
    car.chassisMatrix = At(510.0f, 0.0f, 20.0f);
    car.PublishSnapshot();
    ASSERT_TRUE(s.RecordShuttlePlace(1));
    EXPECT_FALSE(s.RecordShuttlePlace(2));
    EXPECT_FLOAT_EQ(s.shuttle.places[0].row[3].x, 10.0f);
    s.shuttle.speedKmh = 50;
    // Slow at B: it stays.
    car.speed = 10.0f;
    s.ShuttleFrame();
    EXPECT_EQ(car.transformRequested, 0);
    // Fast at B: back to A, from rest.
    car.speed = 20.0f;
    s.ShuttleFrame();
    EXPECT_EQ(car.transformRequested, 1);
    EXPECT_EQ(car.pendingReset, 1);
    EXPECT_FLOAT_EQ(car.pendingMatrix.row[3].x, 10.0f);
    EXPECT_EQ(s.shuttle.runs, 1);
    s.playerVehicle = nullptr;
    s.shuttle = PhysicsShuttle{};
}

}  // namespace

// Car update and recovery: the stuck test, blockers, the local car waiting for its world, and the
// placement on the road.

#include <gtest/gtest.h>

#include <cmath>

#include "CarPoliceTestSupport.h"
#include "world/CWorldPosTracker.h"

namespace {

using cars_police_test::PoliceWorld;

bool g_areaLoaded = true;

class CarRecovery : public PoliceWorld {
protected:
    void SetUp() override {
        PoliceWorld::SetUp();
        g_areaLoaded = true;
        hooks.isAreaLoaded = [](const qvMathVec&) { return g_areaLoaded; };
        SetCarUpdateHooks(hooks);
        ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(0)));
    }
    void TearDown() override {
        for (CarState& car : service->cars) {
            car.phys.physVehicle = nullptr;
        }
        PoliceWorld::TearDown();
    }
    // A car in the physics world on road 1 at x, moving along +x at `speed`.
    CarState& Driving(int32_t slot, qvPhysVehicle& vehicle, float x, float speed, bool localHuman) {
        CarState& car = Car(slot);
        vehicle.slotIndex = slot;
        vehicle.inPhysicsWorld = 1;
        car.phys.physVehicle = &vehicle;
        car.driveMode = localHuman ? kCarDriveHuman : kCarDriveAiOpponent;
        car.motion.matrices[1] = CarIdentityMatrix();
        car.motion.matrices[1].row[3] = {x, 0.5f, 1.0f, 1.0f};
        car.motion.speed = speed;
        OnRoad(car, 1, x / 100.0f, speed);
        return car;
    }
};

TEST_F(CarRecovery, StuckAboveFiftyStaysBelowRecoversAfterFiveSeconds) {
    qvPhysVehicle fast, slow;
    CarState& a = Driving(0, fast, 50.0f, 16.7f, false);  // 60 km/h
    CarState& b = Driving(1, slow, 50.0f, 10.0f, false);
    fast.recovery.stuck = slow.recovery.stuck = 1;
    // Frames of 0.75 s: the 5 s since the last recovery run out in the seventh.
    for (int32_t frame = 0; frame < 6; ++frame) {
        a.Update(0.75f);
        b.Update(0.75f);
        EXPECT_EQ(b.motion.recoveryState, 0) << frame;
    }
    a.Update(0.75f);
    b.Update(0.75f);
    EXPECT_EQ(a.motion.recoveryState, 0);
    ASSERT_EQ(b.motion.recoveryState, 1);
    EXPECT_EQ(slow.recovery.stuck, 0);
    EXPECT_EQ(slow.recovery.beingPlaced, 1);
    // Not the local car: teleported at once.
    b.Update(0.1f);
    EXPECT_EQ(b.motion.recoveryState, 0);
    EXPECT_FLOAT_EQ(b.motion.recoveryTimer, kCarRecoveryDelay);
    EXPECT_EQ(slow.recovery.teleported, 1);
    EXPECT_FLOAT_EQ(slow.pendingMatrix.row[3].x, b.motion.recoveryTransform.row[3].x);
    EXPECT_EQ(slow.collisionModeRequest, 2);
}

TEST_F(CarRecovery, BlockersPreventEveryRecovery) {
    qvPhysVehicle vehicle;
    CarState& car = Driving(0, vehicle, 50.0f, 0.0f, false);
    car.AddRecoveryBlockers(0x4);
    vehicle.recovery.wanted = 1;
    vehicle.recovery.stuck = 1;
    for (int32_t frame = 0; frame < 8; ++frame) {
        car.Update(1.0f);
    }
    EXPECT_EQ(car.motion.recoveryState, 0);
    car.RemoveRecoveryBlockers(0x4);
    car.Update(1.0f);
    EXPECT_EQ(car.motion.recoveryState, 1);
}

TEST_F(CarRecovery, LocalCarWaitsForItsWorld) {
    qvPhysVehicle vehicle;
    CarState& car = Driving(0, vehicle, 50.0f, 0.0f, true);
    vehicle.recovery.wanted = 1;
    g_areaLoaded = false;
    car.Update(0.1f);
    ASSERT_EQ(car.motion.recoveryState, 1);
    car.Update(0.1f);
    EXPECT_EQ(car.motion.recoveryState, 2);
    EXPECT_EQ(vehicle.recovery.teleportRequest, 1);
    EXPECT_EQ(physics.GetQueuedRunMode(), 3);
    car.Update(0.1f);
    EXPECT_EQ(car.motion.recoveryState, 2);  // the run mode has not been taken yet
    physics.UpdateRunMode();
    car.Update(0.1f);
    EXPECT_EQ(car.motion.recoveryState, 3);
    for (int32_t frame = 0; frame < 3; ++frame) {
        car.Update(0.1f);
        EXPECT_EQ(car.motion.recoveryState, 3);
    }
    EXPECT_EQ(vehicle.recovery.teleported, 0);
    g_areaLoaded = true;
    car.Update(0.1f);
    EXPECT_EQ(car.motion.recoveryState, 0);
    EXPECT_EQ(vehicle.recovery.teleportRequest, 2);
    EXPECT_EQ(vehicle.recovery.teleported, 1);
}

// The recovery transform is a world place, and the vehicle is given it as one: it takes the world origin
// off itself. With the origin moved, the car lands where the placement chose, not one origin further.
TEST_F(CarRecovery, TheCarIsPlacedAtItsWorldTransformWhereverTheOriginIs) {
    CWorldPosTracker& tracker = GetWorldPosTracker();
    const uint8_t savedEnabled = tracker.enabled;
    const qvMathVec savedOrigin = tracker.origin;
    tracker.enabled = 1;
    tracker.origin = qvMathVec{30.0f, 0.0f, 0.0f, 0.0f};
    for (const bool local : {false, true}) {
        qvPhysVehicle vehicle;
        CarState& car = Driving(0, vehicle, 50.0f, 0.0f, local);
        vehicle.recovery.wanted = 1;
        car.Update(0.1f);
        ASSERT_EQ(car.motion.recoveryState, 1) << local;
        const qvMathVec placed = car.motion.recoveryTransform.row[3];
        EXPECT_NEAR(placed.x, 80.0f, 10.5f) << "on road 1 near the car's world place, x 80";
        if (local) {
            g_areaLoaded = false;
            car.Update(0.1f);
            physics.UpdateRunMode();
            car.Update(0.1f);
            ASSERT_EQ(car.motion.recoveryState, 3);
            EXPECT_FLOAT_EQ(vehicle.pendingMatrix.row[3].x, placed.x) << "placed without reset while waiting";
            g_areaLoaded = true;
        }
        car.Update(0.1f);
        EXPECT_EQ(car.motion.recoveryState, 0) << local;
        EXPECT_EQ(vehicle.recovery.teleported, 1) << local;
        EXPECT_FLOAT_EQ(vehicle.pendingMatrix.row[3].x, placed.x) << local;
        EXPECT_FLOAT_EQ(vehicle.pendingMatrix.row[3].z, placed.z) << local;
        car.phys.physVehicle = nullptr;
        physics.UpdateRunMode();
    }
    tracker.enabled = savedEnabled;
    tracker.origin = savedOrigin;
}

TEST_F(CarRecovery, PlacementKeepsClearOfTheRoadEndsAndInsideTheEdge) {
    const struct {
        int32_t mode;
        float x;           // where the car is
        float placedX;     // where it is put
        float placedZ;     // 2.5 inside the right edge of the travel direction (half width 5)
        float speedX;      // starting velocity along x
        uint8_t result;
    } cases[] = {
        {1, 3.0f, 10.0f, 2.5f, 10.0f, 1},    // near the start: 10 units in
        {2, 3.0f, 10.0f, -2.5f, -10.0f, 2},  // turned round
        {0, 97.0f, 90.0f, 2.5f, 0.0f, 1},    // near the end; mode 0 without a route starts still
    };
    int32_t slot = 0;
    for (const auto& c : cases) {
        qvPhysVehicle vehicle;
        CarState& car = Driving(slot++, vehicle, c.x, 3.0f, false);
        car.motion.sampleRoad = 1;
        car.motion.samplePrevious = {c.x - 3.0f, 0.0f, 0.5f, 1.0f};
        car.motion.sampleLast = {c.x, 0.0f, 0.5f, 1.0f};
        car.ComputeRecoveryPlacement(c.mode);
        const qvMathMatrix& t = car.motion.recoveryTransform;
        EXPECT_NEAR(t.row[3].x, c.placedX, 0.05f) << c.mode;
        EXPECT_NEAR(t.row[3].z, c.placedZ, 0.05f) << c.mode;
        EXPECT_NEAR(car.motion.recoveryVelocity.x, c.speedX, 1e-4f) << c.mode;
        EXPECT_EQ(vehicle.recovery.placementResult, c.result);
        EXPECT_EQ(car.motion.recoveryState, 1);
        car.phys.physVehicle = nullptr;
    }
}

TEST_F(CarRecovery, WithoutARoadSampleTheNearestRoadIsLocated) {
    qvPhysVehicle vehicle;
    CarState& car = Driving(0, vehicle, 50.0f, 0.0f, false);
    car.localisation.flags = 0;
    car.motion.matrices[1].row[3] = {120.0f, 0.5f, 30.0f, 1.0f};  // beside road 3 (x = 100)
    car.motion.matrices[1].row[2] = {0.0f, 0.0f, -1.0f, 0.0f};   // facing towards J2
    car.ComputeRecoveryPlacement(1);
    EXPECT_NEAR(car.motion.recoveryTransform.row[3].x, 100.0f, 2.6f);
    EXPECT_NEAR(std::fabs(car.motion.recoveryVelocity.z), 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(car.motion.sampleLast.x, 120.0f);
}

// A sample left on road 1 before the car was moved beside road 3, more than 100 units away, is stale.
TEST_F(CarRecovery, AFarRoadSampleGivesWayToTheNearestRoad) {
    qvPhysVehicle vehicle;
    CarState& car = Driving(0, vehicle, 50.0f, 0.0f, false);
    car.motion.sampleRoad = 1;
    car.motion.samplePrevious = {7.0f, 0.0f, 0.5f, 1.0f};
    car.motion.sampleLast = {10.0f, 0.0f, 0.5f, 1.0f};
    car.motion.matrices[1].row[3] = {120.0f, 0.5f, 30.0f, 1.0f};  // beside road 3 (x = 100)
    car.motion.matrices[1].row[2] = {0.0f, 0.0f, -1.0f, 0.0f};
    car.ComputeRecoveryPlacement(1);
    EXPECT_NEAR(car.motion.recoveryTransform.row[3].x, 100.0f, 2.6f);
    EXPECT_FLOAT_EQ(car.motion.sampleLast.x, 120.0f);
}

TEST_F(CarRecovery, RoadSampleMovesEveryTwentyUnits) {
    qvPhysVehicle vehicle;
    CarState& car = Driving(0, vehicle, 10.0f, 10.0f, false);
    car.Update(0.1f);
    EXPECT_FLOAT_EQ(car.motion.sampleLast.x, 10.0f);
    EXPECT_FLOAT_EQ(car.motion.samplePrevious.x, 10.0f);
    EXPECT_EQ(car.motion.sampleRoad, 1);
    car.motion.matrices[1].row[3].x = 25.0f;
    car.Update(0.1f);
    EXPECT_FLOAT_EQ(car.motion.sampleLast.x, 10.0f);
    car.motion.matrices[1].row[3].x = 31.0f;
    car.Update(0.1f);
    EXPECT_FLOAT_EQ(car.motion.sampleLast.x, 31.0f);
    EXPECT_FLOAT_EQ(car.motion.samplePrevious.x, 10.0f);
}

}  // namespace

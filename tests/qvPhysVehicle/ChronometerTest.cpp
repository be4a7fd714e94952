// The vehicle's chronometer: standing-start times and braking distances.

#include <gtest/gtest.h>

#include <memory>

#include "qvPhysVehicle/qvPhysChronometer.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// At 0.01 s a step, a speed v adds v / 100 metres: 2,000 steps at 60 m/s make 1,200 m.
constexpr float kDt = 0.01f;

// Drive moves the odometer before it calls Measure, so each sample already holds the distance of
// its own step. The odometer runs on across calls, and a test started midway takes its current
// reading as the origin.
struct Chrono : testing::Test {
    qvPhysChronometer c;
    float odometer = 0.0f;
    void Drive(float v, bool braking = false, int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            odometer += v * kDt;
            c.Measure(v, odometer, braking, kDt);
        }
    }
};

TEST_F(Chrono, AStartWhileMovingWaitsForAStopThenTimesFromTheMoveOff) {
    c.StartAcceleration(odometer);
    Drive(10.0f, false, 50);
    EXPECT_EQ(c.accelTestState, kAccelTestWaitingForStop);
    EXPECT_FLOAT_EQ(c.testTime, -1.0f);
    Drive(0.2f);
    EXPECT_EQ(c.accelTestState, kAccelTestArmed);
    Drive(0.4f, false, 20);
    EXPECT_EQ(c.accelTestState, kAccelTestArmed);  // not above 0.5 m/s yet
    // 28 m/s is past both 26.82 (60 mph) and 27.78 (100 km/h) but short of 55.56 (200 km/h), so
    // the first timed step fills two results and leaves the third negative, which means not
    // reached.
    Drive(28.0f);
    EXPECT_EQ(c.accelTestState, kChronoTiming);
    EXPECT_FLOAT_EQ(c.testTime, kDt);
    EXPECT_FLOAT_EQ(c.time0To100Kmh, kDt);
    EXPECT_FLOAT_EQ(c.time0To60Mph, kDt);
    EXPECT_LT(c.time0To200Kmh, 0.0f);
}

TEST_F(Chrono, ResultsAreSetOnceAndKeptUntilTheNextStart) {
    c.StartAcceleration(odometer);
    Drive(0.0f);
    Drive(27.0f, false, 2);  // 60 mph by the test's 26.8224 m/s, not yet 100 km/h
    EXPECT_FLOAT_EQ(c.time0To60Mph, kDt);
    EXPECT_LT(c.time0To100Kmh, 0.0f);
    Drive(60.0f, false, 2000);  // 1,200 m
    EXPECT_FLOAT_EQ(c.time0To60Mph, kDt);
    // Two steps at 27 m/s come first, so the first one at 60 m/s is the third and passes 100 and
    // 200 km/h together.
    EXPECT_FLOAT_EQ(c.time0To100Kmh, 3 * kDt);
    EXPECT_FLOAT_EQ(c.time0To200Kmh, 3 * kDt);
    EXPECT_GT(c.time0To400m, 0.0f);
    // A step covers 0.6 m here, so the 2.3 m between the two marks take several steps and the
    // times must differ.
    EXPECT_GT(c.time0ToQuarterMile, c.time0To400m);  // 402.3 m
    EXPECT_GT(c.time0To1000m, c.time0ToQuarterMile);
    EXPECT_EQ(c.accelTestState, kChronoTiming);  // no end state
    Drive(0.0f, false, 10);
    EXPECT_FLOAT_EQ(c.time0To60Mph, kDt);
    c.StartAcceleration(odometer);
    EXPECT_LT(c.time0To60Mph, 0.0f);
    EXPECT_LT(c.time0To1000m, 0.0f);
}

TEST_F(Chrono, BrakingArmsOnlyWhenCrossingTheTargetFromAboveWhileBraking) {
    c.StartBraking(odometer, 60.0f);
    Drive(20.0f, false);
    Drive(30.0f, false);  // passing the target while accelerating
    EXPECT_EQ(c.brakeTestState, kBrakeTestApproaching);
    Drive(26.0f, false);  // crossing down without the brake
    EXPECT_EQ(c.brakeTestState, kBrakeTestApproaching);
    // Back above 26.82 m/s first: only a fresh downward crossing can arm the test.
    Drive(30.0f, false);
    Drive(26.0f, true);
    EXPECT_EQ(c.brakeTestState, kChronoTiming);
}

TEST_F(Chrono, ASixtyMphTargetFillsAllFourDistancesAlike) {
    c.StartBraking(odometer, 60.0f);
    Drive(27.0f, true);
    // 26.5 m/s is below all four speeds at once, so every distance starts counting on this same
    // step.
    Drive(26.5f, true);
    EXPECT_EQ(c.brakeTestState, kChronoTiming);
    for (float v = 26.0f; v > 0.5f; v -= 0.5f) {
        Drive(v, true);
    }
    Drive(0.3f, true);
    EXPECT_EQ(c.brakeTestState, kChronoIdle);
    EXPECT_GT(c.brake60MphTo0, 0.0f);
    EXPECT_FLOAT_EQ(c.brake100KmhTo0, c.brake60MphTo0);
    EXPECT_FLOAT_EQ(c.brake80MphTo0, c.brake60MphTo0);
    EXPECT_FLOAT_EQ(c.brake70MphTo0, c.brake60MphTo0);
    const float before = c.brake60MphTo0;
    Drive(10.0f, true, 10);  // idle again: nothing more counts
    EXPECT_FLOAT_EQ(c.brake60MphTo0, before);
}

TEST_F(Chrono, AnEightyMphTargetCountsEachDistanceFromItsOwnSpeed) {
    c.StartBraking(odometer, 80.0f);
    Drive(36.0f, true);
    Drive(35.7f, true);  // below 80 mph (35.755554) only
    Drive(31.0f, true);  // below 70 mph too
    Drive(27.5f, true);  // and below 100 km/h
    Drive(26.8f, true);  // and below 60 mph (26.816668)
    // Distances are in feet and the crossing step counts whole: the 80 mph sum is 121 m/s, times
    // 0.0328084 gives about 3.97 ft. The 36 m/s step adds nothing.
    const float feet = 3.28084f * kDt;
    EXPECT_NEAR(c.brake80MphTo0, (35.7f + 31.0f + 27.5f + 26.8f) * feet, 1e-4f);
    EXPECT_NEAR(c.brake70MphTo0, (31.0f + 27.5f + 26.8f) * feet, 1e-4f);
    EXPECT_NEAR(c.brake100KmhTo0, (27.5f + 26.8f) * feet, 1e-4f);
    EXPECT_NEAR(c.brake60MphTo0, 26.8f * feet, 1e-4f);
}

TEST(ChronoVehicle, TheMenuOperationsStartFromTheVehiclesOdometer) {
    auto v = std::make_unique<qvPhysVehicle>();
    v->odometerKm = 2;
    v->odometerHectometres = 3;
    v->odometerMetres = 45.0f;
    v->StartBrakingTest(70.0f);
    // 2 km, 3 hectometres and 45 m add up to 2000 + 300 + 45.
    EXPECT_FLOAT_EQ(v->chronometer.testStartOdometer, 2345.0f);
    EXPECT_EQ(v->chronometer.brakeTestState, kBrakeTestApproaching);
    EXPECT_FLOAT_EQ(v->chronometer.brakeTestTargetMph, 70.0f);
    v->StartAccelerationTest();
    EXPECT_EQ(v->chronometer.accelTestState, kAccelTestWaitingForStop);
    // One reset idles both tests, though they were started separately.
    v->ResetTests();
    EXPECT_EQ(v->chronometer.accelTestState, kChronoIdle);
    EXPECT_EQ(v->chronometer.brakeTestState, kChronoIdle);
    EXPECT_FLOAT_EQ(v->chronometer.testTime, -1.0f);
}

}  // namespace

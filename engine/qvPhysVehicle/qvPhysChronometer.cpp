/*
 * Runs two small state machines over one speed and odometer sample per step. The Start methods
 * clear the results and set a state; Measure then advances it, waiting for the trigger before it
 * times or sums anything. Both tests share testTime and one set of results, so starting either
 * wipes what the other had measured.
 */
#include "qvPhysVehicle/qvPhysChronometer.h"

namespace {

constexpr float kStandstill = 0.5f;             // m/s
constexpr float k100Kmh = 27.777779f;
constexpr float k200Kmh = 55.555557f;
constexpr float k60MphAccel = 26.8224f;         // the acceleration test's 60 mph
constexpr float kBrakeTargetPerMph = 0.44694445f;
constexpr float k80MphBrake = 35.755554f;       // the braking test's mph
constexpr float k70MphBrake = 31.286112f;
constexpr float k60MphBrake = 26.816668f;
constexpr float kMilesPerMetre = 0.0006213712f;
constexpr float kFeetPerMetre = 3.28084f;
constexpr float kQuarterMile = 0.25f;

// A negative result means not reached yet, so the first crossing sticks and later ones leave it
// alone.
void SetOnce(float& result, bool reached, float time) {
    if (result < 0.0f && reached) {
        result = time;
    }
}

}  // namespace

void qvPhysChronometer::ClearResults(float odometer) {
    testTime = -1.0f;
    time0To100Kmh = time0To200Kmh = time0To1000m = time0To400m = time0To60Mph = time0ToQuarterMile = -1.0f;
    brake100KmhTo0 = brake80MphTo0 = brake70MphTo0 = brake60MphTo0 = 0.0f;
    testStartOdometer = odometer;
}

void qvPhysChronometer::Reset(float odometer) {
    ClearResults(odometer);
    brakeTestState = kChronoIdle;
    accelTestState = kChronoIdle;
}

void qvPhysChronometer::StartAcceleration(float odometer) {
    ClearResults(odometer);
    accelTestState = kAccelTestWaitingForStop;
}

void qvPhysChronometer::StartBraking(float odometer, float targetMph) {
    ClearResults(odometer);
    brakeTestState = kBrakeTestApproaching;
    brakeTestTargetMph = targetMph;
    // Starting from zero, one sample above the target must be seen before a crossing can count.
    brakeTestPreviousSpeed = 0.0f;
}

void qvPhysChronometer::Measure(float v, float odometer, bool braking, float dt) {
    if (accelTestState == kAccelTestWaitingForStop && v < kStandstill) {
        accelTestState = kAccelTestArmed;
    }
    if (accelTestState == kAccelTestArmed && v > kStandstill) {
        accelTestState = kChronoTiming;
        testTime = 0.0f;
        testStartOdometer = odometer;
    }
    // Runs after the start check above, so the step that leaves standstill already counts its
    // whole dt.
    if (accelTestState == kChronoTiming || brakeTestState == kChronoTiming) {
        testTime += dt;
    }
    if (accelTestState == kChronoTiming) {
        const float d = odometer - testStartOdometer;
        SetOnce(time0To100Kmh, v > k100Kmh, testTime);
        SetOnce(time0To200Kmh, v > k200Kmh, testTime);
        SetOnce(time0To1000m, d > 1000.0f, testTime);
        SetOnce(time0To400m, d > 400.0f, testTime);
        SetOnce(time0ToQuarterMile, d * kMilesPerMetre > kQuarterMile, testTime);
        SetOnce(time0To60Mph, v > k60MphAccel, testTime);
    }
    if (brakeTestState == kBrakeTestApproaching) {
        const float target = brakeTestTargetMph * kBrakeTargetPerMph;
        // For a target of 60 mph this is about 26.82 m/s: 26.9 and then 26.7 with the pedal down
        // starts the measurement, while coasting through it does not.
        if (brakeTestPreviousSpeed > target && v < target && braking) {
            brakeTestState = kChronoTiming;
        }
        brakeTestPreviousSpeed = v;
    }
    if (brakeTestState == kChronoTiming) {
        if (v > kStandstill) {
            // At 20 m/s and a dt of 0.01 s this is 0.2 m or 0.656 ft, added to all four sums
            // because 20 is below every threshold.
            const float feet = v * dt * kFeetPerMetre;
            brake100KmhTo0 += v < k100Kmh ? feet : 0.0f;
            brake80MphTo0 += v < k80MphBrake ? feet : 0.0f;
            brake70MphTo0 += v < k70MphBrake ? feet : 0.0f;
            brake60MphTo0 += v < k60MphBrake ? feet : 0.0f;
        }
        if (v < kStandstill) {
            brakeTestState = kChronoIdle;
        }
    }
}

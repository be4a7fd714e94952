#pragma once
// The vehicle's chronometer: standing-start times to fixed speeds and distances, and braking distances
// from fixed speeds, measured once a step while the vehicle drives. Speeds in m/s, distances in metres,
// braking distances in feet.

#include <cstdint>

constexpr int32_t kChronoIdle = 0;
constexpr int32_t kAccelTestArmed = 1;
constexpr int32_t kAccelTestWaitingForStop = 2;
constexpr int32_t kChronoTiming = 3;  // timing (acceleration) or braking
constexpr int32_t kBrakeTestApproaching = 1;

struct qvPhysChronometer {
    float testStartOdometer = 0.0f;
    float testTime = -1.0f;
    // Results; -1 until achieved.
    float time0To100Kmh = -1.0f;
    float time0To200Kmh = -1.0f;
    float time0To1000m = -1.0f;
    float time0To400m = -1.0f;
    float time0To60Mph = -1.0f;
    float time0ToQuarterMile = -1.0f;
    // Braking distances in feet; 0 = none.
    float brake100KmhTo0 = 0.0f;
    float brake80MphTo0 = 0.0f;
    float brake70MphTo0 = 0.0f;
    float brake60MphTo0 = 0.0f;
    int32_t brakeTestState = kChronoIdle;
    int32_t accelTestState = kChronoIdle;
    float brakeTestTargetMph = 0.0f;
    float brakeTestPreviousSpeed = 0.0f;

    // Both tests stopped, results cleared.
    void Reset(float odometer);
    void StartAcceleration(float odometer);
    void StartBraking(float odometer, float targetMph);
    // One step: speed v, the total odometer, whether the brake pedal is pressed, the step time.
    void Measure(float v, float odometer, bool braking, float dt);

private:
    void ClearResults(float odometer);
};

#pragma once
// The engine of one vehicle: its two torque curves (full and closed throttle), its run states, the
// rev limiter, the turbo and the temperature. Speeds in rad/s, torques in N.m, powers in W.

#include <cstdint>

struct qvPhysEngineDescription;

enum qvPhysEngineState : int32_t {
    kEngineOff = 0,
    kEngineCranking = 1,
    kEngineRunning = 2,
    kEngineStopping = 3,
};

constexpr float kEngineResetTemperature = 20.0f;

struct qvPhysEngine {
    float peakTorqueSpeed = 0.0f;
    float maxSpeed = 0.0f;  // the rev limit
    float idleSpeed = 0.0f;
    // The set-up's idle governor values: the slope (negative) and its time constant (s).
    float idleSlope = 0.0f;
    float idleTimeConstant = 0.0f;
    float peakPowerSpeed = 0.0f;
    float maxTorque = 0.0f;
    float engineBrakeTorque = 0.0f;
    float revLimiterSpeed = 0.0f;
    float powerCoef = 0.0f;
    uint32_t rowWords[3] = {};  // copied from the car's physics data as they are
    float inertia = 0.0f;
    float friction = 0.0f;  // N.m per rad/s
    float idleThrottle = 0.0f;
    float crankTime = 0.0f;
    float limiterCutTime = 0.0f;
    float torqueScale = 1.0f;
    float torqueResponseUp = 0.0f;
    float torqueResponseDown = 0.0f;
    // Turbo.
    float turboPowerLow = 0.0f;
    float turboPowerHigh = 0.0f;
    float maxBoost = 0.0f;
    float boostDecay = 0.0f;
    float boostRate = 0.0f;
    float boostLimit2 = 0.0f;  // kept for the display, not read by the model
    float maxSpool = 0.0f;
    float boostInertia = 0.0f;
    float boostThreshold = 0.0f;
    float spoolRate = 0.0f;
    // Temperature.
    float maxTemperature = 0.0f;
    float heatRate = 0.0f;
    float coolFraction = 0.0f;
    // Curves: (speed, torque) pairs ascending in speed, in the vehicle's arena.
    int32_t closedCurveCount = 0;
    int32_t fullCurveCount = 0;
    float* closedCurve = nullptr;
    float* fullCurve = nullptr;
    bool fromTorquePoints = false;
    // State.
    int32_t state = kEngineOff;
    int32_t crankWord = 0;
    float angularAcceleration = 0.0f;
    float effectiveInertia = 0.0f;
    float speed = 0.0f;
    float unitFactor = 1.0f;
    float previousSpeed = 0.0f;
    float stateTimer = 0.0f;
    float temperature = kEngineResetTemperature;
    float boost = 0.0f;
    float boostRateNow = 0.0f;
    float spool = 0.0f;
    float throttle = 0.0f;
    int32_t throttleWord = 0;
    uint8_t ignition = 0;
    uint8_t stopRequest = 0;
    float torque = 0.0f;
    float netTorque = 0.0f;

    // Torque at a throttle and speed (a negative speed means the engine's own).
    float GetTorque(float throttle, bool useIdleThrottle, float speed) const;
    // The throttle 0..1 at which the curves give this torque at this speed.
    float GetThrottleForTorque(float targetTorque, float speed) const;
    void UpdateState(float h, bool advanceTimer, bool useIdleThrottle);
    void Integrate(float clutchTorque, float engagement, float h);
    void Reset();
    // Samples the description's three segments into the two curves (their counts already set).
    void FillCurves(const qvPhysEngineDescription& description);
};

// A torque curve read at a speed: linear between the two points around it, the first torque below
// the first point and the last beyond the last.
float qvPhysReadTorqueCurve(const float* curve, int32_t count, float speed);

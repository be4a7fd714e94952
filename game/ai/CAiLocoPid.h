#pragma once
// The PID locomotion (LOCO 0): a speed controller and a heading controller drive throttle, brake and
// steering on the physics step. Traffic, police, test-sequence and cinematic cars.

#include "ai/CAiLoco.h"
#include "ai/CAiPid.h"

// The gain sets: 0 car steering, 1 car speed, 2 motorbike steering, 3 motorbike speed. Kp and Kd of the
// four sets in one table (Kp 0-3, then Kd 0-3), Ki in a second.
constexpr int32_t kAiGainSetCount = 4;
constexpr int32_t kAiGainCarSteer = 0;
constexpr int32_t kAiGainCarSpeed = 1;
constexpr int32_t kAiGainBikeSteer = 2;
constexpr int32_t kAiGainBikeSpeed = 3;
extern float g_aiPidGains[2 * kAiGainSetCount];
extern float g_aiPidIntegralGains[kAiGainSetCount];
// The tables back to their defaults.
void AiResetPidGains();

constexpr float kAiHeadingScale = 0.6366197f;  // 2 / pi: a quarter turn is 1
constexpr float kAiSpeedScale = 0.025f;
constexpr float kAiOverspeedInput = 0.1f;      // 4 m/s above the target
constexpr float kAiTightTurn = 0.5f;
constexpr float kAiCommandRate = 30.0f;

class CAiLocoPid : public CAiLoco {
public:
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Update(float dt, float t) override;
    void Stop() override;
    void ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) override;
    // The controllers' step: heading and speed into steer and throttle outputs.
    void ComputeControls(qvPhysVehicle& vehicle, float dt);
    void LoadGains();

    float targetHeading = 0.0f;
    float heading = 0.0f;
    float speedOutput = 0.0f;
    CAiPid speedPid;
    uint8_t speedGainSet = kAiGainCarSpeed;
    CAiPid steerPid;
    uint8_t steerGainSet = kAiGainCarSteer;
    float smoothedSteer = 0.0f;
    std::atomic<uint8_t> brakeOnOverspeed{1};
    std::atomic<uint8_t> noThrottleInTightTurns{1};
};

// The heading (radians, about the vertical axis) of a direction: atan2(x, z).
float AiHeadingOf(const qvMathVec& direction);
// The target heading brought within pi of the heading, then clamped to a quarter turn either side.
float AiWrapAndClampHeading(float target, float heading);

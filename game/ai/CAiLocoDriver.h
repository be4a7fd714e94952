#pragma once
// The driver locomotion (LOCO 1): opponents, bots and the player's car under AI. Three PID channels,
// "Steer", "Accel" and "Brake", turn the wanted direction and speed into a steering command and a
// longitudinal command (above 0 throttle, below 0 brake) that follows the pedal balance at 30 per
// second. The targets and gains are set once a frame; the channels run in the physics input step.

#include "ai/CAiLoco.h"
#include "ai/CAiPid.h"

// The nine shared gains (Kp, Ki, Kd of steer, accel, brake), loaded into the channels at every Update.
constexpr int32_t kAiDriverGainCount = 9;
extern float g_aiDriverGains[kAiDriverGainCount];
void AiResetDriverGains();

// The sharp-turn limit, read from the AI configuration at the first step of any driver locomotion and
// kept for the run; the reset brings the first read back (tests).
void AiResetSharpTurnLimit();

class CAiLocoDriver : public CAiLoco {
public:
    void Start(CAiVehicle* vehicle) override;  // Init
    void Reset(bool full) override;
    void Update(float dt, float t) override;
    void Stop() override;                       // Release
    void ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) override;  // FillInput
    // The heading and speed step.
    void Drive(qvPhysVehicle& vehicle, float dt);
    void LoadGains();

    CAiPid steerPid;
    CAiPid accelPid;
    CAiPid brakePid;
    float wantedHeading = 0.0f;
    float pedalBalance = 0.0f;
    float currentHeading = 0.0f;
    float smoothedSteer = 0.0f;
    std::atomic<uint8_t> localCommand{1};
    std::atomic<uint8_t> sharpTurnRule{0};  // the option byte, off at start
    std::atomic<float> sharpTurnMaxSpeed{10.0f};
    std::atomic<float> sharpTurnClamp{0.7f};
    std::atomic<float> maxAccel{1.0f};
    std::atomic<uint8_t> steeringLimited{0};  // the vehicle's personality filters the steering

private:
    void PublishSettings();
};

using CAiLocomotion = CAiLoco;
using CAiPidLocomotion = CAiLocoDriver;

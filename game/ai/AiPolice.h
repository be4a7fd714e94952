#pragma once
// The police's parameters and switches, and the traffic-light state the police read at junctions.
// The parameters are the "PoliceParams" and "Infringement" keys of "AIConfig.xml"; until the AI
// configuration has filled them (loaded clear) the police hold nothing against any car.

#include <cstdint>

struct AiPoliceParams {
    bool loaded = false;
    float PoliceSearchMinTime = 0.0f;
    float PoliceSearchMinTimeStep = 0.0f;
    float InfLimit = 0.0f;
    float InfGracePeriod = 0.0f;
    float InfLoweringFactor = 0.0f;
    float InfCollisionValue = 0.0f;
    float InfSpeedLimitTolerance = 0.0f;
    float InfSpeedLimitFactor = 0.0f;
    float InfOncomingLaneFactor = 0.0f;
    float InfOncomingLaneValue = 0.0f;
    float InfRedLightValue = 0.0f;
    float InfStopValue = 0.0f;
    float InfYieldValue = 0.0f;
    float InfAllowedDistToStop = 0.0f;
    float InfAllowedSpeedToStop = 0.0f;
    float InfAllowedDurationOnControl = 0.0f;
    float InfYieldObsTimeToJunc = 0.0f;
    float InfCopMalusFactor = 0.0f;
    float InfAggressiveLimit = 0.0f;
    float WitnessedOffenceValue = 0.0f;
    float RecidiveTime = 0.0f;
    float partnerRepeatWindow = 0.0f;  // no key sets it
};

// Set by missions and modes.
struct AiPoliceSwitches {
    bool detectionSuspended = false;
    bool speedLimitDetection = true;
    bool oncomingLaneDetection = true;
    bool controlOffencesCounted = true;
    bool reportsOff = false;
};

AiPoliceParams& GetAiPoliceParams();
AiPoliceSwitches& GetAiPoliceSwitches();

// Traffic-light states: 1 red, 2 amber, 4 green; 0 when there are no lights.
constexpr int32_t kTrafficLightNone = 0;
constexpr int32_t kTrafficLightRed = 1;
constexpr int32_t kTrafficLightAmber = 2;
constexpr int32_t kTrafficLightGreen = 4;

// The state of a light group at a time (seconds, written back). The road graph's light data and the
// cycle come with the traffic layer; until then the answer is the state set here (0: no lights).
int32_t AiGetTrafficLightState(int32_t group, float* time);
void AiSetTrafficLightState(int32_t state);

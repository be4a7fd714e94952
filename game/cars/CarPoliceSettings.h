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

// What the light cycle reads: the road graph's traffic-light switch, light count and number of light
// groups, the network-time switch, and the clocks. The network clock answers only in a network session
// with connected players; the AI clock defaults to the game timer's scaled time.
struct AiTrafficLights {
    uint8_t enabled = 1;
    int32_t lightCount = 0;
    int32_t groupCount = 0;
    float networkTimeSwitch = 1.0f;  // not positive: a given time overrides the network clock
    bool (*networkClock)(float& seconds) = nullptr;
    float (*aiClock)() = nullptr;
};
AiTrafficLights& GetAiTrafficLights();

constexpr int32_t kTrafficLightGreenWindowMs = 20000;  // one group's turn
constexpr int32_t kTrafficLightAmberTailMs = 5000;     // the end of a turn shows amber

// The state of a light group at a time (seconds; the time used is written back). Groups 0-1 share a
// cycle of two, 2-4 a cycle of three, and so on; one group of a cycle is green or amber at a time.
int32_t AiGetTrafficLightState(int32_t group, float* time);

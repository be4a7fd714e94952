#pragma once
// The traffic-light cycle of the road network: the state of a light group at a time. Its data are the
// road graph's (the traffic-light switch, the light count and the number of light groups); the car
// code, the scenaric traffic lights and the AI read it.

#include <cstdint>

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

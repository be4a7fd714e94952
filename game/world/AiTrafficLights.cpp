/*
 * Works out a light group's colour purely from a clock, with no state kept per light, so callers
 * that use the same time and settings agree. The group number picks a cycle and a turn within it,
 * and the clock decides whose turn it is.
 */
#include "world/AiTrafficLights.h"

#include <cstdint>

#include "frame/GSTimer.h"

AiTrafficLights& GetAiTrafficLights() {
    static AiTrafficLights lights;
    return lights;
}

namespace {

// A given time counts only while the network clock answers and networkTimeSwitch is not positive;
// a negative one means none was given.
float LightTime(const AiTrafficLights& lights, float given) {
    float seconds = 0.0f;
    if (lights.networkClock && lights.networkClock(seconds)) {
        return lights.networkTimeSwitch <= 0.0f && given >= 0.0f ? given : seconds;
    }
    return lights.aiClock ? lights.aiClock() : GetTimer().scaledTotalTime;
}

}  // namespace

int32_t AiGetTrafficLightState(int32_t group, float* time) {
    const AiTrafficLights& lights = GetAiTrafficLights();
    if (!lights.enabled || lights.lightCount == 0 || group < 0 || group >= lights.groupCount) {
        return kTrafficLightNone;
    }
    int32_t cycle = 2;
    // Takes off whole cycles of 2, 3, 4 groups: group 3 leaves 1 in the cycle of three, so it has
    // the second turn.
    while (group >= cycle) {
        group -= cycle;
        ++cycle;
    }
    const float seconds = LightTime(lights, time ? *time : -1.0f);
    if (time) {
        *time = seconds;
    }
    const int64_t period = static_cast<int64_t>(cycle) * kTrafficLightGreenWindowMs;
    int64_t b = static_cast<int64_t>(seconds * 1000.0f) % period;
    if (b < 0) {
        b += period;  // a clock before its origin still cycles
    }
    if (b / kTrafficLightGreenWindowMs != group) {
        return kTrafficLightRed;
    }
    // At 16000 ms into its turn a group has 4000 ms left, which is within the tail, so it shows
    // amber.
    return kTrafficLightGreenWindowMs - b % kTrafficLightGreenWindowMs > kTrafficLightAmberTailMs ? kTrafficLightGreen
                                                                                               : kTrafficLightAmber;
}

/*
 * Holds the shared police settings and one light state, which answers for every group from 0 up.
 */
#include "ai/AiPolice.h"

namespace {

int32_t g_lightState = kTrafficLightNone;

}  // namespace

AiPoliceParams& GetAiPoliceParams() {
    // Built on the first call.
    static AiPoliceParams params;
    return params;
}

AiPoliceSwitches& GetAiPoliceSwitches() {
    static AiPoliceSwitches switches;
    return switches;
}

int32_t AiGetTrafficLightState(int32_t group, float*) { return group < 0 ? kTrafficLightNone : g_lightState; }

void AiSetTrafficLightState(int32_t state) { g_lightState = state; }

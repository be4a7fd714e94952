#include "ai/AiGameHooks.h"

namespace {
AiGameHooks g_aiGameHooks;
}

void SetAiGameHooks(const AiGameHooks& hooks) { g_aiGameHooks = hooks; }
const AiGameHooks& GetAiGameHooks() { return g_aiGameHooks; }

int32_t AiCurrentModeId() { return g_aiGameHooks.currentModeId ? g_aiGameHooks.currentModeId() : -1; }
bool AiModeLeaving() { return g_aiGameHooks.modeLeaving && g_aiGameHooks.modeLeaving(); }
int32_t AiNextModeRequest() { return g_aiGameHooks.nextModeRequest ? g_aiGameHooks.nextModeRequest() : -1; }
uint32_t AiOpenWorldState() { return g_aiGameHooks.openWorldState ? g_aiGameHooks.openWorldState() : 0; }
void* AiRunningMission() { return g_aiGameHooks.runningMission ? g_aiGameHooks.runningMission() : nullptr; }
AiNetworkFacts AiGetNetworkFacts() { return g_aiGameHooks.networkFacts ? g_aiGameHooks.networkFacts() : AiNetworkFacts{}; }
int32_t AiParticipantProgress(int32_t participant) {
    return g_aiGameHooks.participantProgress ? g_aiGameHooks.participantProgress(participant) : 0;
}
bool AiIsActiveChallengeKind16() { return g_aiGameHooks.activeChallengeKind16 && g_aiGameHooks.activeChallengeKind16(); }

/*
 * Holds one set of function pointers through which the AI asks the game modes for their state.
 * Each accessor tests its own pointer and gives a fixed neutral answer when it is null, so the AI
 * can run before, or without, any registration. The hooks are called afresh on every query; no
 * answer is kept here.
 */
#include "ai/AiGameHooks.h"

#include "world/CRoadPos.h"

namespace {
AiGameHooks g_aiGameHooks;
}

// Replaces the whole set, so a caller that registers only some entries must start from a copy of
// GetAiGameHooks() or it clears the others.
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
int32_t AiCheckpointCount() { return g_aiGameHooks.checkpointCount ? g_aiGameHooks.checkpointCount() : 0; }
bool AiCheckpointRoadPosition(int32_t index, CRoadPos* out) {
    // Reset first, so that without a hook the caller is not left with an old position. A hook that
    // answers true still counts as a failure when the position has no road.
    out->Reset();
    return g_aiGameHooks.checkpointRoadPosition && g_aiGameHooks.checkpointRoadPosition(index, out) && out->road;
}
void AiCacheCheckpointRoadPosition(int32_t index, const CRoadPos& position) {
    if (g_aiGameHooks.cacheCheckpointRoadPosition) {
        g_aiGameHooks.cacheCheckpointRoadPosition(index, position);
    }
}
bool AiNamedPosition(int32_t index, qvMathVec* out) {
    // Without a hook `out` is left as it was, so read it only after a true result.
    return g_aiGameHooks.namedPosition && g_aiGameHooks.namedPosition(index, out);
}
int32_t AiMissionPoliceRule() { return g_aiGameHooks.missionPoliceRule ? g_aiGameHooks.missionPoliceRule() : -1; }
bool AiNetworkChallengeRuns() { return g_aiGameHooks.networkChallenge && g_aiGameHooks.networkChallenge(); }
int32_t AiTutorialStep() { return g_aiGameHooks.tutorialStep ? g_aiGameHooks.tutorialStep() : 0; }
bool AiTutorialAllowsPolice() {
    const int32_t step = AiTutorialStep();
    // Step 0 is also the answer without a hook, so the police are allowed then; step 5, for
    // example, holds them back.
    return step == 0 || step == kAiTutorialPoliceStep;
}
int32_t AiFreeRideActivity() { return g_aiGameHooks.freeRideActivity ? g_aiGameHooks.freeRideActivity() : 0; }
int32_t AiMissionType() { return g_aiGameHooks.missionType ? g_aiGameHooks.missionType() : -1; }
bool AiRunModePending() { return g_aiGameHooks.runModePending && g_aiGameHooks.runModePending(); }

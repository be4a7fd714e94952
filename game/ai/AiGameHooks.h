#pragma once
// What the AI reads of the game modes above it. The areas that own the modes register the entries;
// without a registration each answers as when no mode runs.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CRoadPos;

// The online state the AI's network inhibition reads.
struct AiNetworkFacts {
    bool onlineFreeRide = false;  // both connection flags, not solo, a game master, online free ride on
    int32_t peerPlayers = 0;      // players of the peer-to-peer session
    bool peerSession = false;     // its session flag
};

// The fine the police computed last, in money units: total = (carHitsFine + setHitsFine) x factor.
struct AiFineRecord {
    int32_t carHits = 0;
    int32_t carHitsFine = 0;
    int32_t setHits = 0;
    int32_t setHitsFine = 0;
    int32_t factor = 1;
    int32_t total = 0;
};

// A menu item's action the police may hold back until the fine is paid: run with its owner then.
struct AiHeldAction {
    void (*run)(void* owner) = nullptr;
    void* owner = nullptr;
};

struct AiGameHooks {
    int32_t (*currentModeId)() = nullptr;    // the running mode's id; -1 without a mode
    bool (*modeLeaving)() = nullptr;         // the running mode is leaving
    int32_t (*nextModeRequest)() = nullptr;  // the mode the application switches to next; -1: none
    uint32_t (*openWorldState)() = nullptr;  // the open-world mode's state word; 0 without one
    void* (*runningMission)() = nullptr;     // the running MISSION mode; null without one
    AiNetworkFacts (*networkFacts)() = nullptr;  // without it: not online, no session
    // The world mode's challenge: the second word of a participant's progress record (its checkpoints
    // passed), and whether an active challenge record is of kind 16.
    int32_t (*participantProgress)(int32_t participant) = nullptr;
    bool (*activeChallengeKind16)() = nullptr;
    // The current challenge's checkpoints: their count (0 without a checkpoint component), the cached
    // road position of one by its number (an empty position when it does not exist), and the cache
    // written back; the named position `index` of the current mode's description (false when its name
    // is empty).
    int32_t (*checkpointCount)() = nullptr;
    bool (*checkpointRoadPosition)(int32_t index, CRoadPos* out) = nullptr;
    void (*cacheCheckpointRoadPosition)(int32_t index, const CRoadPos& position) = nullptr;
    bool (*namedPosition)(int32_t index, qvMathVec* out) = nullptr;
    // The police's fine. The running mission's police rule (-1 without one); the localisation variable set (a null name clears them all); a number written with
    // thousands groups; the chat popup closed; the modal popup of that kind, choice code and text, its
    // answer given to the police manager's OnPopupAnswer when `withListener`. Without them: no mission,
    // nothing shown, the popup answered by nobody.
    int32_t (*missionPoliceRule)() = nullptr;
    bool (*networkChallenge)() = nullptr;  // a network challenge runs (its police only fine)
    void (*setLocalisationVariable)(const char* name, const char* value) = nullptr;
    void (*formatNumber)(int32_t value, char* out, int32_t size) = nullptr;
    void (*closeChatPopup)() = nullptr;
    bool (*showPopup)(int32_t kind, int32_t choice, uint64_t textId, bool withListener, bool canPay) = nullptr;
    // A mode's action the police held back until the fine was paid, run now: its four-character tag with
    // the map spot it carried ("goto"; null otherwise); and an action cancelled, whose menu ("goed",
    // "goto") takes its page back.
    void (*runHeldAction)(const char* tag, void* spot) = nullptr;
    void (*cancelHeldAction)(const char* tag) = nullptr;
    // What the police read of the modes: the tutorial's step (0 without a tutorial), the free ride's own
    // activity (0 while none runs), the running mission's type (-1 without a mission) and whether the
    // physics has a run-mode change pending. Without them: no tutorial, no activity, no mission, none
    // pending.
    int32_t (*tutorialStep)() = nullptr;
    int32_t (*freeRideActivity)() = nullptr;
    int32_t (*missionType)() = nullptr;
    bool (*runModePending)() = nullptr;
    // The arrest's scenes: a cut-scene of the scenaric bank by name (null while the bank is not loaded and
    // ready, or without the name); one placed at the matrix and played, its end events given to the
    // police manager's OnCinematicEvent; the camera of another started; a fade of that many seconds that
    // calls `done` at its end (false when none starts); the in-game menu closed; the camera reset; the
    // running mission told an event. Without them: no cut-scene, no fade (the end comes at once), nothing
    // closed, reset or told.
    void* (*findCinematic)(const char* name) = nullptr;
    bool (*playCinematic)(void* cinematic, const qvMathMatrix& at) = nullptr;
    void (*startCameraControl)(void* cinematic) = nullptr;
    bool (*startFade)(float seconds, void (*done)()) = nullptr;
    void (*closeMenu)() = nullptr;
    void (*resetCamera)() = nullptr;
    void (*missionEvent)(int32_t event) = nullptr;
};

void SetAiGameHooks(const AiGameHooks& hooks);
const AiGameHooks& GetAiGameHooks();

int32_t AiCurrentModeId();
bool AiModeLeaving();
int32_t AiNextModeRequest();
uint32_t AiOpenWorldState();
void* AiRunningMission();
AiNetworkFacts AiGetNetworkFacts();
// GMWorld::GetParticipantProgress: 0 without a world mode; GMWorld::IsActiveChallengeKind16: false.
int32_t AiParticipantProgress(int32_t participant);
bool AiIsActiveChallengeKind16();
// Without a registration: no checkpoint, no named position.
int32_t AiCheckpointCount();
bool AiCheckpointRoadPosition(int32_t index, CRoadPos* out);
void AiCacheCheckpointRoadPosition(int32_t index, const CRoadPos& position);
bool AiNamedPosition(int32_t index, qvMathVec* out);
int32_t AiMissionPoliceRule();  // -1 without a registration
bool AiNetworkChallengeRuns();
constexpr int32_t kAiTutorialPoliceStep = 13;  // the tutorial's step that lets the police run
int32_t AiTutorialStep();
// No tutorial runs, or it is at its police step.
bool AiTutorialAllowsPolice();
int32_t AiFreeRideActivity();
int32_t AiMissionType();
bool AiRunModePending();

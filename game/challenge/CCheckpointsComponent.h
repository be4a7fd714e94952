#pragma once
// The checkpoints, laps and standings of a course (slot 0 of the mechanics, debug name "CHECKPOINTS"):
// each player passes the gates in order, the laps are counted, the players ranked, the HUD shows the
// checkpoint and lap counters, the position, the split against the best split and the next gate on the
// minimap; the local player's last gate ends the run (outcome 1, reason 2); the results page gets the
// standings. Passages arrive as raw events (command 3, from the gate) and, once validated, go round the
// components again as command 5.
// Not built yet: the time bonuses'
// gates in a mission of kind 6 and the messages of other players.
// Main thread only.

#include <cstdint>
#include <vector>

#include "challenge/CChallengeComponent.h"

struct CCourseGate;
struct CRacePlayer;
struct CGatePassage;

constexpr int32_t kGateKindStart = 1;
constexpr int32_t kGateKindFinish = 2;
constexpr int32_t kGateKindCheckpoint = 3;
constexpr int32_t kCheckpointListSize = 512;
constexpr int32_t kCheckpointShortListSize = 128;
constexpr int32_t kCheckpointPositionListSize = 256;
constexpr float kMissionGateSpeedKmh = 10.0f;  // a mission's gate 2 is passed at no more than this
constexpr float kLapGateRefreshSeconds = 3.0f;  // the lap gate takes its new look after this

class CCheckpointsComponent : public CChallengeComponent {
public:
    explicit CCheckpointsComponent(CGameMech* owner) : CChallengeComponent(owner) {}

    // The course rebuilt from the owner's gates: every counter 0, then the course set up.
    bool Reset() override;
    void Start() override;
    bool ShowHud() override;
    bool Process(uintptr_t sender, uint32_t command, uintptr_t data) override;
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    void PrintDebug() override;
    int32_t FillResults(qvFlashPlayer* results) override;
    bool Release() override;

    // The course from the gates: checkpoints to pass, laps, the gates before the loop and per lap.
    void SetupCourse(int32_t lapsWanted, bool lapsOn, int32_t lapGate);
    // The sequence number of gate index i on lap L, and the gate index of a sequence number.
    int32_t SequenceOf(int32_t gateIndex, int32_t lap) const;
    int32_t GateIndexOf(int32_t sequence) const;
    // The owner's gate of an index; null when none.
    CCourseGate* FindGate(int32_t gateIndex) const;
    // Whether a player slot has passed a gate in the lap it drives: a gate is open only while it is the
    // slot's next (a slot with no player has passed every gate).
    bool HasPassedGate(int32_t slot, int32_t gateIndex) const;
    // Whether the lap gate is the slot's next gate.
    bool IsLapGateNext(int32_t slot) const;
    void ShowCounts();
    void ShowPosition(int32_t position, int32_t playerCount);
    // "/:CheckTime" and the gap to the best split ("/:IsCheckGreen" 1 not slower, 0 slower, 2 no best).
    void ShowSplit(uint32_t split, uint32_t best, bool showGap);
    // The local player's next gate into the minimap's first objective slot.
    void UpdateNextTarget();
    // Ranks the active players (more gates first; then the time, or the distance to the next gate).
    void Rank(bool useDistance);
    // The look the lap gate wants for the local player's laps: the start before the first lap (a
    // checkpoint when the lap gate is not gate 1), a checkpoint, the finish on the last lap, the start after.
    static int32_t LapGateKind(int32_t localLaps, int32_t raceLaps, int32_t lapGate);
    // Each running step with laps: a lap gate whose look is not the wanted one for 3 s is replaced.
    void RefreshLapGate(float dt);
    // The ordinal suffix of a position: "ST", "nd", "rd", "th".
    static const char* Suffix(int32_t position);

    std::vector<uint32_t> bestSplits;   // hundredths per sequence number; 0: none
    std::vector<uint32_t> localSplits;
    CRacePlayer* rankingHead = nullptr;
    char nameList[kCheckpointListSize] = {};
    char timeList[kCheckpointListSize] = {};
    char positionList[kCheckpointPositionListSize] = {};
    char localNameList[kCheckpointShortListSize] = {};
    char localTimeList[kCheckpointShortListSize] = {};
    char localPositionList[kCheckpointShortListSize] = {};
    int32_t checkpointsToPass = 0;
    int32_t laps = 0;
    int32_t before = 0;
    int32_t perLap = 0;
    int32_t lapGateIndex = 1;  // `lcpi`
    bool lapsOn = false;
    bool showCheckpointHud = true;
    bool nextGateOnly = true;
    bool accepting = false;
    float gateRefreshTimer = 0.0f;

private:
    void RecordPassage(const CCourseGate& gate, uint32_t carId);
    bool ValidPassage(const CGatePassage* passage) const;
    // False for a passenger mission's gate 2 passed faster than kMissionGateSpeedKmh.
    bool SlowEnoughForGate(int32_t gateIndex) const;
};

// The gate of a list whose index is 0 or more and equals the given one; null when none.
CCourseGate* FindCheckpointGate(std::vector<CCourseGate>& gates, int32_t index);

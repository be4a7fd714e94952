#pragma once
// The radar traps of a speed run (slot 1 of its mechanics, debug name "TRAPS"): up to eight radar gates
// (course gates of kind 4) flash the player's car as it passes them. Each radar keeps the run's speed
// and the best speed of the player's record; the HUD's radar panel shows them, the run ends once every
// radar has flashed, and the score is the average radar speed less a share of the driving penalty.
// Radars are numbered from 1 in gate order after the start gate. Speeds are kept in thousandths of a
// metre per second; a run's entry holds 900000 - speed (0: the radar has not flashed). Other players'
// flashes (message type 4) and final scores (type 5) arrive as message records. Main thread only.

#include <cstdint>
#include <vector>

#include "challenge/CChallengeComponent.h"

struct CCourseGate;
struct CRacePlayer;

constexpr int32_t kGateKindRadar = 4;
constexpr int32_t kRadarsMost = 8;
constexpr int32_t kRadarEntryBase = 900000;
constexpr int32_t kRadarMessageFlash = 4;
constexpr int32_t kRadarMessageFinished = 5;
constexpr float kRadarPenaltyShare = 0.1f;

// A radar that flashed, told to the other players.
struct CRadarFlashMessage {
    int32_t type = kRadarMessageFlash;
    int32_t zero = 0;
    int32_t radar = 0;   // 1 .. radars
    float speed = 0.0f;  // m/s
};
// A run finished, told to the other players.
struct CRadarFinishMessage {
    int32_t type = kRadarMessageFinished;
    int32_t player = 0;
    int32_t finalScore = 0;  // thousandths of m/s
};

class CRadarTrapsComponent : public CChallengeComponent {
public:
    explicit CRadarTrapsComponent(CGameMech* owner) : CChallengeComponent(owner) {}

    // No radar, no score; the gates' flashed speeds cleared. True.
    bool Reset() override;
    // "/HUD/radars" and the unit. True.
    bool ShowHud() override;
    // A raw passage goes round the components again as validated; a validated one of a radar gate is
    // its flash. Others are not handled.
    bool Process(uintptr_t sender, uint32_t command, uintptr_t data) override;
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    // Type 4: a radar's best may rise; type 5: the player's final score.
    bool OnPlayerMessage(int32_t player, const void* message) override;
    // "endr": the run ends as finished.
    void OnEndCommand() override;
    int32_t FillResults(qvFlashPlayer* results) override;
    void PrintDebug() override;
    bool Release() override;

    // The radars of the course (at most 8) and whether a start gate counts; the arrays sized to them, the
    // best speeds from the player's record.
    void CountRadars();
    // The radar number (1 .. radars) of a gate index; 0 when the index names no radar.
    int32_t RadarOf(int32_t gateIndex) const;
    // The player's car passes a radar gate at a speed (m/s).
    void PassRadar(CCourseGate& gate, float speed);
    // A radar's line on the panel: its speed (display unit, "--" for 0), the text on its right, its label.
    void ShowRadar(int32_t radar, float displaySpeed, const char* right, const char* label);
    // The panel at the start: every radar "default", "--", the record's best on its right.
    void ShowPanel();
    // The radar gates on the minimap: "radar_on" until flashed, then "radar_off"; other slots cleared.
    void UpdateNextTarget();
    // The average of the run's radar speeds (missed ones count 0), 0 without radars.
    int32_t ComputeScore() const;
    // The final score: the score less the penalty share (0 when the driving penalty failed).
    int32_t ComputeFinalScore();
    // The least speed a radar flashes at (m/s).
    float MinimumSpeed() const;
    // A run's speed of a radar (thousandths of m/s), 0 when it has not flashed.
    int32_t LocalSpeed(int32_t radar) const;

    std::vector<int32_t> best;   // per radar, thousandths of m/s; 0: none
    std::vector<int32_t> local;  // per radar, 900000 - speed; 0: not flashed
    uint16_t flashed = 0;
    int32_t radars = 0;
    int32_t score = 0;
    int32_t finalScore = 0;
    bool startGateCounts = false;
    float penaltyShare = 0.0f;
    CRacePlayer* rankingHead = nullptr;
};

#pragma once
// The race clock of every challenge (slot 2 of its mechanics, debug name "TIME"): the time since the
// run started on the HUD's chronometer, an optional time limit counted down on the HUD with a warning
// in its last seconds, the failure when the limit runs out, time bonuses, and the time part of the
// results page (base time, penalty, final time, the three reference times and the cup).
// Main thread only.

#include <cstdint>

#include "challenge/CChallengeComponent.h"

constexpr int32_t kTimeWarningSeconds = 6;
constexpr float kTimePenaltyShareMost = 0.1f;  // a penalty adds at most this share of the time
// The cups.
constexpr int32_t kCupNone = 0;
constexpr int32_t kCupGold = 1;
constexpr int32_t kCupSilver = 2;
constexpr int32_t kCupBronze = 3;

class CTimeComponent : public CChallengeComponent {
public:
    explicit CTimeComponent(CGameMech* owner) : CChallengeComponent(owner) {}

    // Base reset; the late count-down cleared (the start count-down stays), the clock at 0, warning 6.
    bool Reset() override;
    // "/HUD/time" shown at 0; with a start count-down "/HUD/time_cd" shown at the limit; "/HUD/time_out"
    // hidden. True.
    bool ShowHud() override;
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    void PrintDebug() override;
    // The time part of the results page; answers the cup.
    int32_t FillResults(qvFlashPlayer* results) override;

    // A limit counted down from the run's start.
    void SetCountdown(float seconds);
    // A time bonus: ignored under a late count-down; else the limit grows and the warning starts again.
    void AddTime(float seconds);
    // Imposes a limit `seconds` from now: false before the run started; a limit already shorter stays.
    bool StartCountdown(float seconds);
    void ShowChrono(bool visible);
    void ShowTimeOut(bool visible);
    // The cup of a result in hundredths against the three references in hundredths.
    static int32_t CupOf(uint32_t result, uint32_t gold, uint32_t silver, uint32_t bronze);

    float elapsed = 0.0f;
    float startTime = 0.0f;  // the game clock at the run's start; 0 before
    float limit = 0.0f;
    bool startCountdown = false;
    bool lateCountdown = false;
    float finalElapsed = 0.0f;
    float resultTime = 0.0f;  // the final time with the penalty; -1 for a failed run
    int32_t warningSeconds = kTimeWarningSeconds;
};

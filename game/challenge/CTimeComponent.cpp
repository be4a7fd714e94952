/*
 * Times the run on the scaled game clock, fails it when a limit runs out and grades the final
 * time. The init event stores the clock, each later event derives the elapsed time from it, and
 * the term event freezes the final time that FillResults reads. A start time of 0 means that the
 * run has not begun. The limit is counted from the start of the run, whether it was set beforehand
 * or imposed on the way, so both kinds share one field and one comparison.
 */
#include "challenge/CTimeComponent.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "challenge/CChallengeHud.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/ChronoFormat.h"
#include "frame/GSTimer.h"
#include "qvDebug/qvDebug.h"

namespace {

constexpr float kTimeHundredthsPerSecond = 100.0f;
constexpr float kTimeHundredthsPerMs = 0.1f;

// Truncates and never goes below 0: 12.345 s gives 1234, and the -1 of a failed run would give 0.
uint32_t TimeHundredths(float seconds) { return seconds > 0.0f ? static_cast<uint32_t>(seconds * kTimeHundredthsPerSecond) : 0u; }

float TimeGameClock() { return GetTimer().scaledTotalTime; }

}  // namespace

bool CTimeComponent::Reset() {
    CChallengeComponent::Reset();
    // The limit and the start count-down are left alone, so a limit set before the reset still
    // applies to the run.
    lateCountdown = false;
    startTime = 0.0f;
    elapsed = 0.0f;
    warningSeconds = kTimeWarningSeconds;
    return true;
}

void CTimeComponent::SetCountdown(float seconds) {
    limit = seconds;
    startCountdown = true;
}

bool CTimeComponent::ShowHud() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return true;
    }
    hud->SetClipVisible("/HUD/time", true);
    hud->SetChrono(0, false);
    if (startCountdown) {
        hud->SetClipVisible("/HUD/time_cd", true);
        hud->SetChrono(TimeHundredths(limit), true);
    }
    hud->SetClipVisible("/HUD/time_out", false);
    return true;
}

void CTimeComponent::ShowChrono(bool visible) {
    if (CChallengeHud* hud = owner->GetHud()) {
        hud->SetClipVisible("/HUD/time", visible);
        hud->SetClipVisible("/HUD/time_cd", false);
    }
}

void CTimeComponent::ShowTimeOut(bool visible) {
    if (CChallengeHud* hud = owner->GetHud()) {
        hud->SetClipVisible("/HUD/time_out", visible);
    }
}

// Extends the limit itself, not the time left: with a limit of 60 s at 56 s elapsed, a bonus of 10
// s makes the limit 70 s and leaves 14 s.
void CTimeComponent::AddTime(float seconds) {
    if (lateCountdown) {
        return;
    }
    limit += seconds;
    const int32_t whole = static_cast<int32_t>(limit);
    // The warning cannot begin above the whole seconds of the limit, so a limit of 4.5 s begins at
    // 4 rather than 6.
    warningSeconds = whole < kTimeWarningSeconds ? whole : kTimeWarningSeconds;
    ShowTimeOut(false);
}

bool CTimeComponent::StartCountdown(float seconds) {
    if (startTime == 0.0f) {
        return false;
    }
    // Computed from the clock, because the stored elapsed time is only as recent as the last
    // event.
    const float now = TimeGameClock() - startTime;
    // With a limit of 60 s at 50 s elapsed, a request for 15 s keeps the 10 s left, while a
    // request for 5 s moves the limit to 55 s. Only a start count-down is protected in this way;
    // without one, a new call replaces the limit.
    if (startCountdown && seconds > limit - now) {
        return true;
    }
    // The warning covers the whole imposed time here, not just the last six seconds.
    warningSeconds = static_cast<int32_t>(seconds);
    limit = now + seconds;
    lateCountdown = true;
    return true;
}

bool CTimeComponent::OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) {
    (void)argument;
    // Runs before the state test, so the elapsed time goes on being updated outside the running
    // state once the run has started.
    if (startTime != 0.0f) {
        elapsed = TimeGameClock() - startTime;
    }
    if (ownerState != kGameMechStateRunning) {
        return false;
    }
    CChallengeHud* hud = owner->GetHud();
    switch (event) {
    case kStateOnInit:
        // Replaces any earlier start; the elapsed time just computed from the old one is cleared
        // next.
        startTime = TimeGameClock();
        elapsed = 0.0f;
        return false;
    case kStateOnStep: {
        if (hud) {
            hud->SetChrono(TimeHundredths(elapsed), false);
        }
        if (!startCountdown && !lateCountdown) {
            return false;
        }
        // A practice run keeps this value: its count-down stands still at the limit and the run
        // cannot fail on time.
        float remaining = limit;
        if (!owner->practiceRun) {
            // Reaching the limit exactly already fails the run. The remaining time is set to 0 so
            // that the HUD does not show a negative rest.
            if (elapsed >= limit) {
                standing = 0;
                outcome = kOutcomeFailed;
                reason = kReasonEnded;
                remaining = 0.0f;
            } else {
                remaining = limit - elapsed;
                // Fires once per second: with the counter at 6, a rest of 5.98 s shows 5 and
                // lowers the counter to 5, so the next warning waits until less than 5 s remain.
                // After showing 0 the counter is 0 and no rest is below it.
                if (static_cast<float>(warningSeconds) > remaining && hud) {
                    hud->SetClipVisible("/HUD/time_out", true);
                    hud->GotoClipLabel("/HUD/time_out", "on", true);
                    hud->SetInt("/:time_out", warningSeconds - 1);
                    // Also lowered in the branch without a HUD, so the count keeps pace with the
                    // time left.
                    --warningSeconds;
                } else if (static_cast<float>(warningSeconds) > remaining) {
                    --warningSeconds;
                }
            }
        }
        if (hud) {
            hud->SetChrono(TimeHundredths(remaining), true);
        }
        return false;
    }
    case kStateOnTerm:
        ShowTimeOut(false);
        // Read from the clock once more, so the result is the time at the end of the run and later
        // events cannot change it.
        finalElapsed = TimeGameClock() - startTime;
        if (hud) {
            hud->SetChrono(TimeHundredths(finalElapsed), false);
            if (startCountdown) {
                hud->SetChrono(0, true);
            }
        }
        return false;
    default: return false;
    }
}

void CTimeComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "TIME : State: %02d / Time:%.2f", GetStanding(), static_cast<double>(elapsed));
}

// A lower time is better, and a time equal to a reference earns its cup.
int32_t CTimeComponent::CupOf(uint32_t result, uint32_t gold, uint32_t silver, uint32_t bronze) {
    if (result <= gold) {
        return kCupGold;
    }
    if (result <= silver) {
        return kCupSilver;
    }
    return result <= bronze ? kCupBronze : kCupNone;
}

int32_t CTimeComponent::FillResults(qvFlashPlayer*) {
    CChallengeHud* hud = owner->GetHud();
    CGameModeDesc* description = owner->GetDescription();
    if (!hud || !description) {
        return -1;
    }
    hud->SetText("/:IsRankings", "0");
    resultTime = finalElapsed;
    // References come in milliseconds: 61500 becomes 6150 hundredths. Negative values count as 0.
    const auto refOf = [](int32_t ms) {
        return static_cast<uint32_t>(static_cast<float>(ms > 0 ? ms : 0) * kTimeHundredthsPerMs);
    };
    const uint32_t gold = refOf(description->timeGold.GetValue());
    const uint32_t silver = refOf(description->timeSilver.GetValue());
    const uint32_t bronze = refOf(description->timeBronze.GetValue());
    bool failed = false;
    bool penalised = false;
    const bool penaltyOn = description->offRoadOn.GetValue() != 0 || description->collisionOn.GetValue() != 0;
    // The cast is unchecked, so this slot must hold a driving penalty component or nothing.
    auto* offRoad = static_cast<CDrivingPenaltyComponent*>(owner->GetComponent(kComponentOffRoad));
    if (penaltyOn && offRoad) {
        failed = offRoad->GetOutcome() == kOutcomeFailed;
        if (!failed) {
            // At most a tenth more: the share of the penalty limit used.
            hud->SetText("/:IsPenalty", "1");
            // A time of 60 s with a ratio of 0.5 gains 60 * 0.5 * 0.1 = 3 s and becomes 63 s. The
            // cup is decided on this longer time.
            resultTime += resultTime * offRoad->Ratio() * kTimePenaltyShareMost;
            penalised = true;
        }
    } else {
        hud->SetText("/:IsPenalty", "0");
        failed = outcome == kOutcomeFailed;
    }
    int32_t cup = kCupNone;
    if (failed) {
        // A failure of the penalty component gets here without the flag having been written, so it
        // is written now.
        hud->SetText("/:IsPenalty", "0");
        penalised = false;
        resultTime = -1.0f;
    } else {
        cup = CupOf(TimeHundredths(resultTime), gold, silver, bronze);
    }
    // The rank text takes -1 for no cup, whereas the page and the return value use 0.
    owner->ShowRankText(true, cup == kCupNone ? -1 : cup);
    char text[kChronoTextSize];
    hud->SetInt("/:WhatCup", cup);
    hud->SetText("/:TimeList_ref1", FormatChrono(text, gold));
    hud->SetText("/:TimeList_ref2", FormatChrono(text, silver));
    hud->SetText("/:TimeList_ref3", FormatChrono(text, bronze));
    const uint32_t base = TimeHundredths(finalElapsed);
    hud->SetText("/:BaseTime", FormatChrono(text, base));
    if (penalised) {
        // Subtracts the truncated hundredths rather than the seconds, so the shown base and
        // penalty add up exactly to the shown final time.
        hud->SetText("/:Penalty", FormatChrono(text, TimeHundredths(resultTime) - base));
    }
    hud->SetText("/:FinalTime", failed ? kChronoNone : FormatChrono(text, TimeHundredths(resultTime)));
    hud->SetText("/:TimePlayerList_ref", " ");
    return cup;
}

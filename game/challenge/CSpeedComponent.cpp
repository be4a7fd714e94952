/*
 * Measures the car's speed while the run is in its running state and, when a target is set, moves
 * a gauge, ends the run and grades it. Reset chooses the target and ShowHud draws from it, so
 * Reset has to come first. The owner's events then reach OnOwnerState, which marks the starting
 * odometer on init and passes each step to StepSpeed. FillResults reads the highest speed left by
 * those steps for a solo run, and the ranked players' own best speeds otherwise. Comparisons are
 * made in m/s, while the target is held in km/h and converted at each use.
 */
#include "challenge/CSpeedComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "challenge/CChallengeHud.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/ChallengeTextIds.h"
#include "data/GServiceDatabase.h"
#include "player/GServicePlayerData.h"
#include "qvDebug/qvDebug.h"

namespace {

// Appends a line to a list, cut at its size.
template <size_t N>
void AppendLine(char (&list)[N], const char* text) {
    // The end is found by strlen, so the list must already be terminated; FillResults empties its
    // lists before the first line.
    const size_t used = std::strlen(list);
    // With 120 characters used of 128, snprintf writes 7 more and the terminator, so a long line
    // loses its tail and its newline. A list that is already full stays as it is.
    if (used + 1 < N) {
        std::snprintf(list + used, N - used, "%s\n", text);
    }
}

}  // namespace

const char* CSpeedComponent::UnitText() { return MenusTextOr(Imperial() ? kTextSpeedUnitImperial : kTextSpeedUnitMetric); }

bool CSpeedComponent::Imperial() { return GetPlayerDataService().options.units == kUnitsImperial; }

float CSpeedComponent::DisplaySpeed(float speed) { return speed * (Imperial() ? kSpeedMsToMph : kSpeedMsToKmh); }

// Holds the ratio between 0 and 1 so that cursors and frames stay on the gauge: 50 m/s gives about
// 0.51, while 100 m/s gives 1.03 and is cut to 1.
float CSpeedComponent::GaugeRatio(float speed) {
    const float ratio = speed * kSpeedGaugeScale;
    return ratio < 1.0f ? (ratio > 0.0f ? ratio : 0.0f) : 1.0f;
}

// Tests the references from the best down, and a speed equal to a reference earns its cup. A gold
// of 30000 is 300 km/h, about 83.33 m/s, so 84 m/s answers 1.
int32_t CSpeedComponent::CupOf(float speed, int32_t gold, int32_t silver, int32_t bronze) {
    // Multiplies in the same order as the target's conversion, so a speed that has passed the
    // target also reaches gold.
    const auto reference = [](int32_t hundredthsKmh) {
        return static_cast<float>(hundredthsKmh) * 0.01f * kSpeedKmhToMs;
    };
    if (speed >= reference(gold)) {
        return 1;
    }
    if (speed >= reference(silver)) {
        return 2;
    }
    return speed >= reference(bronze) ? 3 : 0;
}

bool CSpeedComponent::Reset() {
    CChallengeComponent::Reset();
    CGameModeDesc* description = owner->GetDescription();
    // A gold reference of 30000 gives a target of 300 km/h. Without a description, or with radar
    // traps, the target is 0, which turns off the gauge, the end on speed and the results.
    target = description && description->speedTraps.GetValue() == 0
                 ? static_cast<float>(description->speedGold.GetValue()) * 0.01f
                 : 0.0f;
    // StepSpeed compares with exactly -1 to recognise a speed not measured yet, so the two places
    // must agree.
    minimum = -1.0f;
    maximum = -1.0f;
    instant = 0.0f;
    elapsed = 0.0f;
    average = 0.0f;
    best = 0.0f;
    return true;
}

bool CSpeedComponent::ShowHud() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return true;
    }
    // The run's end shows once its target is passed; a run without a target has no gauge.
    hud->SetClipVisible("/HUD/endRace", false);
    if (target <= 0.0f) {
        hud->SetClipVisible("/HUD/speed_gauge", false);
        return true;
    }
    hud->SetClipVisible("/HUD/speed_gauge", true);
    hud->GotoClipFrame("/HUD/speed_gauge", 1);
    hud->SetText("/:cur_speed", "0");
    hud->SetClipVisible("/HUD/speed_gauge/cursor_min", true);
    // A target of 300 km/h has a ratio of about 0.857 and puts the cursor at about -121.7.
    hud->SetClipProperty("/HUD/speed_gauge/cursor_min", kSpeedCursorProperty,
                         kSpeedCursorTravel * GaugeRatio(target * kSpeedKmhToMs));
    hud->SetClipVisible("/HUD/speed_gauge/cursor_max", false);
    hud->SetText("/:m_SpeedUnit", UnitText());
    hud->SetInt("/:speed_min", static_cast<int32_t>(static_cast<uint32_t>(DisplaySpeed(target * kSpeedKmhToMs))));
    return true;
}

bool CSpeedComponent::OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) {
    if (ownerState != kGameMechStateRunning) {
        return false;
    }
    // Both stay 0 when there is nobody to read the car from.
    float speed = 0.0f;
    float odometer = 0.0f;
    if (owner->owner) {
        owner->owner->ReadPlayerCar(speed, odometer);
    }
    if (event == kStateOnInit) {
        // The odometer need not start at 0, so the distance is counted from this reading.
        startOdometer = odometer;
        elapsed = 0.0f;
        distance = 0.0f;
        average = 0.0f;
    } else if (event == kStateOnStep) {
        float dt = 0.0f;
        // The step's duration arrives as the bit pattern of a float in the low 32 bits of the
        // argument. Copying the bits recovers it; a numeric cast would turn the pattern into a
        // huge number.
        const uint32_t bits = static_cast<uint32_t>(argument);
        std::memcpy(&dt, &bits, sizeof dt);
        StepSpeed(dt, speed, odometer);
    }
    return false;
}

// Statistics are updated on each step, with or without a target or a HUD; the gauge and the end of
// the run need a target.
void CSpeedComponent::StepSpeed(float dt, float speed, float odometer) {
    CChallengeHud* hud = owner->GetHud();
    instant = speed;
    const float ratio = GaugeRatio(instant);
    if (instant > maximum || maximum == -1.0f) {
        maximum = instant;
        best = instant;
        // The cursor of the highest speed is shown and moved only by a new maximum reached once
        // the outcome is already ended.
        if (target > 0.0f && outcome == kOutcomeEnded && hud) {
            hud->SetClipVisible("/HUD/speed_gauge/cursor_max", true);
            hud->SetClipProperty("/HUD/speed_gauge/cursor_max", kSpeedCursorProperty, kSpeedCursorTravel * ratio);
            hud->SetInt("/:speed_max", static_cast<int32_t>(DisplaySpeed(maximum)));
        }
    }
    // The -1 test is needed here: no real speed is below -1, so the minimum would otherwise never
    // be set.
    if (instant < minimum || minimum == -1.0f) {
        minimum = instant;
    }
    elapsed += dt;
    distance = odometer - startOdometer;
    // This is distance over time, not a mean of samples: 500 m in 20 s gives 25 m/s. The test
    // avoids dividing by zero when no time has passed.
    average = elapsed > 0.0f ? distance / elapsed : 0.0f;
    if (target <= 0.0f) {
        return;
    }
    if (hud) {
        // Frames count from 1, so the ratio 0 to 1 maps to frames 1 to 1000.
        hud->GotoClipFrame("/HUD/speed_gauge", 1 + static_cast<int32_t>(ratio * static_cast<float>(kSpeedGaugeFrames)));
        hud->SetInt("/:cur_speed", static_cast<int32_t>(static_cast<uint32_t>(DisplaySpeed(instant))));
    }
    // The outcome acts as a latch: the end is signalled once, and a run already ended by command
    // is not changed back. The speed must be above the target, not equal to it.
    if (outcome != kOutcomeEnded && outcome != kOutcomeSucceeded && instant > target * kSpeedKmhToMs) {
        if (hud) {
            hud->SetClipVisible("/HUD/endRace", true);
        }
        outcome = kOutcomeEnded;
    }
}

void CSpeedComponent::OnEndCommand() {
    outcome = kOutcomeSucceeded;
    reason = kReasonEnded;
}

int32_t CSpeedComponent::FillResults(qvFlashPlayer*) {
    CChallengeHud* hud = owner->GetHud();
    CGameModeDesc* description = owner->GetDescription();
    if (target <= 0.0f || !description) {
        return -1;
    }
    // Graded on the maximum, which is in m/s like the references once CupOf has converted them.
    const int32_t cup = CupOf(maximum, description->speedGold.GetValue(), description->speedSilver.GetValue(),
                              description->speedBronze.GetValue());
    if (!hud) {
        return cup;
    }
    hud->SetText("/:TimeList_ref1", description->speedGold.GetText());
    hud->SetText("/:TimeList_ref2", description->speedSilver.GetText());
    hud->SetText("/:TimeList_ref3", description->speedBronze.GetText());
    hud->SetText("/:IsTraps", "0");
    hud->SetText("/:IsPenalty", "0");
    hud->SetText("/:Unit", UnitText());
    hud->SetText("/:m_SpeedUnit", UnitText());
    char text[32];
    // A solo run is graded against the references; the ranking below gives cups by place instead.
    if (owner->type == kGameMechTypeSolo) {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(DisplaySpeed(best)));
        hud->SetText("/:FinalScore", text);
        hud->SetText("/:TimePlayerList_ref", " ");
        hud->SetInt("/:nb_players", 1);
        hud->SetInt("/:WhatCup", cup);
        owner->ShowRankText(true, cup > 0 ? cup : -1);
        return cup;
    }
    // Every player of the final ranking, then those who left.
    nameList[0] = speedList[0] = positionList[0] = '\0';
    // AppendLine continues after whatever text is there, so the lists are emptied to keep an
    // earlier page out.
    localNameList[0] = localSpeedList[0] = localPositionList[0] = '\0';
    int32_t count = 0;
    int32_t localCup = 0;
    const CRacePlayer* local = owner->GetLocalPlayer();
    // The player limit bounds the walk even if the ranking were longer.
    for (CRacePlayer* player = owner->finishingHead; player && count < kGameMechPlayers; player = player->nextInRanking) {
        ++count;
        // The player's best speed is in hundredths of m/s: 8350 is 83.5 m/s, shown as 300.60 in
        // km/h.
        const float shown = player->bestSpeed > 0 ? DisplaySpeed(static_cast<float>(player->bestSpeed) * 0.01f) : 0.0f;
        // The stored rank counts from 0 while the shown place counts from 1; a player without a
        // speed gets -1 and a dash, but still takes up a place in the count.
        player->finalRank = shown > 0.0f ? count - 1 : -1;
        char position[16];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(shown));
        std::snprintf(position, sizeof position, shown > 0.0f ? "%d" : "-", count);
        AppendLine(nameList, player->name);
        AppendLine(speedList, text);
        AppendLine(positionList, position);
        if (player == local) {
            AppendLine(localNameList, player->name);
            AppendLine(localSpeedList, text);
            AppendLine(localPositionList, position);
            hud->SetText("/:FinalScore", text);
            if (shown > 0.0f) {
                owner->ShowRankText(false, count);
                // The first three places match the cup numbers 1 to 3, and later places earn 0.
                localCup = count <= 3 ? count : 0;
            } else {
                owner->ShowRankText(false, -1);
            }
        }
    }
    hud->SetInt("/:nb_players", count);
    hud->SetText("/:NamePlayerList", localNameList);
    hud->SetText("/:TotalScorePlayerList", localSpeedList);
    hud->SetText("/:PosPlayerList", localPositionList);
    hud->SetText("/:TotalScoreListST", speedList);
    hud->SetText("/:PosListST", positionList);
    hud->SetText("/:NameListST", nameList);
    hud->SetInt("/:WhatCup", localCup);
    return localCup;
}

void CSpeedComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "SPEED : State: %02d / Min:%.2f / Max:%.2f / Instant:%.2f / Average:%.2f",
                     GetStanding(), static_cast<double>(minimum), static_cast<double>(maximum),
                     static_cast<double>(instant), static_cast<double>(average));
}

/*
 * Scores a run by the speeds at which the player's car passes the radar gates. The owner's state
 * changes drive it: the gates are counted and the record read when the HUD wait begins, the panel
 * is filled when that wait ends, and the final score is stored and sent when running ends. In
 * between, Process turns validated gate passages into PassRadar calls, which update the run's
 * entries, the best speeds and the HUD. Messages from other players raise the same best speeds, so
 * the figure to beat may come from the record, this run or another player.
 */
#include "challenge/CRadarTrapsComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "challenge/CChallengeHud.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/CSpeedComponent.h"
#include "qvDebug/qvDebug.h"

namespace {

// Thousandths of m/s in the player's display unit.
float Shown(int32_t thousandths) { return CSpeedComponent::DisplaySpeed(static_cast<float>(thousandths) * 0.001f); }

}  // namespace

// Leaves the arrays empty and the radar count at 0, so RadarOf names no radar until CountRadars
// has run.
bool CRadarTrapsComponent::Reset() {
    CChallengeComponent::Reset();
    flashed = 0;
    startGateCounts = false;
    radars = 0;
    score = 0;
    finalScore = 0;
    penaltyShare = 0.0f;
    rankingHead = nullptr;
    best.clear();
    local.clear();
    // The gates belong to the owner and keep their marks between runs; a speed left here would
    // make UpdateNextTarget show the radar as already flashed.
    for (CCourseGate& gate : owner->gates) {
        gate.flashedSpeed = 0.0f;
    }
    return true;
}

bool CRadarTrapsComponent::ShowHud() {
    if (CChallengeHud* hud = owner->GetHud()) {
        hud->SetClipVisible("/HUD/radars", true);
        hud->SetText("/:m_SpeedUnit", CSpeedComponent::UnitText());
    }
    return true;
}

bool CRadarTrapsComponent::Release() {
    best.clear();
    // Clearing alone keeps the capacity; the shrink asks for the memory back.
    best.shrink_to_fit();
    local.clear();
    local.shrink_to_fit();
    return true;
}

// The threshold is in hundredths of a km/h and the integer division drops the fraction: 15050
// gives 150 km/h, about 41.7 m/s. Without a description the minimum is 0.
float CRadarTrapsComponent::MinimumSpeed() const {
    CGameModeDesc* description = owner->GetDescription();
    const int32_t threshold = description ? description->speedThreshold.GetValue() : 0;
    return static_cast<float>(threshold / 100) * kSpeedKmhToMs;
}

// Sizes both arrays to the course, so it has to run before any passage or message is handled. It
// also clears the run's score and flash count, which makes it the start of a new count as well as
// a survey of the gates.
void CRadarTrapsComponent::CountRadars() {
    radars = 0;
    startGateCounts = false;
    for (const CCourseGate& gate : owner->gates) {
        if (gate.kind == kGateKindStart) {
            startGateCounts = true;
        } else if (gate.kind == kGateKindRadar && radars < kRadarsMost) {
            // The cap keeps the count within the saved array below and the eight lines of the
            // panel; radar gates after the eighth get no entry.
            ++radars;
        }
    }
    best.assign(static_cast<size_t>(radars), 0);
    local.assign(static_cast<size_t>(radars), 0);
    if (radars > 0) {
        int32_t saved[kRadarsMost] = {};
        if (owner->ReadRecordSplits(saved, radars)) {
            for (int32_t i = 0; i < radars; ++i) {
                // Zero means no known speed, so a record value of 0 or less is taken as none. If
                // the record can't be read, the entries keep the zeros they were assigned.
                best[static_cast<size_t>(i)] = saved[i] > 0 ? saved[i] : 0;
            }
        }
    }
    score = finalScore = 0;
    penaltyShare = 0.0f;
    flashed = 0;
}

// Gate indices are shifted by one when the course has a start gate: index 3 is then radar 2, and
// without a start gate it is radar 3. The size of the array is tested too, because Release empties
// it while the count stays.
int32_t CRadarTrapsComponent::RadarOf(int32_t gateIndex) const {
    const int32_t radar = startGateCounts ? gateIndex - 1 : gateIndex;
    return radar >= 1 && radar <= radars && static_cast<size_t>(radar) <= local.size() ? radar : 0;
}

// The radar must be in 1 .. radars, as the index is not checked here. An entry of 850000 gives
// 50000, which is 50 m/s; the 0 of a radar that has not flashed has to be caught first, or it
// would read as 900000.
int32_t CRadarTrapsComponent::LocalSpeed(int32_t radar) const {
    const int32_t entry = local[static_cast<size_t>(radar - 1)];
    return entry != 0 ? kRadarEntryBase - entry : 0;
}

void CRadarTrapsComponent::ShowRadar(int32_t radar, float displaySpeed, const char* right, const char* label) {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    char path[48];
    char text[32];
    std::snprintf(path, sizeof path, "/HUD/radars/%d:Radar", radar);
    if (displaySpeed > 0.0f) {
        // The panel shows whole units, cut and not rounded: 123.9 appears as 123.
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(displaySpeed));
    } else {
        std::snprintf(text, sizeof text, "--");
    }
    hud->SetText(path, text);
    std::snprintf(path, sizeof path, "/HUD/radars/%d:PosRadar", radar);
    hud->SetText(path, right);
    std::snprintf(path, sizeof path, "/HUD/radars/%d", radar);
    hud->GotoClipLabel(path, label, false);
}

// Needs the counts and best speeds of CountRadars. It goes through all eight lines and hides those
// beyond the course's radars, so a panel left from a longer course shows no stale lines.
void CRadarTrapsComponent::ShowPanel() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    hud->SetClipVisible("/HUD/endRace", false);
    hud->SetInt("/:NbRadars", radars);
    for (int32_t n = 1; n <= kRadarsMost; ++n) {
        char path[48];
        std::snprintf(path, sizeof path, "/HUD/radars/%d", n);
        if (n > radars) {
            hud->SetClipVisible(path, false);
            continue;
        }
        hud->SetClipVisible(path, true);
        char right[32];
        const int32_t known = best[static_cast<size_t>(n - 1)];
        // Only a solo run shows the record's speed at the start; other types begin with a dash
        // even when a best is known.
        if (owner->type == kGameMechTypeSolo && known > 0) {
            std::snprintf(right, sizeof right, "(%d)", static_cast<int32_t>(Shown(known)));
        } else {
            std::snprintf(right, sizeof right, "(-)");
        }
        ShowRadar(n, 0.0f, right, "default");
    }
}

// Fills the minimap slots in gate order and then clears the rest, so it can be called again after
// each passage without leaving old markers behind.
void CRadarTrapsComponent::UpdateNextTarget() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    int32_t slot = 0;
    for (const CCourseGate& gate : owner->gates) {
        if (gate.kind != kGateKindRadar || slot >= kRadarsMost) {
            continue;
        }
        hud->SetObjective(slot++, gate.position, gate.flashedSpeed > 0.0f ? "radar_off" : "radar_on");
    }
    for (; slot < kRadarsMost; ++slot) {
        hud->SetObjective(slot, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, nullptr);
    }
}

// The divisor is the number of radars on the course, not of those flashed, so a missed one lowers
// the average: 50000, 40000 and a miss give 30000. The sum is 64-bit and the division drops the
// remainder.
int32_t CRadarTrapsComponent::ComputeScore() const {
    if (radars <= 0) {
        return 0;  // no radar gate: nothing to average
    }
    int64_t sum = 0;
    for (int32_t n = 1; n <= radars; ++n) {
        sum += LocalSpeed(n);
    }
    return static_cast<int32_t>(sum / radars);
}

// Works from the entries each time and never from an earlier final score, so calling it at the end
// of the run and again for the results does not deduct the penalty twice.
int32_t CRadarTrapsComponent::ComputeFinalScore() {
    score = ComputeScore();
    penaltyShare = 0.0f;
    CGameModeDesc* description = owner->GetDescription();
    const bool penaltyOn =
        description && (description->offRoadOn.GetValue() != 0 || description->collisionOn.GetValue() != 0);
    // The cast is unchecked: the component in this slot must be a CDrivingPenaltyComponent.
    const auto* penalty = static_cast<const CDrivingPenaltyComponent*>(owner->GetComponent(kComponentOffRoad));
    if (!penaltyOn || !penalty) {
        return finalScore = score;
    }
    if (penalty->GetOutcome() == kOutcomeFailed) {
        return finalScore = 0;
    }
    // At most a tenth of the score is lost for a ratio up to 1. A score of 50000 with a ratio of
    // 0.5 loses 2500 and ends at 47500.
    penaltyShare = static_cast<float>(score) * penalty->Ratio() * kRadarPenaltyShare;
    return finalScore = score - static_cast<int32_t>(penaltyShare);
}

// Handles one passage from the entry to the display. The entry is written before the score text
// and the minimap are refreshed, since both are worked out from what this passage stored.
void CRadarTrapsComponent::PassRadar(CCourseGate& gate, float speed) {
    const int32_t radar = RadarOf(gate.index);
    if (radar == 0) {
        return;  // a gate beyond the radar table
    }
    CChallengeHud* hud = owner->GetHud();
    int32_t& entry = local[static_cast<size_t>(radar - 1)];
    if (speed < MinimumSpeed()) {
        // A pass that is too slow marks the line only while the radar has no speed, so it can't
        // spoil the label of an earlier flash.
        if (entry == 0 && hud) {
            char path[48];
            std::snprintf(path, sizeof path, "/HUD/radars/%d", radar);
            hud->GotoClipLabel(path, "bad", false);
        }
    } else {
        // Only a radar without an entry raises the count, so driving through the same gate again
        // does not bring the end-of-race sign nearer.
        if (entry == 0) {
            ++flashed;
            if (flashed >= radars && hud) {
                hud->SetClipVisible("/HUD/endRace", true);
            }
        }
        const int32_t value = static_cast<int32_t>(speed * 1000.0f);
        // A repeated pass replaces the entry only when it is faster. A speed of 41.5 m/s becomes
        // 41500 and is stored as 858500; a later pass at 40 m/s changes neither the entry nor the
        // best and sends no message.
        if (LocalSpeed(radar) < value) {
            entry = kRadarEntryBase - value;
            gate.flashedSpeed = speed;
            CRadarFlashMessage message;
            message.radar = radar;
            message.speed = speed;
            if (owner->owner) {
                owner->owner->SendRaceMessage(&message, sizeof message);
            }
            // The best is held by reference and overwritten only after the line is drawn, because
            // the text on the right shows the speed that was just beaten.
            int32_t& known = best[static_cast<size_t>(radar - 1)];
            char right[32];
            if (known == 0) {
                ShowRadar(radar, CSpeedComponent::DisplaySpeed(speed), "(--)", "good");
                known = value;
            } else if (value > known) {
                if (owner->type == kGameMechTypeSolo) {
                    std::snprintf(right, sizeof right, "(%d)", static_cast<int32_t>(Shown(known)));
                } else {
                    std::snprintf(right, sizeof right, "(--)");
                }
                ShowRadar(radar, CSpeedComponent::DisplaySpeed(speed), right, "good");
                known = value;
            } else {
                // The known best stands, also on a tie: it stays on the right and the line is
                // marked "bad".
                std::snprintf(right, sizeof right, "(%d)", static_cast<int32_t>(Shown(known)));
                ShowRadar(radar, CSpeedComponent::DisplaySpeed(speed), right, "bad");
            }
        }
        // The flash plays for any pass at or above the minimum speed, even one that did not
        // improve the entry.
        if (hud) {
            hud->SetText("/:IsFlashOK", "1");
            hud->GotoClipLabel("/HUD/flash", "on", true);
        }
    }
    if (hud) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Shown(ComputeScore())));
        hud->SetText("/:Score", text);
    }
    UpdateNextTarget();
}

// Each passage is seen in two rounds. The raw command is sent back through the owner as a
// validated one, and only that second round reaches the radar code; the raw round still reports
// the command as handled.
bool CRadarTrapsComponent::Process(uintptr_t sender, uint32_t command, uintptr_t data) {
    if (command == kGameMechCommandRaw) {
        owner->Process(sender, kGameMechCommandValidated, data);
        return true;
    }
    if (command != kGameMechCommandValidated || !data) {
        return false;
    }
    const auto* passage = reinterpret_cast<const CGatePassage*>(data);
    // A negative slot is let through and treated as the local car.
    if (passage->slot >= 0 && passage->slot != owner->localPlayer) {
        return false;  // the radars flash the player's own car
    }
    CCourseGate* gate = FindCheckpointGate(owner->gates, passage->index);
    if (!gate || gate->kind != kGateKindRadar) {
        return false;
    }
    float speed = 0.0f;
    float odometer = 0.0f;
    if (owner->owner) {
        owner->owner->ReadPlayerCar(speed, odometer);
    }
    PassRadar(*gate, speed);
    return true;
}

// The order of the states matters: CountRadars runs on entering the HUD wait, so the arrays are
// ready when leaving it draws the minimap and the panel. Only the end of the running state reports
// the event as handled.
bool CRadarTrapsComponent::OnOwnerState(int32_t ownerState, uintptr_t, uint32_t event) {
    if (ownerState == kGameMechStateWaitingStart && event == kStateOnInit) {
        rankingHead = nullptr;
    } else if (ownerState == kGameMechStateWaitingHud && event == kStateOnInit) {
        CountRadars();
    } else if (ownerState == kGameMechStateWaitingHud && event == kStateOnTerm) {
        UpdateNextTarget();
        ShowPanel();
    } else if (ownerState == kGameMechStateRunning && event == kStateOnTerm) {
        ComputeFinalScore();
        // The local player's row is written directly; the message carries the same score to the
        // others, who store it in OnPlayerMessage.
        if (CRacePlayer* player = owner->GetLocalPlayer()) {
            player->score = finalScore;
        }
        CRadarFinishMessage message;
        message.player = owner->localPlayer;
        message.finalScore = finalScore;
        if (owner->owner) {
            owner->owner->SendRaceMessage(&message, sizeof message);
        }
        return true;
    }
    return false;
}

bool CRadarTrapsComponent::OnPlayerMessage(int32_t player, const void* message) {
    if (!message) {
        return false;
    }
    int32_t type = 0;
    // Copying the bytes out avoids reading the untyped record through a pointer that may not be
    // aligned for it. The type is read first to choose which record to copy.
    std::memcpy(&type, message, sizeof type);
    if (type == kRadarMessageFlash) {
        CRadarFlashMessage flash;
        std::memcpy(&flash, message, sizeof flash);
        // The negated comparison also turns away NaN, which fails every ordering test. The upper
        // limit keeps the conversion below in range: 1.0e6 times 1000 is 1.0e9, which fits in 32
        // bits.
        if (flash.radar < 1 || flash.radar > radars || !(flash.speed >= 0.0f) || flash.speed > 1.0e6f) {
            return true;  // a radar beyond the table, or no speed
        }
        const int32_t value = static_cast<int32_t>(flash.speed * 1000.0f);
        int32_t& known = best[static_cast<size_t>(flash.radar - 1)];
        // Only a speed above the known best changes anything. The player's own speed stays on the
        // left and the new best goes on the right; the label is "bad" if the player has flashed
        // this radar, since that speed is now beaten.
        if (known == 0 || known < value) {
            known = value;
            char right[32];
            std::snprintf(right, sizeof right, "(%d)", static_cast<int32_t>(Shown(value)));
            const int32_t mine = LocalSpeed(flash.radar);
            ShowRadar(flash.radar, CSpeedComponent::DisplaySpeed(static_cast<float>(mine) * 0.001f), right,
                      mine == 0 ? "default" : "bad");
        }
        return true;
    }
    if (type == kRadarMessageFinished) {
        CRadarFinishMessage finish;
        std::memcpy(&finish, message, sizeof finish);
        if (CRacePlayer* racer = owner->GetPlayer(player)) {
            racer->score = finish.finalScore;
        }
        return true;
    }
    return false;
}

void CRadarTrapsComponent::OnEndCommand() {
    outcome = kOutcomeSucceeded;
    reason = kReasonEnded;
}

// Returns the cup, or -1 without a description. The score and cup are worked out before the HUD is
// looked at, so the caller gets the cup even when there is nothing to draw on.
int32_t CRadarTrapsComponent::FillResults(qvFlashPlayer*) {
    CChallengeHud* hud = owner->GetHud();
    CGameModeDesc* description = owner->GetDescription();
    if (!description) {
        return -1;
    }
    const bool solo = owner->type == kGameMechTypeSolo;
    const bool penaltyOn = description->offRoadOn.GetValue() != 0 || description->collisionOn.GetValue() != 0;
    const CChallengeComponent* penalty = owner->GetComponent(kComponentOffRoad);
    // A failed penalty withholds the cup and the score display only in a solo run.
    const bool failed = penaltyOn && solo && penalty && penalty->GetOutcome() == kOutcomeFailed;
    const bool showPenalty = penaltyOn && solo && !failed;
    ComputeFinalScore();
    int32_t cup = 0;
    if (failed) {
        finalScore = 0;
    } else {
        cup = CSpeedComponent::CupOf(static_cast<float>(finalScore) * 0.001f, description->speedGold.GetValue(),
                                     description->speedSilver.GetValue(), description->speedBronze.GetValue());
    }
    if (!hud) {
        return cup;
    }
    hud->SetText("/:IsTraps", "1");
    hud->SetText("/:IsPenalty", showPenalty ? "1" : "0");
    hud->SetText("/:Unit", CSpeedComponent::UnitText());
    char path[48];
    char text[32];
    for (int32_t n = 1; n <= kRadarsMost; ++n) {
        std::snprintf(path, sizeof path, "/cases/results/radars/%d", n);
        hud->SetClipVisible(path, n <= radars);
        if (n > radars) {
            continue;
        }
        // Both speeds are cut to whole display units before they are compared, so a run at 120.2
        // against a best of 120.9 counts as equal and gets "good" with no figure beside it.
        const float mine = std::trunc(Shown(LocalSpeed(n)));
        const float top = std::trunc(Shown(best[static_cast<size_t>(n - 1)]));
        std::snprintf(path, sizeof path, "/cases/results/radars/%d:Radar", n);
        std::snprintf(text, sizeof text, "%0.2f", static_cast<double>(mine));
        hud->SetText(path, text);
        std::snprintf(path, sizeof path, "/cases/results/radars/%d:PosRadar", n);
        if (mine < top) {
            std::snprintf(text, sizeof text, "(%0.2f)", static_cast<double>(top));
            hud->SetText(path, text);
            std::snprintf(path, sizeof path, "/cases/results/radars/%d", n);
            hud->GotoClipLabel(path, "bad", false);
        } else {
            hud->SetText(path, " ");
            std::snprintf(path, sizeof path, "/cases/results/radars/%d", n);
            hud->GotoClipLabel(path, "good", false);
        }
    }
    if (failed) {
        hud->SetText("/:FinalScore", "--");
        owner->ShowRankText(true, -1);
    } else {
        if (showPenalty) {
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Shown(score)));
            hud->SetText("/:BaseScore", text);
            // The loss shown is never below 0.
            const int32_t lost = score - finalScore > 0 ? score - finalScore : 0;
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Shown(lost)));
            hud->SetText("/:Penalty", text);
        }
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Shown(finalScore)));
        hud->SetText("/:FinalScore", text);
        hud->SetText("/:TimeList_ref1", description->speedGold.GetText());
        hud->SetText("/:TimeList_ref2", description->speedSilver.GetText());
        hud->SetText("/:TimeList_ref3", description->speedBronze.GetText());
        hud->SetText("/:TimePlayerList_ref", " ");
        hud->SetInt("/:nb_players", 1);
        // A run without a cup passes -1 as its rank, the same value as a failed run.
        owner->ShowRankText(true, cup > 0 ? cup : -1);
    }
    hud->SetInt("/:WhatCup", cup);
    return cup;
}

void CRadarTrapsComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "TRAPS : State: %02d / NbTraps: %d", GetStanding(), radars);
}

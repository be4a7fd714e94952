/*
 * Counts the players through the numbered gates of a course and derives from that count the
 * splits, the ranking, the HUD, the GPS target and the results lists. Progress is one running
 * sequence number per player, turned into a gate index and back by GateIndexOf and SequenceOf. A
 * raw gate event is checked against the next expected gate and sent again through the owner as a
 * validated one, which is then recorded. SetupCourse has to run first, as it sets the lap figures
 * and sizes the split tables.
 */
#include "challenge/CCheckpointsComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "challenge/CChallengeHud.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/CTimeComponent.h"
#include "challenge/ChronoFormat.h"
#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CheckPT.h"
#include "world/GpsObjectiveTable.h"

namespace {

constexpr int32_t kFirstObjectiveSlot = 0;
constexpr int32_t kHudObjectiveSlotCount = 8;
constexpr float kCheckpointHundredthsPerSecond = 100.0f;

// Cuts what does not fit and keeps the terminator: with size 8 and five characters in the list,
// two more go in. A full list stays as it is. The list must already be terminated, so FillResults
// empties its lists first.
void Append(char* list, size_t size, const char* text) {
    const size_t used = std::strlen(list);
    if (used + 1 < size) {
        std::snprintf(list + used, size - used, "%s", text);
    }
}

// Left squared, since Rank just compares distances and the root would not change their order.
float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The result points into the vector and becomes invalid once the vector reallocates. Negative
// indices match nothing, and among gates with the same number the first wins.
CCourseGate* FindCheckpointGate(std::vector<CCourseGate>& gates, int32_t index) {
    if (index < 0) {
        return nullptr;
    }
    for (CCourseGate& gate : gates) {
        if (gate.index >= 0 && gate.index == index) {
            return &gate;
        }
    }
    return nullptr;
}

CCourseGate* CCheckpointsComponent::FindGate(int32_t gateIndex) const { return FindCheckpointGate(owner->gates, gateIndex); }

// The lap figures are cleared here because SetupCourse leaves before and perLap untouched on a
// course without laps. Without a description the course has no laps.
bool CCheckpointsComponent::Reset() {
    CChallengeComponent::Reset();
    bestSplits.clear();
    localSplits.clear();
    checkpointsToPass = 0;
    laps = 0;
    before = 0;
    perLap = 0;
    CGameModeDesc* description = owner->GetDescription();
    const bool lapSwitch = description && description->lapsOn.GetValue() != 0;
    const int32_t lapsWanted = description ? description->laps.GetValue() : 0;
    const int32_t lapGate = description ? description->lapCheckpoints.GetValue() : 1;
    SetupCourse(lapsWanted, lapSwitch, lapGate);
    return true;
}

// Works out the course length in sequence numbers. With gates 1 to 6, lap gate 3 and 3 laps,
// before is 2 (gates driven once), perLap is 4 (gates 3 to 6) and checkpointsToPass is 4 * 3 + 1 +
// 2 = 15. The extra 1 is the crossing of the lap gate that closes the last lap. Without laps the
// length is the largest gate index.
void CCheckpointsComponent::SetupCourse(int32_t lapsWanted, bool lapSwitch, int32_t lapGate) {
    lapsOn = lapSwitch;
    lapGateIndex = lapGate;
    int32_t largest = 0;
    for (CCourseGate& gate : owner->gates) {
        if (gate.index < 0) {
            continue;
        }
        // UpdateNextTarget reveals the later gates one at a time, and Process hides a gate again
        // once the local player has passed it.
        if (nextGateOnly) {
            gate.visible = gate.kind == kGateKindStart || gate.index < 2;
        }
        largest = gate.index > largest ? gate.index : largest;
    }
    checkpointsToPass = largest;
    if (!lapsOn) {
        laps = 0;
    } else {
        laps = lapsWanted;
        // Lap elimination takes precedence over both the wanted laps and the practice run. Further
        // down, 0 laps becomes 1, while a negative count is kept: it gives a course length of 0
        // and a dash on the HUD.
        if (owner->GetComponent(kComponentLapElimination)) {
            laps = 8;
        } else if (owner->practiceRun) {
            laps = 1;
        }
        laps = laps == 0 ? 1 : laps;
        before = lapGate - 1;
        perLap = largest - before;
        checkpointsToPass = laps < 0 ? 0 : perLap * laps + 1 + before;
        // The last gate of a lap is driven through again: a checkpoint; the race starts at gate 1.
        if (CCourseGate* last = FindGate(GateIndexOf(before + perLap))) {
            owner->ReplaceGate(*last, kGateKindCheckpoint);
        }
        // This follows the change of the last gate, so on a course with a single gate the start
        // kind wins.
        if (CCourseGate* first = FindGate(1)) {
            owner->ReplaceGate(*first, kGateKindStart);
            if (nextGateOnly) {
                first->visible = true;
            }
        }
        gateRefreshTimer = 0.0f;
    }
    // One entry for each sequence number, stored at sequence - 1; the value 0 means no split yet.
    if (checkpointsToPass > 0) {
        bestSplits.assign(static_cast<size_t>(checkpointsToPass), 0u);
        localSplits.assign(static_cast<size_t>(checkpointsToPass), 0u);
    }
}

// The lap is the number of lap gate crossings so far. With lap gate 3 and perLap 4, gate 5 in lap
// 2 is 5 + 1 * 4 = 9. Gates before the lap gate keep their index, as do all gates in lap 0.
int32_t CCheckpointsComponent::SequenceOf(int32_t gateIndex, int32_t lap) const {
    if (lapsOn && lap >= 1 && gateIndex >= lapGateIndex) {
        return gateIndex + (lap - 1) * perLap;
    }
    return gateIndex;
}

// Reverses SequenceOf: with before 2 and perLap 4, sequence 9 gives (9 - 2 - 1) % 4 + 1 + 2 = gate
// 5. In the first lap, and without laps, the sequence is the index itself. The test of perLap
// avoids a division by zero.
int32_t CCheckpointsComponent::GateIndexOf(int32_t sequence) const {
    if (lapsOn && sequence > before + perLap) {
        return perLap == 0 ? 0 : ((sequence - before - 1) % perLap) + 1 + before;
    }
    return sequence;
}

// Tells whether the gate is not the one due next, rather than whether it was ever crossed. With 3
// gates passed on a course without laps, gate 4 gives false, while gates 2 and 6 both give true. A
// missing player, a finished one or a course of length 0 gives true whatever the gate.
bool CCheckpointsComponent::HasPassedGate(int32_t slot, int32_t gateIndex) const {
    const CRacePlayer* player = owner->GetPlayer(slot);
    if (!player || checkpointsToPass <= 0 || player->checkpointsPassed >= checkpointsToPass) {
        return true;
    }
    return GateIndexOf(player->checkpointsPassed + 1) != gateIndex;
}

// With lap gate 3 and perLap 4, 2 passed meets the first test and 6 passed gives (6 - 3 + 1) % 4 =
// 0, so both answer true; 5 passed leaves 3 and answers false.
bool CCheckpointsComponent::IsLapGateNext(int32_t slot) const {
    const CRacePlayer* player = owner->GetPlayer(slot);
    if (!player) {
        return false;
    }
    const int32_t passed = player->checkpointsPassed;
    if (passed == lapGateIndex - 1) {
        return true;
    }
    return perLap != 0 && passed > lapGateIndex && (passed - lapGateIndex + 1) % perLap == 0;
}

// Gate events are refused from here until the owner enters its running state, where OnOwnerState
// sets accepting.
void CCheckpointsComponent::Start() {
    rankingHead = nullptr;
    accepting = false;
}

bool CCheckpointsComponent::ShowHud() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return true;
    }
    CGameModeDesc* description = owner->GetDescription();
    hud->SetClipVisible("/HUD/time", true);
    if (showCheckpointHud) {
        hud->SetClipVisible("/HUD/checkpoints", true);
    }
    if (lapsOn && description && description->laps.GetValue() != 1) {
        hud->SetClipVisible("/HUD/laps", true);
    }
    if (owner->kind == kGameMechKindRace && !owner->practiceRun) {
        hud->SetClipVisible("/HUD/position", true);
        // A player count of zero makes ShowPosition write its placeholders; the running step
        // replaces them with real positions.
        ShowPosition(0, 0);
    }
    ShowCounts();
    hud->SetText("/:CheckTime", "");
    hud->SetText("/:Gap", "");
    return true;
}

const char* CCheckpointsComponent::Suffix(int32_t position) {
    switch (position) {
    case 1: return "ST";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

void CCheckpointsComponent::ShowPosition(int32_t position, int32_t playerCount) {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    if (playerCount == 0) {
        hud->SetText("/:Pos", "-");
        hud->SetText("/:Exp", " ");
        hud->SetText("/:NbPlayers", "   ");
        return;
    }
    hud->SetInt("/:Pos", position);
    hud->SetText("/:Exp", Suffix(position));
    hud->SetInt("/:NbPlayers", playerCount);
}

void CCheckpointsComponent::ShowCounts() {
    CChallengeHud* hud = owner->GetHud();
    CRacePlayer* local = owner->GetLocalPlayer();
    if (!hud) {
        return;
    }
    if (checkpointsToPass < 0) {
        hud->SetText("/:NbCheckpoints", "-");
        hud->SetText("/:TotalCheckpoints", "-");
    } else {
        hud->SetInt("/:NbCheckpoints", local ? local->checkpointsPassed : 0);
        hud->SetInt("/:TotalCheckpoints", checkpointsToPass);
    }
    if (lapsOn) {
        if (laps < 0) {
            hud->SetText("/:NbTurns", "-");
            hud->SetText("/:TotalTurns", "-");
        } else {
            // The player's laps count lap gate crossings, so finishing 3 laps leaves 4 there; the
            // display is held at 3 of 3.
            const int32_t driven = local ? local->laps : 0;
            hud->SetInt("/:NbTurns", driven < laps ? driven : laps);
            hud->SetInt("/:TotalTurns", laps);
        }
    }
}

void CCheckpointsComponent::ShowSplit(uint32_t split, uint32_t best, bool showGap) {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    char text[kChronoTextSize];
    hud->SetText("/:CheckTime", FormatChrono(text, split));
    if (showGap && best != 0) {
        // Both times are made signed first, as an unsigned difference would wrap for a faster
        // split. 4210 against 4300 hundredths gives -90, which shows green; an equal time is green
        // too.
        const int32_t gap = static_cast<int32_t>(split) - static_cast<int32_t>(best);
        hud->SetText("/:IsCheckGreen", gap <= 0 ? "1" : "0");
        hud->SetText("/:Gap", FormatChronoGap(text, gap));
    } else {
        hud->SetText("/:Gap", " ");
        hud->SetText("/:IsCheckGreen", "2");
    }
    hud->GotoClipLabel("/HUD/checkpoints", "chekpoint", true);
}

// All slots and both GPS objectives are cleared before the early returns, so no old target stays
// once the course is finished.
void CCheckpointsComponent::UpdateNextTarget() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    const qvMathVec nowhere{0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t slot = 0; slot < kHudObjectiveSlotCount; ++slot) {
        hud->SetObjective(slot, nowhere, nullptr);
    }
    GetGpsObjectives().Clear(kGpsObjectiveMission);
    GetGpsObjectives().Clear(kGpsObjectiveMissionNext);
    CRacePlayer* local = owner->GetLocalPlayer();
    if (!local) {
        return;
    }
    const CCourseGate* next = FindGate(GateIndexOf(local->checkpointsPassed + 1));
    // In a lap race GateIndexOf wraps and still finds a gate after the finish: with 15 crossings
    // to pass, 16 maps to gate 4. The lap count, then one above laps, is what ends the display.
    // Without laps the missing gate does it.
    if (!next || (lapsOn && laps >= 0 && local->laps > laps)) {
        return;
    }
    const char* label = next->kind == kGateKindFinish ? "finish"
                        : next->kind == kGateKindStart && owner->kind != kGameMechKindPassenger ? "start"
                                                                                                 : "checkpoint";
    hud->SetObjective(kFirstObjectiveSlot, next->position, label);
    // The GPS routes to the next gate (the mission's objective) and knows the one after it.
    CGameModeDesc* description = owner->GetDescription();
    if (description && description->gps.GetValue() >= 1) {
        GpsObjectiveTable& objectives = GetGpsObjectives();
        objectives.Set(kGpsObjectiveMission, next->position, label);
        if (next->kind != kGateKindFinish) {
            if (const CCourseGate* after = FindGate(GateIndexOf(local->checkpointsPassed + 2))) {
                objectives.Set(kGpsObjectiveMissionNext, after->position,
                               after->kind == kGateKindFinish ? "finish" : "checkpoint");
            }
        }
    }
    if (nextGateOnly) {
        // The gate lives in the owner's list and is not constant there; the cast undoes the const
        // of the local pointer.
        const_cast<CCourseGate*>(next)->visible = true;
    }
}

// Process relies on this check: afterwards the gate lookup cannot give null, and the slot is
// either -1, meaning the local player, or below kGameMechPlayers.
bool CCheckpointsComponent::ValidPassage(const CGatePassage* passage) const {
    if (!passage) {
        return false;
    }
    // Slots, indices and sequence numbers come from the gates and the network: what lies outside the
    // course is dropped.
    if (passage->slot < -1 || passage->slot >= kGameMechPlayers) {
        qvLogAt(g_gameLibrary, QV_LOG_DEBUG, __FILE__, __LINE__, "CHECKPOINTS: a passage of slot %d is ignored", passage->slot);
        return false;
    }
    if (!FindGate(passage->index)) {
        qvLogAt(g_gameLibrary, QV_LOG_DEBUG, __FILE__, __LINE__, "CHECKPOINTS: a passage of gate %d, not on the course, is ignored", passage->index);
        return false;
    }
    return true;
}

bool CCheckpointsComponent::SlowEnoughForGate(int32_t gateIndex) const {
    if (owner->kind != kGameMechKindPassenger || gateIndex != 2 || !owner->owner) {
        return true;
    }
    // A passenger mission's gate 2 is where the passenger gets in: the car has to (nearly) stop there.
    float speed = 0.0f;
    float odometer = 0.0f;
    owner->owner->ReadPlayerCar(speed, odometer);
    // The factor turns metres per second into km/h, so 2.0 is compared as 7.2.
    return speed * 3.6f <= kMissionGateSpeedKmh;
}

// The raw branch changes no player count. It hands the passage to the owner as validated, and the
// second branch records it when it comes back. Recording in both would count a lap gate twice.
bool CCheckpointsComponent::Process(uintptr_t, uint32_t command, uintptr_t data) {
    if (!accepting || (command != kGameMechCommandRaw && command != kGameMechCommandValidated)) {
        return false;
    }
    const CGatePassage* passage = reinterpret_cast<const CGatePassage*>(data);
    if (!ValidPassage(passage)) {
        return false;
    }
    CCourseGate* gate = FindGate(passage->index);
    if (command == kGameMechCommandRaw) {
        CRacePlayer* player = passage->slot >= 0 ? owner->GetPlayer(passage->slot) : owner->GetLocalPlayer();
        // Without a player the count is 0, so gate 1 is the one accepted. The length test below
        // refuses passages after the finish, when the wrapped index of a lap race could still
        // match.
        const int32_t passed = player ? player->checkpointsPassed : 0;
        const int32_t expected = GateIndexOf(passed + 1);
        if (passage->index != expected || passed + 1 > checkpointsToPass) {
            return false;  // out of order: nothing counts
        }
        if (!SlowEnoughForGate(passage->index)) {
            return false;
        }
        if (gate->entity) {
            gate->entity->SetPassed(passage->slot, true);
        }
        owner->Process(reinterpret_cast<uintptr_t>(gate), kGameMechCommandValidated, data);
        return true;
    }
    // Recording comes first because the finish test, the next target and the counters below read
    // the checkpointsPassed it writes.
    RecordPassage(*gate, passage->carId);
    CRacePlayer* local = owner->GetLocalPlayer();
    CRacePlayer* passer = passage->slot >= 0 ? owner->GetPlayer(passage->slot) : local;
    if (passer && passer == local) {
        if (local->checkpointsPassed == checkpointsToPass) {
            standing = 0;
            outcome = kOutcomeSucceeded;
            reason = kReasonWon;
        }
        UpdateNextTarget();
        ShowCounts();
        if (nextGateOnly) {
            gate->visible = false;
        }
    }
    CGameModeDesc* description = owner->GetDescription();
    CChallengeHud* hud = owner->GetHud();
    if (owner->state == kGameMechStateRunning && gate->kind == kGateKindCheckpoint && description && hud) {
        // The bonus is in milliseconds, so 5000 passes 5 seconds to the time component. Start and
        // finish gates skip this block and leave the HUD's bonus variables as they were.
        const int32_t bonus = description->timeBonus.GetValue();
        if (bonus >= 1) {
            if (CTimeComponent* time = owner->GetTime()) {
                time->AddTime(static_cast<float>(bonus) * 0.001f);
            }
            char text[kChronoTextSize];
            hud->SetInt("/:IsTimeBonus", 1);
            hud->SetText("/:TimeBonus", FormatChronoSeconds(text, static_cast<float>(bonus) * 0.001f));
        } else {
            hud->SetInt("/:IsTimeBonus", 0);
        }
    }
    return true;
}

void CCheckpointsComponent::RecordPassage(const CCourseGate& gate, uint32_t carId) {
    CTimeComponent* time = owner->GetTime();
    const float elapsed = time ? time->elapsed : 0.0f;
    // Hundredths, rounded down: 83.456 seconds becomes 8345. A missing time component or a time
    // not above zero gives 0, since converting a negative float to unsigned is undefined.
    const uint32_t t = elapsed > 0.0f ? static_cast<uint32_t>(elapsed * kCheckpointHundredthsPerSecond) : 0u;
    CRacePlayer* player = owner->FindPlayerByCar(carId);
    if (!player) {
        return;
    }
    // The lap is counted before the sequence is worked out, so the lap gate belongs to the lap it
    // opens: gate 3 crossed for the second time, with perLap 4, is 3 + 4 = 7 instead of 3.
    if (lapsOn && gate.index == lapGateIndex) {
        ++player->laps;
    }
    const int32_t sequence = SequenceOf(gate.index, player->laps);
    if (sequence < 1 || sequence > checkpointsToPass) {
        qvLogAt(g_gameLibrary, QV_LOG_DEBUG, __FILE__, __LINE__, "CHECKPOINTS: sequence %d outside the course is ignored", sequence);
        return;
    }
    player->checkpointsPassed = sequence;
    player->time = t;
    const size_t at = static_cast<size_t>(sequence - 1);
    const bool isLocal = player == owner->GetLocalPlayer();
    if (isLocal && at < localSplits.size()) {
        localSplits[at] = t;
    }
    // The gap is shown before the table changes; otherwise a new best would be compared with
    // itself. Other players' splits also enter this table, while localSplits takes the local
    // player's alone.
    if (at < bestSplits.size()) {
        if (isLocal && gate.kind != kGateKindStart && owner->kind != kGameMechKindPassenger) {
            ShowSplit(t, bestSplits[at], true);
        }
        if (bestSplits[at] == 0 || t < bestSplits[at]) {
            bestSplits[at] = t;
        }
    }
}

// An insertion sort into a list linked through the players themselves: each active player walks
// from the head and stops before the first one it beats. The comparisons are strict, so equal
// players stay in slot order. Inactive players are left out and keep their former position.
void CCheckpointsComponent::Rank(bool useDistance) {
    rankingHead = nullptr;
    for (int32_t slot = 0; slot < owner->playerCount; ++slot) {
        CRacePlayer* player = owner->GetPlayer(slot);
        if (!player || !player->active) {
            continue;
        }
        player->nextInRanking = nullptr;
        CRacePlayer** at = &rankingHead;
        while (*at) {
            const CRacePlayer* other = *at;
            bool goesFirst = player->checkpointsPassed > other->checkpointsPassed;
            if (player->checkpointsPassed == other->checkpointsPassed) {
                // Players who have finished are ordered by time even when distance is asked for.
                // Others with the same count share the same next gate, and the nearer one leads.
                // If that gate or either car is missing, the slot order stands.
                const bool finished = player->checkpointsPassed == checkpointsToPass;
                if (finished || !useDistance) {
                    goesFirst = player->time < other->time;
                } else {
                    const CCourseGate* gate = FindGate(GateIndexOf(player->checkpointsPassed + 1));
                    goesFirst = gate && player->hasCar && other->hasCar &&
                                SquaredDistance(player->carPosition, gate->position) <
                                    SquaredDistance(other->carPosition, gate->position);
                }
            }
            if (goesFirst) {
                break;
            }
            at = &(*at)->nextInRanking;
        }
        player->nextInRanking = *at;
        *at = player;
    }
    int32_t position = 1;
    for (CRacePlayer* player = rankingHead; player; player = player->nextInRanking) {
        player->position = position++;
    }
}

// For a 3 lap race, 0 crossings give a start at gate 1 and a checkpoint elsewhere, 1 and 2 give a
// checkpoint, 3 the finish and 4 a start. A negative raceLaps gives a start from the first
// crossing on.
int32_t CCheckpointsComponent::LapGateKind(int32_t localLaps, int32_t raceLaps, int32_t lapGate) {
    if (localLaps <= 0) {
        return lapGate == 1 ? kGateKindStart : kGateKindCheckpoint;
    }
    if (localLaps < raceLaps) {
        return kGateKindCheckpoint;
    }
    return localLaps == raceLaps ? kGateKindFinish : kGateKindStart;
}

void CCheckpointsComponent::RefreshLapGate(float dt) {
    if (!lapsOn) {
        return;
    }
    CCourseGate* gate = FindGate(lapGateIndex);
    const CRacePlayer* local = owner->GetLocalPlayer();
    if (!gate || !local) {
        return;
    }
    const int32_t wanted = LapGateKind(local->laps, laps, lapGateIndex);
    if (wanted == gate->kind) {
        return;
    }
    // Time adds up just while the kind is out of date, so the gate keeps its old look for
    // kLapGateRefreshSeconds after the crossing that changed what it should be.
    gateRefreshTimer += dt;
    if (gateRefreshTimer >= kLapGateRefreshSeconds) {
        gateRefreshTimer = 0.0f;
        owner->ReplaceGate(*gate, wanted);
    }
}

// Follows the owner's states without claiming them: every path returns false.
bool CCheckpointsComponent::OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) {
    if (ownerState == kGameMechStateWaitingStart && event == kStateOnInit) {
        rankingHead = nullptr;
    } else if (ownerState == kGameMechStateWaitingHud && event == kStateOnInit) {
        // Both tables are zeroed first, so splits of an earlier run do not survive where the
        // stored record is shorter or absent. The number read is capped at the size of the local
        // array, and stored values that are not positive count as no split.
        const size_t count = bestSplits.size();
        std::fill(bestSplits.begin(), bestSplits.end(), 0u);
        std::fill(localSplits.begin(), localSplits.end(), 0u);
        if (owner->type != kGameMechTypeMulti && count > 0) {
            int32_t stored[kGameMechRecordSplitsMost] = {};
            const int32_t most = count < static_cast<size_t>(kGameMechRecordSplitsMost)
                                     ? static_cast<int32_t>(count) : kGameMechRecordSplitsMost;
            if (owner->ReadRecordSplits(stored, most)) {
                for (int32_t i = 0; i < most; ++i) {
                    bestSplits[static_cast<size_t>(i)] = stored[i] > 0 ? static_cast<uint32_t>(stored[i]) : 0u;
                }
            }
        }
    } else if (ownerState == kGameMechStateWaitingHud && event == kStateOnTerm) {
        UpdateNextTarget();
    } else if (ownerState == kGameMechStateRunning) {
        if (event == kStateOnInit) {
            accepting = true;
        } else if (event == kStateOnTerm) {
            accepting = false;
        } else if (event == kStateOnStep) {
            float dt = 0.0f;
            // The argument carries the bits of a float, so they are copied; a numeric conversion
            // would turn a small step time into a huge number.
            std::memcpy(&dt, &argument, sizeof dt);
            RefreshLapGate(dt);
            // Has to come before ShowPosition, which displays the position assigned here.
            Rank(true);
            if (CRacePlayer* local = owner->GetLocalPlayer(); local && owner->kind == kGameMechKindRace) {
                ShowPosition(local->position, owner->CountActivePlayers());
            }
        }
    }
    return false;
}

void CCheckpointsComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "CHECKPOINTS : State: %02d / NbCP: %d(%d) / NbLaps: %d ", GetStanding(),
                     checkpointsToPass, perLap, laps);
}

bool CCheckpointsComponent::Release() {
    bestSplits.clear();
    localSplits.clear();
    return true;
}

int32_t CCheckpointsComponent::FillResults(qvFlashPlayer*) {
    CChallengeHud* hud = owner->GetHud();
    nameList[0] = timeList[0] = positionList[0] = '\0';
    localNameList[0] = localTimeList[0] = localPositionList[0] = '\0';
    // Players with the same count are ordered by the time of their last recorded passage, even if
    // they did not finish. The ranking and the result time are set before the HUD test, so they
    // are there without a HUD too.
    Rank(false);
    CTimeComponent* time = owner->GetTime();
    if (time) {
        time->resultTime = time->finalElapsed;
    }
    if (!hud) {
        return -1;
    }
    hud->SetText("/:IsPenalty", "0");
    int32_t cup = -1;
    int32_t listed = 0;
    char text[kChronoTextSize];
    CChallengeComponent* offRoad = owner->GetComponent(kComponentOffRoad);
    for (CRacePlayer* player = rankingHead; player; player = player->nextInRanking) {
        const int32_t p = ++listed;
        // The length test keeps a player with nothing passed from counting as finished on a course
        // of length 0.
        const bool finished = checkpointsToPass > 0 && player->checkpointsPassed == checkpointsToPass;
        char number[16];
        std::snprintf(number, sizeof number, "%d\n", p);
        Append(positionList, sizeof positionList, number);
        Append(nameList, sizeof nameList, player->name);
        Append(nameList, sizeof nameList, "\n");
        Append(timeList, sizeof timeList,
               finished ? FormatChronoSeconds(text, static_cast<float>(player->time) * 0.01f) : "--");
        Append(timeList, sizeof timeList, "\n");
        // This rank starts at 0, unlike the listed place p; -1 marks a player who did not finish.
        player->finalRank = finished ? p - 1 : -1;
        if (player != owner->GetLocalPlayer()) {
            continue;
        }
        Append(localNameList, sizeof localNameList, player->name);
        // Failed driving penalties cost the local player the time and the cup even after a finish:
        // resultTime becomes -1 and cup stays -1.
        if (!finished || (offRoad && offRoad->GetOutcome() == kOutcomeFailed)) {
            hud->SetText("/:FinalTime", kChronoNone);
            owner->ShowRankText(false, -1);
            if (time) {
                time->resultTime = -1.0f;
            }
        } else {
            owner->ShowRankText(false, p);
            // Places 1 to 3 give the cup of that number and later finishers get 0. The HUD shows 0
            // for an unfinished run as well, while the return value keeps the two apart with -1.
            cup = p <= 3 ? p : 0;
            std::snprintf(number, sizeof number, "%d", p);
            Append(localPositionList, sizeof localPositionList, number);
            const float result = static_cast<float>(player->time) * 0.01f;
            if (time) {
                time->resultTime = result;
            }
            hud->SetText("/:BaseTime", FormatChronoSeconds(text, result));
            hud->SetText("/:FinalTime", FormatChronoSeconds(text, result));
        }
        Append(localNameList, sizeof localNameList, "\n");
        Append(localTimeList, sizeof localTimeList, "\n");
        Append(localPositionList, sizeof localPositionList, "\n");
    }
    hud->SetInt("/:WhatCup", cup < 0 ? 0 : cup);
    hud->SetText("/:NamePlayerList", localNameList);
    hud->SetText("/:TimePlayerList", localTimeList);
    hud->SetText("/:PosPlayerList", localPositionList);
    hud->SetText("/:NameList", nameList);
    hud->SetText("/:TimeList", timeList);
    hud->SetText("/:PosList", positionList);
    hud->SetInt("/:nb_players", listed);
    return cup;
}

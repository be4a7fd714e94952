/*
 * Runs one challenge from the grid to its results page as a state machine. Setup fills the
 * component slots, Start or Restart clears the run's values and enters the HUD wait, and Step then
 * feeds each frame to StateProcess, which passes the event to the components before it acts
 * itself. The run ends when the components' outcomes give a reason, and BuildResults then turns
 * their figures into a place, a stored record and a reward. Setup has to come before Start,
 * because the component getters and the record id rely on what it fills in. The owner, HUD,
 * session and description may each be null, and the code tests for that.
 */
#include "challenge/CGameMech.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "audio/GSAudio.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "challenge/CRadarTrapsComponent.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/CSpeedComponent.h"
#include "challenge/CTimeComponent.h"
#include "challenge/ChallengeTextIds.h"
#include "challenge/ChronoFormat.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "online/LobbySwitches.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"

namespace {

constexpr uint8_t kSpotKindCarDealer = 1;
constexpr uint8_t kSpotKindBikeDealer = 2;
constexpr uint8_t kSpotKindTuning = 4;
constexpr uint8_t kSpotKindDriveIn = 6;
constexpr uint8_t kServiceCarWash = 0;
constexpr uint8_t kServicePaint = 1;
constexpr uint8_t kServiceRental = 2;
constexpr uint8_t kServiceRentalToo = 3;
constexpr uint8_t kServiceRealtor = 4;
// TargetIndexes checks the two nibbles of a challenge spot against these bounds, so a further type
// or mode is rejected there until its bound is raised.
constexpr int32_t kChallengeTypes = 4;  // time attack, speed, driving, race
constexpr int32_t kChallengeModes = 3;  // solo, multi, club

// Two rental services share one target type. An unknown service gives -1, the same value
// TargetIndexes uses for a target without a type.
int32_t ServiceTypeIndex(uint8_t subKind) {
    switch (subKind) {
    case kServiceCarWash: return kTargetTypeCarWash;
    case kServicePaint: return kTargetTypeCarPaint;
    case kServiceRental:
    case kServiceRentalToo: return kTargetTypeCarRental;
    case kServiceRealtor: return kTargetTypeEstates;
    default: return -1;
    }
}

}  // namespace

CGameMech::CGameMech(int32_t mechKind, int32_t mechType) : kind(mechKind), type(mechType) {
    players[0].active = true;
    std::snprintf(players[0].name, sizeof players[0].name, "%s", "Player");
}

// The listener is cleared only while it is still this object, so another listener registered since
// then keeps its place. The session itself is not deleted here.
CGameMech::~CGameMech() {
    // The session must not call a machine that is gone.
    if (sync && sync->GetListener() == this) {
        sync->SetListener(nullptr);
    }
}

CGameModeDesc* CGameMech::GetDescription() const { return owner ? owner->GetCurrentDescription() : nullptr; }

// A HUD whose movie is not there yet counts as no HUD, so callers need a single null test before
// they write to it.
CChallengeHud* CGameMech::GetHud() const {
    CChallengeHud* hud = owner ? owner->GetChallengeHud() : nullptr;
    return hud && hud->HasMovie() ? hud : nullptr;
}

// The cast is unchecked: it holds because MakeComponents puts only a CTimeComponent in this slot.
// An empty slot gives null, and the getters below work the same way.
CTimeComponent* CGameMech::GetTime() const { return static_cast<CTimeComponent*>(components[kComponentTime]); }

CCheckpointsComponent* CGameMech::GetCheckpoints() const {
    return static_cast<CCheckpointsComponent*>(components[kComponentCheckpoints]);
}

// Returns a single space for a missing or empty text, never null, so callers may pass the result
// straight on or read its first character, as ShowRankText does.
const char* MenusTextOr(uint64_t id) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text && text[0] ? text : " ";
}

CSpeedComponent* CGameMech::GetSpeed() const { return static_cast<CSpeedComponent*>(components[kComponentSpeed]); }
CRadarTrapsComponent* CGameMech::GetTraps() const {
    return static_cast<CRadarTrapsComponent*>(components[kComponentTraps]);
}

// Returns a pointer into the players array, or null when no car matches. The active flag is not
// looked at, so an inactive player can be found too.
CRacePlayer* CGameMech::FindPlayerByCar(uint32_t carId) {
    // The player alone passes with no car id.
    if (carId == 0) {
        return GetLocalPlayer();
    }
    for (int32_t i = 0; i < playerCount; ++i) {
        if (players[i].carId == carId) {
            return &players[i];
        }
    }
    return nullptr;
}

int32_t CGameMech::CountActivePlayers() const {
    int32_t count = 0;
    for (int32_t i = 0; i < playerCount; ++i) {
        count += players[i].active ? 1 : 0;
    }
    return count;
}

// Folds a key of any length into 64 bits: each character, upper-cased, is added to byte i % 8, and
// a sum above 255 wraps within its byte. The first character lands in the lowest byte, so "ab"
// gives 0x4241, and nine letters "A" give 0x82 in the lowest byte and 0x41 in the others. Keys
// differing only in ASCII letter case share an id, and a null or empty key gives 0. Records are
// stored under this id, so a change to the folding would lose track of them.
uint64_t CGameMech::FoldChallengeId(const char* key) {
    uint8_t bytes[8] = {};
    for (size_t i = 0; key && key[i]; ++i) {
        char c = key[i];
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        bytes[i % 8] = static_cast<uint8_t>(bytes[i % 8] + static_cast<uint8_t>(c));
    }
    uint64_t id = 0;
    for (int32_t i = 7; i >= 0; --i) {
        id = (id << 8) | bytes[i];
    }
    return id;
}

// First place gets the whole reward, second the share kRewardSecond, and the places after it
// kRewardOther. Places 0 and -1 stand for no place and pay nothing. The cast drops any fraction of
// the product.
int32_t CGameMech::RewardFor(int32_t placeNumber, int32_t reward) {
    if (placeNumber == 0 || placeNumber == -1 || reward <= 0) {
        return 0;
    }
    if (placeNumber == 1) {
        return reward;
    }
    const float share = placeNumber == 2 ? kRewardSecond : kRewardOther;
    return static_cast<int32_t>(static_cast<float>(reward) * share);
}

// Turns the description's levels into settings without touching the AI. Police level 2 gives 2/3
// aggressiveness; level 4 would give 4/3, is capped at 1.0 and sets copsAbove3 but not copsAbove4.
// Traffic level 3 gives density 0.6, and level 5 or more gives 1.0.
CGameMechTraffic CGameMech::TrafficFor(int32_t trafficLevel, bool copsOn, int32_t copsLevel) {
    CGameMechTraffic out;
    if (copsOn && copsLevel > 0) {
        // In floating point: levels 1 and 2 are a third and two thirds of the police, not none.
        const float share = static_cast<float>(copsLevel) / 3.0f;
        out.copsOn = true;
        out.aggressiveness = share < 1.0f ? share : 1.0f;
        out.copsAbove3 = copsLevel > 3;
        out.copsAbove4 = copsLevel > 4;
    } else if (copsOn && copsLevel < 0) {
        // A negative level means the full police with both extra flags. Level 0 with the cops on
        // matches neither branch, so the police fields keep their defaults.
        out.copsOn = true;
        out.aggressiveness = 1.0f;
        out.copsAbove3 = true;
        out.copsAbove4 = true;
    }
    if (trafficLevel < 0) {
        // A negative traffic level asks for full density without a limit, unlike level 5, which
        // gives the same density with the limit on.
        out.density = 1.0f;
        out.densityLimit = false;
    } else {
        const float density = static_cast<float>(trafficLevel) * 0.2f;
        out.density = density < 1.0f ? density : 1.0f;
        out.densityLimit = true;
    }
    return out;
}

// Online, the slot comes from the player's list index alone, so a gap in the list moves nobody:
// indexes 0 and 2 get slots 7 and 5 of 8. Offline, only the active players are counted, so the
// same two get slots 0 and 1 of 2.
void CGameMech::GridSlotFor(bool online, int32_t listIndex, int32_t placedBefore, int32_t activeCount,
                            int32_t& slot, int32_t& count) {
    if (online) {
        slot = 7 - listIndex;
        count = 8;
    } else {
        slot = placedBefore;
        count = activeCount;
    }
}

// Fills the slots according to the kind and the description. The allocations do not throw, so a
// slot may stay null, which is why the users of the components test them. The slots must be empty
// on entry, as their old pointers are overwritten; Setup calls DeleteComponents first.
void CGameMech::MakeComponents() {
    CGameModeDesc* description = GetDescription();
    auto* time = new (std::nothrow) CTimeComponent(this);
    components[kComponentTime] = time;
    if (time && description && description->countdownOn.GetValue() != 0) {
        // The description holds milliseconds and the component takes seconds: 90000 becomes 90.0.
        time->SetCountdown(static_cast<float>(description->countdown.GetValue()) * 0.001f);
    }
    if (kind == kGameMechKindSpeed && description && description->speedTraps.GetValue() != 0) {
        components[kComponentTraps] = new (std::nothrow) CRadarTrapsComponent(this);
    } else if (kind != kGameMechKindSpeed) {
        // Every kind but speed gets gates. A speed challenge without radar traps has neither
        // component, and BuildResults tells the two speed forms apart by the trap slot.
        auto* checkpoints = new (std::nothrow) CCheckpointsComponent(this);
        components[kComponentCheckpoints] = checkpoints;
        if (checkpoints && kind == kGameMechKindPassenger) {
            checkpoints->showCheckpointHud = false;
            // For a passenger, a gold time above zero replaces the countdown set above, which is
            // why ResetRaceValues leaves this kind's countdown alone.
            if (time && description && description->timeGold.GetValue() > 0) {
                time->SetCountdown(static_cast<float>(description->timeGold.GetValue()) * 0.001f);
            }
        } else if (checkpoints) {
            // Without a description, or with a next value below 1, nextGateOnly is set; a value of
            // 1 or more clears it.
            checkpoints->nextGateOnly = !description || description->next.GetValue() < 1;
        }
    }
    components[kComponentSpeed] = new (std::nothrow) CSpeedComponent(this);
    if (!description) {
        return;
    }
    // A lap race without a lap count has no driving penalty.
    if (kind == kGameMechKindRace && description->lapsOn.GetValue() != 0 && description->laps.GetValue() == 0) {
        // This writes to the description itself, not to a copy, so later readers such as
        // BuildTrialResults find both penalties off as well.
        description->offRoadOn.SetValue(0, false);
        description->collisionOn.SetValue(0, false);
    }
    if (description->offRoadOn.GetValue() != 0 || description->collisionOn.GetValue() != 0) {
        // One component serves both off-road driving and collisions, whichever of the two is on,
        // and sits in the off-road slot.
        auto* penalty = new (std::nothrow) CDrivingPenaltyComponent(this);
        components[kComponentOffRoad] = penalty;
        if (penalty) {
            penalty->limit = static_cast<float>(description->offRoadAllowance.GetValue());
            penalty->options = kPenaltyDefaultOptions;
        }
    }
}

// Each component gets Release before it is deleted. The loop takes the slots by reference so that
// they end up null, which makes a second call harmless and lets Setup fill them again.
void CGameMech::DeleteComponents() {
    for (CChallengeComponent*& component : components) {
        if (component) {
            component->Release();
            delete component;
            component = nullptr;
        }
    }
}

// May be called again: it discards the old components and builds new ones from the present
// description. Free ride gets its id but no components, so it returns before that part.
void CGameMech::Setup() {
    setUp = true;
    CGameModeDesc* description = GetDescription();
    challengeId = description ? FoldChallengeId(description->key) : 0;
    if (kind == kGameMechKindFreeRide) {
        return;
    }
    DeleteComponents();
    MakeComponents();
    for (CChallengeComponent* component : components) {
        if (component) {
            component->Reset();
        }
    }
    commandEight = false;
}

// The entity is exchanged through the owner, and the gate keeps whatever entity the owner hands
// back. Without an owner only the kind changes. A gate already of that kind is left alone, which
// avoids a needless exchange.
void CGameMech::ReplaceGate(CCourseGate& gate, int32_t gateKind) {
    if (gate.kind == gateKind) {
        return;
    }
    if (owner) {
        gate.entity = owner->ReplaceGateEntity(gate.entity, gate.index, gateKind);
    }
    gate.kind = gateKind;
}

// The state changes first, so its end and begin events go to the components that existed before;
// the ones Setup makes afterwards do not receive them.
void CGameMech::StartEditing() {
    SetState(kGameMechStateEditing);
    Setup();
}

// Start and Restart both come through here, so a value that belongs to a single run must be
// cleared in this function or it leaks into the next run.
void CGameMech::ResetRaceValues() {
    winnerTime = 0.0f;
    ownFinishTime = 0.0f;
    grace = kGameMechGrace;
    countdown = kGameMechCountdown;
    endReason = 0;
    playersAtStart = 2;
    // -1 means nobody has won yet; EnterWaitingOthers fills in the local player only while this is
    // negative.
    winner = -1;
    goReceived = false;
    won = false;
    place = 0;
    rewardPaid = 0;
    recordKept = false;
    CGameModeDesc* description = GetDescription();
    // The countdown is set again because the last run may have used it up. The passenger kind is
    // left out, since its countdown may come from the gold time and would be overwritten here.
    if (kind != kGameMechKindPassenger && description && description->countdownOn.GetValue() != 0) {
        if (CTimeComponent* time = GetTime()) {
            time->SetCountdown(static_cast<float>(description->countdown.GetValue()) * 0.001f);
        }
    }
    for (CCourseGate& gate : gates) {
        // A negative index marks a gate that is not in use, and a gate may also have no entity;
        // both are skipped.
        if (gate.index >= 0 && gate.entity) {
            gate.entity->SetPassed(-1, false);
        }
    }
}

// The values are cleared before the components start, so nothing a component sets in its Start is
// wiped. The state changes last, because SetState runs the first state's begin event at once.
void CGameMech::Start() {
    ResetRaceValues();
    for (CChallengeComponent* component : components) {
        if (component) {
            component->Start();
        }
    }
    CGameModeDesc* description = GetDescription();
    if (description) {
        // A practice run drives on empty roads: the traffic level passed on is 0, which gives
        // density 0.0, and the police are off whatever the description says.
        const bool trafficOn = description->trafficOn.GetValue() != 0 && !practiceRun;
        bool copsOn = description->copsOn.GetValue() != 0 && !practiceRun;
        // Club challenges have no police, even when the description turns them on.
        if (type == kGameMechTypeClub) {
            copsOn = false;
        }
        traffic = TrafficFor(trafficOn ? description->trafficLevel.GetValue() : 0, copsOn,
                             description->copsLevel.GetValue());
        ApplyTraffic();
    }
    SetState(kGameMechStateWaitingHud);
}

void CGameMech::ApplyTraffic() {
    GS_AI& ai = GetAIService();
    AiPool& pool = GetAiPool();
    AiCopMng& cops = GetAiCopMng();
    // The AI's values are saved only the first time. A second Start without a Release would
    // otherwise save the challenge's own settings as the ones to go back to.
    if (!aiBeforeRun.kept) {
        aiBeforeRun.kept = true;
        aiBeforeRun.trafficDensity = pool.trafficDensity;
        aiBeforeRun.policeDensity = pool.policeDensity;
        aiBeforeRun.policeSpecial = pool.policeSpecial;
        aiBeforeRun.copsDisabled = ai.copsDisabled;
        aiBeforeRun.aggressiveLine = cops.aggressiveLineEnabled;
        aiBeforeRun.roadBlocks = cops.roadBlocksEnabled;
    }
    // Without the density limit the density is the whole traffic already (1.0).
    pool.trafficDensity = traffic.density;
    // Above level 3 the police take the aggressive line, above 4 they set road blocks too; no police
    // (aggressiveness 0) disables the cops.
    ai.SetPoliceFactor(traffic.copsOn ? traffic.aggressiveness : 0.0f, traffic.copsAbove3, traffic.copsAbove4);
}

// Puts back what ApplyTraffic saved. Clearing the kept flag makes a repeated call do nothing and
// lets the next challenge save fresh values.
void CGameMech::RestoreTraffic() {
    if (!aiBeforeRun.kept) {
        return;
    }
    aiBeforeRun.kept = false;
    AiPool& pool = GetAiPool();
    AiCopMng& cops = GetAiCopMng();
    pool.trafficDensity = aiBeforeRun.trafficDensity;
    pool.policeDensity = aiBeforeRun.policeDensity;
    pool.policeSpecial = aiBeforeRun.policeSpecial;
    GetAIService().copsDisabled = aiBeforeRun.copsDisabled;
    cops.aggressiveLineEnabled = aiBeforeRun.aggressiveLine;
    cops.roadBlocksEnabled = aiBeforeRun.roadBlocks;
}

// Uses the components Setup made and the traffic Start applied; neither is built or applied again.
// The components get Restart instead of Start, and the states run through from the HUD wait once
// more.
void CGameMech::Restart() {
    restarted = true;
    running = true;
    ResetRaceValues();
    for (CChallengeComponent* component : components) {
        if (component) {
            component->Restart();
        }
    }
    SetState(kGameMechStateWaitingHud);
}

void CGameMech::Step(float dt) {
    if (state == kStateNone) {
        return;
    }
    float argument = dt;
    uintptr_t bits = 0;
    // The event argument is an integer, so the time step travels as its bit pattern. A plain
    // conversion would turn 0.016 into 0. Whoever reads it must copy the bytes back into a float
    // and not cast the number.
    std::memcpy(&bits, &argument, sizeof argument);
    StateProcess(state, bits, kStateOnStep);
}

void CGameMech::Draw() {}

// Frees the components and gives the AI its former settings. Both steps do nothing when there is
// nothing left to undo, so a second call is harmless.
void CGameMech::Release() {
    DeleteComponents();
    RestoreTraffic();
    released = true;
}

bool CGameMech::HandleMenuCommand(const char* command) {
    return command && GetPhysicsService().HandleReplayCommand(command);
}

// The old state's end event runs while state still names it, and the new one is stored before its
// begin event, so each handler sees its own state. Setting the state that is already current runs
// both events again.
void CGameMech::SetState(int32_t next) {
    if (state != kStateNone) {
        StateProcess(state, 0, kStateOnTerm);
    }
    previousState = state;
    state = next;
    if (next != kStateNone) {
        StateProcess(next, 0, kStateOnInit);
    }
}

// The components see every command, and the result is false whatever they do with it. Command
// eight is remembered until the next Setup clears it.
bool CGameMech::Process(uintptr_t sender, uint32_t command, uintptr_t data) {
    for (CChallengeComponent* component : components) {
        if (component) {
            component->Process(sender, command, data);
        }
    }
    if (command == kGameMechCommandEight) {
        commandEight = true;
    }
    return false;
}

// Only the trap and speed components are told of the end command; the other slots are passed over.
void CGameMech::EndCommand() {
    for (int32_t slot : {kComponentTraps, kComponentSpeed}) {
        if (components[slot]) {
            components[slot]->OnEndCommand();
        }
    }
}

const char* CGameMech::StateName(int32_t stateNumber) {
    // The state number is the index here, so the order of the names must follow the state
    // constants. A number outside 0 to 7 gives null, which PrintDebug prints as an empty name.
    static const char* const kNames[] = {"Waiting_HUD",   "Installing_Resources",   "Loading_Map",
                                         "Waiting_Online_Players", "Waiting_Start", "Running",
                                         "Ranking",       "Editing_In_GME"};
    return stateNumber >= 0 && stateNumber < 8 ? kNames[stateNumber] : nullptr;
}

void CGameMech::PrintDebug() {
    const char* name = StateName(state);
    qvDebugPrintLine(qvDebugGetLibrary(), "GameMechState: %s", name ? name : "");
    for (CChallengeComponent* component : components) {
        if (component) {
            component->PrintDebug();
        }
    }
}

// Returns false until the movie and its time clip are there. The HUD wait calls it at each step
// until it succeeds, so everything done before a false return must bear being repeated.
bool CGameMech::ShowHud() {
    CChallengeHud* hud = GetHud();
    if (!hud) {
        return false;
    }
    hud->SetInt("/:IsRestart", type == kGameMechTypeMulti || type == kGameMechTypeClub ? 0 : 1);
    // Any kind without its own word here, the passenger kind included, is shown as "timeAttack".
    const char* game = kind == kGameMechKindSpeed     ? "speed"
                       : kind == kGameMechKindDriving ? "driving"
                       : kind == kGameMechKindRace    ? "race"
                                                      : "timeAttack";
    hud->SetText("/:cur_gm", game);
    // The missing clip shows that the movie has not reached its HUD yet, so the rest is left for
    // the next step.
    if (!hud->HasClip("/HUD/time")) {
        return false;
    }
    hud->SetClipVisible("/waiting", true);
    hud->SetClipVisible("/test", trialRun);
    CGameModeDesc* description = GetDescription();
    if (kind != kGameMechKindSpeed) {
        hud->SetClipVisible("/HUD/score", false);
    }
    if (type == kGameMechTypeSolo && hud->HasClip("/HUD/ref_score")) {
        // Only a solo time attack shows a reference, its gold time turned from milliseconds into
        // seconds; for other solo kinds the panel is hidden.
        if (kind == kGameMechKindTimeAttack && description) {
            char text[kChronoTextSize];
            hud->SetClipVisible("/HUD/ref_score", true);
            hud->SetText("/:TimeRef_IG",
                         FormatChronoSeconds(text, static_cast<float>(description->timeGold.GetValue()) * 0.001f));
        } else {
            hud->SetClipVisible("/HUD/ref_score", false);
        }
    }
    // The radar panel and the driving gauge show only for the components that use them.
    hud->SetClipVisible("/HUD/radars", false);
    hud->SetClipVisible("/HUD/driving", false);
    // This must follow the two lines that hide the panels, or a panel a component has just shown
    // would vanish again.
    for (CChallengeComponent* component : components) {
        if (component) {
            component->ShowHud();
        }
    }
    if (description) {
        const char* name = description->GetNameText();
        if (name && name[0]) {
            hud->SetText("/:ChallengeName", name);
        }
    }
    hud->SetText("/:PauseQuit", MenusTextOr(trialRun ? kTextPauseQuitEditor : kTextPauseQuit));
    if (kind != kGameMechKindPassenger) {
        hud->GotoClipFrame("/3_2_1_go", 0);
    }
    if (owner) {
        owner->ShowMenu(true);
    }
    return true;
}

// Clears the figures of a run but keeps who the players are: name, car id and active flag stay. A
// final rank of -1 means not ranked yet, and the ranking links are cut so that no old order
// survives.
void CGameMech::ClearPlayersResults() {
    for (int32_t i = 0; i < playerCount; ++i) {
        players[i].checkpointsPassed = 0;
        players[i].time = 0;
        players[i].laps = 0;
        players[i].position = 0;
        players[i].finalRank = -1;
        players[i].nextInRanking = nullptr;
    }
}

// Walks through all active players to find the local player's slot, but moves only the local car.
// If the owner cannot compute the slot, the car stays where it is.
void CGameMech::PlaceOnGrid(bool hold) {
    if (!owner) {
        return;
    }
    const int32_t active = CountActivePlayers();
    int32_t placed = 0;
    for (int32_t i = 0; i < playerCount; ++i) {
        if (!players[i].active) {
            continue;
        }
        int32_t slot = 0;
        int32_t count = 0;
        GridSlotFor(IsOnline(), i, placed, active, slot, count);
        // Counted after the slot is worked out, so the first active player gets offline slot 0.
        // Inactive players do not reach this line and leave no gap.
        ++placed;
        qvMathMatrix transform;
        if (i == localPlayer && owner->ComputeGridSlot(transform, slot, count)) {
            owner->PlacePlayerCar(transform, hold);
        }
    }
}

// Capping the source text leaves room for the two numbers behind it, which would otherwise be the
// first part cut off. "Waiting" with 2 and 4 gives "Waiting (2/4)". A null source counts as empty.
void CGameMech::FormatWaitingText(char (&out)[kGameMechWaitingTextSize], const char* source, int32_t ready,
                                  int32_t total) {
    std::snprintf(out, sizeof out, "%.*s (%d/%d)", kGameMechWaitingSourceMost, source ? source : "", ready, total);
}

void CGameMech::ShowWaitingText(int32_t ready) {
    CChallengeHud* hud = GetHud();
    if (!hud) {
        return;
    }
    const char* source = GetDatabaseService().GetTableString(DB_MENUS, kTextWaitingForPlayers);
    char text[kGameMechWaitingTextSize];
    FormatWaitingText(text, source && source[0] ? source : "...", ready, sync ? sync->CountActivePlayers() : 1);
    hud->SetText("/:m_WaitingForPlayers", text);
}

// instantChallenge matters only in the first branch and convoy only for a passenger. A solo speed
// run therefore gets "C_321GO_SOLO", while a multi speed run gets "C_321GO_MULTI" like a race.
const char* CGameMech::StartCinematicName(int32_t kind, int32_t type, bool instantChallenge, bool convoy) {
    if (kind == kGameMechKindRace || (kind == kGameMechKindSpeed && type != kGameMechTypeSolo)) {
        return instantChallenge ? "C_321GO_ICE" : "C_321GO_MULTI";
    }
    if (kind == kGameMechKindPassenger) {
        return convoy ? "C_321GO_MISSION" : "C_321GO_SGIRL";
    }
    return "C_321GO_SOLO";
}

// The cinematic is tried first; the HUD's own go clip plays only when there is no owner or the
// owner reports that it did not play.
void CGameMech::StartGo() {
    int32_t convoyValue = 0;
    const bool convoy = kind == kGameMechKindPassenger && owner && owner->GetConvoyValue(convoyValue);
    const char* name = StartCinematicName(kind, type, instantChallenge, convoy);
    if (owner && owner->PlayStartCinematic(name)) {
        return;
    }
    if (CChallengeHud* hud = GetHud()) {
        hud->GotoClipLabel("/3_2_1_go", "go", true);
    }
}

bool CGameMech::StateProcess(int32_t stateNumber, uintptr_t argument, uint32_t event) {
    // The components come first so that their outcomes are up to date when StepRunning reads them
    // in the same step. A handler below may call SetState, in which case they receive the end of
    // this state and the start of the next before this call returns.
    for (CChallengeComponent* component : components) {
        if (component) {
            component->OnOwnerState(stateNumber, argument, event);
        }
    }
    switch (stateNumber) {
    case kGameMechStateWaitingHud:
        if (event == kStateOnInit) {
            PlaceOnGrid(true);
            ClearPlayersResults();
            SessionEvent(kSessionEventPrepare);
            // Both hold flags are set here. The first is let go when the wait for the start
            // begins.
            GetPhysicsService().SetStartHold(1, 1);
        } else if (event == kStateOnStep && ShowHud()) {
            SetState(kGameMechStateInstalling);
        }
        return true;
    case kGameMechStateInstalling:
        if (event == kStateOnInit) {
            if (CChallengeHud* hud = GetHud()) {
                hud->SetInt("/:IsIGReplay", 1);
            }
            SessionEvent(kSessionEventInstallResources);
            PlaceOnGrid(true);
        } else if (event == kStateOnStep) {
            // Without a session every car is installed at once.
            if (!SessionEvent(kSessionEventResourcesInstalled)) {
                // "Failed" here means not installed yet: the state does not change, and the
                // session is asked again at the next step.
                qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "in CGameMech::StateProcess STATE [MS_ONLINE_RACE_Installing] Failed");
                return true;
            }
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "in CGameMech::StateProcess STATE [MS_ONLINE_RACE_Installing] Complete...");
            SetState(kGameMechStateLoadingMap);
        }
        return true;
    case kGameMechStateLoadingMap:
        if (event == kStateOnInit) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "OnInit(Loading_Map)");
        } else if (event == kStateOnStep) {
            // Without an owner there is no loading to wait for, and the state moves on at once.
            if (owner && !owner->IsStartLoaded()) {
                qvLogAt(g_gameLibrary, QV_LOG_DEBUG, __FILE__, __LINE__, "in CGameMech::StateProcess STATE [MS_ONLINE_RACE_LoadingMap] waiting WorldStreaming...");
                return true;
            }
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "in CGameMech::StateProcess STATE [MS_ONLINE_RACE_LoadingMap] Complete...");
            // A practice run skips the wait for the other players even when it is online.
            SetState(IsOnline() && !practiceRun ? kGameMechStateWaitingOnline : kGameMechStateWaitingStart);
        } else if (event == kStateOnTerm) {
            // Sent when the state ends and not when the next begins, so it goes out before the
            // online wait takes its first look at the session, whichever state follows.
            SessionEvent(kSessionEventMapLoaded);
            PlaceOnGrid(false);
            ClearPlayersResults();
        }
        return true;
    case kGameMechStateWaitingOnline:
        if (event == kStateOnStep) {
            // Every player loaded: the start. The solo object is there at once; the online races' own
            // leave for the lobby when every other player has gone.
            if (sync && !sync->SynchronizeToState(kGameMechStateLoadingMap)) {
                ShowWaitingText(sync->CountInState(kGameMechStateLoadingMap));
                return true;
            }
            SetState(kGameMechStateWaitingStart);
        }
        return true;
    case kGameMechStateWaitingStart:
        if (event == kStateOnInit) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "OnInit(Waiting_Start)");
            // Replaces the provisional 2 from ResetRaceValues with the real number of active
            // players.
            playersAtStart = CountActivePlayers();
            // Cleared before StartGo, so a go left over from an earlier countdown cannot start the
            // run, and one that arrives during the new countdown is not lost.
            goReceived = false;
            GetPhysicsService().SetStartHold(0, 1);  // held through the 3-2-1-go, let go at its "go"
            StartGo();
            PlaceOnGrid(false);
            ClearPlayersResults();
        } else if (event == kStateOnStep && goReceived) {
            SetState(kGameMechStateRunning);
        }
        return true;
    case kGameMechStateRunning:
        if (event == kStateOnInit) {
            running = false;
            if (sync) {
                sync->SendToState(kSyncStateRacing);
            }
            // The flag is set when the state begins and cleared when it ends, so every way out
            // through SetState, a restart included, clears it.
            GetPhysicsService().raceFlag = 1;
            for (CCourseGate& gate : gates) {
                if (gate.index >= 0 && gate.entity) {
                    gate.entity->SetPassed(-1, false);
                }
            }
        } else if (event == kStateOnStep) {
            StepRunning();
        } else if (event == kStateOnTerm) {
            GetPhysicsService().raceFlag = 0;
            if (CChallengeHud* hud = GetHud()) {
                hud->SetText("/:m_ChallengeText1", "");
                hud->SetText("/:m_ChallengeText2", "");
            }
        }
        return true;
    case kGameMechStateWaitingOthers:
        if (event == kStateOnInit) {
            EnterWaitingOthers();
        } else if (event == kStateOnStep) {
            StepWaitingOthers();
        }
        return true;
    case kGameMechStateRanking:
        if (event == kStateOnInit) {
            if (owner) {
                owner->SetResultsShown(true);
            }
            // The results page is heard with the menus' mix; the mode's own comes back when it ends.
            GSAudio& audio = GetAudioService();
            audio.SetClientMask(audio.GetClientMask("MixMenu"));
            // Called only when the state begins, so the reward is paid and the statistics are
            // counted once per entry and not at every step.
            BuildResults();
            if (owner) {
                owner->ShowMenu(true);
            }
        } else if (event == kStateOnTerm) {
            GetAudioService().RequestModeMix();
            if (owner) {
                owner->SetResultsShown(false);
            }
        }
        return true;
    default: return false;
    }
}

// Ends the run once a reason exists, whether it comes from the components now or already stands in
// endReason. The scan finds the first slot that failed.
void CGameMech::StepRunning() {
    int32_t failedSlot = -1;
    for (int32_t slot = 0; slot < kComponentSlotCount; ++slot) {
        if (components[slot] && components[slot]->GetOutcome() == kOutcomeFailed && failedSlot < 0) {
            failedSlot = slot;
        }
    }
    const int32_t reason = ChallengeEndReason(components);
    if (reason != kReasonNone) {
        // Only a real reason is stored, so a step without one does not erase a reason set earlier.
        endReason = reason;
    }
    if (endReason == kReasonNone) {
        return;
    }
    // One failed component is enough to lose the run, even if another reached its goal in the same
    // step.
    won = failedSlot < 0;
    SetState(kGameMechStateWaitingOthers);
}

void CGameMech::EnterWaitingOthers() {
    if (owner) {
        owner->ShowMenu(true);
    }
    if (const CTimeComponent* time = GetTime()) {
        ownFinishTime = time->elapsed;
    }
    // The car stops past the finish: the first start-hold flag holds it until the run starts again or
    // the mode is left.
    GServicePhysics& physics = GetPhysicsService();
    // The call takes both flags, so the second is handed back at its present value and only the
    // first changes.
    physics.SetStartHold(1, physics.startHold[1].load());
    // A winner already named keeps the win. If the run ends for another reason, winnerTime stays
    // at the 0 set at the start of the run.
    if (endReason == kReasonWon && winner < 0) {
        winner = localPlayer;
        winnerTime = ownFinishTime;
    }
    if (type == kGameMechTypeSolo && kind != kGameMechKindPassenger) {
        if (CChallengeHud* hud = GetHud()) {
            hud->SetInt("/:IsCineLoading", 1);
        }
    }
    ChooseResultsPage();
}

void CGameMech::StepWaitingOthers() {
    // A solo run has nobody else to wait for: the results come once its finish is 1.5 s behind (at once
    // for a run that ended without a winner).
    const CTimeComponent* time = GetTime();
    // With a winner at 60.0 s and the clock at 62.0 s, 2.0 s have passed and the results may come.
    // Without a winner the whole elapsed time is compared with the delay. With no time component,
    // twice the delay is used so that the test below passes. The clock has to keep counting after
    // the finish, or a winner would wait here for good.
    const float since = time ? time->elapsed - winnerTime : kGameMechResultsDelay * 2.0f;
    if (since <= kGameMechResultsDelay) {
        return;
    }
    if (CChallengeHud* hud = GetHud()) {
        hud->SetInt("/:IsRaceOver", 1);
        hud->SetInt("/:ShowCountDown", 0);
        hud->SetText("/:m_WaitingForPlayers", " ");
    }
    SetState(kGameMechStateRanking);
}

// Chosen on entering the wait, so the page is already selected when BuildResults fills in its
// figures. Kinds not listed in the switch stay on the page they are on.
void CGameMech::ChooseResultsPage() {
    CChallengeHud* hud = GetHud();
    if (!hud) {
        return;
    }
    hud->SetText("/:IsRankings", "0");
    hud->SetInt("/:IsSolo", type == kGameMechTypeSolo ? 1 : 0);
    hud->SetText("/:WhatChaType", type == kGameMechTypeSolo ? "solo" : type == kGameMechTypeClub ? "club" : "multi");
    switch (kind) {
    case kGameMechKindTimeAttack: hud->GotoClipLabel("/", "results", true); break;
    case kGameMechKindSpeed: hud->GotoClipLabel("/", "speed_trap_results", true); break;
    case kGameMechKindRace: hud->GotoClipLabel("/", "race_results", true); break;
    default: break;
    }
}

// A negative status means no record is stored under the id; the list is not read then, and the
// answer is false.
bool CGameMech::ReadRecordSplits(int32_t* out, int32_t most) {
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    return results->GetStatus(challengeId) >= 0 && results->GetList(challengeId, out, most);
}

void CGameMech::BuildTimeAttackResults(int32_t reward) {
    CTimeComponent* time = GetTime();
    place = time ? time->FillResults(nullptr) : 0;
    // Gold makes the run a win, but a lower cup does not take away a win that StepRunning has set.
    if (place == kCupGold) {
        won = true;
    }
    if (!time || time->resultTime <= 0.0f) {
        return;
    }
    // The splits are stored only together with a new best time, so they do not come to describe a
    // slower run than the one on record.
    if (!KeepBestTime(time->resultTime)) {
        return;
    }
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    if (CCheckpointsComponent* checkpoints = GetCheckpoints(); checkpoints && !checkpoints->localSplits.empty()) {
        int32_t splits[kGameMechRecordSplitsMost] = {};
        // Cuts the list to the size of the array. With room for 4, splits 10, 20, 30, 40, 50, 60
        // would be stored as 10, 20, 30, 60. The test above rules out an empty list, so count - 1
        // is a valid index.
        const size_t count = checkpoints->localSplits.size() < static_cast<size_t>(kGameMechRecordSplitsMost)
                                 ? checkpoints->localSplits.size() : static_cast<size_t>(kGameMechRecordSplitsMost);
        for (size_t i = 0; i < count; ++i) {
            splits[i] = static_cast<int32_t>(checkpoints->localSplits[i]);
        }
        // The last split stands at the end of a list cut short.
        splits[count - 1] = static_cast<int32_t>(checkpoints->localSplits.back());
        if (!results->StoreList(challengeId, splits, static_cast<int32_t>(count))) {
            QV_LOG_ERR(g_gameLibrary, "CGameMech: no room for the split times of challenge %016llx",
                       static_cast<unsigned long long>(challengeId));
        }
    }
    (void)reward;
}

bool CGameMech::KeepBestTime(float seconds) {
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    const bool hadRecord = results->GetStatus(challengeId) >= 0;
    const float best = hadRecord ? results->GetValueFloat(challengeId) : 0.0f;
    if (hadRecord && best > 0.0f && best <= seconds) {
        return false;
    }
    CSpotResult* record = results->FindOrCreate(challengeId);
    if (!record) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: no room for the record of challenge %016llx",
                   static_cast<unsigned long long>(challengeId));
        return false;
    }
    uint32_t bits = 0;
    // The record holds the float's bit pattern in an integer field, and GetValueFloat reads it
    // back. Storing a converted number would lose the fraction and be read as a different value.
    std::memcpy(&bits, &seconds, sizeof bits);
    // A negative place is stored as 0, because a negative status is read elsewhere as having no
    // record at all.
    CSpotResults::SetResult(*record, challengeId, place < 0 ? 0 : place, bits);
    recordKept = true;
    return true;
}

// A race: the place in the standings; the best time is the record. A solo race against one computer
// driver pays only its winner.
int32_t CGameMech::BuildRaceResults(int32_t reward) {
    CCheckpointsComponent* checkpoints = GetCheckpoints();
    place = checkpoints ? checkpoints->FillResults(nullptr) : 0;
    CGameModeDesc* description = GetDescription();
    // With one opponent, second place is last place: without this, RewardFor would still pay it
    // the second-place share.
    if (type == kGameMechTypeSolo && description && description->opponents.GetValue() == 1 && place != 1) {
        reward = 0;
    }
    const CTimeComponent* time = GetTime();
    // The place is already set at this point, as KeepBestTime stores it with the time. An instant
    // challenge leaves no record.
    if (time && time->resultTime > 0.0f && !instantChallenge) {
        KeepBestTime(time->resultTime);
    }
    return reward;
}

// A speed run without radar traps: its best speed is the record when it is above the one kept.
void CGameMech::BuildSpeedResults() {
    CSpeedComponent* speed = GetSpeed();
    place = speed ? speed->FillResults(nullptr) : 0;
    if (place == 1) {
        won = true;
    }
    if (!speed || speed->best <= 0.0f) {
        return;
    }
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    // Here higher is better, the opposite of KeepBestTime, and an equal speed leaves the old
    // record standing.
    if (results->GetStatus(challengeId) >= 0 && results->GetValueFloat(challengeId) >= speed->best) {
        return;
    }
    CSpotResult* record = results->FindOrCreate(challengeId);
    if (!record) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: no room for the record of challenge %016llx",
                   static_cast<unsigned long long>(challengeId));
        return;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &speed->best, sizeof bits);
    CSpotResults::SetResult(*record, challengeId, place < 0 ? 0 : place, bits);
    recordKept = true;
}

void CGameMech::BuildRadarResults() {
    CRadarTrapsComponent* traps = GetTraps();
    // The component is used without a null test; BuildResults calls this only after checking that
    // it exists.
    place = traps->FillResults(nullptr);
    if (place == 1) {
        won = true;
    }
    // A run that set off no radar has no score worth keeping, and the stored radar speeds stay as
    // they were.
    if (traps->radars <= 0 || traps->flashed == 0) {
        return;
    }
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    // The component counts in thousandths, so 55500 becomes 55.5.
    const float score = static_cast<float>(traps->finalScore) * 0.001f;
    // Read before FindOrCreate, so the answer describes the time before this run. The record is
    // fetched even without a new best score, because the radar speeds below are stored under the
    // same id.
    const bool hadRecord = results->GetStatus(challengeId) >= 0;
    CSpotResult* record = results->FindOrCreate(challengeId);
    if (!record) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: no room for the record of challenge %016llx",
                   static_cast<unsigned long long>(challengeId));
        return;
    }
    if (!hadRecord || results->GetValueFloat(challengeId) < score) {
        uint32_t bits = 0;
        std::memcpy(&bits, &score, sizeof bits);
        CSpotResults::SetResult(*record, challengeId, place < 0 ? 0 : place, bits);
        recordKept = true;
    }
    // Each radar's best speed, whether or not the run is the best.
    if (!results->StoreList(challengeId, traps->best.data(), traps->radars)) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: no room for the radar speeds of challenge %016llx",
                   static_cast<unsigned long long>(challengeId));
    }
}

void CGameMech::PayReward(int32_t reward) {
    CChallengeHud* hud = GetHud();
    // Only a real solo run pays. Trial runs and the multi and club types get 0 and go through the
    // branch that resets the reward fields of the page.
    const int32_t amount = trialRun || type != kGameMechTypeSolo ? 0 : RewardFor(place, reward);
    rewardPaid = amount;
    if (amount <= 0) {
        if (hud) {
            hud->SetInt("/:IsReward", 0);
            hud->SetText("/:IsRewardMoney", "0");
            hud->SetInt("/:MoneyTransfert", 0);
        }
        return;
    }
    GetPlayerDataService().GetPlayer()->EarnMoney(amount, kMoneyCategoryChallengeReward, true);
    if (hud) {
        hud->SetInt("/:IsReward", 1);
        hud->SetInt("/:IsRewardMoney", 1);
        hud->SetInt("/:MoneyTransfert", amount);
    }
}

// Works out the place and record by kind, shows the record, counts the run and pays. The builders
// must run before ShowPlayerRecord and PayReward, which depend on the record and the place they
// leave behind.
void CGameMech::BuildResults() {
    CChallengeHud* hud = GetHud();
    CGameModeDesc* description = GetDescription();
    if (hud) {
        hud->SetInt("/:IsNotRefTime", 0);
        hud->SetInt("/:IsAchievements", 0);
        hud->SetInt("/:IsLevelUp", 0);
        if (!practiceRun && kind != kGameMechKindPassenger) {
            hud->SetText("/:Message", " ");
            if (type == kGameMechTypeSolo) {
                hud->SetInt("/:IsRetry", 1);
            }
        }
    }
    const int32_t reward = description ? description->reward.GetValue() : 0;
    int32_t paid = reward;
    // Cleared so that a kind without a builder cannot keep an old place.
    place = 0;
    // Trial and practice runs stop here: they store no record, count in no statistics, update no
    // achievements and pay nothing.
    if (trialRun || practiceRun) {
        BuildTrialResults();
        PayReward(0);
        return;
    }
    if (kind == kGameMechKindTimeAttack) {
        BuildTimeAttackResults(reward);
    } else if (kind == kGameMechKindSpeed && GetTraps()) {
        BuildRadarResults();
    } else if (kind == kGameMechKindSpeed) {
        BuildSpeedResults();
    } else if (kind == kGameMechKindRace) {
        // The race is the one kind that may change the sum to be paid; the others keep the
        // description's reward.
        paid = BuildRaceResults(reward);
    }
    if (kind != kGameMechKindPassenger) {
        ShowPlayerRecord(challengeId);
    }
    if (!instantChallenge) {
        CountRaceStatistics();
    }
    UpdateAchievementsAndSave();
    if (kind != kGameMechKindPassenger) {
        PayReward(paid);
    }
}

// A win is counted from first place and not from the won flag, which a run can also have without
// being first.
void CGameMech::CountRaceStatistics() {
    // The three counted types are the challenge types themselves; a ranked match counts apart from the
    // other multi races.
    GetPlayerDataService().GetPlayer()->GetStatistics()->CountChallenge(type, place == 1,
                                                                        GetLobbySwitches().rankedMatch ? 1 : 0);
}

// BuildResults calls this after the record and the statistics are written, so the achievement
// update comes after this run's figures are in place.
void CGameMech::UpdateAchievementsAndSave() {
    GServicePlayerData& data = GetPlayerDataService();
    data.GetPlayer()->GetAchievements()->Update(kAchvEventsAll);
    data.RequestAutoSave(kAutoSaveEventNow);
}

// The object is created at the first call and shared by the whole program, so the trial best
// outlives the mechanics object that offered it.
CTrialBest& GetTrialBest() {
    static CTrialBest best;
    return best;
}

// The first value offered is taken. After that a time attack needs a lower value and a speed run a
// higher one, so with 61200 kept a time of 60900 is taken and another 61200 is refused. Other
// kinds keep their first value.
bool CTrialBest::Offer(int32_t challengeKind, int32_t value) {
    const bool better = !set || (challengeKind == kGameMechKindTimeAttack && value < best) ||
                        (challengeKind == kGameMechKindSpeed && value > best);
    if (!better) {
        return false;
    }
    set = true;
    best = value;
    return true;
}

// The lists page of a trial run (of the editor) or a practice run (of the lobby): the run's figures
// without reward; a won trial's value is offered as the trial best.
void CGameMech::BuildTrialResults() {
    CChallengeHud* hud = GetHud();
    CGameModeDesc* description = GetDescription();
    if (!hud || !description) {
        return;
    }
    for (const char* list : {"/:NamePlayerList", "/:TimePlayerList", "/:PosPlayerList", "/:NameList", "/:TimeList",
                             "/:PosList"}) {
        hud->SetText(list, " ");
    }
    hud->SetText("/:IsPenalty", "0");
    char text[kChronoTextSize];
    int32_t value = 0;
    const CTimeComponent* time = GetTime();
    if (kind == kGameMechKindTimeAttack) {
        // Turns milliseconds into the hundredths FormatChrono is given: 61230 becomes 6123. A
        // negative reference counts as 0.
        const auto refOf = [](int32_t ms) { return static_cast<uint32_t>(static_cast<float>(ms > 0 ? ms : 0) * 0.1f); };
        hud->SetText("/:TimeList_ref1", FormatChrono(text, refOf(description->timeGold.GetValue())));
        hud->SetText("/:TimeList_ref2", FormatChrono(text, refOf(description->timeSilver.GetValue())));
        hud->SetText("/:TimeList_ref3", FormatChrono(text, refOf(description->timeBronze.GetValue())));
        const auto* penalty = static_cast<const CDrivingPenaltyComponent*>(components[kComponentOffRoad]);
        const bool penaltyOn = description->offRoadOn.GetValue() != 0 || description->collisionOn.GetValue() != 0;
        bool finished = won;
        // Seconds become hundredths here, so 61.25 gives 6125. With no time component or no final
        // time the result is 0.
        uint32_t t = time && time->finalElapsed > 0.0f ? static_cast<uint32_t>(time->finalElapsed * 100.0f) : 0u;
        if (finished && penaltyOn && penalty) {
            // Using up the driving allowance turns a finished run into a failed one. Otherwise the
            // penalty grows with the ratio: at 0.5 the run gets half of the largest share of its
            // own time added.
            if (penalty->GetOutcome() == kOutcomeFailed) {
                finished = false;
            } else {
                hud->SetText("/:IsPenalty", "1");
                hud->SetText("/:BaseTime", FormatChrono(text, t));
                const uint32_t extra = static_cast<uint32_t>(penalty->Ratio() * kTimePenaltyShareMost * static_cast<float>(t));
                hud->SetText("/:Penalty", FormatChrono(text, extra));
                t += extra;
            }
        }
        if (!finished) {
            hud->SetText("/:IsPenalty", "0");
            hud->SetText("/:FinalTime", kChronoNone);
            t = 0;
        }
        if (t != 0) {
            hud->SetText("/:FinalTime", FormatChrono(text, t));
        }
        // Written back so that a run failed by its penalty is not offered as the trial best below.
        won = finished;
        value = static_cast<int32_t>(t * 10u);  // thousandths of a second
    } else if (kind == kGameMechKindSpeed) {
        hud->SetText("/:TimeList_ref1", description->speedGold.GetText());
        // Only a solo run has three reference speeds. For the other types the second and third are
        // blanked and IsNotRefTime tells the page so.
        if (type == kGameMechTypeSolo) {
            hud->SetText("/:TimeList_ref2", description->speedSilver.GetText());
            hud->SetText("/:TimeList_ref3", description->speedBronze.GetText());
        } else {
            hud->SetInt("/:IsNotRefTime", 1);
            hud->SetText("/:TimeList_ref2", " ");
            hud->SetText("/:TimeList_ref3", " ");
        }
        const CSpeedComponent* speed = GetSpeed();
        // A missing component counts as 0. A speed of 50 m/s gives the value 50000, and 50000 x
        // 0.36 is 18000, that is 180.00 km/h.
        const float v = speed ? speed->best : 0.0f;
        // Thousandths of a metre per second, so that the editor's x 0.36 gives hundredths of km/h.
        value = static_cast<int32_t>(v * 1000.0f);
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(CSpeedComponent::DisplaySpeed(v)));
        hud->SetText("/:FinalScore", text);
    } else if (kind == kGameMechKindRace) {
        const float elapsed = time ? time->finalElapsed : 0.0f;
        hud->SetText("/:BaseTime", " ");
        hud->SetText("/:FinalTime", FormatChronoSeconds(text, elapsed));
        value = static_cast<int32_t>(elapsed);
    }
    hud->SetInt("/:MyCup", 0);
    hud->SetInt("/:WhatCup", 0);
    // Only a won trial run is offered. A practice run shows the player's stored record below
    // instead and leaves the trial best alone.
    if (trialRun && won) {
        GetTrialBest().Offer(kind, value);
    }
    if (practiceRun) {
        ShowPlayerRecord(challengeId);
        ShowRankText(false, kRankPractice);
    } else {
        hud->SetText("/:Player_record", "--");
        ShowRankText(false, kRankTrial);
    }
}

void CGameMech::ShowRankText(bool hasWon, int32_t rank) {
    CChallengeHud* hud = GetHud();
    if (!hud) {
        return;
    }
    // The practice and trial codes must stay at 0 or below, or they would be taken for real places
    // and miss their own messages here.
    if (rank <= 0) {
        hud->SetText("/:PlayerRanking", "-");
        hud->SetText("/:Exposant", " ");
        const uint64_t message = rank == kRankPractice ? kTextRankPractice
                                 : rank == kRankTrial  ? kTextRankTrial
                                                       : kTextRankNone;
        hud->SetText("/:Message", MenusTextOr(message));
        return;
    }
    uint64_t message = kTextRankOthers;
    // The default serves places from 4 on, where winning or losing makes no difference to the
    // text. Beyond kGameMechPlayers the message is blank.
    if (rank == 1) {
        message = hasWon ? kTextRankFirstWon : kTextRankFirstLost;
    } else if (rank <= 3) {
        message = hasWon ? kTextRankPodiumWon : kTextRankPodiumLost;
    }
    hud->SetText("/:Message", rank > kGameMechPlayers ? " " : MenusTextOr(message));
    // A suffix that begins with "." goes after the number itself.
    const char* suffix = MenusTextOr(kTextRankSuffixes[rank <= 3 ? rank - 1 : 3]);
    char number[16];
    // With a suffix starting with ".", rank 2 is shown as "2." and the raised field stays blank;
    // with any other suffix the number is a plain "2" and the suffix stands in its own field.
    std::snprintf(number, sizeof number, suffix[0] == '.' ? "%d." : "%d", rank);
    hud->SetText("/:PlayerRanking", number);
    hud->SetText("/:Exposant", suffix[0] == '.' ? " " : suffix);
}

// Shows the record kept under the id and tells whether there is one. Without a HUD only the stored
// status decides; with one, a stored value of 0 or less also counts as no record.
bool CGameMech::ShowPlayerRecord(uint64_t id) {
    CChallengeHud* hud = GetHud();
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    const int32_t cup = results->GetStatus(id);
    if (!hud) {
        return cup >= 0;
    }
    if (cup < 0) {
        hud->SetInt("/:MyCup", 0);
        hud->SetText("/:Player_record", MenusTextOr(kTextNoRecord));
        return false;
    }
    const float best = results->GetValueFloat(id);
    if (best <= 0.0f) {
        hud->SetText("/:Player_record", MenusTextOr(kTextNoRecord));
        return false;
    }
    // The extra 32 characters make room for the speed unit; snprintf cuts a longer text instead of
    // overrunning the buffer.
    char text[kChronoTextSize + 32];
    if (kind == kGameMechKindSpeed) {
        const uint64_t unit = CSpeedComponent::Imperial() ? kTextSpeedUnitImperial : kTextSpeedUnitMetric;
        std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(CSpeedComponent::DisplaySpeed(best)),
                      MenusTextOr(unit));
        hud->SetText("/:Player_record", text);
    } else {
        char chrono[kChronoTextSize];
        hud->SetText("/:Player_record", FormatChronoSeconds(chrono, best));
    }
    hud->SetInt("/:MyCup", cup);
    return true;
}

void CGameMech::TargetIndexes(uint8_t kind, uint8_t subKind, int32_t& modeIndex, int32_t& typeIndex) {
    modeIndex = -1;
    typeIndex = -1;
    switch (kind) {
    case kSpotChallenge: {
        // The low nibble is the challenge's mode, the high nibble its type (15: none).
        const int32_t mode = subKind & 0x0F;
        const int32_t type = subKind >> 4;
        // For subKind 0x21 the mode is 1 and the type 2. For 0xF5 the mode 5 is out of range and
        // becomes kTargetModeError, while the type 15 becomes -1.
        modeIndex = mode < kChallengeModes ? mode : kTargetModeError;
        typeIndex = type < kChallengeTypes ? type : -1;
        return;
    }
    case kSpotHouse: typeIndex = kTargetTypeHome; return;
    case kSpotKindCarDealer: typeIndex = kTargetTypeCarDealer; return;
    case kSpotKindBikeDealer: typeIndex = kTargetTypeBikeDealer; return;
    case kSpotKindTuning: typeIndex = kTargetTypeTuning; return;
    case kSpotKindDriveIn: typeIndex = kTargetTypeDriveIn; return;
    case kSpotService: typeIndex = ServiceTypeIndex(subKind); return;
    default: return;
    }
}

// The old target is cleared first, so passing null simply leaves none. The spot is kept as a
// pointer, not copied, so it must stay alive for as long as it is the target.
void CGameMech::SetTargetSpot(const CSpot* spot, const uint8_t* record, int32_t tableIndex) {
    ClearTarget();
    if (!spot) {
        return;
    }
    target.spot = spot;
    target.spotRecord = record;
    target.kind = spot->type;
    target.subKind = spot->subType;
    TargetIndexes(spot->type, spot->subType, target.modeIndex, target.typeIndex);
    // The spot's discovery flag: its index in the spot table, from the first cell.
    target.index16 = static_cast<uint16_t>(tableIndex > 0 ? tableIndex : 0);
    target.index8 = 0;
}

// A spot can be entered only in free ride, while a mission object works in any kind. When both are
// set in free ride, the spot wins. False means there was nothing to enter.
bool CGameMech::EnterTarget() {
    if (!owner) {
        return false;
    }
    if (target.spot && kind == kGameMechKindFreeRide) {
        owner->EnterSpotWithCinematic();
        return true;
    }
    if (target.missionObject) {
        owner->StartMission();
        return true;
    }
    return false;
}

// The old session is told to forget its listener before it is replaced, so passing null detaches
// the object. A solo run uses the session for its state changes but does not listen to it.
void CGameMech::SetSync(CGameModeSync* next) {
    if (sync) {
        sync->SetListener(nullptr);
    }
    sync = next;
    if (sync && type != kGameMechTypeSolo) {
        sync->SetListener(this);
    }
}

// With no session the answer is true, which lets the installing state pass at its first step
// instead of waiting for a reply.
bool CGameMech::SessionEvent(int32_t code) { return sync ? sync->GameSessionEvent(code) : true; }

// The caller owns the returned object. Null means either that the kind is none or that memory ran
// out, and only the second is logged. For free ride the type is not used.
CGameMech* CreateGameMech(int32_t kind, int32_t type) {
    if (kind == kGameMechKindNone) {
        return nullptr;
    }
    CGameMech* mech = kind == kGameMechKindFreeRide ? new (std::nothrow) CGameMechFreeRide
                                                    : new (std::nothrow) CGameMech(kind, type);
    if (!mech) {
        QV_LOG_ERR(g_gameLibrary, "CGameMech: the mechanics of kind %d could not be made", kind);
    }
    return mech;
}

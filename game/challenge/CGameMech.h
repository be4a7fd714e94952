#pragma once
// The game mechanics of a driving mode: the state machine that runs the mode's challenge, race or free
// ride for the mode that owns it. The mode makes it (`GMWorld::SetGameMech`), starts it, steps and draws
// it every frame and releases it when the challenge ends or the mode is left; the replay menu of the
// mode's screens reaches the instant replay through it.
// A challenge's machine runs the solo path of its states: the HUD prepared (0), the resources (1), the
// world around the start (2), the 3-2-1-go (4), the run with its components (5), the end (11) and the
// results with their reward and record (6). The physics holds the cars from the HUD's wait through the
// 3-2-1-go (its start-hold flags), knows while the run goes (its race flag) and holds them again from the
// finish; the results come 1.5 s after it, count in the player's statistics and are saved.
// The run goes through its synchronisation object (the shared solo one offline, which answers every
// session event at once); the 3-2-1-go asks the mode for its cut-scene and plays the HUD's own without one.
// Not built yet: the online states and the networked synchronisation, the leaderboard session, the end
// cinematics, the passenger states (8 to 10), the elimination component, and the free-ride variant's placing, login and mission objects.

#include <cstdint>
#include <vector>

#include "challenge/CChallengeComponent.h"
#include "challenge/CGameMechOwner.h"
#include "challenge/CGameModeSync.h"
#include "qvMath/qvMathTypes.h"

struct CSpot;
class CheckPT;
class Entity;
class CGameModeDesc;
class CTimeComponent;
class CCheckpointsComponent;
class CSpeedComponent;
class CRadarTrapsComponent;
class CPenaltyFeedback;
class qvAudioSource;

// Challenge kinds (the description's kind, or the creator's).
constexpr int32_t kGameMechKindTimeAttack = 0;
constexpr int32_t kGameMechKindFreeRide = 4;  // the free-ride variant
constexpr int32_t kGameMechKindNone = 5;      // no mechanics at all
// Challenge types.
constexpr int32_t kGameMechTypeSolo = 0xC0C0;
constexpr int32_t kGameMechTypeMulti = 0xC0C1;
constexpr int32_t kGameMechTypeClub = 0xC0C2;
constexpr int32_t kGameMechTypeUnset = 0xC0C3;
// States.
constexpr int32_t kGameMechStateNone = -1;
constexpr int32_t kGameMechStateWaitingHud = 0;
constexpr int32_t kGameMechStateInstalling = 1;
constexpr int32_t kGameMechStateLoadingMap = 2;
constexpr int32_t kGameMechStateWaitingOnline = 3;
constexpr int32_t kGameMechStateWaitingStart = 4;  // the 3-2-1-go
constexpr int32_t kGameMechStateRunning = 5;
constexpr int32_t kGameMechStateRanking = 6;       // the results page
constexpr int32_t kGameMechStateEditing = 7;  // the challenge editor owns the flow
constexpr int32_t kGameMechStateMissionEnd = 8;
constexpr int32_t kGameMechStateWaitingOthers = 11;
constexpr int32_t kGameMechStateSessionLost = 12;
constexpr int32_t kGameMechKindSpeed = 1;
constexpr int32_t kGameMechKindDriving = 2;
constexpr int32_t kGameMechKindRace = 3;
constexpr int32_t kGameMechKindPassenger = 6;
constexpr int32_t kGameMechPlayers = 16;
constexpr int32_t kGameMechNameSize = 32;
constexpr uint32_t kGameMechCommandRaw = 3;
constexpr uint32_t kGameMechCommandValidated = 5;
constexpr uint32_t kGameMechCommandEight = 8;
constexpr float kGameMechGrace = 16.0f;
constexpr float kGameMechCountdown = 10.0f;
constexpr float kGameMechResultsDelay = 1.5f;  // past the first finish, before the results (solo: the own)
constexpr int32_t kGameMechRecordSplitsMost = 99;
constexpr float kRewardSecond = 0.25f;
constexpr float kRewardOther = 0.1f;
constexpr int32_t kMoneyCategoryChallengeReward = -1;  // the statistics keep no category of challenge rewards yet
constexpr int32_t kFreeRideMechStatePlacing = 0xF200;
constexpr int32_t kGameMechWaitingTextSize = 67;
constexpr int32_t kGameMechWaitingSourceMost = 54;

// Indexes of a target's names (the screens' "solo" .. and "timeAttack" ..); -1 is none.
constexpr int32_t kTargetModeError = 3;       // a challenge mode beyond solo, multi and club
constexpr int32_t kTargetTypeBikeDealer = 4;
constexpr int32_t kTargetTypeCarDealer = 5;
constexpr int32_t kTargetTypeCarRental = 6;
constexpr int32_t kTargetTypeCarWash = 7;
constexpr int32_t kTargetTypeEstates = 8;
constexpr int32_t kTargetTypeTuning = 10;
constexpr int32_t kTargetTypeHome = 11;
constexpr int32_t kTargetTypeDriveIn = 14;
constexpr int32_t kTargetTypeCarPaint = 15;

// The spot the mechanics propose to enter: the one whose mesh the player's car stands in.
struct CGameMechTarget {
    const CSpot* spot = nullptr;          // null: no target
    const uint8_t* spotRecord = nullptr;  // the spot's 240-byte data record
    uint8_t kind = 0;                     // the spot's type byte
    uint8_t subKind = 0;                  // its sub-type byte
    int32_t modeIndex = -1;               // a challenge's mode: 0 solo, 1 multi, 2 club, 3 any other
    int32_t typeIndex = -1;               // the place's or challenge's type name
    uint16_t index16 = 0;                 // the spot's flag among the discovered spots: its index ...
    uint8_t index8 = 0;                   // ... from this first cell
    Entity* missionObject = nullptr;      // a passenger mission's object the free ride proposes instead
};

// A player of the run (the solo run has the local player alone, slot 0).
struct CRacePlayer {
    bool active = false;
    char name[kGameMechNameSize] = {};
    uint32_t carId = 0;
    int32_t checkpointsPassed = 0;  // the sequence number of the last gate passed
    uint32_t time = 0;              // hundredths since the start, at that gate
    int32_t position = 0;           // 1-based
    int32_t laps = 0;
    int32_t finalRank = -1;         // position - 1 once finished
    uint32_t bestSpeed = 0;         // a speed run's best, hundredths of m/s
    int32_t score = 0;              // a radar run's final score, thousandths of m/s
    bool hasCar = false;
    qvMathVec carPosition{0.0f, 0.0f, 0.0f, 1.0f};
    CRacePlayer* nextInRanking = nullptr;
};

// A gate of the course: the mission's checkpoint by its index and kind (1 start, 2 finish, 3 checkpoint).
struct CCourseGate {
    int32_t index = -1;
    int32_t kind = 0;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    CheckPT* entity = nullptr;  // null in a course without entities
    bool visible = true;
    float flashedSpeed = 0.0f;  // a radar gate's speed of this run (m/s); 0: not flashed
};

// The data of a raw passage (command 3) as the gate tells it: the gate's index, the car and the slot
// (-1 for every slot).
struct CGatePassage {
    int32_t index = -1;
    uint32_t carId = 0;
    int32_t slot = -1;
};

// The best of the editor's trial runs of the challenge being edited: a time attack's time in thousandths
// of a second (smaller is better) or a speed score (larger is better); other kinds never replace it.
struct CTrialBest {
    bool set = false;
    int32_t best = 0;
    // Keeps the value when none is set yet or when it is better; true when kept.
    bool Offer(int32_t challengeKind, int32_t value);
};
CTrialBest& GetTrialBest();

// Ranks of ShowRankText without a place: a practice run, a trial run.
constexpr int32_t kRankPractice = -3;
constexpr int32_t kRankTrial = -2;

// Traffic and police of a run, as Start chooses them.
struct CGameMechTraffic {
    float density = 0.0f;
    bool densityLimit = true;
    bool copsOn = false;
    float aggressiveness = 0.0f;
    bool copsAbove3 = false;
    bool copsAbove4 = false;
};

// What the AI service had of traffic and police before a run applied its own; given back at Release.
struct CGameMechAiTraffic {
    bool kept = false;
    float trafficDensity = 1.0f;
    float policeDensity = 1.0f;
    bool policeSpecial = false;
    bool copsDisabled = true;
    uint8_t aggressiveLine = 1;
    uint8_t roadBlocks = 1;
};

// The mechanics hear an online race's session as its synchronisation object's listener (registered
// for races between players only); offline there is nothing to hear.
class CGameMech : public CGameModeSyncListener {
public:
    CGameMech(int32_t kind, int32_t type);
    ~CGameMech() override;
    CGameMech(const CGameMech&) = delete;
    CGameMech& operator=(const CGameMech&) = delete;

    // Prepares the run (its components and leaderboard session once they exist).
    virtual void Setup();
    // The challenge editor's form: the editing state, then Setup.
    virtual void StartEditing();
    // Runs the run from its start.
    virtual void Start();
    // One frame of the current state.
    virtual void Step(float dt);
    virtual void Draw();
    // Ends the run; the owner deletes the machine afterwards.
    virtual void Release();
    // A command of the mode's screens that the mode did not use: the replay menu's commands go on to
    // the instant replay. True when one was used.
    virtual bool HandleMenuCommand(const char* command);

    // Leaves the current state (its OnTerm) and enters the next (its OnInit); the components hear
    // both first.
    void SetState(int32_t next);
    // One event of a state: the components first, then the machine's own work.
    bool StateProcess(int32_t stateNumber, uintptr_t argument, uint32_t event);
    // A race event for every component (command 3 raw, 5 validated); command 8 is noted. False: the
    // machine itself takes none (command 2 included).
    bool Process(uintptr_t sender, uint32_t command, uintptr_t data);
    // The results page's end command ("endr"): the radar traps' and the speed components' run ends.
    void EndCommand();
    bool IsLapElimination() const { return components[kComponentLapElimination] != nullptr; }
    // Takes another synchronisation object (null: none): the previous one loses its listener, the new one
    // hears the mechanics when the run is not solo.
    void SetSync(CGameModeSync* next);
    CGameModeSync* GetSync() const { return sync; }
    // Aborts the run and runs it again from state 0.
    void Restart();
    // Prepares the HUD movie for the run; false while the movie or its "/HUD/time" is missing.
    bool ShowHud();
    // The debug overlay's lines (the state's name for states 0 to 7 only).
    void PrintDebug();
    static const char* StateName(int32_t stateNumber);

    // The results page of the kind; the results, records and reward of the run.
    void ChooseResultsPage();
    void BuildResults();
    // "/:PlayerRanking", "/:Exposant", "/:Message" for a rank (won: the win texts).
    void ShowRankText(bool hasWon, int32_t rank);
    // "/:MyCup" and "/:Player_record" from the player's record of the challenge; false without one.
    bool ShowPlayerRecord(uint64_t id);

    // Gives a gate of the course another kind (start, finish, checkpoint): the owner replaces its entity
    // by the challenge bank's template of that kind at its place. Nothing when it has that kind already.
    void ReplaceGate(CCourseGate& gate, int32_t gateKind);

    // The challenge id of a description's key: its characters, upper case, added into 8 bytes.
    static uint64_t FoldChallengeId(const char* key);
    // The money a place earns of reward r: r, r x 0.25, r x 0.1; 0 for places 0 and -1.
    static int32_t RewardFor(int32_t place, int32_t reward);
    // Traffic level t (traffic off: 0) and police level c (police off: 0).
    static CGameMechTraffic TrafficFor(int32_t trafficLevel, bool copsOn, int32_t copsLevel);
    // The grid slot of player i: online slot 7 - i of 8, offline the k-th placed of the active count.
    static void GridSlotFor(bool online, int32_t listIndex, int32_t placedBefore, int32_t activeCount,
                            int32_t& slot, int32_t& count);
    // The waiting text: at most kGameMechWaitingSourceMost characters of the source, then " (n/total)",
    // within the text's kGameMechWaitingTextSize characters.
    static void FormatWaitingText(char (&out)[kGameMechWaitingTextSize], const char* source, int32_t ready,
                                  int32_t total);
    // "/:m_WaitingForPlayers": the waiting text with the players ready among the active ones.
    void ShowWaitingText(int32_t ready);
    // The 3-2-1-go cut-scene of a run: a race (or a speed run between players) "C_321GO_MULTI", or
    // "C_321GO_ICE" in an instant challenge; a passenger mission "C_321GO_MISSION" with a convoy, else
    // "C_321GO_SGIRL"; any other run "C_321GO_SOLO".
    static const char* StartCinematicName(int32_t kind, int32_t type, bool instantChallenge, bool convoy);

    CChallengeComponent* GetComponent(int32_t slot) const {
        return slot >= 0 && slot < kComponentSlotCount ? components[slot] : nullptr;
    }
    CTimeComponent* GetTime() const;
    CCheckpointsComponent* GetCheckpoints() const;
    CSpeedComponent* GetSpeed() const;
    CRadarTrapsComponent* GetTraps() const;
    CGameModeDesc* GetDescription() const;
    CChallengeHud* GetHud() const;
    bool IsOnline() const { return type != kGameMechTypeSolo; }
    CRacePlayer* GetPlayer(int32_t slot) {
        return slot >= 0 && slot < playerCount ? &players[slot] : nullptr;
    }
    CRacePlayer* GetLocalPlayer() { return GetPlayer(localPlayer); }
    CRacePlayer* FindPlayerByCar(uint32_t carId);
    int32_t CountActivePlayers() const;
    // The split times of the player's record of the challenge; false without a record.
    bool ReadRecordSplits(int32_t* out, int32_t most);

    // The target: the spot (of the spot table) whose data record is `record`; a null spot clears it.
    void SetTargetSpot(const CSpot* spot, const uint8_t* record, int32_t tableIndex);
    void ClearTarget() { target = CGameMechTarget{}; }
    bool HasTarget() const { return target.spot != nullptr; }
    // With a target spot, the free-ride variant (kind 4) has its owner enter it through its cut-scene
    // and answers true; with a mission object, the owner starts the mission and answers true; anything
    // else answers false.
    bool EnterTarget();
    // The names' indexes of a spot's type and sub-type bytes.
    static void TargetIndexes(uint8_t kind, uint8_t subKind, int32_t& modeIndex, int32_t& typeIndex);

    CGameMechOwner* owner = nullptr;
    // The looping sound the driving penalty plays while it grows, and what else tells the player of
    // its batches; both the mode's, null when it has none.
    qvAudioSource* gaugeSound = nullptr;
    CPenaltyFeedback* penaltyFeedback = nullptr;
    CGameMechTarget target;
    int32_t kind;
    int32_t type;
    int32_t state = kGameMechStateNone;
    int32_t previousState = kGameMechStateNone;
    bool setUp = false;
    bool released = false;

    CChallengeComponent* components[kComponentSlotCount] = {};
    CRacePlayer players[kGameMechPlayers];
    CRacePlayer* finishingHead = nullptr;  // the final ranking of an online run
    int32_t playerCount = 1;  // the solo run: the local player
    int32_t localPlayer = 0;
    std::vector<CCourseGate> gates;  // the course, filled by the mode that loads the challenge
    uint64_t challengeId = 0;
    bool trialRun = false;
    bool practiceRun = false;
    bool instantChallenge = false;  // the run is an instant challenge: it keeps no record
    bool goReceived = false;
    bool restarted = false;
    bool running = false;
    bool won = false;
    bool commandEight = false;
    int32_t endReason = 0;
    int32_t winner = -1;
    float winnerTime = 0.0f;
    float ownFinishTime = 0.0f;
    float grace = kGameMechGrace;
    float countdown = kGameMechCountdown;
    int32_t playersAtStart = 2;
    int32_t playersAtLoad = 8;
    CGameMechTraffic traffic;
    CGameMechAiTraffic aiBeforeRun;
    // The results: the place, the reward paid, and whether a record was kept.
    int32_t place = 0;
    int32_t rewardPaid = 0;
    bool recordKept = false;

private:
    CGameModeSync* sync = nullptr;

    // A game-session event through the synchronisation object; without one there is no session to wait for.
    bool SessionEvent(int32_t code);
    void MakeComponents();
    void DeleteComponents();
    void ResetRaceValues();
    // The AI service runs the run's traffic and police (what it had before is kept once, for Release).
    void ApplyTraffic();
    void RestoreTraffic();
    void PlaceOnGrid(bool hold);
    void ClearPlayersResults();
    void StepRunning();
    void StartGo();
    void BuildTimeAttackResults(int32_t reward);
    void BuildSpeedResults();
    // A radar run's cup and record: the final score and the best speed of each radar.
    void BuildRadarResults();
    int32_t BuildRaceResults(int32_t reward);
    // The player's record of the challenge takes a time (s) when it has none or a slower one; true when kept.
    bool KeepBestTime(float seconds);
    void BuildTrialResults();
    // The player's race statistics count the run: won at place 1, lost otherwise, by the run's type.
    void CountRaceStatistics();
    // The achievements hear of the run and the player data saves what it changed.
    void UpdateAchievementsAndSave();
    void PayReward(int32_t reward);
    // Waiting_Other_Players: the player's own finish (the winner of a solo run) and, once nobody else races
    // and the first finish is far enough behind, the results.
    void EnterWaitingOthers();
    void StepWaitingOthers();
};

// The mechanics of free ride: built for kind 4 with the unset type whatever the mode stored.
class CGameMechFreeRide : public CGameMech {
public:
    CGameMechFreeRide() : CGameMech(kGameMechKindFreeRide, kGameMechTypeUnset) {}

    // Where the player's car is parked by the free ride (its car park, on the ground).
    void SetParkingPosition(const qvMathMatrix& matrix) {
        parkingPosition = matrix;
        hasParkingPosition = true;
    }
    qvMathMatrix parkingPosition;
    bool hasParkingPosition = false;
};

// The machine a world mode makes for (kind, type): kind 4 the free-ride variant, kind 5 none, any other a
// challenge's. Null for kind 5 or when the machine cannot be allocated (logged).
CGameMech* CreateGameMech(int32_t kind, int32_t type);

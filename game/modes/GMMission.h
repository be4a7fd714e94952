#pragma once
// Game mode 5: "MISSION", one challenge in the open world. It reads the current challenge (a mission
// file of the data folder, source 3) with the challenge bank "pack_cp_virtual" of "Scenarics\Packs",
// whose templates make the course's gates and its car park; the player's car starts from the car park of
// kind 1, and the game mechanics of the challenge's kind run the course on the mode's HUD movie
// ("HUD_CHA"). The gates tell the mechanics of the cars that pass them. "321g" from the HUD's 3-2-1-go
// lets the run start; "rest" runs it again from its start and "quit" (or the pause page's quit) goes back
// to FREE RIDE, or to the editor after its trial run. The editor's trial run (source 2) and the instant
// challenge (source 4) are read from the images the editor hands over.
// The mode's alert popup (the last racer's, in an online race) answers through the mode's answer listener.
// A mission whose description forces its route ("forc") blocks the side roads of that route with turn
// boards (BlckRds, one of the mode's managers).
// Not built yet: the passenger missions, the opponents and the online races' synchronisation and the
// club's spot.

#include <cstdint>

#include "challenge/BlckRds.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CGameModeSync.h"
#include "flash/FlashPopup.h"
#include "online/CActionListDatabase.h"
#include "modes/GMWorld.h"

class qvPhysVehicle;
class GMMission;

// The mode's answer listener: the answers of its alert popup. 1 (the drive-in panel's) and 2 (the last
// racer's alert) both run the exit selection and leave the online game.
class MissionAnswerListener : public FlashPopupListener {
public:
    explicit MissionAnswerListener(GMMission& mission) : mission(mission) {}
    void OnPopupResult(int32_t answer, int32_t context, int32_t group) override;
    GMMission& mission;
};

// The mode's listener of the user database: the drive-in's answers.
class MissionDatabaseListener : public CDatabaseListener {
public:
    explicit MissionDatabaseListener(GMMission& mission) : mission(mission) {}
    void OnAnswer(uint16_t answerId, uint8_t result, int requestId) override;
    void OnFailure(uint16_t messageId, int requestId) override;
    GMMission& mission;
};

constexpr int32_t kMissionCarParkKind = 1;
constexpr float kMissionRestartFade = 0.5f;
constexpr uint8_t kMissionPauseCollisionMode = 5;
constexpr uint8_t kMissionResumeCollisionMode = 2;
constexpr float kMissionResumeCollisionTime = 2.0f;
// The fallback grid: two staggered columns, or one or two cars side by side.
constexpr float kGridRowStep = 3.5f;
constexpr float kGridColumnOffset = 2.25f;
constexpr float kGridColumnGap = 4.5f;
constexpr float kGridSingleSpacing = 3.0f;
constexpr float kGridPairSpacing = 4.5f;
// The grid on the road: 7 m behind the start, then 10 m a car (5 m on two or more lanes, two abreast).
constexpr float kRoadGridFront = 7.0f;
constexpr float kRoadGridStep = 10.0f;
constexpr float kRoadGridStepWide = 5.0f;
constexpr float kRoadGridLeastHalfGap = 0.05f;
constexpr float kRoadGridDefaultHalfGap = 0.5f;

class GMMission : public GMWorld, public CChallengeHud {
public:
    GMMission();
    ~GMMission() override;

    // The world mode, then the challenge: the bank installed, the mission read, the mechanics made for
    // its kind and type over its gates.
    void Init() override;
    // The player's car from the car park of kind 1, the world mode's Enter, the run started.
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;
    // The world mode's Exit, then the course's objects and the bank go.
    void Exit() override;
    bool OnScreenCommandText(const char* command) override;
    // "/:DVLevel": the text of the player's driving-help level.
    void OnFlashReady() override;

    CGameModeDesc* GetCurrentDescription() override;
    CChallengeHud* GetChallengeHud() override { return this; }
    bool ComputeGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) override;
    // The car is reset at the grid's transform, standing still, whether held there or let go.
    void PlacePlayerCar(const qvMathMatrix& transform, bool hold) override;
    // The player's car is on the ground the world streamed in around its start.
    bool IsStartLoaded() override;
    bool ReadPlayerCar(float& speed, float& odometer) override;
    CarState* GetPlayerCarState() override { return PlayerCar(); }
    void ShowMenu(bool show) override { GMWorld::ShowMenu(show); }
    void SetResultsShown(bool shown) override { resultsShown = shown; }
    // The challenge bank's gate of that kind (and of the old gate's width) made at the old gate's place.
    CheckPT* ReplaceGateEntity(CheckPT* entity, int32_t index, int32_t kind) override;

    // The fallback grid around a start matrix (rows: side, up, forward, position).
    static qvMathMatrix FallbackGridSlot(const qvMathMatrix& start, int32_t slot, int32_t count);
    // The grid on a road of `lanes` lanes (both directions) whose lanes stand `halfGap` either side of
    // its middle: how far behind the start a slot stands, its lateral offset (+ to the road's right
    // as the start faces) and the distance the last car needs.
    struct RoadGridOffsets {
        float back = 0.0f;
        float lateral = 0.0f;
        float fit = 0.0f;
    };
    static RoadGridOffsets RoadGridSlot(int32_t slot, int32_t count, int32_t lanes, float halfGap);
    // A race's grid on the start gate's road; false when the start is on no road or the grid does not
    // fit on it (the fallback grid then).
    bool ComputeRoadGridSlot(qvMathMatrix& out, int32_t slot, int32_t count);
    // Where the player goes on quitting: back to the challenge editor, the drive-in, a club's spot, FREE
    // RIDE, or the online LOBBY the run came from.
    struct ExitFlags {
        bool returnToEditor = false;
        bool driveIn = false;
        bool clubMeeting = false;
        bool lobby = false;
        bool clubExit = false;
    };
    // The next mode of the exit selection; the club's spot answers GAME_MODE_CLUB.
    static int32_t NextModeFor(const ExitFlags& flags);
    ExitFlags ExitFlagsNow() const;
    // The exit selection: the mechanics stopped (-1), then the next mode asked of the application.
    void SelectNextMode();
    // The club's spot is not kept by the car records yet: the player goes back to FREE RIDE.
    void ReturnToClubSpot();
    // Whether pausing stops the world: every run but a multi or club race (a trial run, the online
    // lobby's or a run without description stop it too).
    bool PauseStopsWorld();
    void EnterPause(bool show) override;
    void LeavePause(bool show) override;
    // The player's car in a multi or club race that goes on behind the pause menu: untouchable and
    // still while paused (collision mode 5, a reset request), back in the race after (mode 2 for 2 s).
    static void HoldCarForPause(qvPhysVehicle& vehicle, bool pausing);
    // The pause page's "paou" with its "/:WhereTo": "rest" answers at once (the restart that follows
    // leaves the pause), "quit" runs the exit selection; then, but for "rest", the world leaves the pause.
    bool OnPauseExit(const char* whereTo);
    // After the "rest" fade: the pause left, the run restarted from its start.
    void RestartStep();

    // Whether the run may be recorded for its replay: no instant challenge, and neither traffic ("ChTR"
    // with "trat" not 0) nor police ("ChCO" with "cops" not 0).
    static bool ReplayAllowed(bool instant, CGameModeDesc* description);
    // "/:IsReplay" after the results ("resu", "revg"): 1 when a replay was recorded, the race is not
    // online, the replay is allowed and the run is no trial run.
    void ShowReplayOffer();
    // An online race whose game still runs (the peer-to-peer service started with other players in it).
    static bool OnlineGameRuns();
    // The racers of the run that have not finished.
    static int32_t CountRacersLeft(const CGameMech& mech);
    // In an online race: when exactly one racer is left, the alert tells it once (the cinematic flag
    // then blocks the controls until it is answered). True when the alert was shown now.
    bool CheckLastRacer();
    // The n-th entry (from 1) of the run's results list; null beyond it.
    const CRacePlayer* FindResultEntry(int32_t row) const;
    // A popup's answer (the answer listener's): the exit selection, the online game left.
    void OnPopupAnswer(int32_t answer);
    // Leaves the online game the run belongs to (its request -1): nothing while none runs.
    void LeaveOnlineGame();
    MissionAnswerListener answerListener{*this};
    // The drive-in's record from the user database's answers (the listener from Init to Exit, silent
    // once the mode is leaving): the record's variables on the results, the best run's checkpoint times
    // for the checkpoints component.
    void OnDatabaseAnswer(uint16_t answerId, uint8_t result);
    void OnDatabaseFailure(uint16_t messageId);
    MissionDatabaseListener databaseListener{*this};
    CDatabaseListener* previousDatabaseListener = nullptr;
    bool leaving = false;
    bool lastRacerShown = false;
    bool panelWaiting = false;   // the drive-in score panel waits for an answer
    bool panelKeepsMode = false;  // the panel's answer 1 does not quit the mode
    bool replayFlag = false;      // a replay is being recorded for this run
    bool replayOffered = false;
    bool continueTimeSet = false;  // "cont" ran once after a multi race
    float continueTime = 0.0f;

    // The HUD of the mechanics: the mode's Hud and its movie.
    bool HasMovie() override;
    bool HasClip(const char* path) override { return hud.HasClip(path); }
    void SetClipVisible(const char* path, bool visible) override { hud.SetClipVisible(path, visible); }
    void GotoClipLabel(const char* path, const char* label, bool play) override;
    void GotoClipFrame(const char* path, int32_t frameIndex) override { hud.GotoClipFrame(path, frameIndex); }
    void SetClipProperty(const char* path, int32_t property, float value) override;
    void SetText(const char* path, const char* text) override { hud.SetVariableString(path, text); }
    void SetInt(const char* path, int32_t value) override { hud.SetVariableInt(path, value); }
    void SetChrono(uint32_t hundredths, bool countdown) override;
    void SetObjective(int32_t slot, const qvMathVec& position, const char* label) override;

    bool bankLoaded = false;  // the challenges' pack, the lobby's or loaded here
    bool challengeLoaded = false;
    bool hasStartMatrix = false;
    qvMathMatrix startMatrix;
    bool resultsShown = false;
    bool restartPending = false;
    float restartFade = 0.0f;
    bool fromLobby = false;  // the run came from the online lobby
    bool returnToEditor = false;
    bool driveIn = false;
    bool clubMeeting = false;
    bool clubExit = false;
    bool clubReturned = false;
    bool cinematicFlag = false;  // blocks the player's controls (a multi race's pause)
    bool quitRequestedByPlayer = false;
    // The player's car's last two positions in the world, for the gates.
    bool carKnown = false;
    qvMathVec carPrevious{};
    qvMathVec carCurrent{};

    // The current challenge by its source: the editor's trial run (2), a mission file of the data folder
    // (3), the instant challenge (4) or the drive-in's challenge (5), its objects made into the mode's
    // actors with the challenge bank.
    // False (logged, the description as it was) for another source or a challenge that cannot be read.
    bool LoadChallenge();
    // The challenge bank of a mission: "pack_cp_extra" for a passenger mission, else "pack_cp_virtual".
    static const char* ChallengePackFor(bool passenger);
    bool passengerMission = false;  // set by the passenger missions' controller
    // A movie variable's text ("" without the movie).
    void ReadMovieText(const char* path, char (&out)[kFlashTextSize]);
    bool trialRun = false;
    bool instantChallenge = false;
    BlckRds blockedRoads;  // enabled by a forced route

    // The run's synchronisation object for a challenge of this type: a race between players outside the
    // lobby, an instant challenge against players, or one while an online game runs, has one of the
    // mode's own; any other run the shared solo one over the mode's participants, and is run solo. An
    // object of its own that cannot be made (no networked one exists yet) leaves the solo one in its
    // place, logged. Answers the type the mechanics run with.
    int32_t ChooseSync(int32_t type);
    // The mechanics lose the object; the mode's own is deleted, the solo one forgets the participants.
    void ReleaseSync();
    // The networked object of an online race; null when it cannot be made.
    static CGameModeSync* MakeNetworkSync();
    CSyncPlayerTable participants;  // the player's entry first
    CGameModeSync* sync = nullptr;
    CGameModeSync* ownedSync = nullptr;

private:
    void MakeCourse();
    void UnloadChallenge();
    void TrackPlayerCar();
    void ReleaseLobbyHold();
};

// The running mission mode; null when none.
GMMission* GetCurrentMission();

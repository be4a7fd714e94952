#pragma once
// The police manager. Its claim on the screen commands that open the map ("goma", "gogp", "goed") in
// FREE RIDE and TestCar: until the police run it takes none; the commands offered are counted. The
// car code reports to it when a car becomes wanted (event 0) or aggressive (event 5); until the
// police act on them the reports are counted and the last one kept.

#include <cstdint>

#include "ai/AiGameHooks.h"
#include "cars/CarInfringement.h"
#include "qvAudio/qvAudioByteStream.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvMathTypes.h"

class qvAudioMonoPipeline;
class qvAudioSource;

class CarState;

constexpr float kPoliceFactorNormal = 1.0f;
constexpr int32_t kAiCopVehicleSlots = 16;

// What the result page shows when a pursuit ends.
struct AiPursuitResult {
    int32_t crashedCars = 0;
    int32_t carTotal = 0;
    int32_t signsPulledUp = 0;
    int32_t signTotal = 0;
    int32_t levelFactor = 0;
    int32_t total = 0;
};
constexpr float kPoliceFactorTutorial = 0.0f;  // the tutorial keeps the police from reacting

// The radio's events.
enum AiCopRadioEvent : int32_t {
    kCopRadioSuspect = 0,
    kCopRadioFirstUnit = 1,
    kCopRadioSecondUnit = 2,
    kCopRadioThirdUnit = 3,
    kCopRadioRoadBlock = 4,
    kCopRadioAggressive = 5,
    kCopRadioWitnessed = 6,
    kCopRadioLost = 8,
    kCopRadioSearchOver = 9,
    kCopRadioUnitReport = 10,
};

constexpr int32_t kCopMissionPaysFineRule = 6;  // the mission's police rule under which fines are due
constexpr int32_t kCopFinePopupKind = 1;
constexpr int32_t kCopFinePopupChoice = 11;
// The fine popup's texts (menus table): the pay question while police still chase the player, the pay
// question, the player cannot pay, the fine notice.
constexpr uint64_t kCopFinePayChasedText = 61904101;
constexpr uint64_t kCopFinePayText = 61904102;
constexpr uint64_t kCopFineCannotPayText = 61904103;
constexpr uint64_t kCopFineNoticeText = 61904104;

constexpr float kCopDefeatFade = 0.5f;  // seconds of the fade before the defeat cut-scene
constexpr int32_t kCopCinematicFinished = 3;
constexpr int32_t kCopMissionArrestEvent = 8;  // the running mission's event at an arrest's end
constexpr char kCopDefeatCinematic[] = "c_police_defeat";
constexpr char kCopDefeatCinematicLoop[] = "c_police_defeat_l";
constexpr float kCopNoOffset = -1024.0f;  // no lateral offset for a next road-block car
constexpr int32_t kCopVoiceCount = 94;
constexpr float kCopVoiceCooldown = 30.0f;  // seconds before a voice file may play again
constexpr int32_t kCopVoiceUnknownCar = 43;   // a suspect whose make is not in the make table
constexpr int32_t kCopVoiceUnknownBike = 44;
constexpr int32_t kCopVoiceUnitReportFirst = 76;
constexpr int32_t kCopVoiceUnitReportLast = 84;
constexpr int32_t kCopVoiceRoadBlock = 58;
constexpr int32_t kCopVoiceRoadBlockAnswer = 59;

// The local player's car, null without one.
CarState* AiCopPlayerCar();

// The file name of a voice (0 to 93); null out of range.
const char* AiCopVoiceFile(int32_t index);

// One radio channel: the voice file it loads or plays. A loaded file plays on a source of the radio's
// audio client until its end; the channel keeps the source's name, the label of what plays, whether it
// plays.
struct AiCopVoiceChannel {
    uint8_t* buffer = nullptr;  // the loaded file
    uint32_t size = 0;
    bool loading = false;       // a load is pending
    bool wanted = false;        // the pending load is still wanted (cleared when cancelled)
    uint32_t load = 0;          // the number of the channel's latest load: an earlier one was superseded
    int32_t superseded = 0;     // completions of superseded loads dropped
    bool holdsSample = false;   // a sample is attached to the source
    int32_t last = -1;          // the voice last started
    char sourceName[32] = "AiCopMng";
    char label[48] = {};        // the file name up to its first "."
    bool playing = false;
    int32_t plays = 0;          // starts since the channel was made
    int32_t stops = 0;
    qvAudioSource* source = nullptr;  // the source playing the sample; none without the radio's client
    qvAudioMemoryStreamSource stream;  // the sample as the source reads it

    // Starts the held sample on a source of the pipeline (none: the voice is silent and ends at once).
    void Start(qvAudioMonoPipeline* pipeline);
    // The voice has played to its end, or never played.
    bool HasEnded() const;
    void Stop();
    void FreeSample();
};

class AiCopMng {
public:
    // The service's start and each frame; the police cars come with the police.
    void Init() {
        active = 0;
        ResetReports();
    }
    // Each AI frame: the jail a fine that could not be paid leads to, the clock going back, the nearest
    // police car, then for the player's car the immediate fine of a network challenge or the wanted
    // refresh with the chase's radio announcements.
    void Update();
    // The chase's changes this frame told on the radio (the values before and after UpdateWanted).
    void AnnounceChaseChanges(CarState* player);
    // The channels whose voice ended give it back; the line that follows starts.
    void FinishVoices();
    // Back to no pursuit, no report and no dispatcher alert.
    void Reset() {
        pursuitActive = false;
        chase = false;
        dispatcherAlert = false;
        ResetReports();
        fineRecord = AiFineRecord{};
        jailPending = false;
        chasedPlayer = nullptr;
        nearestPoliceDistance = 1.0e8f;
        lastUnitReportTime = 0.0f;
        previousRequested = previousChasers = 0;
        previousChased = previousSearched = false;
        CancelRoadBlock();
        roadBlockPosition.Reset();
        roadBlockTarget = nullptr;
        roadBlockCarCount = 0;
        roadBlocksPlaced = 0;
        for (float& t : voiceLastPlayed) {
            t = 0.0f;
        }
        CancelVoices();
        normalVoice.last = priorityVoice.last = -1;
        unitReportDelay = -1.0f;
    }
    // The radio's audio client ("ClientVoiceCop"), taken when the AI service starts.
    void TakeVoiceClient();
    // The dispatcher's two voice sources give their samples back, then the radio its audio client.
    void ReleaseVoices();

    // The car code's reports: a car became wanted (event 0) or aggressive (event 5); the player's go on
    // the radio (the aggressive line only while it is enabled).
    void ReportInfringement(CarState* car, int32_t event);

    // ---- the arrest ----
    // After a capture: the defeat cut-scene behind a 0.5 s fade (the menu closed, the map hidden); without
    // the cut-scene the arrest ends at once. False when there was no cut-scene.
    bool StartDefeat();
    // The fade's end: the AI's vehicle on the player's car to the roadside and released, the road block
    // cleared, every AI vehicle removed, the cut-scene played. Nothing within the grace after a capture.
    void OnDefeatFade();
    // The end events (3) of the two defeat cut-scenes, by name whatever the case; others ignored.
    void OnCinematicEvent(int32_t event, const char* name);
    // The arrest's last steps: the player drives again, the police forget the car's offences.
    void EndArrest(CarState* player);
    // Where the roadside lies across a road of half width halfRoad for a car of half width halfCar (the
    // lateral share, 0 on the centre line, 1 at the edge), and the parameter kept off a segment's ends.
    static float RoadsideOffset(float halfCar, float halfRoad);
    static float RoadsideParameter(float t);
    void* defeatCinematic = nullptr;
    void* defeatCinematicLoop = nullptr;

    // ---- held-back actions ----
    // A menu action while the player is wanted: true when the manager holds it back (the fine popup asks
    // to pay first, or jail is pending); the caller runs the action itself only on false. They store the
    // map spot, the menu item or nothing.
    bool InterceptSpotAction(const char* tag, void* spot) { return Intercept(tag, AiHeldAction{}, spot); }
    bool InterceptMenuAction(const char* tag, const AiHeldAction& item) { return Intercept(tag, item, nullptr); }
    bool InterceptModeAction(const char* tag) { return Intercept(tag, AiHeldAction{}, nullptr); }
    // The fine popup's answer: 0 pays (the offences forgiven unless the mission forbids paying), any
    // other cancels the action.
    void OnPopupAnswer(int32_t answer);
    // The fine accepted (paid when asked): the police leave, the held-back action runs.
    void AcceptFine(bool pay, bool reset);
    // The held-back action dropped: the menu that owns the clock freeze ("goed", "goto") takes it back,
    // others unfreeze at once.
    void CancelAction();
    // A running mission whose police rule ends it on an arrest: no fine is paid.
    static bool MissionForbidsPay();
    bool Intercept(const char* tag, const AiHeldAction& item, void* spot);
    void ClearAction();
    // Ends a running pursuit. The pursuit is not built yet: the manager keeps the state the modes set.
    void ResetPursuit() {
        pursuitActive = false;
        ++pursuitResets;
    }
    // Suspends the police, clears the chase flag and the dispatcher's alert.
    void SuspendPolice() {
        suspended = true;
        chase = false;
        dispatcherAlert = false;
    }
    // The police's weight on the player's offences (1.0 normal, 0.0 in the tutorial); its flag goes off.
    void SetPoliceFactor(float value) {
        policeFactor = value;
        policeFactorFlag = false;
    }
    // The dispatcher sends the police on the reports again; disabling clears its alert too.
    void EnableDispatcher() { dispatcherEnabled[0] = dispatcherEnabled[1] = true; }
    void DisableDispatcher() {
        dispatcherAlert = false;
        dispatcherEnabled[0] = dispatcherEnabled[1] = false;
    }
    // The player car's police record kept across a mode that has its own police (the instant
    // challenge): saved when the free ride is left for it, given back once at the next free ride.
    void SavePlayerRecord(const CarInfringement& record) {
        savedPlayerRecord = record;
        playerRecordSaved = true;
    }
    bool HasSavedPlayerRecord() const { return playerRecordSaved; }
    // Copies the saved record into `record` and forgets it; false when none is saved.
    bool RestorePlayerRecord(CarInfringement& record) {
        if (!playerRecordSaved) {
            return false;
        }
        record = savedPlayerRecord;
        playerRecordSaved = false;
        return true;
    }
    // The police cars on the road (the police fill the slots): the first `VehicleCount` hold their world
    // matrices.
    int32_t VehicleCount() const {
        return vehicleCount < 0 ? 0 : vehicleCount > kAiCopVehicleSlots ? kAiCopVehicleSlots : vehicleCount;
    }
    const qvMathMatrix* Vehicle(int32_t slot) const {
        return slot >= 0 && slot < VehicleCount() ? vehicles[slot] : nullptr;
    }
    // A pursuit ended: its result page is shown through the installed page, except in FREE RIDE while
    // `suppressResultPage` is set. False when nothing was shown.
    bool ShowPursuitResult(const AiPursuitResult& result) const;

    // ---- wanted level, escalation and fines ----
    // The police cars wanted for the car's level (0 to 3), never above the pool's police maximum; 0
    // while a network challenge runs or the pool's police are off.
    int32_t GetWantedPoliceCount(CarState* car) const;
    // The pool's police cars actively chasing the car, the road-block cars held across the road aside.
    int32_t CountChasers(const CarState* car) const;
    // The player car's refresh: the values before it kept, its wanted count, chasers and chased flag; a
    // search given up once the car is no longer wanted.
    void UpdateWanted();
    // The fine record for the car's hits at the fine factor.
    void ComputeFine(const CarInfringement& record);
    void ComputeFine(CarState* car);
    // 0 in a MISSION whose police rule is not the paying one; else by the player's level 0..5: 1, 2,
    // 5, 7, 15, 15 (any other level 1).
    int32_t GetFineFactor() const;
    // The fine of a wanted car (0 below the police's limit, no popup then); with showPopup the popup
    // asks to pay it.
    int32_t FineIfWanted(CarState* car, bool showPopup);
    // The fine computed; paid when asked; stamped (the last capture time, the HUD's fine record) when
    // asked; the notice shown when asked; the car's offences forgiven when asked.
    void ApplyArrest(CarState* car, bool showPopup, bool pay, bool resetInfringement, bool stampTime);
    // The fine record paid: one more arrest, the fine (or all the player holds, with jail to follow when
    // the jail switch is on) from the money into the fines paid. Money never goes below 0.
    void ChargeFine();
    // The modal popup of the fine: the player's car, the clock and the player frozen, the menus' mix.
    void ShowFinePopup(const AiFineRecord& fine, bool askToPay);
    // The police's records of the player: the police cars chasing the player's car.
    int32_t CountRecords() const;
    // Held and released by the fine popup: the player's network slot (not built: counted).
    void SetPlayerFrozen(bool freeze) { playerFrozen = freeze; }

    // ---- road blocks and spawn permissions ----
    // The game clock's scale back to what it was before the popup froze it.
    void ReleaseClock();
    // A police car asks for a road block against the target (radio event 4).
    void RequestRoadBlock(CarState* target);
    bool IsRoadBlockRequested() const;
    bool CanSpawnRoadBlock() const;
    bool CanSpawnPolice() const;
    // The block's position; false while its road is unset.
    bool GetRoadBlockRequest(CRoadPos* out) const;
    // The lateral value of the block's next car (kCopNoOffset: none yet, or the block is full).
    float RoadBlockLateral() const { return roadBlockNextOffset; }
    // The spawner names where the block stands (the manager sizes it from the road there).
    void SetRoadBlockPosition(const CRoadPos& position) { roadBlockPosition = position; }
    // The block against the player: given up (requests cleared, no next offset) when its point on the
    // road lies farther than PoliceDeleteDistance from the player's; sized by the road's width there
    // against the police car's width (metres; none known: size 0).
    void UpdateRoadBlock(const qvMathVec& playerPoint, float policeCarWidth);
    // Police cars of width carWidth that fit across a road of width roadWidth (0 to 3).
    static int32_t RoadBlockSize(float roadWidth, float carWidth);  // 0 for a car of no width
    // The lateral offset of the first road-block car of a block of that size.
    static float FirstRoadBlockOffset(int32_t size);
    // The next car's offset from the block's size and the road-block cars standing; a block that is full
    // (or of size 0) is cancelled.
    void UpdateRoadBlockOffset();
    void CancelRoadBlock();

    // ---- the radio ----
    // Queues the line of a radio event 0..10 for the player's car.
    void Say(int32_t event);
    // Starts loading a voice on the normal or the priority channel; false when refused (the normal
    // channel refuses a voice played less than 30 s ago, the voice just played, or while it holds one).
    bool PlayVoice(int32_t index, bool priority);
    // A road block's line (58 or 59) that will not play, or nothing will follow: the block may stand.
    void LetRoadBlockThrough(int32_t index);
    // After a normal-channel voice ends: the line that follows it.
    void ChainVoice();
    // A voice load finished (loaded or not) on a channel.
    // `load` names the load that completed; one superseded by a later load on the channel is dropped and
    // its own buffer freed. Without it, the channel's latest load.
    void OnVoiceLoaded(bool priority, bool loaded);
    void OnVoiceLoaded(bool priority, bool loaded, uint32_t load, uint8_t* buffer);
    // Both channels' pending or loaded voices dropped (a pending load only marked unwanted).
    void CancelVoices();
    // True while the player is chased, the normal channel is free and the drawn 3 to 10 s passed since the
    // last unit report.
    bool ShouldReportUnits();
    // The shared generator's coin: x = x * 2147001325 + 715136305; heads below 2147483647.
    static bool Coin() { return CRandom::Shared().GetBool(); }
    // The voice of the suspect's make: the make table's first match, else 43 (44 for a motorbike).
    static int32_t SuspectVoice(const char* makeCode, bool motorbike);

    void ResetReports() {
        reports = 0;
        lastReportedCar = nullptr;
        lastReportedEvent = -1;
    }

    uint8_t active = 0;  // the police may run; the AI service switches it each frame
    uint8_t aggressiveLineEnabled = 1;
    uint8_t roadBlocksEnabled = 1;
    uint8_t aggressiveReportsOn = 1;
    uint8_t suppressReports = 0;  // its own suppression of collision reports
    int32_t reports = 0;
    CarState* lastReportedCar = nullptr;
    int32_t lastReportedEvent = -1;
    bool pursuitActive = false;
    int32_t pursuitResets = 0;
    bool suspended = false;
    bool chase = false;
    bool dispatcherAlert = false;
    bool dispatcherEnabled[2] = {true, true};
    float policeFactor = kPoliceFactorNormal;
    bool policeFactorFlag = false;
    CarInfringement savedPlayerRecord;
    bool playerRecordSaved = false;
    const qvMathMatrix* vehicles[kAiCopVehicleSlots] = {};
    int32_t vehicleCount = 0;
    uint8_t suppressResultPage = 0;  // FREE RIDE shows no result page while set
    // The page of the pursuit's result (the HUD's while one runs), null when none shows it.
    void (*resultPage)(const AiPursuitResult& result) = nullptr;
    AiFineRecord fineRecord;
    bool jailPending = false;  // the player lacked the money for the fine and goes to jail
    int32_t finesCharged = 0;  // the amounts charged since the start
    // The player car's values before this frame's UpdateWanted.
    int32_t previousRequested = 0;
    int32_t previousChasers = 0;
    bool previousChased = false;
    bool previousSearched = false;
    bool playerFrozen = false;
    char pendingActionTag[5] = {};  // "" none
    AiHeldAction pendingActionData;  // the menu item's action
    void* pendingSpot = nullptr;
    bool finePaid = false;  // a fine was accepted: the police stay away
    CarState* chasedPlayer = nullptr;  // the player's car while it is chased, searched or wanted
    float nearestPoliceDistance = 1.0e8f;
    float lastClock = 0.0f;
    float lastUnitReportTime = 0.0f;
    float savedTimeScale = 1.0f;  // the clock's scale before the fine popup froze it
    bool roadBlockRequested = false;
    bool roadBlockCleared = false;  // the radio's exchange ended: the pool may place the block
    CRoadPos roadBlockPosition;
    int32_t roadBlockCarCount = 0;
    int32_t roadBlockSize = 0;
    CarState* roadBlockTarget = nullptr;
    float roadBlockNextOffset = kCopNoOffset;
    int32_t roadBlocksPlaced = 0;  // road-block cars the pool placed since the last reset
    AiCopVoiceChannel normalVoice;
    AiCopVoiceChannel priorityVoice;
    qvAudioMonoPipeline* voicePipeline = nullptr;  // the radio's audio client; none without audio
    float voiceLastPlayed[kCopVoiceCount] = {};
    float unitReportDelay = -1.0f;  // drawn when a report is next asked for; -1: not drawn
    CRandom random;                 // the radio's random integers
};

inline AiCopMng& GetAiCopMng() {
    static AiCopMng manager;
    return manager;
}

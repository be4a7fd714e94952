#pragma once
// Game mode 1: "FREERIDE", the player drives freely on the island: the player's car is put on the
// road and the pause action opens the menu; the free-ride mechanics run. After the HUD come the mode's
// own managers: bookmarks, invitations, photo mode, the labels (which run the district names), logos,
// the in-game menu, the map camera and the chat.
// Standing at a spot for more than five seconds shows the spot panel ("/HUD/enter") with the spot's
// names and locks; the screens' commands lead into the spot, to the map and to the player's home.
// Coming back from the map parks the car until the camera's descent to it has ended.
// Coming back from a place the mode plays the place's exit cut-scene and the car waits parked until it
// plays.
// The passenger missions (GMFreeRide_missions.cpp): the mission actors are collected at Enter; each
// update the nearest one within the detection distance becomes current (its marker on the road, its
// convoy car made) and the mechanics' target; "goch"/"gosp" start it, "acex" ends it.
// Not built yet: the instant challenges and the online free ride (their commands answer as the modes
// expect); the passenger avatar waits for the scenaric avatar bank.

#include <cstdint>

#include "flash/MngChatPopup.h"
#include "hud/Bookmark.h"
#include "hud/MngCamGPS.h"
#include "hud/MngFontPlayers.h"
#include "hud/MngInGameMenu.h"
#include "hud/MngLogoDisplay.h"
#include "hud/MngPhotoMode.h"
#include "hud/SpotActivityList.h"
#include "modes/CarParking.h"
#include "modes/GMWorld.h"
#include "modes/MngFRMeetingIC.h"
#include "world/PendingArrival.h"

struct CSpot;
class CarState;
class Entity;
class ExtraChallenge;
class CCameraBase;
class SCCarPosition;
class qvPhysVehicle;
class SCCinematic;
struct GScenaricBankSlot;

constexpr int32_t kFreeRideMechCode = kGameMechTypeMulti;
constexpr uint32_t kFreeRideFlagsAfterMap = 0x11;  // back from the map: warm up one frame, fade the world in
constexpr int32_t kFreeRideWarmUpAfterMap = 1;
constexpr int32_t kFreeRideMapModeId = 2;
constexpr int32_t kFreeRideTutorialMapStep = 9;  // the tutorial's own way back from the map
constexpr int32_t kFreeRideInstantChallengeId = 8;
constexpr int32_t kFreeRideMapReturnRequest = 1;  // the pending request that ends the map's descent
constexpr float kFreeRideSpotPanelDelay = 5.0f;   // seconds at a spot before its panel shows
constexpr uint32_t kFreeRideSpotBlockMs = 5000;   // the spot commands wait this long after a cancelled entry
constexpr float kFreeRideDescentSeconds = 1.0f;   // the camera's descent from the map to the car
constexpr float kFreeRideCancelFadeMs = 500.0f;
constexpr int32_t kFreeRideMapMoviesLayer = 1;  // the movies hidden while the camera comes down from the map
constexpr int32_t kFreeRideMapHideReason = 2;   // the map return's bit in their hide masks
constexpr uint32_t kFreeRideEnterSpotFlag = 0x20;  // the transition flag of a mode left for a spot
constexpr int32_t kFreeRideSlotStateSpecial = 5;  // a garage slot in this state opens no shop
constexpr int32_t kFreeRideArrivalFromSpot = kArrivalFromSpot;  // the arrival record's kind: back from a spot
constexpr int32_t kFreeRideMissionActors = 100;   // the passenger mission actors the mode keeps
constexpr int32_t kMissionStateOffered = 1;       // the player's mission state once a mission was proposed
constexpr int32_t kMissionStateDone = 2;
constexpr uint32_t kFreeRideMissionFlags = 0x30;  // a mission entering its run
constexpr float kFreeRideMissionFadeSeconds = 0.5f;
constexpr float kFreeRideCinematicFadeIn = 0.2f;
// Message texts of the shop-girl box: the refusals, then the texts the "stfe" cue shows.
constexpr uint64_t kMissionRefusedCar = 5637193;
constexpr uint64_t kMissionRefusedCarSecond = 63155810;
constexpr uint64_t kMissionRefusedSeat = 5737193;
constexpr uint64_t kMissionTextShopGirl = 5437193;
constexpr uint64_t kMissionTextHiker = 10347193;
constexpr uint64_t kMissionTextConvoy = 5937193;
constexpr uint64_t kMissionTextTransporter = 5837193;
constexpr uint64_t kMissionTextSecond = 5537193;
// The race set-up the spot-entry start prepares: its three values, and the opponent's name and values.
constexpr int32_t kSpotEntrySetup[3] = {2, 1, 1};
constexpr const char* kSpotEntryOpponentName = "IA 1";
constexpr int32_t kSpotEntryOpponentValues[3] = {1012, -1, 100};

// A passenger mission kind (16 to 19) as the missions' table gives it.
struct PassengerMissionInfo {
    int32_t kind;
    const char* hudName;
    int32_t markerKind;
    int32_t avatarKind;
    const char* cinematicSuffix;
    bool hasLoop;
};
constexpr int32_t kAvatarKindNone = 10;
constexpr int32_t kFreeRideTargetModeNames = 4;
constexpr int32_t kFreeRideTargetTypeNames = 16;


// Lock texts of the spot panel.
constexpr uint64_t kSpotUnlockShop = 6237472;
constexpr uint64_t kSpotUnlockService = 6137472;
constexpr uint64_t kSpotLockSpecialSlot = 53525810;
constexpr uint64_t kSpotLockBikeClass = 53546810;
constexpr uint64_t kSpotLockNoFlag = 54046810;
constexpr uint64_t kSpotLockOneColour = 584385810;  // nine digits: the database defines it as it stands
constexpr uint64_t kSpotLockShopSpecialSlot = 58165810;
constexpr const char* kSpotLockNoIdea = "_No idea how to unlock...";

// The arrival the mode takes over from the world's pending record: the player comes back from a spot.
using FreeRideArrival = PendingArrival;
constexpr float kFreeRideCameraBackSeconds = 1.0f;  // the car's camera takes over from the map's
constexpr int32_t kFreeRideCameraBlend = 1;

class GMFreeRide : public GMWorld {
public:
    GMFreeRide();

    // The spot entry is forgotten, the arrival taken over from the world and the billboards' refresh
    // started (not after the map), then the driving modes' Init.
    void Init() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Leave() override;
    void Exit() override;

    bool OnScreenCommand(uint32_t code) override;
    // True when the police hold the action back until their fine is paid.
    static bool HeldBackByPolice(uint32_t code);
    bool IsFreeRideMode() const override { return true; }
    bool OnScreenCommandText(const char* command) override;
    void EnterPause(bool show) override;
    void LeavePause(bool show) override;
    void EnterSpotWithCinematic() override;
    // Enters a spot (MngSpots::EnterSpot); a challenge spot first becomes the world's current spot.
    static bool EnterSpot(const CSpot& spot, bool freeRide);
    // The arrival's cut-scene has ended: the player drives.
    void OnCinematicEvent(int32_t event, SCCinematic* cinematic) override;
    // The HUD's movie is there: its driving-help level text "/:DVLevel" and the number of houses the
    // player owns "/:nb_houses"; the spots menu is ready.
    void OnFlashReady() override;
    void NotifyOnlinePaused();
    void NotifyOnlineResumed();

    // The camera transition's end: the id is handled at the next Update (1 ends the map's descent, any
    // other quits to that mode).
    static void RequestModeLater(int32_t modeId);
    static bool IsModeRequestPending();
    static int32_t PendingModeRequest();
    static void ClearModeRequest();

    // Set once the mode's movies are ready, cleared when the mode is left.
    static bool SpotsMenuReady();
    // The text of a driving-help level (0 to 3); 0 for none.
    static uint64_t DrivingHelpText(int32_t level);
    // The car park the mode starts from after the mode `previousModeId`.
    static int32_t CarParkKind(int32_t previousModeId);
    // The names the spot panel shows; an index outside the table gives the first.
    static const char* TargetModeName(int32_t index);
    static const char* TargetTypeName(int32_t index);

    // The movie filter of the map's return: "HUD" and "GAUGES" are not drawn while the map camera is
    // the current camera.
    static bool HidesUnderMapCamera(const char* movieName, void* context);
    static bool IsMapCameraCurrent();
    // The arrival from a spot: its exit cut-scene is found and prepared (false: none, no arrival).
    bool PrepareArrival();
    // Each update: a prepared arrival plays once the warm-up is over and the movies are set; until
    // then the screen stays covered.
    void StepArrival();

    // Whether the spot panel may propose the mechanics' target now (a target, the player's car free
    // to enter, the game's time running).
    bool CanProposeSpot() const;
    // The spot information rows of the target on the HUD movie.
    void WriteSpotInformation();
    // Quits to MAP: the quit flag, no transition, and the next id 2 unless switching is locked.
    void QuitToMap();

    // The passenger missions' actors: shop girl, hitch-hiker, transporter and convoy.
    static bool IsPassengerMissionActor(uint32_t typeCode);
    // The missions' table row of a kind (16 to 19); null for another.
    static const PassengerMissionInfo* MissionInfo(int32_t kind);
    // The texts of the "stfe:<name>" cue's first line: the kind of the name; -1 for another name.
    static int32_t MissionKindOfName(const char* hudName);
    // Collects the scenaric world's passenger missions (at most kFreeRideMissionActors, in their order;
    // the rest ignored with one log line); those not done are registered with the mode's actors unless
    // the missions are switched off.
    void CollectMissionActors();
    // The nearest listed mission actor not done (or any, with `all`) within the detection distance of
    // the position (absolute world coordinates); null for none.
    ExtraChallenge* FindNearestMissionActor(const qvMathVec& position, bool all) const;
    // One mission step: the nearest actor becomes current (or none), the mechanics' target follows.
    void StepMissions();
    // The actor becomes current: its passenger prepared, its marker placed; false when the marker or the
    // convoy car cannot be made (the actor stays offered and is tried again).
    bool MakeMissionCurrent(ExtraChallenge* actor);
    void ForgetMissionActor();
    // The passenger (a convoy's car) of the current actor.
    bool PreparePassenger(ExtraChallenge& actor);
    void ReleaseMission();
    bool CreateConvoyCar(const ExtraChallenge& actor);
    // Proposes the current mission (the mechanics' target entered): accepted or refused, with its intro.
    void StartMission() override;
    // Whether the mission is refused for the player's current car; the shop-girl box's two texts of the
    // refusal (0: none) in `messages`.
    bool MissionRefusal(const ExtraChallenge& actor, uint64_t messages[2]) const;
    // Ends the current mission ("acex", the intro's end, a refusal's end).
    void EndMission();
    // "goch"/"gosp": the mechanics enter their target; the race set-up is prepared for it.
    void StartSpotEntry();
    static void PrepareSpotEntrySetup();
    // The shop-girl box of the GENERAL movie for a mission kind, with its two texts.
    void ShowShopGirlBox(int32_t kind, uint64_t first, uint64_t second, const char* clip);
    void OnMissionCinematicEvent(int32_t event, SCCinematic* cinematic);
    void LeaveMissions();
    void DestroyMissionMarker();
    // A vehicle that follows the player's driving-help level takes the level the player chose; the
    // game's own vehicles and those with neutral aids keep theirs.
    static void ApplyDrivingHelp(qvPhysVehicle& vehicle, int32_t level);
    // The parking place of the mode's car-park kind (CarParking), on the ground.
    qvMathMatrix ParkingPosition() const;
    // A current convoy mission's car is moved to its mission object.
    void FollowConvoy();

    // Managers 29 on.
    Bookmark bookmarks;
    MngFRMeetingIC meetings;
    MngPhotoMode photoMode;
    MngFontPlayers labels;
    MngLogoDisplay logos;
    MngInGameMenu inGameMenu;
    MngCamGPS mapCamera;
    MngChatPopup chat;
    // The spot menu's list, on the HUD's movie once it is ready.
    SpotActivityList spotsList;

    int32_t carParkKind = kCarParkDefault;
    bool drivingAllowed = false;
    const CSpot* nearbySpot = nullptr;  // the spot the panel proposes
    float spotPanelTimer = 0.0f;
    bool spotPanelShown = false;
    bool spotBlocked = false;           // a cancelled entry blocks the spot commands ...
    uint32_t spotBlockStart = 0;        // ... for 5000 ms from this tick
    bool pausedOnline = false;
    bool mapReturnRunning = false;      // the descent from the map plays; the car is parked
    float descentTime = 0.0f;
    FreeRideArrival arrival;
    SCCinematic* arrivalCinematic = nullptr;  // prepared for the arrival, cleared when it ends
    bool arrivalPlaying = false;
    bool arrivalHoldsCar = false;   // the car's AI record idle while the arrival waits
    bool arrivalGaveUpUse = false;  // and the mode's use of its resources given up
    bool movieFilterSet = false;
    // The scenaric mission bank the mode loaded (none yet); a replaceable one stays for the next mode.
    GScenaricBankSlot* missionBank = nullptr;
    ExtraChallenge* missionActors[kFreeRideMissionActors] = {};
    int32_t missionActorCount = 0;
    ExtraChallenge* missionObject = nullptr;  // the current passenger mission's object
    ExtraChallenge* missionRetry = nullptr;   // an actor whose marker or car could not be made (logged once)
    int32_t missionKind = -1;                 // the current mission kind (-1 none)
    Entity* missionMarker = nullptr;          // the 'MPTS' marker of the current mission
    CarState* convoyCar = nullptr;            // a convoy mission's car
    uint64_t missionMessages[2] = {};         // the shop-girl box's two texts
    SCCinematic* missionIntro = nullptr;
    SCCinematic* missionLoop = nullptr;
    bool missionAccepted = false;
    bool missionEntering = false;             // a passenger mission is in its entering phase
    SCCinematic* entryCinematic = nullptr;    // the spot entry's cut-scene
    // The spot the entry's cut-scene was started for, entered at its end: the cut-scene's path drives the
    // car out of the spot's mesh, which takes the mechanics' target away.
    const CSpot* entrySpot = nullptr;
    CCameraBase* entryCamera = nullptr;       // the camera current when it started

private:
    bool IsBlockedByPursuit() const;
    bool SpotCommandsBlocked() const;
    void EnterHomeSpot();
    void EnterTargetForHouse();
    void CancelSpotEntry();
    void ToggleJoin();
    void HideSpotPanel();
    void ShowSpotPanel();
    void ReportSpotVisit();
    void HandleModeRequest();
    void StartMapDescent();
    void StepMapDescent(float dt);
    void EndMapReturn();
    void SetPlayerCarParked(bool parked);
    void ShowMapMovies(bool shown);
    void ChooseCarParkStart();
    void StartPolice();
    void SavePoliceRecord();
    void RestorePoliceRecord();
    void StoreParkingPosition();
    void HoldCarForArrival();
    void TakeCarBackFromArrival();
    void ApplyPlayerDrivingHelp();
    void PlaceMapCamera();
    void SetMovieFilter(bool on);
    void HandCameraBack();
    void RescueCarAfterRequest();
    void UnloadMissionBank();
    static void EndCancelledEntry(void* mode, int32_t milliseconds);
    static void PlayEntryCinematic(void* mode, int32_t value);
    static void PlayMissionIntro(void* mode, int32_t value);
};

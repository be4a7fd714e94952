#pragma once
// Game mode 1: "FREERIDE", the player drives freely on the island: the player's car is put on the
// road and the pause action opens the menu; the free-ride mechanics run. After the HUD come the mode's
// own managers: bookmarks, invitations, photo mode, the labels (which run the district names), logos,
// the in-game menu, the map camera and the chat.
// Standing at a spot for more than five seconds shows the spot panel ("/HUD/enter") with the spot's
// names and locks; the screens' commands lead into the spot, to the map and to the player's home.
// Coming back from the map parks the car until the camera's descent to it has ended.
// Coming back from a place the mode plays the place's exit cut-scene and the car waits parked until it
// plays; the mode's mission actors are collected at Enter and a current convoy's car follows its
// mission object.
// Not built yet: the passenger missions' steps, the instant challenges, and the online free ride (their
// commands answer as the modes expect).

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
    // Collects the mode's mission actors (at most kFreeRideMissionActors, in the actors' order).
    void CollectMissionActors();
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
    Entity* missionActors[kFreeRideMissionActors] = {};
    int32_t missionActorCount = 0;
    Entity* missionObject = nullptr;  // the current passenger mission's object
    CarState* convoyCar = nullptr;    // a convoy mission's car

private:
    bool IsBlockedByPursuit() const;
    bool SpotCommandsBlocked() const;
    void EnterHomeSpot();
    void EnterTargetForHouse();
    void StartSpotEntry();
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
};

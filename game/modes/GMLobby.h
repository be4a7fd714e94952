#pragma once
// Game mode 23: "LOBBY", the lobby of a challenge.
// Its screen loads the mode's movie "CHALLENG", whose commands go to the lobby browser (`MngLobby`) and
// from there to the mode. On entering, the world's current spot becomes the lobby's challenge spot and
// the current challenge's mission file is read when the request names one; once the movie is ready the
// lobby shows the challenge there (name, rules, kind, reward, records, requirements). "goch" enters the
// challenge spot again, which from the lobby runs MISSION. It holds what the route preview reads of the
// chosen race (its route input), the route preview it runs, and the small hooks its screens call: the
// menu action it handles itself and its request.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "camera/CCameraBase.h"
#include "camera/LobbyOrbitCamera.h"
#include "flash/CLobbyRoutePreview.h"
#include "flash/Flash.h"
#include "flash/LobbyRouteInput.h"
#include "flash/MngChatPopup.h"
#include "flash/TracRoad.h"
#include "hud/MngCamGPS.h"
#include "hud/MngLogoDisplay.h"
#include "hud/MngMap.h"
#include "hud/Spots.h"
#include "modes/GMLobbyBase.h"
#include "modes/LobbySpotPictures.h"
#include "modes/MngLobby.h"
#include "qvFlash/qvFlash.h"
#include "scenaric/MngActor.h"
#include "world/CSpot.h"
#include "world/MngMapScreens.h"

constexpr int32_t kLobbyOwnMenuAction = 15;  // the menu action the lobby handles itself

constexpr const char* kLobbyMovie = "CHALLENG";
constexpr int32_t kLobbySessionModeNone = -1;
constexpr float kLobbyGridAcross = 4.5f;   // between the two columns of the start grid
constexpr float kLobbyGridAlong = 3.5f;    // between two places, backwards
constexpr const char* kLobbyGameCountSolo = "--";  // "/:NbGames" without a session
constexpr uint32_t kLobbyGameCountPeriodMs = 5000;  // "/:NbGames" is refreshed this often
constexpr float kLobbyDensityScale = 0.003921569f;   // a density byte of 255 is the whole total
constexpr int32_t kLobbyGameCountSize = 16;
constexpr int32_t kLobbyTrainingKind = 3;  // the challenge kind whose lobby offers a practice run
constexpr int32_t kLobbyCarParkKind = 1;   // the mission's car park the grid stands behind
constexpr uint32_t kLobbyPlacementPeriodMs = 500;  // the local car is placed again this often
constexpr uint32_t kLobbyLaunchBlockMs = 5000;  // launching waits this long after a map choice
constexpr const char* kLobbyPictureHook = "picture";        // the clip the spot's picture is drawn over ...
constexpr const char* kLobbyPictureClip = "spotname/picture";  // ... at this path of the movie
constexpr int32_t kLobbyPictureNameSize = 64;
constexpr int32_t kLobbyPageTypeMax = 7;         // "/:WhatPage" has a label up to this game type
constexpr float kLobbyCheckpointViewPeriod = 4.0f;  // seconds the checkpoint view stays on a checkpoint
constexpr int32_t kLobbyCheckpointViewFirst = 2;    // the checkpoint view's counter starts (and starts over) here
constexpr int32_t kLobbyCheckpointViewMinimum = 2;  // the highest index from which the checkpoint view is chosen
// The lobby's states.
constexpr int32_t kLobbyStateTrackPreview = 0;
constexpr int32_t kLobbyStatePlayersView = 1;
constexpr int32_t kLobbyStateSpectatorView = 2;

struct CP2PDensityMap;
// The online lobby's state that the spot entry asks for: 2 while a session runs.
constexpr int32_t kLobbyStateNoSession = 0;
// Where the lobby was opened from ("/:FromClub").
enum LobbyClubKind : int32_t { kLobbyOrdinary = 0, kLobbyClub = 1, kLobbyInterClub = 2 };

class GMLobby;

// The route view: the route preview flies the lobby's camera along the mission's route.
class LobbyRouteView : public TrackPreviewView {
public:
    explicit LobbyRouteView(GMLobby* owner) : lobby(owner) {}
    void Start() override;
    void Step(float dt) override;
    void Stop() override {}
    GMLobby* lobby;
};

// The second view: the lobby's camera stays where it is.
class LobbyStillView : public TrackPreviewView {
public:
    void Start() override {}
    void Step(float) override {}
    void Stop() override {}
};

// The checkpoint view: the camera looks at one checkpoint after the other from checkpoint 2 on, the world
// streaming around it, every kLobbyCheckpointViewPeriod seconds the next; after the highest it starts over.
class LobbyCheckpointView : public TrackPreviewView {
public:
    explicit LobbyCheckpointView(GMLobby* owner) : lobby(owner) {}
    void Start() override;
    void Step(float dt) override;
    void Stop() override {}
    // The counter after `counter`: one more, back to 2 past the highest index.
    static int32_t Next(int32_t counter, int32_t highest) {
        return counter + 1 > highest ? kLobbyCheckpointViewFirst : counter + 1;
    }
    void LookAt(int32_t index);
    GMLobby* lobby;
    int32_t counter = kLobbyCheckpointViewFirst;
    float timer = 0.0f;
};

// The lobby's screen: the commands of "CHALLENG" go to the lobby.
class LobbyScreen : public Flash {
public:
    explicit LobbyScreen(GMLobby* owner) : lobby(owner) {}
    bool OnScreenCommand(const char* command, qvFlashHandle player) override;
    GMLobby* lobby;
};

class GMLobby : public GMLobbyBase {
public:
    // The managers in chain order after the movie's layer: the logos, the browser, the map, its spot
    // selection, the track preview, the GPS camera and the chat pop-up.
    GMLobby() {
        AddManagerLast(&screen);
        AddManagerLast(&logos);
        AddManagerLast(&browser);
        AddManagerLast(&map);
        AddManagerLast(&spots);
        AddManagerLast(&track);
        AddManagerLast(&gpsCamera);
        AddManagerLast(&chat);
        track.planner = &TracRoadPlanOnRoads;
        track.followsEditor = false;
        defaultPreview = &routePreview;
        SetPreview(nullptr);
        views[kTrackViewRoute] = &routeView;
        views[kTrackViewSecond] = &stillView;
        views[kTrackViewCheckpoint] = &checkpointView;
    }
    ~GMLobby() override;

    // Registers the lobby's state with the spot entry (no session); the world's current spot becomes the
    // challenge spot (none when the index lies outside the spot table, logged). Reads the current
    // challenge's mission (its header and objects) when the request names a mission file, and gives its
    // checkpoints (in index order) and its start to the route preview; a missing or refused file leaves
    // the description at its defaults and the route as it was (logged).
    // The lobby's camera becomes the current one (from the eye of the camera current before) and the route
    // preview builds its route.
    void Enter() override;
    // Loads the challenges' pack for a challenge read from a mission or from the editor's images (sources
    // 2 to 5); the mission's objects are made from it into the lobby's own actors.
    void Init() override;
    // Destroys the mission's objects; the pack stays loaded only when MISSION runs next.
    void Exit() override;
    static bool UsesChallengePack(int32_t source) { return source >= 2 && source <= 5; }
    // The player's car for the lobby's scene: the car the player drove here, else one made from the
    // garage's current car (none when no car state is free, logged); it becomes the scenaric player's
    // car with the player's driving options.
    void LoadPlayerCar();
    // Holds (parked) or releases the local car; the hold counter moves as HoldCount says, and the car's
    // vehicle is paused or resumed when the counter crosses 0.
    void LockLocalCar(bool hold);
    // The local car on its grid place behind the mission's car park of kind 1, its transform reset
    // and its driving state cleared. False (nothing moved) without the car park or the car.
    bool PlaceLocalCar();
    // Update's placement: every 500 ms a placement is asked for, made once the world's area at the orbit
    // camera's target (the local player's grid place) is loaded.
    void StepPlacement();
    void TakeMissionObjects();
    void DestroyMissionObjects();
    // The view a challenge is previewed through: game types 0 and 3 the route view; type 1 the checkpoint
    // view when the highest checkpoint index is 2 or more; else the second view.
    static int32_t ChooseTrackView(int32_t gameType, int32_t highest);
    // The track preview for a spot: without one no view runs; with one the view chosen for the challenge.
    void SetTrackPreview(const CSpot* previewed);
    // The states: 0 the track preview (the car released, the chosen view run), 1 the players view (the car
    // held, the orbit camera circling its target, the car placed once the area there is loaded), 2 the
    // spectator view (the orbit stopped, the car released).
    bool StateProcess(int32_t state, uintptr_t argument, uint32_t event) override;
    // The position of the mission's checkpoint of that index; false when it has none.
    bool FindCheckpoint(int32_t index, qvMathVec& out) const;
    // The challenge of the current challenge spot becomes the lobby's: the spot becomes the world's current
    // spot, its mission (named after it) is read again in place of the one shown, the track preview is set
    // for it and the challenge shown ("/:WhatPage" the game type's label, "change" played on "title"); the
    // local car's placement is asked for. The session's steps have nothing to do without a session.
    void ChangeChallenge();
    // The spot the map chose (the map's selected spot): another than the challenge spot becomes it, the
    // challenge changes and launching is blocked for 5000 ms; in every case the players view follows. None
    // (no map choice) only changes the state.
    void OnMapSpotSelected();
    static void OnSpotsSelected(void* lobby) { static_cast<GMLobby*>(lobby)->OnMapSpotSelected(); }
    // The scenaric player's car is asked back to its place: its driving state cleared (under the physics
    // lock) and its placement requested.
    void ResetLocalCarPosition();
    // The label of a game type in the time attack table of "/:WhatPage"; null above type 7 or for none.
    static const char* PageLabel(int32_t gameType);
    // The spot entry's view of the online lobby: no session runs.
    static int32_t OnlineLobbyState() { return kLobbyStateNoSession; }
    // Update's spot picture: a pending spot's map screen is asked of the map-screen holder (a screen still
    // installed is unloaded first, the picture staying pending); when it cannot be asked for, the spot
    // picture set's "undf" is shown. Once the holder has installed the screen its texture is the picture.
    // A screen that cannot be read (the holder back to empty without it) also shows "undf". With a picture
    // the "picture" clip shows it; "/:InfosLoaded" is then 1.
    void StepSpotPicture();
    // The spot picture set ("SpotsScr.bnk"), read once; false without it (logged).
    bool LoadSpotPictures();
    void ReleasePicture();
    void ShowDefaultPicture();  // the set's "undf"
    static void OnMapScreenLoaded(MngMapScreens* holder, void* lobby);
    static void DrawPicture(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* lobby,
                            qvFlashHandle player, const FlashDrawHook& hook);
    void FillRoute();
    void ReadChallenge();
    void TakeCamera();
    void RestoreCamera();
    // Shows the challenge once "CHALLENG" is ready; the route preview builds its route once the chosen race
    // has checkpoints (a preview given later has none yet) and runs with the pointer of the screens,
    // moving the lobby's camera under the physics lock (the physics step moves the current camera).
    void Update(float dt, float t) override;
    // The camera current before the lobby is current again.
    void Leave() override;
    // Writes the current challenge into "CHALLENG": its name ("/:SpotName", "/:ChallengeName",
    // "/:Title"), rules, kind, reward and solo switches, the track preview switch, the game count, the
    // vehicle restriction, the records and the requirements. Nothing without the movie.
    void ShowChallengeInfo();
    // "/:NbGames" (ShowGameCount): "--" without a challenge spot or for a solo challenge; otherwise the
    // players on the spot, its byte of the density map times the map's total over 255 (truncated), 0
    // when the spot lies outside the map or the total is 0.
    static void GameCountText(char (&out)[kLobbyGameCountSize], bool hasSpot, bool solo, int32_t spotIndex,
                              const CP2PDensityMap& map);
    void ShowGameCount();
    // "/:Adress": the district under the challenge spot (left as it was where none is found); " " without
    // the district display.
    void ShowAddress(qvFlashHandle movie);
    // The name of the player's current car as the lobby shows it (ShownVehicleId); "" without one.
    static const char* CurrentCarName();
    // The vehicle the lobby shows for a car: the car's own when its row exists and is usable (the row's
    // and its brand's enabled flags); else the substitute 666 for a row of the motorbike class and 999 for
    // any other car, also when the row is missing.
    static int32_t ShownVehicleId(int32_t carId);
    static int32_t ShownVehicle(int32_t carId, bool hasRow, bool usable, bool motorbike);
    // "/:IsTraining": a challenge of kind 3 while no tutorial runs (its state idle or done).
    static bool IsTrainingShown(int32_t kind, int32_t tutorialState);
    // The start grid's place of slot g behind a parking place: (g mod 2) x 4.5 - 2.25 along its right
    // axis and -3.5 x g along its forward axis, the axes unchanged (slot 0 without a session).
    static qvMathMatrix GridPlace(const qvMathMatrix& place, int32_t slot);
    // A controller's hold counter held or released: a hold raises 0 to 1 and keeps a higher count, a
    // release brings it down to 0.
    static int32_t HoldCount(int32_t count, bool hold) { return hold ? (count > 0 ? count : 1) : 0; }
    // The mode's commands (those the browser does not take): "chou" leaves the lobby (to the drive-in
    // when it came from there; a club lobby to the player's home; an ordinary lobby to LIVING with the
    // current spot cleared when the player has visited the spot, else to FREE RIDE); "trai" runs the
    // challenge as a practice run (the training mark, no session mode); the map's commands "zoin", "zoou",
    // "maof" and "maon" when the map takes them ("maon" also asks the car back to its place). False for
    // any other command.
    bool OnCommand(uint32_t code, const char* argument);
    bool OnCommand(const char* command);
    // Leaves for the player's home spot: it becomes the world's current spot and is entered; without a
    // home, the lobby is left as an ordinary lobby's "chou" leaves it.
    void ReturnHome();
    // The scene at the mission's car park of kind 1: the world's reference frame and streaming position
    // move there. False (logged) without the car park.
    bool PlaceAtSpot();
    bool IsFromDriveIn() const;
    // Leaves the lobby: the mode quits and `next` runs after it.
    static void LeaveFor(int32_t next);
    // True when the player has visited the world's current spot.
    static bool IsCurrentSpotVisited();
    // The entry fee of a race by the player's level: 1000, 2000, 4000, 7000, then 10000 for levels 4
    // and 5; 0 for any other level.
    static int32_t GetEntryFee(int32_t level) {
        static constexpr int32_t kFees[] = {1000, 2000, 4000, 7000, 10000, 10000};
        return level >= 0 && level < static_cast<int32_t>(sizeof kFees / sizeof kFees[0]) ? kFees[level] : 0;
    }
    // A menu action of the lobby's screens: action 15 goes to the lobby's own handler. True when the
    // lobby took the action.
    bool OnMenuAction(int32_t action) {
        if (action != kLobbyOwnMenuAction) {
            return false;
        }
        OnOwnMenuAction();
        return true;
    }
    // The lobby's handler of its own menu action; the online lobby gives it its work.
    virtual void OnOwnMenuAction() {}
    // Raises the request flag and starts its counter over.
    void RaiseRequest() {
        requested = true;
        requestCount = 0;
    }
    // The route preview the lobby runs: the one given, or the lobby's default without one.
    void SetPreview(CLobbyRoutePreview* shown) { preview = shown ? shown : defaultPreview; }

    CLobbyRoutePreview* preview = nullptr;
    CLobbyRoutePreview* defaultPreview = nullptr;
    bool requested = false;
    int32_t requestCount = 0;
    LobbyRouteInput route;  // what the route preview reads of the chosen race
    CCameraBase camera;     // the lobby's own, current while it runs
    CCameraBase* left = nullptr;  // the camera current before the lobby
    LobbyOrbitCamera orbit;       // the players view's, around the local player's grid place
    CLobbyRoutePreview routePreview{&route};
    LobbyScreen screen{this};  // the mode's movie layer
    MngLogoDisplay logos;
    MngLobby browser{this};    // "Lobby": the movie's commands
    MngMap map;
    Spots spots{&GMLobby::OnSpotsSelected, this};
    TracRoad track;            // the route drawn over the world, and its length
    MngCamGPS gpsCamera;
    MngChatPopup chat;
    CSpot challengeSpot{};     // the spot whose challenge the lobby shows
    bool hasChallengeSpot = false;
    int32_t clubKind = kLobbyOrdinary;
    uint32_t gameCountTick = 0;  // the tick of the last "/:NbGames"
    qvFlashHandle challengeMovie = nullptr;  // "CHALLENG" once the challenge is shown in it
    bool trainingMark = false;
    int32_t sessionMode = kLobbySessionModeNone;
    MngActor missionObjects;      // the mission's objects, made from the challenges' pack
    int32_t highestCheckpoint = -1;
    float routeLength = 0.0f;     // kilometres, of the route the track preview planned
    bool hasCarPark = false;      // the mission has a car park of kind 1 ...
    qvMathMatrix carPark{};       // ... there
    int32_t localSlot = 0;        // the local player's place on the grid (0 without a session)
    int32_t localHold = 0;        // the local car's hold counter
    bool placementRequested = false;
    uint32_t placementTick = 0;   // of the last placement
    int32_t placements = 0;       // made since Enter
    std::vector<std::pair<int32_t, qvMathVec>> missionCheckpoints;  // by index, as the mission places them
    int32_t chosenView = kTrackViewNone;
    MngMapScreens mapScreens;         // the map-screen bank holder: the spot's own picture
    LobbySpotPictures spotPictures;   // the spot picture set
    CSpot pictureSpot{};              // the spot whose picture is pending ...
    bool picturePending = false;
    std::atomic<bool> screenInstalled{false};  // the holder's screen came in (set on the worker)
    uint32_t picture = 0;             // the movies' texture shown; 0 for none
    bool pictureFromScreen = false;   // the picture is the holder's (released with it)
    bool screenAsked = false;         // the holder reads the spot's screen
    bool pictureHooked = false;
    bool launchAllowed = true;
    uint32_t launchBlockedUntil = 0;  // tick count; 0 for no block
    bool carPlaced = false;       // in the players view
    bool spectator = false;
    float frameTime = 0.0f;       // of the frame being stepped
    LobbyRouteView routeView{this};
    LobbyStillView stillView;
    LobbyCheckpointView checkpointView{this};
};

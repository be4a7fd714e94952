// FREE RIDE's spot panel in the running game on the sample island. First the player's car is put down
// beside the shop girl on the loop road: she becomes the current passenger mission, "goch" starts it
// and "acex" ends it; there F6 opens the in-game menu's players page and F5 its driving page; the car
// goes back to its start. Then it is put down in the car dealer's spot; the spot's mesh makes it the
// mechanics' target and the HUD's panel "/HUD/enter"
// shows with the spot's mode and type names. The screen commands then toggle the join notice ("noch")
// and enter the spot ("gosp"): the mode's fade to black, then the shop's entry cut-scene, at whose end
// FREE RIDE quits with SHOP (4) as the next mode. Before that, the
// shop's entry cut-scene "C_INTRO_E" is played from its spot as the spot entry does: the cut-scene camera
// first fixed, then following the car, which drives its path keyframed; the black stripes and the hidden
// HUD; the cut-scenes' sound mix and mixer, no district name, the in-game menu locked; its spoken line
// ("plvo") loaded before it starts and played; the mode's fades at the cuts, drawn; afterwards the camera, the car's input, the movies, the sound, the names and the menu back. The GPS objective record
// 2, set at the dealer's spot before the car goes there, turns the minimap's track on with the distance
// left; in the spot (within 60 m of it) the distance is 0 and the arrow empty.
// "gogp" leaves for the map: the map opens over its movie, the map camera rises above the island (the
// sectors hidden, their streaming stopped) and out to space; a click on the map's "Back to the car"
// ("maof") closes it once the world around the car is in, and FREE RIDE comes back. Coming back, FREE
// RIDE keeps the car parked until the camera's descent to it has ended, then hands it back, and its HUD
// shows the player's money and coupons as before the map.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "audio/GSAudio.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/GServiceCarDisplay.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "effects/MngFade.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "hud/GMMap.h"
#include "hud/Hud.h"
#include "hud/MngDistrict.h"
#include "hud/MngInGameMenu.h"
#include "input/InputSynthetic.h"
#include "modes/GMFreeRide.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicHooks.h"
#include "scenaric/SCCinematicPlayer.h"
#include "scenaric/SC_VoiceEmiter.h"
#include "window/Window.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/GpsObjectiveTable.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace spot_panel {

constexpr int32_t kUpdatesAtMost = 5000;
constexpr int32_t kSettleUpdates = 30;
constexpr float kDropHeight = 1.5f;        // the car is put down this far above the spot
constexpr float kPanelWaitAtMost = 12.0f;  // seconds in the spot before the test gives up
constexpr const char* kShop = "SHOP_1";
constexpr float kLoopSouthZ = 8000.0f;       // the loop road's south side, beside the shop girl
constexpr float kMissionWaitAtMost = 5.0f;  // seconds beside her before the test gives up
constexpr int32_t kKeyF5 = 0x3F;           // "DRIVING_HELP"
constexpr int32_t kKeyF6 = 0x40;           // "FREERIDE_PLAYERS"
constexpr int32_t kPressUpdates = 3;
constexpr float kMenuSettle = 0.5f;        // the page's entries are set at its next updates
constexpr float kMenuWaitAtMost = 12.0f;
// Two refreshes of the GPS and more: a clip shown at one refresh has its children at the next.
constexpr float kGpsSettled = 3.0f * kGpsRefreshTime;
constexpr int32_t kGpsSettledRefreshes = 3;  // the same, counted in the GPS's refreshes
constexpr float kStandingSpeed = 0.1f;       // m/s: a car put down stands still below this
constexpr uint64_t kSettleSteps = 100;       // physics steps (a second) a new car is given to land
constexpr uint32_t kMapPresentedFrames = 4;   // frames presented before the map is closed
constexpr const char* kEntryCinematic = "C_INTRO_E";
constexpr float kCutSceneWaitAtMost = 15.0f;  // seconds of the cut-scene before the test gives up
constexpr float kPathSpeed = 3.0f;             // the car's speed on its path in the first shot (m/s)
constexpr int32_t kStripesOn = 1;             // "/black_stripes" frames: "on", then "off"
constexpr int32_t kStripesOff = 2;
constexpr int32_t kHudLayer = 1;

// The shop's entry cut-scene as the run saw it.
struct CutSceneRead {
    bool found = false;
    std::vector<int32_t> events;
    bool cameraTaken = false;       // the cut-scene camera was current while it ran
    qvMathVec firstEye{};           // the camera at the first frames (the fixed one)
    qvMathVec lastFixedEye{};
    bool fixedStill = true;          // the first shot's camera did not move
    bool fixedSeesCar = true;        // and looked at the car (within 30 degrees) in its middle second
    float followGap = -1.0f;        // the second shot's camera's distance to the car, at its end
    int32_t stripesWhileRunning = -1;  // read at its second running frame: the movie takes its label at its next step
    int32_t runningFrames = 0;
    bool hudHidden = false;
    // Its "plvo" line: the sound slots it made, and the line's source playing (or played through) from
    // the message's key at half a second, with its label.
    int32_t voiceSlots = -1;
    bool voiceHeard = false;
    std::string voiceLabel;
    bool keyframed = false;
    bool inputDetached = false;
    // The car's position along its path relative to the spot, less the path's run since the start: read
    // half a second in, once the physics has stepped the keyframed car (the first frame may come before).
    float carStartZ = 0.0f;
    bool carStartRead = false;
    // The cut-scene's time over the two updates before that read: the car's pose read back at a frame is
    // the physics' step towards the path as an update before it set it, up to two of the cut-scene's steps
    // behind (a long frame, a load, moves the path on at once).
    float carStartFrame = 0.0f;
    float carLastZ = 0.0f;
    // The mode's screen fade: from black over the first second, to black over the last second before
    // the cut (its duration and whether it fades in).
    float fadeInDuration = -1.0f;
    bool fadingIn = false;
    float fadeOutDuration = -1.0f;  // less the frame it was read in
    float fadeOutFrameTime = 0.0f;   // the longest frame around its start: the frame it started in may differ
    bool fadingOutBeforeCut = false;
    bool fadeBlack = false;
    // The fade's quad as the frames drew it (its alpha, 0 clear to 255 covering): the cut-scene's time at
    // the first frame drawn under it, and that alpha; the alpha only falling over the fade-in and only
    // rising over the fade-out; no quad in the middle of the first shot; the darkest in the fade-out.
    float firstQuadTime = -1.0f;
    float firstQuadAlpha = -1.0f;
    bool brightening = true;
    bool clearInTheShot = true;
    bool darkening = true;
    float darkestBeforeCut = -1.0f;
    bool fadeOutLateFrame = false;  // a frame was drawn in the fade-out's second half
    // The sound, the district names and the in-game menu while it runs: only the cut-scenes' mix (with
    // the ambiance and the menu music) plays, the cut-scenes' mixer on, no district name, the menu locked.
    bool cinematicMix = false;
    bool mixerOn = false;
    bool districtsOff = false;
    bool menuLocked = false;
    // After its end.
    bool cameraBack = false;
    int32_t stripesAfter = -1;
    bool hudShown = false;
    bool inputBack = false;
    bool keyframedAfter = true;
    bool gameMix = false;      // the game's mix asked for again (or already back)
    bool mixerAfter = false;   // as it was before
    bool districtsBack = false;
    bool menuBack = false;
};

// The spot entry "gosp" started: the mode's fade to black, then the entry cut-scene, then the spot.
struct EntryRead {
    bool gospAnswered = false;
    bool prepared = false;        // the mode's entry cut-scene is the spot's "C_INTRO_E"
    bool playingAtOnce = false;   // it played before the fade
    float fadeDuration = -1.0f;
    bool fadingOut = false;
    float darkest = -1.0f;        // the darkest quad drawn in the fade's second half
    bool played = false;
    std::vector<int32_t> events;
    bool quitRequested = false;   // read at its end (event 3)
    int32_t nextMode = -1;
    int32_t previousMode = -1;
};

// The minimap's GPS as the HUD movie holds it.
struct GpsRead {
    float metres = -1.0f;     // the distance the GPS works out
    int32_t samples = -1;     // of its route's centre line
    int32_t trackFrame = -1;  // "/HUD/minimap/gps_track": 0 "off", 1 "on"
    int32_t arrowFrame = -1;  // "arrow_gps": the arrow code
    float distance = -1.0f;
    std::string unit;
};

struct HudRead {
    bool visible = false;
    int32_t enterFrame = -1;
    std::string spotType;
    std::string spot;
    int32_t locked = -1;
};

// The in-game menu as the run saw it.
struct MenuRead {
    bool opened = false;
    float openedAfter = -1.0f;
    bool read = false;
    int32_t entryFrame = -1;
    int32_t secondFrame = -1;
    int32_t players = -1;
    std::string name;
    float openedClock = -1.0f;   // the menu's clock when it opened
    float closingClock = -1.0f;  // and when it began to close
    float closedAfter = -1.0f;   // idle seconds on the menu's clock before it began to close
    bool drivingOpened = false;
    int32_t levelAfterNext = -1;
    int32_t carLevel = -1;
    int32_t carLevels = -1;
};

class SpotPanelService : public GService, public SCCinematicListener {
public:
    enum Phase {
        kWaitCar, kMission, kPlayersPage, kDrivingPage, kBackToStart, kObjective, kInside, kPanel, kJoin, kCutScene,
        kAfterCutScene, kBackInSpot, kEntryFade, kEntryCutScene, kDone
    };
    // The cut-scene played by the test; then the spot entry's, whose events this listener sees first
    // and hands to the mode that started it.
    void OnCinematicEvent(int32_t event, SCCinematic* played) override {
        if (entryMode == nullptr) {
            Record(cut.events, event);
            return;
        }
        Record(entry.events, event);
        if (GetCurrentWorldMode() == entryMode) {
            entryMode->OnCinematicEvent(event, played);
        }
        if (event == kCinematicEventFinished) {
            const GApplication* app = GetApplication();
            entry.quitRequested = entryMode->quitRequested;
            entry.nextMode = app->currentModeId;
            entry.previousMode = app->previousModeId;
            phase = kDone;
            GameModeSetQuitRequested(true);  // the run ends with the mode it leaves
        }
    }
    const char* GetName() override { return "Test : Spot panel"; }

    void Update(float, float) override {
        ++updates;
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        CarState* car = GMWorld::PlayerCar();
        const float frame = GetTimer().frameTime;
        switch (phase) {
        case kWaitCar:
            // The start place is where the car came to stand on the road: the physics has run a settling
            // time since the car came (on a busy machine the frames run far ahead of it) and the car
            // stands still.
            if (mode && car && car->GetPhysVehicle() && carFromStep == 0) {
                carFromStep = PhysicsSteps() + 1;
            }
            if (mode && car && car->GetPhysVehicle() && ++carUpdates >= kSettleUpdates &&
                PhysicsSteps() + 1 - carFromStep >= kSettleSteps && std::fabs(car->motion.speed) < kStandingSpeed) {
                const qvMathVec origin = CWorldPosTracker::GetOrigin();
                const qvMathVec& at = *car->GetPosition();
                startAt = qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
                startFacing = *car->GetWorldTransform();
                if (const ExtraChallenge* girl = GetScenaricService().GetPassengerMission(0)) {
                    const qvMathVec p = girl->GetWorldMatrix().row[3];
                    PutDownAt(*car, qvMathVec{p.x, startAt.y, kLoopSouthZ, 1.0f});
                }
                phase = kMission;
            }
            break;
        case kMission:
            inMission += frame;
            if (mode->missionObject) {
                PlayMission(*mode);
                Press(kKeyF6);
                phase = kPlayersPage;
            } else if (inMission > kMissionWaitAtMost) {
                PutDownAt(*car, startAt, &startFacing);
                phase = kBackToStart;
            }
            break;
        case kPlayersPage:
            StepPress();
            inMenu += frame;
            if (mode->inGameMenu.state == kMenuOpen && mode->inGameMenu.page == kMenuPagePlayers && !menu.opened) {
                menu.opened = true;
                menu.openedAfter = inMenu;
                // The idle time is the menu's own clock from its opening, when it set its close time.
                menu.openedClock = mode->inGameMenu.closeTime - kInGameMenuOpenTime;
            }
            // The menu closes on its clock; its closing clip then takes frames of its own to end, which
            // on a busy machine are long, so the close is timed when it starts.
            if (menu.opened && menu.closingClock < 0.0f &&
                (mode->inGameMenu.state == kMenuClosing || mode->inGameMenu.state == kMenuClosed)) {
                menu.closingClock = mode->inGameMenu.clock;
            }
            if (menu.opened && !menu.read && inMenu > menu.openedAfter + kMenuSettle) {
                ReadPlayersPage(menu);
            }
            if (menu.read && mode->inGameMenu.state == kMenuClosed) {
                menu.closedAfter = menu.closingClock - menu.openedClock;
                GetPhysicsService().playerDrivingOptions.drivingHelpLevel = 3;
                Press(kKeyF5);
                inMenu = 0.0f;
                phase = kDrivingPage;
            } else if (inMenu > kMenuWaitAtMost) {
                phase = kDrivingPage;
            }
            break;
        case kDrivingPage:
            StepPress();
            inMenu += frame;
            if (mode->inGameMenu.page == kMenuPageDriving && mode->inGameMenu.state == kMenuOpen) {
                menu.drivingOpened = true;
                mode->OnScreenCommandText("nedm");
                menu.levelAfterNext = GetPhysicsService().playerDrivingOptions.drivingHelpLevel;
                {
                    qvSysMutexLock hold(GetPhysicsService().lock);
                    menu.carLevel = car->GetPhysVehicle()->drivingHelpLevel;
                    menu.carLevels = car->GetPhysVehicle()->drivingHelpCount;
                }
                mode->inGameMenu.Close();
            }
            if (menu.drivingOpened || inMenu > kMenuWaitAtMost) {
                PutDownAt(*car, startAt, &startFacing);
                carUpdates = 0;
                phase = kBackToStart;
            }
            break;
        case kBackToStart:
            // The put-down reaches the car at a physics step, and on a busy machine the physics thread
            // runs well behind the game's frames: the objective is set once the car stands at its start
            // place, so that every route the GPS plans for it starts from there.
            if (++carUpdates >= kSettleUpdates && StandsAt(*car, startAt)) {
                spotsMenuReady = GMFreeRide::SpotsMenuReady();
                // The spot menu's list is on the HUD's movie and takes the screen's "spot" commands.
                spotsListOpens = mode->screen.DispatchWidgetCommand("spot open", mode->hud.Movie()) &&
                                 mode->spotsList.player == mode->hud.Movie() &&
                                 strcmp(mode->spotsList.path, kSpotListPath) == 0;
                if (const CSpot* spot = CSpotTable::FindByName(kShop)) {
                    GetGpsObjectives().Set(2, spot->position, "finish");
                    const qvMathVec origin = CWorldPosTracker::GetOrigin();
                    const qvMathVec& at = *car->GetPosition();
                    const float dx = at.x + origin.x - spot->position.x;
                    const float dy = at.y + origin.y - spot->position.y;
                    const float dz = at.z + origin.z - spot->position.z;
                    straightDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
                }
                phase = kObjective;
            }
            break;
        case kObjective:
            // The GPS's own refreshes are counted (its time since the last one drops back): the arrow's
            // clip is shown at one refresh and set at the next, whatever the frames' lengths.
            gpsRefreshes += GetHud() && GetHud()->gps.sinceRefresh < lastSinceRefresh ? 1 : 0;
            lastSinceRefresh = GetHud() ? GetHud()->gps.sinceRefresh : lastSinceRefresh;
            if (gpsRefreshes >= kGpsSettledRefreshes) {
                ReadGps(away);
                PutDownAtShop(*car);
                phase = kInside;
            }
            break;
        case kInside:
            if (mode && mode->spotInside) {
                targetSeen = mode->mech && mode->mech->HasTarget();
                phase = kPanel;
            }
            break;
        case kPanel:
            inSpot += frame;
            if (mode && mode->spotPanelShown && shownAfter < 0.0f) {
                shownAfter = inSpot;
                Read(shown);
            }
            if (shownAfter >= 0.0f && inSpot > kGpsSettled) {
                ReadGps(there);  // the GPS has refreshed since the car came
                mode->OnScreenCommandText("noch");  // the clip moves at the movie's next step
                phase = kJoin;
            } else if (inSpot > kPanelWaitAtMost) {
                phase = kDone;
            }
            break;
        case kJoin:
            if (joinOn < 0) {
                joinOn = GetHud()->ClipFrame("/HUD/join");
                mode->OnScreenCommandText("noch");
            } else {
                joinOff = GetHud()->ClipFrame("/HUD/join");
                StartCutScene(*mode);
                phase = cinematic != nullptr ? kCutScene : kDone;
            }
            break;
        case kCutScene:
            inCutScene += frame;
            WatchCutScene(*car);
            if (!cinematic->IsPlaying() || inCutScene > kCutSceneWaitAtMost) {
                phase = kAfterCutScene;
            }
            break;
        case kAfterCutScene:
            // The movies take their labels at their next steps.
            if (++afterCutScene >= kSettleUpdates) {
                ReadRestore(*car);
                PutDownAtShop(*car);  // the cut-scene's path left the spot
                phase = kBackInSpot;
            }
            break;
        case kBackInSpot:
            if (mode->mech && mode->mech->HasTarget()) {
                StartEntry(*mode);
                phase = entryMode != nullptr ? kEntryFade : kDone;
            }
            break;
        case kEntryFade:
            WatchEntryFade();
            if (cinematic->stateWord & kCinematicStateRunning) {
                entry.played = true;
                phase = kEntryCutScene;
            }
            break;
        case kEntryCutScene:
            break;  // the cut-scene's end (event 3) ends the run
        default: break;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // "gosp" in the spot: the mode prepares its entry cut-scene (the one played before) and starts its fade
    // to black. The spot's entry is what is checked here: the player's offences on the way (a wanted
    // player pays the police's fine before entering) are forgiven.
    void StartEntry(GMFreeRide& mode) {
        if (CarState* car = GetCarStateService().GetPlayerCarState()) {
            car->infringement.Reset();
        }
        entry.gospAnswered = mode.OnScreenCommandText("gosp");
        entry.prepared = mode.entryCinematic == cinematic && cinematic != nullptr;
        if (!entry.prepared) {
            return;
        }
        entry.playingAtOnce = (cinematic->stateWord & kCinematicStateRunning) != 0;
        if (mode.fade.flags & kMngFadeRunning) {
            entry.fadeDuration = mode.fade.duration;
            entry.fadingOut = (mode.fade.flags & kMngFadeIn) == 0;
        }
        cinematic->listener = this;
        entryMode = &mode;
    }

    // The mode's fade before the entry's cut-scene as the frames drew it: the darkest quad drawn between two
    // updates that both found it in its second half. A frame moves a fade by a tenth of a second at most,
    // so a 0.5 s fade is seen there at two updates at least, whatever the frames last.
    void WatchEntryFade() {
        const MngFade& fade = entryMode->fade;
        const bool fadingOut = (fade.flags & kMngFadeRunning) && !(fade.flags & kMngFadeIn);
        if (entryFadeHalf && fadingOut && fade.drawnAlpha >= 0.0f) {
            entry.darkest = std::max(entry.darkest, fade.drawnAlpha);
        }
        entryFadeHalf = fadingOut && fade.elapsed > 0.5f * fade.duration;
    }

    // "C_INTRO_E" found in the spot's bank and played from its spot, as the spot entry plays it.
    void StartCutScene(GMFreeRide& mode) {
        cinematic = static_cast<SCCinematic*>(CSpot::FindCinematic(mode.spotInside, kEntryCinematic, nullptr));
        cut.found = cinematic != nullptr;
        if (cinematic == nullptr) {
            return;
        }
        if (const CSpot* spot = CSpotTable::FindByName(kShop)) {
            spotAt = spot->position;
        }
        cinematic->listener = this;
        const GSAudioMixer* mixer = GetAudioService().FindMixer("MixerCinematic");
        mixerBefore = mixer != nullptr && mixer->enabled;
        cinematic->PlayFrom(0);
    }

    static CCameraBase* CurrentCamera() { return GetCameraService().GetCurrentCamera(); }
    static bool CinematicCameraCurrent() {
        const CCameraBase* camera = CurrentCamera();
        return camera != nullptr && camera->Type == kCameraCinematic;
    }
    static int32_t StripesFrame() {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle movie = flash.GetPlayerByName("GENERAL");
        qvSysMutexLock hold(flash.flashLock);
        qvFlashClipHandle clip;
        if (movie == nullptr || !qvFlashGetTarget(&clip, movie, "/black_stripes")) {
            return -1;
        }
        return qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame) - 1;
    }
    static bool HudHidden() {
        FlashMovie* movie = GetFlashService().GetMovie(0, kHudLayer);
        return movie && (movie->hideMask & (1u << kCinematicHudHideReason)) != 0;
    }
    void WatchVoice(float t) {
        SCCinematicPlayer& player = cinematic->GetPlayer();
        cut.voiceSlots = player.GetVoiceCount();
        const SCVoice* voice = player.GetVoice(0);
        if (t < 0.5f || voice == nullptr || voice->GetSource() == nullptr || cut.voiceHeard) {
            return;
        }
        cut.voiceHeard = voice->GetSource()->IsPlaying() || voice->HasEnded();
        cut.voiceLabel = voice->GetSource()->GetLabel();
    }
    void WatchCutScene(CarState& car) {
        if (!(cinematic->stateWord & kCinematicStateRunning)) {
            return;
        }
        const float t = cinematic->time;
        const float twoStepsBack = cutTimes[0];
        cutTimes[0] = cutTimes[1];
        cutTimes[1] = t;
        cut.cameraTaken = cut.cameraTaken || CinematicCameraCurrent();
        const CCameraBase* camera = CurrentCamera();
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        const qvMathVec& at = *car.GetPosition();
        const qvMathVec carWorld{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
        // What the first frame it runs shows (a slow frame may take it well past its start).
        const bool first = !firstSeen;
        firstSeen = true;
        if (camera != nullptr && CinematicCameraCurrent()) {
            const qvMathVec eye = camera->Eye;
            if (first) {
                cut.firstEye = eye;
            } else if (t < 3.9f) {
                const float dx = eye.x - cut.firstEye.x;
                const float dz = eye.z - cut.firstEye.z;
                cut.fixedStill = cut.fixedStill && dx * dx + dz * dz < 0.01f;
                cut.lastFixedEye = eye;
                if (t > 1.5f && t < 2.5f) {
                    const qvMathVec look = qvMathVec3Sub(camera->Target, eye);
                    const qvMathVec toCar = qvMathVec3Sub(carWorld, eye);
                    const float lengths = std::sqrt(qvMathVec3DotScalar(look, look) * qvMathVec3DotScalar(toCar, toCar));
                    cut.fixedSeesCar = cut.fixedSeesCar && qvMathVec3DotScalar(look, toCar) > 0.866f * lengths;
                }
            } else if (t > 6.0f) {
                const float dx = eye.x - carWorld.x;
                const float dz = eye.z - carWorld.z;
                cut.followGap = std::sqrt(dx * dx + dz * dz);
            }
        }
        if (!cut.carStartRead && t >= 0.5f && t < 1.5f) {
            cut.carStartRead = true;
            cut.carStartZ = carWorld.z - spotAt.z - kPathSpeed * t;
            cut.carStartFrame = std::max(GetTimer().frameTime, t - twoStepsBack);
        }
        if (++cut.runningFrames == 2) {
            cut.stripesWhileRunning = StripesFrame();
        }
        WatchVoice(t);
        if (first) {
            cut.hudHidden = HudHidden();
            GSAudio& audio = GetAudioService();
            cut.cinematicMix = audio.GetCurrentClientMask() == (audio.GetClientMask("MixCinematicDefault") |
                                                                audio.GetClientMask("MixAmbiance") |
                                                                audio.GetClientMask("ClientMenuMusic"));
            const GSAudioMixer* mixer = audio.FindMixer("MixerCinematic");
            cut.mixerOn = mixer != nullptr && mixer->enabled;
            cut.districtsOff = MngDistrict::Current() != nullptr && !MngDistrict::Current()->enabled;
            cut.menuLocked = MngInGameMenu::Current() != nullptr && !MngInGameMenu::Current()->menuInput;
            qvSysMutexLock hold(GetPhysicsService().lock);
            const qvPhysVehicle* vehicle = car.GetPhysVehicle();
            cut.keyframed = vehicle && vehicle->isKeyframed;
            cut.inputDetached = vehicle && vehicle->primaryController == nullptr;
        }
        cut.carLastZ = carWorld.z - spotAt.z;
        WatchFadeQuad(t);
        if (t < 4.0f) {
            // The frame the fade-out starts in may come before this update saw the shot's last second.
            cut.fadeOutFrameTime = std::max(cut.fadeOutFrameTime, GetTimer().frameTime);
        }
        if (const MngFade* fade = MngFade::Current(); fade != nullptr && (fade->flags & kMngFadeRunning)) {
            if (t < 1.0f && cut.fadeInDuration < 0.0f) {
                cut.fadeInDuration = fade->duration;
                cut.fadingIn = (fade->flags & kMngFadeIn) != 0;
                cut.fadeBlack = fade->colour[0] == 0 && fade->colour[1] == 0 && fade->colour[2] == 0;
            }
            // On long frames the fade-in may still run there: a frame moves a fade by 0.1 s at most.
            if (t > 3.0f && t < 4.0f && cut.fadeOutDuration < 0.0f && !(fade->flags & kMngFadeIn)) {
                // It lasts the frame it starts in and what is left of the shot.
                cut.fadeOutDuration = fade->duration - GetTimer().frameTime;
                cut.fadingOutBeforeCut = true;
            }
        }
    }

    // The quad the last frame drew, under the fade as it was at the previous update. A frame moves a fade
    // by a tenth of a second at most, so on long frames the fades last longer than the cut-scene's time:
    // the quads are judged by the fade they were drawn under (the same at this update and the previous).
    void WatchFadeQuad(float t) {
        const MngFade* fade = MngFade::Current();
        const float drawnAt = quadTime;
        quadTime = t;
        const FadeState was = fadeWas;
        fadeWas = StateOf(fade);
        if (fade == nullptr || drawnAt < 0.0f) {
            return;
        }
        const float alpha = fade->drawnAlpha;
        const bool underFadeIn = was.in && fadeWas.in;
        const bool underFadeOut = was.out && fadeWas.out;
        if (alpha >= 0.0f && cut.firstQuadTime < 0.0f && drawnAt < 1.0f) {
            cut.firstQuadTime = drawnAt;
            cut.firstQuadAlpha = alpha;
        }
        if (drawnAt < 1.0f && alpha >= 0.0f && underFadeIn) {
            cut.brightening = cut.brightening && (lastQuadAlpha < 0.0f || alpha <= lastQuadAlpha);
        }
        if (drawnAt > 1.3f && drawnAt < 2.7f && !was.in && !was.out && !fadeWas.in && !fadeWas.out) {
            cut.clearInTheShot = cut.clearInTheShot && alpha < 0.0f;
            lastQuadAlpha = -1.0f;
        }
        if (drawnAt > 2.5f && drawnAt < 4.0f && alpha >= 0.0f && underFadeOut) {
            cut.darkening = cut.darkening && (lastQuadAlpha < 0.0f || alpha >= lastQuadAlpha);
            cut.darkestBeforeCut = std::max(cut.darkestBeforeCut, alpha);
            cut.fadeOutLateFrame = cut.fadeOutLateFrame || was.pastHalf;
        }
        if (alpha >= 0.0f) {
            lastQuadAlpha = alpha;
        }
    }

    struct FadeState {
        bool in = false;        // running, from the colour
        bool out = false;       // running, to the colour
        bool pastHalf = false;  // past half its duration
    };
    static FadeState StateOf(const MngFade* fade) {
        FadeState state;
        if (fade != nullptr && (fade->flags & kMngFadeRunning) && !(fade->flags & kMngFadeHold)) {
            state.in = (fade->flags & kMngFadeIn) != 0;
            state.out = !state.in;
            state.pastHalf = fade->elapsed > 0.5f * fade->duration;
        }
        return state;
    }

    void ReadRestore(CarState& car) {
        GSAudio& audio = GetAudioService();
        const GSAudioMixPreset* mix = audio.GetGameModeMix(GAME_MODE_FREERIDE);
        cut.gameMix = audio.IsModeMixPending() || (mix != nullptr && audio.GetCurrentClientMask() == mix->mask);
        const GSAudioMixer* mixer = audio.FindMixer("MixerCinematic");
        cut.mixerAfter = mixer != nullptr && mixer->enabled == mixerBefore;
        cut.districtsBack = MngDistrict::Current() != nullptr && MngDistrict::Current()->enabled;
        cut.menuBack = MngInGameMenu::Current() != nullptr && MngInGameMenu::Current()->menuInput;
        cut.cameraBack = !CinematicCameraCurrent();
        cut.stripesAfter = StripesFrame();
        cut.hudShown = !HudHidden();
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvPhysVehicle* vehicle = car.GetPhysVehicle();
        cut.inputBack = vehicle && vehicle->primaryController != nullptr;
        cut.keyframedAfter = vehicle && vehicle->isKeyframed;
    }

    // At the shop girl: she is current with her marker at her matrix and the mechanics' target; "goch"
    // starts her mission at once (no cut-scene in the sample), "acex" ends it.
    void PlayMission(GMFreeRide& mode) {
        const ExtraChallenge* girl = mode.missionObject;
        mission.current = girl == GetScenaricService().GetPassengerMission(0);
        mission.kind = mode.missionKind;
        mission.targeted = mode.mech && mode.mech->target.missionObject == girl;
        if (mode.missionMarker) {
            const qvMathVec a = mode.missionMarker->GetWorldMatrix().row[3];
            const qvMathVec b = girl->GetWorldMatrix().row[3];
            const float dx = a.x - b.x;
            const float dy = a.y - b.y;
            const float dz = a.z - b.z;
            mission.markerOff = std::sqrt(dx * dx + dy * dy + dz * dz);
            mission.markerKind = static_cast<SCMissionMarker*>(mode.missionMarker)->markerKind;
        }
        mode.transitionFlags &= ~kFreeRideEnterSpotFlag;
        mission.gochAnswered = mode.OnScreenCommandText("goch");
        const World* world = GetWorldService().GetWorld();
        mission.started = (mode.transitionFlags & kFreeRideEnterSpotFlag) != 0;
        mission.worldMission = world && world->currentMission == girl;
        mode.transitionFlags &= ~kFreeRideEnterSpotFlag;  // nothing leaves the mode here
        mode.OnScreenCommandText("acex");
        mission.markerHidden = mode.missionMarker && (mode.missionMarker->flags & kSCEntityVisible) == 0;
        mission.ended = world && !world->currentMission && !mode.missionObject;
    }

    // A key pressed for a few updates, as a player taps it.
    void Press(int32_t key) {
        pressedKey = key;
        pressUpdates = 0;
        InputSyntheticKey(key, true);
    }
    void StepPress() {
        if (pressedKey >= 0 && ++pressUpdates >= kPressUpdates) {
            InputSyntheticKey(pressedKey, false);
            pressedKey = -1;
        }
    }

    static void ReadPlayersPage(MenuRead& out) {
        Hud* hud = GetHud();
        if (!hud || !hud->Movie()) {
            return;
        }
        out.read = true;
        out.entryFrame = hud->ClipFrame("/HUD/menu_ig/player_01");
        out.secondFrame = hud->ClipFrame("/HUD/menu_ig/player_02");
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        out.players = qvFlashGetVariableInt(hud->Movie(), "/:NbPlayers");
        char text[kFlashTextSize] = {};
        if (qvFlashGetVariable(hud->Movie(), "/:player_name1", text)) {
            out.name = text;
        }
    }

    // The physics steps run so far, on the physics thread or by the frames.
    static uint64_t PhysicsSteps() {
        const GServicePhysics& physics = GetPhysicsService();
        return physics.timing.stepCount.load() + physics.frameStepCount;
    }

    // An event kept once however many updates repeat it in a row: "about to end" comes at every update
    // inside the cut-scene's end margin, and how many updates fall there is the machine's business.
    static void Record(std::vector<int32_t>& events, int32_t event) {
        if (events.empty() || events.back() != event) {
            events.push_back(event);
        }
    }

    // Whether the car stands still at a place (within a metre of it across the ground).
    static bool StandsAt(const CarState& car, const qvMathVec& at) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        const qvMathVec& p = *car.GetPosition();
        const float dx = p.x + origin.x - at.x;
        const float dz = p.z + origin.z - at.z;
        return dx * dx + dz * dz < 1.0f && std::fabs(car.motion.speed) < kStandingSpeed;
    }

    // The car put down just above a world point, heading along the world's axes or as `facing` heads. Back
    // at its start the car heads as it stood there: a car across the road has no direction along it, and
    // the GPS, which planned its route in one, soon reads the other as the wrong way.
    static void PutDownAt(CarState& car, const qvMathVec& at, const qvMathMatrix* facing = nullptr) {
        qvMathMatrix m = CarIdentityMatrix();
        if (facing) {
            m.row[0] = facing->row[0];
            m.row[1] = facing->row[1];
            m.row[2] = facing->row[2];
        }
        m.row[3] = qvMathVec{at.x, at.y + kDropHeight, at.z, 1.0f};
        car.GetPhysVehicle()->SetTransformLocked(m, 1);  // world coordinates
    }

    // The car stands still in the middle of the dealer's spot, just above its ground.
    void PutDownAtShop(CarState& car) {
        const CSpot* spot = CSpotTable::FindByName(kShop);
        if (!spot) {
            return;
        }
        qvMathMatrix m = CarIdentityMatrix();
        m.row[3] = qvMathVec{spot->position.x, spot->position.y + kDropHeight, spot->position.z, 1.0f};
        car.GetPhysVehicle()->SetTransformLocked(m, 1);  // world coordinates
        putDown = true;
    }

    static void ReadGps(GpsRead& out) {
        Hud* hud = GetHud();
        if (!hud || !hud->Movie()) {
            return;
        }
        out.metres = hud->gps.distance;
        out.samples = hud->gps.trackCount;
        out.trackFrame = hud->ClipFrame("/HUD/minimap/gps_track");
        out.arrowFrame = hud->ClipFrame("/HUD/minimap/gps_track/arrow_gps");
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashGetVariableFloat(hud->Movie(), "obj_Distance", &out.distance);
        char text[kFlashTextSize] = {};
        if (qvFlashGetVariable(hud->Movie(), "gps_Unit", text)) {
            out.unit = text;
        }
    }

    static void Read(HudRead& out) {
        Hud* hud = GetHud();
        if (!hud || !hud->Movie()) {
            return;
        }
        out.visible = hud->IsClipVisible("/HUD/enter");
        out.enterFrame = hud->ClipFrame("/HUD/enter");
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        char text[kFlashTextSize] = {};
        if (qvFlashGetVariable(hud->Movie(), "/:WhatSpotType", text)) {
            out.spotType = text;
        }
        if (qvFlashGetVariable(hud->Movie(), "/:WhatSpot", text)) {
            out.spot = text;
        }
        out.locked = qvFlashGetVariableInt(hud->Movie(), "/:IsSpotLocked");
    }

    struct MissionRead {
        bool current = false;
        int32_t kind = -1;
        bool targeted = false;
        float markerOff = -1.0f;
        int32_t markerKind = -1;
        bool gochAnswered = false;
        bool started = false;
        bool worldMission = false;
        bool markerHidden = false;
        bool ended = false;
    };


    int32_t updates = 0;
    uint64_t carFromStep = 0;  // 1 + the physics steps run when the car came
    int32_t carUpdates = 0;
    int32_t pressedKey = -1;
    int32_t pressUpdates = 0;
    float inMenu = 0.0f;
    MenuRead menu;
    qvMathVec startAt{};
    qvMathMatrix startFacing{};  // the car's heading at its start place
    float inMission = 0.0f;
    MissionRead mission;
    Phase phase = kWaitCar;
    bool putDown = false;
    bool targetSeen = false;
    float inSpot = 0.0f;
    int32_t gpsRefreshes = 0;  // since the objective was set
    float lastSinceRefresh = 0.0f;
    bool spotsMenuReady = false;
    float straightDistance = -1.0f;
    GpsRead away;
    GpsRead there;
    float shownAfter = -1.0f;
    HudRead shown;
    int32_t joinOn = -1;
    int32_t joinOff = -1;
    bool spotsListOpens = false;
    SCCinematic* cinematic = nullptr;
    GMFreeRide* entryMode = nullptr;  // the mode whose spot entry plays, while it plays
    bool entryFadeHalf = false;
    EntryRead entry;
    qvMathVec spotAt{};
    float inCutScene = 0.0f;
    bool firstSeen = false;
    float cutTimes[2] = {};      // the cut-scene's time at the two last updates watched, 0 before
    float quadTime = -1.0f;      // the same, for the fade quads (-1 before)
    FadeState fadeWas;           // the screen fade at the last update watched
    float lastQuadAlpha = -1.0f;
    bool mixerBefore = false;
    int32_t afterCutScene = 0;
    CutSceneRead cut;
};

class SpotPanelGame : public GGameApplication {
public:
    SpotPanelGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    SpotPanelService watching;
};

using RunningFreeRideSpotsTest = SampleGameFixture;

TEST_F(RunningFreeRideSpotsTest, TheDealersSpotShowsItsPanelAndGospEntersItThroughItsCutScene) {
    GetGpsObjectives().ClearAll();
    SpotPanelGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    GetGpsObjectives().ClearAll();
    ASSERT_FALSE(game.StartFailed());
    const SpotPanelService& seen = game.watching;
    // The shop girl beside the loop road: current, marked, proposed; "goch" starts, "acex" ends her mission.
    EXPECT_TRUE(seen.mission.current) << "the shop girl never became current";
    EXPECT_EQ(seen.mission.kind, kPassengerKindShopGirl);
    EXPECT_TRUE(seen.mission.targeted) << "the mechanics do not propose her";
    EXPECT_EQ(seen.mission.markerKind, 5);
    EXPECT_NEAR(seen.mission.markerOff, 0.0f, 0.01f) << "the marker is not at her matrix";
    EXPECT_TRUE(seen.mission.gochAnswered);
    EXPECT_TRUE(seen.mission.started) << "the mission did not start at once";
    EXPECT_TRUE(seen.mission.worldMission) << "the world's current mission is not hers";
    EXPECT_TRUE(seen.mission.markerHidden) << "\"acex\" left the marker shown";
    EXPECT_TRUE(seen.mission.ended);
    // F6 opens the players page: offline the player alone, in grey, with the profile's name; it closes by
    // itself after 5 s. F5 opens the driving page, where "nedm" from level 3 gives 0 and the car follows.
    EXPECT_TRUE(seen.menu.opened) << "F6 did not open the players page";
    EXPECT_TRUE(seen.menu.read);
    EXPECT_EQ(seen.menu.entryFrame, 1) << "entry 1 is not \"grey\"";  // frames from 0
    EXPECT_EQ(seen.menu.secondFrame, 0) << "entry 2 is not \"empty\"";
    EXPECT_EQ(seen.menu.players, 0);
    EXPECT_EQ(seen.menu.name, GetPlayerDataService().GetPlayer()->playerRecord.profileName);
    EXPECT_GT(seen.menu.closedAfter, kInGameMenuOpenTime - 0.1f) << "closed before 5 idle seconds";
    EXPECT_LT(seen.menu.closedAfter, kInGameMenuOpenTime + 1.0f) << "not closed after 5 idle seconds";
    EXPECT_TRUE(seen.menu.drivingOpened) << "F5 did not open the driving page";
    EXPECT_EQ(seen.menu.levelAfterNext, 0);
    // The car takes level 0 when it has help levels; the island's car has none and switches its help off.
    EXPECT_EQ(seen.menu.carLevel, seen.menu.carLevels > 0 ? 0 : -1) << "the car's help level did not follow";
    ASSERT_TRUE(seen.putDown) << "no car or no spot " << kShop;
    EXPECT_TRUE(seen.spotsMenuReady) << "the mode's movies never called it back";
    EXPECT_FALSE(GMFreeRide::SpotsMenuReady()) << "left set after the mode";
    EXPECT_TRUE(seen.spotsListOpens) << "the spot menu's list is not on the HUD's movie";
    ASSERT_NE(seen.phase, SpotPanelService::kInside) << "the car never stood in the spot's mesh";
    EXPECT_TRUE(seen.targetSeen) << "the spot did not become the mechanics' target";
    ASSERT_GE(seen.shownAfter, 0.0f) << "the panel never showed within " << kPanelWaitAtMost << " s";
    // A spot reached with no panel in the way shows at once; the 5 s wait follows a cut-scene.
    EXPECT_LE(seen.shownAfter, kFreeRideSpotPanelDelay);
    EXPECT_TRUE(seen.shown.visible);
    EXPECT_EQ(seen.shown.enterFrame, 1) << "the panel's clip is not at its \"on\" label";
    EXPECT_EQ(seen.shown.spotType, "solo");
    EXPECT_EQ(seen.shown.spot, "carDealer");
    EXPECT_EQ(seen.shown.locked, 0);
    EXPECT_EQ(seen.joinOn, kHudJoinFrameOn);
    EXPECT_EQ(seen.joinOff, kHudJoinFrameOff);
    // The objective far away: the track is on with the distance left in tenths of the player's unit,
    // no arrow; at the spot: arrived.
    ASSERT_GT(seen.straightDistance, kGpsArrivalRadius) << "the car started at the shop";
    EXPECT_EQ(seen.away.trackFrame, 1) << "the track is not at its \"on\" label";
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    EXPECT_EQ(seen.away.unit, MngGPS::DisplayUnit(imperial));
    // The dealer lies across the loop from the start: the way round by the roads is longer than the
    // straight line, and its centre line is sampled every 20 m.
    EXPECT_GT(seen.away.metres, 1.1f * seen.straightDistance);
    EXPECT_NEAR(seen.away.metres, seen.away.samples * kGpsSampleStep, 3.0f * kGpsSampleStep);
    EXPECT_NEAR(seen.away.distance, MngGPS::DisplayDistance(seen.away.metres, imperial), 1e-4f);
    EXPECT_GT(seen.away.samples, 1) << "no route was sampled";
    EXPECT_LE(seen.away.samples, kGpsTrackSamples);
    EXPECT_EQ(seen.away.arrowFrame, kGpsArrowEmpty);
    EXPECT_EQ(seen.there.trackFrame, 1);
    EXPECT_FLOAT_EQ(seen.there.distance, 0.0f) << "within 60 m of the objective the car has arrived";
    EXPECT_EQ(seen.there.arrowFrame, kGpsArrowEmpty);
    // The shop's entry cut-scene from its spot: the fixed camera, then one following the car; the stripes
    // on and the HUD hidden; the car on its path (from 24 units before the spot towards its door),
    // keyframed, without the player's input; the picture black at the start, bright in the first shot,
    // darker before the cut. Its events, then everything given back.
    ASSERT_TRUE(seen.cut.found) << "the shop's bank has no " << kEntryCinematic;
    EXPECT_EQ(seen.cut.events, (std::vector<int32_t>{0, 10, 5, 6, 7, 2, 3, 9}));
    EXPECT_TRUE(seen.cut.cameraTaken) << "the cut-scene camera was never current";
    EXPECT_TRUE(seen.cut.fixedStill) << "the first shot's camera moved";
    EXPECT_TRUE(seen.cut.fixedSeesCar) << "the fixed camera does not look at the car";
    EXPECT_NEAR(seen.cut.firstEye.x - seen.spotAt.x, 6.0f, 0.5f);
    EXPECT_NEAR(seen.cut.firstEye.z - seen.spotAt.z, -6.0f, 0.5f);
    EXPECT_GT(seen.cut.followGap, 3.0f);
    EXPECT_LT(seen.cut.followGap, 12.0f) << "the second shot's camera does not follow the car";
    EXPECT_EQ(seen.cut.stripesWhileRunning, kStripesOn);
    EXPECT_EQ(seen.cut.voiceSlots, 1) << "its one \"plvo\" line";
    EXPECT_TRUE(seen.cut.voiceHeard) << "the line was not played";
    EXPECT_EQ(seen.cut.voiceLabel, "C_INTRO_E_1");
    EXPECT_TRUE(seen.cut.hudHidden);
    EXPECT_TRUE(seen.cut.keyframed);
    EXPECT_TRUE(seen.cut.inputDetached);
    ASSERT_TRUE(seen.cut.carStartRead) << "no frame of the first shot's second second";
    EXPECT_NEAR(seen.cut.carStartZ, -24.0f, 2.0f + kPathSpeed * seen.cut.carStartFrame)
        << "the cut-scene's last two steps: " << seen.cut.carStartFrame << " s";
    EXPECT_GT(seen.cut.carLastZ, -8.0f) << "the car did not drive its path";
    EXPECT_TRUE(seen.cut.fadingIn) << "the first shot does not fade in";
    EXPECT_TRUE(seen.cut.fadeBlack) << "the fade is not from black";
    EXPECT_NEAR(seen.cut.fadeInDuration, 1.0f, 0.01f);
    EXPECT_TRUE(seen.cut.fadingOutBeforeCut) << "no fade to black before the cut";
    EXPECT_GT(seen.cut.fadeOutDuration, 0.5f);
    EXPECT_LE(seen.cut.fadeOutDuration, 1.0f + seen.cut.fadeOutFrameTime) << "the fade to black outlasts the shot";
    // What the frames show of it: black at the start, brightening, the picture clear, then darkening.
    ASSERT_GE(seen.cut.firstQuadTime, 0.0f) << "no fade quad was drawn over the first shot";
    EXPECT_LT(seen.cut.firstQuadTime, 0.5f);
    // The fade moves no faster than the cut-scene (slower on frames longer than a tenth of a second).
    EXPECT_GE(seen.cut.firstQuadAlpha, 255.0f * (1.0f - seen.cut.firstQuadTime) - 40.0f)
        << "the first frames are not covered in black";
    EXPECT_GT(seen.cut.firstQuadAlpha, 128.0f) << "the first frames are not covered in black";
    EXPECT_TRUE(seen.cut.brightening) << "the picture darkens during the fade-in";
    EXPECT_TRUE(seen.cut.clearInTheShot) << "a fade quad covers the middle of the first shot";
    EXPECT_TRUE(seen.cut.darkening) << "the picture brightens during the fade-out";
    // A slow machine may draw no frame in the fade-out's second half: the darkening is seen where it does.
    if (seen.cut.fadeOutLateFrame) {
        EXPECT_GT(seen.cut.darkestBeforeCut, 128.0f) << "the picture does not darken before the cut";
    }
    EXPECT_TRUE(seen.cut.cameraBack);
    EXPECT_EQ(seen.cut.stripesAfter, kStripesOff);
    EXPECT_TRUE(seen.cut.hudShown);
    EXPECT_TRUE(seen.cut.inputBack) << "the car is not under the player's input again";
    EXPECT_FALSE(seen.cut.keyframedAfter);
    EXPECT_TRUE(seen.cut.cinematicMix) << "the cut-scene's sound mix is not the cut-scenes' own";
    EXPECT_TRUE(seen.cut.mixerOn);
    EXPECT_TRUE(seen.cut.districtsOff) << "district names may show over the cut-scene";
    EXPECT_TRUE(seen.cut.menuLocked) << "the in-game menu may open over the cut-scene";
    EXPECT_TRUE(seen.cut.gameMix) << "the game's sound mix was not asked for again";
    EXPECT_TRUE(seen.cut.mixerAfter);
    EXPECT_TRUE(seen.cut.districtsBack);
    EXPECT_TRUE(seen.cut.menuBack);
    // "gosp" back in the spot: the mode's 0.5 s fade to black first, then the same cut-scene with the same
    // events, at whose end FREE RIDE quits with SHOP next (the path took the car out of the spot's mesh).
    EXPECT_TRUE(seen.entry.gospAnswered);
    ASSERT_TRUE(seen.entry.prepared) << "\"gosp\" did not prepare the spot's " << kEntryCinematic;
    EXPECT_FALSE(seen.entry.playingAtOnce) << "the cut-scene did not wait for the fade";
    EXPECT_TRUE(seen.entry.fadingOut);
    EXPECT_FLOAT_EQ(seen.entry.fadeDuration, kFreeRideMissionFadeSeconds);
    EXPECT_GT(seen.entry.darkest, 128.0f) << "the picture does not darken before the entry's cut-scene";
    EXPECT_TRUE(seen.entry.played) << "the entry's cut-scene never played";
    EXPECT_EQ(seen.entry.events, seen.cut.events);
    EXPECT_TRUE(seen.entry.quitRequested) << "the entry's cut-scene did not leave FREE RIDE";
    EXPECT_EQ(seen.entry.nextMode, GAME_MODE_SHOP);
    EXPECT_EQ(seen.entry.previousMode, GAME_MODE_FREERIDE);
}

// Free ride, then the map ("gogp"), then free ride again: the map camera rises out to space, a click on
// "Back to the car" closes the map, the descent parks the car and its end frees it; the reloaded HUD
// shows the player's balances again.
class MapReturnService : public GService {
public:
    enum Phase { kWaitCar, kToMap, kMapOpen, kClickPress, kClickRelease, kClicked, kClosing, kBack, kReleased, kDone };
    // The middle of the map movie's "Back to the car" button on its 640 x 480 stage.
    static constexpr float kBackToTheCarX = 170.0f + 55.0f;
    static constexpr float kBackToTheCarY = 440.0f + 13.0f;
    const char* GetName() override { return "Test : Map return"; }

    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        CarState* car = GMWorld::PlayerCar();
        switch (phase) {
        case kWaitCar:
            if (mode && car && car->GetPhysVehicle() && ++carUpdates >= kSettleUpdates) {
                GiveThePlayerBalances();
                moneyBefore = HudText("/:money");
                couponsBefore = HudText("/:coupon");
                gogpTaken = mode->OnScreenCommandText("gogp");
                phase = kToMap;
            }
            break;
        case kToMap:
            if (GMMap* map = CurrentMap(); map && app->currentModeId == GAME_MODE_MAP && !mode) {
                mapReached = true;
                if (map->mapView.state == kMapViewOpen) {
                    mapOpened = true;
                    phase = kMapOpen;
                }
            }
            break;
        case kMapOpen:
            if (GMMap* map = CurrentMap()) {
                mapCameraCurrent = GetCameraService().GetCurrentCamera() == GetMapCamera();
                topAltitude = std::max(topAltitude, MapAltitude());
                if (!MapCameraMoving() && mapPresented.Reached(kMapPresentedFrames)) {
                    if (const World* world = GetWorldService().GetWorld()) {
                        sectorsHidden = world->drawOffRequest != 0 || world->drawSectors == 0;
                        sectorStreamingStopped = world->streamSectors == 0;
                    }
                    // "Back to the car" is clicked from space.
                    if (MapView() != kGpsViewSpace) {
                        map->OnScreenCommand("zoou");
                        mapPresented = PresentedFramesSince{};
                        break;
                    }
                    closedFromSpace = true;
                    pointerMoved = MovePointer(kBackToTheCarX, kBackToTheCarY);
                    phase = kClickPress;
                }
            }
            break;
        case kClickPress:
            // The pointer's move is read by the frame after it was made.
            InputSyntheticMouseButton(0, true);
            phase = kClickRelease;
            break;
        case kClickRelease:
            InputSyntheticMouseButton(0, false);
            phase = kClicked;
            break;
        case kClicked:
            if (GMMap* map = CurrentMap(); map && map->mapView.state != kMapViewOpen) {
                maofTaken = true;
                closingWaited = map->mapView.state == kMapViewClosing;
                phase = kClosing;
            } else if (++clickUpdates >= kSettleUpdates) {
                phase = kDone;  // the click did not close the map
            }
            break;
        case kClosing:
            if (GMMap* map = CurrentMap()) {
                lastMapState = map->mapView.state;
            }
            if (mode) {
                closedToFreeRide = true;
                phase = kBack;
            }
            break;
        case kBack:
            if (mode && mode->mapReturnRunning) {
                descentSeen = true;
                flagsAfterMap = mode->transitionFlags;
                if (car && Parked(*car)) {
                    parkedDuringDescent = true;
                }
                moviesHiddenDuringDescent = moviesHiddenDuringDescent || MapMoviesHidden();
            } else if (descentSeen && mode && car) {
                phase = kReleased;
            }
            break;
        case kReleased:
            if (++releasedUpdates >= kSettleUpdates) {
                parkedAfterDescent = car && Parked(*car);
                moviesHiddenAfterDescent = MapMoviesHidden();
                modelBoundAgain = car && car->displayModel && PlayerModel() == car->displayModel;
                moneyAfter = HudText("/:money");
                couponsAfter = HudText("/:coupon");
                phase = kDone;
            }
            break;
        default: break;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    static GMMap* CurrentMap() { return dynamic_cast<GMMap*>(GetCurrentGameMode()); }

    // A player known to the record, so that the HUD's listeners write its balances as they attach.
    void GiveThePlayerBalances() {
        CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
        savedPlayerId = record.playerId;
        savedMoney = record.GetMoney();
        savedCoupons = record.GetCoupons();
        balancesGiven = true;
        record.playerId = kBalancesPlayerId;
        record.SetMoney(kBalancesMoney);
        record.SetCoupons(kBalancesCoupons);
    }
    void RestoreThePlayerBalances() const {
        if (!balancesGiven) {
            return;
        }
        CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
        record.SetMoney(savedMoney);
        record.SetCoupons(savedCoupons);
        record.playerId = savedPlayerId;
    }

    static std::string HudText(const char* path) {
        qvFlashHandle hud = GetFlashService().GetPlayerByName("HUD");
        char text[kFlashTextSize] = {};
        qvSysMutexLock lock(GetFlashService().flashLock);
        return hud && qvFlashGetVariable(hud, path, text) ? std::string(text) : std::string("<no HUD>");
    }

    static bool MovePointer(float stageX, float stageY) {
        int32_t w = 0, h = 0;
        WindowGetClientSize(g_qvSys.window, &w, &h);
        return w > 0 && h > 0 &&
               WindowMoveMouse(g_qvSys.window, static_cast<int32_t>(stageX * w / 640.0f),
                               static_cast<int32_t>(stageY * h / 480.0f));
    }

    static int32_t MapView() {
        CCameraGPS* camera = GetMapCamera();
        if (!camera) {
            return -1;
        }
        qvSysMutexLock hold(*camera);
        return camera->View;
    }

    static float MapAltitude() {
        CCameraGPS* camera = GetMapCamera();
        return camera ? camera->GetHeightAboveOrigin() : 0.0f;
    }

    static bool MapCameraMoving() {
        CCameraGPS* camera = GetMapCamera();
        if (!camera) {
            return false;
        }
        qvSysMutexLock hold(*camera);
        return camera->InTransition;
    }

    static const VehicleDisplayModel* PlayerModel() {
        const GServiceCarDisplay* display = GetCarDisplayServicePtr();
        return display ? display->GetPlayerModel() : nullptr;
    }

    // The movies of the HUD's layer carry the map return's bit in their hide masks.
    static bool MapMoviesHidden() {
        FlashMovie* movie = GetFlashService().GetMovie(0, kFreeRideMapMoviesLayer);
        return movie && (movie->hideMask & (1u << kFreeRideMapHideReason)) != 0;
    }

    static bool Parked(CarState& car) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvPhysVehicle* vehicle = car.GetPhysVehicle();
        return vehicle && vehicle->isPaused != 0;
    }

    int32_t updates = 0;
    int32_t carUpdates = 0;
    int32_t releasedUpdates = 0;
    Phase phase = kWaitCar;
    bool gogpTaken = false;
    bool mapReached = false;
    bool mapOpened = false;
    bool mapCameraCurrent = false;
    float topAltitude = 0.0f;
    bool sectorsHidden = false;
    bool sectorStreamingStopped = false;
    bool maofTaken = false;
    bool closingWaited = false;
    bool closedFromSpace = false;
    bool pointerMoved = false;
    int32_t clickUpdates = 0;
    bool closedToFreeRide = false;
    int32_t lastMapState = -1;
    PresentedFramesSince mapPresented;
    bool descentSeen = false;
    uint32_t flagsAfterMap = 0;
    bool parkedDuringDescent = false;
    bool parkedAfterDescent = true;
    bool moviesHiddenDuringDescent = false;
    bool moviesHiddenAfterDescent = true;
    bool modelBoundAgain = false;
    static constexpr int32_t kBalancesPlayerId = 7;
    static constexpr int32_t kBalancesMoney = 1234567;
    static constexpr int32_t kBalancesCoupons = 3;
    bool balancesGiven = false;
    int32_t savedPlayerId = -1;
    int32_t savedMoney = 0;
    int32_t savedCoupons = 0;
    std::string moneyBefore, couponsBefore, moneyAfter, couponsAfter;
};

class MapReturnGame : public GGameApplication {
public:
    MapReturnGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    MapReturnService watching;
};

TEST_F(RunningFreeRideSpotsTest, BackFromTheMapTheCarWaitsForTheDescent) {
    MapReturnGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    game.watching.RestoreThePlayerBalances();
    ASSERT_FALSE(game.StartFailed());
    const MapReturnService& seen = game.watching;
    EXPECT_TRUE(seen.gogpTaken);
    // The HUD shows the player's balances before the map and again once back.
    EXPECT_NE(seen.moneyBefore.find("1,234,567"), std::string::npos) << seen.moneyBefore;
    EXPECT_EQ(seen.couponsBefore, "3");
    ASSERT_TRUE(seen.mapReached) << "\"gogp\" did not lead to MAP";
    ASSERT_TRUE(seen.mapOpened) << "the map view never opened over the map's movie";
    EXPECT_TRUE(seen.mapCameraCurrent) << "the map camera is not the current camera on the map";
    EXPECT_GT(seen.topAltitude, kMapSectorBand) << "the map camera did not rise above the sectors' band";
    EXPECT_TRUE(seen.sectorsHidden) << "the island view still draws the sectors";
    EXPECT_TRUE(seen.sectorStreamingStopped) << "the island view still streams the sectors";
    EXPECT_TRUE(seen.closedFromSpace) << "space was not reached";
    EXPECT_TRUE(seen.pointerMoved);
    EXPECT_TRUE(seen.maofTaken) << "a click on \"Back to the car\" did not close the map";
    EXPECT_TRUE(seen.closingWaited) << "\"maof\" did not start the close that waits for the world around the car";
    EXPECT_TRUE(seen.closedToFreeRide) << "closing the map did not go back to FREE RIDE; the map view's state "
                                       << seen.lastMapState;
    ASSERT_TRUE(seen.descentSeen) << "FREE RIDE came back without the descent";
    // The flag word of a return from the map, its warm-up bit (0x1) spent by then.
    EXPECT_EQ(seen.flagsAfterMap, kFreeRideFlagsAfterMap & ~1u);
    EXPECT_TRUE(seen.parkedDuringDescent) << "the car was not parked during the descent";
    EXPECT_EQ(seen.phase, MapReturnService::kDone);
    EXPECT_FALSE(seen.parkedAfterDescent) << "the car stays parked after the descent";
    EXPECT_TRUE(seen.moviesHiddenDuringDescent) << "the movies showed while the camera came down";
    EXPECT_FALSE(seen.moviesHiddenAfterDescent) << "the movies stay hidden after the descent";
    // Back in free ride the car's model reflects the world again.
    EXPECT_TRUE(seen.modelBoundAgain) << "back in free ride the car's model is not the player's";
    EXPECT_EQ(seen.moneyAfter, seen.moneyBefore) << "back from the map the HUD lost the player's money";
    EXPECT_EQ(seen.couponsAfter, "3") << "back from the map the HUD lost the player's coupons";
}

}  // namespace spot_panel

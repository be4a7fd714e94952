// FREE RIDE's spot panel in the running game on the sample island. First the player's car is put down
// beside the shop girl on the loop road: she becomes the current passenger mission, "goch" starts it
// and "acex" ends it; there F6 opens the in-game menu's players page and F5 its driving page; the car
// goes back to its start. Then it is put down in the car dealer's spot; the spot's mesh makes it the
// mechanics' target and the HUD's panel "/HUD/enter"
// shows with the spot's mode and type names. The screen commands then toggle the join notice ("noch")
// and enter the spot ("gosh"): FREE RIDE quits with SHOP (4) as the next mode. The GPS objective record
// 2, set at the dealer's spot before the car goes there, turns the minimap's track on with the distance
// left; in the spot (within 60 m of it) the distance is 0 and the arrow empty.
// "gogp" leaves for the map; coming back, FREE RIDE keeps the car parked until the camera's descent to
// it has ended, then hands it back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/GGameApplication.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "hud/MngInGameMenu.h"
#include "input/InputSynthetic.h"
#include "modes/GMFreeRide.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/GpsObjectiveTable.h"
#include "world/World.h"

#include "RunningGameFixture.h"

namespace spot_panel {

constexpr int32_t kUpdatesAtMost = 3000;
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
    float closedAfter = -1.0f;
    bool drivingOpened = false;
    int32_t levelAfterNext = -1;
    int32_t carLevel = -1;
    int32_t carLevels = -1;
};

class SpotPanelService : public GService {
public:
    enum Phase {
        kWaitCar, kMission, kPlayersPage, kDrivingPage, kBackToStart, kObjective, kInside, kPanel, kJoin, kEnter, kDone
    };
    const char* GetName() override { return "Test : Spot panel"; }

    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        CarState* car = GMWorld::PlayerCar();
        const float frame = GetTimer().frameTime;
        switch (phase) {
        case kWaitCar:
            if (mode && car && car->GetPhysVehicle() && ++carUpdates >= kSettleUpdates) {
                const qvMathVec origin = CWorldPosTracker::GetOrigin();
                const qvMathVec& at = *car->GetPosition();
                startAt = qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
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
                PutDownAt(*car, startAt);
                phase = kBackToStart;
            }
            break;
        case kPlayersPage:
            StepPress();
            inMenu += frame;
            if (mode->inGameMenu.state == kMenuOpen && mode->inGameMenu.page == kMenuPagePlayers && !menu.opened) {
                menu.opened = true;
                menu.openedAfter = inMenu;
            }
            if (menu.opened && !menu.read && inMenu > menu.openedAfter + kMenuSettle) {
                ReadPlayersPage(menu);
            }
            if (menu.read && mode->inGameMenu.state == kMenuClosed) {
                menu.closedAfter = inMenu - menu.openedAfter;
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
                PutDownAt(*car, startAt);
                carUpdates = 0;
                phase = kBackToStart;
            }
            break;
        case kBackToStart:
            if (++carUpdates >= kSettleUpdates) {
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
            sinceObjective += frame;
            if (sinceObjective > kGpsSettled) {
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
                phase = kEnter;
            }
            break;
        case kEnter:
            mode->OnScreenCommandText("gosh");
            quitRequested = mode->quitRequested;
            nextMode = app->currentModeId;
            previousMode = app->previousModeId;
            phase = kDone;
            break;
        default: break;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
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

    // The car put down just above a world point, heading along the world's axes.
    static void PutDownAt(CarState& car, const qvMathVec& at) {
        qvMathMatrix m = CarIdentityMatrix();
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
    int32_t carUpdates = 0;
    int32_t pressedKey = -1;
    int32_t pressUpdates = 0;
    float inMenu = 0.0f;
    MenuRead menu;
    qvMathVec startAt{};
    float inMission = 0.0f;
    MissionRead mission;
    Phase phase = kWaitCar;
    bool putDown = false;
    bool targetSeen = false;
    float inSpot = 0.0f;
    float sinceObjective = 0.0f;
    bool spotsMenuReady = false;
    float straightDistance = -1.0f;
    GpsRead away;
    GpsRead there;
    float shownAfter = -1.0f;
    HudRead shown;
    int32_t joinOn = -1;
    int32_t joinOff = -1;
    bool quitRequested = false;
    bool spotsListOpens = false;
    int32_t nextMode = -1;
    int32_t previousMode = -1;
};

class SpotPanelGame : public GGameApplication {
public:
    SpotPanelGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    SpotPanelService watching;
};

using RunningFreeRideSpotsTest = SampleGameFixture;

TEST_F(RunningFreeRideSpotsTest, TheDealersSpotShowsItsPanelAndGoshEntersIt) {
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
    EXPECT_TRUE(seen.quitRequested) << "\"gosh\" did not leave FREE RIDE";
    EXPECT_EQ(seen.nextMode, GAME_MODE_SHOP);
    EXPECT_EQ(seen.previousMode, GAME_MODE_FREERIDE);
}

// Free ride, then the map ("gogp"), then free ride again: the descent parks the car, its end frees it.
class MapReturnService : public GService {
public:
    enum Phase { kWaitCar, kToMap, kBack, kReleased, kDone };
    const char* GetName() override { return "Test : Map return"; }

    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        CarState* car = GMWorld::PlayerCar();
        switch (phase) {
        case kWaitCar:
            if (mode && car && car->GetPhysVehicle() && ++carUpdates >= kSettleUpdates) {
                gogpTaken = mode->OnScreenCommandText("gogp");
                phase = kToMap;
            }
            break;
        case kToMap:
            if (app->currentModeId == GAME_MODE_MAP && !mode) {
                mapReached = true;
                app->SetNextGameMode(GAME_MODE_FREERIDE);
                if (GameMode* map = GetCurrentGameMode()) {
                    map->RequestQuit();
                }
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
                phase = kDone;
            }
            break;
        default: break;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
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
    bool descentSeen = false;
    uint32_t flagsAfterMap = 0;
    bool parkedDuringDescent = false;
    bool parkedAfterDescent = true;
    bool moviesHiddenDuringDescent = false;
    bool moviesHiddenAfterDescent = true;
    bool modelBoundAgain = false;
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
    ASSERT_FALSE(game.StartFailed());
    const MapReturnService& seen = game.watching;
    EXPECT_TRUE(seen.gogpTaken);
    ASSERT_TRUE(seen.mapReached) << "\"gogp\" did not lead to MAP";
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
}

}  // namespace spot_panel

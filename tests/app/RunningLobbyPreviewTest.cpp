// The player's way into a challenge in the running game: from FREE RIDE the car is put down in the island's time
// attack spot TIME_01, whose panel shows; "gosh" enters the spot, which runs the LOBBY on that spot's challenge. Its
// "chou", the spot's discovered mark cleared, brings the player back to FREE RIDE with the car where the lobby put it;
// entered again, the LOBBY previews the route: the mission gives the lobby its checkpoints along the loop road (a
// test service hands it two of its own when it has none). The lobby plans its route and its camera waits at the eye,
// looking along the way the route leaves its start, with the world streaming around it; once the race is ready the
// camera flies towards the start and the streaming position follows. The lobby movie "CHALLENG" shows the challenge
// as a solo time attack. Its "goch" then enters the spot again, which from the lobby runs MISSION with the request
// naming TIME_01. While it previews, the player's car stands on the start grid behind the mission's car park; the
// challenges' pack the lobby loaded is still loaded in MISSION, and was unloaded when "chou" left for FREE RIDE.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "challenge/ChallengePack.h"
#include "challenge/CurrentChallenge.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "flash/CLobbyRoutePreview.h"
#include "frame/GApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMFreeRide.h"
#include "flash/TracRoad.h"
#include "hud/MngMap.h"
#include "modes/GMLobby.h"
#include "p2p/CP2PGameService.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "cars/CarState.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "player/CDiscoveredSpots.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 4000;
constexpr int32_t kWaitingUpdates = 20;  // the race is not ready yet
constexpr int32_t kSettleUpdates = 30;   // the car's first updates in FREE RIDE
constexpr float kDropHeight = 1.5f;      // the car is put down this far above the spot
constexpr const char* kSpotName = "TIME_01";
const qvMathVec kCarPark{8700.0f, 4.0f, 7980.0f, 1.0f};  // TIME_01's, heading west
// The loop's south side (z 8000) westwards, then its west side (x 8300) northwards.
const qvMathVec kFirst{8900.0f, 4.0f, 8000.0f, 1.0f};
const qvMathVec kSecond{8300.0f, 4.0f, 8500.0f, 1.0f};

float Distance2D(const qvMathVec& a, const qvMathVec& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

class LobbyWatchingService : public GService {
public:
    const char* GetName() override { return "Test : Lobby preview"; }

    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        if (visits < 2) {
            FreeRide();
        }
        auto* lobby = dynamic_cast<GMLobby*>(GetCurrentGameMode());
        if (lobby && visits == 1) {
            FirstVisit(*lobby);
            return;
        }
        if (lobby && visits == 2) {
            WatchCar(*lobby);
            WatchScreen(*lobby);
        }
        if (lobby && given == 0) {
            lobbySpot = lobby->hasChallengeSpot ? lobby->challengeSpot.id : 0;
            if (lobby->route.checkpoints.empty()) {
                lobby->route.checkpoints = {kFirst, kSecond};
            }
            first = lobby->route.checkpoints.front();
            count = static_cast<int32_t>(lobby->route.checkpoints.size());
            given = updates;
        }
        if (lobby && lobby->challengeMovie && shown.empty()) {
            for (const char* path : {"/:IsSolo", "/:IsOnline", "/:SpotName", "/:GameMode", "/:NbGames",
                                     "/:IsTrackPreview", "/:GoldReward", "/:WhatSpotType", "/:WhatSpot", "/:WhatCup",
                                     "/:empty_array", "/:FamilyLocked"}) {
                char text[kFlashTextSize] = {};
                shown.push_back(qvFlashGetVariable(lobby->challengeMovie, path, text) ? text : "<none>");
            }
            CP2PGameService& p2p = GetP2PGameService();
            qvSysMutexLock hold(p2p);
            sessionGameName = p2p.GetSessionGameName();
            spotSession = p2p.GetSpotSession();
        }
        // The physics step moves the current camera (the lobby's) under its lock.
        qvSysMutexLock hold(GetPhysicsService().lock);
        const GServiceWorld& world = GetWorldService();
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (given > 0 && updates == given + kWaitingUpdates) {
            hasCamera = camera != nullptr;
            if (camera && world.streamingPosition) {
                waitingEye = camera->Eye;
                waitingLook = {camera->Target.x - camera->Eye.x, camera->Target.y - camera->Eye.y,
                               camera->Target.z - camera->Eye.z, 0.0f};
                streamingAtEye = Distance2D(*world.streamingPosition, camera->Eye) < 0.01f;
                const std::vector<uint32_t>& flags = lobby->route.checkpointFlags;
                currentFirst = !flags.empty() && (flags[0] & kLobbyCheckpointCurrent);
                nearPlane = camera->NearPlane;
                farPlane = camera->FarPlane;
            }
            lobby->route.networkGameReady = lobby->route.raceReady = true;
        }
        // Flying: once the camera has come a unit nearer the start (however long the frames take), the
        // challenge is started.
        if (lobby && given > 0 && !flown && updates > given + kWaitingUpdates && camera && world.streamingPosition &&
            Distance2D(camera->Eye, first) < Distance2D(waitingEye, first) - 1.0f) {
            streamingFollows = Distance2D(*world.streamingPosition, camera->Eye) < 0.01f;
            flown = true;
            gochTaken = lobby->screen.OnScreenCommand("goch", lobby->challengeMovie);
            lobbyQuits = lobby->quitRequested;
            nextMode = app->currentModeId;
            const CurrentChallenge& current = GetCurrentChallenge();
            requestName = current.description.name;
            requestSource = current.description.source;
        }
        if (flown && !lobby && GetCurrentGameMode() && app->currentModeId == GAME_MODE_MISSION) {
            missionRan = true;
            packInMission = GetChallengePack().IsLoaded();
            done = true;
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // FREE RIDE: once the car has settled (back from the lobby: where it stands, then) it is put down in
    // the spot; the spot's panel shows and "gosh" enters it.
    void FreeRide() {
        // The mode running, not one that is leaving for the next.
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentGameMode());
        CarState* car = GMWorld::PlayerCar();
        if (!mode || GetApplication()->currentModeId != GAME_MODE_FREERIDE || !car || !car->GetPhysVehicle()) {
            carUpdates = 0;
            return;
        }
        const CSpot* spot = CSpotTable::FindByName(kSpotName);
        if (!putDown && spot && ++carUpdates >= kSettleUpdates) {
            if (visits == 1) {
                const qvMathVec origin = CWorldPosTracker::GetOrigin();
                const qvMathVec& at = *car->GetPosition();
                backAt = qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
                backInFreeRide = true;
                packInFreeRide = GetChallengePack().IsLoaded();
            }
            qvMathMatrix m = CarIdentityMatrix();
            m.row[3] = qvMathVec{spot->position.x, spot->position.y + kDropHeight, spot->position.z, 1.0f};
            car->GetPhysVehicle()->SetTransformLocked(m, 1);  // world coordinates
            putDown = true;
        }
        if (putDown && mode->spotPanelShown && mode->nearbySpot == spot) {
            panelShown = true;
            mode->OnScreenCommandText("gosh");
            currentSpot = CSpotTable::GetCurrentIndex();
            spotIndex = CSpotTable::FindIndex(spot->id);
            ++visits;
            putDown = false;
            carUpdates = 0;
        }
    }

    // The lobby's managers, its map, the route's length and the spot's picture; the map's commands once.
    void WatchScreen(GMLobby& lobby) {
        if (managers.empty()) {
            for (MngBase* m = lobby.firstManager; m; m = m->next) {
                managers.push_back(m->GetName());
            }
        }
        mapPublished = mapPublished || (MngMapInstance() == &lobby.map && lobby.map.GetPage() == kMapPageLobby);
        if (lobby.challengeMovie && distance.empty()) {
            char text[kFlashTextSize] = {};
            distance = qvFlashGetVariable(lobby.challengeMovie, "/:Distance", text) ? text : "<none>";
            routeLength = lobby.routeLength;
            imperial = GetPlayerDataService().options.units == kUnitsImperial;
        }
        if (lobby.challengeMovie && !mapCommands) {
            mapCommands = true;
            mapTaken = lobby.screen.OnScreenCommand("maon", lobby.challengeMovie) &&
                       lobby.screen.OnScreenCommand("zoou", lobby.challengeMovie);
            mapShownThenZoom = lobby.map.IsShown() ? lobby.map.GetZoom() : -1;
            mapTaken = mapTaken && lobby.screen.OnScreenCommand("maof", lobby.challengeMovie);
            mapOff = !lobby.map.IsShown();
        }
        if (lobby.picture && lobby.pictureFromScreen && lobby.pictureHooked) {
            char text[kFlashTextSize] = {};
            pictureShown = lobby.challengeMovie && qvFlashGetVariable(lobby.challengeMovie, "/:InfosLoaded", text) &&
                           std::string(text) == "1";
        }
    }

    // The lobby's car park, and where the car stands once it has been placed twice there.
    void WatchCar(const GMLobby& lobby) {
        packInLobby = packInLobby || GetChallengePack().IsLoaded();
        lobbyHasCarPark = lobby.hasCarPark;
        const CarState* car = GMWorld::PlayerCar();
        if (placed || lobby.placements < 2 || !car || !car->GetPhysVehicle()) {
            return;
        }
        qvMathMatrix m = CarIdentityMatrix();
        qvPhysVehicle::GetWorldMatrix(car->GetPhysVehicle(), m);
        carAt = m.row[3];
        carForward = m.row[2];
        placed = true;
    }

    // The first visit of the lobby: once its movie shows the challenge, the spot's discovered mark is
    // cleared and "chou" leaves.
    void FirstVisit(GMLobby& lobby) {
        if (!lobby.challengeMovie || chouTaken) {
            return;
        }
        GServicePlayerData& data = GetPlayerDataService();
        {
            qvSysMutexLock hold(data.lock);
            data.GetPlayer()->GetDiscoveredSpots()->ClearAll();
        }
        chouTaken = lobby.screen.OnScreenCommand("chou", lobby.challengeMovie);
        chouNext = GetApplication()->currentModeId;
    }

    int32_t updates = 0;
    int32_t carUpdates = 0;
    bool putDown = false;
    bool panelShown = false;
    int32_t visits = 0;  // of the lobby
    bool chouTaken = false;
    int32_t chouNext = -1;
    bool backInFreeRide = false;
    qvMathVec backAt{};  // the car back in FREE RIDE
    int32_t currentSpot = -1;  // the world's current spot once "gosh" has entered the spot
    int32_t spotIndex = -2;    // TIME_01's in the spot table
    uint64_t lobbySpot = 0;    // the lobby's challenge spot
    bool flown = false;
    bool gochTaken = false;
    bool lobbyQuits = false;
    int32_t nextMode = -1;
    std::string requestName;
    int32_t requestSource = -1;
    bool missionRan = false;
    bool packInLobby = false;
    bool packInFreeRide = true;
    bool packInMission = false;
    bool lobbyHasCarPark = false;
    bool placed = false;
    qvMathVec carAt{};
    qvMathVec carForward{};
    int32_t given = 0;
    int32_t count = 0;     // the checkpoints of the route
    qvMathVec first{};     // the route's start
    bool hasCamera = false;
    bool streamingAtEye = false;
    bool streamingFollows = false;
    bool currentFirst = false;
    bool done = false;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    qvMathVec waitingEye{};
    qvMathVec waitingLook{};
    std::vector<std::string> shown;  // what "CHALLENG" showed of the challenge
    std::string sessionGameName;     // the peer-to-peer service's, once the challenge showed
    uint64_t spotSession = 0;
    std::vector<std::string> managers;  // the lobby's, in chain order
    bool mapPublished = false;
    bool mapCommands = false;
    bool mapTaken = false;
    int32_t mapShownThenZoom = -1;
    bool mapOff = false;
    std::string distance;
    float routeLength = 0.0f;
    bool imperial = false;  // the player's units
    bool pictureShown = false;
};

class LobbyGame : public GGameApplication {
public:
    LobbyGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    LobbyWatchingService watching;
};

using RunningLobbyPreviewTest = SampleGameFixture;

TEST_F(RunningLobbyPreviewTest, FromTheSpotTheLobbyPreviewsTheRouteThenGochRunsMission) {
    GetCurrentChallenge().Reset();
    LobbyGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    GetCurrentChallenge().Reset();
    ASSERT_FALSE(game.StartFailed());
    const LobbyWatchingService& seen = game.watching;
    ASSERT_TRUE(seen.panelShown) << "no car, no spot " << kSpotName << " or its panel never showed";
    EXPECT_EQ(seen.currentSpot, seen.spotIndex) << "entering the spot did not make it the world's current spot";
    // "chou" from the first visit: FREE RIDE again, the car where the lobby left it, on the start grid beside the
    // car park (or, once the car's recovery has found it off the road, on the road beside it).
    EXPECT_TRUE(seen.chouTaken);
    EXPECT_EQ(seen.chouNext, GAME_MODE_FREERIDE);
    ASSERT_TRUE(seen.backInFreeRide) << "the car never came back in FREE RIDE";
    EXPECT_LT(Distance2D(seen.backAt, kCarPark), 16.0f) << seen.backAt.x << " " << seen.backAt.z;
    ASSERT_EQ(seen.visits, 2) << "the spot was not entered again";
    ASSERT_GT(seen.given, 0) << "the lobby never ran";
    EXPECT_EQ(seen.lobbySpot, CSpot::MakeId(kSpotName)) << "the lobby's challenge spot";
    // The route is the mission's: its five checkpoints in index order from the start on the south side.
    EXPECT_EQ(seen.count, 5);
    EXPECT_NEAR(seen.first.x, 8700.0f, 0.5f);
    EXPECT_NEAR(seen.first.z, 7995.0f, 0.5f);
    ASSERT_TRUE(seen.hasCamera) << "no current camera in the lobby";
    EXPECT_TRUE(seen.currentFirst) << "checkpoint 1 is not the current one";
    EXPECT_TRUE(seen.streamingAtEye) << "the world does not stream around the waiting camera";
    EXPECT_FLOAT_EQ(seen.nearPlane, kLobbyNearPlane);
    EXPECT_FLOAT_EQ(seen.farPlane, kLobbyFarPlane);
    // The route leaves its start along the loop's south side, along x: the camera looks that way (or
    // half a turn round when that faces away from its flight).
    EXPECT_NEAR(std::fabs(seen.waitingLook.x), 1.0f, 1e-3f);
    EXPECT_NEAR(seen.waitingLook.z, 0.0f, 1e-3f);
    // Flying: nearer the start than while waiting, the streaming position with it.
    ASSERT_TRUE(seen.flown) << "the camera never flew towards the start";
    EXPECT_TRUE(seen.streamingFollows) << "the world does not stream around the flying camera";
    // The lobby's movie: solo, offline, the mission's name, the time attack's text, no game count, the
    // route view, the reward, the type's and the game type's labels, no cup.
    // The game list's empty text and the family lock cleared.
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"1", "0", "Loop Sprint", "Time attack", "--", "1", "20000",
                                                    "solo", "timeAttack", "4", "No game found", "0"}));
    // The lobby's games would be announced under the challenge spot: its id, its bytes as the game name.
    EXPECT_EQ(seen.sessionGameName, kSpotName);
    EXPECT_EQ(seen.spotSession, CSpot::MakeId(kSpotName));
    // "goch": the spot entered again from the lobby names its challenge and runs MISSION.
    EXPECT_TRUE(seen.gochTaken);
    EXPECT_TRUE(seen.lobbyQuits) << "the lobby was not told to leave";
    EXPECT_EQ(seen.nextMode, GAME_MODE_MISSION);
    EXPECT_EQ(seen.requestName, kSpotName);
    EXPECT_EQ(seen.requestSource, kChallengeSourceMissionFile);
    EXPECT_TRUE(seen.missionRan) << "MISSION never ran";
    // The challenges' pack: loaded by the lobby, kept for MISSION, unloaded when the lobby left for FREE RIDE.
    EXPECT_TRUE(seen.packInLobby);
    EXPECT_TRUE(seen.packInMission) << "the pack did not stay loaded for MISSION";
    EXPECT_FALSE(seen.packInFreeRide) << "the pack stayed loaded after the lobby left for FREE RIDE";
    // The player's car on the grid's first place: 2.25 m beside the car park, facing west as it does.
    EXPECT_TRUE(seen.lobbyHasCarPark) << "the mission's car park of kind 1 was not made from the pack";
    ASSERT_TRUE(seen.placed) << "the car was never placed at the car park";
    EXPECT_NEAR(Distance2D(seen.carAt, kCarPark), 2.25f, 0.5f);
    EXPECT_LT(seen.carForward.x, -0.9f);
    // The managers in chain order after the movie's layer; the map published on its lobby page, taking
    // "maon", "zoou" (one view farther) and "maof".
    EXPECT_EQ(seen.managers, (std::vector<std::string>{"Flash", "MngLogoDisplay", "Lobby", "MngMap", "Spots",
                                                       "TracRoad", "MngCamGPS", "NoName"}));
    EXPECT_TRUE(seen.mapPublished);
    EXPECT_TRUE(seen.mapTaken);
    EXPECT_EQ(seen.mapShownThenZoom, kMapZoomNearest - 1);
    EXPECT_TRUE(seen.mapOff);
    // The route along the loop road through the five gates: its length planned on the roads, in the player's
    // units.
    EXPECT_GT(seen.routeLength, 1.0f);
    char expected[32];
    if (seen.imperial) {
        snprintf(expected, sizeof expected, "%.1f mi", seen.routeLength * kTracRoadKmToMiles);
    } else {
        snprintf(expected, sizeof expected, "%.1f km", seen.routeLength);
    }
    EXPECT_EQ(seen.distance, expected);
    // The spot's own picture (its map screen) is drawn over "spotname/picture".
    EXPECT_TRUE(seen.pictureShown) << "the spot's picture never showed";
}

}  // namespace

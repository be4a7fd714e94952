// The lobby mode's small hooks, its browser's and its own commands, and its entry fee by the player's level.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/GSCamera.h"
#include "challenge/ChallengePack.h"
#include "challenge/CurrentChallenge.h"
#include "flash/CLobbyRoutePreview.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "modes/GMLobby.h"
#include "online/LobbySwitches.h"
#include "p2p/CP2PGameService.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"
#include "player/CDiscoveredSpots.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// The lobby's hooks: only menu action 15 goes to its own handler; a request raises the flag and
// starts the counter over; the preview shown is the one given or the lobby's default.
TEST(LobbyHooks, TheOwnMenuActionTheRequestAndThePreviewShown) {
    class CountingLobby : public GMLobby {
    public:
        void OnOwnMenuAction() override { ++handled; }
        int32_t handled = 0;
    };
    CountingLobby lobby;
    for (int32_t action : {0, 14, 16, -15, 255}) {
        EXPECT_FALSE(lobby.OnMenuAction(action)) << action;
    }
    EXPECT_EQ(lobby.handled, 0);
    EXPECT_TRUE(lobby.OnMenuAction(15));
    EXPECT_EQ(lobby.handled, 1);

    lobby.requestCount = 7;
    lobby.RaiseRequest();
    EXPECT_TRUE(lobby.requested);
    EXPECT_EQ(lobby.requestCount, 0);

    CLobbyRoutePreview own{&lobby.route}, other{&lobby.route};
    lobby.defaultPreview = &own;
    lobby.SetPreview(&other);
    EXPECT_EQ(lobby.preview, &other);
    lobby.SetPreview(nullptr);
    EXPECT_EQ(lobby.preview, &own);
}

class LobbyApplication : public GApplication {
public:
    LobbyApplication() : GApplication(GApplicationDesc{}) { currentModeId = GAME_MODE_LOBBY; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// What the spot entry asked of the services above it.
struct EntryRecord {
    std::string mission;
    int32_t kind = -1;
    uint32_t number = 0;
    int32_t leaves = 0;
};
EntryRecord g_entry;

// The island's challenge spot and a house in the spot table; the spot entry's hooks record the mission
// request and the mode asked to leave. Everything is put back afterwards.
class LobbyCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<SpotSpec> specs(3);
        specs[0].name = specs[0].bankName = "HOUSE_1";
        specs[0].type = 0;
        specs[1].name = specs[1].bankName = "TIME_01";
        specs[1].type = kSpotChallenge;
        specs[1].x = 8760.0f;
        specs[1].z = 8040.0f;
        specs[2].name = specs[2].bankName = "TIME_09";  // a challenge without a mission file
        specs[2].type = kSpotChallenge;
        ByteBuffer table;
        std::string error;
        ASSERT_TRUE(BuildSpotTable(specs, table, &error)) << error;
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
        kept = GetSpotScreenHooks();
        SpotScreenHooks hooks;
        hooks.setMissionRequest = [](const char* name, int32_t kind, uint32_t number) {
            g_entry.mission = name;
            g_entry.kind = kind;
            g_entry.number = number;
        };
        hooks.leaveCurrentMode = [] { ++g_entry.leaves; };
        SetSpotScreenHooks(hooks);
        g_entry = EntryRecord{};
        GetLobbySwitches() = LobbySwitches{};
        GetCurrentChallenge().Reset();
    }
    void TearDown() override {
        SetSpotScreenHooks(kept);
        CSpotTable::Clear();
        GetLobbySwitches() = LobbySwitches{};
        GetCurrentChallenge().Reset();
        GetPlayerDataService().GetPlayer()->GetDiscoveredSpots()->ClearAll();
        GetChallengePack().Unload();
    }
    static int32_t IndexOf(const char* name) { return CSpotTable::FindIndex(CSpot::MakeId(name)); }
    SpotScreenHooks kept;
};

// From an ordinary lobby "goch" and "gosp" enter the challenge spot again: the spot entry names its
// challenge and, the lobby answering that no session runs, asks for MISSION and tells the lobby to leave.
// Without a challenge spot nothing is entered.
TEST_F(LobbyCommandsTest, GochEntersTheChallengeSpotWhichRunsMission) {
    for (const char* command : {"goch", "gosp"}) {
        SCOPED_TRACE(command);
        g_entry = EntryRecord{};
        LobbyApplication app;
        GMLobby lobby;
        CSpotTable::SetCurrentIndex(IndexOf("TIME_01"));
        lobby.Enter();
        ASSERT_TRUE(lobby.hasChallengeSpot);
        EXPECT_EQ(GetSpotScreenHooks().onlineLobbyState, &GMLobby::OnlineLobbyState);
        EXPECT_TRUE(lobby.browser.Message(FlashCode(command), ""));
        EXPECT_EQ(app.currentModeId, GAME_MODE_MISSION);
        EXPECT_EQ(g_entry.mission, "TIME_01");
        EXPECT_EQ(g_entry.kind, 3);
        EXPECT_EQ(g_entry.number, 0x1020304u);
        EXPECT_EQ(g_entry.leaves, 1);
    }
    g_entry = EntryRecord{};
    LobbyApplication app;
    GMLobby lobby;
    CSpotTable::SetCurrentIndex(-1);
    lobby.Enter();
    EXPECT_FALSE(lobby.hasChallengeSpot);
    EXPECT_TRUE(lobby.browser.Message(FlashCode4("goch"), ""));
    EXPECT_EQ(app.currentModeId, GAME_MODE_LOBBY);
    EXPECT_EQ(g_entry.leaves, 0);
}

// The map's choice: the challenge spot again only brings the players view; another spot becomes the challenge
// spot and the world's current spot, the request names its mission (here without a file: nothing is read, no car
// park) and launching waits 5000 ms. No choice only changes the state. The spot selection of the running map
// makes the choice and tells the lobby.
TEST_F(LobbyCommandsTest, AMapChoiceChangesTheChallengeAndBlocksLaunching) {
    LobbyApplication app;
    GMLobby lobby;
    CSpotTable::SetCurrentIndex(IndexOf("TIME_01"));
    lobby.Enter();
    ASSERT_TRUE(lobby.hasChallengeSpot);
    EXPECT_FALSE(lobby.spots.Select(&lobby.challengeSpot)) << "chosen without a running map";
    lobby.map.Enter();
    const CSpot same = lobby.challengeSpot;
    ASSERT_TRUE(lobby.spots.Select(&same));
    EXPECT_EQ(lobby.map.GetSelectedSpot(), &same);
    EXPECT_EQ(lobby.states.GetState(), kLobbyStatePlayersView);
    EXPECT_TRUE(lobby.launchAllowed);
    EXPECT_EQ(lobby.challengeSpot.id, CSpot::MakeId("TIME_01"));
    lobby.states.SetState(kLobbyStateTrackPreview);
    lobby.map.SetSelectedSpot(nullptr);
    lobby.OnMapSpotSelected();
    EXPECT_EQ(lobby.states.GetState(), kLobbyStatePlayersView);
    EXPECT_TRUE(lobby.launchAllowed);

    lobby.states.SetState(kLobbyStateTrackPreview);
    const CSpot other = *CSpotTable::GetRecord(IndexOf("TIME_09"));
    const uint32_t before = qvSysTickCount();
    ASSERT_TRUE(lobby.spots.Select(&other));
    EXPECT_EQ(lobby.states.GetState(), kLobbyStatePlayersView);
    EXPECT_EQ(lobby.challengeSpot.id, other.id);
    EXPECT_EQ(CSpotTable::GetCurrentIndex(), IndexOf("TIME_09"));
    EXPECT_STREQ(GetCurrentChallenge().description.name, "TIME_09");
    EXPECT_EQ(GetCurrentChallenge().description.source, kChallengeSourceMissionFile);
    EXPECT_FALSE(lobby.hasCarPark);
    EXPECT_FALSE(lobby.PlaceLocalCar());
    EXPECT_FALSE(lobby.launchAllowed);
    EXPECT_GE(lobby.launchBlockedUntil - before, kLobbyLaunchBlockMs);
    EXPECT_LE(lobby.launchBlockedUntil - qvSysTickCount(), kLobbyLaunchBlockMs);
    lobby.Update(0.0f, 0.0f);
    EXPECT_FALSE(lobby.launchAllowed) << "the block ended before its 5000 ms";
    lobby.launchBlockedUntil = qvSysTickCount();  // its time has come
    lobby.Update(0.0f, 0.0f);
    EXPECT_TRUE(lobby.launchAllowed);
    EXPECT_EQ(lobby.launchBlockedUntil, 0u);
    lobby.map.Leave();
    EXPECT_EQ(MngMapInstance(), nullptr);
}

// The map's commands: the lobby opens its map's lobby page switched off, where only "maon" is taken; once
// on, "zoin" and "zoou" step the zoom within its views, "maof" switches it off again. "maon" asks the car
// back to its place.
TEST_F(LobbyCommandsTest, TheMapsCommandsWhileTheMapIsShown) {
    LobbyApplication app;
    GMLobby lobby;
    CSpotTable::SetCurrentIndex(IndexOf("TIME_01"));
    lobby.Enter();
    EXPECT_EQ(lobby.map.GetPage(), kMapPageLobby);
    EXPECT_FALSE(lobby.map.IsShown());
    struct Step {
        const char* command;
        bool taken;
        bool shown;
        int32_t zoom;
    };
    const Step steps[] = {
        {"zoin", false, false, kMapZoomNearest}, {"zoou", false, false, kMapZoomNearest},
        {"maon", true, true, kMapZoomNearest},   {"zoin", true, true, kMapZoomNearest},
        {"zoou", true, true, 4},                 {"zoou", true, true, 3},
        {"zoou", true, true, 2},                 {"zoou", true, true, kMapZoomFarthest},
        {"zoou", true, true, kMapZoomFarthest},  {"zoin", true, true, 2},
        {"maof", true, false, 2},                {"zoin", false, false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        lobby.placementRequested = false;
        EXPECT_EQ(lobby.browser.Message(FlashCode(step.command), ""), step.taken);
        EXPECT_EQ(lobby.map.IsShown(), step.shown);
        EXPECT_EQ(lobby.map.GetZoom(), step.zoom);
        EXPECT_EQ(lobby.placementRequested, std::string(step.command) == "maon");
        EXPECT_EQ(app.currentModeId, GAME_MODE_LOBBY);
    }
}

// The "/:WhatPage" labels of the game types, none above 7.
TEST(LobbyPageLabelTest, TheTimeAttackTablesLabels) {
    EXPECT_STREQ(GMLobby::PageLabel(0), "timeAttack");
    EXPECT_STREQ(GMLobby::PageLabel(3), "race");
    EXPECT_EQ(GMLobby::PageLabel(8), nullptr);
    EXPECT_EQ(GMLobby::PageLabel(-1), nullptr);
}

// From the drive-in "goch" runs the custom challenge in MISSION without entering a spot.
TEST_F(LobbyCommandsTest, GochFromTheDriveInRunsTheCustomChallenge) {
    LobbyApplication app;
    GMLobby lobby;
    CSpotTable::SetCurrentIndex(IndexOf("TIME_01"));
    lobby.Enter();
    GetLobbySwitches().fromDriveIn = true;
    EXPECT_TRUE(lobby.browser.Message(FlashCode4("goch"), ""));
    EXPECT_EQ(app.currentModeId, GAME_MODE_MISSION);
    const CurrentChallenge& current = GetCurrentChallenge();
    EXPECT_STREQ(current.description.name, "CUSTOMCHA");
    EXPECT_EQ(current.description.source, 5);
    EXPECT_EQ(current.marker, 0x01020304u);
    EXPECT_TRUE(g_entry.mission.empty()) << "no spot entered";
}

// "chou": to the drive-in when the lobby came from there (a club lobby too); an ordinary lobby on a
// spot the player has visited goes to LIVING and forgets the spot, else to FREE RIDE; a club lobby
// without a home goes the same way. "trai" runs the challenge as a practice run; codes the lobby does
// not know go unanswered, those it passes over are taken.
TEST_F(LobbyCommandsTest, EachCommandLeavesForItsMode) {
    struct Case {
        const char* command;
        bool driveIn;
        int32_t club;
        bool visited;
        bool taken;
        int32_t next;
        bool practice;
        int32_t spotAfter;  // the current spot index after the command (-2: TIME_01's)
    };
    const Case cases[] = {
        {"chou", true, kLobbyOrdinary, true, true, GAME_MODE_DRIVEIN, false, -2},
        {"chou", true, kLobbyClub, false, true, GAME_MODE_DRIVEIN, false, -2},
        {"chou", false, kLobbyOrdinary, true, true, GAME_MODE_LIVING, false, -1},
        {"chou", false, kLobbyOrdinary, false, true, GAME_MODE_FREERIDE, false, -2},
        {"chou", false, kLobbyClub, false, true, GAME_MODE_FREERIDE, false, -2},
        {"trai", false, kLobbyOrdinary, false, true, GAME_MODE_MISSION, true, -2},
        {"vgcd", false, kLobbyOrdinary, false, true, GAME_MODE_LOBBY, false, -2},
        {"noch", false, kLobbyOrdinary, false, true, GAME_MODE_LOBBY, false, -2},
        {"zoin", false, kLobbyOrdinary, false, false, GAME_MODE_LOBBY, false, -2},
        {"hoga", false, kLobbyOrdinary, false, false, GAME_MODE_LOBBY, false, -2},
        {"", false, kLobbyOrdinary, false, false, GAME_MODE_LOBBY, false, -2},
    };
    const int32_t spot = IndexOf("TIME_01");
    CDiscoveredSpots* discovered = GetPlayerDataService().GetPlayer()->GetDiscoveredSpots();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.driveIn ? " drive-in" : "") + " club " + std::to_string(c.club) +
                     (c.visited ? " visited" : ""));
        LobbyApplication app;
        GMLobby lobby;
        CSpotTable::SetCurrentIndex(spot);
        lobby.Enter();
        discovered->ClearAll();
        if (c.visited) {
            discovered->SetFlag(spot, 0);
        }
        lobby.clubKind = c.club;
        lobby.sessionMode = 3;
        GetLobbySwitches() = LobbySwitches{};
        GetLobbySwitches().fromDriveIn = c.driveIn;
        EXPECT_EQ(lobby.browser.Message(FlashCode(c.command), ""), c.taken);
        EXPECT_EQ(app.currentModeId, c.next);
        EXPECT_EQ(lobby.trainingMark, c.practice);
        EXPECT_EQ(GetLobbySwitches().practiceRun, c.practice);
        EXPECT_EQ(lobby.sessionMode, c.practice ? kLobbySessionModeNone : 3);
        EXPECT_EQ(CSpotTable::GetCurrentIndex(), c.spotAfter == -2 ? spot : c.spotAfter);
        if (c.driveIn && std::string(c.command) == "chou") {
            EXPECT_FALSE(GetLobbySwitches().fromDriveIn) << "the drive-in's flag is cleared";
        }
    }
}

// The movie's commands reach the browser through the lobby's screen, the code first, its argument after.
TEST_F(LobbyCommandsTest, TheScreenHandsItsCommandsToTheBrowser) {
    LobbyApplication app;
    GMLobby lobby;
    EXPECT_TRUE(lobby.screen.OnScreenCommand("trai", nullptr));
    EXPECT_EQ(app.currentModeId, GAME_MODE_MISSION);
    EXPECT_FALSE(lobby.screen.OnScreenCommand("zzzz now", nullptr));
    EXPECT_FALSE(lobby.screen.OnScreenCommand(nullptr, nullptr));
}

// The start grid behind a parking place facing -x (its right axis +z): two columns 4.5 apart, each
// place 3.5 further back than the one before.
TEST(LobbyGridTest, PlacesOfSlotsZeroToThree) {
    qvMathMatrix place{{{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f},
                        {100.0f, 4.0f, 200.0f, 1.0f}}};
    const struct {
        int32_t slot;
        float x, z;
    } cases[] = {{0, 100.0f, 197.75f}, {1, 103.5f, 202.25f}, {2, 107.0f, 197.75f}, {3, 110.5f, 202.25f}};
    for (const auto& c : cases) {
        const qvMathMatrix grid = GMLobby::GridPlace(place, c.slot);
        EXPECT_NEAR(grid.row[3].x, c.x, 1e-4f) << c.slot;
        EXPECT_NEAR(grid.row[3].y, 4.0f, 1e-4f) << c.slot;
        EXPECT_NEAR(grid.row[3].z, c.z, 1e-4f) << c.slot;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(grid.row[axis].x, place.row[axis].x) << c.slot;
            EXPECT_EQ(grid.row[axis].z, place.row[axis].z) << c.slot;
        }
    }
}

// A mission without a car park of kind 1 places nothing: the local car stays and the scene stays where it is;
// with one, the scene goes to the car park.
TEST(LobbyCarParkTest, WithoutTheMissionsCarParkNothingIsPlacedOrMoved) {
    GServiceWorld& world = GetWorldService();
    const qvMathMatrix saved = world.referenceFrame;
    const uint8_t accepted = world.acceptPositions;
    world.acceptPositions = 0;  // the streaming position and the world's origin stay as they are
    world.referenceFrame.row[3] = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
    {
        GMLobby lobby;
        EXPECT_FALSE(lobby.PlaceLocalCar());
        EXPECT_FALSE(lobby.PlaceAtSpot());
        EXPECT_EQ(world.referenceFrame.row[3].x, 1.0f);
        EXPECT_EQ(world.referenceFrame.row[3].z, 3.0f);
        lobby.hasCarPark = true;
        lobby.carPark.row[3] = qvMathVec{8700.0f, 4.0f, 7980.0f, 1.0f};
        EXPECT_FALSE(lobby.PlaceLocalCar()) << "placed without a player's car";
        EXPECT_TRUE(lobby.PlaceAtSpot());
        EXPECT_EQ(world.referenceFrame.row[3].x, 8700.0f);
        EXPECT_EQ(world.referenceFrame.row[3].z, 7980.0f);
        lobby.hasCarPark = false;
    }
    world.referenceFrame = saved;
    world.acceptPositions = accepted;
}

// The track preview's view by game type: 0 and 3 the route view; 1 the checkpoint view from a highest index
// of 2 on; any other type the second view.
TEST(LobbyTrackViewTest, TheViewChosenByGameType) {
    const struct {
        int32_t type;
        int32_t highest;
        int32_t view;
    } cases[] = {{0, 4, kTrackViewRoute},      {3, 0, kTrackViewRoute},      {1, 2, kTrackViewCheckpoint},
                 {1, 5, kTrackViewCheckpoint}, {1, 1, kTrackViewSecond},     {1, -1, kTrackViewSecond},
                 {2, 5, kTrackViewSecond},     {7, 5, kTrackViewSecond},     {-1, 5, kTrackViewSecond}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::ChooseTrackView(c.type, c.highest), c.view) << c.type << " " << c.highest;
    }
}

// The checkpoint view's counter from 2 up to the highest index, then 2 again.
TEST(LobbyTrackViewTest, TheCheckpointCounterRunsFromTwoToTheHighestAndStartsOver) {
    int32_t counter = kLobbyCheckpointViewFirst;
    std::vector<int32_t> seen{counter};
    for (int32_t n = 0; n < 6; ++n) {
        counter = LobbyCheckpointView::Next(counter, 4);
        seen.push_back(counter);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4, 2, 3, 4, 2}));
    EXPECT_EQ(LobbyCheckpointView::Next(2, 2), 2);
}

// One view at most runs: showing another stops the one running first; none stops it.
TEST(LobbyTrackViewTest, ShowingAViewStopsTheOneRunning) {
    struct Recorder : TrackPreviewView {
        Recorder(std::string& l, char n) : log(l), name(n) {}
        void Start() override { log += std::string("+") + name; }
        void Step(float) override { log += std::string(".") + name; }
        void Stop() override { log += std::string("-") + name; }
        std::string& log;
        char name;
    };
    std::string log;
    Recorder route(log, 'r'), second(log, 's'), checkpoint(log, 'c');
    GMLobby lobby;
    lobby.views[kTrackViewRoute] = &route;
    lobby.views[kTrackViewSecond] = &second;
    lobby.views[kTrackViewCheckpoint] = &checkpoint;
    lobby.ShowTrackView(kTrackViewRoute);
    lobby.StepTrackView(0.1f);
    lobby.ShowTrackView(kTrackViewCheckpoint);
    lobby.StepTrackView(0.1f);
    lobby.StopTrackView();
    lobby.StepTrackView(0.1f);
    lobby.ShowTrackView(7);  // no such view
    EXPECT_EQ(log, "+r.r-r+c.c-c");
    EXPECT_EQ(lobby.GetTrackView(), kTrackViewNone);
}

// The states: the players view and the spectator view come and go through the state holder; the spectator
// flag follows the spectator view.
TEST(LobbyStatesTest, TheStatesTakeTheirEvents) {
    GMLobby lobby;
    GSCamera& cameras = GetCameraService();
    CCameraBase* before = cameras.GetCurrentCamera();
    lobby.carPlaced = true;
    lobby.orbit.SetHome(qvMathVec{8700.0f, 4.0f, 7977.75f, 1.0f});
    lobby.states.SetState(kLobbyStatePlayersView);
    EXPECT_FALSE(lobby.carPlaced) << "the players view waits for the car's area again";
    EXPECT_EQ(lobby.states.GetState(), kLobbyStatePlayersView);
    // The orbit camera circles the local player's place, turning while the map is off.
    EXPECT_TRUE(lobby.orbit.IsRunning());
    EXPECT_EQ(lobby.orbit.camera.Focus.z, 7977.75f);
    const float yaw = lobby.orbit.camera.Yaw;
    lobby.frameTime = 1.0f;
    lobby.states.Step();
    EXPECT_NEAR(lobby.orbit.camera.Yaw - yaw, kLobbyOrbitTurnRate, 1e-6f);
    lobby.map.SetShown(true);
    lobby.states.Step();
    EXPECT_NEAR(lobby.orbit.camera.Yaw - yaw, kLobbyOrbitTurnRate, 1e-6f) << "the orbit turned under the map";
    lobby.states.SetState(kLobbyStateSpectatorView);
    EXPECT_TRUE(lobby.spectator);
    EXPECT_FALSE(lobby.orbit.IsRunning());
    EXPECT_EQ(cameras.GetCurrentCamera(), before) << "the camera the orbit took over is current again";
    lobby.states.SetState(kLobbyStateTrackPreview);
    EXPECT_FALSE(lobby.spectator);
    EXPECT_EQ(lobby.states.GetPreviousState(), kLobbyStateSpectatorView);
    EXPECT_FALSE(lobby.StateProcess(5, 0, kStateOnInit));
}

TEST(LobbyHoldTest, AHoldRaisesNoneToOneAndAReleaseBringsAnyCountToNone) {
    const struct {
        int32_t count;
        bool hold;
        int32_t after;
    } cases[] = {{0, true, 1}, {1, true, 1}, {3, true, 3}, {0, false, 0}, {1, false, 0}, {3, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::HoldCount(c.count, c.hold), c.after) << c.count << " " << c.hold;
    }
}

// "/:NbGames": "--" without a spot or for a solo challenge, else the spot's share of the density map's
// players, truncated; 0 outside the map or without players.
TEST(LobbyGameCountTest, SoloChallengesShowNoCount) {
    CP2PDensityMap map;
    map.mapCount = 4;
    map.mapPlayers = 10;
    map.map[2] = 255;
    map.map[3] = 128;
    const struct {
        bool hasSpot, solo;
        int32_t index;
        uint32_t players;
        const char* text;
    } cases[] = {{false, false, 2, 10, "--"}, {true, true, 2, 10, "--"},  {true, false, 2, 10, "10"},
                 {true, false, 3, 10, "5"},   {true, false, 4, 10, "0"},  {true, false, -1, 10, "0"},
                 {true, false, 2, 0, "0"},    {true, false, 1, 10, "0"}};
    for (const auto& c : cases) {
        map.mapPlayers = c.players;
        char text[kLobbyGameCountSize] = {};
        GMLobby::GameCountText(text, c.hasSpot, c.solo, c.index, map);
        EXPECT_STREQ(text, c.text) << c.hasSpot << c.solo << " " << c.index << " " << c.players;
    }
}

// The practice run is offered for kind 3 only, and not while a tutorial runs.
TEST(LobbyTrainingTest, KindThreeOutsideATutorial) {
    const struct {
        int32_t kind, tutorial;
        bool shown;
    } cases[] = {{3, kTutorialStateIdle, true}, {3, kTutorialStateDone, true}, {3, 5, false},
                 {0, kTutorialStateIdle, false}, {1, kTutorialStateDone, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::IsTrainingShown(c.kind, c.tutorial), c.shown) << c.kind << " " << c.tutorial;
    }
}

TEST(LobbyEntryFeeTest, ByPlayerLevel) {
    const struct {
        int32_t level, fee;
    } cases[] = {{-1, 0}, {0, 1000}, {1, 2000}, {2, 4000}, {3, 7000}, {4, 10000}, {5, 10000}, {6, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::GetEntryFee(c.level), c.fee) << c.level;
    }
}

}  // namespace

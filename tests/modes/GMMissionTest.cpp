// The mission mode: its grid on the start's road or, without room there, around its start; the exit
// selection; the pause page's answers and the pause hooks of the races that go on behind the menu.

#include <gtest/gtest.h>

#include <cmath>

#include "../roads/RoadTestFixture.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CMissionObject.h"
#include "challenge/CSpeedComponent.h"
#include "challenge/IGEFile.h"
#include "challenge/CurrentChallenge.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "modes/GMMission.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// A start heading +z at (100, 5, 200): side axis +x, forward +z.
qvMathMatrix Start() {
    qvMathMatrix m{};
    m.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[3] = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
    return m;
}

TEST(GMMissionGridTest, TheFallbackGridStaggersTheCarsBehindTheStart) {
    const struct {
        int32_t slot, count;
        float side, back;
    } cases[] = {
        // Four cars: k = 3 - slot; the player 10.5 m back on the right-hand column.
        {0, 4, 2.25f, 10.5f}, {1, 4, -2.25f, 7.0f}, {2, 4, 2.25f, 3.5f}, {3, 4, -2.25f, 0.0f},
        // One car 3 m to the side; two cars either side of the start, not on one spot.
        {0, 1, -3.0f, 0.0f}, {0, 2, -2.25f, 0.0f}, {1, 2, 2.25f, 0.0f},
    };
    for (const auto& c : cases) {
        const qvMathMatrix at = GMMission::FallbackGridSlot(Start(), c.slot, c.count);
        EXPECT_FLOAT_EQ(at.row[3].x, 100.0f + c.side) << c.slot << " of " << c.count;
        EXPECT_FLOAT_EQ(at.row[3].z, 200.0f - c.back) << c.slot << " of " << c.count;
        EXPECT_FLOAT_EQ(at.row[3].y, 5.0f);
        EXPECT_FLOAT_EQ(at.row[2].z, 1.0f) << "the car keeps the start's heading";
    }
}

TEST(GMMissionExitTest, TheExitSelectionNamesTheNextMode) {
    using Flags = GMMission::ExitFlags;
    const struct {
        Flags flags;
        int32_t next;
    } cases[] = {
        {Flags{}, GAME_MODE_FREERIDE},
        {Flags{false, true, false, false, false}, GAME_MODE_DRIVEIN},
        {Flags{true, true, true, true, true}, GAME_MODE_EDITOR},  // the editor's trial run before all
        {Flags{false, false, false, true, false}, GAME_MODE_LOBBY},
        {Flags{false, false, false, false, true}, GAME_MODE_LOBBY},
        {Flags{false, false, true, true, false}, GAME_MODE_CLUB},  // the club's spot before the lobby
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GMMission::NextModeFor(c.flags), c.next) << &c - cases;
    }
}

class MissionPauseTest : public ::testing::Test {
protected:
    void SetUp() override { GetCurrentChallenge().Reset(); }
    void TearDown() override {
        GetCurrentChallenge().Reset();
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale = 1.0f;
    }
    void SetType(int32_t type) { GetCurrentChallenge().description.type.SetValue(type, false); }
};

// A solo run stops the world behind its pause menu; a multi or club race goes on (the clock runs), the
// player's controls blocked until the menu goes.
TEST_F(MissionPauseTest, OnlyMultiAndClubRacesGoOnBehindThePause) {
    const struct {
        int32_t type;
        bool stops;
    } cases[] = {{kGameMechTypeSolo, true}, {kGameMechTypeMulti, false}, {kGameMechTypeClub, false},
                 {kGameMechTypeUnset, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SetType(c.type);
        GMMission mission;
        EXPECT_EQ(mission.PauseStopsWorld(), c.stops);
        mission.EnterPause(true);
        EXPECT_EQ(GetTimer().currentScale, c.stops ? 0.0f : 1.0f);
        EXPECT_EQ(mission.cinematicFlag, !c.stops);
        mission.LeavePause(true);
        EXPECT_EQ(GetTimer().currentScale, 1.0f);
        EXPECT_FALSE(mission.cinematicFlag);
        mission.fromLobby = true;  // the online lobby's run always stops
        EXPECT_TRUE(mission.PauseStopsWorld());
    }
}

TEST_F(MissionPauseTest, TheRaceBehindThePauseKeepsThePlayersCarOutOfIt) {
    qvPhysVehicle vehicle;
    GMMission::HoldCarForPause(vehicle, true);
    EXPECT_EQ(vehicle.collisionModeRequest, 5);
    EXPECT_FLOAT_EQ(vehicle.collisionModeRequestDuration, 0.0f);
    EXPECT_EQ(vehicle.recovery.forced, 1) << "a reset request raised";
    GMMission::HoldCarForPause(vehicle, false);
    EXPECT_EQ(vehicle.collisionModeRequest, 2);
    EXPECT_FLOAT_EQ(vehicle.collisionModeRequestDuration, 2.0f);
}

// "paou" with "rest" answers at once and leaves the pause to the restart; "quit" quits; anything else
// goes on driving.
TEST_F(MissionPauseTest, ThePausePagesAnswers) {
    SetType(kGameMechTypeSolo);
    {
        GMMission mission;
        mission.paused = true;
        mission.EnterPause(true);
        EXPECT_TRUE(mission.OnPauseExit("rest"));
        EXPECT_TRUE(mission.paused) << "the world's handler is not reached";
        EXPECT_TRUE(mission.menuShown);
        EXPECT_FALSE(mission.quitRequested);
        mission.RestartStep();
        EXPECT_FALSE(mission.paused);
        EXPECT_FALSE(mission.menuShown);
        EXPECT_EQ(GetTimer().currentScale, 1.0f);
    }
    {
        GMMission mission;
        mission.paused = true;
        mission.EnterPause(true);
        mission.OnPauseExit("");
        EXPECT_FALSE(mission.paused);
        EXPECT_FALSE(mission.quitRequested);
        EXPECT_EQ(GetTimer().currentScale, 1.0f);
    }
    {
        GMMission mission;
        mission.paused = true;
        mission.EnterPause(true);
        mission.OnPauseExit("quit");
        EXPECT_TRUE(mission.quitRequested);
        EXPECT_TRUE(mission.quitRequestedByPlayer);
        EXPECT_FALSE(mission.paused);
    }
}

// The grid on the road behind the start: single file on one lane, two abreast 5 m apart on more, the
// player (slot 0) last; the distance the last car needs decides whether the road has room.
TEST(GMMissionGridTest, TheRoadGridStandsTheCarsBehindTheStart) {
    const float h = 1.75f;
    const struct {
        int32_t slot, count, lanes;
        float back, lateral, fit;
    } cases[] = {
        // Four cars on one lane: 37, 27, 17, 7 m.
        {0, 4, 1, 37.0f, 0.0f, 37.0f}, {1, 4, 1, 27.0f, 0.0f, 37.0f}, {3, 4, 1, 7.0f, 0.0f, 37.0f},
        // On two lanes: 22, 17, 12, 7 m, alternating sides (+h for odd k = 3 - slot).
        {0, 4, 2, 22.0f, h, 22.0f}, {1, 4, 2, 17.0f, -h, 22.0f}, {2, 4, 2, 12.0f, h, 22.0f}, {3, 4, 2, 7.0f, -h, 22.0f},
        // One or two cars: 10 m a car on one lane, side by side on more.
        {0, 1, 1, 7.0f, 0.0f, 17.0f}, {0, 2, 1, 17.0f, 0.0f, 27.0f}, {1, 2, 1, 7.0f, 0.0f, 27.0f},
        {0, 2, 2, 7.0f, h, 17.0f}, {1, 2, 2, 7.0f, -h, 17.0f}, {0, 1, 4, 7.0f, -h, 17.0f},
    };
    for (const auto& c : cases) {
        const GMMission::RoadGridOffsets at = GMMission::RoadGridSlot(c.slot, c.count, c.lanes, h);
        EXPECT_FLOAT_EQ(at.back, c.back) << &c - cases;
        EXPECT_FLOAT_EQ(at.lateral, c.lateral) << &c - cases;
        EXPECT_FLOAT_EQ(at.fit, c.fit) << &c - cases;
    }
}

// A race's cars on a two-lane road along +x: behind the start whichever way it faces, facing the road's
// travel; a start too near the road's end for the grid, or a time attack, uses the fallback grid.
class MissionRoadGridTest : public RoadNetworkFixture {
protected:
    void SetUp() override {
        RoadNetworkFixture::SetUp();
        GetCurrentChallenge().Reset();
        RoadNetworkDesc d;
        d.gridCellSize = 512.0f;
        d.profiles.push_back(MakeTwoLaneProfile(1));
        d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {1000, 0, 0}, {1})};
        d.roads = {MakeRoad(1, 1, 2, {MakeStraightPart({0, 0, 0}, {1000, 0, 0}, 8, 1)})};
        ASSERT_TRUE(Bind(d));
        CRoadGraph::SetGlobal(graph.get());
        CRoadCache::SetGlobal(cache.get());
    }
    void TearDown() override {
        GetCurrentChallenge().Reset();
        RoadNetworkFixture::TearDown();
    }
    // The mission with a race's mechanics whose start gate stands at x, heading +x or -x.
    void Race(GMMission& mission, float x, bool east, int32_t kind = kGameMechKindRace) {
        mission.SetGameMech(kind, kGameMechTypeSolo);
        ASSERT_NE(mission.mech, nullptr);
        qvMathMatrix m{};
        const float s = east ? 1.0f : -1.0f;
        m.row[0] = qvMathVec{0.0f, 0.0f, -s, 0.0f};
        m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        m.row[2] = qvMathVec{s, 0.0f, 0.0f, 0.0f};
        m.row[3] = qvMathVec{x, 0.0f, 0.0f, 1.0f};
        mission.startMatrix = m;
        mission.hasStartMatrix = true;
        CCourseGate start;
        start.index = 0;
        start.kind = kGateKindStart;
        start.position = m.row[3];
        mission.mech->gates.push_back(start);
    }
};

TEST_F(MissionRoadGridTest, ARacesCarsStandOnTheRoadBehindTheStart) {
    const struct {
        bool east;
        int32_t slot;
        float x, z;
    } cases[] = {
        {true, 0, 478.0f, 1.75f}, {true, 1, 483.0f, -1.75f}, {true, 3, 493.0f, -1.75f},
        {false, 0, 522.0f, -1.75f}, {false, 3, 507.0f, 1.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        GMMission mission;
        Race(mission, 500.0f, c.east);
        qvMathMatrix out;
        ASSERT_TRUE(mission.ComputeGridSlot(out, c.slot, 4));
        EXPECT_NEAR(out.row[3].x, c.x, 0.05f);
        EXPECT_NEAR(out.row[3].z, c.z, 0.05f);
        EXPECT_NEAR(out.row[2].x, c.east ? 1.0f : -1.0f, 1e-3f) << "facing the road's travel";
    }
}

TEST_F(MissionRoadGridTest, WithoutRoomOnTheRoadOrOutsideARaceTheFallbackGridStands) {
    {
        GMMission mission;
        Race(mission, 15.0f, true);  // the last car would need 22 m
        qvMathMatrix out;
        ASSERT_TRUE(mission.ComputeGridSlot(out, 0, 4));
        const qvMathMatrix fallback = GMMission::FallbackGridSlot(mission.startMatrix, 0, 4);
        EXPECT_FLOAT_EQ(out.row[3].x, fallback.row[3].x);
        EXPECT_FLOAT_EQ(out.row[3].z, fallback.row[3].z);
    }
    {
        GMMission mission;
        Race(mission, 500.0f, true, kGameMechKindTimeAttack);
        qvMathMatrix out;
        ASSERT_TRUE(mission.ComputeGridSlot(out, 0, 1));
        EXPECT_FLOAT_EQ(out.row[3].x, 500.0f);
        EXPECT_FLOAT_EQ(out.row[3].z, 3.0f) << "one car 3 m to the side of the start";
    }
}

// The challenge by its source: the editor's trial run and the instant challenge from the images handed
// over (the instant challenge's read once), a mission's file by name; any other source reads nothing and
// leaves the description as it was.
class MissionSourceTest : public ::testing::Test {
protected:
    void SetUp() override { GetCurrentChallenge().Reset(); }
    void TearDown() override {
        IGEFile::ForgetCreatedObjects();
        GetCurrentChallenge().Reset();
    }
    // The editor's launch of a time attack (or a race) of one gate.
    void Launch(bool (*launch)(const IGEObject*, uint32_t), int32_t kind, int32_t type) {
        CurrentChallenge& current = GetCurrentChallenge();
        current.description.kind.SetValue(kind, false);
        current.description.type.SetValue(type, false);
        current.description.reward.SetValue(1234, false);
        CMissionObject start(kIGETypeCheckpoint);
        start.checkpointIndex = 1;
        const IGEObject objects[] = {{&start, kIGECheckpointStart, true}};
        ASSERT_TRUE(launch(objects, 1));
        current.description.ResetToDefaults();  // the image alone carries the challenge
        current.description.source = launch == &LaunchTrialRun ? kChallengeSourceTrialRun : kChallengeSourceInstant;
    }
};

TEST_F(MissionSourceTest, TheEditorsTrialRunIsReadAndGoesBackToTheEditor) {
    Launch(&LaunchTrialRun, kGameMechKindTimeAttack, kGameMechTypeSolo);
    GMMission mission;
    ASSERT_TRUE(mission.LoadChallenge());
    CurrentChallenge& current = GetCurrentChallenge();
    EXPECT_EQ(current.description.source, kChallengeSourceTrialRun);
    EXPECT_EQ(current.description.reward.GetValue(), 1234) << "read from the image";
    EXPECT_TRUE(mission.trialRun);
    EXPECT_FALSE(current.trialRunImage.empty()) << "kept for the next trial";
    EXPECT_EQ(GMMission::NextModeFor(mission.ExitFlagsNow()), GAME_MODE_EDITOR);
}

TEST_F(MissionSourceTest, TheInstantChallengeIsARaceReadOnce) {
    const struct {
        int32_t type, wanted;
    } cases[] = {{kGameMechTypeSolo, kGameMechTypeSolo}, {kGameMechTypeMulti, kGameMechTypeMulti}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Launch(&LaunchInstantChallenge, kGameMechKindTimeAttack, c.type);
        GMMission mission;
        ASSERT_TRUE(mission.LoadChallenge());
        CurrentChallenge& current = GetCurrentChallenge();
        EXPECT_TRUE(mission.instantChallenge);
        EXPECT_FALSE(mission.trialRun);
        EXPECT_EQ(current.description.GetKind(), kGameMechKindRace);
        EXPECT_EQ(current.description.GetType(), c.wanted);
        EXPECT_TRUE(current.instantImage.empty());
        EXPECT_FALSE(mission.LoadChallenge()) << "the image is read once";
    }
}

// The drive-in's challenge image is read and the run goes back to the drive-in; a passenger mission
// takes the extra challenge bank.
TEST_F(MissionSourceTest, TheDriveInsChallengeIsReadAndGoesBackToTheDriveIn) {
    Launch(&LaunchTrialRun, kGameMechKindTimeAttack, kGameMechTypeSolo);
    CurrentChallenge& current = GetCurrentChallenge();
    current.driveInImage = current.trialRunImage;
    current.trialRunImage.clear();
    current.description.source = kChallengeSourceDriveIn;
    GMMission mission;
    ASSERT_TRUE(mission.LoadChallenge());
    EXPECT_EQ(current.description.source, kChallengeSourceDriveIn);
    EXPECT_EQ(current.description.reward.GetValue(), 1234) << "read from the image";
    EXPECT_FALSE(mission.trialRun);
    EXPECT_TRUE(mission.driveIn);
    EXPECT_EQ(GMMission::NextModeFor(mission.ExitFlagsNow()), GAME_MODE_DRIVEIN);
    EXPECT_STREQ(GMMission::ChallengePackFor(true), "pack_cp_extra");
    EXPECT_STREQ(GMMission::ChallengePackFor(false), "pack_cp_virtual");
}

TEST_F(MissionSourceTest, AnotherSourceLeavesTheDescriptionAsItIs) {
    for (int32_t source : {0, 1, 6}) {
        SCOPED_TRACE(source);
        CurrentChallenge& current = GetCurrentChallenge();
        current.Reset();
        current.description.source = source;
        current.description.reward.SetValue(4321, false);
        GMMission mission;
        EXPECT_FALSE(mission.LoadChallenge());
        EXPECT_EQ(current.description.source, source);
        EXPECT_EQ(current.description.reward.GetValue(), 4321);
        EXPECT_FALSE(mission.trialRun);
    }
}


// The results page's and the online race's commands of a solo run: the replay offered only without
// traffic, police or an instant challenge; "cont" without an online game quits; "endr" ends a speed run;
// the popup's answers run the exit selection.
class MissionCommandsTest : public MissionPauseTest {};

TEST_F(MissionCommandsTest, TheReplayIsOfferedOnlyWithoutTrafficPoliceOrInstantChallenge) {
    const struct {
        bool instant;
        int32_t trafficOn, trafficLevel, copsOn, copsLevel;
        bool allowed;
    } cases[] = {
        {false, 0, 3, 0, 3, true},  {false, 1, 0, 0, 0, true},  {false, 1, 2, 0, 0, false},
        {false, 0, 0, 1, 0, true},  {false, 0, 0, 1, 1, false}, {true, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        CGameModeDesc& description = GetCurrentChallenge().description;
        description.trafficOn.SetValue(c.trafficOn, false);
        description.trafficLevel.SetValue(c.trafficLevel, false);
        description.copsOn.SetValue(c.copsOn, false);
        description.copsLevel.SetValue(c.copsLevel, false);
        EXPECT_EQ(GMMission::ReplayAllowed(c.instant, &description), c.allowed);
    }
}

TEST_F(MissionCommandsTest, PopupAnswersContinueAndEndCommands) {
    const struct {
        int32_t answer;
        bool panelKeepsMode;
        bool quits;
    } answers[] = {{1, false, true}, {1, true, false}, {2, false, true}, {0, false, false}};
    for (const auto& c : answers) {
        SCOPED_TRACE(&c - answers);
        GMMission mission;
        mission.cinematicFlag = true;
        mission.panelWaiting = true;
        mission.panelKeepsMode = c.panelKeepsMode;
        mission.answerListener.OnPopupResult(c.answer, 0, 0);
        EXPECT_EQ(mission.quitRequested, c.quits);
        EXPECT_EQ(mission.panelWaiting, c.answer != 1);
        EXPECT_EQ(mission.cinematicFlag, c.answer != 2);
    }
    {
        GMMission mission;  // no online game: "cont" leaves as "quit" does
        EXPECT_FALSE(mission.OnScreenCommandText("cont"));
        EXPECT_TRUE(mission.quitRequested);
        EXPECT_EQ(GMMission::NextModeFor(mission.ExitFlagsNow()), GAME_MODE_FREERIDE);
    }
    {
        GMMission mission;
        EXPECT_FALSE(mission.OnScreenCommandText("resu"));
        EXPECT_FALSE(mission.transitionEnabled) << "the results page comes back without its transition";
        for (const char* command : {"lead", "your", "spne", "sppr", "plre", "frre", "caic", "btic", "revg"}) {
            EXPECT_FALSE(mission.OnScreenCommandText(command)) << command;
        }
        EXPECT_FALSE(mission.quitRequested);
    }
    {
        // The results page's own questions, answered by the mission without leaving it.
        const struct {
            const char* command;
            bool answer;
        } fixed[] = {{"rfhd", true}, {"vgcd", false}, {"rewa", false}};
        GMMission mission;
        for (const auto& f : fixed) {
            EXPECT_EQ(mission.OnScreenCommandText(f.command), f.answer) << f.command;
        }
        EXPECT_FALSE(mission.quitRequested);
        EXPECT_FALSE(mission.restartPending);
    }
    {
        GetCurrentChallenge().description.speedTraps.SetValue(0, false);
        GMMission mission;
        mission.SetGameMech(kGameMechKindSpeed, kGameMechTypeSolo);
        ASSERT_NE(mission.mech, nullptr);
        CSpeedComponent* speed = mission.mech->GetSpeed();
        ASSERT_NE(speed, nullptr);
        EXPECT_FALSE(mission.OnScreenCommandText("endr"));
        EXPECT_EQ(speed->GetOutcome(), kOutcomeSucceeded);
        EXPECT_EQ(speed->GetReason(), kReasonEnded);
    }
}

// The last racer's alert waits for an online game: a race whose others have finished shows nothing
// offline.
TEST_F(MissionCommandsTest, RacersLeftAndTheLastRacersAlert) {
    GMMission mission;
    mission.SetGameMech(kGameMechKindRace, kGameMechTypeMulti);
    ASSERT_NE(mission.mech, nullptr);
    CGameMech& mech = *mission.mech;
    mech.playerCount = 3;
    const struct {
        bool active[3];
        int32_t rank[3];
        int32_t left;
    } cases[] = {
        {{true, true, true}, {-1, -1, -1}, 3},
        {{true, true, true}, {0, -1, 1}, 1},
        {{true, false, true}, {-1, -1, 0}, 1},
        {{true, true, true}, {0, 1, 2}, 0},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            mech.players[i].active = c.active[i];
            mech.players[i].finalRank = c.rank[i];
        }
        EXPECT_EQ(GMMission::CountRacersLeft(mech), c.left) << &c - cases;
    }
    mech.state = kGameMechStateRunning;
    EXPECT_FALSE(GMMission::OnlineGameRuns());
    EXPECT_FALSE(mission.CheckLastRacer());
    EXPECT_FALSE(mission.lastRacerShown);
    EXPECT_FALSE(mission.cinematicFlag);
}

}  // namespace

namespace {

// The run's synchronisation object: the shared solo one over the mode's participants for every run
// without other players (the mechanics then run solo); a race between players outside the lobby and an
// instant challenge against players want one of their own, which no session makes yet: the solo one
// stands in and the race keeps its type.
TEST(GMMissionSyncTest, EachRunGetsItsSynchronisationObject) {
    const struct {
        int32_t type;
        bool lobby, instant;
        int32_t runs;
    } cases[] = {
        {kGameMechTypeSolo, false, false, kGameMechTypeSolo},   {kGameMechTypeMulti, false, false, kGameMechTypeMulti},
        {kGameMechTypeMulti, true, false, kGameMechTypeSolo},   {kGameMechTypeClub, false, false, kGameMechTypeSolo},
        {kGameMechTypeMulti, false, true, kGameMechTypeMulti},  {kGameMechTypeSolo, false, true, kGameMechTypeSolo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " lobby " << c.lobby << " instant " << c.instant);
        GMMission mission;
        mission.fromLobby = c.lobby;
        mission.instantChallenge = c.instant;
        mission.participants.count = 5;
        EXPECT_EQ(mission.ChooseSync(c.type), c.runs);
        ASSERT_EQ(mission.sync, &GetSoloGameModeSync());
        EXPECT_EQ(mission.ownedSync, nullptr);
        EXPECT_FALSE(mission.sync->IsOnline());
        EXPECT_EQ(GetSoloGameModeSync().GetTable(), &mission.participants);
        EXPECT_EQ(mission.sync->GetPlayerCount(), 1) << "the player's entry alone";
        ASSERT_NE(mission.sync->GetLocalPlayer(), nullptr);
        EXPECT_TRUE(mission.sync->GetLocalPlayer()->active);

        mission.SetGameMech(kGameMechKindRace, c.runs);
        ASSERT_NE(mission.mech, nullptr);
        mission.mech->SetSync(mission.sync);
        EXPECT_EQ(GetSoloGameModeSync().GetListener() == mission.mech, c.runs != kGameMechTypeSolo);
        mission.ReleaseSync();
        EXPECT_EQ(mission.mech->GetSync(), nullptr);
        EXPECT_EQ(GetSoloGameModeSync().GetListener(), nullptr);
        EXPECT_EQ(GetSoloGameModeSync().GetTable(), nullptr) << "the solo object forgets the mode's participants";
        EXPECT_EQ(mission.sync, nullptr);
    }
}

}  // namespace

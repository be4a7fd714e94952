// What the mechanics are made of: the machine each kind gets, the components each kind and switch
// gives it, the 3-2-1-go cut-scene each run asks for, and a restart from any state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameMechFixture.h"
#include "challenge/CChallengeComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"

namespace {

// Looks at the machines as created, before Setup or Start, so the state, the winner and the player
// count are the values they are born with.
TEST(GameMechCreationTest, EachKindGetsItsMachine) {
    const struct {
        int32_t kind;
        bool made, freeRide;
    } cases[] = {
        {kGameMechKindTimeAttack, true, false}, {kGameMechKindSpeed, true, false},
        {kGameMechKindDriving, true, false},    {kGameMechKindRace, true, false},
        {kGameMechKindFreeRide, true, true},    {kGameMechKindNone, false, false},
        {kGameMechKindPassenger, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CGameMech* mech = CreateGameMech(c.kind, kGameMechTypeSolo);
        ASSERT_EQ(mech != nullptr, c.made);
        if (!mech) {
            // kGameMechKindNone gives no machine, so there is nothing more to check.
            continue;
        }
        EXPECT_EQ(dynamic_cast<CGameMechFreeRide*>(mech) != nullptr, c.freeRide);
        EXPECT_EQ(mech->kind, c.kind);
        EXPECT_EQ(mech->type, c.freeRide ? kGameMechTypeUnset : kGameMechTypeSolo)
            << "the free ride's machine has the unset type whatever the mode stored";
        EXPECT_EQ(mech->state, kGameMechStateNone);
        EXPECT_EQ(mech->winner, -1);
        EXPECT_EQ(mech->playersAtLoad, 8);
        delete mech;
    }
}

// The slots Setup fills, by kind and the description's switches.
class GameMechSlotsTest : public GameMechTest {};

// In these rows the time and speed components are present whatever the switches. A speed run has
// no checkpoints, and traps only with radars. Either penalty switch brings the penalty component,
// except in a lap race without a lap count.
TEST_F(GameMechSlotsTest, TheKindAndTheSwitchesChooseTheComponents) {
    // One-character names keep the table's columns aligned: "o" is on, "_" is off.
    constexpr bool o = true;
    constexpr bool _ = false;
    const struct {
        const char* name;
        int32_t kind;
        bool radars;        // "ChST"
        bool laps;          // the loop switch (control 35)
        int32_t lapCount;   // "nblp"
        bool practice;
        bool offRoad, collision;  // "offR", "CCol"
        bool checkpoints, traps, time, speed, penalty;
        // False means Setup writes both switches back to 0 in the description, as it does for a
        // lap race with a lap count of 0.
        bool penaltySwitchesLeft;  // "offR" and "CCol" as they were
    } cases[] = {
        {"time attack", kGameMechKindTimeAttack, o, _, 2, _, _, _, o, _, o, o, _, o},
        {"speed with radars", kGameMechKindSpeed, o, _, 2, _, _, _, _, o, o, o, _, o},
        {"speed without radars", kGameMechKindSpeed, _, _, 2, _, _, _, _, _, o, o, _, o},
        {"speed without radars, off-road", kGameMechKindSpeed, _, _, 2, _, o, _, _, _, o, o, o, o},
        {"driving", kGameMechKindDriving, o, _, 2, _, _, _, o, _, o, o, _, o},
        {"race", kGameMechKindRace, o, _, 2, _, _, _, o, _, o, o, _, o},
        {"lap race of two laps, off-road", kGameMechKindRace, o, o, 2, _, o, _, o, _, o, o, o, o},
        {"lap race without lap count", kGameMechKindRace, o, o, 0, _, o, o, o, _, o, o, _, _},
        {"lap race without lap count, practice", kGameMechKindRace, o, o, 0, o, o, o, o, _, o, o, _, _},
        {"time attack, off-road", kGameMechKindTimeAttack, o, _, 2, _, o, _, o, _, o, o, o, o},
        {"time attack, collisions", kGameMechKindTimeAttack, o, _, 2, _, _, o, o, _, o, o, o, o},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each switch is written again for each row, because the rows share one description and
        // Setup may have cleared the penalty switches in the row before.
        owner.description.speedTraps.SetValue(c.radars ? 1 : 0, false);
        owner.description.lapsOn.SetValue(c.laps ? 1 : 0, false);
        owner.description.laps.SetValue(c.lapCount, false);
        owner.description.offRoadOn.SetValue(c.offRoad ? 1 : 0, false);
        owner.description.collisionOn.SetValue(c.collision ? 1 : 0, false);
        owner.description.offRoadAllowance.SetValue(300, false);
        mech = new CGameMech(c.kind, kGameMechTypeSolo);
        mech->owner = &owner;
        // Set before Setup, so that the practice row would show a difference if Setup chose
        // components by it; the row expects the same ones as without practice.
        mech->practiceRun = c.practice;
        mech->Setup();
        EXPECT_EQ(mech->GetComponent(kComponentCheckpoints) != nullptr, c.checkpoints);
        EXPECT_EQ(mech->GetComponent(kComponentTraps) != nullptr, c.traps);
        EXPECT_EQ(mech->GetComponent(kComponentTime) != nullptr, c.time);
        EXPECT_EQ(mech->GetComponent(kComponentSpeed) != nullptr, c.speed);
        EXPECT_EQ(mech->GetComponent(kComponentOffRoad) != nullptr, c.penalty);
        // These slots stay empty in each row, so a component put into the wrong slot is caught
        // here.
        for (int32_t slot : {kComponentUnused3, kComponentUnused5, kComponentUnused6, kComponentUnused8,
                             kComponentInstantResults, kComponentUnused11}) {
            EXPECT_EQ(mech->GetComponent(slot), nullptr) << slot;
        }
        // The time attack with "offR" on expects 1 afterwards. The lap race without a count starts
        // with 1 as well but expects 0, since Setup switched it off.
        EXPECT_EQ(owner.description.offRoadOn.GetValue(), c.penaltySwitchesLeft ? (c.offRoad ? 1 : 0) : 0);
        EXPECT_EQ(owner.description.collisionOn.GetValue(), c.penaltySwitchesLeft ? (c.collision ? 1 : 0) : 0);
        for (int32_t slot = 0; slot < kComponentSlotCount; ++slot) {
            if (CChallengeComponent* component = mech->GetComponent(slot)) {
                EXPECT_EQ(component->outcome, kOutcomeUndecided) << "reset by Setup, slot " << slot;
            }
        }
        // Done at the end of the row because the next one overwrites the pointer; the null keeps
        // TearDown from deleting it again.
        mech->Release();
        delete mech;
        mech = nullptr;
    }
}

TEST_F(GameMechSlotsTest, TheFreeRidesMachineHasNoComponent) {
    // Lives on the stack and not in the fixture's pointer, so TearDown does not delete it.
    CGameMechFreeRide freeRide;
    freeRide.owner = &owner;
    freeRide.Setup();
    for (int32_t slot = 0; slot < kComponentSlotCount; ++slot) {
        EXPECT_EQ(freeRide.GetComponent(slot), nullptr) << slot;
    }
    // Setup still takes the challenge id from the description's key, although it makes no
    // component.
    EXPECT_EQ(freeRide.challengeId, CGameMech::FoldChallengeId("TIME0001"));
}

// The 3-2-1-go: the cut-scene of the run from the scenaric bank, the HUD's own "go" when it has none.
TEST_F(GameMechTest, TheStartAsksForItsCutSceneAndFallsBackToTheHudsGo) {
    // A race gets the "MULTI" scene even when solo, a speed run only as a multi run, and driving
    // keeps "SOLO" even then. The instant flag turns the multi race's scene into "ICE". For a
    // passenger the convoy decides between "MISSION" and "SGIRL".
    const struct {
        int32_t kind, type;
        bool instant, convoy;
        const char* name;
    } names[] = {
        {kGameMechKindTimeAttack, kGameMechTypeSolo, false, false, "C_321GO_SOLO"},
        {kGameMechKindDriving, kGameMechTypeMulti, false, false, "C_321GO_SOLO"},
        {kGameMechKindSpeed, kGameMechTypeSolo, false, false, "C_321GO_SOLO"},
        {kGameMechKindSpeed, kGameMechTypeMulti, false, false, "C_321GO_MULTI"},
        {kGameMechKindRace, kGameMechTypeSolo, false, false, "C_321GO_MULTI"},
        {kGameMechKindRace, kGameMechTypeClub, false, false, "C_321GO_MULTI"},
        {kGameMechKindRace, kGameMechTypeMulti, true, false, "C_321GO_ICE"},
        {kGameMechKindPassenger, kGameMechTypeSolo, false, true, "C_321GO_MISSION"},
        {kGameMechKindPassenger, kGameMechTypeSolo, false, false, "C_321GO_SGIRL"},
    };
    for (const auto& n : names) {
        EXPECT_STREQ(CGameMech::StartCinematicName(n.kind, n.type, n.instant, n.convoy), n.name)
            << n.kind << " " << n.type << " " << n.instant << " " << n.convoy;
    }

    // No cut-scene in the bank: the HUD plays "go" of "/3_2_1_go" (RunToTheStart checks it).
    MakeMech();
    RunToTheStart();
    EXPECT_EQ(owner.startCinematics, (std::vector<std::string>{"C_321GO_SOLO"}));

    // The bank has it: the cut-scene plays and the HUD's 3-2-1-go is left alone.
    mech->Restart();
    // Set after the restart and still in time, because the cut-scene is asked for during the steps
    // that follow.
    owner.hasStartCinematic = true;
    // Makes sure no "go" of the first run is left, so that the steps end waiting for the start and
    // do not run on.
    mech->goReceived = false;
    for (int i = 0; i < 3; ++i) {
        Step(0.02f);
    }
    ASSERT_EQ(mech->state, kGameMechStateWaitingStart);
    // One request for each run: the first run's and this one's.
    EXPECT_EQ(owner.startCinematics.size(), 2u);
    // "#0" is a frame and would read "go" had the HUD's clip been played, as both are kept in the
    // same map.
    EXPECT_EQ(owner.hud.labels["/3_2_1_go"], "#0") << "the HUD's 3-2-1-go stays on its first frame";
}

TEST_F(GameMechTest, ARestartFromAnyStateRunsAgainFromTheHud) {
    const int32_t from[] = {kGameMechStateWaitingHud, kGameMechStateLoadingMap, kGameMechStateWaitingStart,
                            kGameMechStateRunning, kGameMechStateRanking, kGameMechStateWaitingOthers};
    for (int32_t state : from) {
        SCOPED_TRACE(state);
        MakeMech();
        RunToTheStart();
        // RunToTheStart already ends in the running state. The others are entered directly with
        // SetState, without the steps that would lead there in play.
        if (state != kGameMechStateRunning) {
            mech->SetState(state);
        }
        ASSERT_EQ(mech->state, state);
        mech->Restart();
        EXPECT_EQ(mech->state, kGameMechStateWaitingHud);
        // The restart goes through a state change, so the state it was called from is kept as the
        // previous one.
        EXPECT_EQ(mech->previousState, state);
        EXPECT_TRUE(mech->restarted);
        EXPECT_TRUE(mech->running);
        EXPECT_EQ(mech->winner, -1);
        EXPECT_EQ(mech->endReason, 0);
        // Shows that the restarted machine is usable and not just marked as waiting: it must reach
        // the running state again.
        RunToTheStartAgain();
        // Each state gets a new machine, so nothing left by one restart can help or spoil the
        // next.
        mech->Release();
        delete mech;
        mech = nullptr;
        // The owner outlives the machines, so the results flag a state may have raised is lowered
        // by hand.
        owner.results = false;
    }
}

}  // namespace

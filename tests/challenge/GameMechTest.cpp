// The mechanics of a solo time attack over a course of gates, with a HUD that records what it is told:
// the states from the HUD to the results, the clock and its count-down, the gates counted in order, the
// splits against the record, the cup, the reward and the record the run leaves.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "GameMechFixture.h"
#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "audio/GSAudio.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/CSpeedComponent.h"
#include "challenge/CTimeComponent.h"
#include "challenge/ChronoFormat.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "frame/GSTimer.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStatsLayout.h"
#include "world/GpsObjectiveTable.h"

namespace {

TEST_F(GameMechTest, ASoloRunGoesFromTheHudToTheResultsCountingTheGatesInOrder) {
    MakeMech();
    RunToTheStart();
    EXPECT_EQ(owner.hud.Var("/:cur_gm"), "timeAttack");
    EXPECT_EQ(owner.hud.Var("/:IsRestart"), "1");
    EXPECT_EQ(owner.hud.Var("/:TimeRef_IG"), "  1'00\"00") << "the gold time";
    EXPECT_EQ(owner.hud.objectiveLabel, "checkpoint") << "the first gate on the minimap";
    EXPECT_FLOAT_EQ(owner.hud.objective.x, 100.0f);
    // The cars wait at their grid slot (the player alone: slot 0 of 1), held, then let go.
    ASSERT_FALSE(owner.gridSlots.empty());
    EXPECT_EQ(owner.gridSlots.front(), std::make_pair(0, 1));
    EXPECT_TRUE(owner.holds.front());
    EXPECT_FALSE(owner.holds.back());

    const float splits[] = {10.005f, 10.005f, 10.005f, 10.005f, 10.005f};
    for (int32_t gate = 1; gate <= 5; ++gate) {
        Step(splits[gate - 1]);
        if (gate == 3) {
            Pass(5);  // out of order: counts nothing
            Pass(2);  // passed already
            EXPECT_EQ(owner.hud.Var("/:NbCheckpoints"), "2");
        }
        Pass(gate);
        EXPECT_EQ(owner.hud.Var("/:NbCheckpoints"), std::to_string(gate)) << gate;
        EXPECT_EQ(owner.hud.Var("/:IsCheckGreen"), "2") << "no best split yet";
        if (gate < 5) {
            EXPECT_FLOAT_EQ(owner.hud.objective.x, static_cast<float>(gate + 1) * 100.0f);
        }
    }
    EXPECT_EQ(owner.hud.Var("/:CheckTime"), "0'50\"02") << "the last split";
    EXPECT_EQ(owner.hud.chrono / 100u, 50u) << "the chronometer follows the clock";
    EXPECT_EQ(owner.hud.Var("/:TotalCheckpoints"), "5");
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingOthers);
    Step(kGameMechResultsDelay + 0.02f);
    EXPECT_EQ(mech->previousState, kGameMechStateWaitingOthers);
    EXPECT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.labels["/"], "results");
    EXPECT_TRUE(owner.results);
    // 50.06 s is within the gold time: cup 1 pays the whole reward into the money still to count.
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "1");
    EXPECT_EQ(owner.hud.Var("/:FinalTime").substr(0, 6), "0'50\"0") << owner.hud.Var("/:FinalTime");
    EXPECT_EQ(owner.hud.Var("/:TimeList_ref1"), "1'00\"00");
    EXPECT_EQ(owner.hud.Var("/:TimeList_ref3"), "1'20\"00");
    EXPECT_EQ(owner.hud.Var("/:MoneyTransfert"), "20000");
    EXPECT_EQ(owner.hud.Var("/:IsReward"), "1");
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending(), 20000);
    // The record: the cup, the time and the five splits.
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    const uint64_t id = CGameMech::FoldChallengeId("TIME0001");
    EXPECT_EQ(results->GetStatus(id), 1);
    EXPECT_NEAR(results->GetValueFloat(id), 50.04f, 0.02f);
    int32_t stored[5] = {};
    ASSERT_TRUE(results->GetList(id, stored, 5));
    EXPECT_EQ(stored[0], 1000);
    EXPECT_EQ(stored[4], 5002);

    // The second run meets the record's splits: slower at the first gate (10.50 s against 10.00 s),
    // faster at the second.
    mech->Restart();
    EXPECT_EQ(mech->state, kGameMechStateWaitingHud);
    for (int i = 0; i < 3; ++i) {
        Step(0.02f);
    }
    mech->goReceived = true;
    Step(0.02f);
    ASSERT_EQ(mech->state, kGameMechStateRunning);
    EXPECT_EQ(owner.hud.Var("/:NbCheckpoints"), "0");
    Step(10.5f);
    Pass(1);
    EXPECT_EQ(owner.hud.Var("/:IsCheckGreen"), "0");
    EXPECT_EQ(owner.hud.Var("/:Gap"), "+ 0\"50");
    Step(9.0f);
    Pass(2);
    EXPECT_EQ(owner.hud.Var("/:IsCheckGreen"), "1");
}

// The physics holds the cars from the HUD's wait through the 3-2-1-go (the mode lets them go at its
// "go"); the race flag is up while the run goes.
TEST_F(GameMechTest, TheStartHoldsTheCarsThroughThe321GoAndTheRaceFlagFollowsTheRun) {
    MakeMech();
    GServicePhysics& physics = GetPhysicsService();
    mech->Start();
    EXPECT_EQ(physics.startHold[0], 1);
    EXPECT_EQ(physics.startHold[1], 1);
    EXPECT_EQ(physics.playerInputSource.startHeld, 1);
    for (int i = 0; i < 3 && mech->state != kGameMechStateWaitingStart; ++i) {
        Step(0.02f);
        EXPECT_EQ(physics.playerInputSource.startHeld, 1) << mech->state;
    }
    ASSERT_EQ(mech->state, kGameMechStateWaitingStart);
    EXPECT_EQ(physics.startHold[0], 0);
    EXPECT_EQ(physics.startHold[1], 1) << "held through the 3-2-1-go";
    EXPECT_EQ(physics.playerInputSource.startHeld, 1);
    EXPECT_EQ(physics.raceFlag, 0);
    physics.SetStartHold(0, 0);  // the mode's "go"
    mech->goReceived = true;
    Step(0.02f);
    ASSERT_EQ(mech->state, kGameMechStateRunning);
    EXPECT_EQ(physics.raceFlag, 1);
    EXPECT_EQ(physics.playerInputSource.startHeld, 0);
    Step(10.0f);
    for (int32_t gate = 1; gate <= 5; ++gate) {
        Pass(gate);
    }
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingOthers);
    EXPECT_EQ(physics.raceFlag, 0);
    // Past the finish the car is held again; the results wait until the finish is 1.5 s behind.
    EXPECT_EQ(physics.startHold[0], 1);
    EXPECT_EQ(physics.playerInputSource.startHeld, 1);
    EXPECT_EQ(owner.hud.Var("/:IsCineLoading"), "1");
    EXPECT_EQ(owner.hud.labels["/"], "results") << "the page is chosen at the finish";
    Step(1.4f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingOthers);
    Step(0.2f);
    EXPECT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.Var("/:IsRaceOver"), "1");
    EXPECT_EQ(physics.playerInputSource.startHeld, 1) << "still held on the results page";
    mech->Restart();
    EXPECT_EQ(physics.startHold[0], 1) << "a restart holds the cars again";
}

// The results count the run in the player's race statistics (won at place 1, lost at any other), let the
// achievements hear of it and have the player data save it; a trial or a practice run counts nothing
// and saves nothing.
TEST_F(GameMechTest, TheResultsCountTheRaceAndSaveIt) {
    static int32_t saves = 0;
    saves = 0;
    GServicePlayerData::SetSaveRequester([] { ++saves; });
    GetPlayerDataService().GetPlayer()->profileReady = true;
    struct Case {
        const char* name;
        float seconds;  // the gold time is 60 s, silver 70 s
        bool trial;
        bool practice;
        int32_t won;
        int32_t lost;
        int32_t saved;
    } const cases[] = {
        {"gold", 50.0f, false, false, 1, 0, 1},
        {"silver", 65.0f, false, false, 0, 1, 1},
        {"trial", 50.0f, true, false, 0, 0, 0},
        {"practice", 50.0f, false, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saves = 0;
        GetPlayerDataService().GetPlayer()->GetStatistics()->Reset(true);
        if (mech) {
            mech->Release();
            delete mech;
            mech = nullptr;
        }
        MakeMech();
        mech->trialRun = c.trial;
        mech->practiceRun = c.practice;
        RunToTheStart();
        Step(c.seconds);
        for (int32_t gate = 1; gate <= 5; ++gate) {
            Pass(gate);
        }
        ToTheResults();
        ASSERT_EQ(mech->state, kGameMechStateRanking);
        const CPlayerStats* stats = GetPlayerDataService().GetPlayer()->GetStatistics();
        EXPECT_EQ(stats->GetInt(kStatsChallengeWon), c.won) << "solo races won";
        EXPECT_EQ(stats->GetInt(kStatsChallengeLost), c.lost) << "solo races lost";
        EXPECT_EQ(stats->GetInt(kStatsChallengeWon + 8) + stats->GetInt(kStatsChallengeLost + 8), 0)
            << "no multi race";
        EXPECT_EQ(saves, c.saved);
    }
}

// Start hands the run's traffic and police to the AI service (a practice run and a club race run without
// police, a practice run without traffic too); Release gives the AI what it had before the run.
TEST_F(GameMechTest, StartRunsTheChallengesTrafficAndPoliceAndReleaseGivesTheFreeRidesBack) {
    AiPool& pool = GetAiPool();
    GS_AI& ai = GetAIService();
    AiCopMng& cops = GetAiCopMng();
    pool.trafficDensity = 0.7f;
    pool.policeDensity = 0.6f;
    ai.copsDisabled = false;
    cops.aggressiveLineEnabled = 1;
    cops.roadBlocksEnabled = 1;
    struct Case {
        const char* name;
        int32_t trafficOn, trafficLevel, copsOn, copsLevel;
        bool practice;
        int32_t type;
        float density, police;
        bool copsDisabled;
        uint8_t aggressiveLine, roadBlocks;
    } const cases[] = {
        {"traffic 2, police 1", 1, 2, 1, 1, false, kGameMechTypeSolo, 0.4f, 1.0f / 3.0f, false, 0, 0},
        {"full traffic, police 5", 1, -1, 1, 5, false, kGameMechTypeSolo, 1.0f, 1.0f, false, 1, 1},
        {"police 4", 1, 5, 1, 4, false, kGameMechTypeSolo, 1.0f, 1.0f, false, 1, 0},
        {"traffic and police off", 0, 3, 0, 3, false, kGameMechTypeSolo, 0.0f, 0.0f, true, 0, 0},
        {"police level 0", 1, 1, 1, 0, false, kGameMechTypeSolo, 0.2f, 0.0f, true, 0, 0},
        {"practice", 1, 3, 1, 3, true, kGameMechTypeSolo, 0.0f, 0.0f, true, 0, 0},
        {"club", 1, 3, 1, 3, false, kGameMechTypeClub, 0.6f, 0.0f, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.description.trafficOn.SetValue(c.trafficOn, false);
        owner.description.trafficLevel.SetValue(c.trafficLevel, false);
        owner.description.copsOn.SetValue(c.copsOn, false);
        owner.description.copsLevel.SetValue(c.copsLevel, false);
        mech = new CGameMech(kGameMechKindTimeAttack, c.type);
        mech->owner = &owner;
        mech->practiceRun = c.practice;
        mech->Setup();
        mech->Start();
        EXPECT_FLOAT_EQ(pool.trafficDensity, c.density);
        EXPECT_FLOAT_EQ(pool.policeDensity, c.police);
        EXPECT_EQ(ai.copsDisabled, c.copsDisabled);
        EXPECT_EQ(cops.aggressiveLineEnabled, c.aggressiveLine);
        EXPECT_EQ(cops.roadBlocksEnabled, c.roadBlocks);
        mech->Restart();  // a restart keeps the run's values: the ones before the run stay kept
        mech->Release();
        delete mech;
        mech = nullptr;
        EXPECT_FLOAT_EQ(pool.trafficDensity, 0.7f) << "the free ride's traffic back";
        EXPECT_FLOAT_EQ(pool.policeDensity, 0.6f);
        EXPECT_FALSE(ai.copsDisabled);
        EXPECT_EQ(cops.aggressiveLineEnabled, 1);
        EXPECT_EQ(cops.roadBlocksEnabled, 1);
    }
    pool.trafficDensity = 1.0f;
    pool.policeDensity = 1.0f;
    pool.policeSpecial = false;
    ai.copsDisabled = true;
}

// The results page is heard with the menus' mix; leaving it asks for the mode's mix again.
TEST_F(GameMechTest, TheResultsAreHeardWithTheMenusMix) {
    GSAudio& audio = GetAudioService();
    audio.ResetTables();
    for (const char* name : {"ClientUI", "ClientVehicle"}) {
        GSAudioClientDesc desc;
        std::snprintf(desc.name, sizeof desc.name, "%s", name);
        ASSERT_TRUE(audio.AddClient(desc));
    }
    const char* menu[] = {"ClientUI"};
    ASSERT_TRUE(audio.AddMixPreset("MixMenu", 1, menu));
    audio.SetClientMask(0x3u);
    MakeMech();
    RunToTheStart();
    Step(50.0f);
    for (int32_t gate = 1; gate <= 5; ++gate) {
        Pass(gate);
    }
    Step(0.001f);
    EXPECT_EQ(audio.GetCurrentClientMask(), 0x3u) << "the drive's mix until the results";
    Step(kGameMechResultsDelay + 0.001f);
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(audio.GetCurrentClientMask(), 0x1u);
    EXPECT_FALSE(audio.IsModeMixPending());
    mech->Restart();
    EXPECT_TRUE(audio.IsModeMixPending()) << "the mode's mix comes back";
    audio.ResetTables();
    audio.SetClientMask(0u);
}

// The driving penalty: half its limit used turns a 100 s run into 105 s; the limit reached fails the run;
// a lap race without a lap count has none.
TEST_F(GameMechTest, ThePenaltyAddsItsShareOfATenthToTheTime) {
    owner.description.offRoadOn.SetValue(1, false);
    owner.description.offRoadAllowance.SetValue(200, false);
    owner.description.timeGold.SetValue(104000, false);
    owner.description.timeSilver.SetValue(106000, false);
    MakeMech();
    auto* penalty = static_cast<CDrivingPenaltyComponent*>(mech->GetComponent(kComponentOffRoad));
    ASSERT_NE(penalty, nullptr);
    EXPECT_FLOAT_EQ(penalty->limit, 200.0f);
    RunToTheStart();
    penalty->AddPenalty(100.0f);
    EXPECT_EQ(owner.hud.labels["/HUD/driving"], "#500");
    EXPECT_EQ(owner.hud.Var("/:Score_driving"), "100");
    Step(100.0f);
    for (int32_t gate = 1; gate <= 5; ++gate) {
        Pass(gate);
    }
    ToTheResults();
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.Var("/:IsPenalty"), "1");
    EXPECT_EQ(owner.hud.Var("/:BaseTime"), "1'40\"00");
    EXPECT_EQ(owner.hud.Var("/:Penalty"), "0'05\"00");
    EXPECT_EQ(owner.hud.Var("/:FinalTime"), "1'45\"00");
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "2") << "105 s misses the gold time of 104 s";

    mech->Restart();
    for (int i = 0; i < 3; ++i) {
        Step(0.02f);
    }
    mech->goReceived = true;
    Step(0.02f);
    penalty->AddPenalty(250.0f);
    Step(0.02f);
    EXPECT_EQ(penalty->GetOutcome(), kOutcomeFailed);
    EXPECT_FLOAT_EQ(penalty->penalty, 200.0f);
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingOthers) << "no winner: the results wait for the clock's 1.5 s";
    Step(kGameMechResultsDelay);
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.Var("/:FinalTime"), "--'--\"--");
    EXPECT_EQ(owner.hud.Var("/:IsPenalty"), "0");

    mech->Release();
    delete mech;
    owner.description.kind.SetValue(kGameMechKindRace, false);
    owner.description.lapsOn.SetValue(1, false);
    owner.description.laps.SetValue(0, false);
    mech = new CGameMech(kGameMechKindRace, kGameMechTypeSolo);
    mech->owner = &owner;
    mech->Setup();
    EXPECT_EQ(mech->GetComponent(kComponentOffRoad), nullptr);
    EXPECT_EQ(owner.description.offRoadOn.GetValue(), 0);
}

// A lap race over gates 1 to 5 with the lap gate 1: the last gate becomes a checkpoint and gate 1 the
// start; the lap gate takes the look of the lap to come 3 s after it is wanted: a checkpoint once the
// first lap started, the finish on the last lap.
TEST_F(GameMechTest, TheLapGateTakesTheLookOfTheLapToCome) {
    owner.description.lapsOn.SetValue(1, false);
    owner.description.laps.SetValue(3, false);
    owner.description.lapCheckpoints.SetValue(1, false);
    MakeMech();
    EXPECT_EQ(owner.replaced, (std::vector<std::pair<int32_t, int32_t>>{{5, kGateKindCheckpoint}, {1, kGateKindStart}}));
    EXPECT_EQ(mech->GetCheckpoints()->checkpointsToPass, 16);
    RunToTheStart();
    owner.replaced.clear();
    Step(1.0f);
    EXPECT_TRUE(owner.replaced.empty()) << "the start before the first lap";
    Pass(1);
    Step(2.9f);
    EXPECT_TRUE(owner.replaced.empty()) << "not before 3 s";
    Step(0.2f);
    EXPECT_EQ(owner.replaced, (std::vector<std::pair<int32_t, int32_t>>{{1, kGateKindCheckpoint}}));
    for (int32_t lap = 2; lap <= 3; ++lap) {
        for (int32_t gate = 2; gate <= 5; ++gate) {
            Pass(gate);
        }
        Pass(1);
        Step(3.1f);
    }
    EXPECT_EQ(mech->GetLocalPlayer()->laps, 3);
    ASSERT_EQ(owner.replaced.size(), 2u);
    EXPECT_EQ(owner.replaced.back(), std::make_pair(1, kGateKindFinish)) << "the last lap ends at the finish";
    EXPECT_EQ(CCheckpointsComponent::LapGateKind(0, 3, 2), kGateKindCheckpoint);
    EXPECT_EQ(CCheckpointsComponent::LapGateKind(4, 3, 1), kGateKindStart);
}

// The editor's trial run: the lists page without reward or record; a won trial keeps its time as the
// trial best when it is the first or a better one.
TEST_F(GameMechTest, ATrialRunShowsItsTimeKeepsTheTrialBestAndPaysNothing) {
    MakeMech();
    mech->trialRun = true;
    const float runs[] = {40.0f, 45.0f, 35.0f};
    const int32_t bests[] = {40000, 40000, 35000};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 0) {
            RunToTheStart();
        } else {
            mech->Restart();
            for (int i = 0; i < 3; ++i) {
                Step(0.02f);
            }
            mech->goReceived = true;
            Step(0.02f);
            ASSERT_EQ(mech->state, kGameMechStateRunning);
        }
        Step(runs[run]);
        for (int32_t gate = 1; gate <= 5; ++gate) {
            Pass(gate);
        }
        ToTheResults();
        ASSERT_EQ(mech->state, kGameMechStateRanking);
        EXPECT_EQ(owner.hud.Var("/:Player_record"), "--");
        EXPECT_EQ(owner.hud.Var("/:PlayerRanking"), "-");
        EXPECT_EQ(owner.hud.Var("/:NameList"), " ");
        EXPECT_EQ(owner.hud.Var("/:WhatCup"), "0");
        EXPECT_EQ(owner.hud.Var("/:IsReward"), "0");
        EXPECT_EQ(owner.hud.Var("/:TimeList_ref1"), "1'00\"00");
        ASSERT_TRUE(GetTrialBest().set);
        EXPECT_NEAR(GetTrialBest().best, bests[run], 20);
    }
    EXPECT_EQ(owner.hud.Var("/:FinalTime").substr(0, 5), "0'35\"");
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending(), 0);
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetSpotResults()->GetStatus(mech->challengeId), -1)
        << "a trial leaves no record";
    CTrialBest speed;
    EXPECT_TRUE(speed.Offer(kGameMechKindSpeed, 10));
    EXPECT_TRUE(speed.Offer(kGameMechKindSpeed, 12)) << "a speed is better larger";
    EXPECT_FALSE(speed.Offer(kGameMechKindRace, 5)) << "other kinds never replace it";
}

TEST_F(GameMechTest, TheCountdownWarnsInItsLastSecondsAndFailsTheRun) {
    owner.description.countdownOn.SetValue(1, false);
    owner.description.countdown.SetValue(60000, false);
    MakeMech();
    RunToTheStart();
    std::vector<std::string> warnings;
    for (int i = 0; i < 600 && mech->state == kGameMechStateRunning; ++i) {
        Step(0.1f);
        const std::string shown = owner.hud.Var("/:time_out");
        if (warnings.empty() ? shown != "<unset>" : shown != warnings.back()) {
            warnings.push_back(shown);
            if (warnings.size() == 1) {
                EXPECT_GT(mech->GetTime()->elapsed, 54.0f);
                EXPECT_LT(mech->GetTime()->elapsed, 55.0f);
            }
        }
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(mech->GetTime()->GetOutcome(), kOutcomeFailed);
    EXPECT_EQ(mech->GetTime()->GetReason(), kReasonEnded);
    EXPECT_NEAR(mech->GetTime()->elapsed, 60.0f, 0.15f);
    Step(0.1f);
    EXPECT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.Var("/:FinalTime"), "--'--\"--");
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "0");
    EXPECT_EQ(owner.hud.Var("/:MoneyTransfert"), "0");
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetSpotResults()->GetStatus(mech->challengeId), -1);
}

TEST_F(GameMechTest, TimeBonusesAndLateCountdowns) {
    MakeMech();
    RunToTheStart();
    CTimeComponent* time = mech->GetTime();
    // A 5 s bonus with 3 s left.
    time->SetCountdown(13.0f);
    Step(10.0f);
    time->AddTime(5.0f);
    EXPECT_NEAR(time->limit - time->elapsed, 8.0f, 0.05f);
    EXPECT_EQ(time->warningSeconds, 6);
    // A late count-down of 30 s: nothing with 20 s left, the limit 30 s from now with 40 s left.
    time->SetCountdown(20.0f + time->elapsed);
    EXPECT_TRUE(time->StartCountdown(30.0f));
    EXPECT_FALSE(time->lateCountdown);
    time->SetCountdown(40.0f + time->elapsed);
    EXPECT_TRUE(time->StartCountdown(30.0f));
    EXPECT_TRUE(time->lateCountdown);
    EXPECT_NEAR(time->limit - time->elapsed, 30.0f, 0.05f);
}

TEST(GameMechRulesTest, CupsRewardsTrafficGridAndTheChallengeId) {
    EXPECT_EQ(CTimeComponent::CupOf(6000, 6000, 7000, 8000), kCupGold) << "exactly the gold time";
    EXPECT_EQ(CTimeComponent::CupOf(6001, 6000, 7000, 8000), kCupSilver);
    EXPECT_EQ(CTimeComponent::CupOf(8000, 6000, 7000, 8000), kCupBronze);
    EXPECT_EQ(CTimeComponent::CupOf(8001, 6000, 7000, 8000), kCupNone);
    const struct {
        int32_t place, paid;
    } rewards[] = {{1, 20000}, {2, 5000}, {3, 2000}, {5, 2000}, {0, 0}, {-1, 0}};
    for (const auto& r : rewards) {
        EXPECT_EQ(CGameMech::RewardFor(r.place, 20000), r.paid) << r.place;
    }
    const struct {
        int32_t level;
        bool on;
        float aggressiveness;
        bool above3, above4;
    } police[] = {{-1, true, 1.0f, true, true}, {0, false, 0.0f, false, false}, {1, true, 1.0f / 3.0f, false, false},
                  {3, true, 1.0f, false, false}, {5, true, 1.0f, true, true}};
    for (const auto& p : police) {
        const CGameMechTraffic t = CGameMech::TrafficFor(2, true, p.level);
        EXPECT_EQ(t.copsOn, p.on) << p.level;
        EXPECT_FLOAT_EQ(t.aggressiveness, p.aggressiveness) << p.level;
        EXPECT_EQ(t.copsAbove3, p.above3) << p.level;
        EXPECT_EQ(t.copsAbove4, p.above4) << p.level;
        EXPECT_FLOAT_EQ(t.density, 0.4f);
    }
    EXPECT_FALSE(CGameMech::TrafficFor(0, false, 5).copsOn) << "police switched off";
    EXPECT_FALSE(CGameMech::TrafficFor(-1, false, 0).densityLimit);
    int32_t slot = 0;
    int32_t count = 0;
    CGameMech::GridSlotFor(true, 2, 1, 3, slot, count);
    EXPECT_EQ(slot, 5);
    EXPECT_EQ(count, 8);
    CGameMech::GridSlotFor(false, 2, 1, 3, slot, count);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(count, 3);
    const uint64_t id = CGameMech::FoldChallengeId("time_01x");
    char bytes[9] = {};
    std::memcpy(bytes, &id, 8);
    EXPECT_STREQ(bytes, "TIME_01X") << "an 8-character key is its upper-case characters";
    EXPECT_EQ(CGameMech::StateName(7), std::string("Editing_In_GME"));
    for (int32_t s = 8; s <= 12; ++s) {
        EXPECT_EQ(CGameMech::StateName(s), nullptr) << s;
    }
}

TEST_F(GameMechTest, PassagesOutsideTheCourseAreIgnored) {
    MakeMech();
    RunToTheStart();
    const struct {
        int32_t index, slot;
    } bad[] = {{1, 16}, {1, -2}, {99, -1}, {-1, -1}, {0, 0}};
    for (const auto& b : bad) {
        CGatePassage passage;
        passage.index = b.index;
        passage.slot = b.slot;
        mech->Process(0, kGameMechCommandRaw, reinterpret_cast<uintptr_t>(&passage));
        mech->Process(0, kGameMechCommandValidated, reinterpret_cast<uintptr_t>(&passage));
        EXPECT_EQ(mech->GetLocalPlayer()->checkpointsPassed, 0) << b.index << " " << b.slot;
    }
    EXPECT_FALSE(mech->Process(0, kStateCommandReenter, 0)) << "command 2 is not the machine's";
    EXPECT_EQ(mech->state, kGameMechStateRunning);
}

TEST_F(GameMechTest, TheHudIsWaitedForAndLapsAreNumbered) {
    owner.hud.clips.erase("/HUD/time");
    MakeMech();
    mech->Start();
    Step(0.02f);
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingHud) << "no \"/HUD/time\" yet";
    owner.hud.clips.insert("/HUD/time");
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateInstalling);
    // Gates 1 to 5, the lap gate 2, 3 laps: one before, 4 per lap, 14 to pass.
    CCheckpointsComponent* checkpoints = mech->GetCheckpoints();
    checkpoints->SetupCourse(3, true, 2);
    EXPECT_EQ(checkpoints->before, 1);
    EXPECT_EQ(checkpoints->perLap, 4);
    EXPECT_EQ(checkpoints->checkpointsToPass, 14);
    EXPECT_EQ(checkpoints->SequenceOf(3, 2), 7);
    EXPECT_EQ(checkpoints->GateIndexOf(9), 5);
    EXPECT_EQ(checkpoints->GateIndexOf(10), 2);
    EXPECT_EQ(checkpoints->GateIndexOf(14), 2);
    // A gate is open to the slot only while it is its next, lap after lap.
    const struct {
        int32_t passed, gate;
        bool open;
    } gatesOpen[] = {{0, 1, true}, {0, 2, false}, {5, 2, true}, {5, 1, false}, {9, 2, true}, {13, 2, true}, {13, 5, false},
                     {14, 2, false}};
    for (const auto& g : gatesOpen) {
        mech->players[0].checkpointsPassed = g.passed;
        EXPECT_EQ(checkpoints->HasPassedGate(0, g.gate), !g.open) << g.passed << " " << g.gate;
    }
    EXPECT_TRUE(checkpoints->HasPassedGate(3, 1)) << "a slot without a player";
    mech->players[0].checkpointsPassed = 0;
    const struct {
        int32_t position;
        const char* suffix;
    } suffixes[] = {{1, "ST"}, {2, "nd"}, {3, "rd"}, {11, "th"}};
    for (const auto& s : suffixes) {
        EXPECT_STREQ(CCheckpointsComponent::Suffix(s.position), s.suffix);
    }
}

// The rank and record texts from the sample database's menus table (English): the place with its
// ordinal suffix and the message of a won or lost place, of places 4 to 16 (none above), of no place,
// of a practice and of a trial run; no record of the challenge.
class GameMechTextsTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(std::string(MRV_SAMPLE_SOURCES) + "/database", writer, nullptr, &error))
            << error;
        std::filesystem::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        GetPlayerDataService().GetPlayer()->ResetAll();
        mech.owner = &owner;
    }
    void TearDown() override {
        GetDatabaseService().Term();
        GetPlayerDataService().GetPlayer()->ResetAll();
        FileServiceTest::TearDown();
    }
    TestOwner owner;
    CGameMech mech{kGameMechKindTimeAttack, kGameMechTypeSolo};
};

TEST_F(GameMechTextsTest, RanksAndRecordsShowTheMenusTexts) {
    const struct {
        bool won;
        int32_t rank;
        const char *ranking, *suffix, *message;
    } cases[] = {
        {true, 1, "1", "st", "Congratulations, first place!"},
        {false, 1, "1", "st", "First place slipped away: try again!"},
        {true, 2, "2", "nd", "Well done, a place on the podium!"},
        {false, 3, "3", "rd", "So close: try again!"},
        {true, 12, "12", "th", "Keep at it!"},
        {true, 20, "20", "th", " "},
        {false, 0, "-", " ", "No place this time"},
        {false, -1, "-", " ", "No place this time"},
        {false, kRankPractice, "-", " ", "Practice run"},
        {false, kRankTrial, "-", " ", "Trial run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        mech.ShowRankText(c.won, c.rank);
        EXPECT_EQ(owner.hud.Var("/:PlayerRanking"), c.ranking);
        EXPECT_EQ(owner.hud.Var("/:Exposant"), c.suffix);
        EXPECT_EQ(owner.hud.Var("/:Message"), c.message);
    }
    EXPECT_FALSE(mech.ShowPlayerRecord(CGameMech::FoldChallengeId("NORECORD")));
    EXPECT_EQ(owner.hud.Var("/:Player_record"), "No record yet");
    EXPECT_EQ(owner.hud.Var("/:MyCup"), "0");
}

}  // namespace

// A speed run of 200 km/h (gold), 150 and 100 km/h: the gauge follows the car, the target passed shows
// "/HUD/endRace" once and the run goes on until its end command; the best speed makes the cup, the
// reward and the record.
class SpeedRunTest : public GameMechTest {
protected:
    void SetUp() override {
        GameMechTest::SetUp();
        owner.description.kind.SetValue(kGameMechKindSpeed, false);
        owner.description.speedTraps.SetValue(0, false);  // no radar traps: the speed component runs the run
        owner.description.speedGold.SetValue(20000, false);
        owner.description.speedSilver.SetValue(15000, false);
        owner.description.speedBronze.SetValue(10000, false);
        owner.description.reward.SetValue(10000, false);
        owner.hud.clips.insert("/HUD/speed_gauge");
        GetPlayerDataService().options.units = 0;
    }
    void TearDown() override {
        GetPlayerDataService().options.units = 0;
        GameMechTest::TearDown();
    }
    void Drive(float speed, float odometer) {
        owner.carSpeed = speed;
        owner.carOdometer = odometer;
        Step(0.5f);
    }
};

TEST_F(SpeedRunTest, TheTargetPassedEndsTheRunAtItsEndCommandWithTheBestSpeed) {
    MakeMech(kGameMechKindSpeed);
    EXPECT_EQ(mech->GetCheckpoints(), nullptr) << "a speed run without traps has no gates";
    CSpeedComponent* speed = mech->GetSpeed();
    ASSERT_NE(speed, nullptr);
    EXPECT_FLOAT_EQ(speed->target, 200.0f);
    RunToTheStart();
    EXPECT_EQ(owner.hud.Var("/:cur_gm"), "speed");
    EXPECT_TRUE(owner.hud.shown["/HUD/speed_gauge"]);
    EXPECT_FALSE(owner.hud.shown["/HUD/speed_gauge/cursor_max"]);
    EXPECT_EQ(owner.hud.Var("/:speed_min"), "200");
    EXPECT_NEAR(owner.hud.properties["/HUD/speed_gauge/cursor_min#1"], -142.0f * 55.5556f * 0.010285714f, 0.01f);

    Drive(30.0f, 100.0f);
    EXPECT_EQ(owner.hud.Var("/:cur_speed"), "108");
    EXPECT_EQ(owner.hud.labels["/HUD/speed_gauge"], "#" + std::to_string(1 + static_cast<int>(30.0f * 0.010285714f * 999)));
    Drive(55.5f, 200.0f);
    EXPECT_FALSE(owner.hud.shown["/HUD/endRace"]) << "199.8 km/h is not above the target";
    Drive(55.6f, 300.0f);
    EXPECT_TRUE(owner.hud.shown["/HUD/endRace"]);
    EXPECT_EQ(speed->GetOutcome(), kOutcomeEnded);
    Drive(60.0f, 400.0f);
    EXPECT_TRUE(owner.hud.shown["/HUD/speed_gauge/cursor_max"]);
    EXPECT_EQ(owner.hud.Var("/:speed_max"), "216");
    Drive(40.0f, 500.0f);
    EXPECT_EQ(mech->state, kGameMechStateRunning) << "the target passed leaves the run to its end command";
    EXPECT_FLOAT_EQ(speed->minimum, 30.0f);
    EXPECT_FLOAT_EQ(speed->maximum, 60.0f);
    EXPECT_NEAR(speed->average, (500.0f - 0.0f) / speed->elapsed, 0.01f);

    mech->EndCommand();
    Step(0.02f);
    Step(0.02f);
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.labels["/"], "speed_trap_results");
    EXPECT_EQ(owner.hud.Var("/:FinalScore"), "216.00");
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "1");
    EXPECT_EQ(owner.hud.Var("/:IsTraps"), "0");
    EXPECT_EQ(owner.hud.Var("/:nb_players"), "1");
    EXPECT_EQ(owner.hud.Var("/:MoneyTransfert"), "10000");
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending(), 10000);
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    EXPECT_EQ(results->GetStatus(mech->challengeId), 1);
    EXPECT_FLOAT_EQ(results->GetValueFloat(mech->challengeId), 60.0f);
    EXPECT_EQ(owner.hud.Var("/:Player_record").substr(0, 6), "216.00");
}

TEST_F(SpeedRunTest, GaugeCupsUnitsAndTheTrialValue) {
    EXPECT_FLOAT_EQ(CSpeedComponent::GaugeRatio(350.0f / 3.6f), 1.0f);
    EXPECT_FLOAT_EQ(CSpeedComponent::GaugeRatio(120.0f), 1.0f) << "above 350 km/h the gauge stays full";
    const struct {
        float speed;
        int32_t cup;
    } cups[] = {{200.0f * 0.2777778f, 1}, {150.0f * 0.2777778f, 2}, {149.0f * 0.2777778f, 3},
                {99.0f * 0.2777778f, 0}};
    for (const auto& c : cups) {
        EXPECT_EQ(CSpeedComponent::CupOf(c.speed, 20000, 15000, 10000), c.cup) << c.speed;
    }
    GetPlayerDataService().options.units = kUnitsImperial;
    EXPECT_EQ(static_cast<int32_t>(CSpeedComponent::DisplaySpeed(100.0f * 0.2777778f)), 62) << "100 km/h in mph";

    // At full scale the gauge stands at its last frame and the cursor at the top.
    GetPlayerDataService().options.units = 0;
    MakeMech(kGameMechKindSpeed);
    RunToTheStart();
    Drive(100.0f, 0.0f);
    EXPECT_EQ(owner.hud.labels["/HUD/speed_gauge"], "#1000");
    Drive(101.0f, 0.0f);
    EXPECT_FLOAT_EQ(owner.hud.properties["/HUD/speed_gauge/cursor_max#1"], -142.0f);

    // A trial run keeps its speed in thousandths of a metre per second (x 0.36: hundredths of km/h).
    mech->trialRun = true;
    mech->EndCommand();
    ToTheResults();
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.Var("/:FinalScore"), "363.60");
    EXPECT_EQ(owner.hud.Var("/:TimeList_ref1").substr(0, 6), "200.00");
    EXPECT_EQ(owner.hud.Var("/:IsReward"), "0");
    ASSERT_TRUE(GetTrialBest().set);
    EXPECT_EQ(GetTrialBest().best, 101000);
}

// A solo race over the five gates against a computer driver that finished first: second place pays a
// quarter of the reward, or nothing against one computer driver alone; the race's time is the record.
TEST_F(GameMechTest, ARacePaysByPlaceAndKeepsItsBestTime) {
    const struct {
        int32_t opponents;
        bool opponentFirst;
        int32_t paid;
        const char* ranking;
    } cases[] = {{3, true, 5000, "2"}, {1, true, 0, "2"}, {1, false, 20000, "1"}, {3, false, 20000, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        TearDown();
        mech = nullptr;
        SetUp();
        owner.description.kind.SetValue(kGameMechKindRace, false);
        owner.description.opponents.SetValue(c.opponents, false);
        MakeMech(kGameMechKindRace);
        mech->playerCount = 2;
        mech->players[1].active = true;
        std::snprintf(mech->players[1].name, sizeof mech->players[1].name, "%s", "Rival");
        RunToTheStart();
        Step(30.0f);
        if (c.opponentFirst) {
            mech->players[1].checkpointsPassed = mech->GetCheckpoints()->checkpointsToPass;
            mech->players[1].time = 2000;  // 20 s
        }
        for (int32_t gate = 1; gate <= 5; ++gate) {
            Pass(gate);
        }
        ToTheResults();
        ASSERT_EQ(mech->state, kGameMechStateRanking);
        EXPECT_EQ(owner.hud.labels["/"], "race_results");
        EXPECT_EQ(owner.hud.Var("/:PlayerRanking"), c.ranking);
        EXPECT_EQ(owner.hud.Var("/:MoneyTransfert"), std::to_string(c.paid));
        EXPECT_EQ(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending(), c.paid);
        CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
        ASSERT_GE(results->GetStatus(mech->challengeId), 0) << "the race's time is kept";
        EXPECT_NEAR(results->GetValueFloat(mech->challengeId), 30.0f, 0.1f);
        char text[kChronoTextSize];
        EXPECT_EQ(owner.hud.Var("/:Player_record"),
                  FormatChronoSeconds(text, results->GetValueFloat(mech->challengeId)));
    }
}

// The GPS routes to the next gate (the mission's objective, record 3) and knows the one after it (record
// 4); at the finish only the finish is left, then nothing.
TEST_F(GameMechTest, TheGpsObjectivesFollowTheNextGates) {
    GetGpsObjectives().ClearAll();
    MakeMech();
    RunToTheStart();
    const GpsObjectiveTable& gps = GetGpsObjectives();
    const struct {
        int32_t passed;
        const char* next;
        float nextX;
        const char* after;
        float afterX;
    } cases[] = {{0, "checkpoint", 100.0f, "checkpoint", 200.0f},
                 {3, "checkpoint", 400.0f, "finish", 500.0f},
                 {4, "finish", 500.0f, "", 0.0f},
                 {5, "", 0.0f, "", 0.0f}};
    int32_t passed = 0;
    for (const auto& c : cases) {
        while (passed < c.passed) {
            Pass(++passed);
        }
        EXPECT_STREQ(gps.records[kGpsObjectiveMission].label, c.next) << c.passed;
        EXPECT_FLOAT_EQ(gps.records[kGpsObjectiveMission].position.x, c.nextX) << c.passed;
        EXPECT_STREQ(gps.records[kGpsObjectiveMissionNext].label, c.after) << c.passed;
        EXPECT_FLOAT_EQ(gps.records[kGpsObjectiveMissionNext].position.x, c.afterX) << c.passed;
    }
    owner.description.gps.SetValue(0, false);  // without the GPS switch nothing is routed
    mech->Restart();
    RunToTheStartAgain();
    EXPECT_TRUE(gps.records[kGpsObjectiveMission].IsFree());
    GetGpsObjectives().ClearAll();
}

// A speed run with radar traps: the radar gates numbered after the start gate, the flashes and their
// panel, the score and its penalty share, the other players' messages, the results and the record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameMechFixture.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "challenge/CRadarTrapsComponent.h"
#include "challenge/CSpeedComponent.h"

namespace {

// Sets up a speed challenge with traps on. The description holds speeds in hundredths of a km/h,
// the component in thousandths of a m/s and the car in m/s, so 30 m/s is kept as 30000 and shown
// as 108 km/h.
class RadarTrapsTest : public GameMechTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the owner's description is filled in afterwards.
        GameMechTest::SetUp();
        owner.description.kind.SetValue(kGameMechKindSpeed, false);
        owner.description.speedTraps.SetValue(1, false);
        owner.description.speedThreshold.SetValue(5000, false);  // 50 km/h: 13.89 m/s
        owner.description.speedGold.SetValue(12000, false);      // 120 km/h
        owner.description.speedSilver.SetValue(10000, false);
        owner.description.speedBronze.SetValue(8000, false);
        owner.description.reward.SetValue(10000, false);
        // With units at 0 the panel shows km/h, which the expected texts rely on.
        GetPlayerDataService().options.units = 0;
    }
    // A start gate (index 1) when asked, then the radar gates, indexes following.
    void MakeTraps(int32_t radarGates, bool withStart = true) {
        // The pointer is overwritten, not freed, so a test that builds several runs releases and
        // deletes the old one first. The gates go in before Setup, and the traps pointer is good
        // as long as this mech lives.
        mech = new CGameMech(kGameMechKindSpeed, kGameMechTypeSolo);
        mech->owner = &owner;
        int32_t index = 1;
        if (withStart) {
            mech->gates.push_back(Gate(index++, kGateKindStart));
        }
        for (int32_t i = 0; i < radarGates; ++i) {
            mech->gates.push_back(Gate(index++, kGateKindRadar));
        }
        mech->Setup();
        traps = mech->GetTraps();
        ASSERT_NE(traps, nullptr);
    }
    static CCourseGate Gate(int32_t index, int32_t kind) {
        CCourseGate gate;
        gate.index = index;
        gate.kind = kind;
        // Gates stand 100 apart along one axis, so no two share a position.
        gate.position = qvMathVec{static_cast<float>(index) * 100.0f, 0.0f, 0.0f, 1.0f};
        return gate;
    }
    // The player's car passes radar n (gate index n + 1 after the start gate) at a speed.
    void Flash(int32_t radar, float speed) {
        // The speed is set before the pass, since the flash measures the car as it goes through.
        // The added 1 skips the start gate, so this helper suits runs built with a start: radar 2
        // is gate 3.
        owner.carSpeed = speed;
        Pass(radar + 1);
    }
    std::string RadarLabel(int32_t radar) { return owner.hud.labels["/HUD/radars/" + std::to_string(radar)]; }

    CRadarTrapsComponent* traps = nullptr;
};

TEST_F(RadarTrapsTest, RadarsAreNumberedAfterTheStartGateAndEightAtMost) {
    const struct {
        int32_t gates;
        bool start;
        int32_t radars;
        int32_t firstIndex;  // the gate index of radar 1
    } cases[] = {{5, true, 5, 2}, {5, false, 5, 1}, {9, true, 8, 2}, {0, true, 0, 2}};
    // Nine radar gates after a start have indexes 2 to 10. The first eight become radars, so index
    // 10 is a real gate that still gives 0. Without a start gate the numbering begins at index 1.
    for (const auto& c : cases) {
        MakeTraps(c.gates, c.start);
        RunToTheStart();
        EXPECT_EQ(traps->radars, c.radars) << c.gates;
        EXPECT_EQ(owner.hud.Var("/:NbRadars"), std::to_string(c.radars));
        for (int32_t n = 1; n <= c.radars; ++n) {
            EXPECT_EQ(traps->RadarOf(c.firstIndex + n - 1), n) << c.gates << " " << n;
        }
        EXPECT_EQ(traps->RadarOf(c.firstIndex + c.radars), 0) << "a gate beyond the table names no radar";
        EXPECT_EQ(traps->RadarOf(c.firstIndex - 1), 0) << "the start gate is no radar";
        // Goes through the whole panel, not just the radars in use, because the clips of unused
        // radars must be hidden.
        for (int32_t n = 1; n <= kRadarsMost; ++n) {
            EXPECT_EQ(owner.hud.shown["/HUD/radars/" + std::to_string(n)], n <= c.radars) << n;
        }
        // Released, deleted and cleared before the next case builds its own. The panel record is
        // replaced too, or texts from this case could pass for those of the next.
        mech->Release();
        delete mech;
        mech = nullptr;
        owner.hud = RecordingHud{};
    }
}

TEST_F(RadarTrapsTest, ARadarKeepsTheFastestPassOfTheRun) {
    MakeTraps(3);
    RunToTheStart();
    Flash(1, 30.0f);
    Flash(1, 25.0f);
    // The stored value runs against the speed: 870000 and the 30000 read back add up to 900000.
    // The slower second pass must leave both alone.
    EXPECT_EQ(traps->local[0], 870000);
    EXPECT_EQ(traps->LocalSpeed(1), 30000);
    // Counts radars, not passes: radar 1 was passed twice and counts once.
    EXPECT_EQ(traps->flashed, 1);
    EXPECT_EQ(RadarLabel(1), "good") << "the slower pass changes nothing shown";
    EXPECT_EQ(owner.hud.Var("/HUD/radars/1:Radar"), "108");
    EXPECT_EQ(traps->best[0], 30000);
}

TEST_F(RadarTrapsTest, TheScoreIsTheAverageOfTheRadarsAndThePenaltyTakesItsShare) {
    const struct {
        const char* name;
        bool penaltyOn;
        float penalty;
        int32_t finalScore;
    } cases[] = {
        {"no penalty", false, 0.0f, 25000},
        {"a quarter of the limit costs a fortieth", true, 25.0f, 25000 - 625},
        {"a failed penalty scores 0", true, 100.0f, 0},
    };
    for (const auto& c : cases) {
        owner.description.offRoadOn.SetValue(c.penaltyOn ? 1 : 0, false);
        owner.description.offRoadAllowance.SetValue(100, false);
        MakeTraps(3);
        RunToTheStart();
        Flash(1, 40.0f);
        Flash(3, 35.0f);
        // A radar not flashed counts as 0 in the average: (40000 + 0 + 35000) / 3 = 25000. The
        // penalty is not part of this figure; it comes off when the run ends.
        EXPECT_EQ(traps->ComputeScore(), 25000) << c.name;
        EXPECT_EQ(owner.hud.Var("/:Score"), "90.00") << "25 m/s in km/h";
        // The component is absent in the case without a penalty, so the pointer is tested. With a
        // limit of 100, a penalty of 25 is a quarter and costs 625 of 25000, while reaching the
        // limit leaves 0.
        if (auto* penalty = static_cast<CDrivingPenaltyComponent*>(mech->GetComponent(kComponentOffRoad))) {
            penalty->AddPenalty(c.penalty);
            Step(0.02f);
        }
        mech->EndCommand();
        Step(0.02f);
        EXPECT_EQ(traps->finalScore, c.finalScore) << c.name;
        EXPECT_EQ(mech->GetLocalPlayer()->score, c.finalScore) << c.name;
        mech->Release();
        delete mech;
        mech = nullptr;
    }
}

TEST_F(RadarTrapsTest, WithoutRadarGatesTheScoreIsZero) {
    MakeTraps(0);
    RunToTheStart();
    // With no radars the average has nothing to divide by, so 0 is the defined result, and it
    // earns no cup.
    EXPECT_EQ(traps->ComputeScore(), 0);
    mech->EndCommand();
    ToTheResults();
    EXPECT_EQ(traps->finalScore, 0);
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "0");
}

TEST_F(RadarTrapsTest, OtherPlayersMessagesRaiseTheBestWithinTheTable) {
    MakeTraps(3);
    RunToTheStart();
    Flash(2, 30.0f);
    CRadarFlashMessage flash;
    // Messages number radars from 1, while the best speeds are stored from 0: radar 2 is best[1].
    // Its 35 m/s is kept as 35000 and shown as 126 km/h.
    flash.radar = 2;
    flash.speed = 35.0f;
    EXPECT_TRUE(traps->OnPlayerMessage(1, &flash));
    EXPECT_EQ(traps->best[1], 35000);
    EXPECT_EQ(RadarLabel(2), "bad") << "flashed by the player, beaten by another";
    EXPECT_EQ(owner.hud.Var("/HUD/radars/2:PosRadar"), "(126)");
    flash.radar = 1;
    flash.speed = 20.0f;
    traps->OnPlayerMessage(1, &flash);
    EXPECT_EQ(RadarLabel(1), "default") << "not flashed by the player yet";
    flash.speed = 10.0f;
    traps->OnPlayerMessage(1, &flash);
    EXPECT_EQ(traps->best[0], 20000) << "a slower speed leaves the best";

    const std::vector<int32_t> before = traps->best;
    // Values just outside the three radars on both sides, one beyond the panel's eight and one
    // huge. The speed of 90 beats each stored best, so a write would show. The result is still
    // true: the message is recognised, only its radar is ignored.
    for (int32_t radar : {0, 4, -1, 9, 1 << 30}) {
        flash.radar = radar;
        flash.speed = 90.0f;
        EXPECT_TRUE(traps->OnPlayerMessage(1, &flash)) << radar;
    }
    EXPECT_EQ(traps->best, before) << "radar numbers outside 1..3 are ignored";

    CRadarFinishMessage finish;
    finish.finalScore = 41000;
    // Makes player 1 part of the list so that the score has somewhere to go; player 7 remains
    // outside it.
    mech->playerCount = 2;
    EXPECT_TRUE(traps->OnPlayerMessage(1, &finish));
    EXPECT_EQ(mech->GetPlayer(1)->score, 41000);
    EXPECT_TRUE(traps->OnPlayerMessage(7, &finish)) << "a player beyond the list changes nothing";
    // A message of a single word that is neither a flash nor a finish. It has to be refused on
    // that word, since nothing follows it to read.
    const int32_t other = 9;
    EXPECT_FALSE(traps->OnPlayerMessage(1, &other));
}

// Three radars: the first two flashed fast enough, the third too slowly, then fast enough; the last flash
// offers the run's end; the results list the three speeds and give the cup; the record keeps each
// radar's best, which the next run shows and compares against.
TEST_F(RadarTrapsTest, ARunFlashesEachRadarEndsAndKeepsTheBestOfEach) {
    MakeTraps(3);
    // Makes the clip known to the recording panel before the run starts, for the visibility check
    // below.
    owner.hud.clips.insert("/HUD/radars");
    RunToTheStart();
    EXPECT_TRUE(owner.hud.shown["/HUD/radars"]);
    EXPECT_EQ(RadarLabel(1), "default");
    EXPECT_EQ(owner.hud.Var("/HUD/radars/1:PosRadar"), "(-)");
    EXPECT_EQ(owner.hud.slotLabels[0], "radar_on");
    EXPECT_EQ(owner.hud.slotLabels[3], "") << "three radars, three objective slots";

    Flash(1, 40.0f);
    EXPECT_EQ(RadarLabel(1), "good");
    EXPECT_EQ(owner.hud.labels["/HUD/flash"], "on");
    EXPECT_EQ(owner.hud.Var("/:IsFlashOK"), "1");
    EXPECT_EQ(owner.hud.slotLabels[0], "radar_off");
    Flash(2, 38.0f);
    // Removes the mark left by the earlier flashes, so its absence after the slow pass proves that
    // no new flash was played.
    owner.hud.labels.erase("/HUD/flash");
    // 10 m/s is 36 km/h, below the threshold of 50, so the radar is marked bad and does not count
    // as flashed: the end of the run is not offered yet.
    Flash(3, 10.0f);
    EXPECT_EQ(RadarLabel(3), "bad") << "too slow";
    EXPECT_EQ(owner.hud.labels.count("/HUD/flash"), 0u) << "too slow: no flash";
    EXPECT_FALSE(owner.hud.shown["/HUD/endRace"]);
    Flash(3, 36.0f);
    EXPECT_TRUE(owner.hud.shown["/HUD/endRace"]) << "the last radar flashed";

    mech->EndCommand();
    ToTheResults();
    ASSERT_EQ(mech->state, kGameMechStateRanking);
    EXPECT_EQ(owner.hud.labels["/"], "speed_trap_results");
    EXPECT_EQ(owner.hud.Var("/:IsTraps"), "1");
    EXPECT_EQ(owner.hud.Var("/cases/results/radars/1:Radar"), "144.00");
    // Single radars show whole km/h, cut and not rounded: 38 m/s is 136.8 and reads 136.00, 36 m/s
    // is 129.6 and reads 129.00. The final score keeps its fraction.
    EXPECT_EQ(owner.hud.Var("/cases/results/radars/2:Radar"), "136.00");
    EXPECT_EQ(owner.hud.Var("/cases/results/radars/3:Radar"), "129.00");
    EXPECT_FALSE(owner.hud.shown["/cases/results/radars/4"]);
    EXPECT_EQ(owner.hud.Var("/:FinalScore"), "136.80") << "38 m/s on average";
    // The average of 136.8 km/h is above the gold mark of 120, so the best cup and the full reward
    // are given.
    EXPECT_EQ(owner.hud.Var("/:WhatCup"), "1");
    EXPECT_EQ(owner.hud.Var("/:MoneyTransfert"), "10000");
    int32_t kept[3] = {};
    CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
    ASSERT_TRUE(results->GetList(mech->challengeId, kept, 3));
    EXPECT_EQ(kept[0], 40000);
    EXPECT_EQ(kept[1], 38000);
    EXPECT_EQ(kept[2], 36000);

    // The next run starts from the record: radar 1 slower, radar 2 faster.
    mech->Restart();
    RunToTheStartAgain();
    EXPECT_EQ(owner.hud.Var("/HUD/radars/1:PosRadar"), "(144)");
    Flash(1, 30.0f);
    // 30 m/s is above the threshold but below the recorded 40, so the radar counts as beaten.
    EXPECT_EQ(RadarLabel(1), "bad");
    Flash(2, 50.0f);
    EXPECT_EQ(RadarLabel(2), "good");
    EXPECT_EQ(owner.hud.Var("/HUD/radars/2:PosRadar"), "(136)") << "the old best beside the new";
    mech->EndCommand();
    ToTheResults();
    EXPECT_EQ(owner.hud.labels["/cases/results/radars/1"], "bad");
    EXPECT_EQ(owner.hud.Var("/cases/results/radars/1:PosRadar"), "(144.00)");
    // The record is merged radar by radar: the slower 30000 does not replace 40000, while 50000
    // replaces 38000.
    ASSERT_TRUE(results->GetList(mech->challengeId, kept, 3));
    EXPECT_EQ(kept[0], 40000);
    EXPECT_EQ(kept[1], 50000);
}

}  // namespace

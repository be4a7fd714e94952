// The checkpoints component's course rules beyond the order of the gates: a passenger mission's
// gate 2 taken slowly, and the ranking of the players by gates, by time and by the distance to their
// next gate.

#include <gtest/gtest.h>

#include <vector>

#include "GameMechFixture.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CGameMech.h"

namespace {

// In a passenger mission gate 2 is where the passenger gets in: it counts at no more than 10 km/h.
TEST_F(GameMechTest, AMissionsSecondGateCountsOnlyWhenTakenSlowly) {
    const struct {
        int32_t kind;
        float kmh;
        int32_t counted;  // gates counted after gates 1 and 2
    } cases[] = {
        {kGameMechKindPassenger, 10.0f, 2},
        {kGameMechKindPassenger, 0.0f, 2},
        {kGameMechKindPassenger, 11.0f, 1},
        {kGameMechKindTimeAttack, 11.0f, 2},
        {kGameMechKindTimeAttack, 120.0f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.kmh << " km/h");
        MakeMech(c.kind);
        RunToTheStart();
        owner.carSpeed = c.kmh / 3.6f;
        Pass(1);
        Pass(2);
        EXPECT_EQ(mech->GetLocalPlayer()->checkpointsPassed, c.counted);
        if (c.counted == 1) {
            owner.carSpeed = 0.0f;
            Pass(2);
            EXPECT_EQ(mech->GetLocalPlayer()->checkpointsPassed, 2) << "stopped at the gate, it counts";
        }
        mech->Release();
        delete mech;
        mech = nullptr;
        owner.carSpeed = 0.0f;
    }
}

// Four players on the course of gates 1 to 5 (x = 100 .. 500): more gates first; among equal gates the
// earlier time, or, running with distance, the one nearer its next gate; the finished ones by time.
TEST_F(GameMechTest, PlayersRankByGatesThenByTimeOrDistance) {
    MakeMech();
    RunToTheStart();
    CCheckpointsComponent* checkpoints = mech->GetCheckpoints();
    ASSERT_NE(checkpoints, nullptr);
    ASSERT_EQ(checkpoints->checkpointsToPass, 5);
    struct Player {
        int32_t passed;
        uint32_t time;
        float x;  // the car's position along the course
    };
    const struct {
        const char* name;
        std::vector<Player> players;
        bool distance;
        std::vector<int32_t> positions;  // per slot
    } cases[] = {
        {"more gates first", {{2, 900, 150}, {3, 1000, 310}, {1, 100, 120}}, true, {2, 1, 3}},
        {"equal gates by time", {{2, 900, 290}, {2, 800, 210}, {2, 850, 250}}, false, {3, 1, 2}},
        {"equal gates by distance to gate 3", {{2, 900, 290}, {2, 800, 210}, {2, 850, 250}}, true, {1, 3, 2}},
        {"finished by time, with distance", {{5, 5000, 900}, {5, 4000, 510}, {4, 3000, 490}}, true, {2, 1, 3}},
        {"an equal time keeps the earlier first", {{2, 900, 200}, {2, 900, 200}}, false, {1, 2}},
        {"an equal distance keeps the earlier first", {{2, 900, 250}, {2, 800, 250}}, true, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mech->playerCount = static_cast<int32_t>(c.players.size());
        for (size_t i = 0; i < c.players.size(); ++i) {
            CRacePlayer& p = mech->players[i];
            p.active = true;
            p.hasCar = true;
            p.checkpointsPassed = c.players[i].passed;
            p.time = c.players[i].time;
            p.carPosition = qvMathVec{c.players[i].x, 0.0f, 0.0f, 1.0f};
        }
        checkpoints->Rank(c.distance);
        std::vector<int32_t> positions;
        for (size_t i = 0; i < c.players.size(); ++i) {
            positions.push_back(mech->players[i].position);
        }
        EXPECT_EQ(positions, c.positions);
    }
    // An inactive player is left out of the ranking.
    mech->playerCount = 3;
    mech->players[0] = CRacePlayer{};
    mech->players[0].checkpointsPassed = 5;
    mech->players[1].active = true;
    mech->players[1].checkpointsPassed = 1;
    mech->players[2].active = true;
    mech->players[2].checkpointsPassed = 2;
    checkpoints->Rank(false);
    EXPECT_EQ(checkpoints->rankingHead, &mech->players[2]);
    EXPECT_EQ(mech->players[2].nextInRanking, &mech->players[1]);
    EXPECT_EQ(mech->players[1].nextInRanking, nullptr);
    mech->playerCount = 1;
    mech->players[0].active = true;
}

}  // namespace

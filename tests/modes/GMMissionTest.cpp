// The mission mode's fallback grid around its start: two staggered columns 4.5 m apart and 3.5 m between
// cars for more than two cars, the player (slot 0) farthest back; one or two cars side by side.

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace

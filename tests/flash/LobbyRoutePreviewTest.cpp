// The lobby's route preview: where the slowdown starts, the user's speed limits and the hand-back to
// the automatic travel, the route through the checkpoints and the flyover to its start.

#include <gtest/gtest.h>

#include <cmath>

#include "flash/CLobbyRoutePreview.h"
#include "online/GMLobby.h"

namespace {

TEST(LobbyRoutePreview, TheSlowdownStartsFiftyUnitsOrAFifthOfTheRouteBeforeTheEndAhead) {
    struct Case {
        float length, unitsLeft;
        bool forward, nearEnd;
    };
    const Case cases[] = {
        {1000.0f, 51.0f, true, false}, {1000.0f, 50.0f, true, true},  {100.0f, 21.0f, true, false},
        {100.0f, 20.0f, true, true},   {1000.0f, 51.0f, false, false}, {1000.0f, 50.0f, false, true},
        {100.0f, 20.0f, false, true},  {100.0f, 21.0f, false, false},
    };
    for (const Case& c : cases) {
        const float fraction = c.forward ? 1.0f - c.unitsLeft / c.length : c.unitsLeft / c.length;
        EXPECT_EQ(CLobbyRoutePreview::NearEnd(fraction, c.length, c.forward), c.nearEnd)
            << c.length << " " << c.unitsLeft << " " << c.forward;
    }
}

class LobbyPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        lobby.checkpoints = {{0.0f, 0.0f, 0.0f, 1.0f}, {1000.0f, 0.0f, 0.0f, 1.0f}};
        ASSERT_TRUE(preview.BuildRoute());
        preview.startDelay = 0.0f;
    }
    void Run(float seconds, const LobbyPreviewInput& input) {
        for (float t = 0.0f; t < seconds; t += 0.1f) {
            preview.Update(0.1f, input);
            EXPECT_LE(std::fabs(preview.speed), kLobbyMaxSpeed);
        }
    }
    GMLobby lobby;
    CLobbyRoutePreview preview{&lobby};
};

TEST_F(LobbyPreviewTest, TheRouteRunsThroughTheCheckpointsAndBackWhenTheRaceLoops) {
    EXPECT_FLOAT_EQ(preview.routeLength, 1000.0f);  // no road network: the straight way
    EXPECT_FLOAT_EQ(preview.RoutePoint(0.25f).x, 250.0f);
    lobby.raceLoops = true;
    ASSERT_TRUE(preview.BuildRoute());
    EXPECT_FLOAT_EQ(preview.routeLength, 2000.0f);
    EXPECT_TRUE(preview.closedLoop);
    lobby.checkpoints.resize(1);
    EXPECT_FALSE(preview.BuildRoute());
}

TEST_F(LobbyPreviewTest, TheAutomaticTravelWaitsTwoSecondsThenCruisesAtFifty) {
    preview.startDelay = kLobbyStartDelay;
    Run(1.9f, {});
    EXPECT_EQ(preview.speed, 0.0f);
    Run(8.0f, {});
    EXPECT_GT(preview.speed, 45.0f);
    EXPECT_LE(preview.speed, 50.5f);
    EXPECT_FLOAT_EQ(preview.blend, kLobbyBlendMax);
}

TEST_F(LobbyPreviewTest, UserSpeedStaysWithinEightyAndTenIdleSecondsHandBackTheTravel) {
    LobbyPreviewInput back;
    back.backward = 1.0f;
    Run(3.0f, back);
    EXPECT_TRUE(preview.userControl);
    EXPECT_FLOAT_EQ(preview.speed, -kLobbyMaxSpeed);
    LobbyPreviewInput ahead;
    ahead.forward = 1.0f;
    Run(3.0f, ahead);
    EXPECT_FLOAT_EQ(preview.speed, kLobbyMaxSpeed);
    Run(9.5f, {});
    EXPECT_TRUE(preview.userControl);  // still the user's, the speed decayed
    EXPECT_LT(std::fabs(preview.speed), kLobbyTakeOverSpeed);
    Run(3.0f, {});
    EXPECT_FALSE(preview.userControl);  // the automatic travel took over
    EXPECT_GT(std::fabs(preview.speed), kLobbyTakeOverSpeed);
}

TEST(LobbyFlyover, WaitsForTheRaceThenFollowsItsCurveToTheStart) {
    GMLobby lobby;
    CLobbyFlyover flyover;
    const qvMathVec eye{0.0f, 100.0f, 0.0f, 1.0f}, start{300.0f, 0.0f, 0.0f, 1.0f};
    flyover.Start(eye, start, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(flyover.state, 1);
    EXPECT_FLOAT_EQ(flyover.path.p[1].y, 100.0f * 2.0f / 3.0f + 5.0f);
    qvMathVec at, look;
    EXPECT_FALSE(flyover.Update(0.1f, 10.0f, lobby, at, look));
    EXPECT_EQ(flyover.state, 1);  // the race is not ready
    lobby.networkGameReady = lobby.raceReady = true;
    flyover.Update(0.1f, 10.0f, lobby, at, look);
    EXPECT_EQ(flyover.state, 2);
    bool arrived = false;
    for (int i = 0; i < 1000 && !arrived; ++i) {
        arrived = flyover.Update(0.1f, 10.0f, lobby, at, look);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(flyover.state, 3);
    EXPECT_NEAR(at.x, 300.0f, 1e-3f);
    EXPECT_NEAR(at.y, 0.0f, 1e-3f);
}

}  // namespace

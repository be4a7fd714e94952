// The driving penalty of a time attack whose description charges leaving the road and collisions: the
// road watch over the player's wheels, the collision charge through the car state's callback, the gauge,
// the messages a second and the looping gauge sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameMechFixture.h"
#include "cars/CarAiLink.h"
#include "cars/CarState.h"
#include "challenge/CDrivingPenaltyComponent.h"
#include "qvAudio/qvAudioSource.h"

namespace {

// The car belongs to the fixture and the penalty component to the mechanics. The component reads
// the car's wheels while the mechanics step, and collisions reach it through the callback it
// leaves on the car.
class DrivingPenaltyTest : public GameMechTest {
protected:
    void SetUp() override {
        GameMechTest::SetUp();
        owner.description.offRoadOn.SetValue(1, false);
        owner.description.collisionOn.SetValue(1, false);
        // The allowance becomes the component's limit, so with 100 one point is one percent of the
        // gauge.
        owner.description.offRoadAllowance.SetValue(100, false);
        owner.description.timeGold.SetValue(600000, false);
        // Set before MakeMech and the start: the owner hands this pointer to the mechanics, and it
        // is null by default.
        owner.car = &car;
        OnRoad(4, 4, 1);
        MakeMech();
        penalty = static_cast<CDrivingPenaltyComponent*>(mech->GetComponent(kComponentOffRoad));
        ASSERT_NE(penalty, nullptr);
        RunToTheStart();
    }
    void TearDown() override {
        // Deletes the mechanics but leaves the pointer, hence the null after it. The car is still
        // alive here, so its callback slots can be checked.
        GameMechTest::TearDown();
        mech = nullptr;
        EXPECT_FALSE(car.HasCollisionCallback(&CDrivingPenaltyComponent::CollisionCallback, nullptr))
            << "the callback goes with the component";
    }
    // Four wheels on the road count as three with flags 0 and as four with flags 1, 2 or 8.
    void OnRoad(int32_t road, int32_t ground, uint32_t localisation) {
        car.phys.wheelsOnRoad = road;
        car.phys.wheelsInContact = ground;
        car.localisation.flags = localisation;
    }
    // Raises a collision by hand: each filled callback slot is called with its own context. A null
    // car means a wall.
    void Collide(CarState* other) {
        for (const CarCollisionCallback& callback : car.callbacks) {
            if (callback.function) {
                callback.function(1, other, 0, callback.context);
            }
        }
    }

    CarState car;
    CDrivingPenaltyComponent* penalty = nullptr;
};

// Each case drives some steps of 0.5 s with the wheels as given, from the road, and reads the penalty.
TEST_F(DrivingPenaltyTest, TheRoadWatchChargesLeavingTheRoadAndDrivingPartlyOffIt) {
    struct Phase {
        int32_t road;
        int32_t ground;
        uint32_t localisation;
        int32_t steps;
    };
    // Three steps fully off cost 9, then 3 and 3 (0.5 s at 6 a second): 15. Partly off, the first
    // four steps are free, so six steps cost 2 * 3 = 6. In the third case the step that finds the
    // car back adds 3 to the 9, and the two steps left, counted as three wheels, are too few to be
    // charged.
    const struct {
        const char* name;
        std::vector<Phase> phases;
        float expected;
    } cases[] = {
        {"four wheels off: 9 at once, 6 a second from the next step", {{0, 4, 0, 3}}, 9.0f + 2 * 3.0f},
        {"back on the road: the step that finds it still charges", {{0, 4, 0, 2}, {4, 4, 1, 3}}, 9.0f + 3.0f + 3.0f},
        {"back on a road surface off the network ends the excursion", {{0, 4, 0, 1}, {4, 4, 0, 3}}, 9.0f + 3.0f},
        {"two wheels off for four steps cost nothing", {{2, 4, 1, 4}}, 0.0f},
        {"from the fifth step 6 a second", {{2, 4, 1, 6}}, 2 * 3.0f},
        {"a car in the air starts the count again", {{2, 4, 1, 4}, {0, 0, 0, 1}, {2, 4, 1, 4}}, 0.0f},
        {"four wheels on a road surface off the network count as three", {{4, 4, 0, 5}}, 3.0f},
        {"on a road of the network they are four", {{4, 4, 1, 8}}, 0.0f},
        {"at a junction of the network they are four", {{4, 4, 2, 8}}, 0.0f},
        {"off the network with its flag 3 set they are four", {{4, 4, 8, 8}}, 0.0f},
    };
    for (const auto& c : cases) {
        mech->Restart();
        RunToTheStartAgain();
        ASSERT_FLOAT_EQ(penalty->penalty, 0.0f) << c.name;
        for (const Phase& phase : c.phases) {
            OnRoad(phase.road, phase.ground, phase.localisation);
            for (int32_t i = 0; i < phase.steps; ++i) {
                Step(0.5f);
            }
        }
        EXPECT_NEAR(penalty->penalty, c.expected, 1e-4f) << c.name;
        // Puts the car back before the next case restarts, so that its start does not run with the
        // wheels of this case.
        OnRoad(4, 4, 1);
    }
}

TEST_F(DrivingPenaltyTest, AnAiDriverAtTheWheelIsNeverCharged) {
    CarAiLink driver;
    car.aiVehicle = &driver;
    // With a player at the wheel these four steps would cost 9 + 3 * 3 = 18.
    OnRoad(0, 4, 0);
    for (int32_t i = 0; i < 4; ++i) {
        Step(0.5f);
    }
    // The driver is a local, while the car lives on into TearDown, so the link is cut first.
    car.aiVehicle = nullptr;
    EXPECT_FLOAT_EQ(penalty->penalty, 0.0f);
}

TEST_F(DrivingPenaltyTest, CollisionsCostTwentyButWithOpponentsBotsAndOtherPlayers) {
    CarAiLink opponent;
    opponent.kind = 3;
    CarAiLink bot;
    bot.kind = 6;
    CarAiLink traffic;
    traffic.kind = 0;
    CarState remote;
    int32_t peer = 0;
    remote.p2pPlayer = &peer;
    CarState opponentCar;
    opponentCar.aiVehicle = &opponent;
    CarState botCar;
    botCar.aiVehicle = &bot;
    CarState trafficCar;
    trafficCar.aiVehicle = &traffic;
    CarState parked;
    const struct {
        const char* name;
        CarState* other;
        float cost;
    } cases[] = {
        {"another player's car", &remote, 0.0f}, {"an AI opponent", &opponentCar, 0.0f},
        {"an AI bot", &botCar, 0.0f},            {"a traffic car", &trafficCar, 20.0f},
        {"a wall", nullptr, 20.0f},              {"a car without driver", &parked, 20.0f},
    };
    for (const auto& c : cases) {
        // The cases share one run and their charges pile up, so each is measured as a difference.
        const float before = penalty->penalty;
        Collide(c.other);
        EXPECT_FLOAT_EQ(penalty->penalty - before, c.cost) << c.name;
    }
    // Overwrites the options with the road watch alone. The total stays at the 60 of the three
    // charged cases, and no step runs that could add to it.
    penalty->options = kPenaltyOptionWatchRoad;
    Collide(nullptr);
    EXPECT_FLOAT_EQ(penalty->penalty, 60.0f) << "without the collision option a wall costs nothing";
}

TEST_F(DrivingPenaltyTest, TheGaugeShowsTheScoreLeftAndTheMessagesTakeTurns) {
    // 37.2 of 100 puts the gauge at frame 372; the 62.8 left are shown rounded, as 63.
    penalty->AddPenalty(37.2f);
    EXPECT_EQ(owner.hud.labels["/HUD/driving"], "#372");
    EXPECT_EQ(owner.hud.Var("/:Score_driving"), "63");

    // The batch shows once a second has passed since the last message: first on "msg_tmp_02".
    Step(0.5f);
    EXPECT_EQ(owner.hud.Var("/:Score_driving_tmp"), "<unset>");
    Step(0.5f);
    EXPECT_EQ(owner.hud.Var("/:Score_driving_tmp"), "-37");
    EXPECT_EQ(owner.hud.labels["/HUD/driving/msg_tmp_02"], "open");
    // Asked with count, since operator[] would add an empty entry for a clip that was not touched.
    EXPECT_EQ(owner.hud.labels.count("/HUD/driving/msg_tmp_01"), 0u);
    // The batch empties once shown, so the next message reads -20 and not -57.
    EXPECT_FLOAT_EQ(penalty->pending, 0.0f);
    Collide(nullptr);
    Step(1.0f);
    EXPECT_EQ(owner.hud.Var("/:Score_driving_tmp"), "-20");
    EXPECT_EQ(owner.hud.labels["/HUD/driving/msg_tmp_01"], "open");
}

TEST_F(DrivingPenaltyTest, TheLimitReachedFailsTheRunWithTheGaugeFull) {
    OnRoad(0, 4, 0);
    // The first step costs 9 and each later one 6: 99 after 16 steps, and the 17th would make 105
    // but is held at 100. The bound of 40 ends the loop should the run not fail.
    for (int32_t i = 0; i < 40 && mech->state == kGameMechStateRunning; ++i) {
        Step(1.0f);
    }
    EXPECT_EQ(penalty->GetOutcome(), kOutcomeFailed);
    EXPECT_EQ(penalty->GetReason(), kReasonEnded);
    EXPECT_FLOAT_EQ(penalty->penalty, 100.0f);
    EXPECT_EQ(owner.hud.Var("/:Score_driving"), "0");
    EXPECT_NE(mech->state, kGameMechStateRunning);
}

TEST_F(DrivingPenaltyTest, TheGaugeSoundLoopsWhileThePenaltyGrows) {
    qvAudioSource sound;
    mech->gaugeSound = &sound;
    Step(0.5f);
    EXPECT_FALSE(penalty->soundPlaying);
    OnRoad(0, 4, 0);
    Step(0.5f);
    EXPECT_TRUE(penalty->soundPlaying);
    EXPECT_EQ(sound.GetLoopCount(), kAudioLoopForever);
    Step(0.5f);
    EXPECT_TRUE(penalty->soundPlaying);
    OnRoad(4, 4, 1);
    Step(0.5f);  // the step that finds the car back still charges
    EXPECT_TRUE(penalty->soundPlaying);
    Step(0.5f);
    EXPECT_FALSE(penalty->soundPlaying);
    OnRoad(0, 4, 0);
    Step(0.5f);
    EXPECT_TRUE(penalty->soundPlaying);
    mech->Restart();
    EXPECT_FALSE(penalty->soundPlaying) << "the sound stops with the run";
    // The source is a local, and TearDown still releases the mechanics after it is gone.
    mech->gaugeSound = nullptr;
}

}  // namespace

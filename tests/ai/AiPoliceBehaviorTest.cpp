// The police car's behaviour on scripted cars: what it sees, when it looks, whom it chases, the capture
// rules, its removals and repairs; the player's car taken over for the arrest and given back, the arrest
// sequence with and without its cut-scenes, and the player's car driven by the AI.

#include "AiPoliceFixture.h"

namespace police_test {

using AiPoliceBehaviorTest = AiPoliceFixture;

TEST_F(AiPoliceBehaviorTest, InitHandsThePoliceCarToPatrolAndTheRoadBlockCarToItsPlace) {
    EXPECT_EQ(Police().state.current, kPolicePatrol);
    EXPECT_EQ(cop.planValue, 0);
    EXPECT_EQ(cop.naviValue, kAiNaviTraffic);
    EXPECT_EQ(cop.locoValue, kAiLocoPidValue);
    EXPECT_FLOAT_EQ(Police().targetDistance, kPoliceNoTargetDistance);
    EXPECT_EQ(Police().roadBlockLocked, 0);
    EXPECT_STREQ(CAiPoliceBehavior::StateName(kPolicePatrol), "Behavior State : Patrol");
    EXPECT_STREQ(CAiPoliceBehavior::StateName(kPoliceDam), "Behavior State : Police Dam");

    cop.Release();
    GetAiCopMng().roadBlockTarget = &player.car;
    cop.Init(VEH_POLICE_DAM, &copCar.car, nullptr, 0, 0, kAiPlanNone, kAiNaviNone, kAiLocoProximityValue, false);
    Step(0.0f);
    EXPECT_EQ(Police().state.current, kPoliceDam);
    EXPECT_EQ(Police().roadBlockLocked, 1);
    EXPECT_EQ(Police().target, &player.car) << "the manager's road-block target";
    EXPECT_TRUE(cop.signals.GetExtraLamp());
}

TEST_F(AiPoliceBehaviorTest, SightWidensNearAndNarrowsToFortyFiveDegreesAtTheSearchDistance) {
    const float deg = kPi / 180.0f;
    struct Case {
        float distance, angle;
        bool seen;
    } cases[] = {
        {50.0f, 180.0f * deg, true},   // at the capture distance, whatever the angle
        {51.0f, 95.0f * deg, false},   // just beyond it, behind the half field
        {51.0f, 85.0f * deg, true},
        {500.0f, 44.0f * deg, true},   // at the search distance the half field is 45 degrees
        {500.0f, 46.0f * deg, false},
        {275.0f, 66.0f * deg, true},   // half way: 67.5 degrees
        {275.0f, 69.0f * deg, false},
        {501.0f, 0.0f, false},         // beyond the search distance
    };
    for (const Case& c : cases) {
        Wanted(c.distance, c.angle, 0.0f);
        EXPECT_EQ(Police().CanSee(&player.car), c.seen) << c.distance << " m at " << c.angle / deg;
    }
    Wanted(300.0f, 170.0f * deg, 0.0f);
    GetAiDebugSwitches().policeSeeAll = true;
    EXPECT_TRUE(Police().CanSee(&player.car)) << "the debug switch sees all within the search distance";
    GetCarPoliceSettings().PoliceSearchDistance = 0.0f;
    Wanted(10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(Police().CanSee(&player.car)) << "no search distance, no sight";
}

TEST_F(AiPoliceBehaviorTest, EligibilityLeavesOutImmuneCarsPoliceCarsAndOtherMissions) {
    bool seen = false, eligible = false;
    Wanted(100.0f, 0.0f, 0.0f);
    Police().Eligible(&player.car, &seen, &eligible);
    EXPECT_TRUE(seen && eligible);

    player.car.infringement.immuneUntil = 1.0f;
    g_aiTestNow = 0.5f;
    Police().Eligible(&player.car, &seen, &eligible);
    EXPECT_FALSE(seen || eligible) << "immune";
    player.car.infringement.immuneUntil = 0.0f;

    g_mode = GAME_MODE_MISSION;
    g_missionType = 3;
    Police().Eligible(&player.car, &seen, &eligible);
    EXPECT_FALSE(eligible) << "a mission of another type";
    g_missionType = kPoliceMissionTypeChase;
    Police().Eligible(&player.car, &seen, &eligible);
    EXPECT_TRUE(eligible);

    Police().Eligible(&copCar.car, &seen, &eligible);
    EXPECT_FALSE(eligible) << "another police car";
    Police().Eligible(nullptr, &seen, &eligible);
    EXPECT_FALSE(eligible);
}

TEST_F(AiPoliceBehaviorTest, AWantedPlayerSeenOnTheSameRoadIsChasedOnlyAfterTheLookDelay) {
    Wanted(100.0f, 0.0f, 20.0f);
    OnRoad(player.car, 4, true, 0.6f);
    OnRoad(copCar.car, 4, true, 0.4f);
    Step(0.4f);
    EXPECT_EQ(Police().state.current, kPolicePatrol) << "no targets in the first 0.5 s";
    EXPECT_EQ(Police().target, nullptr);
    Step(0.6f);
    EXPECT_EQ(Police().state.current, kPoliceChase);
    EXPECT_EQ(Police().target, &player.car);
    EXPECT_EQ(player.car.infringement.chased, 1);
    EXPECT_EQ(cop.planValue, 1);
    EXPECT_EQ(cop.naviValue, kAiNaviPath);
    EXPECT_EQ(cop.locoValue, kAiLocoDriverValue);
    EXPECT_TRUE(cop.signals.GetExtraLamp()) << "the light bar";
    EXPECT_TRUE(cop.signals.flashActive && cop.signals.flashRepeat) << "the rapid flash";
    EXPECT_TRUE(cop.profile.record.respect_way);
    EXPECT_TRUE(Police().IsTargetAhead());
    OnRoad(player.car, 4, true, 0.2f);
    EXPECT_FALSE(Police().IsTargetAhead()) << "behind it in its direction of travel";

    // Immune: back to Patrol, the lights off.
    player.car.infringement.immuneUntil = 10.0f;
    Step(0.7f);
    EXPECT_EQ(Police().state.current, kPolicePatrol);
    EXPECT_EQ(Police().target, nullptr);
    EXPECT_FALSE(cop.signals.GetExtraLamp());
}

TEST_F(AiPoliceBehaviorTest, AnOffenceSeenAsItHappensMakesThePlayerWanted) {
    GetCarPoliceSettings().witnessedOffence = true;
    player.Place(0.0f, 100.0f, 20.0f, 0.0f);
    CarInfringement& r = player.car.infringement;
    r.offenceTime = 0.95f;
    Step(1.0f);
    EXPECT_FLOAT_EQ(r.values[kOffenceWitnessed], GetCarPoliceSettings().WitnessedOffenceValue);
    EXPECT_EQ(Police().state.current, kPolicePatrol) << "not chased in the frame it became wanted";

    r.values[kOffenceWitnessed] = 0.0f;
    r.offenceTime = 1.0f;
    player.Place(0.0f, -100.0f, 20.0f, 0.0f);  // behind the car
    Step(1.05f);
    EXPECT_FLOAT_EQ(r.values[kOffenceWitnessed], 0.0f) << "not seen";
}

TEST_F(AiPoliceBehaviorTest, NoChaseWhenTheTargetHasAsManyChasersAsItRequests) {
    Wanted(100.0f, 0.0f, 20.0f, 1);
    player.car.infringement.chasers = 1;
    OnRoad(player.car, 4, true, 0.6f);
    OnRoad(copCar.car, 4, true, 0.4f);
    Step(1.0f);
    EXPECT_EQ(Police().state.current, kPolicePatrol);
    EXPECT_EQ(Police().target, nullptr);
}

// A car that starts a chase counts among the target's chasers at once, before the police manager recounts
// them after the pool's cars: the first unit is heard on the radio, and a car that looks later in the same
// frame takes no chase beyond those requested.
TEST_F(AiPoliceBehaviorTest, ACarStartingAChaseCountsAmongTheChasersAtOnce) {
    struct Case {
        int32_t requested;
        int32_t chasersBefore;
        bool chases;
        int32_t chasersAfter;
        bool firstUnitLine;  // voice 46 or 47 asked on the normal channel
    };
    const Case cases[] = {
        {1, 0, true, 1, true},
        {2, 0, true, 1, true},
        {2, 1, true, 2, false},  // the second unit: its own line comes from the manager
        {1, 1, false, 1, false},
        {3, 2, true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "requested " << c.requested << ", chasers " << c.chasersBefore);
        TearDown();
        g_aiTestNow = 0.0f;  // the police car's look delay counts from its Init
        SetUp();
        GetAiCopMng().active = 1;
        Wanted(100.0f, 0.0f, 20.0f, c.requested);
        player.car.infringement.chasers = c.chasersBefore;
        player.car.infringement.chased = 0;  // a chaser of its own this frame: the flag is the last frame's
        OnRoad(player.car, 4, true, 0.6f);
        OnRoad(copCar.car, 4, true, 0.4f);
        Step(1.0f);
        EXPECT_EQ(Police().state.current == kPoliceChase, c.chases);
        EXPECT_EQ(player.car.infringement.chasers, c.chasersAfter);
        const int32_t voice = GetAiCopMng().normalVoice.last;
        EXPECT_EQ(voice == 46 || voice == 47, c.firstUnitLine) << "voice " << voice;
    }
}

TEST_F(AiPoliceBehaviorTest, AWantedPlayerOutOfSightOnARoadIsSearched) {
    Wanted(300.0f, kPi, 20.0f);  // behind the car, beyond the capture distance
    OnRoad(player.car, 4, true, 0.6f);
    Step(1.0f);
    EXPECT_EQ(Police().state.current, kPoliceSearch);
    EXPECT_EQ(Police().suspect, &player.car);
    EXPECT_EQ(player.car.infringement.searched, 1);
    EXPECT_EQ(cop.naviValue, kAiNaviPath);
    player.car.infringement.values[kOffenceCollision] = 0.0f;  // no longer wanted
    Step(1.1f);
    EXPECT_EQ(Police().state.current, kPolicePatrol);
    EXPECT_EQ(Police().suspect, nullptr);
}

TEST_F(AiPoliceBehaviorTest, CaptureRulesByDistanceSpeedAndTime) {
    struct Case {
        bool byTime, bySpeed, needBoth;
        float distance, speed, held;  // held: seconds the target stayed within the capture distance
        bool captured;
    } cases[] = {
        {false, true, true, 40.0f, 5.0f, 0.0f, true},     // default rules: slow within 50 m at once
        {false, true, true, 40.0f, 15.0f, 6.0f, false},   // too fast, the timer decides nothing
        {false, true, true, 60.0f, 0.0f, 0.0f, false},    // beyond the capture distance
        {true, true, true, 40.0f, 5.0f, 0.0f, false},     // both needed: the timer has just started
        {true, true, true, 40.0f, 5.0f, 5.0f, true},
        {true, true, true, 40.0f, 15.0f, 5.0f, false},
        {true, false, false, 40.0f, 15.0f, 5.0f, true},   // either: the time alone
        {true, false, false, 40.0f, 15.0f, 4.0f, false},
        {false, true, false, 40.0f, 5.0f, 0.0f, true},    // either: the speed alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byTime << c.bySpeed << c.needBoth << " " << c.distance << " m "
                                        << c.speed << " m/s " << c.held << " s");
        CarPoliceSettings& p = GetCarPoliceSettings();
        p.CaptureByTime = c.byTime;
        p.CaptureBySpeed = c.bySpeed;
        p.NeedSpeedANDTime = c.needBoth;
        player.car.infringement.Init();
        Wanted(c.distance, 0.0f, c.speed);
        Police().target = &player.car;
        Police().captureStart = -1.0f;
        bool network = false;
        g_aiTestNow = 10.0f;
        bool captured = Police().CheckCapture(&network);
        if (!captured && c.held > 0.0f) {
            Police().target = &player.car;
            g_aiTestNow = 10.0f + c.held;
            captured = Police().CheckCapture(&network);
        }
        EXPECT_EQ(captured, c.captured);
        EXPECT_FALSE(network);
        EXPECT_EQ(player.car.aiVehicle, nullptr) << "no cut-scene: the arrest ended at once";
        if (c.captured) {
            EXPECT_GT(player.car.infringement.immuneUntil, g_aiTestNow) << "immune after the arrest";
            EXPECT_EQ(player.car.infringement.frozen, 0);
        }
        GetAiPool().ReleaseCarVehicle(&player.car);
    }
}

TEST_F(AiPoliceBehaviorTest, ANetworkTargetIsFlaggedNeverTakenOver) {
    Wanted(20.0f, 0.0f, 0.0f);
    player.car.local = 0;
    Police().target = &player.car;
    bool network = false;
    EXPECT_FALSE(Police().CheckCapture(&network));
    EXPECT_TRUE(network);
    EXPECT_EQ(player.car.aiVehicle, nullptr);

    // A road-block car flags it and stays where it is.
    cop.Release();
    GetAiCopMng().roadBlockTarget = &player.car;
    cop.Init(VEH_POLICE_DAM, &copCar.car, nullptr, 0, 0, kAiPlanNone, kAiNaviNone, kAiLocoProximityValue, false);
    Step(1.0f);
    Step(1.1f);
    EXPECT_EQ(Police().state.current, kPoliceDam);
    EXPECT_EQ(player.car.infringement.captureFlag, 1);
    Police().GoPatrol();
    Step(1.2f);
    EXPECT_EQ(Police().state.current, kPoliceDam) << "locked";
}

TEST_F(AiPoliceBehaviorTest, ForceChaseGivesUpOnlyBeyondBothDistances) {
    GetCarPoliceSettings().PoliceForceChase = true;
    struct Case {
        float horizontal, height;  // the removal measures horizontally, the chase in 3-D
        bool givesUp;
    } cases[] = {{700.0f, 0.0f, false}, {990.0f, 0.0f, false}, {900.0f, 500.0f, true}};
    for (const Case& c : cases) {
        Wanted(c.horizontal, 0.0f, 30.0f);
        player.car.motion.matrices[1].row[3].y = c.height;
        Chase();
        Step(1.1f);
        EXPECT_EQ(Police().state.current, c.givesUp ? kPolicePatrol : kPoliceChase) << c.horizontal;
        EXPECT_EQ(Police().target == nullptr, c.givesUp);
    }
}

TEST_F(AiPoliceBehaviorTest, ChaseAsksForARoadBlockAtTheDamLimitOnce) {
    Wanted(200.0f, 0.0f, 30.0f);
    player.car.infringement.values[kOffenceSpeedLimit] = 20.0f;  // level 32
    Chase();
    Step(1.2f);
    EXPECT_TRUE(GetAiCopMng().roadBlockRequested);
    EXPECT_EQ(GetAiCopMng().roadBlockTarget, &player.car);
    GetAiCopMng().roadBlockRequested = false;
    GetAiCopMng().roadBlocksEnabled = 0;
    Step(1.3f);
    EXPECT_FALSE(GetAiCopMng().roadBlockRequested) << "road blocks off";
    GetAiCopMng().roadBlocksEnabled = 1;
    player.car.infringement.values[kOffenceSpeedLimit] = 0.0f;  // level 12
    Step(1.4f);
    EXPECT_FALSE(GetAiCopMng().roadBlockRequested) << "below the dam limit";
}

TEST_F(AiPoliceBehaviorTest, RemovalReasons) {
    struct Case {
        int32_t tutorialStep;
        float copHeight;
        float playerX, playerHeight;
        const char* reason;
    } cases[] = {
        {3, 0.0f, 10.0f, 0.0f, kPoliceReasonTutorial},
        {13, 0.0f, 10.0f, 0.0f, ""},  // the tutorial's police step
        {0, -60.0f, 10.0f, -60.0f, kPoliceReasonSea},
        {0, 0.0f, 1001.0f, 0.0f, kPoliceReasonFar2},
        {0, 0.0f, 900.0f, 800.0f, ""},  // far only in height
    };
    for (const Case& c : cases) {
        g_tutorialStep = 0;
        player.Place(0.0f, 10.0f, 0.0f, 0.0f);
        copCar.Place(0.0f, 0.0f, 0.0f, 0.0f);
        cop.Release();
        cop.Init(VEH_POLICE, &copCar.car, nullptr, 0, 0, 0, kAiNaviTraffic, kAiLocoPidValue, false);
        Step(0.0f);
        ASSERT_EQ(cop.removalScheduled, 0);
        g_tutorialStep = c.tutorialStep;
        copCar.car.motion.matrices[1].row[3].y = c.copHeight;
        cop.SetMatrix(AiCarWorldMatrix(copCar.car));
        player.Place(c.playerX, 0.0f, 0.0f, 0.0f);
        player.car.motion.matrices[1].row[3].y = c.playerHeight;
        Step(1.0f);
        SCOPED_TRACE(testing::Message() << c.tutorialStep << " " << c.copHeight << " " << c.playerX);
        EXPECT_EQ(cop.removalScheduled != 0, c.reason[0] != '\0') << "a police car is not removable, but goes";
        if (c.reason[0] != '\0') {
            EXPECT_STREQ(cop.removalReason, c.reason);
        }
        EXPECT_EQ(cop.policeRemoval != 0, c.reason[0] != '\0');
    }
    cars.publishedPlayer = nullptr;
    cop.Release();
    cop.Init(VEH_POLICE, &copCar.car, nullptr, 0, 0, 0, kAiNaviTraffic, kAiLocoPidValue, false);
    g_tutorialStep = 3;
    Step(1.0f);
    EXPECT_EQ(cop.removalScheduled, 0) << "nothing without a player car";
}

// The physics world's origin follows the player across the island: the police car's matrix is kept in
// world coordinates, the cars' positions come from the physics world. A police car brought 150 m from
// the player stays and sees it wherever that origin lies, and one beyond the delete distance goes.
TEST_F(AiPoliceBehaviorTest, DistancesAndSightDoNotDependOnWhereThePhysicsOriginLies) {
    struct OriginGuard {
        qvPhysVehicle::OriginSource saved = qvPhysVehicle::originSource;
        ~OriginGuard() { qvPhysVehicle::SetOriginSource(saved); }
    } guard;
    struct Case {
        float originX, originZ;
        float playerZ;  // ahead of the police car, in the physics world
        bool removed, seen;
    } cases[] = {
        {0.0f, 0.0f, 150.0f, false, true},
        {2400.0f, 0.0f, 150.0f, false, true},     // the loop's far side
        {-1800.0f, 2600.0f, 150.0f, false, true},
        {2400.0f, 0.0f, 1001.0f, true, false},    // too far 2, whatever the origin
    };
    static qvMathVec origin;
    for (const Case& c : cases) {
        origin = {c.originX, 0.0f, c.originZ, 0.0f};
        qvPhysVehicle::SetOriginSource([](qvMathVec& out) {
            out = origin;
            return true;
        });
        copCar.Place(0.0f, 0.0f, 0.0f, 0.0f);
        cop.Release();
        cop.Init(VEH_POLICE, &copCar.car, nullptr, 0, 0, 0, kAiNaviTraffic, kAiLocoPidValue, false);
        Step(0.0f);
        Wanted(c.playerZ, 0.0f, 0.0f);
        SCOPED_TRACE(testing::Message() << "origin " << c.originX << " " << c.originZ << ", player " << c.playerZ);
        EXPECT_EQ(Police().CanSee(&player.car), c.seen);
        Step(1.0f);
        EXPECT_EQ(cop.removalScheduled != 0, c.removed);
        if (c.removed) {
            EXPECT_STREQ(cop.removalReason, kPoliceReasonFar2);
        }
    }
}

TEST_F(AiPoliceBehaviorTest, AMissingComponentIsRepairedOnePerFrame) {
    cop.SetPlan(kAiPlanNone);
    cop.SetNavigation(kAiNaviNone);
    Step(1.0f);
    EXPECT_EQ(cop.planValue, 0);
    EXPECT_EQ(cop.naviValue, kAiNaviNone);
    Step(1.1f);
    EXPECT_EQ(cop.naviValue, kAiNaviTraffic);
    EXPECT_EQ(cop.locoValue, kAiLocoPidValue);
}

}  // namespace police_test

// The player's car under AI: the arrest's take-over, release and hand-back with the police cars it sends
// back to Patrol, a capture with every slot in use, the arrest sequence with its fade and two cut-scenes
// or without them, the roadside placement's numbers, and the auto-drive and traffic-drive switches.

#include "AiPoliceFixture.h"
#include "TestRoadNetworkInstall.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"

namespace police_test {

// Drives the pool's arrest and auto-drive calls on the fixture's player car and checks the state
// left on the car, its infringement record and the pool. The game's side of an arrest is played by
// hooks that append to g_calls, so one vector comparison checks both which calls were made and
// their order. A test that skips WithCutScenes keeps the fixture's own hooks and so takes the path
// where the arrest ends at once. The player starts with 1000, which lets a fine be read straight
// off the balance.
class AiArrestTest : public AiPoliceFixture {
protected:
    void SetUp() override {
        // The balance is set last so that ResetAll cannot overwrite it.
        AiPoliceFixture::SetUp();
        GetPlayerDataService().GetPlayer()->ResetAll();
        Money(1000);
    }
    void TearDown() override {
        // The player data is reached through a service and outlives the test, so it is cleared on
        // the way out too, or the next test would start with this one's money.
        AiPoliceFixture::TearDown();
        GetPlayerDataService().GetPlayer()->ResetAll();
    }
    // The defeat cut-scenes found, the fade and the scenes recorded (the fade's end left to the test).
    void WithCutScenes() {
        // Works on a copy of the current hooks: those not replaced here stay as the fixture set
        // them, and nothing takes effect until SetAiGameHooks.
        AiGameHooks hooks = GetAiGameHooks();
        hooks.findCinematic = [](const char* name) -> void* {
            g_calls.push_back(std::string("find ") + name);
            return &g_cinematic;
        };
        hooks.playCinematic = [](void*, const qvMathMatrix& at) {
            g_calls.push_back("play");
            g_playedAt = at;
            return true;
        };
        hooks.startCameraControl = [](void*) { g_calls.push_back("camera"); };
        // The callback is kept rather than called, which holds the sequence between the fade's
        // start and its end until a test calls g_fadeDone. The text is cut to three characters, so
        // 0.5 is recorded as "0.5" and not "0.500000".
        hooks.startFade = [](float seconds, void (*done)()) {
            g_calls.push_back("fade " + std::to_string(seconds).substr(0, 3));
            g_fadeDone = done;
            return true;
        };
        hooks.closeMenu = [] { g_calls.push_back("menu closed"); };
        hooks.resetCamera = [] { g_calls.push_back("camera reset"); };
        hooks.missionEvent = [](int32_t event) { g_calls.push_back("mission " + std::to_string(event)); };
        SetAiGameHooks(hooks);
    }
    static void Money(int32_t amount) { GetPlayerDataService().GetPlayer()->GetPlayerRecord()->SetMoney(amount); }
    static int32_t Money() { return GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney(); }
    CarInfringement& Record() { return player.car.infringement; }
    // The cast gives null both without an AI vehicle and for an object of another type, so a
    // non-null result checks the type as well.
    CAiVehicle* PlayerVehicle() { return dynamic_cast<CAiVehicle*>(player.car.aiVehicle); }
};

// Walks one car through the three modes. Take-over puts an AI vehicle in charge, release removes
// it but leaves the car frozen with no controller, and give-back returns the player's input and
// starts the immunity.
TEST_F(AiArrestTest, TakeOverReleaseAndGiveBackInOrder) {
    WithCutScenes();
    Wanted(20.0f, 0.0f, 0.0f);
    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestTakeOver));
    CAiVehicle* vehicle = PlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->kind, VEH_OPPONENT);
    EXPECT_EQ(vehicle->planValue, 6);
    EXPECT_EQ(vehicle->naviValue, kAiNaviPath);
    EXPECT_EQ(vehicle->locoValue, kAiLocoDriverValue);
    EXPECT_EQ(vehicle->removable, 0);
    EXPECT_EQ(Record().frozen, 1);
    EXPECT_EQ(Record().underArrest, 1);
    EXPECT_EQ(Record().arrested, 1);
    EXPECT_EQ(player.vehicle.primaryController, &vehicle->loco->provider) << "the AI's provider drives";
    EXPECT_EQ(player.vehicle.velocityRequested, 1) << "a stop request";
    EXPECT_TRUE(GetAIService().arrestSequence);
    EXPECT_EQ(Record().mapHidden, 1);
    // The scene is looked up before the menu closes and the fade starts.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"find c_police_defeat", "menu closed", "fade 0.5"}));

    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestRelease));
    EXPECT_EQ(player.car.aiVehicle, nullptr);
    EXPECT_EQ(Record().frozen, 1) << "still frozen until the controls come back";
    EXPECT_EQ(player.vehicle.primaryController, nullptr);
    EXPECT_FALSE(GetAiPool().ArrestControl(&player.car, kAiArrestRelease)) << "nothing to release";

    // Moves the clock to a known value, because the immunity is counted from the moment of the
    // give-back.
    g_aiTestNow = 20.0f;
    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestGiveBack));
    EXPECT_EQ(Record().frozen, 0);
    EXPECT_EQ(Record().underArrest, 0);
    EXPECT_EQ(player.vehicle.primaryController, GetPhysicsService().playerInput);
    EXPECT_FLOAT_EQ(Record().immuneUntil, 20.0f + GetCarPoliceSettings().InfACGraceDelay);
    EXPECT_FALSE(GetAiPool().ArrestControl(&player.car, 3)) << "another mode does nothing";
}

// Two police cars chase different targets, so a take-over that sent back the whole police force
// would show up on the second one.
TEST_F(AiArrestTest, TakeOverSendsBackOnlyTheTargetsChasers) {
    WithCutScenes();
    ScriptedCar otherCar{17};
    ScriptedCar secondCar{18};
    GetAiPool().RebuildLists();  // the scripted cars start from an empty pool
    GetAiPool().AddActive(&cop);
    CAiVehicle other;
    // This vehicle is a local object and not one of the pool's slots, so the test must release it
    // before it goes out of scope.
    other.Init(VEH_POLICE, &otherCar.car, nullptr, 0, 0, 0, kAiNaviTraffic, kAiLocoPidValue, false);
    other.behaviorPolice.state.current = kPoliceChase;
    other.behaviorPolice.state.changed = 0;
    other.behaviorPolice.target = &secondCar.car;
    cop.behaviorPolice.state.current = kPoliceChase;
    // Cleared beforehand so that a 1 afterwards can come only from the take-over. The new state is
    // then looked for in pending, since current does not change before the next Refresh.
    cop.behaviorPolice.state.changed = 0;
    cop.behaviorPolice.target = &player.car;
    Wanted(20.0f, 0.0f, 0.0f);
    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestTakeOver));
    EXPECT_EQ(cop.behaviorPolice.state.changed, 1);
    EXPECT_EQ(cop.behaviorPolice.state.pending, kPolicePatrol);
    EXPECT_EQ(other.behaviorPolice.state.changed, 0) << "it chases another car";
    other.Release();
}

TEST_F(AiArrestTest, CaptureWithAFullPoolFails) {
    WithCutScenes();
    // With every slot marked used there is no room for the AI vehicle, and the take-over has to
    // fail before it touches the car or its record.
    for (AiPoolSlot& slot : GetAiPool().slots) {
        slot.used = 1;
    }
    Wanted(20.0f, 0.0f, 0.0f);
    Police().target = &player.car;
    bool network = false;
    EXPECT_FALSE(GetAiPool().ArrestControl(&player.car, kAiArrestTakeOver));
    EXPECT_EQ(Record().frozen, 0) << "nothing would ever unfreeze it";
    EXPECT_EQ(Record().arrested, 0);
    EXPECT_EQ(player.car.aiVehicle, nullptr);
    EXPECT_TRUE(g_calls.empty()) << "no arrest sequence";

    // The same failure reached through the capture check. The next test captures at this same
    // clock value with slots free.
    g_aiTestNow = 5.0f;
    Police().CheckCapture(&network);
    // A requested state becomes current in Refresh, so checking before it would miss a wrongly
    // requested Arrest.
    Police().state.Refresh(0);
    EXPECT_NE(Police().state.current, kPoliceArrest) << "the capturing car does not enter Arrest";
    EXPECT_EQ(Record().frozen, 0);
}

// Take-over, fine, release and give-back all happen inside the one CheckCapture call; no fade
// callback is run here.
TEST_F(AiArrestTest, CaptureWithoutTheCutSceneEndsTheArrestAtOnce) {
    Wanted(20.0f, 0.0f, 0.0f);
    Record().collidedCars = 3;
    Record().collidedSettings = 2;
    Police().target = &player.car;
    g_aiTestNow = 5.0f;
    bool network = false;
    ASSERT_TRUE(Police().CheckCapture(&network));
    // Three cars at 100 and two pieces of scenery at 25 make 350, which leaves 650.
    EXPECT_EQ(Money(), 1000 - (3 * 100 + 2 * 25)) << "the fine at level 0";
    EXPECT_EQ(player.car.aiVehicle, nullptr);
    EXPECT_EQ(Record().frozen, 0);
    EXPECT_EQ(Record().underArrest, 0);
    EXPECT_EQ(Record().arrested, 0);
    EXPECT_EQ(Record().mapHidden, 0);
    EXPECT_LT(Record().GetLevel(), GetCarPoliceSettings().InfLimit) << "offences forgiven";
    EXPECT_FALSE(GetAIService().arrestSequence);
    EXPECT_EQ(player.vehicle.primaryController, GetPhysicsService().playerInput);
    Police().state.Refresh(0);
    EXPECT_EQ(Police().state.current, kPolicePatrol) << "nothing to stand by for";
    EXPECT_EQ(GetAiPool().CountTraffic(), 0);
}

// Steps through the sequence by hand: the fade's end, then the end of each scene. g_calls is
// cleared before each step, so every comparison covers that step alone.
TEST_F(AiArrestTest, TheSequenceRunsFadeRoadsideAndBothCutScenesInOrder) {
    WithCutScenes();
    Wanted(20.0f, 0.0f, 0.0f);
    Record().collidedCars = 1;
    // Both flags are raised first so that their reset at the fade's end can be seen.
    GetAiCopMng().roadBlockRequested = GetAiCopMng().roadBlockCleared = true;
    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestTakeOver));
    ASSERT_NE(g_fadeDone, nullptr);
    // The counter is compared with its earlier value, as the take-over itself may already have
    // changed it.
    const int32_t removeAll = GetAiPool().removeAllCount;
    g_calls.clear();
    g_fadeDone();
    EXPECT_EQ(player.car.aiVehicle, nullptr) << "released at the fade's end";
    EXPECT_EQ(Record().frozen, 1);
    EXPECT_FALSE(GetAiCopMng().roadBlockRequested || GetAiCopMng().roadBlockCleared);
    EXPECT_FLOAT_EQ(GetAiCopMng().roadBlockNextOffset, kCopNoOffset);
    EXPECT_EQ(GetAiPool().removeAllCount, removeAll + 1);
    // The second scene is already looked up while the first one starts, and looked up again when
    // it is due to play.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"play", "find c_police_defeat_l", "camera"}));
    EXPECT_EQ(Money(), 1000) << "not paid before the first scene ends";

    g_calls.clear();
    // Each of these calls is wrong in one way: the first has the right name with another event,
    // the second the right event with another name.
    GetAiCopMng().OnCinematicEvent(2, "C_POLICE_DEFEAT");
    GetAiCopMng().OnCinematicEvent(3, "C_OTHER");
    EXPECT_TRUE(g_calls.empty()) << "other events and names ignored";
    // The end of the first scene collects the fine, one car at 100, and starts the second scene.
    // The car stays frozen until that one ends too.
    GetAiCopMng().OnCinematicEvent(3, "C_POLICE_DEFEAT");
    EXPECT_EQ(Money(), 900);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"find c_police_defeat_l", "play"}));
    EXPECT_EQ(Record().frozen, 1);

    g_calls.clear();
    GetAiCopMng().OnCinematicEvent(3, "C_POLICE_DEFEAT_L");
    EXPECT_EQ(Record().frozen, 0);
    EXPECT_EQ(Record().arrested, 0);
    EXPECT_EQ(Record().mapHidden, 0);
    EXPECT_EQ(Money(), 900) << "paid once";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"camera reset", "mission 8"}));
}

TEST_F(AiArrestTest, TheFadeDoesNothingWithinTheGraceOfTheLastCapture) {
    WithCutScenes();
    Wanted(20.0f, 0.0f, 0.0f);
    ASSERT_TRUE(GetAiPool().ArrestControl(&player.car, kAiArrestTakeOver));
    // Puts the last fine one second back on the car clock, inside the grace time. The fade's end
    // then returns early, leaving the AI vehicle in place and starting no scene.
    CarLastFineTime() = CarGameClock() - 1.0f;
    g_calls.clear();
    g_fadeDone();
    EXPECT_NE(player.car.aiVehicle, nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(AiArrestTest, RoadsideNumbers) {
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideOffset(1.0f, 5.0f), 0.6f);  // 1 - (1 + 1) / 5
    // 1 - (4.5 + 1) / 5 is -0.1, which is raised to 0.
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideOffset(4.5f, 5.0f), 0.0f) << "never past the centre line";
    // A zero second argument gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideOffset(1.0f, 0.0f), 0.0f);
    // The two ends of the road are moved a tenth inwards, while the middle stays where it is.
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideParameter(0.0f), 0.1f);
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideParameter(1.0f), 0.9f);
    EXPECT_FLOAT_EQ(AiCopMng::RoadsideParameter(0.5f), 0.5f);
}

TEST_F(AiArrestTest, AutoDriveHandsThePlayersCarOverAndBack) {
    struct Case {
        bool asOpponent;
        int32_t kind, plan;
    } cases[] = {{false, VEH_PLAYER_AUTO, 8}, {true, VEH_OPPONENT, 7}};
    // Both cases run on the same car, so the second also relies on the first hand-back having left
    // nothing behind.
    for (const Case& c : cases) {
        ASSERT_TRUE(GetAiPool().SetAutoDrive(c.asOpponent));
        CAiVehicle* vehicle = PlayerVehicle();
        ASSERT_NE(vehicle, nullptr);
        EXPECT_EQ(vehicle->kind, c.kind);
        EXPECT_EQ(vehicle->planValue, c.plan);
        EXPECT_EQ(vehicle->playerCarUnderAi, 1);
        EXPECT_EQ(vehicle->removable, 0);
        EXPECT_EQ(GetAiPool().ListCount(c.kind), 1);
        EXPECT_EQ(vehicle->navRequest.pending, 1) << "asked to join the road";

        // The same call works as a switch: true means the AI has taken the car, false that it has
        // not or no longer has it.
        EXPECT_FALSE(GetAiPool().SetAutoDrive(c.asOpponent)) << "given back";
        EXPECT_EQ(player.car.aiVehicle, nullptr);
        EXPECT_EQ(player.vehicle.primaryController, GetPhysicsService().playerInput);
        EXPECT_EQ(cars.aiDrivers[player.slot], cars.GetPlayerDriver());
        EXPECT_EQ(GetAiPool().ListCount(c.kind), 0);
    }
    player.car.driveMode = kCarDriveAiOpponent;
    // The car has no AI vehicle at this point, so false is a refusal here and not a hand-back.
    EXPECT_FALSE(GetAiPool().SetAutoDrive(false)) << "not the local player's";
    EXPECT_EQ(player.car.aiVehicle, nullptr);
}

TEST_F(AiArrestTest, AutoDriveFindsTheRoadByPositionAndTheLaneOnTheCarsSide) {
    TestRoadNetworkInstall network;
    network.Install();  // road 1 runs straight from (0, 0, 100) to (200, 0, 100)
    // The lane the car starts in, standing at z beside road 1 heading +x, its road id 0.
    auto laneAt = [this, &network](float z) {
        player.Place(50.0f, z, 0.0f, kPi / 2.0f);
        // Wipes the remembered road so that the search has to go by position.
        player.car.localisation = CarLocalisation{};
        EXPECT_TRUE(GetAiPool().SetAutoDrive(false));
        CAiVehicle* vehicle = PlayerVehicle();
        EXPECT_NE(vehicle, nullptr);
        // extraWord holds the chosen lane. An ASSERT cannot be used in a lambda that returns a
        // value, so a missing vehicle is reported above and gives -1 here.
        const int32_t lane = vehicle ? vehicle->extraWord : -1;
        EXPECT_EQ(vehicle ? vehicle->startRoad.road : nullptr, network.graph->GetRoad(1));
        // Hands the car back, or the next call of the lambda would switch the AI off instead of
        // on.
        EXPECT_FALSE(GetAiPool().SetAutoDrive(false));
        return lane;
    };
    // The road lies at z = 100, so 130 and 102.5 are 30 and 2.5 to one side, and 70 and 97.5 the
    // same distances to the other.
    const int32_t farBeyond = laneAt(130.0f);
    EXPECT_EQ(farBeyond, laneAt(102.5f)) << "beyond the edge: the outermost lane on that side";
    EXPECT_NE(farBeyond, laneAt(97.5f));
    EXPECT_EQ(laneAt(70.0f), laneAt(97.5f));
    network.Remove();
}

TEST_F(AiArrestTest, ToggleMakesThePlayersCarDriveAsTrafficAndBack) {
    GetAiPool().ToggleAutoDrive(&player.car);
    CAiVehicle* vehicle = PlayerVehicle();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->kind, VEH_TRAFFIC);
    EXPECT_EQ(vehicle->planValue, 0);
    EXPECT_EQ(vehicle->naviValue, kAiNaviTraffic);
    EXPECT_EQ(vehicle->removable, 0);
    // The vehicle's kind is VEH_TRAFFIC, yet the player's car must not use up a place in the
    // traffic count.
    EXPECT_EQ(GetAiPool().CountTraffic(), 0) << "not one of the traffic's cars";
    GetAiPool().ToggleAutoDrive(&player.car);
    EXPECT_EQ(player.car.aiVehicle, nullptr);
    EXPECT_EQ(player.vehicle.primaryController, GetPhysicsService().playerInput);

    // The slots are filled only after the car was given back, so this toggle has to find a new one
    // and cannot.
    for (AiPoolSlot& slot : GetAiPool().slots) {
        slot.used = 1;
    }
    GetAiPool().ToggleAutoDrive(&player.car);
    EXPECT_EQ(player.car.aiVehicle, nullptr) << "no free slot: nothing happens";
}

}  // namespace police_test

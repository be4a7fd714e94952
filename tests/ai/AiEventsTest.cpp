// The AI service's rivals: the scenaric events it hears and hands to the opponents and the first
// scenaric car, and the pause of the opponents.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "audio/VehicleSoundInstance.h"
#include "cars/CarState.h"
#include "scenaric/GServiceScenaric.h"

namespace {

std::vector<std::string> g_heard;

// A behaviour or plan that writes down each event it hears, with its name.
template <typename Base>
class Recording : public Base {
public:
    explicit Recording(std::string who) : name(std::move(who)) {}
    void HandleEvent(const AiEvent& event) override {
        g_heard.push_back(name + ":" + std::to_string(event.type) + "," + std::to_string(event.value));
    }
    std::string name;
};

// A part of the AI registered with the AI's listener.
class RecordingPart : public SCEventListener {
public:
    explicit RecordingPart(std::string who) : name(std::move(who)) {}
    void OnScenaricEvent(const SCEvent& event) override {
        g_heard.push_back(name + ":" + std::to_string(event.type) + "," + std::to_string(event.value));
    }
    std::string name;
};

// A vehicle of a kind in the pool's attached list, with a recording behaviour and plan when asked.
struct ListedVehicle {
    ListedVehicle(int32_t kind, const std::string& name, bool withBehavior = true, bool withPlan = true)
        : behavior(name + ".behavior"), plan(name + ".plan") {
        vehicle.kind = kind;
        vehicle.behavior = withBehavior ? &behavior : nullptr;
        vehicle.plan = withPlan ? &plan : nullptr;
        GetAiPool().AddActive(&vehicle);
    }
    ~ListedVehicle() { GetAiPool().RemoveActive(&vehicle); }
    CAiVehicle vehicle;
    Recording<CAiBehavior> behavior;
    Recording<CAiPlan> plan;
};

class AiEvents : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        GetAiPool().activeCount = 0;
        GetAIService().culling.aiPaused = false;
    }
    void TearDown() override {
        GetAiPool().activeCount = 0;
        GetAIService().culling.aiPaused = false;
        g_heard.clear();
    }
};

// Each opponent's behaviour then plan hears the event, then only the first scenaric car's; traffic,
// police, parked cars and the other scenaric cars hear nothing.
TEST_F(AiEvents, TheOpponentsAndTheFirstScenaricCarHearABroadcast) {
    ListedVehicle traffic(VEH_TRAFFIC, "traffic");
    ListedVehicle guided1(VEH_PLAYER_GUIDED, "guided1");
    ListedVehicle opponent1(VEH_OPPONENT, "opponent1");
    ListedVehicle police(VEH_POLICE, "police");
    ListedVehicle opponent2(VEH_OPPONENT, "opponent2", true, false);
    ListedVehicle guided2(VEH_PLAYER_GUIDED, "guided2");
    ListedVehicle opponent3(VEH_OPPONENT, "opponent3", false, true);
    ListedVehicle parked(VEH_PARKED, "parked");
    GetAIService().BroadcastEvent(AiEvent{0, 6});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"opponent1.behavior:0,6", "opponent1.plan:0,6",
                                                 "opponent2.behavior:0,6", "opponent3.plan:0,6",
                                                 "guided1.behavior:0,6", "guided1.plan:0,6"}));
}

TEST_F(AiEvents, ABroadcastWithoutOpponentsOrScenaricCarsReachesNobody) {
    ListedVehicle traffic(VEH_TRAFFIC, "traffic");
    ListedVehicle bot(VEH_BOT, "bot");
    GetAIService().BroadcastEvent(AiEvent{0, 0});
    EXPECT_TRUE(g_heard.empty());
}

// The scenaric service's event reaches the vehicles first, then the AI parts in entry order, from
// the AI service's Init until its Term.
TEST_F(AiEvents, TheScenaricServicesEventsReachTheAiFromInitToTerm) {
    GS_AI& ai = GetAIService();
    GServiceScenaric& scenaric = GetScenaricService();
    ListedVehicle opponent(VEH_OPPONENT, "opponent", true, false);
    RecordingPart first("partA"), second("partB");
    ASSERT_TRUE(ai.eventListener.Add(&first));
    ASSERT_TRUE(ai.eventListener.Add(&second));
    scenaric.SendEvent(SCEvent{0, 3});
    EXPECT_TRUE(g_heard.empty()) << "not registered before Init";

    ASSERT_TRUE(ai.Init(nullptr));
    EXPECT_TRUE(scenaric.eventListeners.Contains(&ai.eventListener));
    scenaric.SendEvent(SCEvent{0, 3});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"opponent.behavior:0,3", "partA:0,3", "partB:0,3"}));

    g_heard.clear();
    ai.Term();
    EXPECT_FALSE(scenaric.eventListeners.Contains(&ai.eventListener));
    scenaric.SendEvent(SCEvent{0, 3});
    EXPECT_TRUE(g_heard.empty()) << "not registered after Term";
    ai.eventListener.Remove(&first);
    ai.eventListener.Remove(&second);
}

// The race events an opponent's race behaviour hears through the broadcast ask its navigation for
// the request each calls for, as the mechanics' own events do.
TEST_F(AiEvents, ABroadcastRaceEventReachesTheRaceBehaviour) {
    CAiVehicle vehicle;
    vehicle.kind = VEH_OPPONENT;
    vehicle.naviValue = kAiNaviPath;
    vehicle.behaviorRaceEvent.Start(&vehicle);
    vehicle.behavior = &vehicle.behaviorRaceEvent;
    GetAiPool().AddActive(&vehicle);
    GetAIService().BroadcastEvent(AiEvent{0, kRaceEventThree});
    EXPECT_EQ(vehicle.navRequest.word, kNavRequestThree);
    EXPECT_EQ(vehicle.navRequest.pending, 1);
    vehicle.navRequest = AiNavRequest{};
    GetAIService().BroadcastEvent(AiEvent{1, kRaceEventThree});
    EXPECT_EQ(vehicle.navRequest.pending, 0) << "only events of type 0 are race events";
    GetAiPool().RemoveActive(&vehicle);
}

// A listener table: the first empty entry, none when full, one entry for a listener added twice; a
// listener that leaves while the event is sent is not called after it left.
TEST_F(AiEvents, AListenerTableTakesTheFirstEmptyEntryAndRefusesWhenFull) {
    std::vector<RecordingPart> parts;
    for (int32_t i = 0; i <= AiEventListener::kEntryCount; ++i) {
        parts.emplace_back("p" + std::to_string(i));
    }
    SCEventListenerTable<AiEventListener::kEntryCount> table;
    for (int32_t i = 0; i < AiEventListener::kEntryCount; ++i) {
        ASSERT_TRUE(table.Add(&parts[i])) << i;
    }
    EXPECT_FALSE(table.Add(&parts[AiEventListener::kEntryCount])) << "the seventeenth is refused";
    EXPECT_FALSE(table.Contains(&parts[AiEventListener::kEntryCount]));
    EXPECT_TRUE(table.Add(&parts[3])) << "already there";
    table.Remove(&parts[5]);
    EXPECT_TRUE(table.Add(&parts[AiEventListener::kEntryCount])) << "takes the freed entry";
    table.Send(SCEvent{2, 9});
    ASSERT_EQ(g_heard.size(), static_cast<size_t>(AiEventListener::kEntryCount));
    EXPECT_EQ(g_heard[5], "p16:2,9") << "in entry order";
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), "p3:2,9"), 1);

    // A listener that takes another out of the table as it hears the event.
    struct Leaving : SCEventListener {
        void OnScenaricEvent(const SCEvent&) override { table->Remove(other); }
        SCEventListenerTable<2>* table = nullptr;
        SCEventListener* other = nullptr;
    } leaving;
    SCEventListenerTable<2> small;
    leaving.table = &small;
    leaving.other = &parts[0];
    ASSERT_TRUE(small.Add(&leaving));
    ASSERT_TRUE(small.Add(&parts[0]));
    g_heard.clear();
    small.Send(SCEvent{0, 0});
    EXPECT_TRUE(g_heard.empty()) << "the removed listener was not called";
}

// A car of an opponent, of the traffic or without a car, with a sound instance and a locomotion.
struct PausableVehicle {
    explicit PausableVehicle(int32_t kind, bool withCar = true) {
        vehicle.kind = kind;
        vehicle.loco = &vehicle.locoPid;
        vehicle.locoPid.physical = 1;
        vehicle.car = withCar ? &car : nullptr;
        car.drivenThisFrame = 1;
        car.soundActivity = 1;
        car.soundInstance = &sound;
        GetAiPool().AddActive(&vehicle);
    }
    ~PausableVehicle() {
        GetAiPool().RemoveActive(&vehicle);
        car.soundInstance = nullptr;
    }
    CAiVehicle vehicle;
    CarState car;
    VehicleSoundInstance sound;
};

// Pausing stops each opponent being physical, driven and heard (the sound count never below 0);
// resuming drives and hears it again; other kinds are left alone.
TEST_F(AiEvents, PausingTheOpponentsStopsTheirCarsAndResumingGivesThemBack) {
    GS_AI& ai = GetAIService();
    PausableVehicle opponent(VEH_OPPONENT);
    PausableVehicle carless(VEH_OPPONENT, false);
    PausableVehicle traffic(VEH_TRAFFIC);

    ai.PauseOpponents(true);
    EXPECT_TRUE(ai.culling.aiPaused);
    EXPECT_FALSE(opponent.vehicle.loco->IsPhysical());
    EXPECT_FALSE(carless.vehicle.loco->IsPhysical()) << "a vehicle without its car still stops";
    EXPECT_EQ(opponent.car.drivenThisFrame, 0);
    EXPECT_EQ(opponent.car.soundActivity, 0);
    EXPECT_TRUE(opponent.sound.model.paused);
    EXPECT_TRUE(traffic.vehicle.loco->IsPhysical());
    EXPECT_EQ(traffic.car.drivenThisFrame, 1);
    EXPECT_EQ(traffic.car.soundActivity, 1);
    EXPECT_FALSE(traffic.sound.model.paused);
    EXPECT_EQ(carless.car.soundActivity, 1) << "the car of no vehicle";

    ai.PauseOpponents(true);
    EXPECT_EQ(opponent.car.soundActivity, 0) << "never below 0";

    ai.PauseOpponents(false);
    EXPECT_FALSE(ai.culling.aiPaused);
    EXPECT_EQ(opponent.car.drivenThisFrame, 1);
    EXPECT_EQ(opponent.car.soundActivity, 1);
    EXPECT_FALSE(opponent.sound.model.paused);
    EXPECT_EQ(traffic.car.soundActivity, 1);
}

}  // namespace

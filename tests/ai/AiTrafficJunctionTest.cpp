// The traffic navigator at a junction: a four-way junction 1 at the origin whose roads 1 to 4 leave it
// east, north, west and south (200 m to a dead end each), two lanes each way. A car approaches along
// a road toward the junction (its way toward the road's start). Each road's control code at the
// junction is its own, set by the test; lane 0 of each approach turns right or goes straight, lane 1
// turns left or goes straight.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AiScriptedCar.h"
#include "TestRoadNetworkInstall.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiTrafficNavigator.h"
#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kEast = 1, kNorth = 2, kWest = 3, kSouth = 4;
float g_lightTime = 0.0f;

class AiTrafficJunctionTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();
        savedLights = GetAiTrafficLights();
    }
    void TearDown() override {
        nav.Stop();
        GetAIService().roadObjects.Term();
        GameObjectDico::Get().ResetCounters();
        GetAiTrafficLights() = savedLights;
        Remove();
    }
    // The network with the roads' control codes at the junction and their lanes' turn masks.
    void Build(const int32_t codes[4], uint8_t laneMask0, uint8_t laneMask1) {
        RoadNetworkDesc d;
        d.speeds = {13.9f, 22.2f};
        RoadWriterProfile profile;
        profile.id = 1;
        profile.lanesTowardsStart = profile.lanesTowardsEnd = 2;
        profile.width = 17.0f;
        profile.items = {{-8.5f, 0.15f, 1}, {-7.0f, 0.0f, 2}, {-3.5f, 0.0f, 2}, {0.0f, 0.0f, 2},
                         {3.5f, 0.0f, 2},   {7.0f, 0.15f, 1}, {8.5f, 0.15f, 1}};
        d.profiles.push_back(profile);
        const RoadWriterVec ends[4] = {{200, 0, 0}, {0, 0, 200}, {-200, 0, 0}, {0, 0, -200}};
        const int8_t headings[4] = {0, 4, 8, 12};
        d.junctions.push_back(MakeJunction(1, {0, 0, 0}, {1, 2, 3, 4}));
        for (int32_t i = 0; i < 4; ++i) {
            d.junctions.push_back(MakeJunction(i + 2, ends[i], {i + 1}));
            RoadWriterPart part = MakeStraightPart({0, 0, 0}, ends[i], 2, 1);
            part.lanesTowardsStart = part.lanesTowardsEnd = 2;
            d.roads.push_back(MakeRoad(i + 1, 1, i + 2, {part}));
            RoadWriterRoad& road = d.roads.back();
            road.endCodes[0] = static_cast<uint8_t>(codes[i]);
            road.exitCodes[0] = headings[i];
            road.exitCodes[1] = static_cast<int8_t>((headings[i] + 8) % 16);
            // Toward the start (the junction): mask index 1 is lane 0, index 0 lane 1.
            road.laneMasks[0] = laneMask1;
            road.laneMasks[1] = laneMask0;
        }
        Install(d);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
    }
    // The road's position metres from the junction, driving toward it, or away from it.
    CRoadPos On(int32_t road, float metres, bool towardJunction) const {
        CRoadPos p;
        CRoad* r = graph->GetRoad(road);
        CRoad::UToSegmentPos(r->GetData(), metres / r->GetData()->GetTotalLength(), &p);
        p.SetDirection(towardJunction ? 0 : 1, true);
        return p;
    }
    // The navigator on the scripted car, approaching the junction along `road` for `exit`.
    void Approach(int32_t road, int32_t exit, float speed) {
        ai.car = &scripted.car;
        ai.attached = true;
        ai.speed = speed;
        nav.Start(&ai);
        CJunction* junction = graph->GetJunction(1);
        bool special = true;
        nav.ChooseJunctionLane(junction, graph->GetRoad(road), graph->GetRoad(exit), 0, &special);
        nav.junctionCheck = 1;
        nav.nextJunction = junction;
        nav.legTo = On(road, 9.0f, true);
        nav.nextFrom = On(exit, 9.0f, false);
        nav.path.AddRoadRecord(On(road, 20.0f, true), 0.0f, 13.9f, true);
        nav.path.AddRoadRecord(On(road, 15.0f, true), 0.0f, 13.9f, true);
    }
    static void SetLights(float seconds) {
        AiTrafficLights& lights = GetAiTrafficLights();
        lights = AiTrafficLights{};
        lights.lightCount = 4;
        lights.groupCount = 2;
        g_lightTime = seconds;
        lights.aiClock = [] { return g_lightTime; };
    }

    AiTrafficLights savedLights;
    qvMemHeap heap;
    ScriptedCar scripted;
    CAiVehicle ai;
    CAiTrafficNavigator nav;
};

// Approaching from the west (road 3, eastbound): road 1 straight on, road 2 (north) to the left, road
// 4 (south) to the right.
TEST_F(AiTrafficJunctionTest, TheJunctionLaneComesFromTheTurnMasks) {
    const int32_t codes[4] = {0, 0, 0, 0};
    struct Case {
        uint8_t mask0, mask1;
        int32_t current, exit;
        int32_t lane, turn;
    } cases[] = {
        {6, 3, 0, kEast, 0, 2},  {6, 3, 1, kEast, 1, 2},   // straight from either lane: the nearest
        {6, 3, 0, kNorth, 1, 1}, {6, 3, 1, kNorth, 1, 1},  // left only from lane 1
        {6, 3, 1, kSouth, 0, 4}, {6, 3, 0, kSouth, 0, 4},  // right only from lane 0
        {0, 0, 1, kSouth, 1, 4}, {0, 0, 0, kNorth, 0, 1},  // masks 0 allow every move: the lane stays
        {2, 2, 1, kNorth, 0, 1},                           // no lane allows it: lane 0
    };
    for (const Case& c : cases) {
        Build(codes, c.mask0, c.mask1);
        SCOPED_TRACE(std::to_string(c.current) + " to road " + std::to_string(c.exit));
        bool special = true;
        EXPECT_EQ(nav.ChooseJunctionLane(graph->GetJunction(1), graph->GetRoad(kWest), graph->GetRoad(c.exit),
                                         c.current, &special),
                  c.lane);
        EXPECT_EQ(nav.turnCode, c.turn);
        EXPECT_FALSE(special);
        GetAIService().roadObjects.Term();
    }
}

// The priority of this approach (its code m, its light when 3) against another road (code o, light).
TEST_F(AiTrafficJunctionTest, ThePriorityTable) {
    // Road 1 priority, 2 stop, 3 give way, 4 a light of group 0.
    const int32_t codes[4] = {0, 1, 2, 3};
    Build(codes, 0, 0);
    const int32_t roadOfCode[4] = {kEast, kNorth, kWest, kSouth};
    constexpr float kGreen = 5.0f, kRed = 25.0f;  // group 0 is green in the first 15 s of 40
    struct Case {
        int32_t m, o;
        float time;
        bool rightTurn;
        int32_t expected;
    } cases[] = {
        {0, 0, kRed, false, 0},   {0, 1, kRed, false, 1},   {0, 2, kRed, false, 1},   {0, 3, kRed, false, 1},
        {1, 0, kRed, false, -1},  {1, 1, kRed, false, 0},   {1, 2, kRed, false, -1},  {1, 3, kRed, false, 1},
        {1, 3, kGreen, false, -1}, {2, 0, kRed, false, -1}, {2, 1, kRed, false, 1},   {2, 2, kRed, false, 0},
        {2, 3, kRed, false, 1},   {2, 3, kGreen, false, -1},
        {3, 0, kGreen, false, 0}, {3, 1, kGreen, false, 1}, {3, 2, kGreen, false, 1}, {3, 3, kGreen, false, 0},
        {3, 0, kRed, false, -1},  {3, 1, kRed, false, -1},  {3, 2, kRed, false, -1},  {3, 3, kRed, false, 0},
        {3, 0, kRed, true, 0},    {3, 1, kRed, true, 1},    // a right turn counts as green
    };
    for (const Case& c : cases) {
        SetLights(c.time);
        SCOPED_TRACE(std::to_string(c.m) + " against " + std::to_string(c.o) + " at " + std::to_string(c.time));
        const CRoadPos approach = On(roadOfCode[c.m], 30.0f, true);
        EXPECT_EQ(nav.ComparePriority(graph->GetRoad(roadOfCode[c.o]), false, c.rightTurn, approach), c.expected);
    }
}

// The wait at the junction with nothing around: a stop sign holds the car until it has stopped, a red
// light holds it (not for a right turn), a priority road and a give-way with an empty junction let
// it go.
TEST_F(AiTrafficJunctionTest, TheWaitDecision) {
    const int32_t codes[4] = {0, 1, 2, 3};
    struct Case {
        int32_t road, exit;
        float speed, time;
        bool wait;
        int32_t reason;
    } cases[] = {
        {kNorth, kSouth, 2.0f, 5.0f, true, 0},   // stop sign: CONTINUE while faster than 1.1 m/s
        {kNorth, kSouth, 1.0f, 5.0f, false, 0},  // stopped: the other tests, nothing there
        {kSouth, kNorth, 5.0f, 5.0f, false, 0},  // green
        {kSouth, kNorth, 5.0f, 17.0f, true, 5},  // amber
        {kSouth, kNorth, 5.0f, 25.0f, true, 5},  // red
        {kSouth, kEast, 5.0f, 25.0f, false, 0},  // red, turning right (north-bound to the east): not held
        {kEast, kWest, 5.0f, 25.0f, false, 0},   // the priority road
        {kWest, kEast, 5.0f, 25.0f, false, 0},   // give way, nobody to give way to
    };
    for (const Case& c : cases) {
        Build(codes, 0, 0);
        SetLights(c.time);
        SCOPED_TRACE("road " + std::to_string(c.road) + " to " + std::to_string(c.exit) + " at " +
                     std::to_string(c.time));
        Approach(c.road, c.exit, c.speed);
        int32_t reason = -1;
        EXPECT_EQ(nav.IsJunctionBlocked(&reason, true), c.wait);
        EXPECT_EQ(reason, c.reason);
        nav.Stop();
        GetAIService().roadObjects.Term();
    }
}

// A next record that is not a road point (the car already on the junction's records): the decision is
// the road point's, go with nothing ahead.
TEST_F(AiTrafficJunctionTest, ANextRecordOffTheRoadGoesWithNothingAhead) {
    const int32_t codes[4] = {0, 1, 2, 3};
    Build(codes, 0, 0);
    SetLights(25.0f);
    Approach(kSouth, kNorth, 5.0f);
    nav.path.Reset(true);
    nav.path.AddJunctionSpan(On(kSouth, 9.0f, true), On(kNorth, 9.0f, false), 0.0f, 0.0f, 10.0f);
    ASSERT_GT(nav.path.GetCount(), 0);
    ASSERT_EQ(nav.path.Record(nav.path.current).kind, kAiRouteRecordJunction);
    int32_t reason = -1;
    EXPECT_FALSE(nav.IsJunctionBlocked(&reason, true));
    EXPECT_EQ(reason, 0);
}

}  // namespace

// The plans that follow a computed route, over the road writer's test network (road 1 straight from
// (0, 0, 100) to (200, 0, 100); road 2 a curve from there into the T junction 3 at (300, 0, 200); road 3
// north from it to the dead end 4, road 4 east from it to the four-way junction 5), with the exits of
// junction 3 given their headings here: road 4 east at 0 degrees, road 3 north at 90, road 2 south at 270.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AiGameHooks.h"
#include "ai/CAiPlanAutopilot.h"
#include "ai/CAiPlanCheckpoints.h"
#include "ai/CAiPlanTarget.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace {

// What the hooks of the game answer in these tests.
struct Challenge {
    std::vector<CRoadPos> checkpoints;  // checkpoint n is entry n - 1
    std::vector<int32_t> cached;        // the numbers written back
    bool named = false;
    qvMathVec destination{};
};
Challenge& TheChallenge() {
    static Challenge c;
    return c;
}

class AiPlanRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetAIService();
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        savedPool = CRoutePool::GetGlobal();
        savedSearch = CRouteSearch::GetGlobal();
        savedHooks = GetAiGameHooks();
        RoadNetworkDesc desc = MakeTestNetwork();
        desc.roads[1].exitCodes[1] = 12;  // road 2 ends at junction 3, from the south
        desc.roads[2].exitCodes[0] = 4;   // road 3 starts there, northward
        desc.roads[3].exitCodes[0] = 0;   // road 4 starts there, eastward
        desc.gridCellSize = 512.0f;       // the cells around a point cover the network: a point is located
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(desc, blocks, &error)) << error;
        graph = std::make_unique<CRoadGraph>();
        ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                                static_cast<uint32_t>(blocks.block1.size())));
        CRoadGraph::SetGlobal(graph.get());
        nodes.Init(64);
        cache = std::make_unique<CRoadCache>();
        cache->Attach(&nodes);
        CRoadCache::SetGlobal(cache.get());
        routePool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&routePool);
        CRoutePool::SetGlobal(&routePool);
        CRouteSearch::SetGlobal(&search);
        TheChallenge() = Challenge{};
        AiGameHooks hooks;
        hooks.checkpointCount = [] { return static_cast<int32_t>(TheChallenge().checkpoints.size()); };
        hooks.checkpointRoadPosition = [](int32_t n, CRoadPos* out) {
            const std::vector<CRoadPos>& all = TheChallenge().checkpoints;
            *out = n >= 1 && n <= static_cast<int32_t>(all.size()) ? all[static_cast<size_t>(n - 1)] : CRoadPos{};
            return out->road != nullptr;
        };
        hooks.cacheCheckpointRoadPosition = [](int32_t n, const CRoadPos&) { TheChallenge().cached.push_back(n); };
        hooks.namedPosition = [](int32_t index, qvMathVec* out) {
            *out = TheChallenge().destination;
            return index == 1 && TheChallenge().named;
        };
        SetAiGameHooks(hooks);
        vehicle.car = &car;
    }
    void TearDown() override {
        target.Stop();
        checkpoints.Stop();
        autopilot.Stop();
        vehicle.car = nullptr;
        SetAiGameHooks(savedHooks);
        search.Reset();
        CRoutePool::SetGlobal(savedPool);
        CRouteSearch::SetGlobal(savedSearch);
        cache.reset();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
        graph.reset();
    }
    CRoadPos On(int32_t road, float u, int32_t direction = 1) {
        CRoadPos p;
        CRoad::UToSegmentPos(graph->GetRoad(road)->GetData(), u, &p);
        p.SetDirection(direction, true);
        return p;
    }
    float U(const CRoadPos& p) { return CRoad::SegmentPosToU(p.road->GetData(), p); }
    // The car on the road with its U interval about u, in the way.
    static void Localise(CarState& c, int32_t road, float u, bool forward) {
        c.localisation = CarLocalisation{};
        c.localisation.flags = kCarLocalisationOnRoad | (forward ? kCarLocalisationDirectionBit : 0u);
        c.localisation.road = road;
        c.localisation.along[0] = u - 0.01f;
        c.localisation.along[1] = u + 0.01f;
    }
    // The vehicle standing at the point of a road position.
    void StandAt(const CRoadPos& p) {
        qvMathMatrix m{};
        m.row[0] = {1, 0, 0, 0};
        m.row[1] = {0, 1, 0, 0};
        m.row[2] = {0, 0, 1, 0};
        m.row[3] = p.GetLaneOffsetPoint(0.0f);
        vehicle.SetMatrix(m);
    }

    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool nodes;
    CRoutePool routePool;
    CRouteSearch search;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
    CRoutePool* savedPool = nullptr;
    CRouteSearch* savedSearch = nullptr;
    AiGameHooks savedHooks;
    CarState car;
    CAiVehicle vehicle;
    CAiPlanTarget target;
    CAiPlanCheckpoints checkpoints;
    CAiPlanAutopilot autopilot;
};

// ---------------------------------------------------------------------------------------------------
// The target plan

// On the target's road a police car keeps its own way when the target lies ahead of it, else takes the
// target's; a bot always takes the target's; any other car is routed to the end of the target's road.
TEST_F(AiPlanRoutesTest, OnTheTargetsRoadPoliceAndBotsTakeOneLegToItsEnd) {
    CarState quarry;
    const float hold = GetAIService().config.police.PoliceCaptureDistance;
    const struct {
        const char* what;
        int32_t kind;
        float targetU;
        bool targetForward;
        int32_t way;  // of the single leg
    } cases[] = {
        {"police, the target ahead", VEH_POLICE, 0.6f, false, 1},
        {"police, the target behind", VEH_POLICE, 0.1f, false, 0},
        {"bot, the target ahead", VEH_BOT, 0.6f, false, 0},
        {"bot, the target behind", VEH_BOT, 0.1f, true, 1},
    };
    for (const auto& c : cases) {
        vehicle.kind = c.kind;
        Localise(car, 1, 0.3f, true);
        Localise(quarry, 1, c.targetU, c.targetForward);
        target.Start(&vehicle);
        target.SetTargetCar(&quarry);
        target.Update(0.0f, 0.0f);
        EXPECT_EQ(target.GetState(), CAiPlanTarget::kStateToTarget) << c.what;
        ASSERT_EQ(target.GetLegCount(), 1) << c.what;
        CRoadPos from, to;
        ASSERT_TRUE(target.GetCurrentLeg(from, to)) << c.what;
        EXPECT_EQ(from.road, graph->GetRoad(1)) << c.what;
        EXPECT_EQ(from.direction, c.way) << c.what;
        EXPECT_NEAR(U(from), 0.3f, 1e-3f) << c.what << ": from the car";
        // Toward its start road 1 ends at a dead end: no other road to take there, the leg stops the hold
        // distance short of it.
        EXPECT_NEAR(U(to), c.way == 1 ? 1.0f : hold / 200.0f, 1e-3f) << c.what << ": to the end in the leg's way";
        EXPECT_TRUE(target.GetLeg(0, from, to));
        EXPECT_FALSE(target.GetNextLeg(from, to)) << c.what;
        EXPECT_TRUE(target.IsOnTargetRoad(On(1, 0.9f))) << c.what;
        EXPECT_FALSE(target.IsOnTargetRoad(On(2, 0.5f))) << c.what;
        target.Stop();
    }
    // Traffic on the same road is routed to the end of the target's road in its way.
    vehicle.kind = VEH_TRAFFIC;
    Localise(quarry, 1, 0.6f, true);
    target.Start(&vehicle);
    target.SetTargetCar(&quarry);
    target.Update(0.0f, 0.0f);
    CRoadPos from, to;
    ASSERT_TRUE(target.GetCurrentLeg(from, to));
    EXPECT_EQ(to.road, graph->GetRoad(1));
    EXPECT_NEAR(U(to), 1.0f, 1e-3f);
}

// To a target on another road: the route's nodes are the legs, one after the other.
TEST_F(AiPlanRoutesTest, ATargetOnAnotherRoadIsReachedLegAfterLeg) {
    CarState quarry;
    vehicle.kind = VEH_TRAFFIC;
    Localise(car, 1, 0.5f, true);
    Localise(quarry, 4, 0.5f, true);
    target.Start(&vehicle);
    target.SetTargetCar(&quarry);
    target.Update(0.0f, 0.0f);
    ASSERT_GE(target.GetLegCount(), 3) << "roads 1, 2 and 4";
    std::vector<int32_t> roads;
    CRoadPos from, to;
    for (int32_t legs = target.GetLegCount(); legs > 0; --legs) {
        ASSERT_TRUE(target.GetCurrentLeg(from, to));
        roads.push_back(from.road->GetId());
        EXPECT_EQ(to.road, from.road);
        target.AdvanceLeg();
    }
    EXPECT_EQ(roads, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(target.GetLegCount(), 1) << "the last leg stays";
    EXPECT_EQ(to.road, graph->GetRoad(4));
    EXPECT_NEAR(U(to), 1.0f, 1e-3f) << "to the end of the target's road";
    EXPECT_TRUE(target.GetLeg(7, from, to)) << "an index beyond the legs: the last one";
    EXPECT_EQ(from.road, graph->GetRoad(4));
    // Without a road for the car, nothing is planned.
    target.Stop();
    car.localisation = CarLocalisation{};
    target.Start(&vehicle);
    target.SetTargetCar(&quarry);
    target.Update(0.0f, 0.0f);
    EXPECT_EQ(target.GetLegCount(), 0);
    EXPECT_FALSE(target.GetCurrentLeg(from, to));
}

// In a junction the car stands on the exit nearest to its angle around it; past the last exit's angle
// the exit of angle 0 is nearer the other way round.
TEST_F(AiPlanRoutesTest, TheNearestExitOfAJunction) {
    CJunction* junction = graph->GetJunction(3);
    ASSERT_NE(junction, nullptr);
    const struct {
        const char* what;
        float dx, dz;
        int32_t road, direction;
    } cases[] = {
        {"east", 30.0f, 2.0f, 4, 1},
        {"north", 2.0f, 30.0f, 3, 1},
        {"south", 1.0f, -30.0f, 2, 0},
        {"south-east, nearer east the other way round", 30.0f, -8.0f, 4, 1},
    };
    for (const auto& c : cases) {
        const qvMathVec at{300.0f + c.dx, 0.0f, 200.0f + c.dz, 1.0f};
        const CRoadPos exit = AiNearestJunctionExit(*junction, at);
        ASSERT_NE(exit.road, nullptr) << c.what;
        EXPECT_EQ(exit.road->GetId(), c.road) << c.what;
        EXPECT_EQ(exit.direction, c.direction) << c.what << ": driving away from the junction";
    }
    // The plan localises a car in the junction there.
    car.localisation = CarLocalisation{};
    car.localisation.flags = kCarLocalisationInJunction;
    car.localisation.road = 3;
    CRoadPos p;
    target.Localise(car.localisation, {300.0f, 0.0f, 230.0f, 1.0f}, &p);
    ASSERT_NE(p.road, nullptr);
    EXPECT_EQ(p.road->GetId(), 3);
}

TEST_F(AiPlanRoutesTest, AFailedRouteAllocationGivesNoLegs) {
    CAiPlanRouted::SetRouteAllocator([](size_t) -> void* { return nullptr; });
    checkpoints.Start(&vehicle);
    autopilot.Start(&vehicle);
    CAiPlanRouted::SetRouteAllocator(nullptr);
    TheChallenge().checkpoints = {On(1, 0.5f)};
    checkpoints.HandleEvent({0, 1});
    for (int32_t i = 0; i < 3; ++i) {
        checkpoints.Update(0.0f, 0.0f);
        autopilot.Update(0.0f, 0.0f);
    }
    EXPECT_EQ(checkpoints.GetRoute(), nullptr);
    EXPECT_EQ(checkpoints.GetLegCount(), 0);
    EXPECT_EQ(autopilot.GetLegCount(), 0);
    CRoadPos from, to;
    EXPECT_FALSE(checkpoints.GetCurrentLeg(from, to));
    EXPECT_TRUE(from.IsEmpty() && to.IsEmpty());
}

// ---------------------------------------------------------------------------------------------------
// The checkpoints

TEST_F(AiPlanRoutesTest, CheckpointsAreAppendedOneAStep) {
    TheChallenge().checkpoints = {On(1, 0.8f), On(2, 0.5f), On(4, 0.5f)};
    StandAt(On(1, 0.2f));
    checkpoints.Start(&vehicle);
    checkpoints.Update(0.0f, 0.0f);
    EXPECT_EQ(checkpoints.GetLastAppended(), 0) << "idle until told";
    checkpoints.HandleEvent({0, 1});
    checkpoints.Update(0.0f, 0.0f);
    EXPECT_EQ(checkpoints.GetState(), CAiPlanCheckpoints::kStateExtend);
    EXPECT_EQ(checkpoints.GetLastAppended(), 0) << "the state entered; its steps extend";
    checkpoints.Update(0.0f, 0.0f);
    EXPECT_EQ(checkpoints.GetLastAppended(), 1);
    CRoadPos from, to;
    ASSERT_TRUE(checkpoints.GetCurrentLeg(from, to));
    EXPECT_NEAR(U(from), 0.2f, 1e-2f) << "from the car projected on the first checkpoint's road";
    EXPECT_NEAR(U(to), 0.8f, 1e-3f);
    for (int32_t i = 0; i < 5; ++i) {
        checkpoints.Update(0.0f, 0.0f);
    }
    EXPECT_EQ(checkpoints.GetLastAppended(), 3);
    EXPECT_EQ(TheChallenge().cached, (std::vector<int32_t>{1, 2, 3})) << "each start, and the last end";
    EXPECT_GE(checkpoints.GetLegCount(), 3);
    checkpoints.GetLeg(99, from, to);
    EXPECT_EQ(to.road, graph->GetRoad(4));
    EXPECT_NEAR(U(to), 0.5f, 1e-3f);
    // Event 0 restarts, event 6 goes back to idle.
    checkpoints.HandleEvent({0, 0});
    checkpoints.Update(0.0f, 0.0f);
    EXPECT_EQ(checkpoints.GetLegCount(), 0);
    EXPECT_EQ(checkpoints.GetLastAppended(), 0);
    checkpoints.HandleEvent({0, 6});
    EXPECT_EQ(checkpoints.GetState(), CAiPlanCheckpoints::kStateIdle);
    checkpoints.HandleEvent({1, 1});
    checkpoints.Update(0.0f, 0.0f);
    EXPECT_EQ(checkpoints.GetState(), CAiPlanCheckpoints::kStateIdle) << "only events of type 0";
}

// Checkpoints to and fro along road 1 make the route grow by a node each; it stops past 50.
TEST_F(AiPlanRoutesTest, CheckpointsStopBeingAppendedPastFiftyNodes) {
    for (int32_t i = 0; i < 80; ++i) {
        TheChallenge().checkpoints.push_back(i % 2 == 0 ? On(4, 0.3f, 1) : On(4, 0.7f, 0));
    }
    StandAt(On(4, 0.1f));
    checkpoints.Start(&vehicle);
    checkpoints.HandleEvent({0, 3});
    int32_t lastGrowth = 0;
    for (int32_t i = 0; i < 100; ++i) {
        const int32_t before = checkpoints.GetLegCount();
        checkpoints.Update(0.0f, 0.0f);
        lastGrowth = checkpoints.GetLegCount() > before ? i : lastGrowth;
    }
    EXPECT_GT(checkpoints.GetLegCount(), kAiPlanRouteNodeLimit);
    EXPECT_LT(checkpoints.GetLastAppended(), 80);
    EXPECT_LT(lastGrowth, 90) << "no more growth once past the limit";
}

// ---------------------------------------------------------------------------------------------------
// The autopilot

TEST_F(AiPlanRoutesTest, TheAutopilotDrivesToTheNamedDestination) {
    TheChallenge().named = true;
    TheChallenge().destination = On(4, 0.5f).GetLaneOffsetPoint(0.0f);
    vehicle.startRoad = On(1, 0.2f);
    autopilot.Start(&vehicle);
    for (int32_t i = 0; i < 4; ++i) {
        autopilot.Update(0.0f, 0.0f);
    }
    EXPECT_EQ(autopilot.GetMode(), CAiPlanAutopilot::kModeDestination);
    ASSERT_EQ(autopilot.GetWaypointCount(), 2) << "the start and the destination; no road picked beyond";
    EXPECT_EQ(autopilot.Waypoint(1).road, graph->GetRoad(4));
    EXPECT_EQ(autopilot.GetAppended(), 1);
    std::vector<int32_t> roads;
    CRoadPos from, to;
    while (autopilot.GetCurrentLeg(from, to) && roads.size() < 8) {
        roads.push_back(from.road->GetId());
        autopilot.AdvanceLeg();
    }
    EXPECT_EQ(roads, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(autopilot.GetWaypointCount(), 1) << "the destination reached by the last leg: the start went";
    EXPECT_EQ(autopilot.GetAppended(), 0);
    EXPECT_EQ(autopilot.GetCellColumn(), kAiAutopilotCell) << "no world: the cell stays";
}

TEST_F(AiPlanRoutesTest, WithoutADestinationTheAutopilotHasNothingToDriveYet) {
    vehicle.startRoad = On(1, 0.2f);
    const uint32_t seed = GetAIService().seed;
    autopilot.Start(&vehicle);
    for (int32_t i = 0; i < 4; ++i) {
        autopilot.Update(0.0f, 0.0f);
    }
    EXPECT_EQ(autopilot.GetMode(), CAiPlanAutopilot::kModeRandom);
    EXPECT_EQ(autopilot.GetWaypointCount(), 1) << "no road picked in the cell: the fill gives up";
    EXPECT_EQ(autopilot.GetLegCount(), 0);
    EXPECT_EQ(GetAIService().seed, seed * 2147001325u + 715136305u) << "the AI's generator advanced once";
    autopilot.Stop();
    EXPECT_EQ(autopilot.GetWaypointCount(), 0);
    EXPECT_EQ(autopilot.GetMode(), 0);
}

}  // namespace

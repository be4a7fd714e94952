// The sample island's roads in the running game: the player's car, created upside down beside the loop
// road, asks to be put back and the car update places it on the loop once the world there is loaded;
// the route planner finds the way from the built-in start on the loop to the spur's far junction
// through both junctions on the way; the roads' and the search's debug views reach the debug batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ai/GS_AI.h"
#include "frame/DebugDrawOwner.h"
#include "qvRender/qvRenderBatch.h"
#include "flash/GM_GME.h"
#include "app/GGameApplication.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/CRoadPos.h"
#include "world/GServiceWorld.h"
#include "world/RoadDebugDraw.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 600;
constexpr int32_t kUpdatesAfterPlacing = 30;
constexpr int32_t kFallbackCar = 999;
constexpr int32_t kCreateAfter = 5;  // updates: the world origin has moved onto the car's place by then
// The island (sample/island/roads.txt): the loop's south side runs along z 8000 from the T junction
// (9400, 8000) westwards as road 1; the cross road 3 goes north to the four-way junction (9400, 10400)
// and the spur 4 on to its dead end (9400, 10600). Road level 4, half width 8.5.
constexpr float kRoadLevel = 4.0f;
constexpr float kLoopSouthZ = 8000.0f;
constexpr float kHalfWidth = 8.5f;
constexpr float kEdgeMargin = 2.5f;
const qvMathVec kFlippedAt{8800.0f, kRoadLevel + 1.5f, 8025.0f, 1.0f};  // inside the loop, off the road
const qvMathVec kStart{8600.0f, kRoadLevel, 8005.0f, 1.0f};             // on the loop, in an eastbound lane
const qvMathVec kFarJunction{9400.0f, kRoadLevel, 10600.0f, 1.0f};

// Upside down, heading west along the loop; a world place (the vehicle takes the world origin off).
qvMathMatrix FlippedFrame() {
    qvMathMatrix m = CarIdentityMatrix();
    m.row[0] = {0.0f, 0.0f, 1.0f, 0.0f};
    m.row[1] = {0.0f, -1.0f, 0.0f, 0.0f};
    m.row[2] = {-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[3] = kFlippedAt;
    return m;
}

class IslandRoadsService : public GService {
public:
    const char* GetName() override { return "Test : Island roads"; }

    void Update(float, float) override {
        ++updates;
        if (!routePlanned) {
            routePlanned = true;
            PlanRoute();
            // The world streams around the car's place from now on; its sectors come a few frames later.
            GetWorldService().SetStreamingPosition(kFlippedAt);
        }
        if (updates == kCreateAfter) {
            DrawRoadViews();
        }
        if (!car && !tried && updates >= kCreateAfter) {
            tried = true;
            CarCreateRequest request;
            request.transform = FlippedFrame();
            request.hasTransform = 1;
            car = GetCarStateService().CreateCar(kFallbackCar, -1, -1, 0, false, kCarLoadNoSound, true, &request,
                                                 kCarCreatePlayer, -1, true);
        }
        qvPhysVehicle* vehicle = car ? car->phys.physVehicle : nullptr;
        if (vehicle && !placed) {
            WatchRecovery(*vehicle);
        } else if (placed && ++afterPlacing == kUpdatesAfterPlacing) {
            qvPhysVehicle::GetWorldMatrix(vehicle, settled);
            done = true;
        }
        if (done || updates >= kUpdatesAtMost) {
            End();
            GameModeSetQuitRequested(true);
        }
    }

    // Turned over beside the road, the car asks at once to be put back, before the world around it
    // has loaded; the car update does the rest.
    void WatchRecovery(qvPhysVehicle& vehicle) {
        if (!vehicle.inPhysicsWorld) {
            return;
        }
        if (!asked) {
            vehicle.SetTransformLocked(FlippedFrame(), 1);
            before = car->phys.motionMatrix;
            areaLoadedWhenAsked = GetWorldService().IsAreaLoaded(kFlippedAt, false, false);
            vehicle.recovery.wanted = 1;
            asked = true;
            return;
        }
        const int32_t state = car->motion.recoveryState;
        const bool loaded = GetWorldService().IsAreaLoaded(kFlippedAt, false, false);
        waitedForTheWorld = waitedForTheWorld || (state == 3 && !loaded);
        sawPlacement = sawPlacement || state == 1;
        if (state == 0 && vehicle.recovery.teleported) {
            placed = true;
            areaLoadedWhenPlaced = loaded;
            placement = car->motion.recoveryTransform;
            placementResult = vehicle.recovery.placementResult;
        }
    }

    // From the start on the loop, facing the T junction, to the spur's dead end: the ends found as the
    // game modes snap a place to the road.
    void PlanRoute() {
        CRoadGraph& graph = GetAIService().roadGraph;
        CRoad* startRoad = graph.LocatePosition(kStart, true);
        qvMathMatrix facingEast = CarIdentityMatrix();
        facingEast.row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        facingEast.row[2] = {1.0f, 0.0f, 0.0f, 0.0f};
        facingEast.row[3] = kStart;
        CRoadPos start;
        GMERoadRecord end;
        if (!startRoad || !CRoad::FindNearestPosition(startRoad->GetData(), facingEast, &start, nullptr, false) ||
            !GM_GME::FindRoadPosition(kFarJunction, &end, nullptr, nullptr, false)) {
            return;
        }
        startRoadId = startRoad->GetId();
        startDirection = start.direction;
        destinationRoadId = end.pos.road ? end.pos.road->GetId() : 0;
        destinationT = end.pos.t;
        CRoute route;
        route.SetStart(start, 0);
        route.SetDestination(end.pos);
        routeStatus = route.Compute(true);
        routeLength = route.length;
        for (const CRouteNode* node = route.first; node; node = node->next) {
            routeRoads.push_back(node->entry.GetRoadId());
        }
        CRoad* cross = graph.GetRoad(3);
        CRoad* spur = graph.GetRoad(4);
        if (cross && spur) {
            // Road 1 starts at the T junction: the way there is the start's share of it.
            expectedLength = static_cast<int32_t>(CRoad::SegmentPosToU(startRoad->GetData(), start) *
                                                  startRoad->GetData()->GetTotalLength()) +
                             cross->GetLength() + spur->GetLength();
        }
        route.Clear();
        routePoolFull = GetAIService().routePool.GetFreeRouteNodes() == kRouteNodeCount;
    }

    // The road network's debug views go into the debug draw owner's batch: road 1's knots and the
    // route search's nodes left from the route planned above.
    void DrawRoadViews() {
        qvRenderBatch* batch = GetDebugDrawOwner().batch;
        CRoad* road = GetAIService().roadGraph.GetRoad(1);
        ownerBatch = batch != nullptr;
        if (!batch || !road) {
            return;
        }
        const int32_t start = batch->VerticesUsed();
        road->DrawDebug(false, kRoadDebugKnots, nullptr);
        roadVertices = batch->VerticesUsed() - start;
        const int32_t beforeSearch = batch->VerticesUsed();
        GetAIService().routeSearch.DrawLastSearch(nullptr, 1.0f, 4.0f);
        searchVertices = batch->VerticesUsed() - beforeSearch;
    }

    void End() {
        if (car) {
            GetCarStateService().ReleaseCarStateEx(car, false, false);
            car = nullptr;
        }
    }

    CarState* car = nullptr;
    int32_t updates = 0;
    int32_t afterPlacing = 0;
    bool tried = false;
    bool asked = false;
    bool areaLoadedWhenAsked = false;
    bool waitedForTheWorld = false;
    bool sawPlacement = false;
    bool placed = false;
    bool areaLoadedWhenPlaced = false;
    bool done = false;
    qvMathMatrix before{};
    qvMathMatrix placement{};
    qvMathMatrix settled{};
    int32_t placementResult = 0;

    bool ownerBatch = false;
    int32_t roadVertices = 0;
    int32_t searchVertices = 0;

    bool routePlanned = false;
    int32_t startRoadId = 0;
    int32_t startDirection = -1;
    int32_t destinationRoadId = 0;
    float destinationT = 0.0f;
    int32_t routeStatus = 0;
    int32_t routeLength = 0;
    int32_t expectedLength = 0;
    std::vector<int32_t> routeRoads;
    bool routePoolFull = false;
};

class IslandRoadsGame : public GGameApplication {
public:
    IslandRoadsGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    IslandRoadsService watching;
};

class RunningIslandRoadsTest : public SampleGameFixture {
protected:
    void SetUp() override {
        SampleGameFixture::SetUp();
        {
            game.forcedModeId = GAME_MODE_AITRAINER;
            game.Run();
        }
    }
    IslandRoadsGame game;
};

TEST_F(RunningIslandRoadsTest, AFlippedCarIsPutBackOnTheLoopAndARouteCrossesBothJunctions) {
    ASSERT_FALSE(game.StartFailed());
    const IslandRoadsService& seen = game.watching;

    // The route: road 1 to the T junction, the cross road to the four-way junction, the spur to its end.
    EXPECT_EQ(seen.startRoadId, 1);
    EXPECT_EQ(seen.startDirection, 0) << "facing east, against road 1's way";
    EXPECT_EQ(seen.destinationRoadId, 4);
    EXPECT_FLOAT_EQ(seen.destinationT, 1.0f) << "the dead end's last knot";
    EXPECT_EQ(seen.routeStatus, kRouteStatusFound);
    EXPECT_EQ(seen.routeRoads, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_NEAR(seen.routeLength, seen.expectedLength, 2);
    EXPECT_NEAR(seen.routeLength, 800 + 2400 + 200, 40) << "the straight distances between the points";
    EXPECT_TRUE(seen.routePoolFull);

    // The debug views in the running game's debug batch: a line (two vertices) per segment of road 1,
    // a filled triangle per junction node of the search.
    ASSERT_TRUE(seen.ownerBatch);
    EXPECT_GE(seen.roadVertices, 2 * 6);
    EXPECT_EQ(seen.roadVertices % 2, 0);
    EXPECT_GT(seen.searchVertices, 0);

    // The car.
    ASSERT_TRUE(seen.tried);
    ASSERT_TRUE(seen.asked) << "the car never reached the physics world";
    EXPECT_LT(seen.before.row[1].y, -0.99f) << "the car lies upside down when it asks";
    EXPECT_FALSE(seen.areaLoadedWhenAsked) << "the world there had not loaded yet";
    EXPECT_TRUE(seen.sawPlacement);
    EXPECT_TRUE(seen.waitedForTheWorld) << "the player's car waits in state 3 until its area is loaded";
    ASSERT_TRUE(seen.placed) << "the car was never put back";
    EXPECT_TRUE(seen.areaLoadedWhenPlaced);
    EXPECT_EQ(seen.placementResult, 1) << "heading west, the way of road 1";
    // On the loop's south side, 2.5 units inside the edge of the side it travels on, upright, along it.
    const qvMathVec& at = seen.placement.row[3];
    EXPECT_NEAR(std::fabs(at.z - kLoopSouthZ), kHalfWidth - kEdgeMargin, 0.05f);
    EXPECT_NEAR(at.x, kFlippedAt.x, 1.0f) << "the road point nearest the car";
    EXPECT_NEAR(at.y, kRoadLevel, 0.5f);
    EXPECT_GT(seen.placement.row[1].y, 0.99f);
    EXPECT_NEAR(seen.placement.row[2].x, -1.0f, 0.01f);
    // The physics took it there and it stays on the road, upright.
    const qvMathVec& now = seen.settled.row[3];
    EXPECT_NEAR(now.z, at.z, 0.5f);
    EXPECT_NEAR(now.x, at.x, 1.0f);
    EXPECT_NEAR(now.y, kRoadLevel, 1.5f);
    EXPECT_GT(seen.settled.row[1].y, 0.95f);
}

}  // namespace

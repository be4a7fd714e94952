// The lobby's route preview: where the slowdown starts, the user's speed limits and the hand-back to
// the automatic travel, the pointer's look-around, the route through the checkpoints and the flyover
// to its start.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "camera/CCameraBase.h"
#include "flash/CLobbyRoutePreview.h"
#include "flash/LobbyRouteInput.h"
#include "qvFlash/qvFlash.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/GServiceWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace {

// The fraction runs from 0 at the route's start to 1 at its end, so the end ahead is 1 when
// travelling forward and 0 when travelling backward. The same distance left must give the same
// answer both ways.
TEST(LobbyRoutePreview, TheSlowdownStartsFiftyUnitsOrAFifthOfTheRouteBeforeTheEndAhead) {
    struct Case {
        float length, unitsLeft;
        bool forward, nearEnd;
    };
    // The smaller of the two distances decides. At length 1000 a fifth would be 200, yet 51 units
    // left is not near, so 50 is the limit; at length 100 the fifth, 20, is. Exactly on the limit
    // counts as near.
    const Case cases[] = {
        {1000.0f, 51.0f, true, false}, {1000.0f, 50.0f, true, true},  {100.0f, 21.0f, true, false},
        {100.0f, 20.0f, true, true},   {1000.0f, 51.0f, false, false}, {1000.0f, 50.0f, false, true},
        {100.0f, 20.0f, false, true},  {100.0f, 21.0f, false, false},
    };
    for (const Case& c : cases) {
        // With 51 of 1000 units left this gives 0.949 going forward and 0.051 going backward.
        const float fraction = c.forward ? 1.0f - c.unitsLeft / c.length : c.unitsLeft / c.length;
        EXPECT_EQ(CLobbyRoutePreview::NearEnd(fraction, c.length, c.forward), c.nearEnd)
            << c.length << " " << c.unitsLeft << " " << c.forward;
    }
}

// Gives each test a built, straight route of 1000 units along +x that starts without delay, and
// puts back the global state that the previews and the pointer share.
class LobbyPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The streaming position is a pointer while the service's own position is a value, so both
        // have to be saved to restore the world service fully.
        savedStreaming = GetWorldService().streamingPosition;
        savedOwnStreaming = GetWorldService().ownStreamingPosition;
        lobby.checkpoints = {{0.0f, 0.0f, 0.0f, 1.0f}, {1000.0f, 0.0f, 0.0f, 1.0f}};
        // A failure here skips the test body, but TearDown still runs, so the values saved above
        // must already be set.
        ASSERT_TRUE(preview.BuildRoute());
        preview.startDelay = 0.0f;
    }
    void TearDown() override {
        g_lobbyDisplay = LobbyDisplay{};
        qvFlashResetMouseState();
        GetWorldService().streamingPosition = savedStreaming;
        GetWorldService().ownStreamingPosition = savedOwnStreaming;
    }
    // Steps the preview in tenths of a second with the same input and checks the speed limit after
    // each step, not only at the end. Rounding in the float sum can add a step, so callers keep
    // their times clear of the exact thresholds.
    void Run(float seconds, const LobbyPreviewInput& input) {
        for (float t = 0.0f; t < seconds; t += 0.1f) {
            preview.Update(0.1f, input);
            EXPECT_LE(std::fabs(preview.speed), kLobbyMaxSpeed);
        }
    }
    LobbyRouteInput lobby;
    // The preview keeps working on the lobby through this address, so the lobby is declared first:
    // it is constructed before the preview and destroyed after it.
    CLobbyRoutePreview preview{&lobby};
    const qvMathVec* savedStreaming = nullptr;
    qvMathVec savedOwnStreaming{};
};

TEST_F(LobbyPreviewTest, TheRouteRunsThroughTheCheckpointsAndBackWhenTheRaceLoops) {
    EXPECT_FLOAT_EQ(preview.routeLength, 1000.0f);  // no road network: the straight way
    EXPECT_FLOAT_EQ(preview.RoutePoint(0.25f).x, 250.0f);
    // The flag takes effect through a rebuild: 1000 units out and 1000 back make 2000.
    lobby.raceLoops = true;
    ASSERT_TRUE(preview.BuildRoute());
    EXPECT_FLOAT_EQ(preview.routeLength, 2000.0f);
    EXPECT_TRUE(preview.closedLoop);
    // A single checkpoint leaves nothing to travel to, so the build reports failure instead of
    // making a route of no length.
    lobby.checkpoints.resize(1);
    EXPECT_FALSE(preview.BuildRoute());
}

TEST_F(LobbyPreviewTest, TheAutomaticTravelWaitsTwoSecondsThenCruisesAtFifty) {
    // Brings back the real delay, which the fixture set to zero.
    preview.startDelay = kLobbyStartDelay;
    Run(1.9f, {});
    EXPECT_EQ(preview.speed, 0.0f);
    // About 8 seconds of travel at 50 cover at most some 400 of the 1000 units, so the slowdown
    // before the end cannot disturb the cruising speed. The upper bound of 50.5 leaves room for a
    // slight overshoot.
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
    // The speed has to swing from the full backward limit to the full forward one within these 3
    // seconds.
    Run(3.0f, ahead);
    EXPECT_FLOAT_EQ(preview.speed, kLobbyMaxSpeed);
    // 9.5 idle seconds stay just short of the hand-back; the 3 further ones bring the total to
    // 12.5, which leaves time to speed up again after it.
    Run(9.5f, {});
    EXPECT_TRUE(preview.userControl);  // still the user's, the speed decayed
    EXPECT_LT(std::fabs(preview.speed), kLobbyTakeOverSpeed);
    Run(3.0f, {});
    EXPECT_FALSE(preview.userControl);  // the automatic travel took over
    EXPECT_GT(std::fabs(preview.speed), kLobbyTakeOverSpeed);
}

// The pointer looks around: its horizontal offset from the screen centre turns the camera about the
// route point, a quarter turn at either edge, from behind the point (the route runs along +x); its
// vertical offset, either way, lifts the camera from 2 units at the centre to 10 from 0.8 on.
TEST_F(LobbyPreviewTest, ThePointerTurnsTheCameraAboutTheRoutePointAndLiftsIt) {
    constexpr float kQuarterTurn = 1.5707964f;
    struct Case {
        float x, y;
        float turn;  // quarter turns from behind the route point
        float height;
    };
    // The offset from the centre counts double, so x = 0.75 gives 0.5 of a quarter turn. For the
    // height, y = 0.75 gives 0.5 too: a straight ramp from 0.16 to 0.8 yields (0.5 - 0.16) / 0.64
    // = 0.53125, and 2 + 8 * 0.53125 = 6.25. At y = 0.55 the offset is 0.1, too small to lift the
    // camera.
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f, 2.0f},   {1.0f, 0.5f, 1.0f, 2.0f},   {0.0f, 0.5f, -1.0f, 2.0f},
        {0.75f, 0.5f, 0.5f, 2.0f},  {0.5f, 0.75f, 0.0f, 6.25f}, {0.5f, 0.25f, 0.0f, 6.25f},
        {0.5f, 0.0f, 0.0f, 10.0f},  {0.5f, 1.0f, 0.0f, 10.0f},  {0.5f, 0.55f, 0.0f, 2.0f},
        {0.0f, 0.9f, -1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer " << c.x << ", " << c.y);
        // A new preview for each row keeps the turn and height reached in one case from carrying
        // over into the next.
        CLobbyRoutePreview looking{&lobby};
        ASSERT_TRUE(looking.BuildRoute());
        looking.startDelay = 0.0f;
        // Ten seconds at about 50 cover at most half the route, so starting at 0.3 the point stays
        // short of the slowdown at 0.95.
        looking.fraction = 0.3f;
        LobbyPreviewInput input;
        input.pointerX = c.x;
        input.pointerY = c.y;
        // The camera eases towards the pointer's turn and height, so it gets 100 frames to settle
        // within the tolerances below.
        for (int frame = 0; frame < 100; ++frame) {
            looking.Update(0.1f, input);
            ASSERT_GE(looking.height, kLobbyHeightMin);
            ASSERT_LE(looking.height, kLobbyHeightMax);
        }
        ASSERT_GT(looking.speed, 0.0f);
        const qvMathVec at = looking.RoutePoint(looking.fraction);
        EXPECT_NEAR(looking.height, c.height, 1e-3f);
        EXPECT_NEAR(looking.eye.y - at.y, c.height, 1e-3f);
        const float dx = looking.eye.x - at.x, dz = looking.eye.z - at.z;
        // Dividing by this distance leaves only the direction, so the check does not depend on how
        // far back the camera sits; the assertion after it rules out a division by almost zero.
        const float across = std::hypot(dx, dz);
        ASSERT_GT(across, 0.1f);
        // Half a turn is behind the point, towards -x. One quarter turn more gives a cosine of 0
        // and a sine of -1, so the pointer at the right edge puts the camera on the -z side.
        const float angle = 3.1415927f + c.turn * kQuarterTurn;
        EXPECT_NEAR(dx / across, std::cos(angle), 1e-3f);
        EXPECT_NEAR(dz / across, std::sin(angle), 1e-3f);
    }
}

TEST_F(LobbyPreviewTest, TheLobbysInputIsThePointerOfTheScreensWithTheButtonsReleased) {
    qvFlashMouseState& mouse = qvFlashGetMouseState();
    mouse.x = 0.8f;
    mouse.y = 0.3f;
    // Both buttons are held on purpose: they must not turn into forward or backward input, which
    // would take the travel from the automatic.
    mouse.buttons[0] = mouse.buttons[1] = 1;
    const LobbyPreviewInput input = LobbyPointerInput();
    EXPECT_FLOAT_EQ(input.pointerX, 0.8f);
    EXPECT_FLOAT_EQ(input.pointerY, 0.3f);
    EXPECT_EQ(input.forward, 0.0f);
    EXPECT_EQ(input.backward, 0.0f);
    preview.Update(0.1f, input);
    // The offsets from the centre are doubled: (0.8 - 0.5) * 2 = 0.6 and (0.3 - 0.5) * 2 = -0.4. A
    // single update is enough to set them.
    EXPECT_NEAR(preview.turn[0], 0.6f, 1e-6f);
    EXPECT_NEAR(preview.turn[1], -0.4f, 1e-6f);
    EXPECT_FALSE(preview.userControl);
}

TEST_F(LobbyPreviewTest, BuildingTheRouteEndsTheDisplaysPendingRoute) {
    preview.MarkRoutePending();
    EXPECT_TRUE(g_lobbyDisplay.routePending);
    EXPECT_TRUE(preview.BuildRoute());
    EXPECT_FALSE(g_lobbyDisplay.routePending);
    // The successful build has cleared the flag, so it is set again to test the failing build on
    // its own.
    preview.MarkRoutePending();
    lobby.checkpoints.resize(1);
    EXPECT_FALSE(preview.BuildRoute());
    EXPECT_FALSE(g_lobbyDisplay.routePending) << "a route that could not be built ends it too";
}

TEST(LobbyFlyover, WaitsForTheRaceThenFollowsItsCurveToTheStart) {
    LobbyRouteInput lobby;
    CLobbyFlyover flyover;
    const qvMathVec eye{0.0f, 100.0f, 0.0f, 1.0f}, start{300.0f, 0.0f, 0.0f, 1.0f};
    flyover.Start(eye, start, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(flyover.state, 1);
    // The second point of the curve takes two thirds of the eye's height of 100 over the start,
    // plus 5: about 71.67.
    EXPECT_FLOAT_EQ(flyover.path.p[1].y, 100.0f * 2.0f / 3.0f + 5.0f);
    qvMathVec at, look;
    EXPECT_FALSE(flyover.Update(0.1f, 10.0f, lobby, at, look));
    EXPECT_EQ(flyover.state, 1);  // the race is not ready
    lobby.networkGameReady = lobby.raceReady = true;
    // This update only moves the state from waiting to flying, so its result is not needed.
    flyover.Update(0.1f, 10.0f, lobby, at, look);
    EXPECT_EQ(flyover.state, 2);
    bool arrived = false;
    // The limit on the steps makes a flyover that never arrives fail the test instead of hanging
    // it.
    for (int i = 0; i < 1000 && !arrived; ++i) {
        arrived = flyover.Update(0.1f, 10.0f, lobby, at, look);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(flyover.state, 3);
    EXPECT_NEAR(at.x, 300.0f, 1e-3f);
    EXPECT_NEAR(at.y, 0.0f, 1e-3f);
}

// The flyover in the lobby: the camera waits at its eye looking along the start's way until the race
// is ready, flies to the route's start with the lobby's planes while the world streams around it, and
// the travel begins once the fade after it has ended.
TEST(LobbyPreviewRun, TheFlyoverBringsTheCameraToTheStartThenTheTravelRunsAfterTheFade) {
    LobbyRouteInput lobby;
    lobby.checkpoints = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -500.0f, 1.0f}};
    CLobbyRoutePreview preview{&lobby};
    ASSERT_TRUE(preview.BuildRoute());
    GServiceWorld& world = GetWorldService();
    const qvMathVec* savedStreaming = world.streamingPosition;
    const qvMathVec savedOwn = world.ownStreamingPosition;
    CCameraBase camera;
    camera.Eye = {100.0f, 50.0f, 100.0f, 1.0f};
    preview.camera = &camera;
    // The fade hook is a plain function pointer, so the lambda cannot capture; it reaches these
    // variables because they are static. They outlive a run of the test and are therefore reset
    // below.
    static void (*done)(void*) = nullptr;
    static void* doneContext = nullptr;
    static int32_t fades = 0;
    fades = 0;
    done = nullptr;
    g_lobbyFade.start = [](float, void (*callback)(void*), void* context) {
        ++fades;
        done = callback;
        doneContext = context;
    };
    preview.Run(0.1f, {});
    EXPECT_EQ(preview.flyover.state, 1);
    // Looking along the route's way from its start, north to south here.
    EXPECT_NEAR(camera.Target.z - camera.Eye.z, -1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(camera.Eye.x, 100.0f);
    EXPECT_FLOAT_EQ(camera.NearPlane, kLobbyNearPlane);
    EXPECT_FLOAT_EQ(camera.FarPlane, kLobbyFarPlane);
    const qvMathVec* streaming = GetWorldService().streamingPosition;
    ASSERT_NE(streaming, nullptr);
    EXPECT_FLOAT_EQ(streaming->x, 100.0f);
    lobby.networkGameReady = lobby.raceReady = true;
    // The fade at the race's readiness passes no callback, so done stays null and the loop goes on
    // until the fade after the flyover.
    for (int i = 0; i < 2000 && !done; ++i) {
        preview.Run(0.1f, {});
    }
    ASSERT_NE(done, nullptr) << "the flyover never arrived";
    EXPECT_EQ(fades, 2) << "one fade when the race is ready, one after the flyover";
    EXPECT_NEAR(camera.Eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(camera.Eye.z, 0.0f, 1e-3f);
    EXPECT_NEAR(GetWorldService().streamingPosition->z, 0.0f, 1e-3f);
    preview.Run(0.1f, {});
    EXPECT_FALSE(preview.running) << "the travel waits for the fade";
    EXPECT_EQ(fades, 2);
    // Ending the fade by hand starts the travel at once, before another frame runs.
    done(doneContext);
    EXPECT_TRUE(preview.running);
    for (int i = 0; i < 100; ++i) {
        preview.Run(0.1f, {});
    }
    EXPECT_GT(preview.fraction, 0.2f) << "the travel runs along the route";
    EXPECT_LT(GetWorldService().streamingPosition->z, -50.0f);
    // The hook is global and would otherwise still call this test's lambda from later tests.
    g_lobbyFade.start = nullptr;
    world.ownStreamingPosition = savedOwn;
    world.streamingPosition = savedStreaming;
}

// A road network of the preview's own: J1 -r1- J2 along +x (400), r2 from J2 north to J3 (400).
class LobbyRoadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals are saved before anything below can replace them.
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        savedCounter = CRoadCache::GetUseCounter();
        savedPool = CRoutePool::GetGlobal();
        savedSearch = CRouteSearch::GetGlobal();
        graph = std::make_unique<CRoadGraph>();
        cache = std::make_unique<CRoadCache>();
        nodes.Init(64);
        cache->Attach(&nodes);
        routePool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&routePool);
        CRoutePool::SetGlobal(&routePool);
        CRouteSearch::SetGlobal(&search);
        RoadNetworkDesc d;
        d.gridCellSize = 512.0f;
        d.profiles.push_back(MakeTwoLaneProfile(1));
        d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {400, 0, 0}, {1, 2}),
                       MakeJunction(3, {400, 0, 400}, {2})};
        RoadWriterRoad r1 = MakeRoad(1, 1, 2, {MakeStraightPart({0, 0, 0}, {400, 0, 0}, 4, 1)});
        RoadWriterRoad r2 = MakeRoad(2, 2, 3, {MakeStraightPart({400, 0, 0}, {400, 0, 400}, 4, 1)});
        r1.exitCodes[1] = 8;
        r2.exitCodes[0] = 4;
        r2.exitCodes[1] = 12;
        d.roads = {r1, r2};
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(d, blocks, &error)) << error;
        ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()),
                                blocks.block1.data(), static_cast<uint32_t>(blocks.block1.size())));
        // The graph becomes the global one only after it has loaded; a failed load leaves SetUp
        // earlier.
        CRoadGraph::SetGlobal(graph.get());
    }
    void TearDown() override {
        // The search lets go of its state while its pool still exists. The saved graph and cache
        // pointers go back last, after this fixture's own objects are destroyed.
        search.Reset();
        CRoutePool::SetGlobal(savedPool);
        CRouteSearch::SetGlobal(savedSearch);
        cache.reset();
        graph.reset();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
        CRoadCache::SetUseCounter(savedCounter);
    }

    // Declared before the graph loaded from it, so the data is destroyed after the graph.
    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool nodes;
    CRoutePool routePool;
    CRouteSearch search;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
    uint32_t savedCounter = 0;
    CRoutePool* savedPool = nullptr;
    CRouteSearch* savedSearch = nullptr;
};

TEST_F(LobbyRoadsTest, TheTravelFollowsThePlannedRoadsAndTheRoadsAreStampedAsVisited) {
    LobbyRouteInput lobby;
    lobby.checkpoints = {{100.0f, 0.0f, 0.0f, 1.0f}, {400.0f, 0.0f, 300.0f, 1.0f}};
    // The flags start the wrong way round, so the build has to both set the first and clear the
    // second.
    lobby.checkpointFlags = {0u, kLobbyCheckpointCurrent};
    lobby.startObject.matrix.row[3] = {100.0f, 0.0f, 0.0f, 1.0f};
    {
        // The inner scope destroys the preview before the final count of free nodes.
        CLobbyRoutePreview preview{&lobby};
        // A plain increment would wrap to 0, which the checks below could not tell from a road
        // without a stamp.
        CRoadCache::SetUseCounter(0xFFFFFFFFu);  // the next stamp skips 0
        ASSERT_TRUE(preview.BuildRoute());
        EXPECT_NEAR(preview.routeLength, 300.0f + 300.0f, 1.0f) << "along the roads, not the straight 424";
        // Halfway is the junction's corner, not the middle of the straight line.
        const qvMathVec half = preview.RoutePoint(0.5f);
        EXPECT_NEAR(half.x, 400.0f, 1.0f);
        EXPECT_NEAR(half.z, 0.0f, 1.0f);
        // A quarter of 600 is 150 units, so from x = 100 the point is at x = 250, still on the
        // first road.
        const qvMathVec quarter = preview.RoutePoint(0.25f);
        EXPECT_NEAR(quarter.x, 250.0f, 1.0f);
        EXPECT_NEAR(quarter.z, 0.0f, 1.0f);
        const CRoadData* first = graph->GetRoad(1)->GetData();
        const CRoadData* second = graph->GetRoad(2)->GetData();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first->GetStamp(), 0u);
        EXPECT_NE(second->GetStamp(), 0u);
        // Checkpoint 1 is the current one, the others not.
        EXPECT_EQ(lobby.checkpointFlags, (std::vector<uint32_t>{kLobbyCheckpointCurrent, 0u}));
        EXPECT_TRUE(lobby.placedCopies.empty()) << "not a loop";
        EXPECT_LT(routePool.GetFreeRouteNodes(), kRouteNodeCount) << "the preview holds its route";

        // A loop: a last part back to checkpoint 1, and the start object's copy at the last checkpoint.
        lobby.raceLoops = true;
        // The preview already holds a route here, so the final count also shows that a rebuild
        // gives the earlier nodes back.
        ASSERT_TRUE(preview.BuildRoute());
        EXPECT_NEAR(preview.routeLength, 2.0f * 600.0f, 2.0f);
        ASSERT_EQ(lobby.placedCopies.size(), 1u);
        EXPECT_FLOAT_EQ(lobby.placedCopies[0].matrix.row[3].x, 100.0f);
        const qvMathVec back = preview.RoutePoint(1.0f);
        EXPECT_NEAR(back.x, 100.0f, 1.0f);
        EXPECT_NEAR(back.z, 0.0f, 1.0f);
    }
    EXPECT_EQ(routePool.GetFreeRouteNodes(), kRouteNodeCount) << "the preview gave its route's nodes back";
}

}  // namespace

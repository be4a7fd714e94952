// The GPS on a road network: a four-way junction with four long arms. Where the car stands on the roads,
// the route it is given, the arrow of the next turn and the wrong way, the arrival, the track's samples
// and the strip drawn from them, the route's direction on a road.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "../roads/RoadTestFixture.h"
#include "audio/GPSVoice.h"
#include "hud/HudMinimapTrack.h"
#include "hud/MngGPS.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBatch.h"
#include "world/CRoadLocation.h"
#include "world/GpsObjectiveTable.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace {

std::vector<int32_t> g_heard;

constexpr float kArm = 8000.0f;  // each arm's length
constexpr float kCx = 10000.0f;  // the junction (5) at (kCx, 0, kCz)
constexpr float kCz = 10000.0f;
constexpr float kStep = 0.6f;    // more than the refresh time: each Track call refreshes

RoadWriterRoad Arm(int32_t id, int32_t j0, int32_t j1, RoadWriterVec a, RoadWriterVec b, int8_t code0, int8_t code1) {
    RoadWriterRoad r = MakeRoad(id, j0, j1, {MakeStraightPart(a, b, 8, 1)});
    r.exitCodes[0] = code0;
    r.exitCodes[1] = code1;
    return r;
}

// Road 1 comes from the west into junction 5, road 2 leaves it east, road 3 north (+z), road 4 south;
// every road runs out of junction 5 but road 1, which runs into it. Exit codes: 0 east, 4 north,
// 8 west, 12 south.
RoadNetworkDesc Crossing() {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    d.junctions = {MakeJunction(1, {kCx - kArm, 0, kCz}, {1}), MakeJunction(2, {kCx + kArm, 0, kCz}, {2}),
                   MakeJunction(3, {kCx, 0, kCz + kArm}, {3}), MakeJunction(4, {kCx, 0, kCz - kArm}, {4}),
                   MakeJunction(5, {kCx, 0, kCz}, {1, 2, 3, 4})};
    d.roads = {Arm(1, 1, 5, {kCx - kArm, 0, kCz}, {kCx, 0, kCz}, 0, 8),
               Arm(2, 5, 2, {kCx, 0, kCz}, {kCx + kArm, 0, kCz}, 0, 8),
               Arm(3, 5, 3, {kCx, 0, kCz}, {kCx, 0, kCz + kArm}, 4, 12),
               Arm(4, 5, 4, {kCx, 0, kCz}, {kCx, 0, kCz - kArm}, 12, 4)};
    return d;
}

qvMathVec At(float x, float z) { return {x, 0.0f, z, 1.0f}; }
const qvMathVec kEast{1.0f, 0.0f, 0.0f, 0.0f};
const qvMathVec kWest{-1.0f, 0.0f, 0.0f, 0.0f};
const qvMathVec kNorth{0.0f, 0.0f, 1.0f, 0.0f};

class GpsRouteTest : public RouteSearchFixture {
protected:
    void SetUp() override {
        RouteSearchFixture::SetUp();
        ASSERT_TRUE(Bind(Crossing()));
        CRoadGraph::SetGlobal(graph.get());
        g_heard.clear();
        MngGPS::SetVoiceSink([](int32_t sample) { g_heard.push_back(sample); });
        MngGPS::ForgetAnnouncedObjective();
        GPSVoice::Reset();
    }
    void TearDown() override {
        GPSVoice::Reset();
        MngGPS::SetVoiceSink(nullptr);
        MngGPS::ForgetAnnouncedObjective();
        RouteSearchFixture::TearDown();
    }

    static GpsObjectiveChoice FreePlay(const qvMathVec& at, const char* label = "finish") {
        GpsObjectiveChoice choice;
        choice.set = true;
        choice.position = at;
        choice.label = label;
        return choice;
    }
    // One refresh of the GPS for a car at the point heading that way.
    static void Drive(MngGPS& gps, const GpsObjectiveChoice& choice, const qvMathVec& car, const qvMathVec& heading,
                      float dt = kStep) {
        gps.sinceRefresh += dt;
        gps.Track(dt, choice, &car, CRoadLocation::Locate(car, heading));
    }

};

TEST_F(GpsRouteTest, ACarIsLocatedOnItsRoadInAJunctionOrOffTheRoads) {
    struct Case {
        qvMathVec point;
        qvMathVec heading;
        uint32_t kind;
        int32_t id;
        int32_t direction;
        float u;
    } cases[] = {
        {At(kCx - 2000.0f, kCz), kEast, kRoadLocationOnRoad, 1, 1, 0.75f},
        {At(kCx - 2000.0f, kCz + 1.5f), kWest, kRoadLocationOnRoad, 1, 0, 0.75f},
        {At(kCx, kCz + 6000.0f), kNorth, kRoadLocationOnRoad, 3, 1, 0.75f},
        {At(kCx - 2000.0f, kCz + 50.0f), kEast, 0, 0, 0, 0.0f},
        {At(kCx + 1.0f, kCz - 1.0f), kEast, kRoadLocationInJunction, 5, -1, 0.0f},
    };
    for (const Case& c : cases) {
        const CRoadLocation location = CRoadLocation::Locate(c.point, c.heading);
        EXPECT_EQ(location.GetKind(), c.kind) << c.point.x << " " << c.point.z;
        EXPECT_EQ(location.id, c.id) << c.point.x << " " << c.point.z;
        if (c.kind == kRoadLocationOnRoad) {
            EXPECT_EQ(location.GetDirection(), c.direction) << c.point.x << " " << c.point.z;
            EXPECT_NEAR(location.GetU(), c.u, 1e-3f);
            qvMathVec centre{};
            ASSERT_TRUE(location.GetCentrePoint(&centre));
            EXPECT_NEAR(centre.x, c.point.x, 0.5f);
            EXPECT_NEAR(centre.z, c.point.z, 0.5f);
        }
    }
    // The lateral span tells the side: right of road 1's own direction (east) is south, -z... or +z,
    // whichever the road's right is, the two sides differ in sign.
    const float north = CRoadLocation::Locate(At(kCx - 2000.0f, kCz + 2.0f), kEast).GetV();
    const float south = CRoadLocation::Locate(At(kCx - 2000.0f, kCz - 2.0f), kEast).GetV();
    EXPECT_LT(north * south, 0.0f);
    CRoadLocation nowhere;
    qvMathVec untouched{1.0f, 2.0f, 3.0f, 1.0f};
    EXPECT_FALSE(nowhere.GetCentrePoint(&untouched));
    EXPECT_FLOAT_EQ(untouched.x, 1.0f);
}

TEST_F(GpsRouteTest, ATurnsArrowAtTheFourWayJunction) {
    const CRoadPos leaving(Road(1), 0, 7, 1, 1.0f);
    struct Case {
        int32_t road;
        int32_t code;
    } cases[] = {{3, 6}, {4, 2}, {2, 0}};
    for (const Case& c : cases) {
        float angle = -1.0f;
        EXPECT_EQ(MngGPS::ClassifyTurn(leaving, CRoadPos(Road(c.road), 0, 0, 1, 0.0f), &angle), c.code)
            << "into road " << c.road;
        EXPECT_GE(angle, 0.0f);
    }
}

// The car comes from the west on road 1; the objective lies 300 m up road 3: the route turns left.
TEST_F(GpsRouteTest, TheRouteLeadsFromTheCarsRoadWithTheTurnAheadAndItsPrompt) {
    MngGPS gps;
    const GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 300.0f, kCz), kEast);
    ASSERT_NE(gps.route.first, nullptr);
    EXPECT_EQ(gps.route.nodeCount, 2);
    EXPECT_EQ(gps.route.first->entry.GetRoadId(), 1);
    EXPECT_EQ(gps.route.last->exit.GetRoadId(), 3);
    EXPECT_NEAR(gps.distance, 600.0f, 2.0f);
    EXPECT_EQ(gps.arrowCode, kGpsArrowEmpty) << "300 m from the junction";
    EXPECT_EQ(g_heard, std::vector<int32_t>{kGpsSayNewObjective});
    ASSERT_EQ(GPSVoice::RequestCount(), 1) << "the voice hears what the GPS says";
    EXPECT_EQ(GPSVoice::Request(0), kGpsSayNewObjective);
    // Samples every 20 m from the car to the objective, on the two roads.
    EXPECT_GE(gps.trackCount, 29);
    EXPECT_LE(gps.trackCount, 32);
    EXPECT_EQ(gps.track[0].road, 1);
    EXPECT_NEAR(gps.track[0].x, kCx - 300.0f, 1.0f);
    EXPECT_EQ(gps.track[gps.trackCount - 1].road, 3);
    EXPECT_NEAR(gps.track[gps.trackCount - 1].z, kCz + 300.0f, 20.5f);
    for (int32_t i = 1; i < gps.trackCount; ++i) {
        const float dx = gps.track[i].x - gps.track[i - 1].x, dz = gps.track[i].z - gps.track[i - 1].z;
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), kGpsSampleStep + 0.5f) << i;
    }

    g_heard.clear();
    Drive(gps, choice, At(kCx - 190.0f, kCz), kEast);
    EXPECT_EQ(gps.arrowCode, 6) << "left";
    // The turn's prompt at 200 m, then the 500 m call-out of the way left (490 m).
    EXPECT_EQ(g_heard, (std::vector<int32_t>{kGpsSayLeftFar, kGpsSayMetricFirst}));
    EXPECT_NEAR(gps.distance, 490.0f, 2.0f);
    EXPECT_EQ(gps.route.first->entry.GetRoadId(), 1) << "still on the route: the same plan";
    struct Step {
        float x;
        std::vector<int32_t> heard;
    } steps[] = {{kCx - 120.0f, {}}, {kCx - 45.0f, {kGpsSayLeftNear}}, {kCx - 30.0f, {}}};
    for (const Step& step : steps) {
        g_heard.clear();
        Drive(gps, choice, At(step.x, kCz), kEast);
        EXPECT_EQ(g_heard, step.heard) << kCx - step.x << " m from the junction";
        EXPECT_EQ(gps.arrowCode, 6);
    }
}

TEST_F(GpsRouteTest, DrivingAgainstTheRouteShowsDownAfterTwoSecondsAndSaysItOnce) {
    MngGPS gps;
    const GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 150.0f, kCz), kEast);
    EXPECT_EQ(gps.arrowCode, 6);
    g_heard.clear();
    std::vector<int32_t> arrows;
    for (int32_t i = 0; i < 6; ++i) {  // 0.6 s a refresh against the route
        Drive(gps, choice, At(kCx - 150.0f, kCz), kWest);
        arrows.push_back(gps.arrowCode);
    }
    // The time against the route counts from the last refresh that agreed: 0.6, 1.2, 1.8, 2.4 s ...
    const std::vector<int32_t> expected{kGpsArrowEmpty, kGpsArrowEmpty, kGpsArrowEmpty,
                                        kGpsArrowDown,  kGpsArrowDown,  kGpsArrowDown};
    EXPECT_EQ(arrows, expected);
    EXPECT_EQ(g_heard, std::vector<int32_t>{kGpsSayWrongWay});
    EXPECT_EQ(gps.route.first->entry.GetRoadId(), 1) << "the car is still on the route's road";
    Drive(gps, choice, At(kCx - 150.0f, kCz), kEast);
    EXPECT_EQ(gps.arrowCode, 6);
    EXPECT_FALSE(gps.wrongWayPrompted);
}

TEST_F(GpsRouteTest, FiftyNineMetresFromAFreePlayObjectiveIsArrivedButNeverInMission) {
    MngGPS gps;
    GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 150.0f, kCz), kEast);
    ASSERT_GT(gps.trackCount, 0);
    Drive(gps, choice, At(kCx, kCz + 241.0f), kNorth);
    EXPECT_TRUE(gps.arrived);
    EXPECT_FLOAT_EQ(gps.distance, 0.0f);
    EXPECT_EQ(gps.arrowCode, kGpsArrowEmpty);
    MngGPS mission;
    choice.arrivalRadius = 0.0f;
    Drive(mission, choice, At(kCx, kCz + 241.0f), kNorth);
    EXPECT_FALSE(mission.arrived);
    EXPECT_NEAR(mission.distance, 59.0f, 2.0f);
}

TEST_F(GpsRouteTest, OffTheRoadsTheWayStartsWithTheStraightLegToTheNearestRoad) {
    MngGPS gps;
    const GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 300.0f, kCz + 50.0f), kEast);
    EXPECT_FALSE(gps.onRoad);
    EXPECT_NEAR(gps.entryPoint.x, kCx - 300.0f, 1.0f);
    EXPECT_NEAR(gps.entryPoint.z, kCz, 1.0f);
    EXPECT_NEAR(gps.distance, 650.0f, 3.0f);
    EXPECT_EQ(gps.arrowCode, kGpsArrowEmpty);
    EXPECT_FLOAT_EQ(gps.lastTurnDistance, FLT_MAX);
}

// An unchanged objective waits 0.5 s between refreshes; a moved one is routed to at once.
TEST_F(GpsRouteTest, AnUnchangedObjectiveRefreshesEveryHalfSecondAMovedOneAtOnce) {
    MngGPS gps;
    GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 300.0f, kCz), kEast);
    const float first = gps.distance;
    Drive(gps, choice, At(kCx - 200.0f, kCz), kEast, 0.3f);
    EXPECT_FLOAT_EQ(gps.distance, first) << "0.3 s after the refresh";
    Drive(gps, choice, At(kCx - 200.0f, kCz), kEast, 0.3f);
    EXPECT_NEAR(gps.distance, first - 100.0f, 2.0f) << "0.6 s after the refresh";
    choice.position = At(kCx, kCz + 400.0f);
    Drive(gps, choice, At(kCx - 200.0f, kCz), kEast, 0.01f);
    EXPECT_NEAR(gps.distance, first, 2.0f) << "the objective moved 100 m further";
}

TEST_F(GpsRouteTest, TheTrackStopsAt400SamplesAndARequestedResampleReplansFromTheCar) {
    MngGPS gps;
    const GpsObjectiveChoice choice = FreePlay(At(kCx, kCz + 300.0f));
    Drive(gps, choice, At(kCx - 7900.0f, kCz), kEast);
    EXPECT_EQ(gps.trackCount, kGpsTrackSamples) << "8200 m of route";
    EXPECT_NEAR(gps.track[0].x, kCx - 7900.0f, 1.0f);
    // 7900 m of road 1 in 396 samples, then the first of road 3's.
    EXPECT_EQ(gps.track[395].road, 1);
    EXPECT_EQ(gps.track[kGpsTrackSamples - 1].road, 3);
    EXPECT_NEAR(gps.track[kGpsTrackSamples - 1].x, kCx, 1.0f);
    EXPECT_LT(gps.track[kGpsTrackSamples - 1].z, kCz + 300.0f);
    // 6100 m on along the route: the plan stands (the car is on it) until new samples are asked for.
    Drive(gps, choice, At(kCx - 1800.0f, kCz), kEast);
    EXPECT_NEAR(gps.track[0].x, kCx - 7900.0f, 1.0f);
    EXPECT_NEAR(gps.distance, 2100.0f, 2.0f);
    gps.resample = true;
    Drive(gps, choice, At(kCx - 1800.0f, kCz), kEast);
    EXPECT_FALSE(gps.resample);
    EXPECT_NEAR(gps.track[0].x, kCx - 1800.0f, 1.0f);
    EXPECT_LT(gps.trackCount, kGpsTrackSamples);
    EXPECT_NEAR(gps.distance, 2100.0f, 2.0f);
}

// The route's direction on a road it takes; none on a road it does not.
TEST_F(GpsRouteTest, TheRoutesDirectionOnItsRoads) {
    MngGPS gps;
    Drive(gps, FreePlay(At(kCx, kCz + 300.0f)), At(kCx - 300.0f, kCz), kEast);
    qvMathVec d{};
    ASSERT_TRUE(gps.GetRouteDirection(3, At(kCx + 1.0f, kCz + 150.0f), &d));
    EXPECT_NEAR(d.z, 1.0f, 1e-3f);
    ASSERT_TRUE(gps.GetRouteDirection(1, At(kCx - 100.0f, kCz + 1.0f), &d));
    EXPECT_NEAR(d.x, 1.0f, 1e-3f);
    EXPECT_FALSE(gps.GetRouteDirection(2, At(kCx + 100.0f, kCz), &d));
    // Westwards along road 1 to an objective behind the car: the route runs against the road.
    MngGPS back;
    Drive(back, FreePlay(At(kCx - 2000.0f, kCz)), At(kCx - 1000.0f, kCz), kWest);
    ASSERT_TRUE(back.GetRouteDirection(1, At(kCx - 1500.0f, kCz), &d));
    EXPECT_NEAR(d.x, -1.0f, 1e-3f);
}

// The voice keeps the last 32 requests with their count.
TEST(GpsVoiceTest, TheLast32RequestsAreKept) {
    GPSVoice::Reset();
    for (int32_t i = 0; i < 40; ++i) {
        GPSVoice::PlaySoundA(i);
    }
    EXPECT_EQ(GPSVoice::RequestCount(), 40);
    EXPECT_EQ(GPSVoice::Request(0), 8);
    EXPECT_EQ(GPSVoice::Request(kGpsVoiceHistory - 1), 39);
    EXPECT_EQ(GPSVoice::Request(kGpsVoiceHistory), -1);
    EXPECT_EQ(GPSVoice::Request(-1), -1);
    GPSVoice::Reset();
    EXPECT_EQ(GPSVoice::RequestCount(), 0);
    EXPECT_EQ(GPSVoice::Request(0), -1);
}

}  // namespace

namespace {

// The strip on the null device: what reaches the batch, in the world's x and z.
class GpsDrawTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(16, 1024, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 16, 1024, 0, true, nullptr, "GPSTrack", false));
        qvMathMat44Identity(identity);
        // Road 1's first node runs along the road's own direction.
        node.entry.word = static_cast<uint16_t>(1 << 2 | 1);
        node.exit = node.entry;
    }
    void TearDown() override {
        gps.route.first = gps.route.last = nullptr;  // the node is the test's own
        gps.route.nodeCount = 0;
        batch.Destroy();
        RenderNullTest::TearDown();
    }
    void Samples(int32_t count, int32_t road, float x0, float dx) {
        gps.trackCount = count;
        for (int32_t i = 0; i < count; ++i) {
            gps.track[i] = GpsTrackSample{x0 + dx * static_cast<float>(i), 0.0f, road, static_cast<float>(i) / 400.0f};
        }
    }
    // The x and z of each vertex of a sub-batch.
    std::vector<std::pair<float, float>> Vertices(int32_t sub) const {
        std::vector<std::pair<float, float>> out;
        const int32_t count = RecordVertexCount(sub);
        for (int32_t i = 0; i < count; ++i) {
            float p[3];
            std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
            EXPECT_FLOAT_EQ(p[2], 0.0f);
            out.emplace_back(p[0], p[1]);
        }
        return out;
    }
    int32_t RecordVertexCount(int32_t sub) const {
        uint32_t count = 0;
        std::memcpy(&count, batch.Record(sub) + kPrimVertexCount, sizeof count);
        return static_cast<int32_t>(count);
    }
    uint32_t Colour(int32_t sub) const {
        uint32_t c = 0;
        std::memcpy(&c, batch.StreamData(sub, 2), sizeof c);
        return c;
    }

    MngGPS gps;
    CRouteNode node;
    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    qvMathMatrix identity;
};

TEST_F(GpsDrawTest, OffTheRoadsALineToTheRoadThenOneGreenStrip) {
    Samples(5, 7, 0.0f, 20.0f);
    gps.onRoad = false;
    gps.startPoint = At(-30.0f, 40.0f);
    gps.entryPoint = At(0.0f, 0.0f);
    gps.Draw(batch, identity, nullptr);
    ASSERT_EQ(batch.SubBatchesUsed(), 2);
    EXPECT_EQ(Colour(0), kGpsTrackColour);
    EXPECT_EQ(Colour(1), kGpsTrackColour);
    EXPECT_EQ(batch.VerticesUsed(), 7);
    gps.onRoad = true;
    batch.Clear();
    gps.Draw(batch, identity, nullptr);
    EXPECT_EQ(batch.SubBatchesUsed(), 1) << "on the road: the strip alone";
    EXPECT_EQ(batch.VerticesUsed(), 5);
    gps.trackCount = 1;
    batch.Clear();
    gps.Draw(batch, identity, nullptr);
    EXPECT_EQ(batch.SubBatchesUsed(), 0) << "one sample is no strip";
    gps.trackCount = 5;
    gps.arrived = true;
    batch.Clear();
    gps.Draw(batch, identity, nullptr);
    EXPECT_EQ(batch.SubBatchesUsed(), 0) << "arrived, with no following objective";
}

// The samples of the first road behind the car are left out; more than 300 of them ask for new samples.
TEST_F(GpsDrawTest, TheSamplesBehindTheCarAreLeftOutAndTooManyAskForNewOnes) {
    gps.route.first = gps.route.last = &node;
    gps.route.nodeCount = 1;
    gps.onRoad = true;
    struct Case {
        float carU;
        int32_t vertices;
        bool resample;
    } cases[] = {{0.0f, 350, false}, {10.0f / 400.0f, 340, false}, {301.0f / 400.0f, 49, true},
                 {300.5f / 400.0f, 49, true}, {300.0f / 400.0f, 50, false}};
    for (const Case& c : cases) {
        Samples(350, 1, 0.0f, 1.0f);
        gps.carU = c.carU;
        gps.resample = false;
        batch.Clear();
        gps.Draw(batch, identity, nullptr);
        EXPECT_EQ(batch.VerticesUsed(), c.vertices) << "car at U " << c.carU;
        EXPECT_EQ(gps.resample, c.resample) << "car at U " << c.carU;
    }
}

TEST_F(GpsDrawTest, InAWindowTheStripIsCutAtItsEdges) {
    const GpsWindow window{-50.0f, -10.0f, 50.0f, 10.0f};
    gps.onRoad = true;
    Samples(11, 7, -100.0f, 20.0f);  // -100 to 100 along x
    gps.Draw(batch, identity, &window);
    ASSERT_EQ(batch.SubBatchesUsed(), 1);
    const auto cut = Vertices(0);
    ASSERT_EQ(cut.size(), 7u);
    EXPECT_FLOAT_EQ(cut.front().first, -50.0f);
    EXPECT_FLOAT_EQ(cut.back().first, 50.0f);
    // Out of the window and back in: two strips.
    batch.Clear();
    gps.trackCount = 5;
    const float xs[] = {-40.0f, 0.0f, 100.0f, 20.0f, 30.0f};
    for (int32_t i = 0; i < 5; ++i) {
        gps.track[i] = GpsTrackSample{xs[i], 0.0f, 7, 0.0f};
    }
    gps.Draw(batch, identity, &window);
    ASSERT_EQ(batch.SubBatchesUsed(), 2);
    const auto first = Vertices(0);
    const auto second = Vertices(1);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_FLOAT_EQ(first.back().first, 50.0f);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_FLOAT_EQ(second.front().first, 50.0f);
    EXPECT_FLOAT_EQ(second.back().first, 30.0f);
    // Wholly outside: nothing.
    batch.Clear();
    Samples(3, 7, 200.0f, 20.0f);
    gps.Draw(batch, identity, &window);
    EXPECT_EQ(batch.SubBatchesUsed(), 0);
}

// The minimap's window: north up, square metres, the car in the middle of the clip's rectangle.
TEST(HudMinimapWindowTest, TheWindowFillsTheRectangleNorthUp) {
    const HudScreenRect rect{0.75f, 0.75f, 0.2f, 0.2f};
    GpsWindow window;
    qvMathMatrix m;
    HudMinimapWindow(At(1000.0f, 2000.0f), rect, 1280.0f, 720.0f, &window, &m);
    EXPECT_FLOAT_EQ(window.maxX - window.minX, 2.0f * kHudMinimapRange);
    EXPECT_NEAR(window.maxZ - window.minZ, 2.0f * kHudMinimapRange * 720.0f / 1280.0f, 1e-2f);
    auto screen = [&](float x, float z) {
        return std::pair<float, float>{x * m[0][0] + z * m[1][0] + m[3][0], x * m[0][1] + z * m[1][1] + m[3][1]};
    };
    const auto centre = screen(1000.0f, 2000.0f);
    EXPECT_NEAR(centre.first, 0.85f, 1e-5f);
    EXPECT_NEAR(centre.second, 0.85f, 1e-5f);
    const auto northWest = screen(window.minX, window.maxZ);
    EXPECT_NEAR(northWest.first, 0.75f, 1e-5f);
    EXPECT_NEAR(northWest.second, 0.75f, 1e-5f) << "north is the top";
    const auto southEast = screen(window.maxX, window.minZ);
    EXPECT_NEAR(southEast.first, 0.95f, 1e-5f);
    EXPECT_NEAR(southEast.second, 0.95f, 1e-5f);
}

}  // namespace

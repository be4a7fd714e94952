// The traffic spawner: where roads cross the spawn circle and how likely each place is, how visible a
// car is, how much traffic is wanted, the weighted picks and the least-visible removal.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ai/AiDebugMenu.h"
#include "ai/AiGainPages.h"
#include "ai/AiPool.h"
#include "ai/AiSpawnRequest.h"
#include "ai/AiTrafficSpawner.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarResources.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvStore/qvStore.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RouteSearch.h"

#include "TestRoadNetworkInstall.h"

namespace {

TEST(AiTrafficSpawnerRules, APieceGivesItsLengthInsideAndItsFirstTwoCrossings) {
    // A straight piece along x at z = 0, from x0 to x1, its control points at thirds.
    auto piece = [](float x0, float x1, qvMathVec out[4]) {
        // Evenly spaced control points make a cubic Bezier piece run linearly in t. That lets the
        // test below turn a crossing's t back into x by plain interpolation.
        for (int32_t i = 0; i < 4; ++i) {
            out[i] = qvMathVec{x0 + (x1 - x0) * static_cast<float>(i) / 3.0f, 0.0f, 0.0f, 1.0f};
        }
    };
    // For the piece from 0 to 180 the one crossing at x = 100 lies at t = 100 / 180, about 0.56.
    // For the piece from -180 to 180 the first crossing is at x = -100, so t = 80 / 360, about
    // 0.22, and the inside length is the whole diameter, 200.
    const struct {
        float x0, x1, r;
        float inside;
        int32_t crossings;
        bool firstLeaving;
    } cases[] = {
        {-30.0f, 30.0f, 100.0f, 60.0f, 0, false},  // wholly inside
        {200.0f, 260.0f, 100.0f, 0.0f, 0, false},  // wholly outside
        {0.0f, 180.0f, 100.0f, 100.0f, 1, true},   // leaves the circle at x = 100
        {180.0f, 0.0f, 100.0f, 100.0f, 1, false},  // enters it
        {-180.0f, 180.0f, 100.0f, 200.0f, 2, false},  // through: in, then out
    };
    const qvMathVec focus{0.0f, 7.0f, 0.0f, 1.0f};  // heights do not count
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << " to " << c.x1);
        qvMathVec control[4];
        piece(c.x0, c.x1, control);
        const AiCircleCrossing crossing = AiCrossCircle(control, focus, c.r);
        EXPECT_NEAR(crossing.insideLength, c.inside, 0.5f);
        // An assert, not an expect: the reads of t[0] and leaving[0] below mean something only
        // when the count is the expected one.
        ASSERT_EQ(crossing.count, c.crossings);
        if (c.crossings > 0) {
            EXPECT_EQ(crossing.leaving[0], c.firstLeaving);
            // The sign of x is dropped in the comparison because a piece can meet the circle on
            // either side, at -100 as well as at 100.
            const float x = c.x0 + (c.x1 - c.x0) * crossing.t[0];
            EXPECT_NEAR(std::fabs(x), c.r, 1.0f) << "the crossing lies on the circle";
        }
        // With two crossings the piece starts outside, so the first one enters and the second must
        // leave. The table holds only the first flag, and this line checks the other.
        if (c.crossings == 2) {
            EXPECT_TRUE(crossing.leaving[1]);
        }
    }
}

TEST(AiTrafficSpawnerRules, TheVisibilityScoreFadesWithTimeAndDistance) {
    const float D = 200.0f;
    // A negative seen time stands for never seen. Seen 2 s ago in a 10 s fade leaves 0.8, which
    // counts 3 x 0.8 = 2.4 for the main view and 2 x 0.8 = 1.6 for the second. Distance then
    // scales the sum by 1 - distance / D, so 100 of 200 halves it: 1.2 for the main view alone,
    // 2.0 for both. A car with no sighting left in the fade still starts from 1, so a quarter of
    // the distance gives 0.75.
    const struct {
        const char* what;
        float t, seenA, seenB;
        bool viewA;
        float distance;
        float score;
    } cases[] = {
        {"seen by both views now, at the camera", 5.0f, 5.0f, 5.0f, true, 0.0f, 5.0f},
        {"seen by the main view 2 s ago at half the distance", 12.0f, 10.0f, -1.0f, true, 100.0f, 1.2f},
        {"the same, the second view 2 s ago too", 12.0f, 10.0f, 10.0f, true, 100.0f, (2.4f + 1.6f) * 0.5f},
        {"never seen, no main view", 3.0f, -1.0f, -1.0f, false, 0.0f, 1.0f},
        {"never seen, a quarter of the distance", 3.0f, -1.0f, -1.0f, true, 50.0f, 0.75f},
        {"seen longer ago than the fade", 30.0f, 10.0f, -1.0f, true, 0.0f, 1.0f},
        {"beyond the visibility distance", 3.0f, 3.0f, -1.0f, true, 250.0f, 0.0f},
        {"a last-seen time ahead of the clock", 3.0f, 4.0f, -1.0f, true, 0.0f, 3.0f},
    };
    // The last two rows guard the limits: past D the score stops at 0 and does not go negative,
    // and a sighting dated after the clock counts as seen now, 3.0, and not as more than that.
    for (const auto& c : cases) {
        EXPECT_NEAR(AiVisibilityScore(c.t, c.seenA, c.seenB, 10.0f, 10.0f, c.viewA, c.distance, D), c.score, 1e-4f)
            << c.what;
    }
}

TEST(AiTrafficSpawnerRules, TheWantedTrafficFollowsTheLanesInsideOrTheForcedCounts) {
    // Without force the count is lane kilometres times density: 2.5 x 4 = 10, cut to maxTraffic 8
    // in the first row. On 480 m at 10 a kilometre it is 4.8, expected as 5 cars, while the 2
    // visible ones fit half of the unrounded 4.8, which is 2.4. With force the lane length plays
    // no part: 8 + (2 - 1) = 9, half of which, 4.5, goes up to 5.
    const struct {
        const char* what;
        bool forced;
        int32_t maxTraffic, maxPolice, police, templateMax;
        float ratio, laneLength, density;
        int32_t wanted, wantedVisible;
    } cases[] = {
        {"dense: 2.5 km of lane want 10 cars, capped", false, 8, 0, 0, 16, 0.5f, 2500.0f, 4.0f, 8, 4},
        {"dense: 2.5 km of lane want 10 cars", false, 12, 0, 0, 16, 0.5f, 2500.0f, 4.0f, 10, 5},
        {"visible ratio 0 wants nothing in view", false, 12, 0, 0, 16, 0.0f, 2500.0f, 4.0f, 10, 0},
        {"10 cars a lane-kilometre on 480 m", false, 12, 0, 0, 16, 0.5f, 480.0f, 10.0f, 5, 2},
        {"no lane inside", false, 12, 0, 0, 16, 0.5f, 0.0f, 10.0f, 0, 0},
        {"forced: the traffic and the missing police", true, 8, 2, 1, 16, 0.5f, 0.0f, 10.0f, 9, 5},
        {"forced: within the template cars", true, 8, 2, 0, 8, 0.25f, 0.0f, 10.0f, 8, 2},
        {"forced: more police than allowed", true, 2, 0, 3, 8, 1.0f, 0.0f, 10.0f, 0, 0},
    };
    // The last two forced rows test both ends of the range: 8 + 2 = 10 is held to the 8 template
    // cars, and 2 + (0 - 3) = -1 becomes 0, so a surplus of police cannot make the wanted count
    // negative.
    for (const auto& c : cases) {
        const AiWantedTraffic w = AiComputeWantedTraffic(c.forced, c.maxTraffic, c.maxPolice, c.police, c.templateMax,
                                                         c.ratio, c.laneLength, c.density);
        EXPECT_EQ(w.wanted, c.wanted) << c.what;
        EXPECT_EQ(w.wantedVisible, c.wantedVisible) << c.what;
    }
}

// The traffic step's police car: only while police and traffic are both missing; then at once when forced
// with at least as many police missing as traffic, else by a draw against PoliceSpawnProba (taken only
// then: a step that needs none leaves the generator as it was).
float g_policeDraw = 0.0f;
// The lambda passed as the draw captures nothing and ignores its pointer argument, so the value it
// returns and the number of its calls travel through these two globals.
int32_t g_policeDraws = 0;

TEST(AiTrafficSpawnerRules, TheTrafficStepsPoliceCarFillsThePoliceDeficitByForceOrByItsProbability) {
    // The draw must be strictly below the probability: 0.49 against 0.5 gives police, 0.5 against
    // 0.5 does not. This also makes a probability of 0 a sure refusal, since even a draw of 0.0 is
    // not below it. The forced rows with probability 0 and draw 0.9 would fail if the decision
    // went by the draw.
    const struct {
        const char* what;
        int32_t policeDeficit, trafficDeficit;
        bool forced;
        float proba, draw;
        bool police;
        int32_t draws;
    } cases[] = {
        {"no police missing", 0, 3, true, 1.0f, 0.0f, false, 0},
        {"more police than allowed", -1, 3, true, 1.0f, 0.0f, false, 0},
        {"no traffic missing", 2, 0, true, 1.0f, 0.0f, false, 0},
        {"forced, as many police missing as traffic", 2, 2, true, 0.0f, 0.9f, true, 0},
        {"forced, more police missing", 3, 1, true, 0.0f, 0.9f, true, 0},
        {"forced, fewer police missing: the draw below", 1, 3, true, 0.5f, 0.49f, true, 1},
        {"forced, fewer police missing: the draw above", 1, 3, true, 0.5f, 0.51f, false, 1},
        {"not forced: the draw below", 3, 1, false, 0.5f, 0.2f, true, 1},
        {"not forced: the draw at the probability", 3, 1, false, 0.5f, 0.5f, false, 1},
        {"not forced, PoliceSpawnProba 0", 3, 3, false, 0.0f, 0.0f, false, 1},
    };
    for (const auto& c : cases) {
        g_policeDraw = c.draw;
        // Cleared for each row, as the expected number of draws is per call and the global would
        // otherwise add up over the table.
        g_policeDraws = 0;
        const bool police = AiChoosesPolice(c.policeDeficit, c.trafficDeficit, c.forced, c.proba,
                                            [](void*) {
                                                ++g_policeDraws;
                                                return g_policeDraw;
                                            },
                                            nullptr);
        EXPECT_EQ(police, c.police) << c.what;
        // The count matters as much as the answer: an extra draw would shift the random sequence
        // for whatever uses the generator next.
        EXPECT_EQ(g_policeDraws, c.draws) << c.what;
    }
}

TEST(AiTrafficSpawnerRules, AZoneIsServedByALoadedModelItLists) {
    AiConfig config;
    config.zones[0].vehicles[0] = {1.0f, 902};
    // Zone 1 names model 901 twice, first with frequency 0. A search that stopped at that first
    // entry and turned it down would wrongly report the zone as unserved.
    config.zones[1].vehicles[0] = {0.0f, 901};  // listed without frequency
    config.zones[1].vehicles[1] = {0.5f, 901};  // and again with one
    const struct {
        const char* what;
        int32_t loaded[2];
        int32_t loadedCount;
        bool quietOthers;  // zones 2 to 5 want no traffic
        bool dense;
        bool zone0, zone1, all;
    } cases[] = {
        {"902 serves zone 0 only", {902, 0}, 1, false, false, true, false, false},
        {"both models serve zones 0 and 1", {902, 901}, 2, true, false, true, true, true},
        {"a model no zone lists", {905, 0}, 1, true, false, false, false, false},
        {"nothing loaded", {0, 0}, 0, true, false, false, false, false},
        {"the dense switch counts the quiet zones", {902, 901}, 2, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        // Zones 2 and up list none of the loaded models, so they stay unserved in each row.
        // Whether that spoils the overall answer depends on their wanted traffic: at 0 they are
        // left out of it, unless the dense switch is on, and at 10 they count.
        for (int32_t z = 2; z < kAiZoneCount; ++z) {
            config.zones[z].trafficPerLaneKm = c.quietOthers ? 0.0f : 10.0f;
        }
        bool served[kAiZoneCount];
        const bool all = AiServedZones(config, c.loaded, c.loadedCount, c.dense, served);
        EXPECT_EQ(served[0], c.zone0) << c.what;
        EXPECT_EQ(served[1], c.zone1) << c.what;
        EXPECT_EQ(all, c.all) << c.what;
        EXPECT_FALSE(served[2]) << c.what;
    }
}

// Runs the insertion pass on the small installed road network. The fixture keeps one pass object,
// which each Run fills again, so a reference returned by an earlier Run shows the results of the
// latest one.
class AiInsertionPassTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override { Install(); }
    void TearDown() override { Remove(); }

    // The focus road and the view may be null: without the first no road is favoured, and without
    // the second each point counts as visible.
    AiInsertionPass& Run(const qvMathVec& focus, float r, const CRoadPos* focusRoad = nullptr,
                         const qvRenderCamera* view = nullptr) {
        AiInsertionInput input;
        input.focus = focus;
        input.radius = r;
        input.focusRoad = focusRoad;
        input.view = view;
        AiRunInsertionPass(*graph, input, pass.get());
        return *pass;
    }
    // Counts points, not crossings: one crossing of a road with lanes both ways adds two.
    int32_t CountOn(int32_t roadId) const {
        int32_t n = 0;
        for (int32_t i = 0; i < pass->count; ++i) {
            n += pass->points[i].position.road->GetId() == roadId ? 1 : 0;
        }
        return n;
    }
    std::unique_ptr<AiInsertionPass> pass = std::make_unique<AiInsertionPass>();
};

// Road 1 runs straight from (0, 100) to (200, 100); road 9 crosses it at x = 100 from (100, 0) to
// (100, 200); both have one lane each way; every other road keeps more than 90 m from (100, 100).
TEST_F(AiInsertionPassTest, EachCrossingGivesAPointEachWayUnlessWithinFiftyMetres) {
    // With radius 60 road 1 is crossed at x = 40 and 160 and road 9 at z = 40 and 160. With radius
    // 25 around (110, 120) road 1 is crossed at x = 95 and 125, 30 m apart, and road 9 at z of
    // about 97 and 143, 46 m apart, so each keeps one. In the last row both roads are 50 m away
    // from a 1 m circle.
    const struct {
        qvMathVec focus;
        float r;
        int32_t road1, road9;
    } cases[] = {
        {{100.0f, 0.0f, 100.0f, 1.0f}, 60.0f, 4, 4},  // two crossings a road, two directions each
        {{110.0f, 0.0f, 120.0f, 1.0f}, 25.0f, 2, 2},  // each road's two crossings within 50 m: one kept
        {{150.0f, 0.0f, 150.0f, 1.0f}, 1.0f, 0, 0},   // no road near
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        const AiInsertionPass& p = Run(c.focus, c.r);
        EXPECT_EQ(CountOn(1), c.road1);
        // The spacing rule works within a road, not between roads: in the second row road 1's
        // crossing at (95, 100) is only about 6 m from road 9's at (100, 97), and still both roads
        // keep their points.
        EXPECT_EQ(CountOn(9), c.road9);
        EXPECT_EQ(p.count, c.road1 + c.road9) << "no other road comes near";
        int32_t towardsEnd = 0;
        for (int32_t i = 0; i < p.count; ++i) {
            const AiInsertionPoint& point = p.points[i];
            // Checked in the ground plane only, like the crossing itself. The tangent must have
            // unit length there too.
            EXPECT_NEAR(std::hypot(point.point.x - c.focus.x, point.point.z - c.focus.z), c.r, 1.0f);
            towardsEnd += point.position.direction == 1 ? 1 : 0;
            EXPECT_NEAR(std::hypot(point.tangent.x, point.tangent.z), 1.0f, 1e-4f);
        }
        // Comparing twice the number of points toward the end with the total proves an even split,
        // and also holds for the row without points.
        EXPECT_EQ(2 * towardsEnd, p.count) << "one point each way";
    }
}

// Both roads pass through the centre, so each has a chord of 2 x 60 = 120 m inside: 240 m of road,
// and 480 m of lane with one lane each way. The zone length is expected to match the road length,
// not the lane length.
TEST_F(AiInsertionPassTest, TheLanesInsideAndTheProbabilitiesAreCounted) {
    const AiInsertionPass& p = Run({100.0f, 0.0f, 100.0f, 1.0f}, 60.0f);
    EXPECT_NEAR(p.roadLength, 240.0f, 2.0f);
    EXPECT_NEAR(p.laneLength, 480.0f, 4.0f) << "one lane each way";
    EXPECT_NEAR(p.zoneLengths[0], 240.0f, 2.0f);
    EXPECT_NEAR(p.probabilitySum, 1.0f, 1e-4f);
    EXPECT_NEAR(p.visibleSum, 1.0f, 1e-4f) << "without a view every point counts as seen";
    for (int32_t i = 0; i < p.count; ++i) {
        // Four points on each of two roads with equal weights share a total of 1, so each has 1 /
        // 8.
        EXPECT_NEAR(p.points[i].probability, 1.0f / 8.0f, 1e-4f);
    }
}

// Road 1's four points weigh 10 and road 9's four weigh 1, 44 in total. The probabilities are
// therefore 10 / 44 and 1 / 44, about 0.227 and 0.023. The factor holds for both directions on the
// focus road, not only for the one the focus travels in.
TEST_F(AiInsertionPassTest, APointOnTheFocusRoadIsTenTimesLikelier) {
    CRoadPos onRoad1(graph->GetRoad(1), 0, 1, 1, 0.5f);
    const AiInsertionPass& p = Run({100.0f, 0.0f, 100.0f, 1.0f}, 60.0f, &onRoad1);
    ASSERT_EQ(p.count, 8);
    for (int32_t i = 0; i < p.count; ++i) {
        const bool focusRoad = p.points[i].position.road->GetId() == 1;
        EXPECT_NEAR(p.points[i].probability, (focusRoad ? 10.0f : 1.0f) / 44.0f, 1e-4f);
    }
    EXPECT_NEAR(p.maxProbability, 10.0f / 44.0f, 1e-4f);
    EXPECT_NEAR(p.minProbability, 1.0f / 44.0f, 1e-4f);
}

TEST_F(AiInsertionPassTest, OnlyThePointsTheViewSeesHaveAVisibleProbability) {
    qvRenderCamera view;
    view.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
    // The camera stands at the circle's centre, so road 9's points lie at right angles to its view
    // and road 1's point at x = 40 lies behind it. Only the crossing at x = 160 is in view.
    view.LookAt({100.0f, 2.0f, 100.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f});  // along road 1 toward its end
    const AiInsertionPass& p = Run({100.0f, 0.0f, 100.0f, 1.0f}, 60.0f, nullptr, &view);
    ASSERT_EQ(p.count, 8);
    for (int32_t i = 0; i < p.count; ++i) {
        const bool ahead = p.points[i].point.x > 150.0f;
        // A point in view keeps its plain probability of 1 / 8. The visible values are not scaled
        // up to add to 1, so the two directions at x = 160 sum to 2 / 8, and a visible pick has to
        // scale its draw by that sum.
        EXPECT_NEAR(p.points[i].visibleProbability, ahead ? 1.0f / 8.0f : 0.0f, 1e-4f)
            << p.points[i].point.x << " " << p.points[i].point.z;
    }
    EXPECT_NEAR(p.visibleSum, 2.0f / 8.0f, 1e-4f);
}

// A circle that swallows a road leaves no crossing on it, so a car could not appear there. The
// pass makes up for this at a dead end, where traffic has no other way in, and not at a junction
// from which the network goes on.
TEST_F(AiInsertionPassTest, ARoadWhollyInsideGivesPointsWhereTheNetworkEnds) {
    // Road 1 lies inside a 150 m circle around (100, 100): junction 1 at its start meets no other road,
    // junction 2 at its end leads on to road 2.
    Run({100.0f, 0.0f, 100.0f, 1.0f}, 150.0f);
    int32_t atEnds = 0;
    for (int32_t i = 0; i < pass->count; ++i) {
        const AiInsertionPoint& point = pass->points[i];
        if (point.position.road->GetId() == 1) {
            // Both points must sit at x = 0, the dead end. A point at x = 200 would mean that
            // junction 2 was taken for an end of the network.
            EXPECT_NEAR(point.point.x, 0.0f, 0.5f);
            ++atEnds;
        }
    }
    EXPECT_EQ(atEnds, 2) << "the network's end, both ways";
}

TEST_F(AiInsertionPassTest, APlainPickTurnsAPointAroundOnARoadWithoutLanesItsWay) {
    // Road 11 is one-way toward its end.
    AiInsertionPoint points[1];
    // The position points against the one-way road, with direction 0. Turning it around must keep
    // the place: t runs along the direction of travel, so 0.25 one way is 1 - 0.25 = 0.75 the
    // other way.
    points[0].position = CRoadPos(graph->GetRoad(11), 0, 0, 0, 0.25f);
    points[0].probability = 1.0f;
    bool served[kAiZoneCount] = {true, true, true, true, true, true};
    // The visible sum of 0 does no harm here, as a plain pick goes by the plain probability. The
    // pick writes to the point it returns, so callers must read the position after the call and
    // not before.
    ASSERT_EQ(AiPickInsertionPoint(points, 1, false, 0.0f, served, true, 0.3f), 0);
    EXPECT_EQ(points[0].position.direction, 1);
    EXPECT_FLOAT_EQ(points[0].position.t, 0.75f);
}

// Liveries 1 to 11 pass unchanged. A value outside becomes 1 whichever side it is on: 12 is not
// pulled back to 11, it turns into 1 as 0 and -5 do.
TEST_F(AiInsertionPassTest, ATrafficCreationTravelsWithItsLiveryWithinRange) {
    const struct {
        int32_t sent, received;
    } cases[] = {{7, 7}, {11, 11}, {0, 1}, {12, 1}, {-5, 1}};
    for (const auto& c : cases) {
        AiTrafficCreation out;
        out.netId = 0x0203;
        out.databaseId = 902;
        out.livery = c.sent;
        out.position = CRoadPos(graph->GetRoad(9), 1, 2, 0, 0.4f);
        out.lane = 1;
        out.value = 3;
        qvStore store;
        // The same store is first written and then read from its start, so this loop covers both
        // halves of the message and would show a field that Write and Read handle in a different
        // order.
        store.begin_write(0);
        out.Write(store);
        store.begin_read();
        AiTrafficCreation in;
        ASSERT_TRUE(in.Read(store)) << c.sent;
        EXPECT_EQ(in.livery, c.received) << c.sent;
        EXPECT_EQ(in.netId, 0x0203);
        EXPECT_EQ(in.databaseId, 902);
        EXPECT_EQ(in.position.road, graph->GetRoad(9));
        EXPECT_EQ(in.position.part, 1);
        EXPECT_EQ(in.position.segment, 2);
        EXPECT_EQ(in.position.direction, 0);
        // The fraction is compared with a small tolerance, while the road, part, segment and
        // direction have to come back exactly.
        EXPECT_NEAR(in.position.t, 0.4f, 1e-4f);
        EXPECT_EQ(in.lane, 1);
        EXPECT_EQ(in.value, 3);
    }
    qvStore cut;
    cut.begin_write(0);
    // Two bytes are far less than a whole creation, so Read must report failure. Even then the
    // livery has to stay at 1 or above, since a caller may still look at the object.
    cut.push_ushort(1);
    cut.begin_read();
    AiTrafficCreation in;
    EXPECT_FALSE(in.Read(cut)) << "a cut message";
    EXPECT_GE(in.livery, 1);

    // A whole message whose position names no road (road id 0) makes no car.
    AiTrafficCreation roadless;
    roadless.databaseId = 902;
    roadless.livery = 1;
    roadless.position = CRoadPos(nullptr, 0, 0, 0, 0.5f);
    qvStore noRoad;
    noRoad.begin_write(0);
    roadless.Write(noRoad);
    noRoad.begin_read();
    AiTrafficCreation read;
    EXPECT_FALSE(read.Read(noRoad)) << "a creation without its road";
}

TEST(AiTrafficSpawnerMenu, ThePageTunesTheSpawnerAndResetsItsMeasures) {
    // The pages must be registered before the lookup, which finds the page by its menu name and
    // title in the global page table.
    AiRegisterMenuPages();
    const qvDebugMenuPage* page = qvDebugFindMenuPage(qvDebugGetPageTable(), kAiMenuName, "Traffic Spawner");
    ASSERT_NE(page, nullptr);
    constexpr int32_t kSlots = 12;
    // The menu builds its items in this caller's buffer, with kDebugMenuItemSlot bytes for each.
    // Twelve slots leave spare room for the eight items the page makes.
    alignas(16) uint8_t buffer[kSlots * kDebugMenuItemSlot];
    qvDebugMenuItem* items[kSlots] = {};
    qvDebugMenu menu;
    menu.buffer = buffer;
    menu.items = items;
    menu.maxItems = kSlots;
    menu.bufferSize = kSlots * kDebugMenuItemSlot;
    menu.count = 0;
    qvDebugMenu* handle = &menu;
    page->build(&handle);
    const char* labels[] = {"Nb Wanted Visible Traffic Cars", "Ratio Wanted/Max Visible Traffic Cars",
                            "Min Spawn Distance", "Max Spawn Distance", "Reaction Time",
                            "Traffic Spawn Min Interval (seconds)", "Traffic Spawn Max Interval (seconds)",
                            "Reset Real Visibility Measures"};
    // Asserted before the loop because the item array is indexed up to 7, and entries that were
    // not built are null.
    ASSERT_EQ(menu.count, 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(items[i]->label, labels[i]);
    }
    AiPool& pool = GetAiPool();
    const float minDistance = pool.spawnDistances.minDistance;
    // One Increase moves the distance by 10. The item works on the global pool and not on a copy,
    // so the old value is put back by hand for the tests that follow.
    items[2]->Increase(0, &handle);
    EXPECT_FLOAT_EQ(pool.spawnDistances.minDistance, minDistance + 10.0f) << "the pool's own distance";
    pool.spawnDistances.minDistance = minDistance;
    AiTrafficSpawner& spawner = GetAIService().spawner;
    // A sample is added first so that the reset has something to clear. On a fresh statistic a
    // count of 0 would prove nothing.
    spawner.estimatedStatistic.AddSample(0.5f, 3.0f);
    ASSERT_GT(spawner.estimatedStatistic.count, 0);
    // The reset is an action and not a value: Increase on this item triggers it. Besides the count
    // it puts the last sample back to -1.
    items[7]->Increase(0, &handle);
    EXPECT_EQ(spawner.estimatedStatistic.count, 0);
    EXPECT_FLOAT_EQ(spawner.estimatedStatistic.last, -1.0f);
    for (int32_t i = 0; i < menu.count; ++i) {
        // The items live in the stack buffer and the array holds bare pointers, so nothing else
        // runs their destructors.
        items[i]->~qvDebugMenuItem();
    }
}

TEST(AiInsertionPassLimits, MoreThan128PointsAreDropped) {
    RoadNetworkBlocks blocks;
    std::string error;
    ASSERT_TRUE(WriteRoadNetwork(MakeLatticeNetwork(30, 100.0f), blocks, &error)) << error;
    // The lattice graph is loaded for this test alone. The former global graph is kept here and
    // put back after the inner scope has destroyed the lattice, so later tests do not see a
    // pointer to a dead graph.
    CRoadGraph* saved = CRoadGraph::GetGlobal();
    {
        CRoadGraph lattice;
        ASSERT_TRUE(lattice.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()),
                                 blocks.block1.data(), static_cast<uint32_t>(blocks.block1.size())));
        auto pass = std::make_unique<AiInsertionPass>();
        AiInsertionInput input;
        input.focus = {1450.0f, 0.0f, 1450.0f, 1.0f};
        // More than 100 roads at two points each ask for over 200 places, and the list holds 128,
        // so the pass has to stop adding when it is full and not write past the array.
        input.radius = 1390.0f;  // more than 100 roads cross it, two points each
        AiRunInsertionPass(lattice, input, pass.get());
        EXPECT_EQ(pass->count, kAiInsertionPointCapacity);
        // The second run uses the same pass object on purpose: a count left over from the full
        // list would keep it at the capacity.
        input.radius = 240.0f;
        AiRunInsertionPass(lattice, input, pass.get());
        EXPECT_GT(pass->count, 0);
        EXPECT_LT(pass->count, kAiInsertionPointCapacity) << "the pass starts from an empty list";
    }
    CRoadGraph::SetGlobal(saved);
}

TEST(AiTrafficSpawnerRules, AWeightedPickWalksTheServedPoints) {
    // The three points cover the cases of a visible pick: the first is never seen, the second has
    // a quarter of the visible sum and is alone in zone 1, the third has the rest.
    auto make = [](AiInsertionPoint (&p)[3]) {
        const float probabilities[3] = {0.25f, 0.25f, 0.5f};
        const float visible[3] = {0.0f, 0.1f, 0.3f};
        for (int32_t i = 0; i < 3; ++i) {
            p[i] = AiInsertionPoint{};
            p[i].position.road = reinterpret_cast<CRoad*>(0x1000);  // never read by a visible pick
            p[i].probability = probabilities[i];
            p[i].visibleProbability = visible[i];
            p[i].zone = i == 1 ? 1 : 0;
        }
    };
    const bool all[kAiZoneCount] = {true, true, true, true, true, true};
    const bool zone0[kAiZoneCount] = {true, false, false, false, false, false};
    const bool none[kAiZoneCount] = {};
    const struct {
        const char* what;
        bool visible;
        float visibleSum;
        const bool* served;
        bool allServed;
        float draw;
        int32_t pick;
    } cases[] = {
        {"visible: a quarter of the visible sum", true, 0.4f, all, true, 0.2f, 1},
        {"visible: the rest", true, 0.4f, all, true, 0.3f, 2},
        {"visible: a point never seen is never picked", true, 0.4f, all, true, 0.0f, 1},
        {"visible: nothing seen", true, 0.0f, all, true, 0.5f, -1},
        {"zone 1 unserved: its point is skipped", true, 0.4f, zone0, false, 0.0f, 2},
        {"no zone served", true, 0.4f, none, false, 0.5f, -1},
    };
    for (const auto& c : cases) {
        AiInsertionPoint points[3];
        make(points);
        EXPECT_EQ(AiPickInsertionPoint(points, 3, c.visible, c.visibleSum, c.served, c.allServed, c.draw), c.pick)
            << c.what;
    }
    AiInsertionPoint points[3];
    EXPECT_EQ(AiPickInsertionPoint(points, 0, false, 1.0f, all, true, 0.5f), -1) << "an empty list";
}

// The pool's slot vehicles made to look like driving traffic, their visibility set by hand.
class AiLeastVisibleTest : public ::testing::Test {
protected:
    // The service's configuration is global, so it is copied here and written back in TearDown. A
    // test can then change it freely.
    void SetUp() override {
        GetAiPool().Init();
        saved = GetAIService().config;
    }
    void TearDown() override {
        AiTrafficTemplates& templates = GetAiPool().templates;
        // The template table is emptied before the pool is initialised again, because its
        // resources point to a member of this fixture that dies with the test.
        templates.loadedCount = templates.loadingCount = 0;  // the model is the test's, not the car service's
        for (AiTrafficTemplate& t : templates.table) {
            t.resources = nullptr;
        }
        // The slot vehicles are reached through a static function and outlive the fixture, so what
        // Drive set on them is undone by hand.
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            CAiVehicle& v = AiPool::SlotVehicle(i);
            v.attached = false;
            v.planValue = kAiPlanNone;
            v.removable = 1;
            v.visibility = 0.0f;
        }
        GetAiPool().Init();
        GetAIService().config = saved;
    }
    // Gives a slot what the removal looks at: a used slot and an attached traffic vehicle with a
    // plan, a removable flag and a visibility. Plan 0 and removable are the defaults, which make
    // the car a candidate.
    void Drive(int32_t slot, float visibility, bool removable = true, int32_t plan = 0) {
        GetAiPool().slots[slot].used = 1;
        CAiVehicle& v = AiPool::SlotVehicle(slot);
        v.attached = true;
        v.kind = VEH_TRAFFIC;
        v.planValue = plan;
        v.removable = removable ? 1 : 0;
        v.visibility = visibility;
    }
    // One model loaded for the pool to choose.
    void LoadOneModel() {
        AiTrafficTemplates& templates = GetAiPool().templates;
        const int32_t ids[] = {902};
        // Build makes the table first, and only then is entry 0 given its resources and listed as
        // loaded. The loaded list holds indices into the table, so the 0 here is a position and
        // not a model id.
        templates.Build(ids, 1, GetAIService().config.zones[0]);
        model.ready = 1;
        templates.table[0].resources = &model;
        templates.loaded[0] = 0;
        templates.loadedCount = 1;
    }
    AiConfig saved;
    CarResources model;
};

TEST_F(AiLeastVisibleTest, TheLeastVisibleRemovableCarBelowOneAndAHalfIsQueued) {
    // The limit is strict: a car at exactly 1.5 stays. In the third row slot 1 is the lowest at
    // 0.1 but may not be removed, so slot 2 at 1.4 goes. In the last row the two cars below the
    // limit have plan 1, which rules them out.
    const struct {
        const char* what;
        float visibility[4];
        bool removable[4];
        int32_t plan[4];
        int32_t removed;  // slot, -1 none
    } cases[] = {
        {"the lowest, the earlier on ties", {2.0f, 0.7f, 0.7f, 1.2f}, {true, true, true, true}, {0, 0, 0, 0}, 1},
        {"none below 1.5", {1.5f, 2.0f, 4.0f, 1.6f}, {true, true, true, true}, {0, 0, 0, 0}, -1},
        {"an unremovable car stays", {2.0f, 0.1f, 1.4f, 3.0f}, {true, false, true, true}, {0, 0, 0, 0}, 2},
        {"only plan kind 0", {2.0f, 0.1f, 1.4f, 3.0f}, {true, true, true, true}, {0, 1, 1, 0}, -1},
    };
    for (const auto& c : cases) {
        // The fixture is rebuilt by hand for each row, in this order, so the configuration is
        // restored before it is saved again and the removal queue starts empty.
        TearDown();
        SetUp();
        for (int32_t i = 0; i < 4; ++i) {
            Drive(i, c.visibility[i], c.removable[i], c.plan[i]);
        }
        AiTrafficSpawner spawner;
        EXPECT_EQ(spawner.RemoveLeastVisible(3.0f, kAiLeastVisibleReason), c.removed >= 0) << c.what;
        AiPool& pool = GetAiPool();
        ASSERT_EQ(pool.removalCount, c.removed >= 0 ? 1 : 0) << c.what;
        if (c.removed >= 0) {
            EXPECT_EQ(pool.removals[0].vehicle, &AiPool::SlotVehicle(c.removed)) << c.what;
            EXPECT_STREQ(pool.removals[0].reason, "least visible traffic, need visible");
            // The time of the removal is stored in the spawner, and the half-second limit between
            // removals counts from it.
            EXPECT_FLOAT_EQ(spawner.lastLeastVisibleTime, 3.0f);
        }
    }
}

TEST_F(AiLeastVisibleTest, TheTrafficStepMakesRoomForVisibleCarsAtMostEveryHalfSecond) {
    AiPool& pool = GetAiPool();
    pool.paused = false;
    pool.trafficSwitch = true;
    LoadOneModel();
    GetAIService().config.police.PoliceForceDensity = false;
    GetAIService().config.trafficMaxCount = 8;
    GetAIService().config.zones[0].trafficPerLaneKm = 10.0f;
    // With a visible ratio of 1 the step wants cars in view and none is. The removal at 1.2 s is
    // allowed, the one at 1.4 s comes only 0.2 s later and is refused, and at 1.8 s 0.6 s have
    // passed: two in total. With a ratio of 0 nothing is wanted in view, so no car has to go.
    const struct {
        float ratio;
        int32_t removals;  // over the decisions at 1.2, 1.4 and 1.8 s
    } cases[] = {{1.0f, 2}, {0.0f, 0}};
    for (const auto& c : cases) {
        for (int32_t i = 0; i < 3; ++i) {
            Drive(i, 0.5f);
        }
        AiTrafficSpawner spawner;
        spawner.visibleRatio = c.ratio;
        // Equal limits take the randomness out of the decision interval. At 0.1 s it is shorter
        // than each gap between the times below, so the later three calls each decide, while the
        // first call makes no decision.
        spawner.intervalMin = spawner.intervalMax = 0.1f;
        spawner.lastLeastVisibleTime = 0.0f;
        spawner.actualTraffic = 3;
        spawner.visibleTraffic = 0;
        // 0.2 km at 10 cars a kilometre wants 2, and 3 are driving, so no plain traffic is missing
        // and the step is left with the question of visible cars.
        spawner.pass.laneLength = 200.0f;  // 2 cars wanted, 3 driving
        spawner.pass.visibleSum = 0.5f;
        for (float t : {1.0f, 1.2f, 1.4f, 1.8f}) {
            spawner.TrafficStep(t);
            pool.removalCount = 0;  // the queue would run at the pool's next update
        }
        EXPECT_EQ(spawner.decisions, 3) << c.ratio;
        EXPECT_EQ(spawner.wantedTraffic, 2);
        EXPECT_EQ(spawner.leastVisibleRemovals, c.removals) << "visible ratio " << c.ratio;
    }
}

}  // namespace

namespace {

// The lateral of a road block's first car at an insertion point: the road part's speed against the police
// model's speed field x 0.001, each branch as it stands (both fast branches also bring the next decision
// forward).
TEST(AiTrafficSpawnerRules, TheRoadBlocksLateralComesFromTheRoadSpeedAgainstThePoliceModels) {
    // The road speed is held against multiples of the police speed. With 0.18, above 3 x 0.18 =
    // 0.54 gives -0.66, above 2 x 0.18 = 0.36 gives -0.5, and anything else gives 0. Both limits
    // are strict, so 0.54 and 0.36 fall to the lower branch. A police speed of 0 puts any moving
    // road in the fastest branch.
    const struct {
        float roadSpeed, policeSpeed;
        float lateral;
        bool quicken;
    } cases[] = {
        {22.2f, 0.18f, -0.66f, true},  // the sample's police car: every road is "fast" against 0.18
        {0.55f, 0.18f, -0.66f, true},  {0.54f, 0.18f, -0.5f, true}, {0.37f, 0.18f, -0.5f, true},
        {0.36f, 0.18f, 0.0f, false},   {0.0f, 0.18f, 0.0f, false},  {10.0f, 0.0f, -0.66f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roadSpeed << " against " << c.policeSpeed);
        const AiRoadBlockLateralChoice choice = AiRoadBlockLateral(c.roadSpeed, c.policeSpeed);
        EXPECT_FLOAT_EQ(choice.lateral, c.lateral);
        EXPECT_EQ(choice.quicken, c.quicken);
    }
}

// The police step's room: a road block keeps three template cars' room beyond the blocks placed so far,
// a chase car one; short of it the least visible owned traffic car goes, or with none owned the step waits.
TEST(AiTrafficSpawnerRules, ThePoliceStepMakesRoomWhenTheTemplateCarsAreTooMany) {
    // A block still needs 3 minus the cars placed: 5 + 3 = 8 fits, 6 + 3 = 9 does not, and with
    // one placed 6 + 2 = 8 fits again. A chase car needs one, so 7 + 1 fits and 8 + 1 does not.
    // Once all three block cars are placed, a full pool means waiting even with owned cars around:
    // no traffic is removed for a block that needs no more.
    const struct {
        const char* what;
        bool roadBlock;
        int32_t cars, max, owned, placed;
        AiPoliceRoom room;
    } cases[] = {
        {"block: three free", true, 5, 8, 5, 0, kAiPoliceRoomFree},
        {"block: two free", true, 6, 8, 6, 0, kAiPoliceRoomRemove},
        {"block: two free, none owned", true, 6, 8, 0, 0, kAiPoliceRoomWait},
        {"block: its first car placed", true, 6, 8, 5, 1, kAiPoliceRoomFree},
        {"block: all placed, full", true, 8, 8, 5, 3, kAiPoliceRoomWait},
        {"chase: one free", false, 7, 8, 7, 0, kAiPoliceRoomFree},
        {"chase: full", false, 8, 8, 8, 0, kAiPoliceRoomRemove},
        {"chase: full, none owned", false, 8, 8, 0, 0, kAiPoliceRoomWait},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiPoliceNeedsRoom(c.roadBlock, c.cars, c.max, c.owned, c.placed), c.room) << c.what;
    }
}

// The police insertion pick on the test network: the focus 50 m along road 1 toward its junction 2 (road 1
// starts at the dead end 1), the spawn radius 100 m: road 1 leaves the circle 150 m along, road 9 crosses
// it twice (neither end of road 9 meets a junction of road 1); road 1's dead end lies inside.
TEST_F(AiInsertionPassTest, ThePolicePickTakesAPointThatMeetsTheJunctionBeyondTheRadius) {
    GetAIService();  // made first: it installs its own road graph
    Install();
    // An assertion that fails inside Install only returns from Install, so the test has to ask for
    // it here before it uses the graph.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CRoadGraph::GetGlobal(), graph.get()) << "the search runs on the installed network";
    CRoutePool routes;
    routes.Init(256, 64);
    // The service's search is global and now borrows a pool that lives on this test's stack, so it
    // has to be given its own pool back before the end.
    GetAIService().distanceSearch.SetPool(&routes);
    auto spawner = std::make_unique<AiTrafficSpawner>();
    CRoadPos focus(graph->GetRoad(1), 0, 0, 1, 0.0f);
    // The focus is now at x = 50 on road 1. The junction at x = 200 is 150 m ahead and so beyond
    // the 100 m radius, while the dead end is only 50 m behind and inside it.
    ASSERT_TRUE(focus.Advance(50.0f, true));
    const qvMathVec at = focus.GetLanePoint(-1);
    spawner->focusRoad = focus;
    spawner->spawnRadius = 100.0f;
    spawner->pass = Run(at, 100.0f, &focus);
    ASSERT_GT(CountOn(1), 0);
    // Road 9 is crossed at z of about 13 and 187. Its points must be in the list, or the later
    // check that the pick avoids them would pass without testing anything.
    ASSERT_GT(CountOn(9), 0);

    CRoadPos out;
    // Repeated so that a single draw which happened to land on road 1 is not enough to pass.
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(spawner->PolicePick(false, true, &out)) << "approaching";
        EXPECT_EQ(out.road, focus.road) << "road 9 does not meet the junction";
        EXPECT_NEAR(out.GetLanePoint(-1).x, 150.0f, 2.0f) << "ahead of the focus";
    }
    ASSERT_TRUE(spawner->PolicePick(true, true, &out)) << "both ways";
    EXPECT_EQ(out.road, focus.road);
    EXPECT_EQ(out.direction, focus.direction) << "a road with junctions at both ends keeps the focus direction";
    EXPECT_FALSE(spawner->PolicePick(true, false, &out))
        << "leaving: behind lies only the dead end 50 m back, no junction beyond the radius";

    spawner->focusRoad.Reset();
    EXPECT_FALSE(spawner->PolicePick(true, true, &out)) << "no focus road";
    // The focus road is put back before the list is emptied, so this second refusal can only come
    // from the missing points.
    spawner->focusRoad = focus;
    spawner->pass.count = 0;
    EXPECT_FALSE(spawner->PolicePick(true, true, &out)) << "no insertion point";
    // The order matters: the search lets go of its state, then returns to the service's own pool,
    // and only then is the local pool released. Releasing it first would leave the global search
    // pointing at freed routes.
    GetAIService().distanceSearch.Reset();
    GetAIService().distanceSearch.SetPool(&GetAIService().routePool);
    routes.Release();
}

}  // namespace

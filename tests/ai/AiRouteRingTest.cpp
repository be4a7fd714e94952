// The route ring: spacing of the records, their steps, curvatures and speed limits, and the builders,
// over the road writer's test network (road 1 straight along +x for 200 m, 10 m wide; road 2 a quarter
// turn of about 100 m radius from (200, 0, 100) to (300, 0, 200)).

#include <gtest/gtest.h>

#include <cmath>

#include "TestRoadNetworkInstall.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiRouteRing.h"
#include "ai/CAiVehicle.h"
#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"

namespace {

CAiRouteRecord At(float x, float y, float z) {
    CAiRouteRecord r;
    r.point = {x, y, z, 1.0f};
    return r;
}

class AiRouteRingTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
        ring.Start();
    }
    void TearDown() override {
        ring.Release();
        Remove();
    }
    CRoadPos On(int32_t road, float u, int32_t direction = 1) {
        CRoadPos p;
        CRoad::UToSegmentPos(graph->GetRoad(road)->GetData(), u, &p);
        p.SetDirection(direction, true);
        return p;
    }
    CAiRouteRing ring;
};

TEST_F(AiRouteRingTest, PushesKeepOneMetreBetweenRecordsHorizontally) {
    EXPECT_EQ(ring.GetCapacity(), kAiRouteRingCapacity);
    ASSERT_NE(ring.PushPoint(At(0, 0, 0), false), nullptr);
    EXPECT_EQ(ring.PushPoint(At(0.9f, 0, 0), false), nullptr) << "0.9 m on";
    EXPECT_EQ(ring.PushPoint(At(0.5f, 5, 0.5f), false), nullptr) << "heights do not count";
    ASSERT_NE(ring.PushPoint(At(0.9f, 0, 0), true), nullptr) << "forced";
    ASSERT_NE(ring.PushPoint(At(2.9f, 0, 0), false), nullptr);
    EXPECT_EQ(ring.GetCount(), 3);
    EXPECT_EQ(ring.Record(0).step, 0.0f);
    EXPECT_FLOAT_EQ(ring.Record(1).step, 0.9f);
    EXPECT_FLOAT_EQ(ring.Record(2).step, 2.0f);
    EXPECT_FLOAT_EQ(ring.GetTotalLength(), 2.9f);
    EXPECT_EQ(ring.Record(2).id, 3) << "ids count the pushes made";
    // Popping one record takes its step and the new oldest one's (which becomes 0).
    EXPECT_FLOAT_EQ(ring.PopFront(1), 0.9f);
    EXPECT_EQ(ring.Record(0).step, 0.0f);
    EXPECT_FLOAT_EQ(ring.GetTotalLength(), 2.0f);
    EXPECT_FLOAT_EQ(ring.PopFront(2), 2.0f);
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.Newest().id, 0) << "the default record";
    EXPECT_EQ(ring.Newest().roadSpeedLimit, -1.0f);
    // A full ring refuses.
    for (int32_t i = 0; i < 40; ++i) {
        ring.PushPoint(At(static_cast<float>(i) * 2.0f, 0, 0), false);
    }
    EXPECT_EQ(ring.GetCount(), kAiRouteRingCapacity);
}

TEST_F(AiRouteRingTest, SpeedLimitsOfARecord) {
    CAiRouteRecord none;
    EXPECT_EQ(ring.GetRecordSpeedLimit(none), -1.0f);
    CAiRouteRecord road;
    road.roadSpeedLimit = 13.9f;
    EXPECT_FLOAT_EQ(ring.GetRecordSpeedLimit(road), 13.9f);
    road.jumpSpeedLimit = 9.0f;
    EXPECT_FLOAT_EQ(ring.GetRecordSpeedLimit(road), 9.0f);
    EXPECT_EQ(ring.GetCurrentSpeedLimit(), 0.0f) << "an empty ring";
}

TEST_F(AiRouteRingTest, CurvatureFromPointsTenMetresEachWay) {
    // Road 2's quarter turn sampled a metre apart: about 1/100 in its middle, 0 where the 10 m points
    // are missing; a straight gives (nearly) none.
    CRoadData* data = graph->GetRoad(2)->GetData();
    const float length = data->GetTotalLength();
    for (float s = 40.0f; s <= 70.0f; s += 1.05f) {
        ring.AddRoadRecord(On(2, s / length), 0.0f, -1.0f, false);
    }
    ASSERT_GT(ring.GetCount(), 25);
    const int32_t middle = ring.GetCount() / 2;
    EXPECT_NEAR(std::fabs(ring.Record(middle).curvature), 0.01f, 0.01f * 0.05f);
    EXPECT_NEAR(ring.Record(middle).radius, 100.0f, 5.0f);
    EXPECT_EQ(ring.Record(0).curvature, 0.0f);
    EXPECT_EQ(ring.Record(ring.GetCount() - 1).curvature, 0.0f);
    EXPECT_FLOAT_EQ(ring.Record(middle).roadSpeedLimit, graph->GetSpeed(0)) << "the road part's speed class";
    CAiRouteRing straight;
    straight.Start();
    for (float x = 10.0f; x <= 40.0f; x += 1.05f) {
        straight.AddRoadRecord(On(1, x / 200.0f), 0.35f, 13.9f, false);
    }
    EXPECT_EQ(straight.Record(15).radius, -1.0f);
    EXPECT_NEAR(straight.Record(15).point.z, 100.0f + 0.35f * 5.0f, 1e-3f) << "at the lateral position";
}

TEST_F(AiRouteRingTest, TangentsAndJumps) {
    const qvMathVec none{1, 0, 0, 0};
    ring.PushPoint(At(5, 0, 5), false);
    const qvMathVec t = ring.GetTangent(0);
    EXPECT_EQ(t.x, none.x);
    EXPECT_EQ(t.y, none.y);
    // Records on one point (forced): no step to divide by, in either.
    ring.PushPoint(At(5, 0, 5), true);
    ring.PushPoint(At(5, 0, 5), true);
    for (int32_t i = 0; i < 3; ++i) {
        const qvMathVec d = ring.GetTangentDerivative(i);
        EXPECT_EQ(d.x, 1.0f) << i;
        EXPECT_TRUE(std::isfinite(d.y) && std::isfinite(d.z)) << i;
        EXPECT_EQ(ring.GetTangent(i).x, 1.0f) << i;
    }
    ring.Reset(true);
    ring.PushPoint(At(0, 0, 0), false);
    ring.PushPoint(At(10, 0, 0), false);
    ring.PushPoint(At(20, 0, 0), false);
    EXPECT_FLOAT_EQ(ring.GetTangent(1).x, 1.0f);
    EXPECT_EQ(ring.GetJumpSpeed(2), -1.0f) << "the newest record";
    EXPECT_EQ(ring.GetJumpSpeed(0), -1.0f) << "level: nothing to jump";
    ring.Reset(true);
    ring.PushPoint(At(0, 0, 0), false);
    ring.PushPoint(At(10, 1, 0), false);
    ring.PushPoint(At(20, -5, 0), false);  // the road falls away after a crest
    EXPECT_GT(ring.GetJumpSpeed(1), 1.0f);
}

TEST_F(AiRouteRingTest, Builders) {
    // A straight curve adds one record, at its end.
    const qvMathVec line[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}};
    EXPECT_EQ(AiBezierBend(line), 0.0f);
    ASSERT_TRUE(ring.AddCurve(nullptr, line));
    EXPECT_EQ(ring.GetCount(), 1);
    EXPECT_EQ(ring.Newest().point.x, 3.0f);
    EXPECT_EQ(ring.Newest().kind, kAiRouteRecordEnd);
    // With 31 of 32 records, nothing.
    for (int32_t i = 1; i < 31; ++i) {
        ring.PushPoint(At(3.0f + 2.0f * static_cast<float>(i), 0, 0), false);
    }
    ASSERT_EQ(ring.GetCount(), 31);
    EXPECT_FALSE(ring.AddCurve(nullptr, line));
    EXPECT_EQ(ring.GetCount(), 31);
    ring.Reset(true);

    // A span of 20 steps (metres on road 1) is split into 8 records; one under a step adds nothing.
    CRoadPos last;
    EXPECT_TRUE(ring.AddRoadSpan(On(1, 0.1f), On(1, 0.2f), 0.35f, 0.35f, 13.9f, &last));
    EXPECT_EQ(ring.GetCount(), 8);
    EXPECT_TRUE(last.IsNear(On(1, 0.2f), 0.0f));
    EXPECT_NEAR(ring.Newest().point.x, 40.0f, 0.01f);
    ring.Reset(true);
    EXPECT_FALSE(ring.AddRoadSpan(On(1, 0.1f), On(1, 0.1f + 0.5f / 200.0f), 0.0f, 0.0f, 13.9f, &last));
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_FALSE(ring.AddRoadSpan(On(1, 0.1f), On(1, 0.2f, 0), 0.0f, 0.0f, 13.9f, &last)) << "the other way";

    // A turn back between lanes 3.5 m apart: 3 records, those past the middle driving the other way.
    ring.AddRoadRecord(On(1, 0.5f), -0.35f, 13.9f, true);
    ASSERT_TRUE(ring.AddTurnBack(On(1, 0.5f), -0.35f, 0.35f));
    ASSERT_EQ(ring.GetCount(), 4);
    EXPECT_EQ(ring.Record(0).roadSpeedLimit, kAiRouteTurnBackLimit);
    EXPECT_EQ(ring.Record(1).roadPos.direction, 1);
    EXPECT_EQ(ring.Record(2).roadPos.direction, 0);
    EXPECT_EQ(ring.Record(3).roadPos.direction, 0);
    EXPECT_NEAR(ring.Record(3).point.z, 100.0f + 1.75f, 0.01f);
    EXPECT_NEAR(ring.Record(3).point.x, 100.0f, 0.01f) << "back at the cross-section it started from";
}

// Curves within road 1 in its own coordinates (U along, V across: z = 100 + 5 V): 1, 3 or 4 records as
// the curve bends, the last one at the given end position, each kept to 100 m/s.
TEST_F(AiRouteRingTest, RoadCurves) {
    auto point = [this](float u, float v) { return On(1, u).GetLaneOffsetPoint(v); };
    const struct {
        const char* what;
        float controls[4][2];
        int32_t records;
    } cases[] = {
        {"straight along the lane", {{0.1f, 0.0f}, {0.2f, 0.0f}, {0.3f, 0.0f}, {0.4f, 0.0f}}, 1},
        {"a lane change over 30 m", {{0.1f, -0.5f}, {0.15f, -0.5f}, {0.2f, 0.5f}, {0.25f, 0.5f}}, 3},
        {"across the road in 6 m", {{0.1f, -1.0f}, {0.11f, -1.0f}, {0.12f, 1.0f}, {0.13f, 1.0f}}, 4},
    };
    for (const auto& c : cases) {
        ring.Reset(true);
        const CRoadPos to = On(1, c.controls[3][0]);
        ASSERT_TRUE(ring.AddRoadCurve(On(1, c.controls[0][0]), to, c.controls, point(c.controls[0][0], c.controls[0][1]),
                                      point(c.controls[3][0], c.controls[3][1])))
            << c.what;
        ASSERT_EQ(ring.GetCount(), c.records) << c.what;
        EXPECT_TRUE(ring.Newest().roadPos.IsNear(to, 0.0f)) << c.what;
        EXPECT_NEAR(ring.Newest().lateral, c.controls[3][1], 1e-5f) << c.what;
        for (int32_t i = 0; i < ring.GetCount(); ++i) {
            EXPECT_EQ(ring.Record(i).roadSpeedLimit, kAiRouteCurveLimit) << c.what;
            EXPECT_EQ(ring.Record(i).kind, kAiRouteRecordRoad) << c.what;
        }
    }
    // The lane change's second record: the curve at t = 2/3, U 0.2 and V 13/54.
    ring.Reset(true);
    ASSERT_TRUE(ring.AddRoadCurve(On(1, 0.1f), On(1, 0.25f), cases[1].controls, point(0.1f, -0.5f), point(0.25f, 0.5f)));
    EXPECT_NEAR(ring.Record(1).point.x, 40.0f, 0.05f);
    EXPECT_NEAR(ring.Record(1).lateral, 13.0f / 54.0f, 1e-4f);
    // Three records need three free slots: with 30 of 32 nothing is added.
    ring.Reset(true);
    for (int32_t i = 0; i < 30; ++i) {
        ring.PushPoint(At(2.0f * static_cast<float>(i), 0, 0), false);
    }
    EXPECT_FALSE(ring.AddRoadCurve(On(1, 0.1f), On(1, 0.25f), cases[1].controls, point(0.1f, -0.5f), point(0.25f, 0.5f)));
    EXPECT_EQ(ring.GetCount(), 30);
}

// The speed ahead on a straight limited to 25 m/s, for a car at 20 m/s asked to keep to 22 at most.
TEST_F(AiRouteRingTest, LookAheadBlendsTowardTheMaximum) {
    CAiVehicle vehicle;
    vehicle.maxSpeed = 30.0f;
    vehicle.smoothedSpeed = 20.0f;
    qvMathMatrix m{};
    m.row[0] = {0, 0, -1, 0};
    m.row[1] = {0, 1, 0, 0};
    m.row[2] = {1, 0, 0, 0};
    m.row[3] = {10, 0, 101.75f, 1};
    vehicle.SetMatrix(m);
    ring.vehicle = &vehicle;
    qvMathVec direction;
    float speed = -1.0f;
    EXPECT_FALSE(ring.LookAhead(&direction, &speed, 22.0f, 1.0f)) << "an empty ring";
    EXPECT_EQ(speed, 0.0f);
    EXPECT_FLOAT_EQ(direction.x, 1.0f) << "the forward axis";
    for (float x = 10.0f; x <= 60.0f; x += 2.0f) {
        ring.AddRoadRecord(On(1, x / 200.0f), 0.35f, 25.0f, false);
    }
    EXPECT_FLOAT_EQ(ring.LookAheadDistance(), 10.0f);
    struct Case {
        float blend, speed;
    };
    for (const Case& c : {Case{1.0f, 22.0f}, Case{-1.0f, 25.0f}, Case{0.5f, 23.5f}, Case{2.0f, 22.0f}}) {
        ASSERT_TRUE(ring.LookAhead(&direction, &speed, 22.0f, c.blend)) << c.blend;
        EXPECT_NEAR(speed, c.speed, 1e-4f) << c.blend;
        EXPECT_NEAR(direction.x, 10.0f, 0.05f) << "toward the point 10 m on";
    }
    ASSERT_TRUE(ring.LookAhead(&direction, &speed, 40.0f, 1.0f));
    EXPECT_FLOAT_EQ(speed, 25.0f) << "under the maximum: the limit";
    ring.vehicle = nullptr;
}

// A car followed along records 2 m apart on road 1: the ring keeps one record behind it, the car is
// placed on the road between the records around it, and far from the ring it is off the network.
TEST_F(AiRouteRingTest, LocateKeepsOneRecordBehindTheCar) {
    struct Box : NetworkedGameObject {
        void GetBoundingSphere(qvMathVec& c, float& r) const override {
            c = at;
            r = 2.0f;
        }
        bool GetPlacementBox(qvMathMatrix& out) const override {
            out.row[0] = {0, 0, -2, 0};
            out.row[1] = {0, 1.5f, 0, 0};
            out.row[2] = {4, 0, 0, 0};
            out.row[3] = {at.x, at.y + 0.75f, at.z, 1};
            return true;
        }
        qvMathVec at{0, 0, 0, 1};
    } car;
    qvMemHeap heap;
    AiRoadObjects index;
    index.Init(graph.get(), nullptr, &heap);
    for (float x = 10.0f; x <= 60.0f; x += 2.0f) {
        ring.AddRoadRecord(On(1, x / 200.0f), 0.35f, 13.9f, false);
    }
    ASSERT_EQ(ring.GetCount(), 26);
    CRoadPos start;
    qvMathMatrix m{};
    for (float x : {31.0f, 31.5f, 45.2f}) {
        car.at = {x, 0.0f, 101.75f, 1.0f};
        m.row[3] = car.at;
        ring.Locate(m, &car, &index, &start);
        EXPECT_EQ(ring.current, 1) << x;
        EXPECT_LT(ring.Record(0).point.x, x) << "one record behind, at " << x;
        EXPECT_GT(ring.Record(1).point.x, x) << x;
        EXPECT_NEAR(ring.distanceIn, x - ring.Record(0).point.x, 0.01f) << x;
        EXPECT_EQ(car.localisation.flags & kCarLocalisationCodeMask, kCarLocalisationOnRoad) << x;
        EXPECT_NEAR(CRoad::SegmentPosToU(graph->GetRoad(1)->GetData(), start) * 200.0f, x, 0.05f) << x;
    }
    EXPECT_NEAR(ring.Record(0).point.x, 44.0f, 0.01f);
    car.at = {45.0f, 0.0f, 130.0f, 1.0f};  // 28 m off the records
    m.row[3] = car.at;
    ring.Locate(m, &car, &index, &start);
    EXPECT_EQ(car.localisation.flags & kCarLocalisationCodeMask, kCarLocalisationOutside);
    index.Term();
    GameObjectDico::Get().ResetCounters();
}

}  // namespace

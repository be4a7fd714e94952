// The traffic path's spans over the road writer's test network (road 1 straight along +x for 200 m in
// 4 segments, 10 m wide, into junction 2 at (200, 0, 100); road 2 a curve from there; road 3 straight
// for 200 m in 2 segments): the records each builder samples, their ids, the trimming as the car drives
// on and the span stream.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "TestRoadNetworkInstall.h"
#include "ai/CAiTrafficPath.h"
#include "qvStore/qvStore.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"

namespace {

class AiTrafficPathTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
        path.Start();
    }
    void TearDown() override {
        path.Release();
        Remove();
    }
    // The position at segment-uniform U on a road.
    CRoadPos At(int32_t road, float u, int32_t direction = 1) {
        CRoadPos p;
        CRoad::UniformUToSegmentPos(graph->GetRoad(road)->GetData(), u, &p);
        p.SetDirection(direction, true);
        return p;
    }
    float UOf(const CRoadPos& p) { return CRoad::SegmentPosToUniformU(p.road->GetData(), p); }

    CAiTrafficPath path;
};

TEST_F(AiTrafficPathTest, LaneSpansTakeSevenRecordsASegment) {
    struct Case {
        float u0, u3;
        int32_t records;
    } cases[] = {
        {0.0f, 0.25f, 7},      // one segment of four
        {0.0f, 0.25f / 8.0f, 2},  // under a seventh of one
        {0.25f, 0.75f, 14},
        {0.75f, 0.25f, 14},    // against the road's sense
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u0);
        path.Reset(true);
        const int32_t direction = c.u3 > c.u0 ? 1 : 0;
        const CRoadPos from = At(1, c.u0, direction), to = At(1, c.u3, direction);
        CRoadPos end;
        ASSERT_TRUE(path.AddLaneSpan(from, to, -0.5f, 0.5f, &end, 13.9f));
        ASSERT_EQ(path.GetCount(), c.records);
        ASSERT_EQ(path.GetSpanCount(), 1);
        EXPECT_EQ(path.Span(0).firstId, 1);
        EXPECT_EQ(path.Span(0).lastId, c.records);
        EXPECT_TRUE(end.IsNear(to, 1e-5f)) << "not clipped";
        for (int32_t i = 0; i < c.records; ++i) {
            const CAiRouteRecord& r = path.Record(i);
            EXPECT_EQ(r.id, i + 1);
            EXPECT_EQ(r.kind, kAiRouteRecordRoad);
            EXPECT_EQ(r.roadPos.road, from.road);
            EXPECT_EQ(r.roadPos.direction, direction);
            // The lateral value moves linearly from -0.5 to 0.5 along the span.
            const float f = static_cast<float>(i) / static_cast<float>(c.records - 1);
            EXPECT_NEAR(r.lateral, -0.5f + f, 1e-4f);
            EXPECT_NEAR(UOf(r.roadPos), c.u0 + (c.u3 - c.u0) * f, 1e-4f);
        }
        EXPECT_NEAR(path.Record(0).point.x, 200.0f * c.u0, 1e-3f);
        EXPECT_NEAR(path.Record(c.records - 1).point.x, 200.0f * c.u3, 1e-3f);
    }
    // A span of one record is none.
    CRoadPos end;
    EXPECT_FALSE(path.AddLaneSpan(At(1, 0.5f), At(1, 0.5f), 0.0f, 0.0f, &end, 13.9f));
    EXPECT_EQ(end.road, At(1, 0.5f).road);
}

TEST_F(AiTrafficPathTest, ALaneSpanIsClippedToTheFreeRecordsAndIdsFollowOn) {
    CRoadPos end;
    ASSERT_TRUE(path.AddLaneSpan(At(1, 0.0f), At(1, 1.0f), 0.0f, 0.0f, &end, 13.9f));
    ASSERT_EQ(path.GetCount(), 28);
    // Four records left: on road 3 (two segments) they reach 4 / 7 / 2 of its U; the span ends there.
    ASSERT_TRUE(path.AddLaneSpan(At(3, 0.0f), At(3, 1.0f), 0.0f, 0.0f, &end, 13.9f));
    EXPECT_EQ(path.GetCount(), kAiRouteRingCapacity);
    ASSERT_EQ(path.GetSpanCount(), 2);
    EXPECT_EQ(path.Span(1).firstId, 29);
    EXPECT_EQ(path.Span(1).lastId, 32);
    EXPECT_EQ(end.road, graph->GetRoad(3));
    EXPECT_NEAR(UOf(end), 4.0f / 14.0f, 1e-4f);
    EXPECT_EQ(path.Newest().id, 32);
    // A full ring refuses and keeps its end.
    EXPECT_FALSE(path.AddLaneSpan(end, At(3, 1.0f), 0.0f, 0.0f, &end, 13.9f));
    EXPECT_NEAR(UOf(end), 4.0f / 14.0f, 1e-4f);
    EXPECT_FALSE(path.CanAddJunction());
    EXPECT_FALSE(path.AddShiftSpan(At(3, 0.5f), At(3, 0.9f), 0.0f, 0.5f, 13.9f, 50.0f));
    EXPECT_EQ(path.GetSpanCount(), 2);
}

TEST_F(AiTrafficPathTest, ShiftSpansTakeTenRecordsWithFlatEnds) {
    // 50 m of transition on road 1's 200 m: the handles stand a quarter in from each end.
    ASSERT_TRUE(path.AddShiftSpan(At(1, 0.0f), At(1, 1.0f), -0.5f, 0.5f, 13.9f, 50.0f));
    ASSERT_EQ(path.GetCount(), kAiShiftSpanRecords);
    const CAiTrafficSpan& span = path.Span(0);
    EXPECT_FLOAT_EQ(span.controls[1][0], 0.25f);
    EXPECT_EQ(span.controls[1][1], -0.5f) << "the first handle keeps the start value";
    EXPECT_FLOAT_EQ(span.controls[2][0], 0.75f);
    EXPECT_EQ(span.controls[2][1], 0.5f);
    EXPECT_NEAR(path.Record(0).lateral, -0.5f, 1e-6f);
    EXPECT_NEAR(path.Record(9).lateral, 0.5f, 1e-6f);
    EXPECT_LT(path.Record(1).lateral - path.Record(0).lateral, path.Record(5).lateral - path.Record(4).lateral)
        << "an S: slow at the ends, fast in the middle";
    EXPECT_NEAR(path.Record(0).point.z, 100.0f - 2.5f, 1e-3f);
    EXPECT_NEAR(path.Record(9).point.z, 100.0f + 2.5f, 1e-3f);
    // Against the road both handles sit at the middle whatever the transition.
    path.Reset(true);
    ASSERT_TRUE(path.AddShiftSpan(At(1, 0.8f, 0), At(1, 0.4f, 0), 0.0f, 0.5f, 13.9f, 1.0f));
    EXPECT_FLOAT_EQ(path.Span(0).controls[1][0], 0.6f);
    EXPECT_FLOAT_EQ(path.Span(0).controls[2][0], 0.6f);
    EXPECT_EQ(path.Record(5).roadPos.direction, 0);
}

TEST_F(AiTrafficPathTest, AJunctionSpanCrossesBetweenTheLanes) {
    CRoadPos end;
    ASSERT_TRUE(path.AddLaneSpan(At(1, 0.75f), At(1, 1.0f), 0.3f, 0.3f, &end, 13.9f));
    const int32_t before = path.GetCount();
    const CRoadPos into = At(2, 0.25f);  // the test roads meet at the junction centre: enter a little in
    ASSERT_TRUE(path.CanAddJunction());
    ASSERT_TRUE(path.AddJunctionSpan(end, into, 0.3f, 0.3f, 8.0f));
    ASSERT_EQ(path.GetCount(), before + kAiJunctionSpanRecords);
    const CAiTrafficSpan& span = path.Span(1);
    EXPECT_EQ(span.kind, kAiSpanJunction);
    EXPECT_EQ(span.junction, graph->GetJunction(2));
    EXPECT_EQ(span.firstId, before + 1);
    const qvMathVec p0 = end.GetLaneOffsetPoint(0.3f), p3 = into.GetLaneOffsetPoint(0.3f);
    const CAiRouteRecord& first = path.Record(before);
    const CAiRouteRecord& last = path.Newest();
    EXPECT_EQ(first.id, before + 1);
    EXPECT_EQ(first.kind, kAiRouteRecordJunction);
    EXPECT_GT(first.point.x, p0.x) << "the first sample lies after the leg's end";
    EXPECT_NEAR(last.point.x, p3.x, 1e-3f);
    EXPECT_NEAR(last.point.z, p3.z, 1e-3f);
    EXPECT_FLOAT_EQ(last.point.y, 0.2f) << "the junction's height and 0.2 m";
    EXPECT_FLOAT_EQ(first.roadSpeedLimit, 8.0f);
    // The handles leave and enter along the roads: the inner controls lie on the two travel lines.
    EXPECT_FLOAT_EQ(span.controls[1][1], p0.z);
    EXPECT_GT(span.controls[1][0], p0.x);
}

TEST_F(AiTrafficPathTest, SpentSpansLeaveTheRingAndTheStream) {
    CRoadPos end;
    ASSERT_TRUE(path.AddLaneSpan(At(1, 0.0f), At(1, 0.25f), 0.0f, 0.0f, &end, 13.9f));  // ids 1..7
    ASSERT_TRUE(path.AddShiftSpan(end, At(1, 0.5f), 0.0f, 0.5f, 13.9f, 10.0f));           // ids 8..17
    path.PopFront(3);
    ASSERT_EQ(path.GetSpanCount(), 2);
    EXPECT_EQ(path.Span(0).firstIndex, 3) << "samples 0..2 are gone";
    path.PopFront(4);
    ASSERT_EQ(path.GetSpanCount(), 1);
    EXPECT_EQ(path.Span(0).firstId, 8);
    EXPECT_EQ(path.Span(0).firstIndex, 0);
    qvStore store;
    store.begin_write(1);
    path.WriteSpans(store);
    store.begin_read();
    EXPECT_EQ(store.pop_byte(), 1) << "one span in the stream";
    path.PopFront(10);
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetSpanCount(), 0);
}

TEST_F(AiTrafficPathTest, SpansWrittenAndReadGiveTheSameRecords) {
    CRoadPos end;
    ASSERT_TRUE(path.AddLaneSpan(At(1, 0.5f), At(1, 1.0f), 0.3f, 0.3f, &end, 13.9f));
    ASSERT_TRUE(path.AddJunctionSpan(end, At(2, 0.0f), 0.3f, 0.3f, 8.0f));
    path.PopFront(5);  // the first span is read back from its sixth sample
    const int32_t count = path.GetCount();
    CAiRouteRecord kept[kAiRouteRingCapacity];
    for (int32_t i = 0; i < count; ++i) {
        kept[i] = path.Record(i);
    }
    qvStore store;
    store.begin_write(1);
    path.WriteSpans(store);
    ASSERT_FALSE(store.has_error());

    CAiTrafficPath other;
    other.Start();
    other.current = 4;
    store.begin_read();
    ASSERT_TRUE(other.ReadSpans(store));
    EXPECT_EQ(other.current, 0);
    ASSERT_EQ(other.GetCount(), count);
    ASSERT_EQ(other.GetSpanCount(), 2);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(other.Record(i).id, kept[i].id);
        EXPECT_EQ(other.Record(i).kind, kept[i].kind);
        EXPECT_NEAR(other.Record(i).point.x, kept[i].point.x, 1e-4f);
        EXPECT_NEAR(other.Record(i).point.z, kept[i].point.z, 1e-4f);
    }
    EXPECT_EQ(other.Newest().kind, kAiRouteRecordJunction);
    other.Release();
}

// Writes one span of the stream form with the given fields.
void WriteSpan(qvStore& s, int32_t kind, int32_t id, int32_t firstId, int32_t lastId, int32_t firstIndex,
               int32_t lastIndex, float control) {
    s.push_byte(static_cast<uint8_t>(kind));
    if (kind != kAiSpanRoadless) {
        s.push_ushort(static_cast<uint16_t>(id));
    }
    s.push_int(firstId);
    s.push_int(lastId);
    s.push_byte(static_cast<uint8_t>(firstIndex));
    s.push_byte(static_cast<uint8_t>(lastIndex));
    s.push_float(13.9f);
    s.push_float(13.9f);
    const float controls[4][2] = {{0.1f, 0.0f}, {0.2f, 0.0f}, {control, 0.0f}, {0.4f, 0.0f}};
    for (const auto& c : controls) {
        s.push_float(c[0]);
        s.push_float(c[1]);
    }
}

TEST_F(AiTrafficPathTest, AHostileSpanStreamIsDroppedWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t kind, id, firstId, lastId, firstIndex, lastIndex;
        float control;
        bool good;
        int32_t records;
    } cases[] = {
        {"a sound span", 1, 1, 5, 11, 0, 6, 0.3f, true, 7},
        {"a kind this build does not know: skipped", 9, 1, 5, 11, 0, 6, 0.3f, true, 0},
        {"last index past the records", 1, 1, 5, 11, 0, 7, 0.3f, false, 0},
        {"first index past the last", 1, 1, 5, 11, 5, 4, 0.3f, false, 0},
        {"last id before the first", 1, 1, 11, 5, 0, 6, 0.3f, false, 0},
        {"a road the network lacks", 1, 999, 5, 11, 0, 6, 0.3f, false, 0},
        {"a junction the network lacks", 2, 999, 5, 12, 0, 7, 0.3f, false, 0},
        {"a control point that is no number", 1, 1, 5, 11, 0, 6, nan, false, 0},
        {"ids no path reaches", 1, 1, 2147483640, 2147483647, 0, 7, 0.3f, false, 0},
        {"a negative id", 1, 1, -4, 2, 0, 6, 0.3f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvStore s;
        s.begin_write(1);
        s.push_byte(3);
        WriteSpan(s, 1, 1, 1, 3, 0, 2, 0.05f);  // a sound span before the faulty one
        WriteSpan(s, c.kind, c.id, c.firstId, c.lastId, c.firstIndex, c.lastIndex, c.control);
        WriteSpan(s, 1, 1, 40, 42, 0, 2, 0.05f);  // and one after
        s.push_byte(0x5A);  // what follows the spans
        s.begin_read();
        EXPECT_EQ(path.ReadSpans(s), c.good);
        EXPECT_EQ(s.pop_byte(), 0x5A) << "the spans are read to their end";
        EXPECT_EQ(path.GetCount(), c.good ? 6 + c.records : 0);
        EXPECT_EQ(path.GetSpanCount(), c.good ? 2 + (c.records > 0 ? 1 : 0) : 0);
    }
    // Cut short inside a span.
    qvStore s;
    s.begin_write(1);
    s.push_byte(3);
    WriteSpan(s, 1, 1, 1, 3, 0, 2, 0.05f);
    s.push_byte(1);
    s.begin_read();
    EXPECT_FALSE(path.ReadSpans(s));
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetSpanCount(), 0);
}

}  // namespace

// The road-data cache: eviction, the use counter, arc lengths, U mappings and occupant lists.

#include <cmath>

#include "../support/TestLog.h"
#include "RoadTestFixture.h"
#include "frame/GGameLibrary.h"
#include "world/RoadGeometry.h"

using RoadDataCacheTest = RoadNetworkFixture;

// Fills every cache entry, then asks for road 1 again, which makes road 2 the least recently used.
// Road 33 must therefore take over road 2's entry, while road 1 keeps its own.
TEST_F(RoadDataCacheTest, TheThirtyThirdRoadEvictsTheLeastRecentlyUsed) {
    ASSERT_TRUE(Bind(MakeGridNetwork(40, 2)));
    for (int32_t id = 1; id <= kRoadCacheSize; ++id) {
        ASSERT_NE(Road(id)->GetData(), nullptr);
    }
    CRoadData* first = Road(1)->data;
    const CRoadSegmentEntry* firstSegments = first->GetSegments();
    EXPECT_EQ(Road(1)->GetData(), first);  // used again: not rebuilt
    EXPECT_EQ(first->GetSegments(), firstSegments);
    CRoadData* second = Road(2)->data;
    CRoadData* taken = Road(33)->GetData();
    EXPECT_EQ(taken, second);
    // The evicted road has to lose its pointer, or it would go on reading an entry that now
    // describes road 33.
    EXPECT_EQ(Road(2)->data, nullptr);
    EXPECT_EQ(taken->GetRoad(), Road(33));
    EXPECT_EQ(Road(1)->data, first);
}

TEST_F(RoadDataCacheTest, TheCounterWrapsToOneAndAgesSurviveHalfWay) {
    ASSERT_TRUE(Bind(MakeGridNetwork(40, 1)));
    // The next use would bring the counter to 0, the stamp that an emptied entry carries, so it
    // moves on to 1.
    CRoadCache::SetUseCounter(0xFFFFFFFFu);
    EXPECT_EQ(Road(1)->GetData()->GetStamp(), 1u);
    EXPECT_EQ(CRoadCache::GetUseCounter(), 1u);

    // Stamps on both sides of 2^31: the oldest is still the one stamped first.
    cache->Clear();
    // The counter starts 16 below 2^31, so roads 1 to 15 get stamps under that limit and road 16
    // gets 0x80000000. Read as signed numbers, the later stamps would look older than road 1's,
    // and the wrong entry would be evicted.
    CRoadCache::SetUseCounter(0x7FFFFFF0u);
    for (int32_t id = 1; id <= kRoadCacheSize; ++id) {
        Road(id)->GetData();
    }
    CRoadData* oldest = Road(1)->data;
    EXPECT_EQ(Road(33)->GetData(), oldest);
    EXPECT_EQ(Road(1)->data, nullptr);
    EXPECT_NE(Road(20)->data, nullptr);
}

TEST_F(RoadDataCacheTest, SegmentLengthsFollowTheCurve) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadData* straight = Road(1)->GetData();
    ASSERT_NE(straight, nullptr);
    // Neighbouring segments share a knot: four segments have 3 * 4 + 1 = 13 points, of which 4 + 1
    // = 5 are knots.
    EXPECT_EQ(straight->GetPointCount(), 13);
    EXPECT_EQ(straight->GetKnotCount(), 5);
    EXPECT_EQ(straight->GetSegmentCount(), 4);
    EXPECT_NEAR(straight->GetTotalLength(), 200.0f, 1e-3f);
    EXPECT_NEAR(straight->GetSegments()[2].length, 50.0f, 1e-3f);

    const CRoadData* curve = Road(2)->GetData();
    CRoadCurve c(*Road(2)->GetPart(0), 0);
    // Adds up 2000 short chords in x and z as an independent measure of the curve. It covers
    // segment 0 only, so comparing it with the total length relies on road 2 being a single
    // segment.
    float chords = 0.0f;
    qvMathVec previous = c.GetPoint(0.0f);
    for (int i = 1; i <= 2000; ++i) {
        const qvMathVec p = c.GetPoint(static_cast<float>(i) / 2000.0f);
        chords += std::sqrt((p.x - previous.x) * (p.x - previous.x) + (p.z - previous.z) * (p.z - previous.z));
        previous = p;
    }
    EXPECT_NEAR(curve->GetTotalLength(), chords, chords * 0.005f);
    CRoadPos half(Road(2), 0, 0, 1, 0.0f);
    // The lengths over two halves of the t range must add up to the whole, whatever share of the
    // length each half has.
    EXPECT_NEAR(CRoad::GetSegmentLength(half, 0.0f, 0.5f) + CRoad::GetSegmentLength(half, 0.5f, 1.0f),
                curve->GetTotalLength(), chords * 0.005f);

    RoadNetworkDesc desc = MakeTestNetwork();
    desc.roads[0].parts.clear();
    ASSERT_TRUE(Bind(desc));
    EXPECT_EQ(Road(1)->GetData(), nullptr);  // no shape, no data
}

TEST_F(RoadDataCacheTest, UMappingsRoundTrip) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadData* data = Road(5)->GetData();  // three parts, 1 + 1 + 8 segments
    ASSERT_EQ(data->GetSegmentCount(), 10);
    // Each U goes to a position and back. Both ends are included, as the places where picking a
    // segment could run off the road.
    for (float u : {0.0f, 0.05f, 0.1f, 0.125f, 0.37f, 0.5f, 0.99f, 1.0f}) {
        CRoadPos pos;
        CRoad::UToSegmentPos(data, u, &pos);
        ASSERT_EQ(pos.road, Road(5)) << u;
        EXPECT_EQ(pos.direction, 1) << u;
        EXPECT_NEAR(CRoad::SegmentPosToU(data, pos), u, 1e-5f) << u;
        CRoadPos back = pos;
        back.SetDirection(0, true);  // the same place seen the other way: same U
        EXPECT_NEAR(CRoad::SegmentPosToU(data, back), u, 1e-5f) << u;
    }
    CRoadPos end;
    // U 1 is the end of the last segment, t 1, and not the start of one that does not exist.
    CRoad::UToSegmentPos(data, 1.0f, &end);
    EXPECT_EQ(end.part, 2);
    EXPECT_EQ(end.segment, 7);
    EXPECT_FLOAT_EQ(end.t, 1.0f);
    CRoadPos start;
    // A U below 0 is held to the road's start.
    CRoad::UToSegmentPos(data, -0.5f, &start);
    EXPECT_EQ(start.part, 0);
    EXPECT_EQ(start.segment, 0);
    EXPECT_FLOAT_EQ(start.t, 0.0f);
    // A U above 1 leaves the caller's position as it was, so this one starts on another road with
    // values that would show a change. The uniform mapping differs: it holds 1.7 to the road's
    // end.
    CRoadPos untouched(Road(1), 0, 3, 0, 0.75f);
    CRoad::UToSegmentPos(data, 1.5f, &untouched);
    EXPECT_EQ(untouched.road, Road(1));
    EXPECT_EQ(untouched.segment, 3);
    EXPECT_FLOAT_EQ(untouched.t, 0.75f);
    EXPECT_EQ(CRoad::SegmentPosToU(data, CRoadPos(Road(5), 5, 0, 1, 0.5f)), 0.0f);  // no such segment
}

TEST_F(RoadDataCacheTest, UniformMappingsGiveEverySegmentAnEqualShare) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadData* data = Road(1)->GetData();  // four segments
    CRoadPos pos;
    // Four segments give 0.25 of U to each, so this U lies at 0.9995 of the last one. So close to
    // the end, t is set to exactly 1.
    CRoad::UniformUToSegmentPos(data, 0.75f + 0.25f * 0.9995f, &pos);
    EXPECT_EQ(pos.segment, 3);
    EXPECT_FLOAT_EQ(pos.t, 1.0f);
    CRoad::UniformUToSegmentPos(data, 0.1f, &pos);
    EXPECT_EQ(pos.segment, 0);
    EXPECT_NEAR(pos.t, 0.4f, 1e-5f);
    CRoad::UniformUToSegmentPos(data, 1.7f, &pos);
    EXPECT_EQ(pos.segment, 3);
    EXPECT_FLOAT_EQ(pos.t, 1.0f);
    // Segment 2 at t 0.5 gives (2 + 0.5) / 4 = 0.625. Direction 0 gives the same, as the middle of
    // a segment mirrors onto itself.
    EXPECT_NEAR(CRoad::SegmentPosToUniformU(data, CRoadPos(Road(1), 0, 2, 1, 0.5f)), 0.625f, 1e-6f);
    EXPECT_NEAR(CRoad::SegmentPosToUniformU(data, CRoadPos(Road(1), 0, 2, 0, 0.5f)), 0.625f, 1e-6f);
    // A segment that does not exist gives 1 here, whereas SegmentPosToU gives 0.
    EXPECT_FLOAT_EQ(CRoad::SegmentPosToUniformU(data, CRoadPos(Road(1), 0, 9, 1, 0.5f)), 1.0f);
}

TEST_F(RoadDataCacheTest, OccupantsStayInKeyOrder) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoadData* data = Road(1)->GetData();
    CRoadOccupant a{0, 11}, b{0, 12}, c{0, 13}, d{0, 14};
    // The arguments are a value, two sort keys and the occupant. The first key decides and the
    // second breaks ties, so (2, 1) and (2, 9) come before the two entries with (5, 0), which stay
    // in the order they were added. A null occupant is not added.
    data->AddOccupant(1, 5, 0, &a);
    data->AddOccupant(1, 2, 9, &b);
    data->AddOccupant(1, 5, 0, &c);  // equal keys: after a
    data->AddOccupant(1, 2, 1, &d);
    data->AddOccupant(1, 0, 0, nullptr);
    const CRoadOccupant* order[] = {&d, &b, &a, &c};
    ASSERT_EQ(data->GetOccupantCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        int32_t value = 0, k1 = 0, k2 = 0;
        EXPECT_EQ(data->GetOccupant(i, &value, &k1, &k2), order[i]) << i;
        EXPECT_EQ(value, 1);
    }
    EXPECT_EQ(data->GetOccupant(4, nullptr, nullptr, nullptr), nullptr);
    // Removal needs both keys to match, so a stays in the list although the pointer is right.
    data->RemoveOccupant(&a, 5, 1);  // wrong keys
    EXPECT_EQ(data->GetOccupantCount(), 4);
    // A different object with the same id is enough to remove a. The id also tells a from c, which
    // has the same keys.
    CRoadOccupant sameId{7, 11};
    data->RemoveOccupant(&sameId, 5, 0);  // found by id
    EXPECT_EQ(data->GetOccupantCount(), 3);
    EXPECT_EQ(data->GetOccupant(2, nullptr, nullptr, nullptr), &c);
    EXPECT_EQ(pool.GetUsedCount(), 3);

    // An exhausted pool adds nothing; emptying the entry gives every node back.
    CRoadNodePool small;
    small.Init(1);
    CRoadData* other = Road(2)->GetData();
    // The pool is swapped while the entry holds no occupants, so its one node is both taken from
    // small and given back to it.
    other->nodePool = &small;
    other->AddOccupant(0, 0, 0, &a);
    {
        ScopedLogCapture log(g_gameLibrary);
        other->AddOccupant(0, 0, 0, &b);
        EXPECT_TRUE(log.channel.Contains("occupant node pool is full (1 nodes)"));
    }
    EXPECT_EQ(other->GetOccupantCount(), 1);
    // Empty also detaches the entry from its road, so the road's data pointer becomes null.
    other->Empty();
    EXPECT_EQ(small.GetUsedCount(), 0);
    EXPECT_EQ(Road(2)->data, nullptr);
    data->Empty();
    EXPECT_EQ(pool.GetUsedCount(), 0);
}

TEST_F(RoadDataCacheTest, ReleasingTheNetworkEmptiesItsEntries) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoadData* data = Road(1)->GetData();
    CRoadOccupant a{0, 1};
    data->AddOccupant(0, 0, 0, &a);
    // The entry outlives the graph, but the road it describes does not. Release must therefore
    // clear its road, set its stamp to 0 and give its occupant node back to the pool.
    graph->Release();
    EXPECT_EQ(data->GetRoad(), nullptr);
    EXPECT_EQ(data->GetStamp(), 0u);
    EXPECT_EQ(pool.GetUsedCount(), 0);
    // A new network takes the entries again without touching the old roads.
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    for (int32_t id = 1; id <= 11; ++id) {
        EXPECT_NE(Road(id)->GetData(), nullptr);
    }
}

TEST(RoadCountedListTest, NodesByPositionPushAndUnlink) {
    struct Node {
        int32_t value = 0;
        Node* next = nullptr;
    } a{1}, b{2}, c{3}, stranger{4};
    // The list links nodes that live on the test's stack, so it must not free them. Pushing at the
    // front puts the latest first: c, b, a.
    CCountedList<Node> list;
    EXPECT_EQ(list.GetNth(0), nullptr);
    list.PushFront(&a);
    list.PushFront(&b);
    list.PushFront(&c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.GetNth(0), &c);
    EXPECT_EQ(list.GetNth(2), &a);
    EXPECT_EQ(list.GetNth(3), nullptr);
    EXPECT_FALSE(list.Unlink(&stranger));
    EXPECT_TRUE(list.Unlink(&b));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.GetNth(1), &a);
    // Index 3 passes a check against the count of 5, but only two nodes are linked, so the walk
    // itself has to stop at the null next pointer.
    list.count = 5;  // a count that claims more than the chain holds
    EXPECT_EQ(list.GetNth(3), nullptr);
}

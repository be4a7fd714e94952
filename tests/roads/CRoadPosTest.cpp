// Road positions: the network form, stepping, Advance, distances and comparisons.

#include <cmath>
#include <cstring>

#include "RoadTestFixture.h"
#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvStore/qvStore.h"

namespace {

// Writes pos into a fresh store and returns only the position's own bytes: the store holds two
// bytes ahead of them, which the copy skips. A refused write shows up as an empty vector, and the
// store's error flag goes to error when the caller passes one.
std::vector<uint8_t> Written(const CRoadPos& pos, bool* error = nullptr) {
    qvStore store;
    store.begin_write(0);
    pos.Write(store);
    if (error) {
        *error = store.has_error() != 0;
    }
    return std::vector<uint8_t>(store.data + 2, store.data + store.size);
}

// Undoes Written by putting two zero bytes where the skipped ones stood, then reading from the
// local buffer. The store works on message without a copy of its own being made here, so message
// has to stay in scope until Read has returned.
CRoadPos ReadBack(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
    std::vector<uint8_t> message = {0, 0};
    message.insert(message.end(), bytes.begin(), bytes.end());
    qvStore store;
    store.set_external_buffer(message.data(), static_cast<int>(message.size()) + 1);
    store.size = static_cast<int32_t>(message.size());
    store.begin_read();
    // Part, segment and t start at values that no test expects back, so a Read that left one of
    // them alone would fail the comparison.
    CRoadPos pos(nullptr, 9, 9, 1, 0.5f);
    const bool read = pos.Read(store);
    if (ok) {
        *ok = read;
    }
    return pos;
}

}  // namespace

using CRoadPosTest = RoadNetworkFixture;

TEST_F(CRoadPosTest, TheNetworkFormIsEightBigEndianBytes) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadPos pos(Road(5), 2, 7, 1, 0.25f);
    const std::vector<uint8_t> bytes = Written(pos);
    // The first two bytes are a 16-bit word with the direction in the top bit and the road id
    // below it, so direction 1 on road 5 gives 0x8005. One byte each follows for part and segment,
    // then t as a big-endian float: 0.25f is 0x3E800000. Direction 0 clears the top bit, which
    // turns the first byte into 0x00.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x05, 0x02, 0x07, 0x3E, 0x80, 0x00, 0x00}));
    bool ok = false;
    const CRoadPos back = ReadBack(bytes, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.road, Road(5));
    EXPECT_EQ(back.part, 2);
    EXPECT_EQ(back.segment, 7);
    EXPECT_EQ(back.direction, 1);
    EXPECT_FLOAT_EQ(back.t, 0.25f);
    EXPECT_EQ(Written(CRoadPos(Road(5), 2, 7, 0, 0.25f))[0], 0x00);
    EXPECT_EQ(ReadBack(Written(CRoadPos(Road(5), 2, 7, 0, 0.25f))).direction, 0);

    // A position without a road is valid in this form: Read returns true and direction comes back
    // as 0. A rejected message also gives a null road, but with false and direction 1.
    const CRoadPos empty = ReadBack(Written(CRoadPos{}), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(empty.road, nullptr);
    EXPECT_EQ(empty.direction, 0);
    EXPECT_EQ(empty.part, 0);
    EXPECT_EQ(empty.segment, 0);
    EXPECT_EQ(empty.t, 0.0f);
}

// Rejection is all or nothing. Even where the id names a real road and only a later field is bad,
// the result has no road, part and segment 0, direction 1 and t 0, and a message is logged.
TEST_F(CRoadPosTest, ReadingWhatNamesNoRoadGivesTheEmptyLikePosition) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    // Part 1 and segment 4 are the first values out of range for road 1, which has one part of
    // four segments. 0x40000000 is the float 2.0. 0x7FC00000 is a NaN, for which every ordered
    // comparison is false, so a bare test for t above 1 would let it through.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"unknown id", {0x80, 99, 0, 0, 0x3E, 0x80, 0, 0}},
        {"part past the road", {0x80, 1, 1, 0, 0, 0, 0, 0}},
        {"segment past the part", {0x80, 1, 0, 4, 0, 0, 0, 0}},
        {"t above 1", {0x80, 1, 0, 0, 0x40, 0, 0, 0}},
        {"t not a number", {0x80, 1, 0, 0, 0x7F, 0xC0, 0, 0}},
        {"cut short", {0x80, 1, 0}},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log(g_gameLibrary);
        // Starts as true, so the false expected below has to come from Read.
        bool ok = true;
        const CRoadPos pos = ReadBack(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(pos.road, nullptr) << c.what;
        EXPECT_EQ(pos.part, 0) << c.what;
        EXPECT_EQ(pos.segment, 0) << c.what;
        EXPECT_EQ(pos.direction, 1) << c.what;
        EXPECT_EQ(pos.t, 0.0f) << c.what;
        EXPECT_TRUE(log.channel.Contains("Road position")) << c.what;
    }
    // The bytes below would be road 1 at the start of its first segment if a network were set, so
    // the null road comes from the missing graph and not from the message.
    CRoadGraph::SetGlobal(nullptr);  // no network at all
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_EQ(ReadBack({0x80, 1, 0, 0, 0, 0, 0, 0}).road, nullptr);
}

// The word leaves 15 bits for the road id, up to 32767, and part and segment have one byte each, 0
// to 255. Anything outside must raise the error flag, because cutting it down would name another
// place: 300 would become segment 44, and 40000 (0x9C40) would set the direction bit and read as
// road 7232.
TEST_F(CRoadPosTest, WhatTheFormCannotHoldSetsTheErrorFlag) {
    ASSERT_TRUE(graph->Create(0, 2, 0, {}));
    CRoad* big = graph->GetRoadByIndex(0);
    const uint32_t id = 40000;
    // Writes the id straight into the road's record, at byte 4, to get a value too large for the
    // form.
    memcpy(big->Writable() + 4, &id, 4);
    ScopedLogCapture log(g_gameLibrary);
    const struct {
        const char* what;
        CRoadPos pos;
    } cases[] = {
        {"road id 40000", CRoadPos(big, 0, 0, 1, 0.5f)},
        {"part 256", CRoadPos(graph->GetRoadByIndex(1), 256, 0, 1, 0.5f)},
        {"segment 300", CRoadPos(graph->GetRoadByIndex(1), 0, 300, 1, 0.5f)},
        {"part -1", CRoadPos(graph->GetRoadByIndex(1), -1, 0, 1, 0.5f)},
    };
    // Gives the second road a small id through the low byte of the same field, so its rows fail on
    // part or segment alone. The positions above hold a pointer to the road, so changing the id
    // after the table is built still reaches them.
    graph->GetRoadByIndex(1)->Writable()[4] = 2;
    for (const auto& c : cases) {
        bool error = false;
        // An error must leave nothing behind: not even the fields that would have fitted are
        // written.
        EXPECT_TRUE(Written(c.pos, &error).empty()) << c.what;
        EXPECT_TRUE(error) << c.what;
    }
    // Starts as true so that a successful write has to be seen to clear it. 255 is the largest
    // part and segment that fit.
    bool error = true;
    EXPECT_EQ(Written(CRoadPos(graph->GetRoadByIndex(1), 255, 255, 1, 0.5f), &error).size(), 8u);
    EXPECT_FALSE(error);
}

TEST_F(CRoadPosTest, StartEndAndStepping) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* bridge = Road(9);  // parts of 2 and 3 segments
    CRoadPos pos;
    // The second argument is the direction of travel. Direction 0 runs against the road, so its
    // end is the road's first segment, and t is 1 there because t grows in the direction of
    // travel.
    pos.SetEnd(bridge, 0);
    EXPECT_EQ(pos.part, 0);
    EXPECT_EQ(pos.segment, 0);
    EXPECT_EQ(pos.t, 1.0f);
    EXPECT_TRUE(pos.IsAtRoadEnd());
    // The start for direction 0 is the far end of the road: the last segment of the last part,
    // with t 0.
    pos.SetStart(bridge, 0);
    EXPECT_EQ(pos.part, 1);
    EXPECT_EQ(pos.segment, 2);
    EXPECT_EQ(pos.t, 0.0f);
    EXPECT_TRUE(pos.IsAtRoadStart());
    pos.SetEnd(bridge, 1);
    EXPECT_EQ(pos.part, 1);
    EXPECT_EQ(pos.segment, 2);
    EXPECT_EQ(pos.t, 1.0f);

    CRoadPos step(bridge, 0, 1, 1, 0.3f);
    EXPECT_TRUE(step.IsOnLastSegmentOfPart());
    // The argument selects stepping back, relative to the position's own direction. Stepping
    // carries over between parts, here from part 0 segment 1 to part 1 segment 0 and back.
    EXPECT_TRUE(step.StepSegment(false));
    EXPECT_EQ(step.part, 1);
    EXPECT_EQ(step.segment, 0);
    EXPECT_TRUE(step.IsOnFirstSegmentOfPart());
    EXPECT_TRUE(step.StepSegment(true));
    EXPECT_EQ(step.part, 0);
    EXPECT_EQ(step.segment, 1);
    CRoadPos against(bridge, 1, 0, 0, 0.3f);
    EXPECT_TRUE(against.StepSegment(false));  // against the road: into part 0's last segment
    EXPECT_EQ(against.part, 0);
    EXPECT_EQ(against.segment, 1);
    EXPECT_FLOAT_EQ(against.t, 0.3f);
    // With no segment left ahead, StepSegment returns false and the segment stays as it was.
    CRoadPos last(bridge, 1, 2, 1, 0.5f);
    EXPECT_FALSE(last.StepSegment(false));
    EXPECT_EQ(last.segment, 2);

    CRoadPos turned(bridge, 0, 0, 1, 0.25f);
    // With true the place on the road is kept, so t is mirrored: 1 - 0.25 = 0.75. With false only
    // the direction changes and t stays 0.75, which is then a different place.
    turned.SetDirection(0, true);
    EXPECT_FLOAT_EQ(turned.t, 0.75f);
    turned.SetDirection(1, false);
    EXPECT_FLOAT_EQ(turned.t, 0.75f);
}

TEST_F(CRoadPosTest, AdvanceMovesAlongTheRoadAndStopsAtItsEnds) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);  // 200 m along +x, four 50 m segments
    // Advance returns whether the whole distance was covered. From t 0.5 of segment 0, at 25 m, 60
    // m leads to 85 m: segment 1, t 35 / 50 = 0.7. Against the road, segment 3 with t 0 lies at
    // 200 m, and 75 m leads to 125 m, halfway through segment 2. Running out of road stops at the
    // end reached and returns false.
    const struct {
        const char* what;
        CRoadPos from;
        float distance;
        bool useData;
        bool covered;
        int32_t segment;
        float t;
    } cases[] = {
        {"a tiny step", CRoadPos(road, 0, 1, 1, 0.5f), 0.0005f, true, true, 1, 0.5f},
        {"a tiny step back", CRoadPos(road, 0, 1, 1, 0.5f), -0.0005f, true, true, 1, 0.5f},
        {"within the segment", CRoadPos(road, 0, 0, 1, 0.5f), 10.0f, true, true, 0, 0.7f},
        {"into the next segment", CRoadPos(road, 0, 0, 1, 0.5f), 60.0f, true, true, 1, 0.7f},
        {"straight-line measure", CRoadPos(road, 0, 0, 1, 0.5f), 60.0f, false, true, 1, 0.7f},
        {"past the end", CRoadPos(road, 0, 0, 1, 0.5f), 500.0f, true, false, 3, 1.0f},
        {"back past the start", CRoadPos(road, 0, 0, 1, 0.2f), -50.0f, true, false, 0, 0.0f},
        {"back one segment", CRoadPos(road, 0, 2, 1, 0.5f), -50.0f, true, true, 1, 0.5f},
        {"against the road", CRoadPos(road, 0, 3, 0, 0.0f), 75.0f, true, true, 2, 0.5f},
    };
    for (const auto& c : cases) {
        CRoadPos pos = c.from;
        EXPECT_EQ(pos.Advance(c.distance, c.useData), c.covered) << c.what;
        EXPECT_EQ(pos.road, road) << c.what;
        EXPECT_EQ(pos.segment, c.segment) << c.what;
        EXPECT_NEAR(pos.t, c.t, 1e-4f) << c.what;
    }
    CRoadPos against(road, 0, 3, 0, 0.0f);
    against.Advance(75.0f, true);
    EXPECT_NEAR(against.GetLanePoint(-1).x, 125.0f, 1e-3f);
    CRoadPos back(road, 0, 1, 1, 0.5f);
    // 75 m less 25 m is 50 m, the knot shared by segments 0 and 1. The position has to stay on
    // segment 1 with t 0 and not move over to segment 0 with t 1.
    EXPECT_TRUE(back.Retreat(25.0f));
    EXPECT_EQ(back.segment, 1);
    EXPECT_NEAR(back.t, 0.0f, 1e-4f);
}

TEST_F(CRoadPosTest, DistancesComeFromTheRoadData) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);
    const CRoadData* data = road->GetData();
    const CRoadPos a(road, 0, 1, 1, 0.5f);  // 75 m from the start
    const CRoadPos b(road, 0, 3, 0, 0.5f);  // 175 m from the start
    // The remaining distance follows each position's own direction: a has 200 - 75 = 125 m ahead,
    // while b heads for the road's start, 175 m away.
    EXPECT_NEAR(a.GetRemainingDistance(data), 125.0f, 1e-3f);
    EXPECT_NEAR(b.GetRemainingDistance(data), 175.0f, 1e-3f);
    // With true the distance is to the end behind the position: the road's start for a, and its
    // far end, 200 - 175 = 25 m away, for b.
    EXPECT_NEAR(a.GetDistanceToRoadEnd(data, true), 75.0f, 1e-3f);
    EXPECT_NEAR(b.GetDistanceToRoadEnd(data, true), 25.0f, 1e-3f);
    EXPECT_NEAR(a.GetDistanceTo(b), 100.0f, 1e-3f);
    // Without data: straight lines from the centre line 0.2 m up.
    EXPECT_NEAR(a.GetDistanceToRoadEnd(nullptr, false), std::sqrt(125.0f * 125.0f + 0.04f), 1e-3f);
}

TEST_F(CRoadPosTest, Comparisons) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);
    // The same place seen from both directions counts as near, since t 0.7 against the road is 1 -
    // 0.7 = 0.3 along it.
    EXPECT_TRUE(CRoadPos(road, 0, 1, 1, 0.3f).IsNear(CRoadPos(road, 0, 1, 0, 0.7f), 1e-5f));
    EXPECT_FALSE(CRoadPos(road, 0, 1, 1, 0.3f).IsNear(CRoadPos(road, 0, 1, 1, 0.7f), 0.1f));
    EXPECT_FALSE(CRoadPos(road, 0, 1, 1, 0.3f).IsNear(CRoadPos(Road(2), 0, 1, 1, 0.3f), 0.1f));
    EXPECT_FALSE(CRoadPos(road, 0, 1, 1, 0.3f).IsNear(CRoadPos{}, 1.0f));
    // The order follows the shared direction of travel, so against the road segment 2 comes before
    // segment 1. Equal positions are not before each other, and positions on different roads or
    // with different directions give false both in doubt and in fact.
    const struct {
        CRoadPos a, b;
        bool before;
    } cases[] = {
        {CRoadPos(road, 0, 1, 1, 0.9f), CRoadPos(road, 0, 2, 1, 0.1f), true},
        {CRoadPos(road, 0, 2, 1, 0.1f), CRoadPos(road, 0, 1, 1, 0.9f), false},
        {CRoadPos(road, 0, 2, 0, 0.1f), CRoadPos(road, 0, 1, 0, 0.9f), true},
        {CRoadPos(road, 0, 1, 1, 0.2f), CRoadPos(road, 0, 1, 1, 0.4f), true},
        {CRoadPos(road, 0, 1, 1, 0.4f), CRoadPos(road, 0, 1, 1, 0.4f), false},
        {CRoadPos(road, 0, 1, 1, 0.2f), CRoadPos(road, 0, 2, 0, 0.4f), false},  // directions differ
        {CRoadPos(road, 0, 1, 1, 0.2f), CRoadPos(Road(2), 0, 0, 1, 0.4f), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.IsBefore(c.b), c.before) << c.a.segment << " " << c.b.segment;
    }
    // Here the direction is passed in and the positions' own directions need not agree. Segment 1
    // comes before segment 2 along the road, but not against it.
    EXPECT_TRUE(CRoadPos(road, 0, 1, 1, 0.2f).IsBeforeInDirection(CRoadPos(road, 0, 2, 0, 0.4f), 1));
    EXPECT_FALSE(CRoadPos(road, 0, 1, 1, 0.2f).IsBeforeInDirection(CRoadPos(road, 0, 2, 0, 0.4f), 0));
}

TEST_F(CRoadPosTest, LerpBetweenPositions) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);
    const CRoadPos same = CRoadPos::Lerp(CRoadPos(road, 0, 1, 1, 0.2f), CRoadPos(road, 0, 1, 1, 0.6f), 0.5f);
    EXPECT_EQ(same.segment, 1);
    EXPECT_NEAR(same.t, 0.4f, 1e-6f);
    // Consecutive segments: a at 0.5 of segment 1, b at 0.5 of segment 2.
    const CRoadPos a(road, 0, 1, 1, 0.5f), b(road, 0, 2, 1, 0.5f);
    // The way from a to b is one segment long in units of t, so 0.75 of it leads from 0.5 to 1.25:
    // segment 2, t 0.25. A factor of 0.25 gives 0.75, still on segment 1.
    const CRoadPos late = CRoadPos::Lerp(a, b, 0.75f);
    EXPECT_EQ(late.segment, 2);
    EXPECT_NEAR(late.t, 0.25f, 1e-6f);
    const CRoadPos early = CRoadPos::Lerp(a, b, 0.25f);
    EXPECT_EQ(early.segment, 1);
    EXPECT_NEAR(early.t, 0.75f, 1e-6f);
    // There is no way to blend across two roads, so the result keeps the road and t of the first
    // position.
    const CRoadPos other = CRoadPos::Lerp(a, CRoadPos(Road(2), 0, 0, 1, 0.5f), 0.5f);
    EXPECT_EQ(other.road, road);
    EXPECT_EQ(other.t, 0.5f);
}

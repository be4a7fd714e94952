// The traffic navigator's frame: its start, the hand-overs of its state holder and the stack of four,
// the urgent brake's way out, and its network stream with the checks of a hostile one.

#include <gtest/gtest.h>

#include <cstring>

#include "TestRoadNetworkInstall.h"
#include "ai/CAiTrafficNavigator.h"
#include "ai/CAiVehicle.h"
#include "qvStore/qvStore.h"

namespace {

// Counts the events the handler hears; optionally chains a request on every enter.
class CountingNavigator : public CAiTrafficNavigator {
public:
    // The request goes out before the base handler runs, so it is made while the holder is still
    // handing over. The next state is on-road unless that is the one being entered, so the chain
    // alternates between two states and never asks for the state it is in.
    bool OnState(int32_t event, int32_t s) override {
        ++events[event];
        lastEntered = event == 1 ? s : lastEntered;
        if (event == 1 && chain) {
            state.Request(s == kAiTrafficOnRoad ? kAiTrafficJunctionApproach : kAiTrafficOnRoad);
        }
        return CAiTrafficNavigator::OnState(event, s);
    }
    // Indexed directly by the event code, which leaves room for codes 0 to 2. The tests take code
    // 1 as the enter.
    int32_t events[3] = {};
    int32_t lastEntered = -1;
    bool chain = false;
};

// The holder is filled with leftovers first: a running state and three stack entries. Start has to
// drop them without sending event 0 or 2, so the old state hears nothing, and then enter the first
// state exactly once, leaving no request open.
TEST(AiTrafficNavigatorTest, StartEndsInNoPlaneWithOneEnter) {
    CountingNavigator nav;
    nav.state.current = kAiTrafficOnRoad;
    nav.state.stackCount = 3;
    nav.Start(nullptr);
    EXPECT_EQ(nav.state.current, kAiTrafficNoPlane);
    EXPECT_EQ(nav.state.stackCount, 0);
    EXPECT_EQ(nav.state.changed, 0);
    EXPECT_EQ(nav.events[1], 1);
    EXPECT_EQ(nav.events[0] + nav.events[2], 0);
    EXPECT_EQ(nav.lastEntered, kAiTrafficNoPlane);
    EXPECT_EQ(nav.followMaxSpeed, 150.0f);
    EXPECT_EQ(nav.blockedSince, -1.0f);
    EXPECT_EQ(nav.path.spanCapacity, kAiSpanCapacity);
    nav.Stop();
}

// A handler that asks for a new state on every enter would keep one dispatch going for ever, so
// Refresh stops after ten hand-overs. The request made during the tenth enter is not lost: it
// stays marked in changed.
TEST(AiTrafficNavigatorTest, AtMostTenHandOversADispatch) {
    CountingNavigator nav;
    nav.Start(nullptr);
    nav.chain = true;
    // Start has already sent one enter, which would make the count eleven. Chaining is switched on
    // after Start for the same reason: its enter must not leave a request behind.
    nav.events[1] = 0;
    nav.state.Request(kAiTrafficOnRoad);
    nav.state.Refresh(0);
    EXPECT_EQ(nav.events[1], 10);
    EXPECT_EQ(nav.events[2], 10);
    EXPECT_EQ(nav.state.changed, 1) << "the eleventh waits for the next frame";
    nav.Stop();
}

// No Refresh runs here, so pushes and pops do nothing but file requests, and current has to be set
// by hand before each push to give the stack four different entries.
TEST(AiTrafficNavigatorTest, TheStackHoldsFour) {
    CAiTrafficNavigator nav;
    nav.Start(nullptr);
    const int32_t pushed[] = {kAiTrafficOnRoad, kAiTrafficJunctionApproach, kAiTrafficOnJunction, kAiTrafficLaneChange};
    for (int32_t s : pushed) {
        nav.state.current = s;
        // The argument is the state asked for; what lands on the stack is the current one, as the
        // pops below show.
        ASSERT_TRUE(nav.PushState(kAiTrafficUrgentBrake));
    }
    EXPECT_EQ(nav.state.stackCount, 4);
    EXPECT_FALSE(nav.PushState(kAiTrafficUrgentBrake)) << "a fifth is refused";
    EXPECT_EQ(nav.state.stackCount, 4);
    // Last in, first out. A pop puts the saved state into pending, so that is the field to look at
    // rather than current.
    for (int32_t i = 3; i >= 0; --i) {
        ASSERT_TRUE(nav.PopState());
        EXPECT_EQ(nav.state.pending, pushed[i]);
    }
    EXPECT_FALSE(nav.PopState());
    nav.Stop();
}

// Going by the rows, a swerve needs obstacle code 3, a traffic car, physics and more than 10 m/s.
// It leaves the stack at 1, so the on-road entry is still there for the swerve to return to. The
// way back at low speed needs code 1 and pops that entry, which leaves 0.
TEST(AiTrafficNavigatorTest, TheUrgentBrakesWayOut) {
    struct Case {
        const char* what;
        float speed;
        int32_t kind;
        bool physical;
        int32_t obstacle;
        int32_t pending;  // -1: nothing asked
        int32_t stack;
    } cases[] = {
        {"a swerve replaces the brake without a push", 20.0f, VEH_TRAFFIC, true, 3, kAiTrafficUrgentTurn, 1},
        {"no swerve for police", 20.0f, VEH_POLICE, true, 3, -1, 1},
        {"no swerve at 10 m/s", 10.0f, VEH_TRAFFIC, true, 3, -1, 1},
        {"no swerve without physics", 20.0f, VEH_TRAFFIC, false, 3, -1, 1},
        {"slow and clear: back to the interrupted state", 1.0f, VEH_TRAFFIC, true, 1, kAiTrafficOnRoad, 0},
        {"slow but still close", 0.5f, VEH_TRAFFIC, true, 2, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAiVehicle vehicle;
        vehicle.speed = c.speed;
        vehicle.kind = c.kind;
        vehicle.locoPid.physical = c.physical ? 1 : 0;
        // The controller is a member of the vehicle itself, not a separate allocation. The pointer
        // is cleared at the end of the pass, so the vehicle's destructor finds none attached.
        vehicle.loco = &vehicle.locoPid;
        CAiTrafficNavigator nav;
        nav.Start(&vehicle);
        nav.state.current = kAiTrafficOnRoad;
        ASSERT_TRUE(nav.PushState(kAiTrafficUrgentBrake));
        // The push merely asks for the brake; this dispatch enters it. Start leaves followMaxSpeed
        // at 150, so the 0 checked below must come from that enter.
        nav.state.Refresh(0);
        ASSERT_EQ(nav.state.current, kAiTrafficUrgentBrake);
        EXPECT_EQ(nav.followMaxSpeed, 0.0f) << "the brake stops the car";
        nav.UpdateUrgentBrake(c.obstacle);
        // The pending field means something only while changed is set, since it may still hold an
        // earlier request. Without a request the comparison uses -1.
        EXPECT_EQ(nav.state.changed ? nav.state.pending : -1, c.pending);
        EXPECT_EQ(nav.state.stackCount, c.stack);
        nav.Stop();
        vehicle.loco = nullptr;
    }
}

// The bytes of the stream after the store's id: the state record comes first.
constexpr int32_t kRecordAt = 2;

// The four lanes get the values 1 to 4, so two fields swapped between writer and reader would
// show. Two stack entries make the state record five bytes long, which the test of a full stream
// relies on.
void Fill(CAiTrafficNavigator& nav) {
    nav.state.current = kAiTrafficJunctionWait;
    nav.state.pending = kAiTrafficOnJunction;
    nav.state.changed = 1;
    nav.state.stackCount = 2;
    nav.state.stack[0] = kAiTrafficOnRoad;
    nav.state.stack[1] = kAiTrafficJunctionApproach;
    nav.currentLane = 1;
    nav.junctionLane = 2;
    nav.exitLane = 3;
    nav.pathLane = 4;
    nav.entryIndex = 1;
    nav.exitIndex = 2;
    nav.timeToCollision = 2.5f;
    nav.waitReason = 5;
    nav.manoeuvring = 1;
    nav.yieldMode = 1;
    nav.yieldChanged = 12.0f;
    nav.targetLane = 1;
    nav.turnCode = 4;
    nav.followMaxSpeed = 8.0f;
    nav.followWeight = 0.5f;
    nav.target = {1.0f, 2.0f, 3.0f, 0.0f};
    nav.targetSpeed = 7.0f;
    nav.speedCoefficient = 1.1f;
    nav.securityCoefficient = 0.3f;
    nav.stop.phase = kAiStopNear;
    nav.stop.remainingDistance = 4.0f;
    nav.stop.brakingDistance = 3.0f;
    nav.backOvertake.active = 1;
    nav.backOvertake.startTime = 9.0f;
    nav.backOvertake.reverseDistance = 6.0f;
}

// Writer and reader must agree on order and size field by field. The exact comparisons of 1.1 and
// 0.3 also demand that floats cross unrounded, and a reader that stops short is caught by
// can_read.
TEST(AiTrafficNavigatorTest, TheStreamReadsBackWhatWasWritten) {
    CAiTrafficNavigator a, b;
    a.Start(nullptr);
    b.Start(nullptr);
    Fill(a);
    qvStore s;
    s.begin_write(1);
    a.Write(&s);
    ASSERT_FALSE(s.has_error());
    s.begin_read();
    b.Read(&s);
    EXPECT_FALSE(s.has_error());
    EXPECT_FALSE(s.can_read()) << "every byte read";
    EXPECT_EQ(b.state.current, kAiTrafficJunctionWait);
    EXPECT_EQ(b.state.pending, kAiTrafficOnJunction);
    EXPECT_EQ(b.state.changed, 1);
    EXPECT_EQ(b.state.stackCount, 2);
    EXPECT_EQ(b.state.stack[1], kAiTrafficJunctionApproach);
    EXPECT_EQ(b.currentLane, 1);
    EXPECT_EQ(b.junctionLane, 2);
    EXPECT_EQ(b.exitLane, 3);
    EXPECT_EQ(b.pathLane, 4);
    EXPECT_EQ(b.entryIndex, 1);
    EXPECT_EQ(b.exitIndex, 2);
    EXPECT_EQ(b.timeToCollision, 2.5f);
    EXPECT_EQ(b.waitReason, 5);
    EXPECT_EQ(b.manoeuvring, 1);
    EXPECT_EQ(b.junctionCheck, 0);
    EXPECT_EQ(b.yieldMode, 1);
    EXPECT_EQ(b.yieldChanged, 12.0f);
    EXPECT_EQ(b.targetLane, 1);
    EXPECT_EQ(b.turnCode, 4);
    EXPECT_EQ(b.followMaxSpeed, 8.0f);
    EXPECT_EQ(b.followWeight, 0.5f);
    EXPECT_EQ(b.target.y, 2.0f);
    EXPECT_EQ(b.target.w, 0.0f);
    EXPECT_EQ(b.targetSpeed, 7.0f);
    EXPECT_EQ(b.speedCoefficient, 1.1f);
    EXPECT_EQ(b.securityCoefficient, 0.3f);
    EXPECT_EQ(b.stop.phase, kAiStopNear);
    EXPECT_EQ(b.stop.brakingDistance, 3.0f);
    EXPECT_EQ(b.backOvertake.active, 1);
    EXPECT_EQ(b.backOvertake.start.w, 1.0f);
    EXPECT_EQ(b.backOvertake.reverseDistance, 6.0f);
    a.Stop();
    b.Stop();
}

// The record takes three bytes plus one for each stack entry, so with Fill's two entries it needs
// five. The first byte holds the state plus one, which leaves zero free to mean that no record
// follows. The limit holds back the record alone: the fields after it are still written and read
// back.
TEST(AiTrafficNavigatorTest, AStateRecordWithoutRoomIsOneZeroByte) {
    CAiTrafficNavigator a, b;
    a.Start(nullptr);
    b.Start(nullptr);
    Fill(a);
    qvStore s;
    s.begin_write(1);
    while (s.size < kAiTrafficStreamBytes - 4) {  // room for 4 bytes: the record needs 5
        s.push_byte(0xEE);
    }
    const int32_t start = s.size;
    a.Write(&s);
    EXPECT_EQ(s.data[start], 0);
    EXPECT_EQ(s.data[start + 1], 0) << "the first leg follows at once (an empty position)";
    // Reading starts where Write began, past the filler bytes, which are no part of the
    // navigator's stream.
    s.set_position(start);
    b.state.current = kAiTrafficOnRoad;  // what the reader's holder is before
    b.Read(&s);
    EXPECT_FALSE(s.has_error());
    EXPECT_EQ(b.state.current, kAiTrafficOnRoad) << "the holder stays as it was";
    EXPECT_EQ(b.state.stackCount, 0);
    EXPECT_EQ(b.turnCode, 4) << "the fields after the record still read";
    a.Stop();
    b.Stop();
}

// A record is the current state plus one, the pending state, a byte whose low seven bits count the
// stack entries, then the entries. For {2, 9, 0x81, 1} that gives state 1 (on-road), a pending
// lane change and one entry, state 1.
TEST(AiTrafficNavigatorTest, AHostileStreamReadsWithinRange) {
    struct Case {
        const char* what;
        uint8_t record[8];
        int32_t recordLength;
        int32_t current, pending, stackCount;
    } cases[] = {
        {"a stack of 127 is refused, its bytes skipped", {6, 1, 127}, 3, kAiTrafficOnRoad, 0, 0},
        {"unknown states read as NO PLANE", {4, 7, 2, 3, 200}, 5, kAiTrafficNoPlane, kAiTrafficNoPlane, 2},
        {"state 255", {0, 20, 0}, 3, kAiTrafficNoPlane, kAiTrafficNoPlane, 0},
        {"a sound record", {2, 9, 0x81, 1}, 4, kAiTrafficOnRoad, kAiTrafficLaneChange, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAiTrafficNavigator a, b;
        a.Start(nullptr);
        b.Start(nullptr);
        Fill(a);
        a.waitReason = 0;
        // With an empty stack the written record is exactly three bytes, so the rest of the body
        // starts at a known place, kRecordAt + 3.
        a.state.stackCount = 0;
        qvStore body;
        body.begin_write(1);
        a.Write(&body);
        // The record replaced by the case's, the rest as written; the stack's bytes of a refused record
        // are skipped.
        qvStore s;
        s.begin_write(1);
        for (int32_t i = 0; i < c.recordLength; ++i) {
            s.push_byte(c.record[i]);
        }
        // The stack holds four. For the row with 127 this sends 127 further bytes, which the
        // reader must step over; if it did not, turnCode and the other fields would be read from
        // the middle of them.
        const bool refused = (c.record[2] & 0x7F) > 4;
        for (int32_t i = 0; refused && i < (c.record[2] & 0x7F); ++i) {
            s.push_byte(kAiTrafficOnRoad);
        }
        for (int32_t i = kRecordAt + 3; i < body.size; ++i) {
            s.push_byte(body.data[i]);
        }
        // A first byte of 0 would be taken as the mark for no record, and the bad pending value 20
        // would never be looked at. The byte is therefore patched once the stream is complete.
        if (c.record[0] == 0) {
            s.data[kRecordAt] = 0xFF;  // state 254: no state
        }
        // This differs from NO PLANE, so a result of NO PLANE must come from the stream. In the
        // refused row it proves the opposite: the record names state 5, yet the holder keeps
        // on-road.
        b.state.current = kAiTrafficOnRoad;
        s.begin_read();
        b.Read(&s);
        EXPECT_FALSE(s.has_error());
        EXPECT_EQ(b.state.current, c.current);
        EXPECT_EQ(b.state.pending, c.pending);
        EXPECT_EQ(b.state.stackCount, c.stackCount);
        for (int32_t i = 0; i < b.state.stackCount; ++i) {
            EXPECT_TRUE(AiTrafficIsState(b.state.stack[i]));
        }
        EXPECT_EQ(b.turnCode, 4) << "the rest of the stream reads in place";
        EXPECT_EQ(b.targetSpeed, 7.0f);
        a.Stop();
        b.Stop();
    }
    // A wait reason outside 0 .. 6 reads as CONTINUE.
    CAiTrafficNavigator a, b;
    a.Start(nullptr);
    b.Start(nullptr);
    a.waitReason = 9;
    qvStore s;
    s.begin_write(1);
    a.Write(&s);
    s.begin_read();
    b.Read(&s);
    EXPECT_EQ(b.waitReason, 0);
    a.Stop();
    b.Stop();
}

}  // namespace

namespace {

// The expected values follow from A = 4 + 6c, T = 0.6 + 2.4c, D1 = A + T * v + 1 and D2 = D1 + 50.
// Inside A the limit is half the speed of the car ahead, up to D2 it is that speed, and beyond it
// 100. The weight is 1 up to D1, then (D2 - gap) / 50: a distance of 40 m at 10 m/s leaves a gap
// of 36 m, and (61 - 36) / 50 = 0.5.
TEST(AiTrafficNavigatorTest, TheFollowingSpeed) {
    // Cars of 4 m, so a centre distance d leaves a gap of d - 4.
    struct Case {
        const char* what;
        // In order: the security coefficient, the distance between the centres, the speed of the
        // car ahead and the distance left to the road's end.
        float c, d, v, roadEnd;
        bool manoeuvring;
        float maxSpeed, weight;
    } cases[] = {
        // c = 0: A = 4 m, T = 0.6 s; at 10 m/s D1 = 11 m, D2 = 61 m.
        {"c 0, inside A", 0.0f, 6.0f, 10.0f, 0.0f, false, 5.0f, 1.0f},
        {"c 0, between A and D1", 0.0f, 14.0f, 10.0f, 0.0f, false, 10.0f, 1.0f},
        {"c 0, half way to D2", 0.0f, 40.0f, 10.0f, 0.0f, false, 10.0f, 0.5f},
        {"c 0, beyond D2", 0.0f, 70.0f, 10.0f, 0.0f, false, 100.0f, 0.0f},
        // c = 1: A = 10 m, T = 3 s; at 10 m/s D1 = 41 m.
        {"c 1, inside A", 1.0f, 9.0f, 10.0f, 0.0f, false, 5.0f, 1.0f},
        {"c 1, before D1", 1.0f, 44.0f, 10.0f, 0.0f, false, 10.0f, 1.0f},
        // A stopped car ahead: 10 + 15c more metres with the road end 100 m away, none at 50 m.
        {"stopped ahead, road end at 100 m, c 0", 0.0f, 17.0f, 0.0f, 100.0f, false, 0.0f, 1.0f},
        {"stopped ahead, road end at 50 m, c 0", 0.0f, 17.0f, 0.0f, 50.0f, false, 0.0f, 0.84f},  // D1 5 m, D2 55 m
        {"stopped ahead, road end at 100 m, c 1", 1.0f, 38.0f, 0.0f, 100.0f, false, 0.0f, 1.0f},
        {"stopped ahead, manoeuvring: no queueing gap", 0.0f, 17.0f, 0.0f, 100.0f, true, 0.0f, 0.84f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAiTrafficNavigator nav;
        nav.securityCoefficient = k.c;
        nav.distanceToRoadEnd = k.roadEnd;
        nav.manoeuvring = k.manoeuvring ? 1 : 0;
        // Starting from -1, which no row expects, makes an output that was never written fail the
        // check.
        float maxSpeed = -1.0f, weight = -1.0f;
        nav.FollowBehind(true, k.d, k.v, 4.0f, 4.0f, 0.0f, &maxSpeed, &weight);
        EXPECT_NEAR(maxSpeed, k.maxSpeed, 1e-4f);
        EXPECT_NEAR(weight, k.weight, 1e-4f);
    }
    CAiTrafficNavigator nav;
    float maxSpeed = 0.0f, weight = 0.0f;
    nav.FollowBehind(false, 0.0f, 0.0f, 4.0f, 4.0f, 0.0f, &maxSpeed, &weight);
    EXPECT_EQ(maxSpeed, 100.0f) << "nothing ahead";
    EXPECT_EQ(weight, 1.0f);
    // A full stop starts "blocked since" and keeps it; moving again clears it.
    EXPECT_TRUE(nav.StoreFollowSpeed(0.0f, 1.0f, 12.0f));
    // A full stop means speed 0 at weight 1. The second call keeps the time of the first, 12, so
    // the length of the blockage can be measured. The third still passes speed 0; its weight of
    // 0.5 is what ends the stop.
    EXPECT_TRUE(nav.StoreFollowSpeed(0.0f, 1.0f, 13.0f));
    EXPECT_EQ(nav.blockedSince, 12.0f);
    EXPECT_FALSE(nav.StoreFollowSpeed(0.0f, 0.5f, 14.0f));
    EXPECT_EQ(nav.blockedSince, -1.0f);
}

}  // namespace

namespace {

class AiTrafficLaneOffsetTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override { Install(); }
    void TearDown() override { Remove(); }
};

// Offsets are fractions of half the road's width, so a 3.5 m lane on a half of 5 m is 0.7 wide and
// its centre lies at 0.35. Keeping 0.22 from the sides leaves 0.22 to 0.48 forwards (0.7 - 0.22 =
// 0.48), and the same with a minus sign backwards.
TEST_F(AiTrafficLaneOffsetTest, InsideTheLaneByPreference) {
    // Road 1's cross-section is 10 m wide with lanes of 3.5 m on each side of the centre line: lane 0
    // forwards spans [0, 0.7], backwards [-0.7, 0]; a car without a car state is 2 m wide, so it keeps
    // (1 + 0.1) / 5 = 0.22 from the lane's sides.
    struct Case {
        const char* what;
        int32_t direction, lane;
        // 1 asks for the right-hand side as seen in the direction of travel, 0 for the centre and
        // -1 for the other side. -2 leaves the choice to the navigator, which takes the edge while
        // yielding and the centre otherwise.
        float preference;
        bool yielding;
        float offset;
    } cases[] = {
        {"forwards, the centre", 1, 0, 0.0f, false, 0.35f},
        {"forwards, the right-hand side", 1, 0, 1.0f, false, 0.48f},
        {"forwards, the other side", 1, 0, -1.0f, false, 0.22f},
        {"backwards, the centre", 0, 0, 0.0f, false, -0.35f},
        {"backwards, the right-hand side", 0, 0, 1.0f, false, -0.48f},
        {"the navigator's own: centre", 1, 0, -2.0f, false, 0.35f},
        {"the navigator's own while yielding: edge", 1, 0, -2.0f, true, 0.48f},
        {"a lane the road lacks", 1, 5, 0.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRoadPos p;
        CRoad::UToSegmentPos(graph->GetRoad(1)->GetData(), 0.5f, &p);
        // The direction decides which half of the road lane 0 lies on, and with it the sign of the
        // offset. It is set after the position has been filled in.
        p.SetDirection(c.direction, true);
        CAiTrafficNavigator nav;
        nav.yieldMode = c.yielding ? 1 : 0;
        EXPECT_NEAR(nav.GetLaneOffset(p, c.lane, c.preference), c.offset, 1e-5f);
    }
}

}  // namespace

// A traffic car (behaviour 2, traffic plan, traffic navigator) on the road writer's test network, moved
// each frame where its navigator aims at the speed it asks: road 4 runs east from the T junction 3 at
// (300, 200) to the four-way junction 5 at (500, 200), one lane each way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AiScriptedCar.h"
#include "TestRoadNetworkInstall.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiRoadObjects.h"
#include "ai/AiServiceParts.h"
#include "ai/CAiTrafficNavigator.h"
#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

constexpr float kDt = 0.1f;
constexpr float kTopSpeed = 15.0f;  // m/s: the scripted car goes no faster
constexpr int32_t kRoad = 4;
constexpr int32_t kOtherSlot = 17;
constexpr int32_t kThirdSlot = 18;
constexpr float kCarLength = 4.5f;

class AiTrafficDriveTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();
        GetCarStateService().publishedPlayer = nullptr;  // no player car until a test places one
        Install();
        GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
        SetBox(scripted.car);
    }
    void TearDown() override {
        ai.Release();
        GetCarStateService().publishedPlayer = nullptr;
        for (const int32_t slot : {kOtherSlot, kThirdSlot}) {
            CarState& car = GetCarStateService().GetCarState(slot);
            if (car.localisation.flags != 0) {
                GetAIService().roadObjects.Detach(car);
            }
            GetCarStateService().inUse[slot] = 0;
            car.Reset();
        }
        GetAIService().roadObjects.Term();
        GameObjectDico::Get().ResetCounters();
        Remove();
    }
    static void SetBox(CarState& car) {
        car.motion.box[0] = 1.8f;
        car.motion.box[1] = 1.5f;
        car.motion.box[2] = 4.5f;
    }
    // The road position at metres from the road's start, driving toward its end.
    CRoadPos At(float metres) const {
        CRoadPos p;
        CRoad* road = graph->GetRoad(roadId);
        CRoad::UToSegmentPos(road->GetData(), metres / road->GetData()->GetTotalLength(), &p);
        p.SetDirection(1, true);
        return p;
    }
    float RoadLength() const { return graph->GetRoad(roadId)->GetData()->GetTotalLength(); }
    // The car's span on road 4 as the localisation gives it: its centre at metres from the road's start,
    // inside the lane's band (lane 1 is the westbound one), moving east at speed.
    void Localise(CarState& car, float metres, int32_t lane, float speed) const {
        float v0 = 0.0f, v1 = 0.0f;
        At(metres).GetLaneEdgesV(lane, &v0, &v1);
        CarLocalisation& l = car.localisation;
        l.flags = kCarLocalisationOnRoad | kCarLocalisationDirectionBit;
        l.road = roadId;
        l.along[0] = (metres - 0.5f * kCarLength) / RoadLength();
        l.along[1] = (metres + 0.5f * kCarLength) / RoadLength();
        l.lateral[0] = std::min(v0, v1) + 0.05f;
        l.lateral[1] = std::max(v0, v1) - 0.05f;
        l.alongSpeed = speed;
    }
    // A car of a slot standing (or driving east at speed) on road 4, found by the road's queries, its
    // matrix on the lane's line facing east.
    CarState& RoadCar(int32_t slot, float metres, int32_t lane, float speed) {
        CarState& car = GetCarStateService().GetCarState(slot);
        SetBox(car);
        Localise(car, metres, lane, speed);
        const qvMathVec at = At(metres).GetLanePoint(lane);
        car.motion.matrices[1] = scripted.car.motion.matrices[1];
        car.motion.matrices[1].row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        car.motion.matrices[1].row[2] = {1.0f, 0.0f, 0.0f, 0.0f};
        car.motion.matrices[1].row[3] = {at.x, 0.0f, at.z, 1.0f};
        car.phys.motionLinearVelocity = {speed, 0.0f, 0.0f, 0.0f};
        GetCarStateService().inUse[slot] = 1;
        GetAIService().roadObjects.Attach(car);
        return car;
    }
    // A car of the other slot standing in the eastbound lane at metres from the road's start, facing
    // along it; answers the lane point it stands on.
    qvMathVec StandCarInLane(float metres) {
        CarState& other = GetCarStateService().GetCarState(kOtherSlot);
        SetBox(other);
        const qvMathVec lane = At(metres).GetLanePoint(0);
        other.motion.matrices[1] = scripted.car.motion.matrices[1];
        other.motion.matrices[1].row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        other.motion.matrices[1].row[2] = {1.0f, 0.0f, 0.0f, 0.0f};
        other.motion.matrices[1].row[3] = {lane.x, 0.0f, lane.z, 1.0f};
        GetCarStateService().inUse[kOtherSlot] = 1;
        return lane;
    }
    // The centre of the eastbound lane at x.
    static float LaneZ(const CRoadPos& p) { return p.GetLanePoint(0).z; }
    void Start(float metres, int32_t loco = kAiLocoNone) {
        const CRoadPos p = At(metres);
        const qvMathVec lane = p.GetLanePoint(0);
        scripted.Place(lane.x, lane.z, 0.0f, 1.5707963f);
        ai.Init(VEH_TRAFFIC, &scripted.car, &p, 0, 2, 0, kAiNaviTraffic, loco, false);
        ai.SetMatrix(AiCarWorldMatrix(scripted.car));
    }
    // The car at `metres`, driven through the physics, stopped `ahead` metres behind another car in its lane and
    // blocked for `blockedFor` seconds at t = 100 s; ON ROAD then decides whether to back out of the queue.
    void StartBlockedBehindACar(float metres, float ahead, float blockedFor) {
        Start(metres, kAiLocoPidValue);
        scripted.vehicle.reverseAllowed = 0;
        Localise(scripted.car, metres, 0, 0.0f);
        RoadCar(kOtherSlot, metres + kCarLength + ahead, 0, 0.0f);
        now = 100.0f;
        g_aiTestNow = now;
        ai.naviTraffic.blockedSince = now - blockedFor;
        ai.naviTraffic.state.Refresh(0);
    }
    // One frame: the vehicle's update, then the car moved toward the target at the target's speed.
    void Frame() {
        now += kDt;
        g_aiTestNow = now;
        ai.Update(kDt, now);
        qvMathVec direction;
        float speed = 0.0f;
        ai.naviTraffic.GetTarget(direction, speed);
        speed = std::clamp(speed, 0.0f, kTopSpeed);
        const float length = std::hypot(direction.x, direction.z);
        const qvMathVec& p = scripted.car.motion.matrices[1].row[3];
        if (length > 0.0f && !ai.stopped) {
            scripted.Place(p.x + direction.x / length * speed * kDt, p.z + direction.z / length * speed * kDt, speed,
                           std::atan2(direction.x, direction.z));
        } else {
            scripted.Place(p.x, p.z, 0.0f, std::atan2(scripted.car.motion.matrices[1].row[2].x,
                                                       scripted.car.motion.matrices[1].row[2].z));
        }
        scripted.car.phys.motionLinearVelocity = {direction.x / std::max(length, 1e-3f) * scripted.car.motion.speed,
                                                  0.0f,
                                                  direction.z / std::max(length, 1e-3f) * scripted.car.motion.speed,
                                                  0.0f};
        ai.SetMatrix(AiCarWorldMatrix(scripted.car));
        ai.speed = ai.smoothedSpeed = scripted.car.motion.speed;
    }
    float X() const { return scripted.car.motion.matrices[1].row[3].x; }
    float Z() const { return scripted.car.motion.matrices[1].row[3].z; }

    int32_t roadId = kRoad;  // the road the positions and spans are on
    qvMemHeap heap;
    ScriptedCar scripted;
    CAiVehicle ai;
    float now = 0.0f;
};

TEST_F(AiTrafficDriveTest, TheCarDrivesItsLaneAndCrossesTheJunction) {
    Start(20.0f);
    ASSERT_EQ(ai.navigator, &ai.naviTraffic);
    const CAiTrafficNavigator& nav = ai.naviTraffic;
    EXPECT_EQ(nav.state.current, kAiTrafficOnRoad) << "the plan's legs start the path";
    EXPECT_GT(nav.path.GetCount(), 0);
    EXPECT_EQ(nav.legTo.road, graph->GetRoad(kRoad));
    ASSERT_NE(nav.nextJunction, nullptr);
    EXPECT_EQ(nav.nextJunction->GetId(), 5);
    const float laneZ = LaneZ(At(100.0f));
    float laneError = 0.0f, fastest = 0.0f;
    bool junction = false;
    int32_t frames = 0;
    while (X() < 520.0f && std::fabs(Z() - 200.0f) < 20.0f && frames++ < 600) {
        Frame();
        if (X() > 320.0f && X() < 470.0f) {
            laneError = std::max(laneError, std::fabs(Z() - laneZ));
            fastest = std::max(fastest, ai.speed);
        }
        junction = junction || nav.state.current == kAiTrafficOnJunction;
        ASSERT_FALSE(ai.removalScheduled) << ai.removalReason;
    }
    EXPECT_LT(frames, 600) << "the car left road 4 beyond the junction";
    EXPECT_LT(laneError, 0.5f) << "in its lane";
    EXPECT_GT(fastest, 5.0f);
    EXPECT_TRUE(junction) << "the junction crossed in its state";
    EXPECT_NE(nav.legFrom.road, graph->GetRoad(kRoad)) << "the leg advanced past the junction";
}

// A car standing in the lane 80 m ahead: the follower comes to rest behind it, at least the standing
// gap A of its security coefficient away, the following limit a stop.
TEST_F(AiTrafficDriveTest, TheCarStopsBehindAStandingCar) {
    const qvMathVec lane = StandCarInLane(100.0f);
    Start(20.0f);
    const CAiTrafficNavigator& nav = ai.naviTraffic;
    for (int32_t i = 0; i < 400; ++i) {
        Frame();
    }
    const float c = nav.securityCoefficient;
    const float a = (1.0f - c) * 4.0f + c * 10.0f;
    const float gap = lane.x - X() - 4.5f;
    EXPECT_LT(ai.speed, 0.1f) << "stopped";
    EXPECT_GE(gap, a - 0.5f) << "the standing gap kept";
    EXPECT_LT(gap, a + 10.0f + 15.0f * c + 3.0f) << "not far short of it";
    EXPECT_EQ(nav.followMaxSpeed, 0.0f);
    EXPECT_GT(nav.followWeight, 0.95f);
}

// A car stands in the lane 80 m ahead: the follower, wanting to go faster, changes into the other lane
// (the oncoming one: the road has one lane each way) with the road clear, passes it and goes back.
TEST_F(AiTrafficDriveTest, TheCarPassesAStandingCarThroughTheOtherLane) {
    const qvMathVec lane = StandCarInLane(100.0f);
    RoadCar(kOtherSlot, 100.0f, 0, 0.0f);
    Start(20.0f);
    const CAiTrafficNavigator& nav = ai.naviTraffic;
    bool changed = false;
    float closest = 1e9f;
    for (int32_t i = 0; i < 200 && X() < lane.x + 20.0f; ++i) {
        Frame();
        changed = changed || nav.state.current == kAiTrafficLaneChange;
        closest = std::min(closest, std::hypot(X() - lane.x, Z() - lane.z));
    }
    EXPECT_TRUE(changed) << "a lane change";
    EXPECT_GT(X(), lane.x + 10.0f) << "past the standing car";
    EXPECT_GT(closest, 2.5f) << "beside it, a lane apart";
}

// A lane change ends before the stop line, with room after it to stop there when the car may have to
// wait: the roads run on to the junction's centre, and a change reaching past the line left the car
// crossing the junction without stopping at its stop sign.
TEST_F(AiTrafficDriveTest, ALaneChangeEndsWithRoomToStopBeforeTheJunction) {
    Start(20.0f);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    const float length = 60.0f;
    // The stop line: half the car and the set-back before the road's end.
    const float line = 0.5f * 4.5f + CAiTrafficNavigator::GetSetBack(At(100.0f));
    struct Case {
        float beforeLine;  // metres the change would end before the stop line
        uint8_t check;     // the car may have to wait at the junction
        float speed;
        bool allowed;
    } cases[] = {
        {0.5f, 0, 10.0f, false},  // past the line but short of the road's end
        {5.0f, 0, 10.0f, true},
        {5.0f, 1, 16.0f, false},  // no room left to stop from 16 m/s
        {60.0f, 1, 16.0f, true},
    };
    for (const Case& c : cases) {
        nav.distanceToRoadEnd = line + c.beforeLine + length;
        nav.junctionCheck = c.check;
        ai.speed = c.speed;
        EXPECT_EQ(nav.EndsBeforeJunction(length), c.allowed) << c.beforeLine << " m, check " << int(c.check);
    }
}

TEST(AiTrafficLaneChange, LengthsAndMeetings) {
    struct Length {
        float speed, metres;
    } lengths[] = {{0.0f, 10.0f}, {1.0f, 10.0f}, {25.5f, 105.0f}, {50.0f, 200.0f}, {80.0f, 200.0f}};
    for (const Length& c : lengths) {
        EXPECT_NEAR(CAiTrafficNavigator::GetLaneChangeLength(c.speed), c.metres, 0.01f) << c.speed;
    }
    struct Meet {
        float p, q, t0, t1, r, vq, vp;
        bool meet;
    } meets[] = {
        {0.0f, 0.5f, 0.0f, 5.0f, 1.0f, 3.0f, 3.0f, true},     // side by side at one speed
        {0.0f, 5.0f, 0.0f, 5.0f, 1.0f, 3.0f, 3.0f, false},    // apart at one speed
        {0.0f, 20.0f, 0.0f, 1.0f, 1.0f, 0.0f, 10.0f, false},  // closing, within 1 m from 1.9 s on
        {0.0f, 20.0f, 0.0f, 3.0f, 1.0f, 0.0f, 10.0f, true},
        {0.0f, -20.0f, 0.0f, 30.0f, 1.0f, 0.0f, 10.0f, false},  // moving away
    };
    for (const Meet& c : meets) {
        EXPECT_EQ(CAiTrafficNavigator::IntervalsMeet(c.p, c.q, c.t0, c.t1, c.r, c.vq, c.vp), c.meet)
            << c.q << " " << c.t1;
    }
}

// With no car around, a lane change needs 10 m of road behind the car and its length and 1 m ahead.
TEST_F(AiTrafficDriveTest, AnEmptyRoadsGapNeedsRoomBehindAndAhead) {
    Start(20.0f);
    const float length = graph->GetRoad(kRoad)->GetData()->GetTotalLength();
    CarLocalisation& l = scripted.car.localisation;
    struct Case {
        float rear;  // metres from the road's start
        float change;
        bool safe;
    } cases[] = {{9.0f, 20.0f, false}, {11.0f, 20.0f, true}, {length - 4.5f - 21.5f, 20.0f, true},
                 {length - 4.5f - 20.5f, 20.0f, false}};
    for (const Case& c : cases) {
        l.flags = kCarLocalisationOnRoad | kCarLocalisationDirectionBit;
        l.road = kRoad;
        l.along[0] = c.rear / length;
        l.along[1] = (c.rear + 4.5f) / length;
        l.lateral[0] = 0.05f;
        l.lateral[1] = 0.4f;
        l.alongSpeed = 10.0f;
        EXPECT_EQ(ai.naviTraffic.IsLaneChangeSafe(0, 1, c.change), c.safe) << c.rear;
    }
}

}  // namespace

// Backing out of a queue after 5 s blocked: the car ahead and the lanes around decide whether and how.
// The car stands at 60 m in the eastbound lane; the road has one lane each way, so the lane to pass
// in is the oncoming one.
TEST_F(AiTrafficDriveTest, ABlockedCarBacksOutOfTheQueueThroughAFreeLane) {
    struct Case {
        const char* name;
        float blocked;     // seconds
        float ahead;       // metres between the car's front and the next car's rear; 0: none
        float behind;      // the same behind the car; 0: none
        float oncoming;    // a car in the oncoming lane at these metres from the road's start; 0: none
        bool starts;
        float reverse;
    } cases[] = {
        {"not yet 5 s", 4.9f, 8.0f, 0.0f, 0.0f, false, 0.0f},
        {"room ahead to pull out", 6.0f, 8.0f, 0.0f, 0.0f, true, 0.0f},
        {"too close to pull out: reverses first", 6.0f, 2.0f, 0.0f, 0.0f, true, kCarLength - 2.0f},
        {"a car close behind: no room to reverse", 6.0f, 2.0f, 2.0f, 0.0f, false, 0.0f},
        {"a car close behind, room ahead", 6.0f, 8.0f, 2.0f, 0.0f, true, 0.0f},
        {"the oncoming lane taken", 6.0f, 8.0f, 0.0f, 82.0f, false, 0.0f},
        {"the oncoming lane taken beyond the pass", 6.0f, 8.0f, 0.0f, 92.0f, true, 0.0f},
        {"no queue", 6.0f, 0.0f, 0.0f, 0.0f, false, 0.0f},
    };
    constexpr float kAt = 60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(kAt);
        CAiTrafficNavigator& nav = ai.naviTraffic;
        Localise(scripted.car, kAt, 0, 0.0f);
        if (c.ahead > 0.0f) {
            RoadCar(kOtherSlot, kAt + kCarLength + c.ahead, 0, 0.0f);
        }
        if (c.behind > 0.0f) {
            RoadCar(kThirdSlot, kAt - kCarLength - c.behind, 0, 0.0f);
        } else if (c.oncoming > 0.0f) {
            RoadCar(kThirdSlot, c.oncoming, 1, 0.0f);
        }
        now = 100.0f;
        g_aiTestNow = now;
        nav.distanceToRoadEnd = RoadLength() - kAt;
        nav.blockedSince = now - c.blocked;
        EXPECT_EQ(nav.DecideBackOvertake(), c.starts);
        EXPECT_EQ(nav.backOvertake.active, c.starts ? 1 : 0);
        if (c.starts) {
            EXPECT_EQ(nav.targetLane, 1) << "the oncoming lane";
            EXPECT_NEAR(nav.backOvertake.reverseDistance, c.reverse, 0.01f);
            EXPECT_NEAR(nav.backOvertake.overtakeDistance, 2.0f * kCarLength, 0.01f);
            EXPECT_FLOAT_EQ(nav.backOvertake.startTime, now);
        } else if (c.blocked >= 5.0f) {
            EXPECT_LE(nav.blockedSince, now - c.blocked) << "the test comes back a moment later";
            EXPECT_GT(nav.blockedSince, now - c.blocked - 1.0f);
        } else {
            EXPECT_FLOAT_EQ(nav.blockedSince, now - c.blocked);
        }
        TearDown();
        SetUp();
    }
}

// The queue ahead: cars each within 20 m of the one before; the first farther away ends it.
TEST_F(AiTrafficDriveTest, TheQueueEndsWhereTheGapBetweenTwoCarsPasses20Metres) {
    Start(20.0f);
    RoadCar(kOtherSlot, 40.0f, 0, 0.0f);
    RoadCar(kThirdSlot, 40.0f + kCarLength + 19.0f, 0, 0.0f);  // 19 m behind the first: in the queue
    const float r = RoadLength();
    float distance = 0.0f, end = 0.0f, gap = 0.0f;
    ASSERT_TRUE(ai.naviTraffic.FindQueueEnd(At(20.0f), 0, &distance, &end, &gap));
    EXPECT_NEAR(distance, 40.0f + kCarLength + 19.0f + 0.5f * kCarLength - 20.0f, 0.05f);
    EXPECT_NEAR(gap, 1.0f, 1e-4f) << "no car after the queue: the gap runs to the road's end";
    GetAIService().roadObjects.Detach(GetCarStateService().GetCarState(kThirdSlot));
    Localise(GetCarStateService().GetCarState(kThirdSlot), 40.0f + kCarLength + 21.0f, 0, 0.0f);
    GetAIService().roadObjects.Attach(GetCarStateService().GetCarState(kThirdSlot));
    ASSERT_TRUE(ai.naviTraffic.FindQueueEnd(At(20.0f), 0, &distance, &end, &gap));
    EXPECT_NEAR(distance, 40.0f + 0.5f * kCarLength - 20.0f, 0.05f) << "21 m on: another queue";
    EXPECT_NEAR(end * r, 40.0f + 0.5f * kCarLength, 0.05f);
    EXPECT_NEAR(gap * r, 40.0f + kCarLength + 21.0f - 0.5f * kCarLength, 0.05f);
    EXPECT_FALSE(ai.naviTraffic.FindQueueEnd(At(20.0f), 1, &distance, &end, &gap)) << "the other lane is empty";
    EXPECT_NEAR(distance, r - 20.0f, 0.05f) << "then the road's end";
}

// The manoeuvre itself: the car waits a moment (the reverse permission given), backs up on the brake
// until it can stop within the reverse distance, stops on the throttle, drives the path into the other
// lane and, in it, goes back to the state it came from with the permission taken back.
TEST_F(AiTrafficDriveTest, TheBackOvertakeReversesStopsAndPassesInTheOtherLane) {
    constexpr float kAt = 40.0f;  // more than 150 m before the junction
    struct Case {
        float ahead;
        bool reverses;
    } cases[] = {{2.0f, true}, {8.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        StartBlockedBehindACar(kAt, c.ahead, 6.0f);
        CAiTrafficNavigator& nav = ai.naviTraffic;
        ASSERT_NE(ai.loco, nullptr);
        const auto step = [&](float dt) {
            now += dt;
            g_aiTestNow = now;
            nav.state.Refresh(0);
        };
        ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake1);
        EXPECT_EQ(nav.state.stackCount, 1);
        EXPECT_EQ(scripted.vehicle.reverseAllowed, 1) << "the brake may reverse the car";
        EXPECT_EQ(ai.loco->followNavigation.load(), 0);
        step(0.05f);
        EXPECT_EQ(nav.state.current, kAiTrafficBackOvertake1) << "held a tenth of a second";
        step(0.1f);
        if (c.reverses) {
            ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake2);
            EXPECT_FLOAT_EQ(ai.loco->command.Get().brake, 1.0f) << "backing up on the brake";
            now += 2.0f;  // 8 s since the car stopped behind the queue
            ai.behavior->Update(kDt, now);
            EXPECT_EQ(ai.halted, 0) << "a car backing out of its queue is not blocked";
            const qvMathVec p = scripted.car.motion.matrices[1].row[3];
            scripted.Place(p.x - 0.2f, p.z, -2.0f, 1.5707963f);
            ai.SetMatrix(AiCarWorldMatrix(scripted.car));
            ai.speed = -2.0f;
            step(0.1f);
            EXPECT_EQ(nav.state.current, kAiTrafficBackOvertake2) << "less than a tenth of the way";
            scripted.Place(p.x - c.ahead - 0.2f, p.z, -2.0f, 1.5707963f);
            ai.SetMatrix(AiCarWorldMatrix(scripted.car));
            step(0.1f);
            ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake3) << "close enough to stop in what is left";
            EXPECT_FLOAT_EQ(ai.loco->command.Get().throttle, 1.0f);
            step(0.1f);
            EXPECT_EQ(nav.state.current, kAiTrafficBackOvertake3) << "still rolling back";
            ai.speed = 0.0f;
            step(0.1f);
        }
        ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake4);
        EXPECT_EQ(ai.loco->followNavigation.load(), 1) << "the path drives again";
        EXPECT_EQ(nav.manoeuvring, 1);
        EXPECT_EQ(nav.pathLane, 1);
        EXPECT_EQ(scripted.vehicle.reverseAllowed, 1);
        // The car in the other lane: the manoeuvre is over.
        Localise(scripted.car, kAt + 10.0f, 1, 8.0f);
        step(0.1f);
        EXPECT_EQ(nav.state.current, kAiTrafficOnRoad);
        EXPECT_EQ(nav.state.stackCount, 0);
        EXPECT_EQ(nav.manoeuvring, 0);
        EXPECT_EQ(nav.backOvertake.active, 0);
        EXPECT_EQ(scripted.vehicle.reverseAllowed, 0) << "the permission taken back";
        TearDown();
        SetUp();
    }
}

// A reverse cut short: the car stops on the throttle, goes back to the state it came from and the
// brake no longer reverses it.
TEST_F(AiTrafficDriveTest, ACancelledBackOvertakeStopsAndGivesBackTheReversePermission) {
    constexpr float kAt = 40.0f;  // more than 150 m before the junction
    StartBlockedBehindACar(kAt, 2.0f, 6.0f);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake1);
    nav.state.Request(kAiTrafficBackOvertakeCancel);
    ai.speed = -1.5f;
    nav.state.Refresh(0);
    EXPECT_EQ(nav.state.current, kAiTrafficBackOvertakeCancel);
    EXPECT_FLOAT_EQ(ai.loco->command.Get().throttle, 1.0f);
    EXPECT_EQ(ai.loco->followNavigation.load(), 0);
    nav.state.Refresh(0);
    EXPECT_EQ(nav.state.current, kAiTrafficBackOvertakeCancel) << "still rolling back";
    ai.speed = 0.0f;
    nav.state.Refresh(0);
    EXPECT_EQ(nav.state.current, kAiTrafficOnRoad);
    EXPECT_EQ(scripted.vehicle.reverseAllowed, 0);
    EXPECT_EQ(ai.loco->followNavigation.load(), 1);
}

// A car the physics does not drive cannot back up on the brake: its reverse is cancelled and, still
// blocked, the traffic behaviour halts it.
TEST_F(AiTrafficDriveTest, ACarThatCannotReverseCancelsAndStaysBlocked) {
    constexpr float kAt = 40.0f;
    StartBlockedBehindACar(kAt, 2.0f, 5.9f);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    ASSERT_EQ(nav.state.current, kAiTrafficBackOvertake1);
    ai.loco->SetPhysical(false, false);
    ASSERT_FALSE(ai.loco->IsPhysical());
    g_aiTestNow = now += 0.2f;
    nav.state.Refresh(0);  // the hold is over: reverse
    nav.state.Refresh(0);  // which the car cannot
    EXPECT_EQ(nav.state.current, kAiTrafficBackOvertakeCancel);
    nav.state.Refresh(0);
    EXPECT_EQ(nav.state.current, kAiTrafficOnRoad);
    EXPECT_EQ(nav.backOvertake.active, 0);
    EXPECT_EQ(scripted.vehicle.reverseAllowed, 0);
    ai.behavior->Update(kDt, now);
    EXPECT_EQ(ai.halted, 1) << "blocked for 6.1 s";
}

// Every 5 s at most, the car moves to its lane's edge for a police car chasing up behind it, not for
// one already within 25 m, nor for one driving away, patrolling, or behind the player the chase is for.
TEST_F(AiTrafficDriveTest, TheCarGivesWayToAPursuingPoliceCarComingUpBehind) {
    constexpr float kAt = 100.0f;
    struct Case {
        const char* name;
        float police;     // metres from the road's start
        float speed;      // its speed east
        int32_t state;    // its behaviour's state
        float player;     // the player's car at these metres; 0: none on the road
        bool yields;
    } cases[] = {
        {"coming up behind", 40.0f, 20.0f, 4, 0.0f, true},
        {"coming up, aggressive", 40.0f, 20.0f, 5, 0.0f, true},
        {"coming toward it in front", 160.0f, -20.0f, 4, 0.0f, true},
        {"already within 25 m", 80.0f, 20.0f, 4, 0.0f, false},
        {"driving away", 40.0f, -20.0f, 4, 0.0f, false},
        {"patrolling", 40.0f, 20.0f, 2, 0.0f, false},
        {"chasing the player ahead of this car", 40.0f, 20.0f, 4, 150.0f, true},
        {"chasing the player between them", 40.0f, 20.0f, 4, 70.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(kAt);
        CAiTrafficNavigator& nav = ai.naviTraffic;
        Localise(scripted.car, kAt, 0, 10.0f);
        ai.speed = 10.0f;
        CAiVehicle police;
        police.behavior = &police.behaviorPolice;
        police.behaviorPolice.state.current = c.state;
        CarState& policeCar = RoadCar(kOtherSlot, c.police, 0, c.speed);
        policeCar.aiVehicle = &police;
        if (c.player > 0.0f) {
            GetCarStateService().publishedPlayer = &RoadCar(kThirdSlot, c.player, 0, 15.0f);
        }
        now = 50.0f;
        g_aiTestNow = now;
        const int32_t spans = nav.path.GetSpanCount();
        EXPECT_EQ(nav.UpdateYieldToPolice(), c.yields ? 1 : 0);
        if (c.yields) {
            EXPECT_FLOAT_EQ(nav.yieldChanged, now);
            EXPECT_EQ(nav.path.GetSpanCount(), 1) << "the path shifted toward the edge";
            EXPECT_NEAR(nav.pathEnd.GetDistanceToRoadEnd(nullptr, false),
                        nav.path.Record(0).roadPos.GetDistanceToRoadEnd(nullptr, false) - 10.0f, 0.5f)
                << "over 10 m at 10 m/s";
            const float edge = nav.GetLaneOffset(At(kAt), 0, 1.0f), centre = nav.GetLaneOffset(At(kAt), 0, 0.0f);
            EXPECT_NEAR(nav.GetLaneOffset(At(kAt), 0, -2.0f), edge, 1e-5f) << "lanes are driven at their edge";
            EXPECT_NE(edge, centre);
        } else {
            EXPECT_FLOAT_EQ(nav.yieldChanged, -1.0f);
            EXPECT_EQ(nav.path.GetSpanCount(), spans) << "the path untouched";
        }
        policeCar.aiVehicle = nullptr;
        TearDown();
        SetUp();
    }
}

// The yield lasts at least 5 s, then ends at the next change window once no police car comes up.
TEST_F(AiTrafficDriveTest, TheYieldChangesAtMostEveryFiveSeconds) {
    constexpr float kAt = 100.0f;
    Start(kAt);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    Localise(scripted.car, kAt, 0, 10.0f);
    CAiVehicle police;
    police.behavior = &police.behaviorPolice;
    police.behaviorPolice.state.current = 4;
    CarState& policeCar = RoadCar(kOtherSlot, 40.0f, 0, 20.0f);
    policeCar.aiVehicle = &police;
    g_aiTestNow = 50.0f;
    ASSERT_EQ(nav.UpdateYieldToPolice(), 1);
    police.behaviorPolice.state.current = 2;  // the chase is over
    g_aiTestNow = 54.9f;
    EXPECT_EQ(nav.UpdateYieldToPolice(), 1) << "within 5 s of the change";
    g_aiTestNow = 55.1f;
    EXPECT_EQ(nav.UpdateYieldToPolice(), 0);
    EXPECT_FLOAT_EQ(nav.yieldChanged, 55.1f);
    nav.manoeuvring = 1;
    police.behaviorPolice.state.current = 4;
    g_aiTestNow = 70.0f;
    EXPECT_EQ(nav.UpdateYieldToPolice(), 0) << "not while changing lanes";
    policeCar.aiVehicle = nullptr;
}

// The label above the car by the "Car Status" level.
TEST_F(AiTrafficDriveTest, TheLabelShowsWhatTheCarStatusLevelAsks) {
    Start(60.0f);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    char text[256];
    nav.FormatLabel(kAiCarStatusNothing, text, sizeof text);
    EXPECT_STREQ(text, "");
    nav.timeToCollision = 1.25f;
    nav.FormatLabel(kAiCarStatusNavState, text, sizeof text);
    EXPECT_STREQ(text, "#016 ON ROAD\nTTC: 1.25") << "no player car: no bubble class";
    CarState& player = GetCarStateService().GetCarState(kThirdSlot);
    player.motion.matrices[1] = scripted.car.motion.matrices[1];
    GetCarStateService().publishedPlayer = &player;
    nav.state.current = kAiTrafficJunctionWait;
    nav.waitReason = 5;
    nav.FormatLabel(kAiCarStatusNavState, text, sizeof text);
    EXPECT_STREQ(text, "#016 IN SPHERE 1\nJUNC WAIT: RED LIGHT\nTTC: 1.25");
    ai.removalScheduled = 1;
    ai.removalTime = g_aiTestNow + 2.5f;
    nav.state.current = kAiTrafficBackOvertakeCancel;
    nav.FormatLabel(kAiCarStatusNavState, text, sizeof text);
    EXPECT_STREQ(text, "#016 TO REMOVE IN 2.5 s\nCANCEL BACK-OTK\nTTC: 1.25");
    ai.removalScheduled = 0;
    ai.visibility = 0.5f;
    scripted.car.netId = 0x20031;
    nav.FormatLabel(kAiCarStatusVisibility, text, sizeof text);
    EXPECT_STREQ(text, "#016 VIS: 0.50, GOID: 0031");
    nav.FormatLabel(kAiCarStatusAvoidingPolice, text, sizeof text);
    EXPECT_STREQ(text, "#016 ");
    nav.yieldMode = 1;
    nav.FormatLabel(kAiCarStatusAvoidingPolice, text, sizeof text);
    EXPECT_STREQ(text, "#016 AVOID POLICE");
    EXPECT_EQ(nav.GetLabelColour(kAiCarStatusNavState), 0xFF00FF00u) << "owned here (no session): green";
    scripted.car.netId = 0;
    EXPECT_EQ(nav.GetLabelColour(kAiCarStatusNavState), 0xFFFF0000u) << "no owner: red";
}

TEST(AiCullingBubble, ClassesOfAPointAroundTheFocus) {
    const AiCullingBubble bubble;  // spheres of 100 and 200 m, 250 m outside, 45 degrees each side
    qvMathMatrix focus{};
    focus.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    focus.row[3] = {10.0f, 0.0f, 10.0f, 1.0f};
    struct Case {
        float x, z;
        int32_t kind;
    } cases[] = {{10.0f, 109.0f, 0}, {10.0f, 160.0f, 1}, {10.0f, -140.0f, 1}, {90.0f, 110.0f, 1},
                 {160.0f, 10.0f, 2}, {10.0f, 240.0f, 2}, {10.0f, 261.0f, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(bubble.Classify(focus, {c.x, 0.0f, c.z, 1.0f}), c.kind) << c.x << " " << c.z;
    }
}

// On a long road a queue may be passed in the oncoming lane only when its end is at most 200 m away.
TEST_F(AiTrafficDriveTest, AQueueOver200MetresIsNeverPassedInTheOncomingLane) {
    RoadNetworkDesc network;
    network.speeds = {13.9f, 22.2f, 33.3f};
    network.profiles.push_back(MakeTwoLaneProfile(1));
    network.junctions = {MakeJunction(1, {300, 0, 200}, {1}), MakeJunction(2, {900, 0, 200}, {1})};
    network.roads.push_back(MakeRoad(1, 1, 2, {MakeStraightPart({300, 0, 200}, {900, 0, 200}, 6, 1)}));
    roadId = 1;
    GetAIService().roadObjects.Term();
    Install(network);
    GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
    constexpr float kAt = 60.0f;
    for (const float queueEnd : {200.0f, 215.0f}) {
        SCOPED_TRACE(queueEnd);
        Start(kAt);
        CAiTrafficNavigator& nav = ai.naviTraffic;
        ASSERT_GT(nav.path.GetCount(), 0);
        Localise(scripted.car, kAt, 0, 0.0f);
        // A queue as one long span: its far end queueEnd metres ahead of the car's centre.
        CarState& queue = RoadCar(kOtherSlot, kAt + kCarLength + 2.0f, 0, 0.0f);
        queue.localisation.along[1] = (kAt + queueEnd) / RoadLength();
        float distance = 0.0f, end = 0.0f, gap = 0.0f;
        ASSERT_TRUE(nav.FindQueueEnd(At(kAt), 0, &distance, &end, &gap));
        now = 100.0f;
        g_aiTestNow = now;
        nav.distanceToRoadEnd = RoadLength() - kAt;
        nav.blockedSince = now - 6.0f;
        EXPECT_EQ(nav.DecideBackOvertake(), distance <= 200.0f) << distance << " m of queue";
        EXPECT_NEAR(distance, queueEnd, 0.05f);
        TearDown();
        SetUp();
        GetAIService().roadObjects.Term();
        Install(network);
        GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
    }
}

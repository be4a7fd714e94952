// A traffic car (behaviour 2, traffic plan, traffic navigator) on the road writer's test network, moved
// each frame where its navigator aims at the speed it asks: road 4 runs east from the T junction 3 at
// (300, 200) to the four-way junction 5 at (500, 200), one lane each way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AiScriptedCar.h"
#include "TestRoadNetworkInstall.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiTrafficNavigator.h"
#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

constexpr float kDt = 0.1f;
constexpr float kTopSpeed = 15.0f;  // m/s: the scripted car goes no faster
constexpr int32_t kRoad = 4;
constexpr int32_t kOtherSlot = 17;

class AiTrafficDriveTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();
        Install();
        GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
        SetBox(scripted.car);
    }
    void TearDown() override {
        ai.Release();
        GetCarStateService().inUse[kOtherSlot] = 0;
        GetCarStateService().GetCarState(kOtherSlot).Reset();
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
        CRoad* road = graph->GetRoad(kRoad);
        CRoad::UToSegmentPos(road->GetData(), metres / road->GetData()->GetTotalLength(), &p);
        p.SetDirection(1, true);
        return p;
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
    void Start(float metres) {
        const CRoadPos p = At(metres);
        const qvMathVec lane = p.GetLanePoint(0);
        scripted.Place(lane.x, lane.z, 0.0f, 1.5707963f);
        ai.Init(VEH_TRAFFIC, &scripted.car, &p, 0, 2, 0, kAiNaviTraffic, kAiLocoNone, false);
        ai.SetMatrix(AiCarWorldMatrix(scripted.car));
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
    CarState& other = GetCarStateService().GetCarState(kOtherSlot);
    const CRoadPos p = At(100.0f);
    const float length = graph->GetRoad(kRoad)->GetData()->GetTotalLength();
    float v0 = 0.0f, v1 = 0.0f;
    p.GetLaneEdgesV(0, &v0, &v1);
    other.localisation.flags = kCarLocalisationOnRoad | kCarLocalisationDirectionBit;
    other.localisation.road = kRoad;
    other.localisation.along[0] = (100.0f - 2.25f) / length;
    other.localisation.along[1] = (100.0f + 2.25f) / length;
    other.localisation.lateral[0] = std::min(v0, v1) + 0.05f;
    other.localisation.lateral[1] = std::max(v0, v1) - 0.05f;
    GetAIService().roadObjects.Attach(other);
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
    GetAIService().roadObjects.Detach(other);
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

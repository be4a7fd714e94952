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
    CarState& other = GetCarStateService().GetCarState(kOtherSlot);
    SetBox(other);
    const CRoadPos p = At(100.0f);
    const qvMathVec lane = p.GetLanePoint(0);
    other.motion.matrices[1] = scripted.car.motion.matrices[1];
    other.motion.matrices[1].row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
    other.motion.matrices[1].row[2] = {1.0f, 0.0f, 0.0f, 0.0f};
    other.motion.matrices[1].row[3] = {lane.x, 0.0f, lane.z, 1.0f};
    GetCarStateService().inUse[kOtherSlot] = 1;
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

}  // namespace

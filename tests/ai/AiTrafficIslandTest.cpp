// Three traffic cars (behaviour 2, traffic plan, traffic navigator) on the sample island's road network,
// each moved every frame where its navigator aims at the speed it asks (speeding up and braking at
// bounded rates), for eight simulated minutes: the loop is some 9 km round.
// They start one behind the other in lane 0 of road 1, the loop's west half (from the T junction 1
// around to the four-way junction 2), 400 m before its end. The cross road 3 stops at the T
// junction; at the four-way junction the loop's halves and the cross road take turns at the lights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AiScriptedCar.h"
#include "TestRoadNetworkInstall.h"
#include "ai/AiGeometry.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiTrafficNavigator.h"
#include "cars/GameObjectDico.h"
#include "islandbuilder/IslandBuilder.h"
#include "qvMemMaster/qvMemHeap.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace island_drive {

constexpr float kDt = 0.1f;
constexpr float kTopSpeed = 30.0f;  // m/s: the scripted cars go no faster
constexpr float kSpeedUp = 3.0f;    // m/s a second the scripted cars gain at most ...
constexpr float kSlowDown = 12.0f;  // ... and lose
constexpr float kMinutes = 8.0f;
constexpr int32_t kCars = 3;
constexpr int32_t kFirstSlot = 16;
constexpr int32_t kLoopWest = 1;
constexpr int32_t kCrossRoad = 3;
constexpr int32_t kTJunction = 1;
constexpr int32_t kFourWay = 2;
constexpr float kFirstBefore = 400.0f;  // metres before road 1's end of the leading car
constexpr float kSpacing = 40.0f;

class AiTrafficIslandTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();
        savedLights = GetAiTrafficLights();
        IslandSources sources;
        RoadNetworkDesc island;
        std::string error;
        ASSERT_TRUE(ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error)) << error;
        ASSERT_TRUE(IslandRoadNetwork(sources, island, &error)) << error;
        Install(island);
        ASSERT_FALSE(HasFatalFailure());
        graph->ComputeTrafficLights();
        GetAiTrafficLights().aiClock = [] { return g_aiTestNow; };
        GetAIService().roadObjects.Init(graph.get(), nullptr, &heap);
        for (int32_t i = 0; i < kCars; ++i) {
            cars[i] = std::make_unique<ScriptedCar>(kFirstSlot + i);
            CarState& car = cars[i]->car;
            car.motion.box[0] = 1.8f;
            car.motion.box[1] = 1.5f;
            car.motion.box[2] = 4.5f;
            GetCarStateService().inUse[kFirstSlot + i] = 1;
        }
        // The sample's configuration: drivers keep between 0.85 and 1.15 times the road's limit.
        std::ifstream in(std::string(MRV_SAMPLE_AI) + "/AIConfig.xml", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(GetAIService().config.Read(text.str().c_str()));
    }
    void TearDown() override {
        for (int32_t i = 0; i < kCars; ++i) {
            ai[i].Release();
            GetAIService().roadObjects.Detach(cars[i]->car);
            GetCarStateService().inUse[kFirstSlot + i] = 0;
        }
        for (auto& car : cars) {
            car.reset();
        }
        GetAIService().roadObjects.Term();
        GameObjectDico::Get().ResetCounters();
        GetAiTrafficLights() = savedLights;
        Remove();
    }
    // The position metres before road 1's end, driving toward it.
    CRoadPos OnLoop(float metres) const {
        CRoadPos p;
        CRoad* road = graph->GetRoad(kLoopWest);
        const float length = road->GetData()->GetTotalLength();
        CRoad::UToSegmentPos(road->GetData(), (length - metres) / length, &p);
        p.SetDirection(1, true);
        return p;
    }
    void Start() {
        for (int32_t i = 0; i < kCars; ++i) {
            const CRoadPos p = OnLoop(kFirstBefore + kSpacing * i);
            const qvMathVec lane = p.GetLanePoint(0);
            const qvMathVec d = p.GetDirection();
            cars[i]->Place(lane.x, lane.z, 0.0f, std::atan2(d.x, d.z));
            ai[i].seed = 1000u + static_cast<uint32_t>(i);
            ai[i].Init(VEH_TRAFFIC, &cars[i]->car, &p, 0, 2, 0, kAiNaviTraffic, kAiLocoNone, false);
            ai[i].SetMatrix(AiCarWorldMatrix(cars[i]->car));
        }
    }
    // One frame: each vehicle's update, then its car moved toward the target at the target's speed.
    void Frame() {
        now += kDt;
        g_aiTestNow = now;
        for (int32_t i = 0; i < kCars; ++i) {
            CAiVehicle& v = ai[i];
            CarState& car = cars[i]->car;
            v.Update(kDt, now);
            qvMathVec direction;
            float speed = 0.0f;
            v.naviTraffic.GetTarget(direction, speed);
            speed = std::clamp(std::clamp(speed, 0.0f, kTopSpeed), car.motion.speed - kSlowDown * kDt,
                               car.motion.speed + kSpeedUp * kDt);
            speed = std::max(speed, 0.0f);
            const float length = std::hypot(direction.x, direction.z);
            const qvMathVec& p = car.motion.matrices[1].row[3];
            if (length > 0.0f && !v.stopped && !v.removalScheduled) {
                cars[i]->Place(p.x + direction.x / length * speed * kDt, p.z + direction.z / length * speed * kDt,
                               speed, std::atan2(direction.x, direction.z));
            } else {
                cars[i]->Place(p.x, p.z, 0.0f,
                               std::atan2(car.motion.matrices[1].row[2].x, car.motion.matrices[1].row[2].z));
            }
            const float s = car.motion.speed / std::max(length, 1e-3f);
            car.phys.motionLinearVelocity = {direction.x * s, 0.0f, direction.z * s, 0.0f};
            v.SetMatrix(AiCarWorldMatrix(car));
            v.speed = v.smoothedSpeed = car.motion.speed;
        }
    }

    AiTrafficLights savedLights;
    qvMemHeap heap;
    std::unique_ptr<ScriptedCar> cars[kCars];
    CAiVehicle ai[kCars];
    float now = 0.0f;
};

// What a car did at its junction crossings. A crossing begins when the navigator's leg moves on from
// the road that ran into the junction; the approach is what the car did on that road.
struct Crossings {
    int32_t count = 0;
    int32_t stopSigns = 0;             // approaches on the cross road to the T junction
    float fastestAtStopSign = 0.0f;    // of them, the largest of the slowest speeds near the stop line
    int32_t fourWay = 0;
    int32_t onRed = 0;                 // crossings begun on red, right turns left out
    // The approach under way.
    const CRoad* road = nullptr;
    const CJunction* junction = nullptr;
    float slowestNear = 1e9f;          // the slowest speed within 10 m of the stop line
    int32_t light = 0, turn = 0;
    // Frames driven ON ROAD without a manoeuvre away from the junctions, and the most metres the car's
    // side then reached beyond its lane's edges (the corners of the loop are cut a little).
    int32_t inLaneFrames = 0;
    float beyondLane = 0.0f;
    // Frames ON ROAD within 140 m of a turn at the junction ahead, and of them those without the turn's
    // indicator alone for a second frame running (the state that ends a lane change puts the indicators
    // out; ON ROAD sets them again from its next frame).
    int32_t turnFrames = 0, unsignalled = 0;
    bool signalledBefore = true;
};
constexpr float kAwayFromJunction = 40.0f;  // metres beyond a leg's end
constexpr float kSignalledBefore = 140.0f;  // metres before the road's end a turn is surely signalled
constexpr float kNearStopLine = 10.0f;

TEST_F(AiTrafficIslandTest, ThreeCarsDriveTheIslandKeepingApartAndObeyingTheJunctions) {
    Start();
    for (int32_t i = 0; i < kCars; ++i) {
        ASSERT_EQ(ai[i].naviTraffic.state.current, kAiTrafficOnRoad) << i;
    }
    qvMathVec last[kCars];
    float driven[kCars] = {};
    Crossings seen[kCars];
    int32_t touches = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        last[i] = cars[i]->car.motion.matrices[1].row[3];
    }
    const int32_t frames = static_cast<int32_t>(kMinutes * 60.0f / kDt);
    for (int32_t f = 0; f < frames; ++f) {
        Frame();
        for (int32_t i = 0; i < kCars; ++i) {
            const CAiTrafficNavigator& nav = ai[i].naviTraffic;
            ASSERT_FALSE(ai[i].removalScheduled) << i << ": " << ai[i].removalReason << " at " << now << " s";
            const qvMathVec p = cars[i]->car.motion.matrices[1].row[3];
            driven[i] += std::hypot(p.x - last[i].x, p.z - last[i].z);
            last[i] = p;
            Crossings& c = seen[i];
            if (nav.legTo.road != c.road) {
                if (c.road && c.junction) {  // the leg moved on across c.junction
                    ++c.count;
                    if (c.junction->GetId() == kTJunction && c.road->GetId() == kCrossRoad) {
                        ++c.stopSigns;
                        c.fastestAtStopSign = std::max(c.fastestAtStopSign, c.slowestNear);
                    }
                    if (c.junction->GetId() == kFourWay) {
                        ++c.fourWay;
                        c.onRed += c.light == kTrafficLightRed && c.turn != 4 ? 1 : 0;
                    }
                }
                c.road = nav.legTo.road;
                c.junction = nav.nextJunction;
                c.slowestNear = 1e9f;
            }
            if (c.road && nav.distanceToRoadEnd < CAiTrafficNavigator::GetSetBack(nav.legTo) + kNearStopLine) {
                c.slowestNear = std::min(c.slowestNear, ai[i].speed);
            }
            const CarLocalisation& l = cars[i]->car.localisation;
            if (nav.state.current == kAiTrafficOnRoad && !nav.manoeuvring && nav.legTo.road &&
                (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad && ai[i].startRoad.road &&
                nav.distanceToRoadEnd > CAiTrafficNavigator::GetSetBack(nav.legTo) + kAwayFromJunction &&
                nav.distanceToRoadEnd < nav.legTo.road->GetData()->GetTotalLength() - kAwayFromJunction) {
                ++c.inLaneFrames;
                float lo = 0.0f, hi = 0.0f;
                ai[i].startRoad.GetLaneEdgesV(nav.currentLane, &lo, &hi);
                const float halfWidth = 0.5f * ai[i].startRoad.GetProfile()->GetWidth();
                const float beyond = std::max({std::min(lo, hi) - l.lateral[0], l.lateral[1] - std::max(lo, hi), 0.0f});
                c.beyondLane = std::max(c.beyondLane, beyond * halfWidth);
            }
            if (nav.state.current == kAiTrafficOnRoad && !nav.manoeuvring && nav.legTo.road &&
                ai[i].startRoad.road == nav.legTo.road && (nav.turnCode == 1 || nav.turnCode == 4) &&
                nav.distanceToRoadEnd < kSignalledBefore &&
                nav.distanceToRoadEnd > CAiTrafficNavigator::GetSetBack(nav.legTo)) {
                ++c.turnFrames;
                const bool left = ai[i].signals.IsLeftRequested(), right = ai[i].signals.IsRightRequested();
                const bool signalled = nav.turnCode == 1 ? left && !right : right && !left;
                c.unsignalled += !signalled && !c.signalledBefore ? 1 : 0;
                c.signalledBefore = signalled;
            } else {
                c.signalledBefore = true;
            }
            c.light = c.road ? CAiTrafficNavigator::ApproachLight(c.road, nav.legTo.direction) : 0;
            c.turn = nav.turnCode;
        }
        for (int32_t i = 0; i < kCars; ++i) {
            for (int32_t k = i + 1; k < kCars; ++k) {
                const AiGeomBox2D a = AiGeomCarFootprint(AiCarWorldMatrix(cars[i]->car), 1.8f, 4.5f);
                const AiGeomBox2D b = AiGeomCarFootprint(AiCarWorldMatrix(cars[k]->car), 1.8f, 4.5f);
                touches += AiGeomOverlapBoxes2D(a, b) ? 1 : 0;
            }
        }
    }
    int32_t crossings = 0, stopSigns = 0, fourWays = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        const Crossings& c = seen[i];
        EXPECT_GT(driven[i], 5000.0f) << "around the island";
        EXPECT_GE(c.count, 2) << "junctions crossed";
        EXPECT_LE(c.fastestAtStopSign, 1.1f) << "stopped at the cross road's stop sign";
        EXPECT_EQ(c.onRed, 0) << "no crossing started on red";
        EXPECT_GT(c.inLaneFrames, 1000);
        // Its lane away from lane changes and junctions: the loop's corners (60 m radius) are cut by up to
        // some 1.2 m, the car aiming at its look-ahead point across the bend; in a wrong lane it would be
        // 3.5 m or more out.
        EXPECT_LT(c.beyondLane, 1.5f) << "within its lane's band";
        crossings += c.count;
        stopSigns += c.stopSigns;
        fourWays += c.fourWay;
    }
    EXPECT_EQ(touches, 0) << "no two cars touch";
    EXPECT_GT(fourWays, 0);
    EXPECT_GT(stopSigns, 0) << "the cross road taken to the T junction";
    EXPECT_GE(crossings, 2 * kCars);
    int32_t turnFrames = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        EXPECT_EQ(seen[i].unsignalled, 0) << i << ": the turn's indicator before the junction";
        turnFrames += seen[i].turnFrames;
    }
    EXPECT_GT(turnFrames, 0) << "turns at the junctions";
}

}  // namespace island_drive

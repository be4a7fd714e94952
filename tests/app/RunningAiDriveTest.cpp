// An AI vehicle drives a traffic car in the running game (the shared FREE RIDE run on the sample data):
// a car of "Traffic/SUV1" in car-state slot 16 on the loop's south lane, ahead of the player's car, with
// the cinematic combination (PID locomotion, point navigator). The navigator aims at the lane's centre
// 100 m ahead at 15 m/s, two targets one after the other: the car drives there on physics through its
// provider with the left indicator blinking, on the traffic display model's lamp too (the car is forced
// visible: the player's camera looks the other way and would leave it undrawn); its speed is held to the
// window from the second leg on (on the first the car rolls at 15 m/s while its engine cranks and
// catches). A last target at speed 0 stops
// it. Then, on the way: switched to manual for a second the car moves keyframed and, switched back,
// keeps its speed with its engine running and does not jump; from the stop the driver locomotion takes
// it along the next leg (its longitudinal command watched at every physics step), and `Halt` brakes it
// to a stop with the hazard lights; then the fade-in and the release. On the cruise legs both cars are
// localised on road 1 every frame and, seen from 60 m behind it in its lane, the AI car is the
// vehicle ahead; a route ring laid through the loop's south-west corner takes the corner's curvature,
// and a traffic plan from the AI car's place hands legs from junction to junction. Last, the player's
// car held at twice the loop's speed limit is seen speeding on road 1 until it is wanted; beside the
// road it is off the network, and across the T junction it is in junction 1, then on road 3.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <atomic>
#include <vector>

#include "ai/AiLocalisation.h"
#include "ai/CAiPlanTraffic.h"
#include "ai/CAiRouteRing.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarPoliceSettings.h"
#include "cars/GServiceCarState.h"
#include "cars/TrafficDisplayModel.h"
#include "frame/GameMode.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kDriveFramesAtMost = 6000;  // the drive gives up by then
constexpr int32_t kTrafficSuv = 902;          // "Vehicules/Traffic/SUV1.bnk"
constexpr int32_t kAiSlot = 16;
constexpr float kLaneZ = 8005.25f;  // the eastbound lane's centre on the loop's south side
constexpr float kHalfLane = 1.75f;
constexpr float kRoadLevel = 4.0f;
constexpr float kLeg = 100.0f;
constexpr float kCruise = 15.0f;
constexpr int32_t kCruiseLegs = 2;
constexpr float kAhead = 60.0f;      // the AI car starts this far east of the player's start
constexpr float kLookBehind = 60.0f;  // the place the AI car is looked for from, behind it in its lane
constexpr float kStopWithin = 20.0f;  // seconds the car has to stop at the last target
constexpr float kManualFor = 1.0f;    // seconds the car is moved manually
constexpr float kBackFor = 1.0f;      // seconds watched once it is back on physics
constexpr float kCarLength = 4.5f;
constexpr float kCommandRate = 30.0f;  // the driver locomotion's longitudinal command, per second at most
constexpr float kHaltBraking = 2.0f;   // m/s²: a halted car slows at least this much (rolling, about 0.5)
constexpr float kSettle = 0.1f;        // seconds of physics back on it before the speed is read
constexpr int32_t kSouthRoad = 1;      // the loop's west half, from the T junction (9400, 8000) westward
constexpr float kCornerRadius = 60.0f;  // the loop's corners
const qvMathVec kCornerMiddle{8300.0f + 60.0f - 60.0f * 0.70710678f, kRoadLevel, 8000.0f + 60.0f - 60.0f * 0.70710678f, 1.0f};

bool g_aiDriveDone = false;  // the AI car's drive is over: the crossing may use the lane it drove

enum DrivePhase : int32_t {
    kWaitWorld, kWaitCar, kCruiseLeg, kManual, kBackOnPhysics, kStopLeg, kDriverLeg, kHalting, kFading,
    kWaitCrossing, kCrossing, kDone
};

// Sits in the primary controller slot in front of a locomotion's provider: counts the physics steps
// and the time they cover (the physics thread can fall behind the game's clock on a busy machine), and
// watches the longitudinal command move at every step.
class StepWatch : public VehicleController {
public:
    void Control(VehicleControls& controls, qvPhysVehicle& v, float dt, int32_t tag) override {
        inner->Control(controls, v, dt, tag);
        const float now = loco->throttleOutput.load(std::memory_order_relaxed);
        if (steps.load(std::memory_order_relaxed) > 0) {
            const float excess = std::fabs(now - last) - kCommandRate * dt;
            maxExcess.store(std::max(maxExcess.load(std::memory_order_relaxed), excess), std::memory_order_relaxed);
        }
        last = now;
        time.store(time.load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
        steps.fetch_add(1, std::memory_order_relaxed);
    }
    // In front of the locomotion's provider, counting from 0.
    void Install(qvPhysVehicle* v, const CAiLoco* watched) {
        PhysicsRead hold(v);
        steps.store(0, std::memory_order_relaxed);
        time.store(0.0f, std::memory_order_relaxed);
        maxExcess.store(-1.0f, std::memory_order_relaxed);
        if (v->primaryController == &watched->provider) {
            inner = v->primaryController;
            loco = watched;
            v->primaryController = this;
        }
    }
    void Remove(qvPhysVehicle* v) {
        PhysicsRead hold(v);
        if (v->primaryController == this) {
            v->primaryController = inner;
        }
    }
    VehicleController* inner = nullptr;
    const CAiLoco* loco = nullptr;
    std::atomic<int32_t> steps{0};
    std::atomic<float> time{0.0f};        // seconds of physics
    std::atomic<float> maxExcess{-1.0f};  // the largest move beyond 30 × dt

private:
    float last = 0.0f;
};

class AiDriveWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : AI drive"; }
    void Update(float dt, float t) override {
        // The player's car stands still at its start place through the drive (it is the place the car
        // ahead is looked for from in the cruise, in the other lane): the drive holds it from its first
        // frame, before any other drive can move it, until the drive is over, so that no other drive
        // stands it in the AI car's lane.
        if (phase != kDone) {
            holdingPlayerCar = SampleFreeRideRun().TakeCar(this);
        }
        Drive(dt, t);
        if (phase == kDone || ++frames >= kDriveFramesAtMost) {
            timedOut = phase != kDone;
            g_aiDriveDone = true;
            SampleFreeRideRun().UseStartRoads(this, false);
            SampleFreeRideRun().GiveCar(this);
            GameModeSetQuitRequested(true);
        }
    }
    void Start() override {
        g_aiDriveDone = false;
        SampleFreeRideRun().UseStartRoads(this, true);
        GService::Start();
    }
    void Term() override {
        SampleFreeRideRun().UseStartRoads(this, false);
        SampleFreeRideRun().GiveCar(this);
        if (vehicle.attached) {
            vehicle.Release();  // the car goes with the car-state service
        }
        GService::Term();
    }

    // What the drive saw.
    int32_t phase = kWaitWorld;
    bool holdingPlayerCar = false;
    bool timedOut = false;
    bool providerOnPhysicsSlot = false;
    float minSpeed = 1e9f, maxSpeed = 0.0f;  // on the cruise leg's straight, once settled
    float laneError = 0.0f;                  // the largest distance from the lane's centre there
    int32_t indicatorToggles = 0;
    int32_t lampToggles = 0;  // the display model's left indicator lamp
    float speedAtLastTarget = -1.0f;
    bool stoppedFlag = false;
    float alphaAtStart = -1.0f, alphaAtMiddle = -1.0f, alphaAtEnd = -1.0f;
    float middleTime = 0.0f;  // the fade's time when alphaAtMiddle was read
    bool slotEmptied = false, listenerGone = false;
    // Manual and back.
    int32_t manualFrames = 0, keyframedFrames = 0;
    float manualMoved = 0.0f;
    float manualPhysicsTime = 0.0f;  // the physics' seconds in that time
    float speedBeforeBack = -1.0f;
    float backJump = 0.0f;  // the largest move of a frame beyond the speed's, once back on physics
    float minSpeedBack = 1e9f;  // the lowest speed once back on physics
    int32_t engineOffFrames = 0;  // frames without a running engine once back on physics
    // The driver locomotion.
    int32_t commandSteps = 0;
    float commandExcess = 0.0f;
    float driverLaneError = 0.0f, driverMoved = 0.0f;
    // Localisation on the cruise legs: frames with both cars on road 1, the largest error of the U
    // interval's length (in metres) against the car's length, the largest V outside the eastbound band.
    int32_t localisedFrames = 0, misplacedFrames = 0;
    float lengthError = 0.0f, bandExcess = 0.0f;
    // Per car, bit 0: seen driving toward the road's start, bit 1 toward its end.
    int32_t aiWays = 0, playerWays = 0;
    // The road reports of the physics' road sections: frames with a report of a road 1 section in road
    // 1's list, and reports of road 1's sections found in another road's list.
    int32_t reportedFrames = 0, misreported = 0;
    // The car ahead of a place 60 m behind the AI car in its lane (the AI car), every cruise frame.
    int32_t aheadChecks = 0, aheadWrong = 0, otherLaneFound = 0;
    float gapError = 0.0f, aheadSpeedError = 0.0f;
    // A route ring along road 1 through the loop's south-west corner: its records' spacing, the
    // curvature of the record in the corner's middle.
    int32_t ringRecords = 0;
    // A traffic plan from the AI car's place: its legs, and those not leaving the junction where the
    // one before ends.
    int32_t planLegs = 0, planBreaks = 0, planFirstRoad = 0;
    float ringMaxStep = 0.0f, cornerCurvature = 0.0f;
    // The speed limit of the corner's middle record for the AI car (its curve limit and the road's) and
    // the road's own limit there.
    float cornerLimit = -1.0f, roadLimit = -1.0f;
    // Halt.
    float speedAtHalt = 0.0f, speedAfterHalt = -1.0f;
    float haltPhysicsTime = 0.0f;  // the physics' seconds to the stop
    int32_t hazardFrames = 0, oneSidedFrames = 0;

private:
    float X() const { return vehicle.GetMatrix().row[3].x; }
    qvPhysVehicle* Phys() const { return car->GetPhysVehicle(); }
    float LaneError() const { return std::fabs(vehicle.GetMatrix().row[3].z - kLaneZ); }
    void Next(int32_t next, float t) {
        phase = next;
        phaseTime = t;
        legStart = X();
    }
    // The navigator's frame at the leg's start, its target the lane's centre at x, at the speed.
    void Aim(float x, float speed) {
        CAiNavPoint& nav = vehicle.naviPoint;
        nav.origin = {legStart, kRoadLevel, kLaneZ, 1.0f};
        nav.forward = {1.0f, 0.0f, 0.0f, 0.0f};
        nav.xAxis = {0.0f, 0.0f, -1.0f, 0.0f};
        nav.target = {x, kRoadLevel, kLaneZ, 1.0f};
        nav.speed = speed;
        nav.mode = 1.0f;
    }
    void CreateCar(const qvMathVec& place) {
        CarCreateRequest request;
        request.transform = qvMathMatrix{};
        request.transform.row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        request.transform.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        request.transform.row[2] = {1.0f, 0.0f, 0.0f, 0.0f};  // east
        request.transform.row[3] = {place.x, place.y + 1.0f, place.z, 1.0f};
        request.hasTransform = 1;
        car = GetCarStateService().CreateCar(kTrafficSuv, -1, -1, 0, false, kCarLoadNoSound, false, &request,
                                             kCarCreateTraffic, kAiSlot, true);
    }
    // Records about a metre apart for 30 m about the corner's middle, on the eastbound lane's centre.
    void RingThroughCorner() {
        CRoad* road = GetAIService().roadGraph.GetRoad(kSouthRoad);
        CRoadData* data = road ? road->GetData() : nullptr;
        qvMathMatrix frame{};
        frame.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
        frame.row[3] = kCornerMiddle;
        CRoadPos middle;
        if (!data || !CRoad::FindNearestPosition(data, frame, &middle, nullptr, false)) {
            return;
        }
        CAiRouteRing ring;
        ring.Start();
        ring.vehicle = &vehicle;
        CRoadPos p = middle;
        p.Advance(-15.0f, true);
        for (int32_t i = 0; i < 30; ++i) {
            ring.AddRoadRecord(p, 0.0f, -1.0f, false);
            p.Advance(1.05f, true);
        }
        ringRecords = ring.GetCount();
        float nearest = 1e9f;
        for (int32_t i = 1; i < ring.GetCount(); ++i) {
            ringMaxStep = std::max(ringMaxStep, ring.Record(i).step);
            const qvMathVec& p = ring.Record(i).point;
            const float d = std::hypot(p.x - kCornerMiddle.x, p.z - kCornerMiddle.z);
            if (d < nearest) {
                nearest = d;
                cornerCurvature = std::fabs(ring.Record(i).curvature);
                cornerLimit = ring.GetRecordSpeedLimit(ring.Record(i));
                roadLimit = ring.Record(i).roadSpeedLimit;
            }
        }
        ring.Release();
    }
    void StartDriving(float t) {
        vehicle.Init(VEH_CINEMATIC, car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
                     false);
        if (vehicle.car != car) {
            return;
        }
        RingThroughCorner();
        providerOnPhysicsSlot = car->GetPhysVehicle()->primaryController == &vehicle.locoPid.provider;
        Next(kCruiseLeg, t);
        Aim(legStart + kLeg, kCruise);
        vehicle.speed = kCruise;  // under way at the cruise speed from the start
        vehicle.SetLocomotion(kAiLocoPidValue, true, false);
        vehicle.signals.SetIndicators(true, false, t);
        // The player's camera looks the other way: the car is drawn (and its lights set) all the same.
        car->motion.forceVisible = 1;
    }
    // Both cars on road 1, their intervals matching their boxes, inside the lanes of their way.
    void Localise(const CarState& c, int32_t* ways) {
        const CarLocalisation& l = c.localisation;
        CRoad* road = GetAIService().roadGraph.GetRoad(kSouthRoad);
        CRoadData* data = road ? road->GetData() : nullptr;
        if (!data || (l.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad || l.road != kSouthRoad) {
            ++misplacedFrames;
            return;
        }
        ++localisedFrames;
        const int32_t way = (l.flags & kCarLocalisationDirectionBit) ? 1 : 0;
        *ways |= 1 << way;
        lengthError = std::max(lengthError, std::fabs((l.along[1] - l.along[0]) * data->GetTotalLength() - c.motion.box[2]));
        CRoadPos at;
        CRoad::UToSegmentPos(data, 0.5f * (l.along[0] + l.along[1]), &at);
        at.SetDirection(way, true);
        float band[2] = {1.0f, -1.0f};
        for (int32_t lane = 0; lane < road->GetLaneCount(way); ++lane) {
            float v0 = 0.0f, v1 = 0.0f;
            at.GetLaneEdgesV(lane, &v0, &v1);
            band[0] = std::min({band[0], v0, v1});
            band[1] = std::max({band[1], v0, v1});
        }
        bandExcess = std::max({bandExcess, band[0] - l.lateral[0], l.lateral[1] - band[1]});
    }
    // Seen from a place kLookBehind behind the AI car in its lane and way (a car as long as the player's
    // there), the AI car is the vehicle ahead, at every frame of the cruise however far the car drives
    // between two frames; from the player's car itself (the other lane, facing the other way) there is
    // none.
    void LookAhead() {
        CarState* player = GetCarStateService().GetPlayerCarState();
        const CarLocalisation& own = car->localisation;
        CRoad* road = GetAIService().roadGraph.GetRoad(kSouthRoad);
        CRoadData* data = road ? road->GetData() : nullptr;
        if (!player || player == car || !data ||
            (player->localisation.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad ||
            (own.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad || own.road != kSouthRoad) {
            return;
        }
        // Behind it: toward the road's end for a car driving toward its start, and the other way round.
        const float back = ((own.flags & kCarLocalisationDirectionBit) ? -kLookBehind : kLookBehind) / data->GetTotalLength();
        const float centre = 0.5f * (own.along[0] + own.along[1]) + back;
        const float half = 0.5f * (player->localisation.along[1] - player->localisation.along[0]);
        if (centre - half < 0.0f || centre + half > 1.0f) {
            return;
        }
        ++aheadChecks;
        AiRoadObjects& index = GetAIService().roadObjects;
        CarLocalisation probe = player->localisation;
        probe.road = kSouthRoad;
        probe.along[0] = centre - half;
        probe.along[1] = centre + half;
        probe.lateral[0] = own.lateral[0];
        probe.lateral[1] = own.lateral[1];
        probe.flags = own.flags;
        float gap = 0.0f, speed = 0.0f;
        if (AiLocalisation::FindVehicleAhead(index, probe, player->serial, &gap, &speed) != car) {
            ++aheadWrong;
            return;
        }
        const float expected = kLookBehind - 0.5f * (player->motion.box[2] + car->motion.box[2]);
        gapError = std::max(gapError, std::fabs(gap - expected));
        // The car's speed along the road (the south side runs along x), signed by the road's direction
        // (the car drives toward the road's start: its along speed is negative).
        aheadSpeedError = std::max(aheadSpeedError, std::fabs(speed + std::fabs(car->GetVelocity()->x)));
        otherLaneFound += AiLocalisation::FindVehicleAheadOfObject(index, *player, &gap, &speed) ? 1 : 0;
    }
    // The plan's ring from the car's road position, walked leg after leg.
    void PlanFromCar() {
        const CarLocalisation& l = car->localisation;
        CRoad* road = GetAIService().roadGraph.GetRoad(l.road);
        if (planLegs > 0 || !road || (l.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad) {
            return;
        }
        const CRoadPos kept = vehicle.startRoad;
        CRoad::UToSegmentPos(road->GetData(), 0.5f * (l.along[0] + l.along[1]), &vehicle.startRoad);
        vehicle.startRoad.SetDirection((l.flags & kCarLocalisationDirectionBit) ? 1 : 0, true);
        CAiPlanTraffic plan;
        plan.Start(&vehicle);
        vehicle.startRoad = kept;
        CRoadPos from, to, nextFrom, nextTo;
        if (plan.GetCurrentLeg(from, to)) {
            planFirstRoad = from.road->GetId();
        }
        for (int32_t i = 0; i < 12 && plan.GetCurrentLeg(from, to); ++i) {
            ++planLegs;
            if (plan.GetNextLeg(nextFrom, nextTo)) {
                const CJunction* end = to.road->GetJunction(to.direction == 1 ? 1 : 0);
                const CJunction* start = nextFrom.road->GetJunction(nextFrom.direction == 1 ? 0 : 1);
                planBreaks += end == start ? 0 : 1;
            }
            plan.AdvanceLeg();
        }
        plan.Stop();
    }
    // The cars on road 1's sections are reported on road 1 (byte 210 of a section is its road).
    void Reports() {
        CRoadGraph& graph = GetAIService().roadGraph;
        for (int32_t id = 1; id <= graph.GetRoadCount(); ++id) {
            CRoad* road = graph.GetRoad(id);
            CRoadData* data = road ? road->GetData() : nullptr;
            bool seen = false;
            for (const CRoadListNode* node = data ? data->head : nullptr; node; node = node->next) {
                seen = seen || (id == kSouthRoad && node->value == kSouthRoad && node->key2 == kSouthRoad);
                misreported += id != kSouthRoad && node->key2 == kSouthRoad ? 1 : 0;
            }
            reportedFrames += seen ? 1 : 0;
        }
    }
    void Cruise(float t) {
        Localise(*car, &aiWays);
        Reports();
        PlanFromCar();
        if (CarState* player = GetCarStateService().GetPlayerCarState()) {
            Localise(*player, &playerWays);
        }
        LookAhead();
        if (vehicle.car->motion.lights[kCarLightLeft] != lastLeft) {
            lastLeft = vehicle.car->motion.lights[kCarLightLeft];
            ++indicatorToggles;
        }
        if (auto* model = dynamic_cast<TrafficDisplayModel*>(car->displayModel)) {
            if (model->appliedLights[5] != lastLamp) {
                lastLamp = model->appliedLights[5];
                ++lampToggles;
            }
        }
        const float along = X() - legStart;
        laneError = std::max(laneError, LaneError());
        if (legsDone > 0) {  // settled: the engine runs
            minSpeed = std::min(minSpeed, vehicle.smoothedSpeed);
            maxSpeed = std::max(maxSpeed, vehicle.smoothedSpeed);
        }
        if (along < kLeg - 5.0f) {
            return;
        }
        if (++legsDone < kCruiseLegs) {
            Next(kCruiseLeg, t);  // the next target 100 m on
            Aim(legStart + kLeg, kCruise);
            return;
        }
        vehicle.signals.SetIndicators(false, false, t);
        Next(kManual, t);
        Aim(legStart + kLeg, kCruise);
        vehicle.GetLoco()->SetPhysical(false, false);
        watch.Install(Phys(), vehicle.GetLoco());
    }
    // Keyframed every frame; the car still goes on along the lane.
    void Manual(float t) {
        ++manualFrames;
        {
            PhysicsRead hold(Phys());
            keyframedFrames += Phys()->isKeyframed ? 1 : 0;
        }
        if (t - phaseTime < kManualFor) {
            return;
        }
        manualMoved = X() - legStart;
        watch.Remove(Phys());
        manualPhysicsTime = watch.time.load();
        speedBeforeBack = vehicle.smoothedSpeed;
        lastX = X();
        vehicle.GetLoco()->SetPhysical(true, false);
        watch.Install(Phys(), vehicle.GetLoco());
        lastPhysicsTime = 0.0f;
        Next(kBackOnPhysics, t);
    }
    void BackOnPhysics(float dt, float t) {
        const float x = X();
        // The physics thread can fall behind the game's clock and catch up: a frame moves the car by the
        // physics time it covered.
        const float physicsTime = watch.time.load();
        backJump = std::max(backJump, std::fabs(x - lastX) - speedBeforeBack * std::max(dt, physicsTime - lastPhysicsTime));
        lastPhysicsTime = physicsTime;
        lastX = x;
        // The first read-back can come before the first step of the car back on physics and reads the
        // keyframed state's speed 0, which the AI's smoothed speed keeps for several frames; on a busy
        // machine those frames can cover the settling time. The speed is the car state's, read once the
        // physics has run the settling time.
        if (physicsTime > kSettle) {
            minSpeedBack = std::min(minSpeedBack, car->motion.speed);
        }
        {
            qvPhysVehicle* v = Phys();
            PhysicsRead hold(v);
            engineOffFrames += v->drivetrain.engine && v->drivetrain.engine->state == kEngineRunning ? 0 : 1;
        }
        if (t - phaseTime < kBackFor) {
            return;
        }
        watch.Remove(Phys());
        Next(kStopLeg, t);
        Aim(legStart + kLeg, 0.0f);
    }
    void Halting(float t) {
        if (std::fabs(vehicle.smoothedSpeed) < 0.2f || t - phaseTime > kStopWithin) {
            speedAtLastTarget = vehicle.smoothedSpeed;
            stoppedFlag = vehicle.stopped != 0;
            StartDriverLeg(t);
        }
    }
    // The driver locomotion from the stop along the next leg, the same targets.
    void StartDriverLeg(float t) {
        Next(kDriverLeg, t);
        vehicle.SetLocomotion(kAiLocoDriverValue, true, false);
        Aim(legStart + kLeg, kCruise);
        watch.Install(Phys(), &vehicle.locoDriver);
    }
    void DriverLeg(float t) {
        driverLaneError = std::max(driverLaneError, LaneError());
        driverMoved = X() - legStart;
        // The leg is given its time in physics seconds (the watch counts them from the leg's start): on a
        // busy machine the physics thread falls behind the game's clock, and the game's seconds would end
        // the leg before the car had driven it.
        if (driverMoved < kLeg - 5.0f && watch.time.load() < kStopWithin) {
            return;
        }
        watch.Remove(Phys());
        commandSteps = watch.steps.load();
        commandExcess = watch.maxExcess.load();
        speedAtHalt = vehicle.smoothedSpeed;
        vehicle.Halt();
        watch.Install(Phys(), vehicle.GetLoco());
        Next(kHalting, t);
    }
    // The hazard lights: both indicators on and off together.
    void Halted(float t) {
        const uint8_t* lights = vehicle.car->motion.lights;
        hazardFrames += lights[kCarLightLeft] && lights[kCarLightRight] ? 1 : 0;
        oneSidedFrames += lights[kCarLightLeft] != lights[kCarLightRight] ? 1 : 0;
        // The stop, too, is waited for in the physics' seconds that the watch counts since the halt.
        if (std::fabs(vehicle.smoothedSpeed) < 0.2f || watch.time.load() > kStopWithin) {
            speedAfterHalt = vehicle.smoothedSpeed;
            watch.Remove(Phys());
            haltPhysicsTime = watch.time.load();
            Next(kFading, t);
            vehicle.StartFadeIn(false);
            alphaAtStart = vehicle.GetDisplayAlpha();
        }
    }
    void Fade(float t) {
        if (t - phaseTime > 1.0f && alphaAtMiddle < 0.0f) {
            alphaAtMiddle = vehicle.GetDisplayAlpha();
            middleTime = t - phaseTime;  // a slow frame takes it past 1 s
        }
        if (t - phaseTime > 2.2f) {
            alphaAtEnd = vehicle.GetDisplayAlpha();
            vehicle.Release();
            slotEmptied = car->GetPhysVehicle()->primaryController == nullptr;
            listenerGone = true;
            for (const auto& entry : GetCarStateService().listeners[kAiSlot]) {
                listenerGone = listenerGone && entry.object != &vehicle;
            }
            Next(kDone, t);
        }
    }
    void Drive(float dt, float t) {
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        const qvMathVec place{start.x + kAhead, kRoadLevel, kLaneZ, 1.0f};
        switch (phase) {
            case kWaitWorld:
                if (GetWorldService().IsAreaLoaded(place, false, false) && frames > 5) {
                    CreateCar(place);
                    phase = kWaitCar;
                }
                break;
            case kWaitCar: {
                qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
                const qvMathVec at = car ? AiCarWorldMatrix(*car).row[3] : place;
                if (holdingPlayerCar && v && v->IsLive() && std::fabs(at.x - place.x) < 5.0f &&
                    std::fabs(at.z - place.z) < 5.0f) {
                    StartDriving(t);
                }
                break;
            }
            case kCruiseLeg: Cruise(t); break;
            case kManual: Manual(t); break;
            case kBackOnPhysics: BackOnPhysics(dt, t); break;
            case kStopLeg: Halting(t); break;
            case kDriverLeg: DriverLeg(t); break;
            case kHalting: Halted(t); break;
            case kFading: Fade(t); break;
            default: break;
        }
    }

    int32_t frames = 0;
    float legStart = 0.0f;   // the x the current leg began at
    float phaseTime = 0.0f;  // the game time the phase began
    CarState* car = nullptr;
    CAiVehicle vehicle;
    uint8_t lastLeft = 0;
    int8_t lastLamp = 0;
    float lastX = 0.0f;
    float lastPhysicsTime = 0.0f;
    StepWatch watch;
    int32_t legsDone = 0;
};

const int32_t kAiDriving = SampleFreeRideRun().Join<AiDriveWatcher>();

// The player's own speeding seen on the road: the player's car, put 300 m east of its start in the
// westbound lane and held at twice the loop's speed limit, is localised on road 1 every frame, and its speed
// offence grows until the car is wanted (its level reaches the infringement limit). The police are not
// told (their reports switched off meanwhile), and the car's record is cleared afterwards. Then the car
// stands on the land 40 m beside the road, off the network, and goes back to its start. Once the AI car's
// drive is over (it drove the lane toward the T junction), the car crosses the T junction northward from
// the loop's south side into the cross road, and goes back to its start.
// The offence grows by the time spent speeding less its lowering: some 7 s at twice the limit, 200 m. The
// physics thread can fall behind the game's clock on a busy machine, so the leg is bounded by the road it
// has (500 m) rather than by a time near that.
constexpr float kSpeedingFor = 30.0f;        // seconds at most
constexpr float kSpeedingStartEast = 300.0f;  // from the start
constexpr float kWestboundZ = 7994.75f;    // the westbound lane's centre on the loop's south side
constexpr float kSpeedingStopX = 8400.0f;  // before the south-west corner
constexpr float kBesideRoadZ = 8040.0f;    // inside the loop, 40 m from the south side's centre line
constexpr int32_t kOffRoadFrames = 20;
constexpr int32_t kTJunction = 1;           // (9400, 8000): the loop's south side and the cross road
constexpr int32_t kCrossRoad = 3;           // north from the T junction
constexpr float kCrossingX = 9398.25f;      // beside the cross road's centre line
constexpr float kCrossingStartZ = 7996.0f;  // on the loop's south side, inside the junction's outline
constexpr float kCrossingEndZ = 8025.0f;    // on the cross road
// Slow enough for a slow frame (a loaded machine's) not to carry the car through the junction between two
// placements: some 4 s inside its outline.
constexpr float kCrossingSpeed = 3.0f;
constexpr float kCrossingFor = 20.0f;  // seconds at most
constexpr int32_t kCrossingWaitFramesAtMost = 12000;
constexpr int32_t kPlacesSeen = 8;
// A place the car is localised in: kind x 1000 + road or junction id (0 off the network).
constexpr int32_t LocalisedPlace(uint32_t kind, int32_t id) { return static_cast<int32_t>(kind) * 1000 + id; }

class SpeedingWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Speeding"; }
    void Update(float dt, float t) override {
        if (phase == kDone || (phase == kWaitCar && SampleFreeRideRun().CarHeldByOther(this))) {
            return;
        }
        ++frames;
        if (phase == kWaitCar) {
            if (Ready() && SampleFreeRideRun().TakeCar(this)) {
                Place(t);
            } else if (frames >= kDriveFramesAtMost) {
                Finish();
            }
            return;
        }
        if (phase == kManual) {
            const uint32_t kind = PlayerCar()->localisation.flags & kCarLocalisationCodeMask;
            offRoadKind = kind;
            offRoadSeen = offRoadSeen || kind == kCarLocalisationOutside;
            if (++offRoadFrames >= kOffRoadFrames) {
                BackToStart();
                SampleFreeRideRun().GiveCar(this);
                phase = kWaitCrossing;
            }
            return;
        }
        if (phase == kWaitCrossing) {
            if (g_aiDriveDone && !SampleFreeRideRun().CarHeldByOther(this) && SampleFreeRideRun().TakeCar(this)) {
                StartCrossing(t);
            } else if (frames >= kCrossingWaitFramesAtMost) {
                Finish();
            }
            return;
        }
        if (phase == kCrossing) {
            Cross(t);
            return;
        }
        Watch();
        if (wanted || t - startTime > kSpeedingFor || CarWorldPosition().x < kSpeedingStopX) {
            EndSpeeding();
            return;
        }
        qvPhysVehicle* vehicle = PlayerCar()->GetPhysVehicle();
        PhysicsRead hold(vehicle);  // the physics step takes the request
        vehicle->RequestVelocity(qvMathVec{-speed, 0.0f, 0.0f, 0.0f}, nullptr, 1, -1);
    }
    void Term() override {
        Finish();
        GService::Term();
    }

    bool placed = false;
    bool wanted = false;
    float limit = 0.0f;              // the loop's speed limit (m/s)
    float speed = 0.0f;              // held
    float fastest = 0.0f;            // the car's speed as its state saw it
    float offence = 0.0f;            // the speed offence's largest value
    float levelAtStart = -1.0f;
    int32_t onRoadFrames = 0, elsewhereFrames = 0;
    bool offRoadSeen = false;     // beside the road: off the network
    uint32_t offRoadKind = 0;     // the localisation's kind there, last frame
    int32_t offRoadFrames = 0;
    // Crossing the T junction: the places the car was localised in (LocalisedPlace), in turn, from its
    // first frame in the junction.
    std::vector<int32_t> places;
    bool crossingStarted = false;
    bool atCrossingStart = false;

private:
    bool Ready() const {
        const CarState* car = PlayerCar();
        return car != nullptr && car->GetPhysVehicle() != nullptr && frames > 30 &&
               GetWorldService().IsAreaLoaded(GetWorldService().defaultStartPosition, false, false);
    }
    void Place(float t) {
        CRoadGraph& graph = GetAIService().roadGraph;
        CRoad* road = graph.GetRoad(kSouthRoad);
        const CRoadPart* part = road ? road->GetPart(0) : nullptr;
        limit = part ? graph.GetSpeed(part->GetSpeedClass()) : 0.0f;
        if (!(limit > 0.0f)) {
            Finish();
            return;
        }
        speed = 2.0f * limit;
        CarPoliceSettings& settings = GetCarPoliceSettings();
        reportsWereOff = settings.modes.reportsOff;
        settings.modes.reportsOff = true;
        SharedGameRun::SuspendRoadWatches(false);  // the run keeps them suspended
        CarState* car = PlayerCar();
        car->infringement.Reset();
        levelAtStart = car->infringement.GetLevel();
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        car->GetPhysVehicle()->TeleportLocked(WestFacing(start.x + kSpeedingStartEast, start.y, kWestboundZ), qvMathVec{-speed, 0.0f, 0.0f, 0.0f},
                                              nullptr, 1, 1, nullptr);
        placed = true;
        phase = kCruiseLeg;
        startTime = t;
    }
    void Watch() {
        CarState* car = PlayerCar();
        const CarLocalisation& l = car->localisation;
        const bool onRoad = (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad && l.road == kSouthRoad;
        (onRoad ? onRoadFrames : elsewhereFrames) += 1;
        fastest = std::max(fastest, car->motion.speed);
        offence = std::max(offence, car->infringement.values[kOffenceSpeedLimit]);
        wanted = car->infringement.GetLevel() >= GetCarPoliceSettings().InfLimit;
    }
    // The speeding's record cleared and the police's reports back; the car at rest beside the road.
    void EndSpeeding() {
        PlayerCar()->infringement.Reset();
        GetCarPoliceSettings().modes.reportsOff = reportsWereOff;
        SharedGameRun::SuspendRoadWatches(true);
        const qvMathVec at = CarWorldPosition();
        PlayerCar()->GetPhysVehicle()->TeleportLocked(WestFacing(at.x, at.y, kBesideRoadZ), qvMathVec{}, nullptr, 1, 1,
                                                      nullptr);
        phase = kManual;
    }
    // Facing north inside the T junction, driving on into the cross road.
    void StartCrossing(float t) {
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        qvMathMatrix north{};
        north.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        north.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        north.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
        north.row[3] = qvMathVec{kCrossingX, start.y + 0.5f, kCrossingStartZ, 1.0f};
        PlayerCar()->GetPhysVehicle()->TeleportLocked(north, qvMathVec{0.0f, 0.0f, kCrossingSpeed, 0.0f}, nullptr, 1, 1,
                                                      nullptr);
        phase = kCrossing;
        startTime = t;
        crossingStarted = true;
    }
    void Cross(float t) {
        const CarLocalisation& l = PlayerCar()->localisation;
        const qvMathVec at = CarWorldPosition();
        // Watched once the car stands at the crossing's start (a physics step takes the teleport).
        atCrossingStart = atCrossingStart || (std::fabs(at.x - kCrossingX) < 1.0f && std::fabs(at.z - kCrossingStartZ) < 1.0f);
        const uint32_t kind = l.flags & kCarLocalisationCodeMask;
        const int32_t place = LocalisedPlace(kind, kind == kCarLocalisationOutside ? 0 : l.road);
        const bool first = places.empty() && place == LocalisedPlace(kCarLocalisationInJunction, kTJunction);
        const bool changed = !places.empty() && places.back() != place;
        if (atCrossingStart && (first || changed) && static_cast<int32_t>(places.size()) < kPlacesSeen) {
            places.push_back(place);
        }
        if (at.z > kCrossingEndZ || t - startTime > kCrossingFor) {
            Finish();
            return;
        }
        qvPhysVehicle* vehicle = PlayerCar()->GetPhysVehicle();
        PhysicsRead hold(vehicle);
        vehicle->RequestVelocity(qvMathVec{0.0f, 0.0f, kCrossingSpeed, 0.0f}, nullptr, 1, -1);
    }
    // The car back at its start, at rest.
    void BackToStart() {
        if (placed && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(StartPlace(), qvMathVec{}, nullptr, 1, 1, nullptr);
        }
    }
    void Finish() {
        if (phase == kDone) {
            return;
        }
        if (phase == kCruiseLeg && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            EndSpeeding();
        }
        const bool holding = !SampleFreeRideRun().CarHeldByOther(this) && phase != kWaitCrossing;
        phase = kDone;
        if (holding) {
            BackToStart();
        }
        SampleFreeRideRun().GiveCar(this);
        GameModeSetQuitRequested(true);
    }

    int32_t phase = kWaitCar;
    int32_t frames = 0;
    float startTime = 0.0f;
    bool reportsWereOff = false;
};

const int32_t kSpeeding = SampleFreeRideRun().Join<SpeedingWatcher>();

using RunningAiDriveTest = SampleGameFixture;

TEST_F(RunningAiDriveTest, AnAiVehicleDrivesATrafficCarAlongTheLaneAndStopsAtItsLastTarget) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const AiDriveWatcher& d = run.Seen<AiDriveWatcher>(kAiDriving);
    ASSERT_FALSE(d.timedOut) << "the drive stopped in phase " << d.phase;
    EXPECT_TRUE(d.providerOnPhysicsSlot) << "Start installs the provider in the primary slot";
    // On physics through the provider: the speed settles within 10% of 15 m/s, within half a lane.
    EXPECT_GT(d.minSpeed, 0.9f * kCruise);
    EXPECT_LT(d.maxSpeed, 1.1f * kCruise);
    EXPECT_LT(d.laneError, kHalfLane);
    EXPECT_GE(d.indicatorToggles, 2) << "the left indicator blinks";
    EXPECT_GE(d.lampToggles, 2) << "and the traffic display model's lamp with it";
    // Speed 0 at the last target: the car stops and the stopped flag is set.
    EXPECT_LT(std::fabs(d.speedAtLastTarget), 0.2f);
    EXPECT_TRUE(d.stoppedFlag);
    // Manual: keyframed all along, still moving; back on physics at its speed, no jump.
    EXPECT_GT(d.manualFrames, 0);
    EXPECT_EQ(d.keyframedFrames, d.manualFrames);
    EXPECT_GT(d.manualPhysicsTime, 0.0f);
    EXPECT_GT(d.manualMoved, 0.5f * kCruise * d.manualPhysicsTime) << "in " << d.manualPhysicsTime << " s of physics";
    EXPECT_LT(d.backJump, kCarLength);
    EXPECT_GT(d.speedBeforeBack, 0.9f * kCruise);
    EXPECT_GT(d.minSpeedBack, 0.9f * d.speedBeforeBack) << "the car keeps its speed once back on physics";
    EXPECT_EQ(d.engineOffFrames, 0) << "and its engine runs on";
    // Both cars localised every frame on road 1, the same way, their U intervals as long as the cars,
    // their V inside the lanes of their way.
    EXPECT_GT(d.localisedFrames, 100);
    EXPECT_EQ(d.misplacedFrames, 0);
    EXPECT_EQ(d.aiWays & (d.aiWays - 1), 0) << "one way all along";
    EXPECT_EQ(d.playerWays & (d.playerWays - 1), 0);
    EXPECT_NE(d.aiWays, 0);
    EXPECT_LT(d.lengthError, 0.2f);
    EXPECT_LE(d.bandExcess, 0.0f);
    // The AI car ahead of a place 60 m behind it in its lane: the gap between them, its speed; nothing
    // ahead of the player's car in its own lane.
    // The road sections under the cars report them on road 1.
    EXPECT_GT(d.reportedFrames, 100);
    EXPECT_EQ(d.misreported, 0);
    EXPECT_GT(d.aheadChecks, 10);
    EXPECT_EQ(d.aheadWrong, 0);
    EXPECT_LT(d.gapError, 1.0f);
    EXPECT_LT(d.aheadSpeedError, 1.0f);
    EXPECT_EQ(d.otherLaneFound, 0);
    // The route ring on the island: records about a metre apart, the corner's curvature 1/60 within 5%
    // (on the road's centre line).
    EXPECT_GE(d.ringRecords, 25);
    EXPECT_LT(d.ringMaxStep, 1.2f);
    EXPECT_NEAR(d.cornerCurvature, 1.0f / kCornerRadius, 0.05f / kCornerRadius);
    EXPECT_GT(d.cornerLimit, 0.0f);
    EXPECT_LT(d.cornerLimit, d.roadLimit) << "the speed limit falls in the corner";
    // A traffic plan from the car's place hands legs from junction to junction around the island.
    EXPECT_EQ(d.planFirstRoad, kSouthRoad);
    EXPECT_GE(d.planLegs, 3);
    EXPECT_EQ(d.planBreaks, 0);
    // The driver locomotion along the next leg: the leg ends once the car has driven kLeg - 5 m (a float
    // at the island's coordinates can read exactly that), or when its time is over.
    EXPECT_GE(d.driverMoved, kLeg - 5.0f) << "the car stands at the stop";
    EXPECT_LT(d.driverLaneError, kHalfLane);
    EXPECT_GT(d.commandSteps, 100);
    EXPECT_LE(d.commandExcess, 1e-4f) << "the longitudinal command moves by at most 30 × dt a step, beyond by " << d.commandExcess;
    // Halt: the hazard lights and a stop.
    EXPECT_GT(d.speedAtHalt, 5.0f);
    EXPECT_LT(std::fabs(d.speedAfterHalt), 0.2f);
    EXPECT_GT(d.haltPhysicsTime, 0.0f);
    EXPECT_LT(d.haltPhysicsTime, d.speedAtHalt / kHaltBraking) << "a halted car brakes";
    EXPECT_GT(d.hazardFrames, 0);
    EXPECT_EQ(d.oneSidedFrames, 0);
    // The fade-in and the release.
    EXPECT_FLOAT_EQ(d.alphaAtStart, 0.0f);
    ASSERT_LT(d.middleTime, 1.9f);
    EXPECT_NEAR(d.alphaAtMiddle, 0.5f * d.middleTime, 0.1f) << "2 s from 0 to 1, read at " << d.middleTime << " s";
    EXPECT_FLOAT_EQ(d.alphaAtEnd, 1.0f);
    EXPECT_TRUE(d.slotEmptied);
    EXPECT_TRUE(d.listenerGone);
}

TEST_F(RunningAiDriveTest, ThePlayersCarIsSeenSpeedingOnTheLoopBesideItAndAcrossTheTJunction) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const SpeedingWatcher& s = run.Seen<SpeedingWatcher>(kSpeeding);
    ASSERT_TRUE(s.placed) << "the player's car and the world at the start were not ready";
    EXPECT_GT(s.fastest, 1.8f * s.limit) << "held at twice the limit of " << s.limit << " m/s";
    EXPECT_GT(s.onRoadFrames, 10);
    EXPECT_EQ(s.elsewhereFrames, 0) << "localised on the loop's south side every frame";
    EXPECT_EQ(s.levelAtStart, 0.0f);
    EXPECT_GT(s.offence, 0.0f);
    EXPECT_TRUE(s.wanted) << "speed offence " << s.offence;
    EXPECT_TRUE(s.offRoadSeen) << "40 m beside the road, last localised as kind " << s.offRoadKind;
    const std::vector<int32_t> crossing{LocalisedPlace(kCarLocalisationInJunction, kTJunction),
                                        LocalisedPlace(kCarLocalisationOnRoad, kCrossRoad)};
    ASSERT_TRUE(s.crossingStarted) << "the car never came back for the crossing";
    EXPECT_EQ(s.places, crossing) << "across the T junction (kind x 1000 + id): junction 1, then road 3";
}

}  // namespace

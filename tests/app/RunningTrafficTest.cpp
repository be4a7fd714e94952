// Traffic cars drive the island in the running game (the shared FREE RIDE run on the sample data): three
// cars of "Traffic/SUV1" in car-state slots 17 to 19, each an AI vehicle of the traffic kind (traffic
// behaviour, traffic plan, traffic navigator, PID locomotion), start one behind the other in the
// westbound right-hand lane of the loop's south side, 40 m apart, just west of the T junction (road 1
// runs west from there), where the world around the player's start is loaded. For a while they drive
// west on physics through their providers for 500 m: each keeps to its lane at road level, the cars behind keep
// their distance to the one ahead, none is removed, none touches another.
//
// Then the pool's traffic: once those cars are done, the traffic density (0 in the running tests) goes to 1
// while the player's car stands still, held from the run's other drives. Traffic cars appear on the lanes
// at the spawn radius around the player (the built-in script's minimum spawn distance at rest) in the
// pool's car-state slots 16 to 31, never more than MaxTraffic, and drive; with the physics budget at one car
// the nearest runs on physics after each culling pass and the others keyframed. The player's car then drives
// the loop's south straight west and back at 10 m/s: the spawn circle grows and new cars appear ahead of it.
// The player's car is then moved by the shop, far beyond the bubble's outer radius: every car that was around it is culled, and the shop's
// two parked-car positions show parked traffic cars (proximity locomotion, handbrake on, standing still)
// where those positions stand (the player goes to the shop even when no traffic came). The density goes
// back to 0, the pool's traffic goes, and the car goes back where it stood: beyond 250 m of the shop the
// parked cars go too (the traffic's removal leaves them to their positions). The car is then brought to the
// loop's east half, south of its row of three parked-car positions: parked cars stand on the places the
// island's data gives; back at the start, they go.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/AiCopMng.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/GServiceCarColors.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderHash.h"
#include "scenaric/SectorActors.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kTrafficSuv = 902;  // "Vehicules/Traffic/SUV1.bnk"
constexpr int32_t kTrafficVan = 901;  // "Vehicules/Traffic/TR_Van.bnk"
constexpr int32_t kCars = 3;
constexpr int32_t kFirstSlot = 17;
constexpr int32_t kSouthRoad = 1;      // from the T junction (9400, 8000) west, then around to the north
constexpr float kFirstAlong = 100.0f;  // metres from the road's start of the leading car
constexpr float kRoadLevel = 4.0f;
constexpr float kSpacing = 40.0f;
constexpr float kDriveFor = 40.0f;     // seconds of driving watched at most
// The watch ends when the leading car gets there: beyond, the player's car stands in the lane and
// other drives of the run move it.
constexpr float kWatchEndX = 8800.0f;
constexpr int32_t kFramesAtMost = 6000;
// The drivers aim once a frame while the physics thread drives the cars on: a frame the machine stalls
// (a loaded one, a thread-checked build) has them drive blind, tens of metres at a second. The lane is
// judged on the drive at the frame rate the game runs at, from a while after such a frame.
constexpr float kStalledFrame = 0.25f;  // seconds
constexpr float kLaneSettle = 3.0f;     // seconds after a stalled frame before the lane is judged again
// A car keeps to its lane while its centre stays in the lane's band: the loop's lanes are 3.5 m wide (the
// cross-section of sample/island/roads.txt).
constexpr float kLaneHalfWidth = 1.75f;

bool g_trafficCarsDone = false;  // the three hand-made cars are done: the pool's traffic may come
bool g_trafficPoolDone = false;  // the pool's traffic and parked cars are done: the police may come

class TrafficWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Traffic"; }
    void Update(float dt, float t) override {
        ++frames;
        switch (phase) {
            case kWaitWorld:
                if (frames > 5 && Placed()) {
                    for (int32_t i = 0; i < kCars; ++i) {
                        CreateCar(i);
                    }
                    phase = kWaitCars;
                }
                break;
            case kWaitCars:
                if (CarsLive()) {
                    StartDriving(t);
                }
                break;
            case kDriving: Watch(dt, t); break;
            default: break;
        }
        if (phase == kDone || frames >= kFramesAtMost) {
            timedOut = phase != kDone;
            phase = kDone;
            RemoveCars();
            g_trafficCarsDone = true;
            SampleFreeRideRun().UseStartRoads(this, false);
            GameModeSetQuitRequested(true);
        }
    }
    void Start() override {
        g_trafficCarsDone = false;
        SampleFreeRideRun().UseStartRoads(this, true);
        GService::Start();
    }
    void Term() override {
        SampleFreeRideRun().UseStartRoads(this, false);
        RemoveCars();
        GService::Term();
    }

    enum Phase : int32_t { kWaitWorld, kWaitCars, kDriving, kDone };
    int32_t phase = kWaitWorld;
    bool timedOut = false;
    int32_t started = 0;                    // vehicles attached as traffic
    float moved[kCars] = {};                // metres west, start to end
    float laneError[kCars] = {};            // the largest distance from the lane's centre line
    int32_t removed = 0;                    // vehicles scheduled for removal
    float closest = 1e9f;                   // the smallest bumper gap of a car to the one ahead
    int32_t onRoadFrames = 0, stateFrames[kAiTrafficStateCount] = {};
    float laneZ = 0.0f;
    float lowest = 1e9f;                    // the lowest height of a car
    int32_t stalledFrames = 0;              // frames longer than kStalledFrame while driving
    int32_t laneFrames = 0;                 // frames the lane was judged on

private:
    // The drivers go, then the cars: a car left standing by the start's roads would block the pool's
    // traffic there (a new car keeps its clearance from every car) and fall through the ground once a
    // drive far away took the sectors around it out of the world.
    void RemoveCars() {
        for (CAiVehicle& v : vehicles) {
            if (v.attached) {
                v.Release();
            }
        }
        for (CarState*& car : cars) {
            if (car) {
                GetCarStateService().ReleaseCarStateEx(car, false, false);
                car = nullptr;
            }
        }
    }
    // The places of the three cars on the lane's centre, the area around them loaded.
    bool Placed() {
        CRoad* road = GetAIService().roadGraph.GetRoad(kSouthRoad);
        CRoadData* data = road ? road->GetData() : nullptr;
        if (!data) {
            return false;
        }
        for (int32_t i = 0; i < kCars; ++i) {
            CRoad::UToSegmentPos(data, (kFirstAlong - kSpacing * i) / data->GetTotalLength(), &positions[i]);
            positions[i].SetDirection(1, true);
            places[i] = positions[i].GetLanePoint(0);
            if (!GetWorldService().IsAreaLoaded(places[i], false, false)) {
                return false;
            }
        }
        laneZ = places[0].z;
        return true;
    }
    void CreateCar(int32_t i) {
        const qvMathVec d = positions[i].GetDirection();
        const float length = std::hypot(d.x, d.z);
        CarCreateRequest request;
        request.transform = qvMathMatrix{};
        request.transform.row[0] = {d.z / length, 0.0f, -d.x / length, 0.0f};
        request.transform.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        request.transform.row[2] = {d.x / length, 0.0f, d.z / length, 0.0f};
        request.transform.row[3] = {places[i].x, places[i].y + 1.0f, places[i].z, 1.0f};
        request.hasTransform = 1;
        cars[i] = GetCarStateService().CreateCar(kTrafficSuv, -1, -1, 0, false, kCarLoadNoSound, false, &request,
                                                 kCarCreateTraffic, kFirstSlot + i, true);
    }
    bool CarsLive() const {
        for (const CarState* car : cars) {
            const qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
            if (!v || !v->IsLive()) {
                return false;
            }
        }
        return true;
    }
    void StartDriving(float t) {
        for (int32_t i = 0; i < kCars; ++i) {
            vehicles[i].seed = 1000u + static_cast<uint32_t>(i);
            vehicles[i].Init(VEH_TRAFFIC, cars[i], &positions[i], 0, 2, 0, kAiNaviTraffic, kAiLocoPidValue, false);
            // The watcher's own cars, far from the player: kept on physics, and let go by the watcher
            // rather than culled by the pool.
            vehicles[i].keepPhysics = 1;
            vehicles[i].keepPhysicsValue = 2.0f;
            vehicles[i].removable = 0;
            started += vehicles[i].car == cars[i] && vehicles[i].navigator == &vehicles[i].naviTraffic ? 1 : 0;
            startX[i] = AiCarWorldMatrix(*cars[i]).row[3].x;
            cars[i]->motion.forceVisible = 1;
        }
        startTime = t;
        phase = kDriving;
    }
    void Watch(float dt, float t) {
        if (dt > kStalledFrame) {
            ++stalledFrames;
            laneJudgedFrom = t + kLaneSettle;
        }
        const bool judged = t - startTime > 2.0f && t >= laneJudgedFrom;
        laneFrames += judged ? 1 : 0;
        float x[kCars];
        for (int32_t i = 0; i < kCars; ++i) {
            const qvMathVec p = AiCarWorldMatrix(*cars[i]).row[3];
            x[i] = p.x;
            moved[i] = startX[i] - p.x;
            lowest = std::min(lowest, p.y);
            // The straight west of the junction: the lane's centre line is at the lane's z.
            if (p.x < 9350.0f && judged) {
                laneError[i] = std::max(laneError[i], std::fabs(p.z - laneZ));
            }
            removed += vehicles[i].removalScheduled ? 1 : 0;
            const int32_t s = vehicles[i].naviTraffic.state.current;
            stateFrames[s >= 0 && s < kAiTrafficStateCount ? s : 0] += 1;
            onRoadFrames += (cars[i]->localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad ? 1 : 0;
        }
        for (int32_t i = 1; i < kCars; ++i) {
            closest = std::min(closest, x[i] - x[i - 1] - cars[i]->motion.box[2]);
        }
        if (t - startTime >= kDriveFor || x[0] < kWatchEndX) {
            phase = kDone;  // the cars go, out of the way of the run's other drives
        }
    }

    int32_t frames = 0;
    float startTime = 0.0f;
    CRoadPos positions[kCars];
    qvMathVec places[kCars];
    CarState* cars[kCars] = {};
    CAiVehicle vehicles[kCars];
    float startX[kCars] = {};
    float laneJudgedFrom = 0.0f;
};

const int32_t kTraffic = SampleFreeRideRun().Join<TrafficWatcher>();

constexpr float kShopX = 8300.0f;        // beside the shop on the west road, some 1.4 km from the start
constexpr float kShopZ = 9000.0f;
constexpr float kDrivenAtLeast = 5.0f;   // metres a traffic car drives for it to count as driving
constexpr int32_t kDrivingWanted = 2;    // traffic cars seen driving before the player moves away
constexpr int32_t kAppearFramesAtMost = 1500;
// The pool's traffic is given this long on the game's clock, besides kAppearFramesAtMost updates, to
// appear: its models load on the file service's workers, which a loaded machine slows while the frames of
// the null device stay fast.
constexpr float kAppearSecondsAtMost = 90.0f;
constexpr int32_t kCullFramesAtMost = 300;
// The drive along the loop's south straight, west of the start and back: fast enough for the spawn
// circle to grow past its radius at rest (the script's reaction time of 20 s makes it 200 m).
constexpr float kDriveSpeed = 10.0f;
constexpr float kDriveLength = 200.0f;
constexpr int32_t kPhysicsBudget = 1;       // "PHYSICSMAXCOUNT" while the pool's traffic comes
constexpr int32_t kParkedSpots = 2;         // the shop's parked-car positions
// The loop's parked-car positions, as the island's data places them: a row on the inner verge of the
// loop's east half, facing north; the player's car is brought this far south of the row's first car.
constexpr qvMathVec kLoopParkedPlaces[] = {{10490.0f, 0.0f, 8800.0f, 1.0f}, {10490.0f, 0.0f, 8808.0f, 1.0f},
                                     {10490.0f, 0.0f, 8816.0f, 1.0f}};
constexpr int32_t kLoopParkedSpots = 3;
constexpr float kLoopApproachX = 10503.5f;  // in the loop's northbound lane
constexpr float kLoopApproachBehind = 150.0f;
constexpr int32_t kParkedFramesAtMost = 900;
constexpr int32_t kParkedGoneFramesAtMost = 300;

// The world places of the parked-car positions ('CARP' actors of the parked kind) in the sectors' actor
// managers; their count, at most max.
int32_t ParkedPositionPlaces(qvMathVec* out, int32_t max) {
    struct Found {
        qvMathVec* out;
        int32_t max;
        int32_t count;
    } found{out, max, 0};
    SectorActors::ForEach(
        [](SectorActors& actors, void* user) {
            auto& f = *static_cast<Found*>(user);
            const auto take = [&f](const Entity* e) {
                const auto* spot = dynamic_cast<const SCCarPosition*>(e);
                if (spot && spot->RecordKind() == kCarPositionKind && f.count < f.max) {
                    f.out[f.count++] = spot->GetWorldMatrix().row[3];
                }
            };
            const SCPlacedGroups& placed = actors.GetPlaced();
            for (int32_t i = 0; i < placed.freeCount; ++i) {
                take(placed.free[i]);
            }
            for (int32_t i = 0; i < placed.total; ++i) {
                take(placed.objects[i]);
            }
            for (int32_t i = 0; i < actors.GetCount(); ++i) {
                take(actors.GetInstance(i));
            }
        },
        &found);
    return found.count;
}

class TrafficPoolWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Traffic pool"; }
    void Update(float dt, float t) override {
        static_cast<void>(dt);
        if (phase == kDone || !g_trafficCarsDone || (phase == kWaitCar && SampleFreeRideRun().CarFarHeldByOther(this))) {
            return;
        }
        ++frames;
        AiPool& pool = GetAiPool();
        switch (phase) {
            case kWaitCar:
                // The shop lies beyond the streaming around the start: the car is taken far.
                if (PlayerCar() && PlayerCar()->GetPhysVehicle() && SampleFreeRideRun().TakeCarFar(this)) {
                    // At the start, on the loop road: the drive before may have left the car anywhere,
                    // where the roads around may have little traffic to show.
                    startMatrix = StartPlace();
                    PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
                    pool.trafficDensity = 1.0f;
                    // One car on physics at most while the traffic comes: with two cars around the
                    // player the budget shows (the script's 4 would leave both on physics).
                    savedPhysicsBudget = GetAIService().config.physicsMaxCount;
                    GetAIService().config.physicsMaxCount = kPhysicsBudget;
                    held = true;
                    phase = kWaitTraffic;
                    phaseStart = frames;
                    waitStart = t;
                } else if (frames >= kAppearFramesAtMost) {
                    Finish();
                }
                break;
            case kWaitTraffic: WatchTraffic(pool, t); break;
            case kDriving: WatchDrive(pool, t); break;
            case kCulling: WatchCulling(pool); break;
            case kParkedGoing: WatchParkedGoing(pool); break;
            case kLoopParked: WatchLoopParked(pool); break;
            case kLoopParkedGoing: WatchLoopParkedGoing(pool); break;
            default: break;
        }
    }
    void Term() override {
        Finish();
        GService::Term();
    }

    enum Phase : int32_t { kWaitCar, kWaitTraffic, kDriving, kCulling, kParkedGoing, kLoopParked, kLoopParkedGoing, kDone };
    int32_t phase = kWaitCar;
    bool timedOut = false;
    int32_t appeared = 0;                  // traffic cars that started driving around the player
    int32_t driving = 0;                   // of them, those that drove kDrivenAtLeast
    float nearest = 1e9f, farthest = 0.0f; // their distances from the player when they started
    int32_t mostAtOnce = 0, allowed = 0;   // the pool's traffic at most, MaxTraffic
    int32_t wrongSlot = 0;                 // a pool car not in car-state slot 16 + its index
    float minSpawn = 0.0f;
    int32_t aroundWhenMoved = 0, culled = 0, leftAfterCulling = 0;
    int32_t playerPutBack = 0;             // times the player's car was put back where it stood
    // The fade-in: the highest alpha a car showed when its driver started, the shortest and longest time
    // a car took to show in full.
    float firstAlpha = 0.0f, fadeShortest = 1e9f, fadeLongest = 0.0f;
    int32_t fadesDone = 0;
    // The spawner: the most insertion points in a pass, the most traffic cars a view saw at once, the
    // decisions it made and the cars it found with their visibility outside [0, 5].
    int32_t mostPoints = 0, mostInView = 0, decisions = 0, badScores = 0;
    // What the spawner last weighed: the traffic it wanted, the pool's cars (police among them), the
    // police, and whether the world was loaded where the player's car stands.
    int32_t lastWanted = 0, lastPoolCars = 0, lastPolice = 0;
    bool playerAreaLoaded = false;
    // The physics budget: the culling passes seen, the most traffic cars on physics and keyframed after
    // one, and the script's "PHYSICSMAXCOUNT".
    int32_t passes = 0, mostPhysical = 0, mostKeyframed = 0, physicsBudget = 0;
    float lastPass = -2.0f;
    int32_t savedPhysicsBudget = 4;
    // The models: the cars' liveries outside 1..11 and models, the cars whose paint does not show their
    // livery's colour, the template print's lines of 901, 902 and the police model 2032.
    int32_t badLiveries = 0, otherModels = 0, unpainted = 0;
    std::string printed901, printed902, printedPolice;
    // The parked cars by the shop: how many showed, of them those not parked on proximity locomotion or
    // not in slot 16 + i, their farthest distance from the player, whether the handbrake held and the
    // proximity turned active, how far one moved at most, and whether they went once the player left.
    bool wentToShop = false;
    int32_t parkedShown = 0, parkedWrong = 0;
    float parkedFarthest = 0.0f, parkedMoved = 0.0f;
    // Where they stood against the parked-car positions: the farthest a parked car stood from the nearest
    // one (horizontally), the positions found, and that car's place with the world origin when it was seen.
    float parkedOffPosition = 0.0f;
    int32_t parkedPositions = 0;
    qvMathVec parkedOffAt{}, parkedOffOrigin{};
    bool parkedHandbrake = false, parkedActive = false, parkedTimedOut = false, parkedGone = false;
    // The loop's parked cars: how many showed, the farthest one stood from the nearest of the data's
    // places, the least its forward axis pointed north, how far one moved, whether they went.
    bool wentToLoop = false, loopTimedOut = false, loopGone = false;
    int32_t loopShown = 0;
    float loopOff = 0.0f, loopLeastNorth = 1.0f, loopMoved = 0.0f;
    qvMathVec loopOffAt{};
    // What each traffic car that appeared around the player did, for the message of a failed wait.
    struct CarRecord {
        int32_t slot = 0, model = 0;
        float appearedAt = 0.0f, goneAt = -1.0f;
        float farthest = 0.0f, lastSpeed = 0.0f;  // metres from where it appeared, m/s when last seen
        int32_t physicalFrames = 0, keyframedFrames = 0, stoppedFrames = 0, lastState = -1;
        char reason[kAiReasonSize] = {};          // its removal's reason, when one was seen
    };
    static constexpr int32_t kRecordCapacity = 48;
    CarRecord records[kRecordCapacity];
    int32_t recordCount = 0;
    std::string DescribeCars() const {
        std::string out;
        char line[256];
        for (int32_t i = 0; i < recordCount; ++i) {
            const CarRecord& r = records[i];
            std::snprintf(line, sizeof line,
                          "\n  slot %d model %d from %.1f s%s%.1f s: %.1f m at most from its start, %.1f m/s last, "
                          "%d frames on physics, %d keyframed, %d stopped, navigator state %d%s%s",
                          r.slot, r.model, static_cast<double>(r.appearedAt), r.goneAt < 0.0f ? " still there at " : " to ",
                          static_cast<double>(r.goneAt < 0.0f ? lastSeenAt : r.goneAt), static_cast<double>(r.farthest),
                          static_cast<double>(r.lastSpeed), r.physicalFrames, r.keyframedFrames, r.stoppedFrames,
                          r.lastState, r.reason[0] ? ", removed: " : "", r.reason);
            out += line;
        }
        return out;
    }
    float lastSeenAt = 0.0f;
    // The drive along the straight: new traffic cars that appeared ahead of the player's car and behind
    // it, the largest spawn radius, whether none came ahead in time.
    int32_t newAhead = 0, newBehind = 0;
    float driveSpawnRadius = 0.0f;
    bool driveTimedOut = false, droveAlong = false;
    float waitedFor = 0.0f;   // the game's seconds and the updates the traffic was waited for
    int32_t waitedFrames = 0;
    int32_t lastRequestState = 0;  // the pool's creation request when last seen

private:
    void WatchTraffic(AiPool& pool, float t) {
        // The player's car stands where it was taken, whatever else pushes it.
        const qvMathVec player = CarWorldPosition();
        if (std::hypot(player.x - startMatrix.row[3].x, player.z - startMatrix.row[3].z) > 1.0f) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
            ++playerPutBack;
        }
        allowed = pool.MaxTraffic();
        minSpawn = pool.spawnDistances.minDistance;
        const AiTrafficSpawner& spawner = GetAIService().spawner;
        mostPoints = std::max(mostPoints, spawner.pass.count);
        mostInView = std::max(mostInView, spawner.visibleTraffic);
        decisions = spawner.decisions;
        lastWanted = spawner.wantedTraffic;
        lastPoolCars = pool.CountTraffic();
        lastPolice = pool.ListCount(VEH_POLICE);
        playerAreaLoaded = GetWorldService().IsAreaLoaded(player, false, false);
        mostAtOnce = std::max(mostAtOnce, pool.CountTraffic());
        int32_t around = 0;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            // Only the traffic: the police cars the spawner brings for a wanted player (earlier watchers
            // of the shared start make the car wanted) come and go by the police's own rules.
            if (!slot.used || slot.loading || !vehicle.attached || !slot.car || vehicle.kind != VEH_TRAFFIC) {
                Gone(i, t);
                continue;
            }
            const qvMathVec p = AiCarWorldMatrix(*slot.car).row[3];
            if (cars[i] != slot.car) {
                Gone(i, t);
                cars[i] = slot.car;
                startedAt[i] = p;
                Record(i, slot.car->carId, t);
                ++appeared;
                const float d = std::hypot(p.x - player.x, p.z - player.z);
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
                wrongSlot += slot.car->GetSlot() == kAiPoolFirstCarSlot + i ? 0 : 1;
                firstAlpha = std::max(firstAlpha, vehicle.GetDisplayAlpha());
                badLiveries += slot.livery >= 1 && slot.livery <= 11 ? 0 : 1;
                unpainted += ShowsLivery(*slot.car, slot.livery) ? 0 : 1;
                otherModels += slot.car->carId == kTrafficSuv || slot.car->carId == kTrafficVan ? 0 : 1;
                fadeStart[i] = t;
                fadeBefore[i] = previousT < 0.0f ? t : previousT;
                lastFaded[i] = t;
                fadeDone[i] = false;
                drove[i] = false;
            }
            ++around;
            // Updates are as far apart as the machine makes them: the fade began between the update
            // before the car was seen and the one that saw it, and ended between the last update that
            // saw it faded and the first that saw it whole.
            if (!fadeDone[i] && vehicle.GetDisplayAlpha() >= 1.0f) {
                fadeDone[i] = true;
                ++fadesDone;
                fadeShortest = std::min(fadeShortest, t - fadeBefore[i]);
                fadeLongest = std::max(fadeLongest, lastFaded[i] - fadeStart[i]);
            } else if (!fadeDone[i]) {
                lastFaded[i] = t;
            }
            badScores += vehicle.visibility < 0.0f || vehicle.visibility > 5.0f ? 1 : 0;
            const float moved = std::hypot(p.x - startedAt[i].x, p.z - startedAt[i].z);
            if (!drove[i] && moved >= kDrivenAtLeast) {
                drove[i] = true;
                ++driving;
            }
            Follow(i, vehicle, moved);
        }
        previousT = t;
        lastSeenAt = t;
        lastRequestState = pool.request.state;
        CountPhysical(pool);
        waitedFor = t - waitStart;
        waitedFrames = frames - phaseStart;
        // Two cars seen driving, one shown in full, one seen by the player's camera, and one still around
        // to be left behind. The cars come one at a time (a creation waits for its physics, the spawner
        // decides every 0.5 to 2 s and shares its creations with the police), and a car driving away is
        // culled beyond the outer radius: the two need not be seen driving at once. A car appears faded
        // and drives its first metres before its fade has ended.
        if (driving >= kDrivingWanted && fadesDone > 0 && mostInView > 0 && around > 0) {
            PrintTemplates(pool);
            StartDrive(t);
        } else if (frames - phaseStart >= kAppearFramesAtMost && t - waitStart >= kAppearSecondsAtMost) {
            timedOut = true;
            PrintTemplates(pool);
            GoToTheShop(pool);  // its parked cars come whatever the traffic did
        }
    }
    // The player's car drives the loop's south straight west from the start and back, at kDriveSpeed
    // (put on its way each update): the spawn circle grows with the speed, and the new cars appear on
    // the roads it crosses, ahead of the car or behind it.
    void StartDrive(float t) {
        phase = kDriving;
        phaseStart = frames;
        driveStart = t;
        droveAlong = true;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            driveCars[i] = cars[i];  // the cars already there are not new
        }
    }
    void WatchDrive(AiPool& pool, float t) {
        const float along = std::fmod(kDriveSpeed * (t - driveStart), 2.0f * kDriveLength);
        const float west = along < kDriveLength ? 1.0f : -1.0f;
        qvMathMatrix m = startMatrix;
        m.row[3].x -= along < kDriveLength ? along : 2.0f * kDriveLength - along;
        PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{-west * kDriveSpeed, 0.0f, 0.0f, 0.0f}, nullptr, 1, 1,
                                                      nullptr);
        driveSpawnRadius = std::max(driveSpawnRadius, GetAIService().spawner.spawnRadius);
        int32_t around = 0;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!slot.used || slot.loading || !vehicle.attached || !slot.car || vehicle.kind != VEH_TRAFFIC) {
                cars[i] = driveCars[i] = nullptr;
                continue;
            }
            cars[i] = slot.car;
            ++around;
            if (driveCars[i] == slot.car) {
                continue;
            }
            driveCars[i] = slot.car;
            // Ahead: beyond the car along its way, as it stood when the new one came.
            const qvMathVec p = AiCarWorldMatrix(*slot.car).row[3];
            const float ahead = (m.row[3].x - p.x) * west;
            newAhead += ahead > 0.0f ? 1 : 0;
            newBehind += ahead > 0.0f ? 0 : 1;
        }
        const bool waitedEnough = frames - phaseStart >= kAppearFramesAtMost && t - driveStart >= kAppearSecondsAtMost;
        if ((newAhead > 0 && around > 0) || waitedEnough) {
            driveTimedOut = newAhead == 0;
            // Far beyond the outer radius: everything around the straight is left behind.
            aroundWhenMoved = around;
            GoToTheShop(pool);
        }
    }
    // The template print's lines of the van, the SUV and the police model.
    void PrintTemplates(const AiPool& pool) {
        pool.templates.Print(
            [](const char* text, void* self) {
                auto* watcher = static_cast<TrafficPoolWatcher*>(self);
                const std::string line = text;
                watcher->printed901 = line.find(" 901 ") != std::string::npos ? line : watcher->printed901;
                watcher->printed902 = line.find(" 902 ") != std::string::npos ? line : watcher->printed902;
                watcher->printedPolice = line.find(" 2032 ") != std::string::npos ? line : watcher->printedPolice;
            },
            this);
    }
    void Record(int32_t i, int32_t model, float t) {
        recordOf[i] = recordCount < kRecordCapacity ? recordCount++ : -1;
        if (recordOf[i] >= 0) {
            CarRecord& r = records[recordOf[i]];
            r.slot = i;
            r.model = model;
            r.appearedAt = t;
        }
    }
    void Follow(int32_t i, const CAiVehicle& vehicle, float moved) {
        if (recordOf[i] < 0) {
            return;
        }
        CarRecord& r = records[recordOf[i]];
        r.farthest = std::max(r.farthest, moved);
        r.lastSpeed = vehicle.speed;
        const bool physical = vehicle.loco && vehicle.loco->IsPhysical();
        r.physicalFrames += physical ? 1 : 0;
        r.keyframedFrames += physical ? 0 : 1;
        r.stoppedFrames += vehicle.stopped ? 1 : 0;
        r.lastState = vehicle.naviTraffic.state.current;
        if (vehicle.removalScheduled && vehicle.removalReason[0] && !r.reason[0]) {
            std::snprintf(r.reason, sizeof r.reason, "%s", vehicle.removalReason);
        }
    }
    // The car of slot i is no longer seen.
    void Gone(int32_t i, float t) {
        if (cars[i] && recordOf[i] >= 0) {
            records[recordOf[i]].goneAt = t;
        }
        cars[i] = nullptr;
        recordOf[i] = -1;
    }
    // Right after a culling pass (every 0.1 s of the AI clock) the pool's traffic cars run as it decided:
    // the nearest within the inner radius on physics, as many as "PHYSICSMAXCOUNT" allows, the others
    // keyframed. A car kept on physics after a collision is outside the budget and not counted.
    void CountPhysical(const AiPool& pool) {
        if (pool.lastCullingTime == lastPass) {
            return;
        }
        lastPass = pool.lastCullingTime;
        physicsBudget = GetAIService().config.physicsMaxCount;
        int32_t physical = 0, keyframed = 0;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!cars[i] || !vehicle.loco || (vehicle.keepPhysics != 0 && vehicle.keepPhysicsValue > 1.0f)) {
                continue;
            }
            physical += vehicle.loco->IsPhysical() ? 1 : 0;
            keyframed += vehicle.loco->IsPhysical() ? 0 : 1;
        }
        ++passes;
        mostPhysical = std::max(mostPhysical, physical);
        mostKeyframed = std::max(mostKeyframed, keyframed);
    }
    void GoToTheShop(const AiPool& pool) {
        GetAIService().config.physicsMaxCount = savedPhysicsBudget;
        culledBefore = pool.culled;
        qvMathMatrix m = startMatrix;
        m.row[3] = qvMathVec{kShopX, startMatrix.row[3].y, kShopZ, 1.0f};
        PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{}, nullptr, 1, 1, nullptr);
        wentToShop = true;
        phase = kCulling;
        phaseStart = frames;
    }
    // The body's paint (the body bank's "PAINT") carries the body colour of the livery "TR_<n>" of the
    // colours library, as the paint shader tints the body by it.
    static bool ShowsLivery(const CarState& car, int32_t livery) {
        char name[8];
        std::snprintf(name, sizeof name, "TR_%02d", livery);
        const qvRenderModel library = GetCarColorsService().FindColor(qvRenderHashName(name));
        const ModelBankSlot* body = car.displayModel ? &car.displayModel->banks[0] : nullptr;
        const SlotMaterial* paint = body ? body->FindMaterial("PAINT") : nullptr;
        if (!library.Valid() || !paint) {
            return false;
        }
        const uint8_t* wanted = library.GetObject(0).ParameterByIdentifier(213);
        const uint8_t* shown = qvRenderModel::FromBank(body->resource, paint->body).GetObject(0).ParameterByIdentifier(213);
        if (!wanted || !shown) {
            return false;
        }
        float a[4], b[4];
        std::memcpy(a, wanted, sizeof a);
        std::memcpy(b, shown, sizeof b);
        for (int32_t c = 0; c < 4; ++c) {
            if (std::fabs(a[c] - b[c]) > 1.0f / 255.0f + 1e-6f) {  // written through a byte
                return false;
            }
        }
        return b[3] > 0.99f;  // opaque: the livery's colour is taken whole
    }
    void WatchCulling(AiPool& pool) {
        // A slot's car state is used again by the next car the slot drives (around the player's new
        // place): a car left behind has gone once its slot was seen free, loading or with another car.
        leftAfterCulling = 0;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            gone[i] = gone[i] || !slot.used || slot.loading || slot.car != cars[i];
            leftAfterCulling += cars[i] && !gone[i] ? 1 : 0;
        }
        culled = pool.culled - culledBefore;
        if (leftAfterCulling == 0 && !culledAll) {
            culledAll = true;
            timedOut = timedOut || frames - phaseStart > kCullFramesAtMost;  // the traffic's own timeout stays
        }
        WatchParked(pool);
        if ((culledAll && parkedShown >= kParkedSpots) || frames - phaseStart >= kParkedFramesAtMost) {
            timedOut = timedOut || !culledAll;
            parkedTimedOut = parkedShown < kParkedSpots;
            // Back where it stood, far from the shop: its parked cars go.
            GetAiPool().trafficDensity = 0.0f;
            GetAiPool().RemoveTraffic();
            PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
            phase = kParkedGoing;
            phaseStart = frames;
        }
    }
    void WatchParked(const AiPool& pool) {
        const qvMathVec player = CarWorldPosition();
        qvMathVec positions[8];
        const int32_t positionCount = ParkedPositionPlaces(positions, 8);
        parkedPositions = std::max(parkedPositions, positionCount);
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!slot.used || !slot.parked || slot.loading || !vehicle.attached || !slot.car) {
                parkedCars[i] = nullptr;  // a slot's car state serves its next car too
                continue;
            }
            const qvMathVec p = AiCarWorldMatrix(*slot.car).row[3];
            if (parkedCars[i] != slot.car) {
                parkedCars[i] = slot.car;
                parkedAt[i] = p;
                ++parkedShown;
                parkedWrong += vehicle.kind == VEH_PARKED && vehicle.loco == &vehicle.locoProximity &&
                                       slot.car->GetSlot() == kAiPoolFirstCarSlot + i
                                   ? 0
                                   : 1;
            }
            parkedFarthest = std::max(parkedFarthest, std::hypot(p.x - player.x, p.z - player.z));
            float off = 1e9f;
            for (int32_t k = 0; k < positionCount; ++k) {
                off = std::min(off, std::hypot(p.x - positions[k].x, p.z - positions[k].z));
            }
            if (off > parkedOffPosition) {
                parkedOffPosition = off;
                parkedOffAt = p;
                parkedOffOrigin = CWorldPosTracker::GetOrigin();
            }
            parkedMoved = std::max(parkedMoved, std::hypot(p.x - parkedAt[i].x, p.z - parkedAt[i].z));
            if (const qvPhysVehicle* physics = slot.car->GetPhysVehicle()) {
                qvSysMutexLock hold(GetPhysicsService().lock);  // the physics thread unpacks the controls
                parkedHandbrake = parkedHandbrake || physics->ControlValue(kControlHandbrake) >= 1.0f;
            }
            parkedActive = parkedActive || vehicle.locoProximity.state.current == kAiProximityActive;
        }
    }
    void WatchParkedGoing(const AiPool& pool) {
        int32_t parked = 0;
        for (const AiPoolSlot& slot : pool.slots) {
            parked += slot.used && slot.parked ? 1 : 0;
        }
        parkedGone = parked == 0;
        if (parkedGone || frames - phaseStart >= kParkedGoneFramesAtMost) {
            // On to the loop's east side, south of its row of parked cars.
            qvMathMatrix m = startMatrix;
            m.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
            m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
            m.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
            m.row[3] = {kLoopApproachX, startMatrix.row[3].y, kLoopParkedPlaces[0].z - kLoopApproachBehind, 1.0f};
            loopMatrix = m;
            PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{}, nullptr, 1, 1, nullptr);
            wentToLoop = true;
            phase = kLoopParked;
            phaseStart = frames;
        }
    }
    static int32_t ParkedSlots(const AiPool& pool) {
        int32_t parked = 0;
        for (const AiPoolSlot& slot : pool.slots) {
            parked += slot.used && slot.parked ? 1 : 0;
        }
        return parked;
    }
    void WatchLoopParked(const AiPool& pool) {
        // The player's car stands where it was taken, whatever else pushes it.
        const qvMathVec player = CarWorldPosition();
        if (std::hypot(player.x - loopMatrix.row[3].x, player.z - loopMatrix.row[3].z) > 1.0f) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(loopMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!slot.used || !slot.parked || slot.loading || !vehicle.attached || !slot.car) {
                loopCars[i] = nullptr;  // a slot's car state serves its next car too
                continue;
            }
            const qvMathMatrix m = AiCarWorldMatrix(*slot.car);
            const qvMathVec p = m.row[3];
            if (loopCars[i] != slot.car) {
                loopCars[i] = slot.car;
                loopAt[i] = p;
                ++loopShown;
            }
            float off = 1e9f;
            for (const qvMathVec& place : kLoopParkedPlaces) {
                off = std::min(off, std::hypot(p.x - place.x, p.z - place.z));
            }
            if (off > loopOff) {
                loopOff = off;
                loopOffAt = p;
            }
            const float flat = std::hypot(m.row[2].x, m.row[2].z);
            loopLeastNorth = std::min(loopLeastNorth, flat > 0.0f ? m.row[2].z / flat : -1.0f);
            loopMoved = std::max(loopMoved, std::hypot(p.x - loopAt[i].x, p.z - loopAt[i].z));
        }
        if (loopShown >= kLoopParkedSpots || frames - phaseStart >= kParkedFramesAtMost) {
            loopTimedOut = loopShown < kLoopParkedSpots;
            // Back where it stood, far from the row: its parked cars go.
            PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
            phase = kLoopParkedGoing;
            phaseStart = frames;
        }
    }
    void WatchLoopParkedGoing(const AiPool& pool) {
        loopGone = ParkedSlots(pool) == 0;
        if (loopGone || frames - phaseStart >= kParkedGoneFramesAtMost) {
            Finish();
        }
    }
    // No more traffic; the car back where it stood, given back to the run.
    void Finish() {
        if (phase == kDone) {
            return;
        }
        if (phase == kWaitTraffic || phase == kDriving) {
            GetAIService().config.physicsMaxCount = savedPhysicsBudget;
        }
        phase = kDone;
        g_trafficPoolDone = true;
        GetAiPool().trafficDensity = 0.0f;
        GetAiPool().RemoveTraffic();
        if (held) {
            if (PlayerCar() && PlayerCar()->GetPhysVehicle()) {
                PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
            }
            SampleFreeRideRun().GiveCar(this);
        }
        GameModeSetQuitRequested(true);
    }

    int32_t frames = 0, phaseStart = 0, culledBefore = 0;
    float waitStart = 0.0f;  // the game's clock when the traffic was asked for
    bool held = false;
    qvMathMatrix startMatrix{};
    const CarState* cars[kAiPoolSlotCount] = {};
    qvMathVec startedAt[kAiPoolSlotCount] = {};
    const CarState* driveCars[kAiPoolSlotCount] = {};
    float driveStart = 0.0f;
    int32_t recordOf[kAiPoolSlotCount] = {};  // the record of the car the slot drives while cars[i] is set
    float fadeStart[kAiPoolSlotCount] = {};
    bool fadeDone[kAiPoolSlotCount] = {};
    bool drove[kAiPoolSlotCount] = {};        // the slot's car has driven kDrivenAtLeast
    float fadeBefore[kAiPoolSlotCount] = {};  // the update before the car was seen
    float lastFaded[kAiPoolSlotCount] = {};   // the last update that saw it faded
    float previousT = -1.0f;                   // the update before this one
    bool gone[kAiPoolSlotCount] = {};  // the car the slot drove when the player moved away went
    bool culledAll = false;
    const CarState* parkedCars[kAiPoolSlotCount] = {};
    qvMathVec parkedAt[kAiPoolSlotCount] = {};
    qvMathMatrix loopMatrix{};
    const CarState* loopCars[kAiPoolSlotCount] = {};
    qvMathVec loopAt[kAiPoolSlotCount] = {};
};

const int32_t kTrafficPool = SampleFreeRideRun().Join<TrafficPoolWatcher>();

// A police road block on the loop: once the pool's traffic is done, with the player's car held where it
// stands and the police on (factor 1), the police manager is given a road block as its radio clears one.
// The spawner's police step picks where the loop meets the first junction beyond the spawn radius ahead,
// hands the place to the manager, which sizes the block from the road's width against the police car's;
// the pool places the block's cars one by one, each made from the police model and standing across the
// road at the lateral value the manager gives for it. Once the block is full the manager ends it; the
// police are then switched off and every road-block car goes.
constexpr int32_t kPoliceModel = 2032;
constexpr int32_t kRoadBlockFramesAtMost = 1500;
constexpr float kRoadBlockSecondsAtMost = 60.0f;

class RoadBlockWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Road block"; }
    void Update(float dt, float t) override {
        static_cast<void>(dt);
        if (phase == kDone || !g_trafficPoolDone || (phase == kWaitCar && SampleFreeRideRun().CarHeldByOther(this))) {
            return;
        }
        ++frames;
        AiPool& pool = GetAiPool();
        AiCopMng& cops = GetAiCopMng();
        switch (phase) {
            case kWaitCar:
                if (PlayerCar() && PlayerCar()->GetPhysVehicle() && SampleFreeRideRun().TakeCar(this)) {
                    held = true;
                    startMatrix = CarWorldMatrix();
                    savedDensity = pool.policeDensity;
                    savedSpecial = pool.policeSpecial;
                    savedSwitch = pool.policeSwitch;
                    GetAIService().SetPoliceFactorDefault(1.0f);
                    pool.policeSwitch = true;
                    cops.roadBlockRequested = cops.roadBlockCleared = true;  // as the radio clears it
                    phase = kWaitBlock;
                    phaseStart = frames;
                    waitStart = t;
                }
                break;
            case kWaitBlock: WatchBlock(pool, cops, t); break;
            case kWaitGone:
                gone = pool.ListCount(VEH_POLICE_DAM) == 0;
                if (gone || frames - phaseStart >= kRoadBlockFramesAtMost) {
                    Finish();
                }
                break;
            default: break;
        }
    }
    void Term() override {
        Finish();
        GService::Term();
    }

    enum Phase : int32_t { kWaitCar, kWaitBlock, kWaitGone, kDone };
    int32_t phase = kWaitCar;
    bool timedOut = false;
    int32_t size = 0;            // the block's size the manager computed
    float roadWidth = 0.0f;      // the road's width where the block stands
    int32_t cars = 0;            // road-block cars seen started
    int32_t notPolice = 0;       // of them, not made from the police model
    float laterals[kAiPoolSlotCount] = {};  // their lateral values across the road, in the order they came
    float mostLean = 0.0f;       // the largest sine of a car's heading against the road's right vector
    int32_t mostStanding = 0;
    bool gone = false;

private:
    void WatchBlock(AiPool& pool, const AiCopMng& cops, float t) {
        // The player's car stands where it was taken, whatever else pushes it.
        const qvMathVec player = CarWorldPosition();
        if (std::hypot(player.x - startMatrix.row[3].x, player.z - startMatrix.row[3].z) > 1.0f) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        if (cops.roadBlockPosition.road) {
            block = cops.roadBlockPosition;
            size = std::max(size, cops.roadBlockSize);
            if (const CRoadProfile* profile = block.GetProfile()) {
                roadWidth = profile->GetWidth();
            }
        }
        int32_t standing = 0;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!slot.used || slot.loading || !vehicle.attached || !slot.car || vehicle.kind != VEH_POLICE_DAM) {
                continue;
            }
            ++standing;
            if (seen[i] == slot.car || !block.road || roadWidth <= 0.0f || cars >= kAiPoolSlotCount) {
                continue;
            }
            seen[i] = slot.car;
            // Where the car was set down, against the block's place on the road.
            const qvMathMatrix m = AiCarWorldMatrix(*slot.car);
            // The lateral value v puts a point at the centre plus v times the edge's offset.
            const qvMathVec centre = block.GetLaneOffsetPoint(0.0f);
            const qvMathVec edge = block.GetLaneOffsetPoint(1.0f);
            const float sx = edge.x - centre.x, sz = edge.z - centre.z;
            const float side2 = sx * sx + sz * sz;
            laterals[cars++] = side2 > 0.0f ? ((m.row[3].x - centre.x) * sx + (m.row[3].z - centre.z) * sz) / side2 : 9.0f;
            const float forward = std::hypot(m.row[2].x, m.row[2].z) * std::sqrt(side2);
            const float across = forward > 0.0f ? std::fabs(m.row[2].x * sx + m.row[2].z * sz) / forward : 0.0f;
            mostLean = std::max(mostLean, std::sqrt(std::max(0.0f, 1.0f - across * across)));
            notPolice += slot.car->carId == kPoliceModel ? 0 : 1;
        }
        mostStanding = std::max(mostStanding, standing);
        const bool ended = cars > 0 && !cops.roadBlockRequested && !cops.roadBlockCleared && !pool.request.Busy();
        if (ended || (frames - phaseStart >= kRoadBlockFramesAtMost && t - waitStart >= kRoadBlockSecondsAtMost)) {
            timedOut = !ended;
            GetAIService().SetCopsDisabled(true);  // every police car and road block goes at once
            phase = kWaitGone;
            phaseStart = frames;
        }
    }
    void Finish() {
        if (phase == kDone) {
            return;
        }
        phase = kDone;
        AiPool& pool = GetAiPool();
        if (held) {
            GetAIService().SetCopsDisabled(false);
            pool.policeDensity = savedDensity;
            pool.policeSpecial = savedSpecial;
            pool.policeSwitch = savedSwitch;
            AiCopMng& cops = GetAiCopMng();
            cops.roadBlockRequested = cops.roadBlockCleared = false;
            if (PlayerCar() && PlayerCar()->GetPhysVehicle()) {
                PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
            }
            SampleFreeRideRun().GiveCar(this);
        }
        GameModeSetQuitRequested(true);
    }

    int32_t frames = 0, phaseStart = 0;
    float waitStart = 0.0f;
    bool held = false;
    qvMathMatrix startMatrix{};
    float savedDensity = 0.0f;
    bool savedSpecial = false, savedSwitch = false;
    CRoadPos block;
    const CarState* seen[kAiPoolSlotCount] = {};
};

const int32_t kRoadBlock = SampleFreeRideRun().Join<RoadBlockWatcher>();

class RunningTrafficTest : public SampleGameFixture {};

// The columns of a line of the template print; empty when the line is shorter (a print never made).
std::string PrintColumns(const std::string& line, size_t from, size_t count) {
    return line.size() > from ? line.substr(from, count) : std::string{};
}

TEST_F(RunningTrafficTest, TrafficCarsDriveTheirLaneOneBehindTheOther) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficWatcher& seen = run.Seen<TrafficWatcher>(kTraffic);
    ASSERT_FALSE(seen.timedOut) << "phase " << seen.phase;
    ASSERT_EQ(seen.started, kCars);
    EXPECT_GT(seen.laneFrames, 0) << seen.stalledFrames << " frames stalled";
    for (int32_t i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(seen.moved[i], 200.0f) << "driving west along the loop";
        EXPECT_LT(seen.laneError[i], kLaneHalfWidth)
            << "in its lane, judged on " << seen.laneFrames << " frames; " << seen.stalledFrames << " frames stalled";
    }
    EXPECT_EQ(seen.removed, 0);
    EXPECT_GT(seen.lowest, kRoadLevel - 1.0f) << "on the road all along";
    EXPECT_GT(seen.closest, 2.0f) << "no car runs into the one ahead";
    EXPECT_GT(seen.stateFrames[kAiTrafficOnRoad], 0);
    EXPECT_GT(seen.onRoadFrames, 0);
}

TEST_F(RunningTrafficTest, TrafficAppearsAroundThePlayerAndIsCulledWhenThePlayerMovesAway) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficPoolWatcher& seen = run.Seen<TrafficPoolWatcher>(kTrafficPool);
    EXPECT_FALSE(seen.timedOut) << "phase " << seen.phase << ", " << seen.appeared << " appeared, " << seen.driving
                                << " driving, " << seen.leftAfterCulling << " left after the move, player put back "
                                << seen.playerPutBack << " times; "
                                << "at most " << seen.allowed << " allowed, " << seen.mostPoints << " insertion points, "
                                << seen.decisions << " decisions; at the end " << seen.lastWanted << " wanted, "
                                << seen.lastPoolCars << " cars in the pool, " << seen.lastPolice << " police, creation request "
                                << seen.lastRequestState << ", " << seen.mostInView << " seen at most, the area "
                                << (seen.playerAreaLoaded ? "loaded" : "not loaded") << "; waited " << seen.waitedFor
                                << " s in " << seen.waitedFrames << " updates; the cars:" << seen.DescribeCars();
    ASSERT_GE(seen.appeared, kDrivingWanted);
    EXPECT_GE(seen.driving, kDrivingWanted) << "they drive their lanes; the cars:" << seen.DescribeCars();
    // At rest the spawn circle's radius is the minimum spawn distance; a lane's point lies a few metres
    // off the sampled crossing.
    EXPECT_GT(seen.nearest, seen.minSpawn - 10.0f);
    EXPECT_LT(seen.farthest, seen.minSpawn + 10.0f);
    EXPECT_GT(seen.allowed, 0);
    EXPECT_LE(seen.mostAtOnce, seen.allowed) << "never more than MaxTraffic";
    EXPECT_EQ(seen.wrongSlot, 0) << "slot i drives car-state slot 16 + i";
    // The nearest car runs on physics, never more than the budget the watcher set; the others keyframed.
    ASSERT_GT(seen.passes, 0) << "no culling pass seen";
    EXPECT_GT(seen.mostPhysical, 0) << "the traffic within the inner radius runs on physics";
    EXPECT_LE(seen.mostPhysical, seen.physicsBudget) << "at most PHYSICSMAXCOUNT on physics";
    EXPECT_GT(seen.mostKeyframed, 0) << "the cars beyond the budget keyframed";
    // A new car is unseen when its driver starts and shows in full over the configured 2 s.
    EXPECT_LT(seen.firstAlpha, 0.1f);
    ASSERT_GT(seen.fadesDone, 0);
    EXPECT_GT(seen.fadeShortest, 1.7f);
    EXPECT_LT(seen.fadeLongest, 2.5f);
    // The spawner found where the roads cross its circle, decided, and rated the cars it saw.
    EXPECT_GT(seen.mostPoints, 0);
    EXPECT_GT(seen.decisions, 0);
    EXPECT_GT(seen.mostInView, 0) << "the player's camera sees traffic";
    EXPECT_EQ(seen.badScores, 0);
    // Made from the loaded templates of the traffic brand, the SUV and the van, each with a livery.
    EXPECT_EQ(seen.otherModels, 0);
    EXPECT_EQ(seen.badLiveries, 0);
    EXPECT_EQ(seen.unpainted, 0) << "each car's paint takes its livery's colour";
    // The police model loads with the others (first) but makes no traffic.
    EXPECT_EQ(PrintColumns(seen.printedPolice, 8, 1), "X") << seen.printedPolice;
    EXPECT_EQ(PrintColumns(seen.printed902, 8, 3), "X -") << seen.printed902;
    EXPECT_EQ(PrintColumns(seen.printed901, 8, 3), "X -") << seen.printed901;
    EXPECT_EQ(seen.printed901.find("0.00"), std::string::npos) << "the van loads and keeps its rate: " << seen.printed901;
    EXPECT_GT(seen.aroundWhenMoved, 0) << "traffic around the player when it moved away";
    EXPECT_EQ(seen.leftAfterCulling, 0) << "every car left behind goes";
    EXPECT_GE(seen.culled, seen.aroundWhenMoved) << "culled as traffic outside the bubble";
}

// Driving the loop's south straight at 10 m/s, the spawn circle grows beyond its radius at rest and new
// traffic cars appear on the roads it crosses ahead of the player's car.
TEST_F(RunningTrafficTest, NewTrafficAppearsAheadOfTheCarDrivingTheLoop) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficPoolWatcher& seen = run.Seen<TrafficPoolWatcher>(kTrafficPool);
    ASSERT_TRUE(seen.droveAlong) << "no traffic came around the start; phase " << seen.phase;
    EXPECT_GT(seen.driveSpawnRadius, seen.minSpawn + 50.0f) << "the spawn circle grows with the speed";
    EXPECT_FALSE(seen.driveTimedOut) << seen.newBehind << " new cars behind, none ahead";
    EXPECT_GT(seen.newAhead, 0);
}

// By the shop its two parked-car positions are filled by parked traffic cars that stand on them and hold
// still; they go once the player is back far from the shop.
TEST_F(RunningTrafficTest, TheShopsParkedCarsStandOnTheirPositionsAndGoWhenThePlayerLeaves) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficPoolWatcher& seen = run.Seen<TrafficPoolWatcher>(kTrafficPool);
    ASSERT_TRUE(seen.wentToShop) << "the player's car was not given to the watcher";
    EXPECT_FALSE(seen.parkedTimedOut) << seen.parkedShown << " parked cars shown";
    EXPECT_EQ(seen.parkedShown, kParkedSpots);
    EXPECT_EQ(seen.parkedWrong, 0) << "parked, on proximity locomotion, in slot 16 + i";
    EXPECT_LT(seen.parkedFarthest, 100.0f) << "beside the shop";
    EXPECT_GE(seen.parkedPositions, kParkedSpots) << "the shop's parked-car positions stand in the world";
    EXPECT_LT(seen.parkedOffPosition, 2.0f)
        << "each parked car stands on its position; one stood at (" << seen.parkedOffAt.x << ", " << seen.parkedOffAt.z
        << ") with the world origin at (" << seen.parkedOffOrigin.x << ", " << seen.parkedOffOrigin.z << ")";
    EXPECT_TRUE(seen.parkedActive) << "the player within 100 m";
    EXPECT_TRUE(seen.parkedHandbrake);
    EXPECT_LT(seen.parkedMoved, 0.5f) << "set down where they stand";
    EXPECT_TRUE(seen.parkedGone) << "beyond 250 m of the shop they go";
}

// On the loop's east half, its row of three parked-car positions is filled by parked traffic cars standing
// where the island's data places them, facing north along the road; they go once the player is far again.
TEST_F(RunningTrafficTest, TheLoopsParkedCarsStandWhereTheDataPutsThemAndGoWhenThePlayerLeaves) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficPoolWatcher& seen = run.Seen<TrafficPoolWatcher>(kTrafficPool);
    ASSERT_TRUE(seen.wentToLoop) << "phase " << seen.phase;
    EXPECT_FALSE(seen.loopTimedOut) << seen.loopShown << " parked cars shown";
    EXPECT_EQ(seen.loopShown, kLoopParkedSpots);
    EXPECT_LT(seen.loopOff, 2.0f) << "each on one of the data's places; one stood at (" << seen.loopOffAt.x << ", "
                                  << seen.loopOffAt.z << ")";
    EXPECT_GT(seen.loopLeastNorth, 0.99f) << "facing north along the road";
    EXPECT_LT(seen.loopMoved, 0.5f) << "set down where they stand";
    EXPECT_TRUE(seen.loopGone) << "beyond 250 m of the row they go";
}

// The block on the loop takes as many police cars as its width allows (three at -0.66, 0 and 0.66 of
// the half-width), each across the road turned by at most 0.4 rad; switching the police off removes them.
TEST_F(RunningTrafficTest, ARoadBlockStandsAcrossTheLoopAtTheOffsetsItsWidthAllows) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const RoadBlockWatcher& seen = run.Seen<RoadBlockWatcher>(kRoadBlock);
    EXPECT_FALSE(seen.timedOut) << "phase " << seen.phase << ", size " << seen.size << ", " << seen.cars << " cars";
    ASSERT_EQ(seen.size, 3) << "the loop is wider than three police cars (" << seen.roadWidth << " m)";
    ASSERT_EQ(seen.cars, 3);
    const float wanted[] = {-0.66f, 0.0f, 0.66f};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(seen.laterals[i], wanted[i], 0.05f) << "car " << i;
    }
    EXPECT_EQ(seen.notPolice, 0) << "made from the police model";
    EXPECT_LT(seen.mostLean, std::sin(0.4f) + 0.02f) << "across the road, turned by at most 0.4 rad";
    EXPECT_EQ(seen.mostStanding, 3);
    EXPECT_TRUE(seen.gone) << "the police off: the block goes";
}

}  // namespace

// The AI's traffic on the island drive, as shares of the island drive's frame part in the same run, with
// the heap allocations of the measured work:
// - the bookkeeping: each frame of that drive, after its world and car parts, the game-object
//   dictionary places 32 car-sized objects driving the loop's lane (on their road, in a junction or off
//   the network, threaded into the road-object index's lists), and 16 of them ask for the vehicle
//   ahead. Goals: at most 3 % of the frame part, no allocation;
// - the traffic's drivers: 16 traffic cars (car states of the game's car-state service without physics,
//   moved each frame where their navigators aim) one behind the other in the loop's lanes, each frame
//   16 updates of their AI vehicles (traffic behaviour, traffic plan, traffic navigator: the path, the
//   car ahead, the collision check, the lane and junction tests). Goals: at most 5 %, no allocation;
// - the AI service's frame: the same 16 traffic cars held by the pool in its slots (car-state slots 16
//   to 31), each frame one GS_AI::Update: the pool's step (culling every 0.1 s, the removal queue, the
//   list rebuild, the 16 vehicles), the dictionary's placement and the spawner with its insertion pass.
//   Goals: at most 15 % of the island drive's frame part, no allocation. That part is taken as what the
//   island drive may spend of a frame on its main thread (bench_island's goal: 25 % of a 1/60 s frame,
//   4.2 ms), not as the headless drive measured in the same run: on the null device that drive draws
//   nothing and costs some 55 us a frame, which would hold 16 cars' AI to 8 us. `service_budget_pct`
//   is the AI frame against that allowance (the goal); `service_pct` still shows it against the
//   measured part.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "IslandBenchDrive.h"
#include "ai/AiLocalisation.h"
#include "ai/AiObjectPlacement.h"
#include "ai/AiPool.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/GameObjectDico.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/RoadDataCache.h"

namespace {

using island_drive::Point2;

constexpr float kFrame = 1.0f / 60.0f;
// The island drive's main-thread allowance per frame (bench_island's mean_frame_pct goal).
constexpr double kIslandFrameAllowance = 0.25 / 60.0;
constexpr int32_t kFrames = 20 * 60;  // 20 s of the drive
constexpr int32_t kCars = 32;
constexpr int32_t kQueries = 16;
constexpr float kSpacing = 25.0f;  // metres between two cars along the lane
constexpr float kSpeed = 15.0f;

// A car's box gliding along a lane line at a steady speed.
class LaneCar : public NetworkedGameObject {
public:
    void Place(const std::vector<Point2>& lane, float along, float y) {
        float left = along;
        size_t i = 0;
        while (i + 2 < lane.size() && left > island_drive::Distance(lane[i], lane[i + 1])) {
            left -= island_drive::Distance(lane[i], lane[i + 1]);
            ++i;
        }
        const Point2 a = lane[i], b = lane[i + 1 < lane.size() ? i + 1 : i];
        const float length = std::max(island_drive::Distance(a, b), 1e-3f);
        const float dx = (b.x - a.x) / length, dz = (b.z - a.z) / length;
        const float f = std::min(left / length, 1.0f);
        forward = {dx, 0.0f, dz, 0.0f};
        ground = {a.x + (b.x - a.x) * f, y, a.z + (b.z - a.z) * f, 1.0f};
    }
    void GetBoundingSphere(qvMathVec& centre, float& radius) const override {
        centre = ground;
        radius = 2.6f;
    }
    bool GetPlacementBox(qvMathMatrix& out) const override {
        out.row[0] = {forward.z * 2.0f, 0.0f, -forward.x * 2.0f, 0.0f};
        out.row[1] = {0.0f, 1.5f, 0.0f, 0.0f};
        out.row[2] = {forward.x * 4.5f, 0.0f, forward.z * 4.5f, 0.0f};
        out.row[3] = {ground.x, ground.y + 0.75f, ground.z, 1.0f};
        return true;
    }
    qvMathVec GetPlacementVelocity() const override {
        return {forward.x * kSpeed, 0.0f, forward.z * kSpeed, 0.0f};
    }

private:
    qvMathVec forward{1.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec ground{0.0f, 0.0f, 0.0f, 1.0f};
};

// The level bank's road graph with a road cache, installed as the game's while the bench runs.
struct BenchRoadGraph {
    bool Load() {
        GSBankFile* level = RoadNetworkGetLevelBank();
        uint32_t size0 = 0, size1 = 0;
        const uint8_t* block0 = level != nullptr ? level->FindFirst(12, 0, &size0) : nullptr;
        const uint8_t* block1 = level != nullptr ? level->FindFirst(12, 1, &size1) : nullptr;
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        if (block0 == nullptr || block1 == nullptr || !graph.Load(block0, size0, block1, size1)) {
            return false;
        }
        CRoadGraph::SetGlobal(&graph);
        nodes.Init(64);
        cache.Attach(&nodes);
        CRoadCache::SetGlobal(&cache);
        return true;
    }
    ~BenchRoadGraph() {
        graph.Release();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
    }
    CRoadGraph graph;
    CRoadNodePool nodes;
    CRoadCache cache;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
};

// The island's frame (the world's streaming and the cars' update): its seconds without the worker's job.
double TimedIslandFrame(island_bench::IslandBenchDrive& drive) {
    const auto begin = std::chrono::steady_clock::now();
    const double job = drive.WorldFrame();
    drive.cars->Update(kFrame, drive.clock);
    drive.EndFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() - job;
}

void BM_AiTrafficOnTheIslandDrive(benchmark::State& state) {
    island_bench::IslandBenchDrive drive(kFrame);
    if (!drive.Start(state, "mrv_aitraffic_bench")) {
        return;
    }
    auto roads = std::make_unique<BenchRoadGraph>();
    if (!roads->Load()) {
        state.SkipWithError("the level bank holds no road network");
        return;
    }
    const std::vector<Point2> lane = island_drive::LoopLane(roads->graph, drive.sources);
    AiRoadObjects index;
    index.Init(&roads->graph, nullptr, nullptr);
    GameObjectDico& dico = GameObjectDico::Get();
    dico.ResetCounters();
    dico.SetPlacement(AiPlaceObjectHook, &index);
    std::vector<LaneCar> cars(kCars);
    for (LaneCar& car : cars) {
        dico.Add(&car);
    }
    double framePart = 0.0, trafficPart = 0.0;
    uint64_t allocations = 0;
    int64_t frames = 0, found = 0, onRoad = 0;
    float travelled = 0.0f;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFrames && drive.Driving(); ++n) {
            framePart += TimedIslandFrame(drive);
            // The cars move on (outside the measure), then the placement and the queries.
            travelled += kSpeed * kFrame;
            for (int32_t i = 0; i < kCars; ++i) {
                cars[static_cast<size_t>(i)].Place(lane, travelled + kSpacing * static_cast<float>(i),
                                                   drive.sources.roadLevel);
            }
            const uint64_t before = BenchAllocationCount();
            const auto start = std::chrono::steady_clock::now();
            dico.Update(kFrame);
            float gap = 0.0f, speed = 0.0f;
            for (int32_t i = 0; i < kQueries; ++i) {
                found += AiLocalisation::FindVehicleAheadOfObject(index, cars[static_cast<size_t>(2 * i)], &gap, &speed)
                             ? 1
                             : 0;
            }
            trafficPart += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            allocations += BenchAllocationCount() - before;
            for (const LaneCar& car : cars) {
                onRoad += (car.localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad ? 1 : 0;
            }
            ++frames;
        }
    }
    dico.SetPlacement(nullptr, nullptr);
    dico.ResetCounters();
    index.Term();
    roads.reset();
    drive.Stop();
    state.counters["traffic_pct"] = framePart > 0.0 ? trafficPart / framePart * 100.0 : 0.0;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["on_road_pct"] = frames > 0 ? 100.0 * static_cast<double>(onRoad) / (kCars * frames) : 0.0;
    state.counters["cars_ahead_found"] = static_cast<double>(found);
}
BENCHMARK(BM_AiTrafficOnTheIslandDrive)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int32_t kTrafficCars = 16;
constexpr int32_t kFirstTrafficSlot = 16;
constexpr int32_t kLoopRoad = 1;
float g_benchClock = 0.0f;

// A traffic car: a car state of the game's service at a place on a road, facing along it, and its AI
// (its own, or one the pool holds).
struct BenchTrafficCar {
    explicit BenchTrafficCar(CAiVehicle* held = nullptr) : vehicle(held != nullptr ? *held : own) {}
    // `at` in the world; the car state's matrix is relative to the world's origin, as the physics
    // writes it.
    void Place(const qvMathVec& at, const qvMathVec& forward) {
        qvMathMatrix m;
        m.row[0] = {forward.z, 0.0f, -forward.x, 0.0f};
        m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        m.row[2] = {forward.x, 0.0f, forward.z, 0.0f};
        m.row[3] = {at.x, at.y, at.z, 1.0f};
        vehicle.SetMatrix(m);
        qvMathVec origin{0.0f, 0.0f, 0.0f, 0.0f};
        if (qvPhysVehicle::originSource && qvPhysVehicle::originSource(origin)) {
            m.row[3] = {at.x - origin.x, at.y - origin.y, at.z - origin.z, 1.0f};
        }
        car->motion.matrices[1] = m;
    }
    qvMathVec World() const { return AiCarWorldMatrix(*car).row[3]; }
    // Where the navigator aims at the speed it asks (at most 25 m/s).
    void Move(float dt) {
        qvMathVec direction;
        float speed = 0.0f;
        vehicle.naviTraffic.GetTarget(direction, speed);
        speed = vehicle.stopped ? 0.0f : std::clamp(speed, 0.0f, 25.0f);
        const float length = std::hypot(direction.x, direction.z);
        const qvMathVec at = World();
        if (length > 1e-3f) {
            const qvMathVec forward{direction.x / length, 0.0f, direction.z / length, 0.0f};
            Place({at.x + forward.x * speed * dt, at.y, at.z + forward.z * speed * dt, 1.0f}, forward);
            car->phys.motionLinearVelocity = {forward.x * speed, 0.0f, forward.z * speed, 0.0f};
        }
        car->motion.speed = speed;
        vehicle.speed = vehicle.smoothedSpeed = speed;
    }
    CarState* car = nullptr;
    CAiVehicle own;
    CAiVehicle& vehicle;
};

// Car-state slot `slot` taken for traffic car i of two queues, one in each lane of the loop's west half,
// 30 m apart from 100 m on, its AI a traffic driver (behaviour 2, traffic plan and navigator) placed on
// the roads by the dictionary.
void StartTrafficCar(GServiceCarState& service, BenchTrafficCar& t, CRoadData* data, int32_t i, int32_t slot) {
    t.car = &service.GetCarState(slot);
    service.inUse[slot] = 1;
    t.car->motion.box[0] = 1.8f;
    t.car->motion.box[1] = 1.5f;
    t.car->motion.box[2] = 4.5f;
    CRoadPos at;
    CRoad::UToSegmentPos(data, (100.0f + 30.0f * static_cast<float>(i / 2)) / data->GetTotalLength(), &at);
    at.SetDirection(1, true);
    const qvMathVec d = at.GetDirection();
    const float dl = std::max(std::hypot(d.x, d.z), 1e-3f);
    t.Place(at.GetLanePoint(i % 2), {d.x / dl, 0.0f, d.z / dl, 0.0f});
    t.vehicle.car = t.car;
    t.vehicle.attached = true;
    t.vehicle.kind = VEH_TRAFFIC;
    t.vehicle.maxSpeed = 45.0f;  // the coefficients a car without its own physics row reads
    t.vehicle.brakeA = 0.3f;
    t.vehicle.brakeB = 0.033f;
    t.vehicle.curveC = 2.8f;
    t.vehicle.fifthCoef = 100.0f;
    t.vehicle.startRoad = at;
    t.vehicle.extraWord = i % 2;
    t.vehicle.seed = 7u + static_cast<uint32_t>(i);
    t.car->aiVehicle = &t.vehicle;
    GameObjectDico::Get().Add(t.car);
    t.vehicle.SetBehavior(2);
    t.vehicle.SetPlan(0);
    t.vehicle.SetNavigation(kAiNaviTraffic);
}

// The traffic car's AI stopped and its car-state slot given back.
void StopTrafficCar(GServiceCarState& service, BenchTrafficCar& t, int32_t slot) {
    t.vehicle.SetNavigation(kAiNaviNone);
    t.vehicle.SetPlan(kAiPlanNone);
    t.vehicle.SetBehavior(kAiBehaviorNone);
    t.vehicle.attached = false;
    t.vehicle.car = nullptr;
    GameObjectDico::Get().Unregister(t.car);
    t.car->aiVehicle = nullptr;
    service.inUse[slot] = 0;
}

void BM_AiTrafficDriversOnTheIslandDrive(benchmark::State& state) {
    island_bench::IslandBenchDrive drive(kFrame);
    if (!drive.Start(state, "mrv_aitraffic_drivers_bench")) {
        return;
    }
    GS_AI& ai = GetAIService();  // made before the bench's graph is installed: its own graph is not the game's then
    auto roads = std::make_unique<BenchRoadGraph>();
    CRoad* loop = roads->Load() ? roads->graph.GetRoad(kLoopRoad) : nullptr;
    CRoadData* data = loop != nullptr ? loop->GetData() : nullptr;
    if (data == nullptr) {
        state.SkipWithError("the level bank holds no road network");
        return;
    }
    ai.roadObjects.Init(&roads->graph, nullptr, nullptr);
    GameObjectDico& dico = GameObjectDico::Get();
    dico.ResetCounters();
    dico.SetPlacement(AiPlaceObjectHook, &ai.roadObjects);
    CAiVehicle::SetClock([] { return g_benchClock; });
    std::vector<std::unique_ptr<BenchTrafficCar>> traffic;
    for (int32_t i = 0; i < kTrafficCars; ++i) {
        auto t = std::make_unique<BenchTrafficCar>();
        StartTrafficCar(GetCarStateService(), *t, data, i, kFirstTrafficSlot + i);
        traffic.push_back(std::move(t));
    }
    double framePart = 0.0, driversPart = 0.0;
    uint64_t allocations = 0;
    int64_t frames = 0, onRoad = 0, following = 0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFrames && drive.Driving(); ++n) {
            framePart += TimedIslandFrame(drive);
            // The cars move and are placed (outside the measure), then their drivers think.
            g_benchClock += kFrame;
            for (auto& t : traffic) {
                t->Move(kFrame);
            }
            dico.Update(kFrame);
            const uint64_t before = BenchAllocationCount();
            const auto start = std::chrono::steady_clock::now();
            for (auto& t : traffic) {
                t->vehicle.Update(kFrame, g_benchClock);
            }
            driversPart += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            allocations += BenchAllocationCount() - before;
            for (const auto& t : traffic) {
                onRoad += t->vehicle.naviTraffic.state.current == kAiTrafficOnRoad ? 1 : 0;
                following += t->vehicle.naviTraffic.followWeight > 0.0f && t->vehicle.naviTraffic.followMaxSpeed < 100.0f;
            }
            ++frames;
        }
    }
    for (auto& t : traffic) {
        StopTrafficCar(GetCarStateService(), *t, kFirstTrafficSlot + static_cast<int32_t>(&t - traffic.data()));
    }
    CAiVehicle::SetClock(nullptr);
    dico.SetPlacement(nullptr, nullptr);
    dico.ResetCounters();
    ai.roadObjects.Term();
    roads.reset();
    drive.Stop();
    state.counters["drivers_pct"] = framePart > 0.0 ? driversPart / framePart * 100.0 : 0.0;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["on_road_pct"] = frames > 0 ? 100.0 * static_cast<double>(onRoad) / (kTrafficCars * frames) : 0.0;
    state.counters["following_pct"] =
        frames > 0 ? 100.0 * static_cast<double>(following) / (kTrafficCars * frames) : 0.0;
}
BENCHMARK(BM_AiTrafficDriversOnTheIslandDrive)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AiServiceUpdateOnTheIslandDrive(benchmark::State& state) {
    // The game's car-state service is the island's, made after the shared one: the pool's slots, the
    // player's car the culling and the spawner follow, and the traffic's car states are all its.
    GetCarStateService();
    island_bench::IslandBenchDrive drive(kFrame);
    if (!drive.Start(state, "mrv_aiservice_bench")) {
        return;
    }
    GServiceCarState& service = drive.cars->cars;
    if (GetCarStateServicePtr() != &service) {
        state.SkipWithError("the island's car-state service is not the game's");
        return;
    }
    GS_AI& ai = GetAIService();
    if (!ai.Init(nullptr)) {
        state.SkipWithError("the AI service did not start");
        return;
    }
    CRoad* loop = ai.IsRoadNetworkLoaded() ? ai.roadGraph.GetRoad(kLoopRoad) : nullptr;
    CRoadData* data = loop != nullptr ? loop->GetData() : nullptr;
    if (data == nullptr) {
        ai.Term();
        state.SkipWithError("the AI service loaded no road network");
        return;
    }
    CAiVehicle::SetClock([] { return g_benchClock; });
    AiPool& pool = GetAiPool();
    std::vector<std::unique_ptr<BenchTrafficCar>> traffic;
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < kTrafficCars; ++i) {
        const int32_t index = pool.TakeSlot();
        if (index < 0) {
            break;
        }
        auto t = std::make_unique<BenchTrafficCar>(&AiPool::SlotVehicle(index));
        StartTrafficCar(service, *t, data, i, kAiPoolFirstCarSlot + index);
        // Kept out of the culling's and the spawner's removals (their decisions are still made for each
        // car): the same 16 cars drive the whole run.
        t->vehicle.removable = 0;
        pool.slots[index].car = t->car;
        pool.AddActive(&t->vehicle);
        traffic.push_back(std::move(t));
        slots.push_back(index);
    }
    double framePart = 0.0, servicePart = 0.0;
    uint64_t allocations = 0;
    int64_t frames = 0, onRoad = 0, focused = 0, insertionPoints = 0, poolCars = 0;
    if (static_cast<int32_t>(traffic.size()) != kTrafficCars) {
        state.SkipWithError("the pool had no 16 free slots");
    } else {
        for (auto _ : state) {
            for (int32_t n = 0; n < kFrames && drive.Driving(); ++n) {
                framePart += TimedIslandFrame(drive);
                // The cars move (outside the measure), then the service's frame: the pool's step with the
                // culling and the list rebuild, the 16 vehicles, the dictionary's placement, the spawner.
                g_benchClock += kFrame;
                for (auto& t : traffic) {
                    t->Move(kFrame);
                }
                const uint64_t before = BenchAllocationCount();
                const auto start = std::chrono::steady_clock::now();
                ai.Update(kFrame, g_benchClock);
                servicePart += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                allocations += BenchAllocationCount() - before;
                for (const auto& t : traffic) {
                    onRoad += t->vehicle.naviTraffic.state.current == kAiTrafficOnRoad ? 1 : 0;
                }
                focused += pool.hasFocus ? 1 : 0;
                insertionPoints += ai.spawner.pass.count;
                poolCars += pool.activeCount;
                ++frames;
            }
        }
    }
    for (size_t k = 0; k < traffic.size(); ++k) {
        traffic[k]->vehicle.removable = 1;
        pool.RemoveActive(&traffic[k]->vehicle);
        StopTrafficCar(service, *traffic[k], kAiPoolFirstCarSlot + slots[k]);
        pool.GiveSlot(slots[k]);
    }
    CAiVehicle::SetClock(nullptr);
    ai.Term();
    GameObjectDico::Get().ResetCounters();
    drive.Stop();
    state.counters["service_pct"] = framePart > 0.0 ? servicePart / framePart * 100.0 : 0.0;
    state.counters["service_us"] = frames > 0 ? servicePart * 1e6 / static_cast<double>(frames) : 0.0;
    state.counters["service_budget_pct"] =
        frames > 0 ? servicePart / static_cast<double>(frames) / kIslandFrameAllowance * 100.0 : 0.0;
    state.counters["frame_part_us"] = frames > 0 ? framePart * 1e6 / static_cast<double>(frames) : 0.0;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frames"] = static_cast<double>(frames);
    const double perFrame = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
    state.counters["on_road_pct"] = 100.0 * static_cast<double>(onRoad) * perFrame / kTrafficCars;
    state.counters["focus_pct"] = 100.0 * static_cast<double>(focused) * perFrame;
    state.counters["pool_cars"] = static_cast<double>(poolCars) * perFrame;
    state.counters["insertion_points"] = static_cast<double>(insertionPoints) * perFrame;
}
BENCHMARK(BM_AiServiceUpdateOnTheIslandDrive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The AI's traffic bookkeeping on the island drive: each frame of that drive, after its world and car
// parts, the game-object dictionary places 32 car-sized objects driving the loop's lane (on their road,
// in a junction or off the network, threaded into the road-object index's lists), and 16 of them ask
// for the vehicle ahead. Reported as a share of the island drive's frame part in the same run, with the
// heap allocations of that work. Goals: at most 3 % of the frame part, no allocation.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "IslandBenchDrive.h"
#include "ai/AiLocalisation.h"
#include "ai/AiObjectPlacement.h"
#include "ai/AiRoadObjects.h"
#include "cars/GameObjectDico.h"
#include "world/RoadDataCache.h"

namespace {

using island_drive::Point2;

constexpr float kFrame = 1.0f / 60.0f;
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
            const auto begin = std::chrono::steady_clock::now();
            const double job = drive.WorldFrame();
            drive.cars->Update(kFrame, drive.clock);
            drive.EndFrame();
            const auto middle = std::chrono::steady_clock::now();
            framePart += std::chrono::duration<double>(middle - begin).count() - job;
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

}  // namespace

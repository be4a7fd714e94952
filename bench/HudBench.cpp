// One frame of the head-up display in FREE RIDE on the null device: `Hud::Update` over the sample "HUD"
// and "GAUGES" movies with the player's car driving a circle on the sample island, 32 cars in the
// minimap's window, a full trail of 300 points and the island's roads at the closest level, then the
// minimap's fill, as a share of a 16.6 ms frame ("frame%", goal under 2) with its allocations
// ("allocations", goal 0).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchPair.h"
#include "BenchSampleData.h"
#include "NullRenderer.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GSFile.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "islandbuilder/IslandBuilder.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "vmfbank/VMFBank.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr double kFrameSeconds = 0.0166;
constexpr float kStep = 1.0f / 60.0f;

using bench::ThreadSeconds;

class BenchApplication : public GApplication {
public:
    BenchApplication() : GApplication(GApplicationDesc{}) { currentModeId = GAME_MODE_FREERIDE; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The sample movie into "<data>/Flash/HiRes/<name>.bnk".
bool WriteSampleMovie(const std::string& name) {
    const std::string folder = std::string(MRV_SAMPLE_SOURCES) + "/flash";
    std::ifstream in(folder + "/" + name + ".vms", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteBuffer bank;
    std::string error;
    return !source.empty() && VMFBuildMovieBank(name, source, folder, bank, &error) &&
           BenchWriteDataFile("Flash/HiRes/" + name + ".bnk", bank);
}

// The sample island's road network as the level loads it.
struct IslandRoads {
    bool Load() {
        IslandSources sources;
        RoadNetworkDesc desc;
        std::string error;
        if (!ReadIslandSources(std::string(MRV_SAMPLE_SOURCES) + "/island", sources, &error) ||
            !IslandRoadNetwork(sources, desc, &error) || !WriteRoadNetwork(desc, blocks, &error)) {
            return false;
        }
        nodes.Init(64);
        cache.Attach(&nodes);
        return graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                          static_cast<uint32_t>(blocks.block1.size())) &&
               graph.GetRoadCount() > 0;
    }
    RoadNetworkBlocks blocks;
    CRoadNodePool nodes;
    CRoadCache cache;
    CRoadGraph graph;
};

void PlaceCar(CarState& car, float x, float z, float heading) {
    qvMathMatrix& m = car.motion.matrices[1];
    m = qvMathMatrix{};
    m.row[0] = qvMathVec{std::cos(heading), 0.0f, -std::sin(heading), 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{std::sin(heading), 0.0f, std::cos(heading), 0.0f};
    m.row[3] = qvMathVec{x, 0.0f, z, 1.0f};
}

void BM_HudUpdateFrame(benchmark::State& state) {
    qvRenderGetLibrary().config.deviceStateBytes = 614400;  // the map's target
    NullRenderer renderer;
    qvRenderGetLibrary().config.nameHash = true;  // the banks' names keyed as the game keys them
    IslandRoads roads;
    if (!renderer.ready || !roads.Load()) {
        state.SkipWithError("no null renderer or island roads");
        return;
    }
    if (!BenchWriteSampleDatabase("hud") || !WriteSampleMovie("HUD") || !WriteSampleMovie("GAUGES") ||
        !BenchStartFileService()) {
        state.SkipWithError("no sample data");
        return;
    }
    CRoadGraph* savedRoads = CRoadGraph::GetGlobal();
    CRoadGraph::SetGlobal(&roads.graph);
    BenchApplication app;
    GServiceFlash& flash = GetFlashService();
    flash.Init(nullptr);
    flash.SetRootPath(BenchDataRoot().c_str(), "Flash", 1024);
    const int32_t values[kFlashMovieValueCount] = {GAME_MODE_FREERIDE, 64, 8192, 4096};
    flash.AddMovie("HUD", values);
    flash.AddMovie("GAUGES", values);
    flash.PushLayer(GAME_MODE_FREERIDE, nullptr, false);

    // The player on the first road's first point, 31 others around it inside the closest window.
    const qvMathVec centre = roads.graph.GetRoad(1)->GetShape()->GetFirstPoint();
    GServiceCarState& cars = GetCarStateService();
    std::vector<std::unique_ptr<VehicleDisplayModel>> models;
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        models.push_back(std::make_unique<VehicleDisplayModel>(0));
        cars.inUse[i] = 1;
        cars.cars[i].displayModel = models.back().get();
        const float angle = 0.2f * static_cast<float>(i);
        PlaceCar(cars.cars[i], centre.x + 15.0f * static_cast<float>(i % 16) * std::cos(angle),
                 centre.z + 15.0f * static_cast<float>(i % 16) * std::sin(angle), angle);
    }
    CarState& player = cars.cars[0];
    cars.publishedPlayer = &player;

    Hud hud;
    hud.Init();
    if (!hud.BindMovies()) {
        state.SkipWithError("the HUD movie did not load");
    } else {
        for (int32_t i = 0; i < hud.minimap.TrailCapacity(); ++i) {
            hud.minimap.RecordTrail(centre.x - 300.0f + 2.0f * static_cast<float>(i),
                                    centre.z + 17.0f * static_cast<float>(i % 2));
        }
        float t = 0.0f;
        for (int32_t i = 0; i < 30; ++i) {  // the gauges settle and the list's materials are made
            t += kStep;
            hud.Update(kStep, t);
        }
        double seconds = 0.0;
        uint64_t allocations = 0;
        for (auto _ : state) {
            // Around a circle of 60 units: the trail takes a point every few frames.
            const float heading = 0.05f * t;
            PlaceCar(player, centre.x + 60.0f * std::cos(heading), centre.z + 60.0f * std::sin(heading), heading);
            t += kStep;
            const uint64_t before = BenchAllocationCount();
            const double t0 = ThreadSeconds();
            hud.Update(kStep, t);
            seconds += ThreadSeconds() - t0;
            allocations += BenchAllocationCount() - before;
        }
        state.counters["vertices"] = hud.minimap.List().VerticesUsed();
        state.counters["markers"] = hud.MinimapContent().markerCount;
        state.counters["trail"] = hud.minimap.TrailCapacity();
        state.counters["frame%"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds * 100.0;
        state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    }
    hud.Exit();
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        cars.inUse[i] = 0;
        cars.cars[i].displayModel = nullptr;
    }
    cars.publishedPlayer = nullptr;
    flash.Term();
    CRoadGraph::SetGlobal(savedRoads);
    GetFileService().Term();
    std::error_code ignored;
    std::filesystem::remove_all(BenchDataRoot(), ignored);
}
BENCHMARK(BM_HudUpdateFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The streamed world's hot paths. A refresh that moves the sector ring one sector and back (the level's
// banks are missing from the data folder's map, so the load requests end at the map and no read is
// made): under 1% of a 60 Hz frame. Decoding
// a placement image of 4000 instances into a sector's list: under 5% of a frame. frame_share_pct is
// the share of a 16.6 ms frame each takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "data/GSFile.h"
#include "world/CWorldPosTracker.h"
#include "world/RenderList.h"
#include "world/World.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

std::string& BenchRoot() {
    static std::string root;
    return root;
}
const char* ProvideRoot() { return BenchRoot().c_str(); }

void ReportShare(benchmark::State& state, double elapsed) {
    const double perIteration = state.iterations() > 0 ? elapsed / static_cast<double>(state.iterations()) : 0.0;
    state.counters["frame_share_pct"] = perIteration / kFrameSeconds * 100.0;
}

void BM_WorldRefreshMovesTheRing(benchmark::State& state) {
    BenchRoot() = (std::filesystem::temp_directory_path() / "mrv_world_bench/").string();
    std::filesystem::create_directories(BenchRoot());
    GSFileHooks hooks;
    hooks.dataRoot = &ProvideRoot;
    GSFile::SetHooks(hooks);
    GSFile& files = GetFileService();
    files.Init(nullptr);
    // The data folder's map, as the game has it: files of the data folder are looked up in it only.
    WriteFileBytes(BenchRoot() + "bnk1.map", BuildMap({MapWriterEntry{"Boot/Datas.bnk", 0, 16, 0, false}}));
    files.LoadDataFolderMap();
    {
        World world(9, 11, 8, 8);
        world.streamSectors = 1;
        const qvMathVec a = world.GetSectorOrigin(WorldCell{2, 2}, WorldCell{3, 3});
        const qvMathVec b = world.GetSectorOrigin(WorldCell{2, 2}, WorldCell{4, 3});
        const qvMathVec at[2] = {{a.x + 384.0f, 0.0f, a.z + 384.0f, 1.0f}, {b.x + 384.0f, 0.0f, b.z + 384.0f, 1.0f}};
        world.Refresh(at[0]);  // the (missing) world banks
        world.Refresh(at[0]);  // the rings start
        int i = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            benchmark::DoNotOptimize(world.Refresh(at[++i & 1]));
        }
        ReportShare(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["sector_loads"] = benchmark::Counter(static_cast<double>(world.loadsRequested),
                                                            benchmark::Counter::kAvgIterations);
        world.Unload();
    }
    files.Term();
    GSFile::SetHooks(GSFileHooks{});
    std::filesystem::remove_all(BenchRoot());
}
BENCHMARK(BM_WorldRefreshMovesTheRing);

class BenchObjects : public PlacementObjects {
public:
    const PlacementObject* Find(uint64_t key) override {
        object.key = key;
        object.hasLevels = true;
        object.lastThreshold = 900.0f;
        return &object;
    }
    qvRenderInstance* CreateInstance(const PlacementObject&, const qvMathMatrix&) override {
        return reinterpret_cast<qvRenderInstance*>(&object);
    }
    void FreeInstance(qvRenderInstance*) override {}
    PlacementObject object;
};

void BM_DecodeFourThousandPlacements(benchmark::State& state) {
    std::vector<PlacementGroupSpec> groups(16);
    for (size_t g = 0; g < groups.size(); ++g) {
        groups[g].key = 0x100 + g;
        for (int i = 0; i < 250; ++i) {
            PlacementInstanceSpec s;
            s.x = static_cast<float>(i * 3 % 768);
            s.z = static_cast<float>(g * 48);
            s.y = 20.0f;
            s.scaleY = 1.25f;
            s.angleY = 0.01f * static_cast<float>(i);
            s.cell = static_cast<uint16_t>((g + 1) * 18 + 1 + i % 16);
            groups[g].instances.push_back(s);
        }
    }
    const ByteBuffer image = BuildPlacementImage(groups, 0.0f, 200.0f);
    BenchObjects objects;
    RenderList list;
    list.Init(kRenderListUniform);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Fill(image.data(), static_cast<uint32_t>(image.size()),
                                           qvMathVec{1536.0f, 0.0f, 768.0f, 1.0f}, qvMathVec{}, objects, nullptr));
        list.SortCells();
    }
    ReportShare(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["entries"] = list.entryCount;
}
BENCHMARK(BM_DecodeFourThousandPlacements);

}  // namespace

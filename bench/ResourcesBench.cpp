// The shared render resources' start over the sample data: MngResources::Init (then Term) on the null
// device against the bare loads of the same banks and files (each read into memory and opened, then let
// go), measured side by side in one run. Goal: Init at most 1.5 times the bare loads (ratio).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchPair.h"
#include "data/GSBankFile.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "effects/MngResources.h"
#include "frame/GraphicsOptions.h"
#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "render/GSRender.h"

#if !defined(MRV_BENCH_RUN_DIR)
#error "MRV_BENCH_RUN_DIR is set by bench/resources.cmake"
#endif

namespace {

// The banks and files the members read, under the data folder.
constexpr const char* kBanks[] = {"FX/SkidMarks.bnk", "FX/clouds.bnk", "FX/dome.bnk", "FX/Ocean.bnk",
                                  "FX/river.bnk",     "FX/sun.bnk",    "FX/Earth.bnk",
                                  "FrontEnd/FontPlayers.bnk", "FrontEnd/AllRes/LogoTexturePage.bnk",
                                  "FrontEnd/AllRes/FlagPage.bnk"};
constexpr const char* kFiles[] = {"FX\\setgrass.2DB", "FX\\setbush.2DB"};

const std::string& DataRoot() {
    static const std::string root = std::string(MRV_BENCH_RUN_DIR) + "/Data/";
    return root;
}

// The render service on the null device and the file service over the sample data folder.
class ResourcesOnNullDevice {
public:
    ResourcesOnNullDevice() {
        GfxNullResetState();
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        GSFileHooks hooks;
        hooks.dataRoot = [] { return DataRoot().c_str(); };
        GSFile::SetHooks(hooks);
        filesStarted = GetFileService().Init(nullptr);
        GSRender& render = GetRenderService();
        render.video.backend = kGfxBackendNull;
        render.video.windowed = true;
        renderStarted = filesStarted && render.Init(nullptr);
    }
    ~ResourcesOnNullDevice() {
        if (renderStarted) {
            GetRenderService().Term();
        }
        if (filesStarted) {
            GetFileService().Term();
        }
        GSFile::SetHooks(GSFileHooks{});
    }
    static void ForgetCalls() {
        GfxNullGetState().calls.clear();
        GfxNullGetState().draws.clear();
    }

    bool filesStarted = false;
    bool renderStarted = false;
};

// Every bank read and opened, every sheet read, then all let go; false when one is missing.
bool BareLoads() {
    bool all = true;
    for (const char* name : kBanks) {
        GSBankFile bank;
        all = bank.Load((DataRoot() + name).c_str()) && bank.IsOpen() && all;
        bank.Unload();
    }
    for (const char* name : kFiles) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        const int32_t from = GetBootDatas().LoadFileBootFirst((DataRoot() + name).c_str(), &data, &size, false);
        all = from != BOOT_DATA_NONE && all;
        if (from == BOOT_DATA_FROM_FILES) {
            qvMemFree(data);
        }
    }
    return all;
}

void BM_ResourcesInitVersusBareLoads(benchmark::State& state) {
    ResourcesOnNullDevice services;
    if (!services.renderStarted) {
        state.SkipWithError("the file or render service did not start");
        return;
    }
    if (!BareLoads()) {
        state.SkipWithError("the sample data folder lacks a bank of the shared resources");
        return;
    }
    MngResources resources;
    bool started = true;
    bench::MeasurePair(
        state, "init",
        [&] {
            started = resources.Init(nullptr) && started;
            resources.Term();
            ResourcesOnNullDevice::ForgetCalls();
        },
        "bare", [] { benchmark::DoNotOptimize(BareLoads()); });
    if (!started) {
        state.SkipWithError("MngResources::Init failed over the sample data");
    }
}
BENCHMARK(BM_ResourcesInitVersusBareLoads)->UseManualTime()->Iterations(30);

}  // namespace

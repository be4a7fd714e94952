// One frame of the Flash service over the sample movies "GENERAL" and "login" (its Update and its
// Draw) against the players' own advance and draw of the same movies, in the same run: the service
// should stay within 1.25 times what its movies cost.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchPair.h"
#include "data/GSFile.h"
#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderLifecycle.h"

static void BM_FlashServiceFrame(benchmark::State& state) {
    NullRenderLibrary library([](qvRenderConfig& config) {
        config.nameHash = true;  // the sample banks name textures as the game does
    });
    qvRenderInstallDeviceLayer();  // textures of the movie banks
    GetFileService().Init(nullptr);
    GServiceFlash& flash = GetFlashService();
    flash.Init(nullptr);
    flash.descCount = 0;  // each run declares its two movies
    flash.SetCommonPath(MRV_SAMPLE_DATA_DIR, "Flash");
    flash.SetRootPath(MRV_SAMPLE_DATA_DIR, "Flash", 1024);
    const int32_t general[kFlashMovieValueCount] = {-1, 64, 4096, 2048};
    const int32_t login[kFlashMovieValueCount] = {24, 64, 4096, 2048};
    flash.AddMovie("GENERAL", general);
    flash.AddMovie("login", login);
    flash.PushLayer(24, nullptr, false);
    qvRenderBatch* taken[kFlashFrameBatches];
    if (flash.CountMovies(0) != 1 || flash.CountMovies(1) != 1 || !flash.GetMoviePlayer(0, 0) ||
        !flash.GetMoviePlayer(0, 1)) {
        char why[256];
        snprintf(why, sizeof why, "the sample movies did not load (build sample_data): states %d %d, %s",
                 flash.slots[0].State(), flash.slots[1].State(), flash.moviePath);
        state.SkipWithError(why);
    } else {
        float t = 0.0f;
        auto service = [&] {
            t += 1.0f / 60.0f;
            flash.Update(1.0f / 60.0f, t);
            flash.Draw();
            benchmark::DoNotOptimize(FlashTakeFrameBatches(taken, kFlashFrameBatches));
        };
        auto players = [&] {
            for (FlashMovie& slot : flash.slots) {
                if (qvFlashHandle player = slot.Player()) {
                    qvFlashAdvance(player, 0, false, false);
                    FlashDrawMovie(slot.loader);
                }
            }
            benchmark::DoNotOptimize(FlashTakeFrameBatches(taken, kFlashFrameBatches));
        };
        for (int i = 0; i < 8; ++i) {
            service();
        }
        bench::MeasurePair(state, "service", service, "players", players);
    }
    while (flash.depth > 0) {
        flash.PopLayer();
    }
    flash.Term();
    GetFileService().Term();
}
BENCHMARK(BM_FlashServiceFrame)->UseManualTime();

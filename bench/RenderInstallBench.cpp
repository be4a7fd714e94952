// The install walk of a large resource image: the soundness check with its relocation lists, then the
// walk of every chunk; and the uninstall walk that unloading makes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qvRender/qvRender.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

// `containers` containers of `leaves` leaf chunks each; every leaf holds one offset to relocate.
std::vector<uint8_t> LargeImage(int containers, int leaves) {
    ResImageBuilder b(3, 0, 0);
    for (int c = 0; c < containers; ++c) {
        const uint32_t container = b.BeginChunk(ResImageTag("CONT"));
        b.BeginChildren();
        for (int l = 0; l < leaves; ++l) {
            b.BeginChunk(ResImageTag("LEAF"));
            b.AppendOffset(container);
            b.AppendU32(static_cast<uint32_t>(l));
            b.AppendZeros(8);
            b.EndChunk();
        }
        b.EndChunk();
    }
    return b.Finish();
}

void BM_InstallWalk(benchmark::State& state) {
    const std::vector<uint8_t> image = LargeImage(static_cast<int>(state.range(0)), 100);
    ResImageBuffer buffer(image);
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(buffer.Image(), image.data(), image.size());
        qvRenderResource handle;
        state.ResumeTiming();
        handle.Attach(buffer.Data(), buffer.Size());
        benchmark::DoNotOptimize(handle.Install());
        state.PauseTiming();
        handle.Detach();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    state.counters["chunks"] = static_cast<double>(state.range(0) * 101);
}
BENCHMARK(BM_InstallWalk)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_UninstallWalk(benchmark::State& state) {
    const std::vector<uint8_t> image = LargeImage(static_cast<int>(state.range(0)), 100);
    ResImageBuffer buffer(image);
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(buffer.Image(), image.data(), image.size());
        qvRenderResource handle;
        handle.Attach(buffer.Data(), buffer.Size());
        handle.Install();
        state.ResumeTiming();
        handle.Unload();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_UninstallWalk)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

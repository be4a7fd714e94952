// A frame's effect work on the null device: the evaluation of a bloom-like graph (down-sample, separable
// blur of two iterations, combine) with its state-cache traffic, and a screen of debug text. The
// renderer's side runs from pools and caches carved at start-up and allocates nothing in the loop. The
// null device keeps a record of every call: it is emptied every iteration, or it would grow through
// the run and spread the figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "NullRenderer.h"
#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"

namespace {

constexpr int32_t kEdge = 256;

// Emptying the record keeps its capacity: no allocation once the first iteration has grown it.
void ForgetCalls() {
    GfxNullGetState().calls.clear();
    GfxNullGetState().draws.clear();
}

struct Target {
    explicit Target(int32_t edge) {
        memory.resize(qvRenderTextureGetSize(edge, edge, 1, 1, kRenderFormatA8R8G8B8, kBitmapRenderTarget) + 16);
        handle.bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), edge, edge, 1, 1,
                                             kRenderFormatA8R8G8B8, kBitmapRenderTarget, 1) +
                        kRenderRootHeaderSize;
        qvRenderGetTextureCache().CreateTexture2D(handle.bitmap);
        target = qvRenderTarget::CreateFromTexture(&handle, kRenderTargetNoDepth);
    }
    ~Target() {
        qvRenderTarget::Delete(target);
        qvRenderGetTextureCache().ReleaseTexture2D(handle.bitmap);
    }
    std::vector<uint8_t> memory;
    qvRenderTexture handle;
    qvRenderTarget* target = nullptr;
};

void BM_BloomGraph(benchmark::State& state) {
    NullRenderer renderer;
    if (!renderer.ready) {
        state.SkipWithError("no null renderer");
        return;
    }
    Target scene(kEdge), quarter(kEdge / 4), blurred(kEdge / 4), t0(kEdge / 4), t1(kEdge / 4), out(kEdge);
    qvRenderTarget* temps[2] = {t0.target, t1.target};
    {
        qvRenderEffectSource source;
        source.SetParamHandle(0, scene.target);
        qvRenderEffectDown16 down;
        down.Connect(&source, 0, 0);
        down.SetOutputTarget(0, quarter.target);
        qvRenderEffectBlurSep9 blur;
        blur.Connect(&down, 0, 0);
        blur.SetOutputTarget(0, blurred.target);
        blur.SetParamInt(0, 2);
        blur.SetParamHandle(2, temps);
        qvRenderEffectCombine2 combine;
        combine.Connect(&source, 0, 0);
        combine.Connect(&blur, 0, 1);
        combine.SetOutputTarget(0, out.target);
        qvRenderGetRenderer().CheckDevice();
        for (auto _ : state) {
            benchmark::DoNotOptimize(qvRenderEffectEvaluateGraph(&combine));
            ForgetCalls();
        }
        state.SetItemsProcessed(state.iterations() * 6);  // draws: down-sample, four blur draws, combine
    }
}
BENCHMARK(BM_BloomGraph);

void BM_DebugTextScreen(benchmark::State& state) {
    NullRenderer renderer;
    if (!renderer.ready) {
        state.SkipWithError("no null renderer");
        return;
    }
    qvRenderGetRenderer().CheckDevice();
    char line[64];
    for (auto _ : state) {
        for (int32_t i = 0; i < 30; ++i) {
            snprintf(line, sizeof line, "line %2d: frame time %6.2f ms", i, 16.67);
            qvRenderDebugPrint(8, 8 + 14 * i, line);
        }
        qvRenderGetFont().DrawQueuedText();
        ForgetCalls();
    }
    state.SetItemsProcessed(state.iterations() * 30);  // lines
}
BENCHMARK(BM_DebugTextScreen);

}  // namespace

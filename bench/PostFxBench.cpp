// The post-effect service's frame on the null device with all six effects on: GSPostFX::Update (the
// cameras' radial blur handed to its pass, each effect's own update) and the evaluation of every
// effect's graph, as the renderer walks them from the scene list. Goal: under 5% of a 1/60 s frame,
// with nothing allocated. The null device keeps a record of every call: it is emptied every frame
// (keeping its capacity) after a first frame that grows it.

#include <benchmark/benchmark.h>

#include "FrameBudget.h"
#include "effects/GSPostFX.h"
#include "frame/GraphicsOptions.h"
#include "frame/PostFXControls.h"
#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderEffect.h"
#include "render/GSRender.h"

namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60.0f;

void ForgetCalls() {
    GfxNullGetState().calls.clear();
    GfxNullGetState().draws.clear();
}

// The render service in HDR mode on the null device, and the post effects started over it.
class PostFxOnNullDevice {
public:
    PostFxOnNullDevice() {
        GfxNullResetState();
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        GetGraphicsOptions().floatingPoint = 1;
        GSRender& render = GetRenderService();
        render.video.backend = kGfxBackendNull;
        render.video.windowed = true;
        render.video.windowWidth = kScreenWidth;
        render.video.windowHeight = kScreenHeight;
        renderStarted = render.Init(nullptr);
        effectsStarted = renderStarted && GetPostFXService().Init(nullptr);
    }
    ~PostFxOnNullDevice() {
        if (effectsStarted) {
            GetPostFXService().Term();
        }
        if (renderStarted) {
            GetRenderService().Term();
        }
        GetGraphicsOptions() = GraphicsOptions{};
        GetPostFXControls() = PostFXControls{};
    }
    // Every effect on; the pause glow, which the service keeps off in HDR mode, by its pass.
    static int32_t AllOn() {
        GSPostFX& fx = GetPostFXService();
        GetPostFXControls().radialBlur.enabled = true;
        GetPostFXControls().radialBlur.strength = 0.5f;
        int32_t on = 0;
        for (int32_t i = 0; i < kPostEffectCount; ++i) {
            fx.SetEffectEnabled(i, true);
            if (CPostEffect* effect = fx.GetEffect(i)) {
                effect->GetMainPass()->enabled = 1;
                ++on;
            }
        }
        return on;
    }
    static void Frame() {
        GSPostFX& fx = GetPostFXService();
        fx.Update(kFrameSeconds, 0.0f);
        for (int32_t i = 0; i < kPostEffectCount; ++i) {
            if (CPostEffect* effect = fx.GetEffect(i)) {
                benchmark::DoNotOptimize(qvRenderEffectEvaluateGraph(effect->GetMainPass()));
            }
        }
        ForgetCalls();
    }

    bool renderStarted = false;
    bool effectsStarted = false;
};

void BM_PostFxFrameAllEffects(benchmark::State& state) {
    PostFxOnNullDevice service;
    if (!service.effectsStarted) {
        state.SkipWithError("the post effects did not start on the null device");
        return;
    }
    const int32_t on = PostFxOnNullDevice::AllOn();
    if (on != kPostEffectCount) {
        state.SkipWithError("the null device reports no HDR support: PFX_HDRI was not made");
        return;
    }
    qvRenderGetRenderer().CheckDevice();
    for (int32_t i = 0; i < 5; ++i) {
        PostFxOnNullDevice::Frame();  // the device's record grows in the first frames
    }
    RunFrameBudget(state, "the post effects' frame", [] { PostFxOnNullDevice::Frame(); });
    state.SetItemsProcessed(state.iterations() * on);  // effects
}
BENCHMARK(BM_PostFxFrameAllEffects);

}  // namespace

// The sky's, the sea's and the shadow's managers on the null device, each frame's Update and Draw: the
// cloud layer's cone, the sun's seven quads, the sea's projected grid (measured alone as well) and the
// shadow's light fitted round its 25 casters with its 30 receivers. Goal: together under 10% of a 1/60 s
// frame, with nothing allocated. The per-frame lists the managers post into are
// emptied every frame as the renderer does after drawing, and the null device's record of calls with
// them (keeping its capacity).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "FrameBudget.h"
#include "effects/Clouds.h"
#include "effects/MngOcean.h"
#include "effects/MngResources.h"
#include "effects/Shadow.h"
#include "effects/SunFlare.h"
#include "effects/WorldEffectSwitches.h"
#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderSceneList.h"
#include "render/GSRender.h"

namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int32_t kWarmFrames = 5;
constexpr float kCasterRing = 10.0f;   // the casters stand on a ring this far round the focus
constexpr float kObjectRadius = 2.0f;  // the receivers' bounding spheres

// What other code hands the shadow each frame: a full list of casters round the focus and a full list of
// scenery objects touching their sphere.
class ShadowOffers {
public:
    ShadowOffers() {
        memcpy(object, "OBJ.", 4);
        const float sphere[4] = {0.0f, 0.0f, 0.0f, kObjectRadius};
        memcpy(object + kRenderChunkHeaderSize + 16, sphere, sizeof sphere);
        for (int32_t i = 0; i < kShadowWorldCasters; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kShadowWorldCasters;
            casters[i].matrix.row[3] = qvMathVec{kCasterRing * std::cos(a), 0.0f, kCasterRing * std::sin(a), 1.0f};
        }
        for (int32_t i = 0; i < kShadowWorldReceivers; ++i) {
            receivers[i].levelCount = 1;
            receivers[i].levels[0].object = object;
            receivers[i].matrix.row[3] = qvMathVec{static_cast<float>(i - kShadowWorldReceivers / 2), -1.0f, 3.0f, 1.0f};
        }
    }
    void Offer(Shadow& shadow) {
        for (qvRenderInstance& caster : casters) {
            shadow.RegisterCaster(&caster, 1.0f);
        }
        const qvMathVec focus{0.0f, 0.0f, 0.0f, 1.0f};
        for (qvRenderInstance& receiver : receivers) {
            shadow.OfferReceiver(&receiver, focus, kCasterRing + kObjectRadius);
        }
    }

private:
    alignas(16) uint8_t object[kRenderChunkHeaderSize + 32] = {};
    qvRenderInstance casters[kShadowWorldCasters];
    qvRenderInstance receivers[kShadowWorldReceivers];
};

// The render service on the null device, the camera 20 m above the sea looking at the horizon, and the
// three managers made and initialised with the sun and the sea switched on (the sea over the ocean
// resource's reflection target).
class SkyOnNullDevice {
public:
    SkyOnNullDevice() {
        GfxNullResetState();
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        GSRender& render = GetRenderService();
        render.video.backend = kGfxBackendNull;
        render.video.windowed = true;
        render.video.windowWidth = kScreenWidth;
        render.video.windowHeight = kScreenHeight;
        started = render.Init(nullptr);
        if (!started) {
            return;
        }
        qvRenderCamera camera;
        camera.LookAt(qvMathVec{0.0f, 20.0f, 0.0f, 1.0f}, qvMathVec{0.0f, -0.2f, -1.0f, 0.0f});
        render.SetCurrentCamera(camera);
        g_worldEffectSwitches.sunEnabled = true;
        g_worldEffectSwitches.oceanEnabled = true;
        // The sea's reflection target comes with the ocean resource (no banks: no "detail" picture).
        COceanResource& resource = GetMngResourcesService().ocean;
        resource.loaded = resource.LoadImages(nullptr, 0, nullptr, 0);
        clouds.Init();
        sun.Init();
        ocean.Init();
        shadow.Init();
        clouds.Enter();
        sun.Enter();
        shadow.Enter();
        shadow.explicitFocus = true;
        shadow.focusPoint = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    }
    ~SkyOnNullDevice() {
        clouds.Exit();
        sun.Exit();
        ocean.Exit();
        shadow.Exit();
        GetMngResourcesService().ocean.Unload();
        GetMngResourcesService().ocean.loaded = false;
        if (started) {
            GetRenderService().Term();
        }
        g_worldEffectSwitches = WorldEffectSwitches{};
    }
    bool Ready() const { return started && clouds.ready && sun.ready && ocean.ready && shadow.ready; }

    static void EndFrame() {
        qvRenderDrawScenes(false);
        GfxNullGetState().calls.clear();
        GfxNullGetState().draws.clear();
    }
    template <typename Manager>
    static void Frame(Manager& manager) {
        manager.Update(kFrameSeconds, 0.0f);
        manager.Draw();
    }

    bool started = false;
    Clouds clouds;
    SunFlare sun;
    MngOcean ocean;
    Shadow shadow;
    ShadowOffers offers;
};

template <typename Body>
void RunSkyFrame(benchmark::State& state, const char* what, Body&& body) {
    SkyOnNullDevice sky;
    if (!sky.Ready()) {
        state.SkipWithError("the sky's managers did not start on the null device");
        return;
    }
    for (int32_t i = 0; i < kWarmFrames; ++i) {
        body(sky);
        SkyOnNullDevice::EndFrame();
    }
    RunFrameBudget(state, what, [&sky, &body] {
        body(sky);
        SkyOnNullDevice::EndFrame();
    });
}

void BM_CloudsFrame(benchmark::State& state) {
    RunSkyFrame(state, "the cloud layer's frame", [](SkyOnNullDevice& s) { SkyOnNullDevice::Frame(s.clouds); });
}
BENCHMARK(BM_CloudsFrame);

void BM_SunFlareFrame(benchmark::State& state) {
    RunSkyFrame(state, "the sun's frame", [](SkyOnNullDevice& s) { SkyOnNullDevice::Frame(s.sun); });
}
BENCHMARK(BM_SunFlareFrame);

void BM_OceanFrame(benchmark::State& state) {
    RunSkyFrame(state, "the sea's frame", [](SkyOnNullDevice& s) { SkyOnNullDevice::Frame(s.ocean); });
}
BENCHMARK(BM_OceanFrame);

// The projected grid alone: the frustum cut by the plane, the projector and the 1,024 vertices.
void BM_OceanProjectedGrid(benchmark::State& state) {
    RunSkyFrame(state, "the sea's projected grid", [](SkyOnNullDevice& s) {
        const GSRender& render = GetRenderService();
        benchmark::DoNotOptimize(s.ocean.ComputeGrid(render.GetCurrentCamera(), render.Pass(kPassNear).scene->view.matrix));
    });
}
BENCHMARK(BM_OceanProjectedGrid);

void BM_ShadowFrame(benchmark::State& state) {
    RunSkyFrame(state, "the shadow's frame", [](SkyOnNullDevice& s) {
        s.offers.Offer(s.shadow);
        SkyOnNullDevice::Frame(s.shadow);
    });
}
BENCHMARK(BM_ShadowFrame);

void BM_SkyManagersFrame(benchmark::State& state) {
    RunSkyFrame(state, "the sky's managers' frame", [](SkyOnNullDevice& s) {
        SkyOnNullDevice::Frame(s.clouds);
        SkyOnNullDevice::Frame(s.sun);
        SkyOnNullDevice::Frame(s.ocean);
        s.offers.Offer(s.shadow);
        SkyOnNullDevice::Frame(s.shadow);
    });
}
BENCHMARK(BM_SkyManagersFrame);

}  // namespace

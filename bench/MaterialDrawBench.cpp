// Draws with material binding on the null device: each draw applies one of a few two-layer materials
// (states, shaders, constants, textures through the caches), binds an installed geometry and issues its
// indexed draw. Goal: 10,000 such draws take under 20% of a 10 ms frame (the "% of 10 ms" counter).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"

namespace {

// Scene brings up the renderer on the null device and prepares eight two-layer materials and one
// small indexed strip. The benchmark tries one apply and one bind, then times rounds of 10,000
// draws, each going through apply, bind and draw in that order. The null device's records are
// global and are emptied between rounds. Geometry must be uninstalled before the renderer
// terminates, which Scene's destructor sees to.
constexpr int32_t kDraws = 10000;
constexpr int32_t kMaterials = 8;
constexpr uint32_t kVertices = 4;

struct Scene {
    Scene() {
        // Device records, library config and device settings are global, so they return to their
        // defaults before Init; otherwise values set by an earlier benchmark in the same process
        // would carry over.
        GfxNullResetState();
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        render = std::make_unique<GSRender>();
        render->video.backend = kGfxBackendNull;
        render->video.windowed = true;
        started = render->Init(nullptr);
        if (!started) {
            return;
        }
        for (int32_t i = 0; i < kMaterials; ++i) {
            memory[i].assign(qvRenderMaterialGetSizeLayers(2) + 16, 0);
            materials[i] = qvRenderMaterialBuildLayers(memory[i].data(), static_cast<uint32_t>(memory[i].size()),
                                                       KeyLow(kRenderFamilyLayerList), KeyHigh(kRenderFamilyLayerList), 2);
            // Alpha references run 0, 16, ... 112, so no two of the eight materials have the same
            // one.
            materials[i].body[kMaterialAlphaRef] = static_cast<uint8_t>(i * 16);
            qvRenderResolveModelShaders(materials[i]);
        }
        geometry.vertexCount = kVertices;
        geometry.format.slots[0] = {1, 0, {}};
        geometry.format.slots[1] = {1, kRenderKindDec3N, {}};
        vertices.assign(qvRenderVertexDataSize(geometry.format, kVertices), 0);
        qvRenderComputeStreamOffsets(geometry.streamOffsets, geometry.format, kVertices);
        // The geometry is given pointers into this Scene's own vertices and indices, so neither
        // may be resized or moved while it is in use.
        geometry.vertexData = vertices.data();
        geometry.indexData = reinterpret_cast<uint8_t*>(indices);
        geometry.indexCount = 4;
        geometry.indexFormat = kRenderIndex16;
    }
    ~Scene() {
        geometry.Uninstall();
        // After a failed Init there is nothing to terminate, but Uninstall still runs, on a
        // geometry that was not filled.
        if (started) {
            render->Term();
        }
    }

    std::unique_ptr<GSRender> render;
    bool started = false;
    std::vector<uint8_t> memory[kMaterials];
    qvRenderModel materials[kMaterials];
    qvRenderGeometry geometry;
    std::vector<uint8_t> vertices;
    uint16_t indices[4] = {0, 1, 2, 3};
};

void BM_TenThousandDrawsWithMaterialBinding(benchmark::State& state) {
    Scene scene;
    // The timed loop ignores the results of Apply and Bind, so a failure has to be caught here.
    if (!scene.started || !qvRenderMaterial::Apply(scene.materials[0]) || !scene.geometry.Bind()) {
        state.SkipWithError("the materials or the geometry cannot be bound on the null device");
        return;
    }
    qvRenderPrimitiveDraw draw;
    draw.kind = kRenderPrimTriangleStrip;
    draw.indexCount = 4;
    draw.vertexCount = kVertices;
    for (auto _ : state) {
        for (int32_t i = 0; i < kDraws; ++i) {
            // Neighbouring draws use different materials, also across rounds: draw 9999 takes
            // material 7 and the next round starts with 0.
            qvRenderMaterial::Apply(scene.materials[i % kMaterials]);
            scene.geometry.Bind();
            qvRenderDrawPrimitive(draw);
        }
        // Left alone, the recorded calls and draws would pile up from round to round; clearing
        // them is not part of a draw's cost.
        state.PauseTiming();
        GfxNullGetState().calls.clear();
        GfxNullGetState().draws.clear();
        state.ResumeTiming();
    }
    // Rate and invert together give seconds divided by (iterations * 1e-4): a 2 ms round shows
    // 0.002 / 0.0001 = 20.
    constexpr double kPercentOf10Ms = 1e-4;
    state.counters["% of 10 ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPercentOf10Ms,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandDrawsWithMaterialBinding)->Unit(benchmark::kMillisecond);

}  // namespace

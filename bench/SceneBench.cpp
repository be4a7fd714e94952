// The scene side of a frame on the null device: the level-of-detail walk of many instances, the posting
// of their meshes into grouped and depth-sorted render lists and the draw that empties them, and a whole
// camera scene of instances from an object bank.

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

#include "nullrender/NullRenderLibrary.h"
#include "qvRender/qvRender.h"
#include "resimagebuilder/ObjectBankWriter.h"

#include "BenchPair.h"

namespace {

constexpr uint32_t kInstances = 10000;

const qvRenderListDescriptor kLists[] = {{0, "GROUPED", 0, 0}, {1, "NEAR", kRenderListSortNearFirst, 0}};

// A library on the null device with room for kInstances instances and their posts.
void RoomForInstances(qvRenderConfig& config) {
    config.instances = kInstances;
    config.renderLists.listCount = 2;
    config.renderLists.descriptors = kLists;
    config.renderLists.instancePool = 2 * kInstances;  // two meshes an instance in the frame
    config.renderLists.materialPool = kInstances;
    config.renderLists.geometryPool = kInstances;
    config.sceneList.instanceNodes = kInstances;
}

std::vector<uint8_t> Bank() {
    ObjectBankWriter writer;
    for (uint64_t level = 0; level < 3; ++level) {
        ObjectDesc object;
        object.key = 0x10 + level;
        MeshDesc mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        object.meshes.assign(2, mesh);
        writer.AddObject(object);
    }
    TemplateDesc templ;
    templ.key = 0x20;
    templ.levels = {{0x10, 100.0f, {}}, {0x11, 400.0f, {}}, {0x12, 1600.0f, {}}};
    writer.AddTemplate(templ);
    return writer.Build();
}

void BM_ChooseLevel(benchmark::State& state) {
    qvRenderCamera camera;
    std::vector<qvRenderInstance> instances(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < instances.size(); ++i) {
        instances[i].Init();
        instances[i].levelCount = 4;
        for (int l = 0; l < 4; ++l) {
            instances[i].levels[l].threshold = 10.0f * static_cast<float>((l + 1) * (l + 1));
        }
        instances[i].matrix[3] = qvMathVec{static_cast<float>(i % 64), 0.0f, -static_cast<float>(i / 64), 1.0f};
    }
    for (auto _ : state) {
        for (qvRenderInstance& instance : instances) {
            benchmark::DoNotOptimize(instance.ChooseLevel(camera));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ChooseLevel)->Arg(1024)->Arg(4096);

// Posts `range(0)` instances of one geometry into a list (grouped or sorted) and draws the lists.
void BM_PostAndDraw(benchmark::State& state) {
    NullRenderLibrary library(RoomForInstances);
    MeshDesc triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> image = BuildGeometryImage({triangle});
    ResImageBuffer buffer(image);
    qvRenderGeometryBank bank;
    qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size());
    uint8_t* geometry = bank.geometry + 32;
    alignas(16) uint8_t material[kRenderMaterialSettingsSize] = {};
    material[0] = static_cast<uint8_t>(state.range(1));
    std::deque<qvRenderInstance> instances(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < instances.size(); ++i) {
        instances[i].Init();
        instances[i].matrix[3] = qvMathVec{0.0f, 0.0f, -static_cast<float>((i * 7919) % 1000), 1.0f};
    }
    const qvMathVec centre{0, 0, 0, 1};
    for (auto _ : state) {
        for (qvRenderInstance& instance : instances) {
            PostInstance(material, &instance, geometry, kRenderGeometryPlain, centre, nullptr);
        }
        DrawRenderLists();
        state.PauseTiming();
        NullRenderLibrary::ForgetCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    bank.Unload();
}
BENCHMARK(BM_PostAndDraw)->Args({1024, 0})->Args({4096, 0})->Args({1024, 1})->Args({4096, 1})
    ->Unit(benchmark::kMicrosecond);

// The same `range(0)` instances posted into the depth-sorted list and into the grouped list, each time
// with the draw that empties the lists (where a sorted list may do its sorting), side by side.
void BM_SortedVersusGroupedPosts(benchmark::State& state) {
    NullRenderLibrary library(RoomForInstances);
    MeshDesc triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> image = BuildGeometryImage({triangle});
    ResImageBuffer buffer(image);
    qvRenderGeometryBank bank;
    qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size());
    uint8_t* geometry = bank.geometry + 32;
    alignas(16) uint8_t grouped[kRenderMaterialSettingsSize] = {};
    alignas(16) uint8_t sorted[kRenderMaterialSettingsSize] = {};
    sorted[0] = 1;
    std::deque<qvRenderInstance> instances(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < instances.size(); ++i) {
        instances[i].Init();
        instances[i].matrix[3] = qvMathVec{0.0f, 0.0f, -static_cast<float>((i * 7919) % 1000), 1.0f};
    }
    const qvMathVec centre{0, 0, 0, 1};
    auto postAndDraw = [&](uint8_t* material) {
        for (qvRenderInstance& instance : instances) {
            PostInstance(material, &instance, geometry, kRenderGeometryPlain, centre, nullptr);
        }
        DrawRenderLists();
        NullRenderLibrary::ForgetCalls();
    };
    bench::MeasurePair(state, "sorted", [&] { postAndDraw(sorted); }, "grouped", [&] { postAndDraw(grouped); });
    bank.Unload();
}
BENCHMARK(BM_SortedVersusGroupedPosts)->Arg(kInstances)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole frame: a camera scene of instances of a three-level template, each culled, given a level and
// posted, then drawn on the null device.
void BM_SceneFrame(benchmark::State& state) {
    NullRenderLibrary library(RoomForInstances);
    ResImageBuffer buffer(Bank());
    qvRenderObjectBank bank;
    qvRenderResource::LoadObjects(bank, buffer.Data(), buffer.Size());
    qvRenderInstanceSet set;
    set.AddModel(&bank);
    qvRenderCamera camera;
    qvRenderScene scene;
    scene.Setup(&camera, nullptr, nullptr, 0, "Bench", 0, true, nullptr);
    for (int64_t i = 0; i < state.range(0); ++i) {
        qvRenderInstance* instance = set.CreateInstanceOf(0x20);
        instance->matrix[3] = qvMathVec{static_cast<float>(i % 64) - 32.0f, 0.0f, -static_cast<float>(i / 64), 1.0f};
        scene.AddInstance(instance, false);
    }
    for (auto _ : state) {
        qvRender::DrawFrame(true);
        state.PauseTiming();
        NullRenderLibrary::ForgetCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    scene.Destroy();
    set.RemoveModel(&bank);
    qvRenderResource::UnloadObjects(bank);
}
BENCHMARK(BM_SceneFrame)->Arg(1024)->Arg(4096)->Arg(kInstances)->Unit(benchmark::kMicrosecond);

}  // namespace

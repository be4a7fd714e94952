// The cost of the game's collision filter in a world step: 500 boxes fall onto a static road mesh
// and land, with the filter installed and without it. Goal: the filter adds at most 10% to the step.
// The same scene with a contact listener on every box (every point marked with its materials,
// processed before the solver and tracked for removal): goal at most 15% over the filtered step.

#include <benchmark/benchmark.h>

#include <vector>

#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "rigidbody/RigidBody.h"

namespace {

constexpr int kBoxes = 500;
constexpr int kBoxesPerRow = 25;
constexpr float kBoxSpacing = 1.5f;
constexpr int kGroundCells = 40;  // the mesh is a grid of cells, two triangles each
constexpr float kCellSize = 2.0f;
constexpr float kStep = 0.01f;
constexpr int kStepsPerRun = 150;  // 1.5 s: the boxes fall, land and pile up
constexpr uint32_t kBoxWord = 2;   // layer 2, as vehicles
constexpr uint32_t kRoadWord = 7;  // layer 7, road meshes

RbShape* MakeGround() {
    std::vector<RbVec3> vertices;
    std::vector<RbMeshTriangle> triangles;
    const float origin = -0.5f * kGroundCells * kCellSize;
    for (int z = 0; z <= kGroundCells; ++z) {
        for (int x = 0; x <= kGroundCells; ++x) {
            vertices.push_back(RbVec3{origin + x * kCellSize, 0.0f, origin + z * kCellSize});
        }
    }
    const uint32_t row = kGroundCells + 1;
    for (uint32_t z = 0; z < kGroundCells; ++z) {
        for (uint32_t x = 0; x < kGroundCells; ++x) {
            const uint32_t i = z * row + x;
            triangles.push_back(RbMeshTriangle{i, i + row, i + 1, 0});
            triangles.push_back(RbMeshTriangle{i + 1, i + row, i + row + 1, 0});
        }
    }
    return RbShape::CreateMesh(vertices.data(), static_cast<int32_t>(vertices.size()), triangles.data(),
                               static_cast<int32_t>(triangles.size()));
}

RbWorld* MakeScene(bool withFilter, bool withListeners) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    if (withFilter) {
        qvPhysCollisionFilter* filter = qvPhysCollisionFilter::Create();
        filter->SetGameLayerTable();
        world->SetCollisionFilter(filter);
        filter->RemoveReference();
    }
    RbBodyDesc ground;
    ground.shape = MakeGround();
    ground.motionType = kRbMotionFixed;
    ground.filterWord = kRoadWord;
    RbBody* road = RbBody::Create(ground);
    ground.shape->RemoveReference();
    world->AddBody(road, true);
    road->RemoveReference();

    RbShape* box = RbShape::CreateBox(RbVec3{0.45f, 0.45f, 0.45f}, 0.05f);
    for (int i = 0; i < kBoxes; ++i) {
        RbBodyDesc desc;
        desc.shape = box;
        desc.filterWord = kBoxWord;
        const int layer = i / (kBoxesPerRow * kBoxesPerRow / 2);
        desc.position = RbVec3{(i % kBoxesPerRow - kBoxesPerRow / 2) * kBoxSpacing, 2.0f + layer * 1.2f,
                               ((i / kBoxesPerRow) % kBoxesPerRow - kBoxesPerRow / 2) * kBoxSpacing};
        RbBody* body = RbBody::Create(desc);
        if (withListeners) {
            body->AddCollisionListener(&qvPhysPlainListener());
        }
        world->AddBody(body, true);
        body->RemoveReference();
    }
    box->RemoveReference();
    return world;
}

void FallingBoxes(benchmark::State& state, bool withFilter, bool withListeners = false) {
    qvPhysInstallMaterialTable(withListeners ? &qvPhysDefaultMaterialTable() : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        RbWorld* world = MakeScene(withFilter, withListeners);
        state.ResumeTiming();
        for (int s = 0; s < kStepsPerRun; ++s) {
            world->Step(kStep);
        }
        state.PauseTiming();
        RbWorld::Destroy(world);
        state.ResumeTiming();
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(kStepsPerRun) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_FallingBoxesWithFilter(benchmark::State& state) { FallingBoxes(state, true); }
void BM_FallingBoxesWithoutFilter(benchmark::State& state) { FallingBoxes(state, false); }
void BM_FallingBoxesWithContactListeners(benchmark::State& state) { FallingBoxes(state, true, true); }

}  // namespace

BENCHMARK(BM_FallingBoxesWithoutFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallingBoxesWithFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallingBoxesWithContactListeners)->Unit(benchmark::kMillisecond);

// One frame of the world's ambient life: 10 boat paths full of boats sailing, and the 12 birds flying
// around the camera and written into their batch (on the null graphics device). The service's pool of 1,000 nodes (two a control point, for a path and for each of
// its boats) holds 10 three-point paths of 15 boats each, 150 boats in all. The goal is under 1% of a 60 Hz frame (frame_share_pct below 1), with no
// heap allocation (allocs_per_frame and heap_bytes_delta 0).

#include <benchmark/benchmark.h>

#include "FrameBudget.h"
#include "NullRenderer.h"
#include "cars/Birds.h"
#include "cars/GServiceBoat.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBatch.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kPaths = 10;

ScenaricObjectSpec Object(uint32_t code, uint64_t key, ByteBuffer record, float x, float z) {
    ScenaricObjectSpec spec;
    spec.name = "Bench";
    spec.typeCode = code;
    spec.key = key;
    spec.position[0] = x;
    spec.position[2] = z;
    spec.record = std::move(record);
    return spec;
}

// Ten closed triangular paths, long enough for 20 boats each.
ByteBuffer BoatWorld() {
    const uint32_t v = kScenaricWriterVersion;
    ScenaricBankWriter writer;
    const float corners[3][2] = {{0, 0}, {900, 0}, {450, 800}};
    for (int p = 0; p < kPaths; ++p) {
        BoatPathSpec path;
        for (int i = 0; i < 3; ++i) {
            const uint64_t key = 0x1000 + static_cast<uint64_t>(p * 3 + i);
            writer.Add(Object(kSCTypeEntity, key, EncodeEntityFields(v), corners[i][0] + 1000.0f * static_cast<float>(p),
                              corners[i][1]));
            path.points.push_back({key, i == 2 ? 1u : 0u, 2.0f});
        }
        path.spacingMin = 100.0f;
        path.spacingMax = 120.0f;
        path.cruiseSpeed = 8.0f;
        path.loop = true;
        writer.Add(Object(kSCTypeBoatPath, 0x2000 + static_cast<uint64_t>(p), EncodeBoatPath(path, v), 0, 0));
    }
    writer.Add(Object(kSCTypeBoat, 0x3000, EncodeBoat(0, v), 0, 0));
    ByteBuffer image;
    writer.Build(image);
    return image;
}

void BM_AmbientLifeFrame(benchmark::State& state) {
    const ByteBuffer image = BoatWorld();
    SCBank bank;
    if (!bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr)) {
        state.SkipWithError("the boat world did not load");
        return;
    }
    GetSCBankList().Clear();
    GetSCBankList().Add(&bank);
    static GServiceBoat boats;
    boats.Init(nullptr);
    NullRenderer renderer;
    if (!renderer.ready) {
        state.SkipWithError("the null renderer did not start");
        return;
    }
    Birds birds;
    const uint32_t batchSize = Birds::GetBatchMemorySize();
    void* batchMemory = qvMemAllocAligned(batchSize, 16);
    if (!birds.Load(batchMemory, batchSize)) {
        state.SkipWithError("the birds' batch was refused");
        qvMemFree(batchMemory);
        return;
    }
    birds.world.origin = nullptr;
    birds.world.environmentActive = [](int32_t e) { return e == 4; };
    birds.world.groundHeight = [](const qvMathVec&, float* h) {
        *h = 0.0f;
        return true;
    };
    birds.minVisible = kBirdSlots;
    qvMathMatrix camera;
    qvMathMat44Identity(camera);
    camera.row[3] = qvMathVec(0.0f, 20.0f, 0.0f, 1.0f);
    for (int i = 0; i < 10; ++i) {
        birds.Update(static_cast<float>(kFrameSeconds), 1.0f, camera);
    }
    state.counters["boats"] = boats.GetBoatCount();
    state.counters["birds"] = birds.activeCount;

    RunFrameBudget(state, "the ambient life", [&] {
        boats.Update(static_cast<float>(kFrameSeconds), 0.0f);
        birds.Draw(static_cast<float>(kFrameSeconds), camera, 0xFF808080u);  // flight, then the batch filled
    });
    state.counters["bird_vertices"] = birds.GetBatch()->VerticesUsed();
    birds.Unload();
    qvMemFree(batchMemory);
    boats.Term();
    GetSCBankList().Clear();
}
BENCHMARK(BM_AmbientLifeFrame);

}  // namespace

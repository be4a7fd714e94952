// A drawn frame of the sample movie "login" into its geometry batch on the null device, against
// writing the same vertices into the same batch directly, in the same run (the frame should stay
// within 2 times), and drawing must allocate nothing.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchPair.h"
#include "flash/FlashMovieBatch.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvFlash/qvFlash.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "vmfwriter/VMFWriter.h"

namespace {

// Moved by hand once during set-up and left alone afterwards, so the drawn frames all show the
// same moment of the movie.
float g_clock = 0.0f;
constexpr int32_t kSubBatches = 64;
constexpr int32_t kVertices = 2048;
constexpr qvRenderVertexFormat kFormat{{0, 1, 0, 1, 0, 0}, 1};  // the movies' batch: a colour and a texture set

// Records what the player writes, to write it again directly.
class RecordingBatch : public qvFlashBatch {
public:
    // A vertex together with the texture coordinates and colour in force when it was added, so it
    // can be replayed without the calls that set them.
    struct Vertex {
        float x, y, z, u, v;
        uint32_t colour;
    };
    // A primitive's vertices run from first up to the next primitive's first, or to the end of the
    // list for the last one. With firsts 0 and 4 and 10 vertices, the ranges are 0 to 3 and 4 to
    // 9.
    struct Prim {
        int kind, count;
        uint32_t texture;
        size_t first;
    };
    bool Begin(int kind, int count) override {
        // Takes the texture current at this point, so a texture set later belongs to the next
        // primitive. The vertex count so far is the index of this primitive's first vertex.
        prims.push_back({kind, count, texture, vertices.size()});
        return true;
    }
    // Nothing to close: the start of the next primitive marks where this one stops.
    void End() override {}
    void SetTexture(uint32_t t) override { texture = t; }
    void SetColour(uint32_t argb) override { colour = argb; }
    void SetUV(float u0, float v0) override {
        u = u0;
        v = v0;
    }
    void AddVertex(float x, float y, float z) override { vertices.push_back({x, y, z, u, v, colour}); }

    std::vector<Vertex> vertices;
    std::vector<Prim> prims;
    uint32_t texture = 0, colour = 0;
    float u = 0, v = 0;
};

}  // namespace

static void BM_FlashDrawLogin(benchmark::State& state) {
    NullRenderLibrary library;
    std::ifstream in(std::string(MRV_SOURCE_DIR) + "/sample/flash/login.vms");
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> image;
    std::string error;
    if (!VMFWriter::Build(source, image, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    qvFlashHost host;
    host.GetTime = [] { return g_clock; };
    qvFlashInstallHost(&host);
    // Set before the size is worked out and the player created, because both calls are given these
    // settings.
    qvFlashGetLibrary().settings.textsUtf8 = 1;
    const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
                        qvFlashGetMemorySize(qvFlashGetLibrary().settings, image.data(), image.size());
    // Declared in this function so that it outlives the player built inside it, which is destroyed
    // explicitly before the return.
    std::vector<uint64_t> block(size / 8 + 1);
    qvFlashHandle h = qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), size, image.data(), image.size(), "login");
    const uint32_t batchSize = qvRenderBatch::GetMemorySize(kSubBatches, kVertices, 0, &kFormat, false);
    uint8_t* batchMemory = static_cast<uint8_t*>(qvMemAllocAligned(batchSize, 16));
    qvRenderBatch batch;
    // The handle is tested first, so the batch is not created when there is no player.
    if (!h || !batch.Create(batchMemory, batchSize, kSubBatches, kVertices, 0, true, &kFormat, "FlashRes", false)) {
        state.SkipWithError("the movie or its batch could not be made");
        qvMemFree(batchMemory);
        return;
    }
    qvFlashAdvance(h, 0, true, false);
    // A tenth of a second passes between the two advances, so the frame that gets recorded and
    // drawn is one the movie has reached by playing.
    g_clock += 0.1f;
    qvFlashAdvance(h, 0, false, false);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    // The size is set before the recording draw, so the recorded vertices and the timed draws come
    // from the same dimensions.
    ctx->width = 640.0f;
    ctx->height = 480.0f;
    RecordingBatch recorded;
    // The first draw goes to the recorder, which fills the list writeDirect replays. It happens
    // before the allocation count because the recorder's vectors grow as it runs.
    ctx->batch = &recorded;
    qvFlashDraw(h);
    FlashMovieBatch movieBatch(&batch);
    ctx->batch = &movieBatch;

    auto drawFrame = [&] {
        // Starts the batch afresh each time; otherwise frames would pile up in its 2048 vertices.
        batch.Clear();
        qvFlashDraw(h);
        benchmark::DoNotOptimize(batch.VerticesUsed());
    };
    // Replays the recorded primitives through the same FlashMovieBatch, so the two sides differ in
    // the player's own work and not in the cost of the batch adapter.
    auto writeDirect = [&] {
        batch.Clear();
        for (size_t p = 0; p < recorded.prims.size(); ++p) {
            const RecordingBatch::Prim& prim = recorded.prims[p];
            const size_t end = p + 1 < recorded.prims.size() ? recorded.prims[p + 1].first : recorded.vertices.size();
            // Comes before Begin, the order the recorder relied on when it stored the texture with
            // the primitive.
            movieBatch.SetTexture(prim.texture);
            movieBatch.Begin(prim.kind, prim.count);
            uint32_t colour = ~0u;
            for (size_t i = prim.first; i < end; ++i) {
                const RecordingBatch::Vertex& v = recorded.vertices[i];
                if (v.colour != colour) {
                    colour = v.colour;
                    movieBatch.SetColour(colour);
                }
                movieBatch.SetUV(v.u, v.v);
                movieBatch.AddVertex(v.x, v.y, v.z);
            }
            movieBatch.End();
        }
        benchmark::DoNotOptimize(batch.VerticesUsed());
    };
    const uint64_t before = BenchAllocationCount();
    // Allocations are counted over 16 draws of their own, apart from the timed pair, so nothing
    // the measuring or the direct replay allocates is blamed on the movie.
    for (int i = 0; i < 16; ++i) {
        drawFrame();
    }
    const uint64_t allocations = BenchAllocationCount() - before;
    bench::MeasurePair(state, "login", drawFrame, "direct", writeDirect);
    state.counters["vertices"] = static_cast<double>(recorded.vertices.size());
    state.counters["allocations"] = static_cast<double>(allocations);
    // The player is destroyed while its host is still installed, and the batch before the memory
    // it was created in is freed.
    qvFlashDestroyPlayer(h);
    qvFlashInstallHost(nullptr);
    batch.Destroy();
    qvMemFree(batchMemory);
    // Checked after the teardown, so a failing run releases its resources too.
    if (allocations != 0) {
        state.SkipWithError("drawing the movie allocated");
    }
}
BENCHMARK(BM_FlashDrawLogin)->UseManualTime();

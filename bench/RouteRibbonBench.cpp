// The editor's route ribbon at its 4500-vertex cap: planning the strips from the route's points and
// filling them into a render batch, against filling the same vertices into the batch directly.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchPair.h"
#include "flash/TracRoad.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBatch.h"

namespace {

constexpr qvRenderVertexFormat kRibbonFormat{{0, 1, 0, 1, 0, 0}, 1};  // as the movies' batches
constexpr int32_t kSegmentPoints = 225;  // 450 vertices a strip: ten strips fill the cap

}  // namespace

static void BM_RouteRibbonAgainstDirectFill(benchmark::State& state) {
    NullRenderLibrary library;
    // The size is asked for with the same strip, vertex and format arguments that Create gets
    // below, so the block fits the batch laid out in it.
    const uint32_t size =
        qvRenderBatch::GetMemorySize(kTracRoadMaxStrips, kTracRoadMaxVertices, 0, &kRibbonFormat, false);
    uint8_t* memory = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
    qvRenderBatch batch;
    // A library that is not ready short-circuits the test, so Create is not called; either failure
    // still frees the block before leaving.
    if (!library.ready || !batch.Create(memory, size, kTracRoadMaxStrips, kTracRoadMaxVertices, 0, true,
                                        &kRibbonFormat, "TracRoad", false)) {
        state.SkipWithError("the render batch could not be made");
        qvMemFree(memory);
        return;
    }
    TracRoad road;
    std::vector<qvMathVec> points;
    for (int32_t i = 0; i < kSegmentPoints; ++i) {
        // a runs from 0 to 2.24, so x advances one unit a point up to 224 while z grows with its
        // square to about 100: a steadily bending road, not a straight line.
        const float a = 0.01f * static_cast<float>(i);
        points.push_back({100.0f * a, 0.0f, 20.0f * a * a, 1.0f});
    }
    for (int32_t s = 0; s < kTracRoadSegments; ++s) {
        road.SetSegment(s, points.data(), kSegmentPoints);
    }
    road.DrawRibbon(4.0f, nullptr, nullptr);
    // The first DrawRibbon has filled the road's vertices and strips; copying them gives the
    // direct side fixed input, apart from the lists that the ribbon side plans again on each run.
    const std::vector<TracRoadVertex> same = road.vertices;
    const std::vector<TracRoadStrip> strips = road.strips;
    bench::MeasurePair(
        state, "ribbon",
        [&] {
            road.DrawRibbon(4.0f, nullptr, nullptr);
            benchmark::DoNotOptimize(road.FillBatch(batch));
        },
        "direct",
        [&] {
            // Both sides fill the same batch, sized for one full ribbon, so it is emptied before
            // the strips go in again.
            batch.Clear();
            for (const TracRoadStrip& strip : strips) {
                batch.Begin(kGfxTriangleStrip, strip.count);
                // first indexes the vertex array shared by all strips: first 450 with count 450
                // reads vertices 450 to 899.
                for (int32_t i = strip.first; i < strip.first + strip.count; ++i) {
                    batch.AddVertex(same[i].x, same[i].y, same[i].z);
                }
                batch.End();
            }
            benchmark::DoNotOptimize(batch.VerticesUsed());
        });
    state.counters["vertices"] = static_cast<double>(road.vertices.size());
    // The batch lives in the block, so it is destroyed before the block is freed.
    batch.Destroy();
    qvMemFree(memory);
}
BENCHMARK(BM_RouteRibbonAgainstDirectFill)->UseManualTime();

// The GPS over a generated lattice of 1,984 roads (32 x 32 junctions 250 m apart): a re-plan from the
// car's road to the objective with the track's 400 samples against the bare route computation over the
// same route ("ratio", goal at most 1.5), and the refresh of a car driving on its route, which plans
// nothing ("replanned" 0), as a share of a 16.6 ms frame ("frame%", goal under 0.5) with its
// allocations ("allocations", goal 0). Beside them the labels of the HUD's frame: 16 player labels and a
// district name placed and written into the labels' batch ("frame%", goal under 0.5). And the HUD
// minimap's fill at the closest level over the lattice's roads with 32 car markers, 300 trail points and
// the GPS's route ("frame%", goal under 2; "allocations", goal 0).

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>

#include "AllocationCounter.h"
#include "BenchLattice.h"
#include "BenchPair.h"
#include "NullRenderer.h"
#include "hud/HudMinimap.h"
#include "qvRender/qvRenderFormat.h"
#include "render/qvRenderHelper.h"
#include "hud/MngFontPlayers.h"
#include "hud/MngGPS.h"
#include "world/CRoadLocation.h"

namespace {

constexpr double kFrameSeconds = 0.0166;
constexpr float kSpacing = 250.0f;

using bench::ThreadSeconds;

// The car on the first road, the objective on the last: the route crosses the lattice.
void BM_GpsReplanVersusBareRoute(benchmark::State& state) {
    bench::LatticeNetwork net(kSpacing);
    const CRoadPos car = net.At(1, 0.5f);
    const CRoadPos goal = net.At(net.graph.GetRoadCount(), 0.5f);
    MngGPS gps;
    gps.objectiveRoad = goal;
    CRoute bare;
    bare.SetStart(car, 0);
    bare.SetDestination(goal);
    bare.skipUnlockTests = 1;
    bare.ignoreDirections = 0;
    if (bare.Compute(true) != kRouteStatusFound) {
        state.SkipWithError("no route across the network");
        return;
    }
    gps.PlanRoute(car, 0, false, false);  // warms the road data along the route
    double bareSeconds = 0.0;
    double gpsSeconds = 0.0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        bare.SetStart(car, 0);
        bare.SetDestination(goal);
        benchmark::DoNotOptimize(bare.Compute(true));
        bareSeconds += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        gps.PlanRoute(car, 0, false, false);
        gpsSeconds += ThreadSeconds() - t0;
    }
    state.counters["ratio"] = bareSeconds > 0.0 ? gpsSeconds / bareSeconds : 0.0;
    state.counters["samples"] = gps.trackCount;
    state.counters["nodes"] = gps.route.nodeCount;
    bare.Clear();
}
BENCHMARK(BM_GpsReplanVersusBareRoute)->Unit(benchmark::kMillisecond);

// A refresh every call of a car 1 m further along the route's first road each time.
void BM_GpsRefreshOnTheRoute(benchmark::State& state) {
    bench::LatticeNetwork net(kSpacing);
    CRoad* first = net.graph.GetRoad(1);
    const qvMathVec start = first->GetShape()->GetFirstPoint();
    const qvMathVec end = first->GetShape()->GetLastPoint();
    const qvMathVec heading{end.x - start.x, 0.0f, end.z - start.z, 0.0f};
    qvMathVec from{};
    CRoad::GetPointAtUV(first->GetData(), 0.05f, 0.0f, &from);
    CRoad* last = net.graph.GetRoad(net.graph.GetRoadCount());
    GpsObjectiveChoice choice;
    choice.set = true;
    choice.label = "finish";
    choice.position = last->GetShape()->GetLastPoint();
    MngGPS gps;
    CRoadLocation location = CRoadLocation::Locate(from, heading);
    gps.sinceRefresh = 1.0f;
    gps.Track(0.0f, choice, &from, location);  // plans once
    if (!gps.route.first || !gps.onRoad) {
        state.SkipWithError("no route across the network, or the car is not on its road");
        return;
    }
    const float planned = gps.track[0].x + gps.track[0].z;
    double seconds = 0.0;
    uint64_t allocations = 0;
    float along = 0.1f;
    for (auto _ : state) {
        location.u[0] = location.u[1] = along;
        along = along < 0.4f ? along + 0.004f : 0.1f;
        gps.sinceRefresh = 1.0f;
        const uint64_t before = BenchAllocationCount();
        const double t0 = ThreadSeconds();
        gps.Track(0.0f, choice, &from, location);
        seconds += ThreadSeconds() - t0;
        allocations += BenchAllocationCount() - before;
    }
    // A refresh that planned again would have moved the track's start to the car.
    state.counters["replanned"] = gps.track[0].x + gps.track[0].z != planned ? 1.0 : 0.0;
    state.counters["frame%"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds * 100.0;
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GpsRefreshOnTheRoute)->Unit(benchmark::kMicrosecond);

// The labels of a crowded frame: 16 cars placed, sorted and faded, their texts and a district name
// written into the labels' batch, as a share of a 16.6 ms frame ("frame%", goal under 0.5).
void BM_FontPlayersSixteenLabels(benchmark::State& state) {
    NullRenderer renderer;
    MngFontPlayers labels;
    labels.Init();
    if (!renderer.ready || !labels.Batch() || !labels.Font().Built()) {
        state.SkipWithError("no null renderer, batch or font");
        return;
    }
    labels.SetScreenSize(1280.0f, 720.0f);
    static const char* const kNames[kFontPlayersSlots] = {
        "Alder", "Birch", "Cedar", "Dogwood", "Elm", "Fir", "Ginkgo", "Hazel",
        "Iris", "Juniper", "Kapok", "Larch", "Maple", "Nutmeg", "Olive", "Poplar"};
    FontPlayersCandidate candidates[kFontPlayersSlots];
    for (int32_t i = 0; i < kFontPlayersSlots; ++i) {
        candidates[i] = FontPlayersCandidate{-0.9f + 0.11f * static_cast<float>(i), 0.1f * static_cast<float>(i % 3),
                                             true, 40.0f + 97.0f * static_cast<float>((i * 7) % 16), kNames[i]};
    }
    qvRenderBatch* batch = labels.MutableBatch();
    FontPlayersLabel placed[kFontPlayersSlots];
    double seconds = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        batch->Clear();
        const int32_t n = labels.PlaceLabels(candidates, kFontPlayersSlots, 1280.0f, 720.0f, true, false, placed);
        for (int32_t i = 0; i < n; ++i) {
            labels.AddText(placed[i].x, placed[i].y, MngFontPlayers::TextScale(720.0f), 255, 255, 255,
                           static_cast<uint8_t>(placed[i].alpha), "%s", placed[i].text);
        }
        labels.SelectFont(kFontPlayersBigFont);
        labels.AddText(900.0f, 116.0f, 1.0f, 255, 255, 255, 255, "%s", "<Eastbay");
        labels.SelectFont(nullptr);
        seconds += ThreadSeconds() - t0;
    }
    state.counters["frame%"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds * 100.0;
    state.counters["vertices"] = batch->VerticesUsed();
    labels.Exit();
}
BENCHMARK(BM_FontPlayersSixteenLabels)->Unit(benchmark::kMicrosecond);


// The minimap's list filled as each frame fills it: the area's picture, the roads of the window (the
// lattice's 250-unit blocks under an 800-unit window), 300 trail points, the GPS's route and 32 markers.
void BM_HudMinimapFill(benchmark::State& state) {
    qvRenderGetLibrary().config.deviceStateBytes = 614400;  // the map's target
    NullRenderer renderer;
    bench::LatticeNetwork net(kSpacing);
    HudMinimap minimap;
    if (!renderer.ready || !minimap.CreateList()) {
        state.SkipWithError("no null renderer or map list");
        return;
    }
    const float centre = 16.0f * kSpacing;
    minimap.SetWorldSize(2.0f * centre, 2.0f * centre);
    minimap.ComputeView(centre, centre, 1.0f, 0.5f, true);
    for (int32_t i = 0; i < minimap.TrailCapacity(); ++i) {
        minimap.RecordTrail(centre - 300.0f + 2.0f * static_cast<float>(i), centre + 17.0f * static_cast<float>(i % 2));
    }
    qvRenderHelperTexture picture;
    if (!qvRenderHelper::CreateTexture(picture, 64, 64, 1, 1, kRenderFormatA8R8G8B8, 0, "MINIMAP")) {
        state.SkipWithError("no picture");
        return;
    }
    HudMapContent content;
    content.areas[0] = HudMapAreaPicture{picture.bitmap, 0.0f, 0.0f, 2.0f * centre, 2.0f * centre};
    content.areaCount = 1;
    content.roads = &net.graph;
    for (int32_t i = 0; i < kHudMapMarkers; ++i) {
        content.markers[i] = HudMapMarker{centre - 350.0f + 22.0f * static_cast<float>(i), centre, kHudMapRemoteColour};
    }
    content.markerCount = kHudMapMarkers;
    minimap.Fill(content);  // the picture's material is made once
    double seconds = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = BenchAllocationCount();
        const double t0 = ThreadSeconds();
        minimap.Fill(content);
        seconds += ThreadSeconds() - t0;
        allocations += BenchAllocationCount() - before;
    }
    state.counters["subbatches"] = minimap.List().SubBatchesUsed();
    state.counters["vertices"] = minimap.List().VerticesUsed();
    state.counters["frame%"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds * 100.0;
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    minimap.ReleaseList();
    qvRenderHelper::DestroyTexture(picture);
}
BENCHMARK(BM_HudMinimapFill)->Unit(benchmark::kMicrosecond);

}  // namespace

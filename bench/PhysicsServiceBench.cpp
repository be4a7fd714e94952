// One physics step of the service: an empty world, the 32 vehicle records live and idle, and every
// request queue full (16 entries each, the step's buffer refilled before each step). The goal is under
// 2% of the 10 ms period (period_share_pct below 2).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "physics/GServicePhysics.h"

namespace {

constexpr float kPeriodSeconds = 0.01f;
constexpr double kPercent = 100.0;

void FillQueues(GServicePhysics& s) {
    const int32_t buffer = s.requestIndex;
    for (auto* queue : {&s.staticObjectQueue, &s.taggedObjectQueue, &s.roadMeshQueue, &s.roadSectorQueue,
                        &s.mechanismLibraryQueue, &s.heightfieldQueue}) {
        queue->counts[buffer] = kRequestQueueCapacity;
        for (PhysicsRequest& e : queue->buffers[buffer]) {
            e.key = 0x1000;
            e.active = 1;
            e.slot = &s.staticObjects[0];
        }
    }
    s.carInstallQueue.counts[buffer] = kRequestQueueCapacity;
}

void BM_PhysicsStep(benchmark::State& state) {
    auto service = std::make_unique<GServicePhysics>();
    GServicePhysics& s = *service;
    if (!s.Init(nullptr)) {
        state.SkipWithError("the physics service did not start");
        return;
    }
    s.paused = 0;
    for (int32_t i = 0; i < s.vehicleCount; ++i) {
        s.vehicles[i].slotIndex = i;
        s.vehicles[i].isInstalled = 1;
    }
    double stepped = 0.0;
    for (auto _ : state) {
        FillQueues(s);
        const auto start = std::chrono::steady_clock::now();
        s.Step(kPeriodSeconds, 0.0f);
        stepped += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perStep = state.iterations() > 0 ? stepped / static_cast<double>(state.iterations()) : 0.0;
    state.counters["period_share_pct"] = perStep / kPeriodSeconds * kPercent;
    s.Term();
}
BENCHMARK(BM_PhysicsStep);

}  // namespace

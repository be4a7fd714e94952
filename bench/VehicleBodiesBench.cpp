// Reading a vehicle's pose from the published snapshot against copying its 64 bytes (goal: within 2x),
// and building then releasing one vehicle's bodies in a world (goal: under 10% of the 10 ms period,
// period_share_pct below 10).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// Times three loops, two of them on the same four-wheeled car. The pose is published once before
// its loop, so that loop measures reading alone, and the plain memcpy loop is its yardstick. The
// build loop keeps its own clock and turns the summed seconds into a share of the period.
constexpr double kPeriodSeconds = 0.01;
constexpr double kPercent = 100.0;

struct BenchVehicle {
    // Declared before vehicle, so destroyed after it: the drivetrain points into this array for
    // the vehicle's whole life.
    qvPhysWheel wheels[4];
    std::unique_ptr<qvPhysVehicle> vehicle = std::make_unique<qvPhysVehicle>();
    BenchVehicle() {
        qvPhysDrivetrain& d = vehicle->drivetrain;
        vehicle->slotIndex = 1;
        d.wheelCount = 4;
        d.wheels = wheels;
        d.mass = 1200.0f;
        d.bodySize[0] = 1.8f;
        d.bodySize[1] = 1.4f;
        d.bodySize[2] = 4.4f;
        for (int i = 0; i < 4; ++i) {
            wheels[i].width = 0.2f;
            // Odd wheels sit at x -0.8 and the first two at z 1.3, so wheel 1 is at (-0.8, -0.3,
            // 1.3).
            wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.3f, i < 2 ? 1.3f : -1.3f, 1.0f};
        }
    }
};

void BM_GetWorldMatrix(benchmark::State& state) {
    BenchVehicle b;
    b.vehicle->isInstalled = 1;
    b.vehicle->chassisMatrix.row[3] = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
    b.vehicle->PublishSnapshot();
    qvMathMatrix out;
    for (auto _ : state) {
        qvPhysVehicle::GetWorldMatrix(b.vehicle.get(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetWorldMatrix);

void BM_CopyMatrix(benchmark::State& state) {
    qvMathMatrix source;
    source.row[3] = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
    qvMathMatrix out;
    for (auto _ : state) {
        // Makes the compiler assume the source may have changed, so it can't hoist the copy out of
        // the loop.
        benchmark::DoNotOptimize(&source);
        std::memcpy(&out, &source, sizeof out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CopyMatrix);

void BM_BuildAndReleaseBodies(benchmark::State& state) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    BenchVehicle b;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Set on each pass so that every build starts from the same index, whatever the release
        // before it left.
        b.vehicle->slotIndex = 1;
        b.vehicle->BuildBodies(nullptr, world, nullptr, nullptr, false);
        b.vehicle->ReleaseBodies(nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean seconds per pass over the period: 50 us gives 0.00005 / 0.01 * 100 = 0.5.
    state.counters["period_share_pct"] = seconds / static_cast<double>(state.iterations()) / kPeriodSeconds * kPercent;
    RbWorld::Destroy(world);
}
BENCHMARK(BM_BuildAndReleaseBodies);

}  // namespace

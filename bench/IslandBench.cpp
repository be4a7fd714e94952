// A headless drive over the sample island: the island's car, made by the car-state service on the loop
// road and driven by a scripted driver along the lane (60 frames a second) across sector borders and past
// an origin shift, while the world service streams the island's sectors and areas around it. Reported
// against a 16.6 ms frame: the mean and the worst main-thread frame (the origin, the world, the car
// states, the physics steps and the car display) and the worst job of the worker (a sector or area
// install). Goals: mean under 25% of a frame, no worker job over 50%.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "IslandBenchDrive.h"

namespace {

using island_drive::Distance;
using island_drive::Point2;

constexpr double kFrameSeconds = 0.0166;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kMostFrames = 200 * 60;  // the drive's bound: 200 seconds

void BM_IslandDriveAlongTheLoop(benchmark::State& state) {
    double worstFrame = 0.0;
    double worstJob = 0.0;
    double total = 0.0;
    int64_t frames = 0;
    int64_t jobs = 0;
    int64_t jobsOverHalf = 0;
    int32_t shifts = 0;
    float driven = 0.0f;
    bool finished = false;
    int64_t fellAt = -1;  // the frame the car fell under the ground, if it did
    island_bench::IslandBenchDrive drive(kFrame);
    const bool started = drive.Start(state, "mrv_island_bench");
    qvMathVec origin = CWorldPosTracker::GetOrigin();
    Point2 previous = drive.start;
    for (auto _ : state) {
        for (int32_t n = 0; started && n < kMostFrames && drive.Driving(); ++n) {
            const auto begin = std::chrono::steady_clock::now();
            const double job = drive.WorldFrame();  // the worker's job, waited for before the car's part
            drive.cars->Update(kFrame, drive.clock);
            drive.EndFrame();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() - job;
            worstFrame = std::max(worstFrame, took);
            total += took;
            ++frames;
            worstJob = std::max(worstJob, job);
            jobs += job > 0.0 ? 1 : 0;
            jobsOverHalf += job > kFrameSeconds / 2.0 ? 1 : 0;
            qvMathMatrix m{};
            qvPhysVehicle::GetWorldMatrix(drive.vehicle, m);
            const float step = Distance(previous, {m.row[3].x, m.row[3].z});
            driven += step < 5.0f ? step : 0.0f;  // a jump of the origin is no distance driven
            previous = {m.row[3].x, m.row[3].z};
            if (drive.fell) {
                fellAt = frames;
            }
            if (CWorldPosTracker::GetOrigin().x != origin.x || CWorldPosTracker::GetOrigin().z != origin.z) {
                ++shifts;
                origin = CWorldPosTracker::GetOrigin();
            }
        }
        finished = started && drive.driver->Finished();
    }
    drive.Stop();
    state.counters["mean_frame_pct"] = frames > 0 ? total / static_cast<double>(frames) / kFrameSeconds * 100.0 : 0.0;
    state.counters["worst_frame_pct"] = worstFrame / kFrameSeconds * 100.0;
    state.counters["worst_job_pct"] = worstJob / kFrameSeconds * 100.0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["driven_m"] = driven;
    state.counters["origin_shifts"] = static_cast<double>(shifts);
    state.counters["lane_finished"] = finished ? 1.0 : 0.0;
    state.counters["fell_at_frame"] = static_cast<double>(fellAt);
    state.counters["jobs"] = static_cast<double>(jobs);
    state.counters["jobs_over_half_frame"] = static_cast<double>(jobsOverHalf);
}
// One drive: from the loop's south side to the east side's middle, over 2,000 units.
BENCHMARK(BM_IslandDriveAlongTheLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

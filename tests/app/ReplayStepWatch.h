// What the running replay tests watch of the player's car at every physics step, and how they compare
// the played poses with the driven path.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/GServicePhysics.h"
#include "physics/ReplayRecorder.h"
#include "qvMath/qvMath.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace replay_test {

struct Sample {
    uint32_t frame;  // the recorder's frame count when taken
    qvMathVec at;    // the car's world position
};

inline float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// How far a point lies from the path through the samples (each pair of neighbours joined by a segment:
// a late frame leaves a long straight piece between two).
inline float DistanceToPath(const qvMathVec& p, const std::vector<Sample>& path) {
    float nearest = path.empty() ? 1e9f : Distance(p, path.front().at);
    for (size_t i = 1; i < path.size(); ++i) {
        const qvMathVec& a = path[i - 1].at;
        const qvMathVec& b = path[i].at;
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float length2 = ux * ux + uy * uy + uz * uz;
        float t = length2 > 0.0f ? ((p.x - a.x) * ux + (p.y - a.y) * uy + (p.z - a.z) * uz) / length2 : 0.0f;
        t = std::fmin(1.0f, std::fmax(0.0f, t));
        nearest = std::fmin(nearest, Distance(p, qvMathVec{a.x + t * ux, a.y + t * uy, a.z + t * uz, 1.0f}));
    }
    return nearest;
}

// The physics thread steps on its own clock, so a late frame finds the car further on than the frame
// before. The area source is asked where the player's car is before every step (before the step records
// it): the tests' source notes the driven path at every step until the playback begins, its last point
// being where the recording ends, and the car's position at the first step it is live again after the
// replay; it answers as the source it wraps (loaded, without one). Read and written under the physics
// lock.
struct StepWatch {
    qvPhysVehicle::AreaLoadedSource wrapped = nullptr;
    const qvPhysVehicle* car = nullptr;
    bool driving = false;  // the path is being driven
    std::vector<Sample> driven;
    bool leaving = false;  // "rpou" was sent
    bool resumed = false;
    qvMathVec resumedAt{};
};

inline StepWatch g_watch;

inline bool AreaLoadedWatchingTheCar(const qvMathVec& at) {
    const ReplayRecorder& replay = GetPhysicsService().replay;
    g_watch.driving = g_watch.driving && !replay.IsWaitingOrPlaying();
    if (g_watch.driving) {
        g_watch.driven.push_back({replay.framesRecorded, at});
    }
    if (g_watch.leaving && !g_watch.resumed && g_watch.car && !g_watch.car->isPaused && !g_watch.car->isKeyframed &&
        !replay.IsWaitingOrPlaying()) {
        g_watch.resumed = true;
        g_watch.resumedAt = at;
    }
    return !g_watch.wrapped || g_watch.wrapped(at);
}

}  // namespace replay_test

#pragma once
// Pose buffers: 256 entries of a weight and a transform, entry -1 (just before entry 0 in both arrays)
// for the root motion, entries 0..n-1 for the bones. A weight of kAnimUnwritten marks an entry no
// channel wrote. Poses come from a process-wide pool of four; evaluation never allocates.

#include <cstdint>

#include "qvAnim/qvAnimSkeleton.h"
#include "qvAnim/qvAnimTransform.h"

constexpr float kAnimUnwritten = -1.0f;
constexpr int kAnimPoolPoses = 4;  // the deepest use, a transition on a channel with a blend mode, holds three

struct qvAnimPose {
    float* weights = nullptr;             // entry 0; weights[-1] is the root entry
    qvAnimTransform* transforms = nullptr;  // entry 0; transforms[-1] is the root entry
    int capacity = kAnimPoseEntries;
    float weightStore[kAnimPoseEntries + 1] = {};
    qvAnimTransform transformStore[kAnimPoseEntries + 1];

    qvAnimPose() : weights(weightStore + 1), transforms(transformStore + 1) {}
    qvAnimPose(const qvAnimPose&) = delete;
    qvAnimPose& operator=(const qvAnimPose&) = delete;
};

class qvAnimPosePool {
public:
    // The first free pose: root entry identity, bones 0..n-1 the reference transforms, weights of
    // entries -1..n-1 unwritten. Null when all four are in use or n is out of range.
    static qvAnimPose* Acquire(int bones, const qvAnimTransform* reference);
    static void Release(qvAnimPose* pose);
    static int GetInUse();
    // Frees every pose (tests start from an empty pool).
    static void ReleaseAll();
};

/*
 * Hands out pose buffers from a fixed static array, with one byte per buffer marking it as taken.
 * Each successful Acquire needs a matching Release, or later calls run out and return null.
 */
#include "qvAnim/qvAnimPose.h"

#include <cstring>

namespace {

qvAnimPose g_poses[kAnimPoolPoses];
uint8_t g_inUse[kAnimPoolPoses] = {};

}  // namespace

qvAnimPose* qvAnimPosePool::Acquire(int bones, const qvAnimTransform* reference) {
    if (bones < 0 || bones > kAnimMaxBones) {
        return nullptr;
    }
    for (int i = 0; i < kAnimPoolPoses; ++i) {
        if (g_inUse[i]) {
            continue;
        }
        g_inUse[i] = 1;
        qvAnimPose& pose = g_poses[i];
        pose.transforms[-1] = qvAnimTransformIdentity;
        if (reference && bones > 0) {
            memcpy(static_cast<void*>(pose.transforms), reference, sizeof(qvAnimTransform) * static_cast<size_t>(bones));
        } else {
            for (int b = 0; b < bones; ++b) {
                pose.transforms[b] = qvAnimTransformIdentity;
            }
        }
        // A reused buffer still holds its last user's weights, so they are reset here, starting at
        // -1 to include the root entry.
        for (int b = -1; b < bones; ++b) {
            pose.weights[b] = kAnimUnwritten;
        }
        return &pose;
    }
    return nullptr;
}

void qvAnimPosePool::Release(qvAnimPose* pose) {
    for (int i = 0; i < kAnimPoolPoses; ++i) {
        // Matched by address, so null or a pose from elsewhere changes nothing.
        if (&g_poses[i] == pose) {
            g_inUse[i] = 0;
        }
    }
}

int qvAnimPosePool::GetInUse() {
    int count = 0;
    for (uint8_t used : g_inUse) {
        count += used;
    }
    return count;
}

void qvAnimPosePool::ReleaseAll() { memset(g_inUse, 0, sizeof g_inUse); }

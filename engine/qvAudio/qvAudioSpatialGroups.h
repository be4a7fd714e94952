#pragma once
// qvAudioSpatialGroups: the grouping of a spatial pipeline's pass. Each heard emitter adds an item (its
// position relative to the listener, weight 1); Build seeds groups k-centre fashion (each new group at
// the item farthest by the metric from every group so far, while that distance exceeds the threshold,
// at most the wanted count), then every item joins its nearest group. Group k is the record of cluster
// k; which cluster node plays a group is decided by FindFreeCluster. Fixed arrays, nothing allocated.

#include <cstdint>

#include "qvAudio/qvAudioSpatializer.h"

constexpr int32_t kAudioGroupItems = 256;
constexpr int32_t kAudioClusters = 16;
constexpr float kAudioGroupThreshold = 0.05f;

class qvAudioSource;

struct qvAudioSpatialGroups {
    qvAudioSpatialGroups();

    void Clear();
    // Nothing when the 256 items are taken: that source gets no group this pass.
    void AddItem(const qvMathVec& position, qvAudioSource* source, float extent, float weight);
    int32_t Build(float threshold);
    void FillMemberTable();
    // Among the first n clusters that feed no node, the one whose position is nearest the point.
    static qvAudioCluster* FindFreeCluster(qvAudioCluster* first, int32_t n, const qvMathVec& point);

    qvAudioSource* memberTable[kAudioGroupItems] = {};
    qvAudioSource* sourceTable[kAudioGroupItems] = {};
    qvAudioGroupItem items[kAudioGroupItems];
    qvAudioCluster clusters[kAudioClusters];
    int32_t itemCount = 0;
    int32_t groupCount = 0;
    int32_t wantedGroupCount = 0;  // below 1: 16
};

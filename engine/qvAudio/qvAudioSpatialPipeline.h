#pragma once
// qvAudioSpatialPipeline: plays 3-D emitters through at most 16 clusters onto five channels. Each pass
// copies the listener of the pass, disconnects the clusters of the last pass and their members, commits
// every emitter (a heard one adds an item to the grouping), groups the items, and hands each group the
// free cluster nearest to its centre: the cluster's gains pan toward its members and they become inputs
// of its buffer. Its output node, "Pipeline Spatial", has 5 channels.

#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioSourcePipeline.h"
#include "qvAudio/qvAudioSpatialGroups.h"

enum qvAudioSpatialDebugSwitch : int32_t {
    kAudioShowListenerPosition = 0,
    kAudioShowListenerSpeed,
    kAudioShowSourceName,
    kAudioShowSourcePosition,
    kAudioShowSourceClipping,
    kAudioShowSourceCone,
    kAudioShowCluster,
    kAudioSpatialDebugSwitches
};

class qvAudioSpatialPipeline : public qvAudioSourcePipeline<qvAudioEmitter> {
public:
    qvAudioSpatialPipeline();
    ~qvAudioSpatialPipeline() override;

    // Copies the pass's listener into the emitter and commits it; a heard emitter joins the grouping.
    bool UpdateSource(qvAudioEmitter* emitter, qvAudioProcessContext& context) override;
    bool Pass(qvAudioProcessContext& context) override;
    void BuildDebugPage(qvAudioDebugItems& items) override;
    void DrawDebugPage(qvAudioDebugText& text) override;  // adds "Clusters : %i/%i"
    // What the switches ask: the listener's axes and speed, each playing emitter's name, place, clip
    // spheres and cone, and each group's sphere.
    void DrawDebug(qvAudioDebugDraw& draw) override;

    // An emitter built in the audio heap and handed to the pipeline; null when the heap is exhausted.
    qvAudioEmitter* CreateEmitter();

    int32_t GetClustersInUse() const { return clustersInUse; }
    const qvAudioSpatialGroups& GetGroups() const { return groups; }
    const qvAudioListener& GetListener() const { return listener; }

    float threshold = kAudioGroupThreshold;
    bool debugSwitches[kAudioSpatialDebugSwitches] = {};

private:
    void DisconnectClusters();
    void HandOutClusters();

    qvAudioSpatialGroups groups;
    int32_t clustersInUse = 0;
    qvAudioListener listener;
};

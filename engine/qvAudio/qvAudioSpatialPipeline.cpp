/*
 * Rebuilds the links between emitters, clusters and the output node on each pass, from the groups
 * that the pass's heard emitters form. The cluster array serves two purposes at once: entry g
 * holds the record of group g, while the node that plays the group may be another entry. The
 * listener and the groups stay in place after the pass, and the debug drawing reads them from
 * there.
 */
#include "qvAudio/qvAudioSpatialPipeline.h"

namespace {

// The order must follow qvAudioSpatialDebugSwitch, since one index picks both the label and the
// switch.
const char* const kSwitchLabels[kAudioSpatialDebugSwitches] = {
    "Show listener position", "Show listener speed   ", "Show source name      ", "Show source position  ",
    "Show source clipping  ", "Show source cone      ", "Show cluster        ",
};

constexpr uint8_t kRed[4] = {255, 0, 0, 255};
constexpr uint8_t kGreen[4] = {0, 255, 0, 255};
constexpr uint8_t kBlue[4] = {0, 0, 255, 255};
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr float kSmallestSphere = 0.1f;

// A point given in the listener's frame, in the world.
qvMathVec ToWorld(const qvAudioListener& listener, const qvMathVec& p) {
    // The x, y and z of the point count along right, up and front. With the listener at (10, 0, 0)
    // and front (0, 0, 1), the point (0, 0, 2) lands at (10, 0, 2).
    qvMathVec world = qvMathVec3Add(listener.position, qvMathVec3Scale(listener.right, p.x));
    world = qvMathVec3Add(world, qvMathVec3Scale(listener.up, p.y));
    world = qvMathVec3Add(world, qvMathVec3Scale(listener.front, p.z));
    world.w = 1.0f;
    return world;
}

}  // namespace

qvAudioSpatialPipeline::qvAudioSpatialPipeline() : qvAudioSourcePipeline<qvAudioEmitter>(kAudioSpatialChannels) {
    output.SetName("Pipeline Spatial");
}

// The links are cut while the clusters and the output node still exist.
qvAudioSpatialPipeline::~qvAudioSpatialPipeline() { DisconnectClusters(); }

qvAudioEmitter* qvAudioSpatialPipeline::CreateEmitter() {
    qvAudioEmitter* emitter = qvAudioNew<qvAudioEmitter>();
    AddSource(emitter);
    return emitter;
}

bool qvAudioSpatialPipeline::UpdateSource(qvAudioEmitter* emitter, qvAudioProcessContext& context) {
    // The frame goes in before Commit, so that the commit and the relative position read below
    // belong to this pass's listener.
    emitter->SetListenerFrame(context.listener);
    if (!emitter->Commit()) {
        return false;
    }
    // Equal weights make a group's centre the plain mean of its members, and an extent of 0 makes
    // its radius the distance to the farthest one.
    groups.AddItem(emitter->GetRelativePosition(), emitter, 0.0f, 1.0f);
    return true;
}

void qvAudioSpatialPipeline::DisconnectClusters() {
    // The bound is the group count of the last pass, so this has to run before groups.Clear() sets
    // it to 0.
    for (int32_t k = 0; k < groups.groupCount; ++k) {
        qvAudioNode::RemoveAllInputs(&groups.clusters[k].buffer);
    }
    qvAudioNode::RemoveAllInputs(&output);
}

bool qvAudioSpatialPipeline::Pass(qvAudioProcessContext& context) {
    listener = context.listener;
    DisconnectClusters();
    groups.Clear();
    // The walk fills the grouping through UpdateSource, so the clear comes before it and Build
    // after it. When nothing is heard, the group count stays 0 and no cluster is connected.
    WalkSources(context);
    groups.Build(threshold);
    groups.FillMemberTable();
    clustersInUse = groups.groupCount;
    HandOutClusters();
    return true;
}

void qvAudioSpatialPipeline::HandOutClusters() {
    for (int32_t g = 0; g < clustersInUse; ++g) {
        const qvAudioCluster& group = groups.clusters[g];
        // The search covers as many clusters as there are groups and each group takes at most one,
        // so an earlier group cannot use up the last free cluster. Choosing by last position lets
        // a cluster stay with a group that has moved little, even when the group's index has
        // changed.
        qvAudioCluster* cluster = qvAudioSpatialGroups::FindFreeCluster(groups.clusters, clustersInUse, group.centre);
        if (!cluster) {
            continue;
        }
        // Spatialize only ever raises a gain, so without this the speakers used in an earlier pass
        // would stay loud.
        cluster->ClearGains();
        cluster->currentPosition = group.centre;
        for (int32_t m = 0; m < group.memberCount; ++m) {
            // The cast holds because UpdateSource is what fills the grouping here, and it adds
            // emitters only.
            qvAudioEmitter* member = static_cast<qvAudioEmitter*>(group.memberSlice[m]);
            // With spread 1, a level member gives gain 1 to a speaker it points straight at and (0
            // - 1) * 1 + 1 = 0 to one at a right angle. A member straight overhead has a factor of
            // 1 - |y| = 0, so every speaker gets gain 1.
            cluster->Spatialize(member->GetRelativePosition(), 1.0f, 0);
            qvAudioNode::AddInput(&cluster->buffer, member);
        }
        // This gives the cluster its parent, which marks it as taken for the next group's search.
        // The members and centre still come from the group's own record, which these steps leave
        // alone.
        qvAudioNode::AddInput(&output, cluster);
    }
}

void qvAudioSpatialPipeline::BuildDebugPage(qvAudioDebugItems& items) {
    qvAudioPipeline::BuildDebugPage(items);
    for (int32_t s = 0; s < kAudioSpatialDebugSwitches; ++s) {
        items.AddBool(kSwitchLabels[s], &debugSwitches[s]);
    }
}

void qvAudioSpatialPipeline::DrawDebugPage(qvAudioDebugText& text) {
    qvAudioPipeline::DrawDebugPage(text);
    text.Print(true, "Clusters : %i/%i", clustersInUse, kAudioClusters);
}

void qvAudioSpatialPipeline::DrawDebug(qvAudioDebugDraw& draw) {
    const bool* on = debugSwitches;
    if (on[kAudioShowListenerPosition]) {
        draw.Line(listener.position, qvMathVec3Add(listener.position, listener.front), kRed);
        draw.Line(listener.position, qvMathVec3Add(listener.position, listener.right), kGreen);
        draw.Line(listener.position, qvMathVec3Add(listener.position, listener.up), kBlue);
    }
    if (on[kAudioShowListenerSpeed]) {
        draw.Line(listener.position, qvMathVec3Add(listener.position, listener.velocity), kYellow);
    }
    for (qvAudioEmitter* emitter = sources; emitter; emitter = NextSource(emitter)) {
        if (emitter->IsStopped()) {
            continue;
        }
        const qvAudioEmitterParams& block = emitter->GetMixBlock();
        // A relative emitter stores its position in the listener's frame, so it is converted
        // before drawing; others are in the world already.
        qvMathVec at = block.relative ? ToWorld(listener, block.position) : block.position;
        at.w = 1.0f;
        if (on[kAudioShowSourceName]) {
            draw.Text(at, emitter->GetName(), kWhite);
        }
        if (on[kAudioShowSourcePosition]) {
            draw.Sphere(at, kSmallestSphere, kWhite);
        }
        if (on[kAudioShowSourceClipping]) {
            draw.Sphere(at, block.nearDistance, kRed);
            draw.Sphere(at, block.currentFar, kYellow);
            draw.Sphere(at, block.farDistance, kBlue);
        }
        if (on[kAudioShowSourceCone]) {
            const qvMathVec direction{block.coneDirection.x, block.coneDirection.y, block.coneDirection.z, 0.0f};
            draw.Cone(at, direction, block.coneInner, block.farDistance, kYellow);
            draw.Cone(at, direction, block.coneOuter, block.farDistance, kBlue);
        }
    }
    if (on[kAudioShowCluster]) {
        for (int32_t g = 0; g < groups.groupCount; ++g) {
            const qvAudioCluster& group = groups.clusters[g];
            const float radius = group.ComputeRadius();
            // Group centres are relative to the listener, like the items. A group with one member
            // has radius 0, so the minimum keeps its sphere visible.
            draw.Sphere(ToWorld(listener, group.centre), radius > kSmallestSphere ? radius : kSmallestSphere, kRed);
        }
    }
}

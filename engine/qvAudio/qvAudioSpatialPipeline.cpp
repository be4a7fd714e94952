#include "qvAudio/qvAudioSpatialPipeline.h"

namespace {

const char* const kSwitchLabels[kAudioSpatialDebugSwitches] = {
    "Show listener position", "Show listener speed   ", "Show source name      ", "Show source position  ",
    "Show source clipping  ", "Show source cone      ", "Show cluster        ",
};

}  // namespace

qvAudioSpatialPipeline::qvAudioSpatialPipeline() : qvAudioSourcePipeline<qvAudioEmitter>(kAudioSpatialChannels) {
    output.SetName("Pipeline Spatial");
}

qvAudioSpatialPipeline::~qvAudioSpatialPipeline() { DisconnectClusters(); }

qvAudioEmitter* qvAudioSpatialPipeline::CreateEmitter() {
    qvAudioEmitter* emitter = qvAudioNew<qvAudioEmitter>();
    AddSource(emitter);
    return emitter;
}

bool qvAudioSpatialPipeline::UpdateSource(qvAudioEmitter* emitter, qvAudioProcessContext& context) {
    emitter->SetListenerFrame(context.listener);
    if (!emitter->Commit()) {
        return false;
    }
    groups.AddItem(emitter->GetRelativePosition(), emitter, 0.0f, 1.0f);
    return true;
}

void qvAudioSpatialPipeline::DisconnectClusters() {
    for (int32_t k = 0; k < groups.groupCount; ++k) {
        qvAudioNode::RemoveAllInputs(&groups.clusters[k].buffer);
    }
    qvAudioNode::RemoveAllInputs(&output);
}

bool qvAudioSpatialPipeline::Pass(qvAudioProcessContext& context) {
    listener = context.listener;
    DisconnectClusters();
    groups.Clear();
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
        qvAudioCluster* cluster = qvAudioSpatialGroups::FindFreeCluster(groups.clusters, clustersInUse, group.centre);
        if (!cluster) {
            continue;
        }
        cluster->ClearGains();
        cluster->currentPosition = group.centre;
        for (int32_t m = 0; m < group.memberCount; ++m) {
            qvAudioEmitter* member = static_cast<qvAudioEmitter*>(group.memberSlice[m]);
            cluster->Spatialize(member->GetRelativePosition(), 1.0f, 0);
            qvAudioNode::AddInput(&cluster->buffer, member);
        }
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

#include <cstring>

#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioSpatializer.h"
#include "qvSys/qvSysLog.h"

// The spatial pipelines (made for their clients whether or not the chain exists, connected once it
// does) mix into one five-channel buffer, which the adapter folds into the main
// output's layout.
bool GSAudio::BuildSpatialChain() {
    qvAudioNode* mainOutput = qvAudioGetEngine().GetMainOutput();
    if (!mainOutput) {
        return false;
    }
    spatialBuffer = qvAudioNew<qvAudioBufferNode>(kAudioSpatialChannels);
    spatialAdapter = qvAudioNew<qvAudioAdapter>(kAudioSpatialChannels, mainOutput->inputChannels);
    if (!spatialBuffer || !spatialAdapter) {
        DestroySpatialChain();
        return false;
    }
    spatialBuffer->SetName("Spatial Pipelines Buffer");
    spatialAdapter->SetName("Spatial Pipelines Adapter");
    spatialAdapter->SetStandardGains();
    qvAudioNode::AddInput(spatialAdapter, spatialBuffer);
    qvAudioNode::AddInput(mainOutput, spatialAdapter);
    return true;
}

void GSAudio::DestroySpatialChain() {
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline) {
            qvAudioDelete(use.pipeline);
        }
        use = GSAudioPipelineUse{};
    }
    if (spatialAdapter && spatialAdapter->GetParent()) {
        qvAudioNode::RemoveInput(spatialAdapter->GetParent(), spatialAdapter);
    }
    qvAudioDelete(spatialAdapter);
    qvAudioDelete(spatialBuffer);
    spatialAdapter = nullptr;
    spatialBuffer = nullptr;
}

qvAudioSpatialPipeline* GSAudio::GetSpatialPipeline(const char* clientName) {
    qvSysMutexLock hold(clientLock);
    const int32_t client = ClientIndex(clientName);
    QV_GUARD_RET(g_gameLibrary, client >= 0, nullptr, "GSAudio::GetSpatialPipeline: no client \"%.30s\"",
                 clientName ? clientName : "");
    GSAudioPipelineUse* freeUse = nullptr;
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline && use.client == client) {
            ++use.useCount;
            return use.pipeline;
        }
        if (!use.pipeline && !freeUse) {
            freeUse = &use;
        }
    }
    QV_GUARD_RET(g_gameLibrary, freeUse != nullptr, nullptr,
                 "GSAudio::GetSpatialPipeline: \"%.30s\" refused, kAudioPipelineUseCapacity = %d in use", clientName,
                 kAudioPipelineUseCapacity);
    GSAudioClientPipeline* pipeline = qvAudioNew<GSAudioClientPipeline>();
    QV_GUARD_RET(g_gameLibrary, pipeline != nullptr, nullptr,
                 "GSAudio::GetSpatialPipeline: no audio memory for \"%.30s\"", clientName);
    pipeline->GetOutputNode()->SetName(clients[client].name);
    pipeline->GetOutputNode()->volume = clients[client].volume;
    if (spatialBuffer) {
        qvAudioNode::AddInput(spatialBuffer, pipeline->GetOutputNode());
    }
    freeUse->pipeline = pipeline;
    freeUse->client = client;
    freeUse->useCount = 1;
    return pipeline;
}

float GSAudio::GetMixerVolume(const GSAudioMixer* mixer) const {
    float volume = 1.0f;
    for (int32_t depth = 0; mixer && depth < kAudioMixerCapacity; mixer = mixer->parent, ++depth) {
        volume *= mixer->enabled ? mixer->volume : 1.0f;
    }
    return volume;
}

bool GSAudio::IsMixerMuted(const GSAudioMixer* mixer) const {
    for (int32_t depth = 0; mixer && depth < kAudioMixerCapacity; mixer = mixer->parent, ++depth) {
        if (mixer->enabled && mixer->muted) {
            return true;
        }
    }
    return false;
}

void GSAudio::UpdateClientPipelines() {
    qvSysMutexLock hold(clientLock);
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (!use.pipeline || use.client < 0) {
            continue;
        }
        // The client's paused flag is not passed on yet: the pause's mix is never undone when the pause
        // ends, so the cars would stay silent after it.
        const GSAudioClientDesc& client = clients[use.client];
        GSAudioMixer* mixer = FindMixer(client.mixer);
        use.pipeline->SetClientState(client.volume * GetMixerVolume(mixer), false, IsMixerMuted(mixer));
    }
}

void GSAudio::Update(float, float) { UpdateClientPipelines(); }

void GSAudio::ReleasePipeline(qvAudioPipeline* pipeline) {
    GSAudioClientPipeline* dead = nullptr;
    {
        qvSysMutexLock hold(clientLock);
        for (GSAudioPipelineUse& use : pipelineUses) {
            if (pipeline && use.pipeline == pipeline) {
                if (--use.useCount <= 0) {
                    dead = use.pipeline;
                    use = GSAudioPipelineUse{};
                }
                break;
            }
        }
    }
    if (dead) {
        qvAudioNode* node = dead->GetOutputNode();
        if (node->GetParent()) {
            qvAudioNode::RemoveInput(node->GetParent(), node);
        }
        qvAudioDelete(dead);
    }
}

int32_t GSAudio::GetPipelineUseCount(const qvAudioPipeline* pipeline) {
    qvSysMutexLock hold(clientLock);
    for (const GSAudioPipelineUse& use : pipelineUses) {
        if (pipeline && use.pipeline == pipeline) {
            return use.useCount;
        }
    }
    return 0;
}

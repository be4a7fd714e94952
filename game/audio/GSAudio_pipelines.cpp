/*
 * Builds the spatial part of the mixing graph and hands out shared client pipelines that play into
 * it or into the main output. The table pipelineUses is at the centre: the getters count uses in
 * it, ReleasePipeline destroys a pipeline with its last use, and Update walks it. Within Update,
 * the game mode, ducking and music switch change the clients' state and attenuations, and
 * UpdateClientPipelines then carries the result to the pipelines, whose passes follow it.
 */
#include <cstring>

#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioSpatializer.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "qvSys/qvSysLog.h"

// The spatial pipelines (made for their clients whether or not the chain exists, connected once it
// does) mix into one five-channel buffer; the spatial mixer adds it, through the reverbs inserted after
// it, into the spatial output, which the adapter folds into the main output's layout.
bool GSAudio::BuildSpatialChain(qvAudioNode* mainOutput) {
    if (!mainOutput || spatialBuffer) {
        return false;
    }
    spatialBuffer = qvAudioNew<qvAudioBufferNode>(kAudioSpatialChannels);
    spatialMixer = qvAudioNew<qvAudioMixerNode>(kAudioSpatialChannels);
    spatialOutput = qvAudioNew<qvAudioBufferNode>(kAudioSpatialChannels);
    spatialAdapter = qvAudioNew<qvAudioAdapter>(kAudioSpatialChannels, mainOutput->inputChannels);
    // If one node cannot be made, the others are given back through DestroySpatialChain, which
    // also destroys the client pipelines made until then.
    if (!spatialBuffer || !spatialMixer || !spatialOutput || !spatialAdapter) {
        DestroySpatialChain();
        return false;
    }
    spatialBuffer->SetName("Spatial Pipelines Buffer");
    spatialMixer->SetName("Spatial Pipelines Mixer");
    spatialOutput->SetName("Spatial Pipeline Output");
    spatialAdapter->SetName("Spatial Pipelines Adapter");
    spatialAdapter->SetStandardGains();
    qvAudioNode::AddInput(spatialMixer, spatialBuffer);
    qvAudioNode::AddInput(spatialOutput, spatialMixer);
    qvAudioNode::AddInput(spatialAdapter, spatialOutput);
    qvAudioNode::AddInput(mainOutput, spatialAdapter);
    // GetClientPipeline connects mono and stereo pipelines here when their client's output is the
    // main one.
    root = mainOutput;
    return true;
}

// Takes the chain down from its sources on: client pipelines first, whatever their use counts,
// then the reverbs, then the chain's own nodes once the adapter is off its parent. Pipeline
// pointers that callers still hold are invalid afterwards.
void GSAudio::DestroySpatialChain() {
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline) {
            use.pipeline->Destroy();  // its node leaves its parent
        }
        use = GSAudioPipelineUse{};
    }
    RemoveReverbs();
    if (spatialAdapter && spatialAdapter->GetParent()) {
        qvAudioNode::RemoveInput(spatialAdapter->GetParent(), spatialAdapter);
    }
    qvAudioDelete(spatialAdapter);
    qvAudioDelete(spatialOutput);
    qvAudioDelete(spatialMixer);
    qvAudioDelete(spatialBuffer);
    spatialAdapter = nullptr;
    spatialOutput = nullptr;
    spatialMixer = nullptr;
    spatialBuffer = nullptr;
    root = nullptr;
}

// The reverb goes in series between the spatial mixer and its target: the spatial output for "Output",
// else the input buffer of the reverb of that name. The node of the chain that fed the target feeds the
// new reverb instead.
qvAudioReverb* GSAudio::InsertReverb(const char* name, const char* parent) {
    if (!spatialOutput || !spatialMixer) {
        return nullptr;
    }
    qvAudioNode* target = nullptr;
    if (parent && strcmp(parent, kAudioMainOutputName) == 0) {
        target = spatialOutput;
    } else if (qvAudioReverb* above = FindReverb(parent)) {
        target = above->GetInputBuffer();
    }
    QV_GUARD_RET(g_gameLibrary, target != nullptr, nullptr, "GSAudio::AddReverb: \"%.30s\" has no parent \"%.30s\"",
                 name ? name : "", parent ? parent : "");
    qvAudioNode* child = spatialMixer;
    // Climbs from the mixer to the node that feeds the target now. After a first reverb A was
    // inserted, the mixer feeds A's input buffer, so a request with parent "A" stops at the mixer
    // at once and the new reverb goes between the two. Running off the end means the target is not
    // on this chain.
    while (child && child->GetParent() != target) {
        child = child->GetParent();
    }
    QV_GUARD_RET(g_gameLibrary, child != nullptr, nullptr,
                 "GSAudio::AddReverb: \"%.30s\" is not on the spatial chain", parent ? parent : "");
    // Made after the checks and before the first unlinking, so a refused request leaves the chain
    // whole. The caller has to enter the result in reverbs, where FindReverb and RemoveReverbs
    // look.
    qvAudioReverb* reverb = qvAudioNew<qvAudioReverb>();
    QV_GUARD_RET(g_gameLibrary, reverb != nullptr, nullptr, "GSAudio::AddReverb: no audio memory for \"%.30s\"",
                 name ? name : "");
    reverb->SetName(name);
    qvAudioNode::RemoveInput(target, child);
    qvAudioNode::AddInput(target, reverb);
    qvAudioNode::AddInput(reverb->GetInputBuffer(), child);
    return reverb;
}

// Each reverb leaves the chain, the node it was fed by taking its place, and is destroyed.
void GSAudio::RemoveReverbs() {
    for (GSAudioReverbModule& reverb : reverbs) {
        qvAudioReverb* node = reverb.node;
        reverb.node = nullptr;
        if (!node) {
            continue;
        }
        // Both neighbours are read before anything is unlinked. With mixer, A and output in a row,
        // the mixer is taken off A's buffer, A off the output, and the mixer is then joined to the
        // output.
        qvAudioNode* parent = node->GetParent();
        qvAudioNode* child = node->GetInputBuffer()->GetFirstInput();
        if (child) {
            qvAudioNode::RemoveInput(node->GetInputBuffer(), child);
        }
        if (parent) {
            qvAudioNode::RemoveInput(parent, node);
            if (child) {
                qvAudioNode::AddInput(parent, child);
            }
        }
        qvAudioDelete(node);
    }
}

qvAudioReverb* GSAudio::FindReverb(const char* name) {
    for (GSAudioReverbModule& reverb : reverbs) {
        if (reverb.node && name && strncmp(reverb.node->GetName(), name, kAudioNameSize - 1) == 0) {
            return reverb.node;
        }
    }
    return nullptr;
}

namespace {

// A new pipeline of a kind in the audio heap; mono and stereo ones adapt to the target's channels.
GSAudioClientPipeline* NewClientPipeline(GSAudioPipelineKind kind, const qvAudioNode* target) {
    switch (kind) {
    case kAudioMonoKind: return qvAudioNew<GSAudioMonoClientPipeline>(target);
    case kAudioStereoKind: return qvAudioNew<GSAudioStereoClientPipeline>(target);
    case kAudioSpatialKind: return qvAudioNew<GSAudioSpatialClientPipeline>();
    }
    return nullptr;
}

const char* KindName(GSAudioPipelineKind kind) {
    return kind == kAudioMonoKind ? "mono" : (kind == kAudioStereoKind ? "stereo" : "spatial");
}

}  // namespace

// A client's pipeline of a kind is shared: a request for another kind of the same client makes a pipeline
// of its own (a caller never gets a pipeline of a kind it does not hold).
GSAudioClientPipeline* GSAudio::GetClientPipeline(const char* clientName, GSAudioPipelineKind kind) {
    // The lock covers search and creation, so two threads asking for the same client and kind
    // share one pipeline. Each successful call takes a use, to be given back with ReleasePipeline.
    qvSysMutexLock hold(clientLock);
    const int32_t client = ClientIndex(clientName);
    QV_GUARD_RET(g_gameLibrary, client >= 0, nullptr, "GSAudio::Get%sPipeline: no client \"%.30s\"", KindName(kind),
                 clientName ? clientName : "");
    GSAudioPipelineUse* freeUse = nullptr;
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline && use.client == client && use.pipeline->GetKind() == kind) {
            ++use.useCount;
            return use.pipeline;
        }
        if (!use.pipeline && !freeUse) {
            freeUse = &use;
        }
    }
    QV_GUARD_RET(g_gameLibrary, freeUse != nullptr, nullptr,
                 "GSAudio::Get%sPipeline: \"%.30s\" refused, kAudioPipelineUseCapacity = %d in use", KindName(kind),
                 clientName, kAudioPipelineUseCapacity);
    // A spatial pipeline's five channels are the spatial chain's; the others play into the main output
    // when their client names it.
    qvAudioNode* target = spatialBuffer;
    if (kind != kAudioSpatialKind && strncmp(clients[client].output, kAudioMainOutputName, kAudioNameSize - 1) == 0) {
        target = root;
    }
    GSAudioClientPipeline* pipeline = NewClientPipeline(kind, target);
    QV_GUARD_RET(g_gameLibrary, pipeline != nullptr, nullptr, "GSAudio::Get%sPipeline: no audio memory for \"%.30s\"",
                 KindName(kind), clientName);
    qvAudioNode* node = pipeline->GetPipeline().GetOutputNode();
    node->SetName(clients[client].name);
    node->volume = clients[client].volume;
    if (target) {
        qvAudioNode::AddInput(target, node);
    }
    freeUse->pipeline = pipeline;
    freeUse->client = client;
    freeUse->useCount = 1;
    return pipeline;
}

// GetClientPipeline returns only a pipeline of the kind asked for, which makes the downcast valid.
// The cast goes by the full class because the engine pipeline and GSAudioClientPipeline are two
// separate bases of it.
qvAudioMonoPipeline* GSAudio::GetMonoPipeline(const char* clientName) {
    GSAudioClientPipeline* pipeline = GetClientPipeline(clientName, kAudioMonoKind);
    return pipeline ? static_cast<GSAudioMonoClientPipeline*>(pipeline) : nullptr;
}

qvAudioStereoPipeline* GSAudio::GetStereoPipeline(const char* clientName) {
    GSAudioClientPipeline* pipeline = GetClientPipeline(clientName, kAudioStereoKind);
    return pipeline ? static_cast<GSAudioStereoClientPipeline*>(pipeline) : nullptr;
}

qvAudioSpatialPipeline* GSAudio::GetSpatialPipeline(const char* clientName) {
    GSAudioClientPipeline* pipeline = GetClientPipeline(clientName, kAudioSpatialKind);
    return pipeline ? static_cast<GSAudioSpatialClientPipeline*>(pipeline) : nullptr;
}

GSAudioClientPipeline* GSAudio::FindClientPipeline(const qvAudioPipeline* pipeline) {
    qvSysMutexLock hold(clientLock);
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (pipeline && use.pipeline && &use.pipeline->GetPipeline() == pipeline) {
            return use.pipeline;
        }
    }
    return nullptr;
}

// Multiplies the volumes from the mixer up through its parents: 0.5 under a parent at 0.8 gives
// 0.4. A disabled mixer counts as 1 and null gives 1; the depth bound ends the walk if the parents
// form a loop.
float GSAudio::GetMixerVolume(const GSAudioMixer* mixer) const {
    float volume = 1.0f;
    for (int32_t depth = 0; mixer && depth < kAudioMixerCapacity; mixer = mixer->parent, ++depth) {
        volume *= mixer->enabled ? mixer->volume : 1.0f;
    }
    return volume;
}

// One muted mixer on the way up is enough, but the mute of a disabled mixer is passed over.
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
        const GSAudioClientDesc& client = clients[use.client];
        GSAudioMixer* mixer = FindMixer(client.mixer);
        // A client at 0.8, ducked to 0.5, under mixers that give 0.5 gets a target of 0.2, which
        // the pipeline's passes approach by halves. The pitch below goes to the node at once.
        use.pipeline->SetClientState(client.volume * use.attenuation * GetMixerVolume(mixer), client.paused,
                                     client.muted || IsMixerMuted(mixer));
        use.pipeline->GetPipeline().GetOutputNode()->pitch.store(client.pitch);
    }
}

// A mode change pauses the clients that have a pipeline and marks the mix as pending. The mix is
// applied in this call or a later one, once the mode's flags, pending input and a cinematic no
// longer hold it back.
void GSAudio::FollowGameMode(int32_t modeId, uint32_t modeFlags) {
    if (modeId != currentModeId) {
        qvSysMutexLock hold(clientLock);
        for (const GSAudioPipelineUse& use : pipelineUses) {
            if (use.pipeline && use.client >= 0) {
                clients[use.client].paused = true;
            }
        }
        currentModeId = modeId;
        pendingMix = true;
    }
    if (!pendingMix || (modeFlags & kAudioMixHeldFlags) != 0) {
        return;
    }
    if ((hooks.inputPending && hooks.inputPending()) || (hooks.cinematicPlaying && hooks.cinematicPlaying())) {
        return;
    }
    pendingMix = false;
    const int32_t preset = currentModeId >= 0 && currentModeId < kAudioGameModeCount ? gameModeMix[currentModeId] : -1;
    SetClientMask(preset >= 0 ? mixPresets[preset].mask : 0u);  // a mode without a mix pauses every client
    qvSysMutexLock graph(qvAudioGetEngine().GetGraphLock());  // the mixing thread runs the reverbs' lines
    for (GSAudioReverbModule& reverb : reverbs) {
        if (reverb.node) {
            reverb.node->ClearAll();
        }
    }
}

float GSAudio::StepSlowMotion(float factor) {
    // Slow motion eases in, a tenth of the way per call towards the middle between factor and 1.
    // With factor 0.5 the goal is 0.75, and a level of 1 steps to 0.075 + 0.9 = 0.975, then to
    // 0.9525. A factor of 1 or more returns to 1 in a single step.
    slowMotionLevel = factor < 1.0f ? (factor + 1.0f) * 0.5f * 0.1f + slowMotionLevel * 0.9f : 1.0f;
    if (spatialMixer) {
        spatialMixer->volume.store(slowMotionLevel);
        spatialMixer->pitch.store(slowMotionLevel);
    }
    return slowMotionLevel;
}

void GSAudio::UpdateDucking() {
    qvSysMutexLock hold(clientLock);
    int32_t rank = kAudioNoDuckingRank;
    float factor = 1.0f;
    int32_t leader = -1;
    // Looks for the playing client of lowest rank whose factor is below 1; on a tie the earlier
    // entry stays. If A has rank 3 and factor 0.5, and B rank 1 and factor 0.3, A leads until B is
    // reached and takes over. HasPlayingSource is tested last, as it locks the pipeline and counts
    // its sources.
    for (const GSAudioPipelineUse& use : pipelineUses) {
        if (!use.pipeline || use.client < 0) {
            continue;
        }
        const GSAudioClientDesc& client = clients[use.client];
        if (client.paused || client.muted || IsMixerMuted(FindMixer(client.mixer)) || client.priorityFactor >= 1.0f ||
            client.priorityRank >= rank || !use.pipeline->HasPlayingSource()) {
            continue;
        }
        rank = client.priorityRank;
        factor = client.priorityFactor;
        leader = use.client;
    }
    // In that example B keeps 1 and A gets 0.3. Without a leader the factor is still 1, so earlier
    // attenuations are lifted.
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline && use.client >= 0) {
            const bool spared = use.client == leader || clients[use.client].priorityRank <= rank;
            use.attenuation = spared ? 1.0f : factor;
        }
    }
}

void GSAudio::FollowMusicSwitch() {
    // Acts only when the switch changes, so a mute set by hand on a music client holds until then;
    // turning music on again clears it.
    if (musicOff == lastMusicOff) {
        return;
    }
    lastMusicOff = musicOff;
    for (int32_t i = 0; i < kAudioClientCapacity; ++i) {
        if (IsClientUsed(i) && clients[i].music) {
            clients[i].muted = musicOff;
        }
    }
}

void GSAudio::Update(float, float) {
    const GApplication* app = GetApplication();
    const GameMode* mode = GetCurrentGameMode();
    if (app) {
        FollowGameMode(app->currentModeId, mode ? mode->transitionFlags : 0u);
    }
    StepSlowMotion(hooks.timeFactor ? hooks.timeFactor() : 1.0f);
    UpdateDucking();
    FollowMusicSwitch();
    // Last, so that the pauses, attenuations and mutes set above reach the pipelines in the same
    // frame.
    UpdateClientPipelines();
}

void GSAudio::ReleasePipeline(qvAudioPipeline* pipeline) {
    // The entry is cleared under the lock, so lookups in the table no longer find the pipeline,
    // and its node leaves its parent before Destroy.
    GSAudioClientPipeline* dead = nullptr;
    {
        qvSysMutexLock hold(clientLock);
        for (GSAudioPipelineUse& use : pipelineUses) {
            if (pipeline && use.pipeline && &use.pipeline->GetPipeline() == pipeline) {
                if (--use.useCount <= 0) {
                    dead = use.pipeline;
                    use = GSAudioPipelineUse{};
                }
                break;
            }
        }
    }
    if (dead) {
        qvAudioNode* node = dead->GetPipeline().GetOutputNode();
        if (node->GetParent()) {
            qvAudioNode::RemoveInput(node->GetParent(), node);
        }
        dead->Destroy();
    }
}

// Counts a use of a pipeline already in the table, or enters a new one with a count of 1; no
// client is assigned to it here.
bool GSAudio::RetainPipeline(GSAudioClientPipeline* pipeline) {
    if (!pipeline) {
        return false;
    }
    qvSysMutexLock hold(clientLock);
    GSAudioPipelineUse* freeUse = nullptr;
    for (GSAudioPipelineUse& use : pipelineUses) {
        if (use.pipeline == pipeline) {
            ++use.useCount;
            return true;
        }
        if (!use.pipeline && !freeUse) {
            freeUse = &use;
        }
    }
    QV_GUARD_RET(g_gameLibrary, freeUse != nullptr, false,
                 "GSAudio::RetainPipeline: refused, kAudioPipelineUseCapacity = %d in use", kAudioPipelineUseCapacity);
    *freeUse = GSAudioPipelineUse{};
    freeUse->pipeline = pipeline;
    freeUse->useCount = 1;
    return true;
}

// A disabled mixer does not silence its clients: GetMixerVolume and IsMixerMuted pass over its
// volume and mute. An unknown name changes nothing.
void GSAudio::SetMixerEnabled(const char* name, bool enabled) {
    if (GSAudioMixer* mixer = FindMixer(name)) {
        mixer->enabled = enabled;
    }
}

// Gives 0 for null and for a pipeline that is not in the table.
int32_t GSAudio::GetPipelineUseCount(const qvAudioPipeline* pipeline) {
    qvSysMutexLock hold(clientLock);
    for (const GSAudioPipelineUse& use : pipelineUses) {
        if (pipeline && use.pipeline && &use.pipeline->GetPipeline() == pipeline) {
            return use.useCount;
        }
    }
    return 0;
}

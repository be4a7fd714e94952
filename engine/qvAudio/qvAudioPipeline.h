#pragma once
// qvAudioPipeline: the base of every pipeline (a group of sources the audio service hands a client):
// its own lock over its source list, the counts of its playing sources (heard and silent) and of all
// its sources, and its place in the engine's registry of pipelines, which lists at most 32 (the debug
// page's selector reads it; a pipeline beyond that works but is not listed).

#include <cstdint>

#include "qvSys/qvSysMutex.h"

class qvAudioNode;
struct qvAudioProcessContext;

constexpr int32_t kAudioPipelineRegistry = 32;  // pipelines the debug page can select

class qvAudioPipeline {
public:
    qvAudioPipeline();           // joins the registry when there is room
    virtual ~qvAudioPipeline();  // leaves it
    qvAudioPipeline(const qvAudioPipeline&) = delete;
    qvAudioPipeline& operator=(const qvAudioPipeline&) = delete;

    virtual void BuildDebugPage(void* page) {}
    virtual void DrawDebugPage() {}
    virtual void Reserved() {}
    virtual void AddSource(qvAudioNode* source) {}
    virtual void RemoveSource(qvAudioNode* source) {}
    // The per-source step of a pass; true when the source counts (playing or not).
    virtual bool UpdateSource(qvAudioNode* source, qvAudioProcessContext& context) { return true; }

    bool IsRegistered() const { return registered; }

    qvSysMutex lock{"qvAudioPipeline"};
    int32_t playingAudible = 0;
    int32_t playingSilent = 0;
    int32_t sourceCount = 0;

private:
    bool registered = false;
};

// The registry, under the engine's graph lock.
void qvAudioResetPipelineRegistry();
int32_t qvAudioGetPipelineCount();
qvAudioPipeline* qvAudioGetPipeline(int32_t index);  // null outside 0..count-1

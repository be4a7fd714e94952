#pragma once
// qvAudioMonoPipeline: mono sources → "PipelineMono Buffer" (1 channel) → "PipelineMono Adapter"
// (1 → the target's channels) → the output node. The owner connects the output node to the target.

#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioSourcePipeline.h"

class qvAudioMonoPipeline : public qvAudioSourcePipeline<qvAudioSource> {
public:
    explicit qvAudioMonoPipeline(const qvAudioNode* target);
    ~qvAudioMonoPipeline() override;

    // The source's own update: true while it has a sample and is neither stopped nor paused.
    bool UpdateSource(qvAudioSource* source, qvAudioProcessContext& context) override;
    // A source built in the audio heap and handed to the pipeline; null when the heap is exhausted.
    qvAudioSource* CreateSource();

protected:
    void Connect(qvAudioSource* source) override { qvAudioNode::AddInput(&buffer, source); }
    void Disconnect(qvAudioSource* source) override { qvAudioNode::RemoveInput(&buffer, source); }

private:
    qvAudioBufferNode buffer{1};
    qvAudioAdapter adapter;
};

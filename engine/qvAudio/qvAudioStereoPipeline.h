#pragma once
// qvAudioStereoPipeline: plays stereo sources. Every left voice → "PipelineStereo Left Buffer" →
// "PipelineStereo Left Router" (to channel 0), every right voice → "PipelineStereo Right Buffer" →
// "PipelineStereo Right Router" (to channel 1); both routers → "PipelineStereo Buffer" (2 channels) →
// "PipelineStereo Adapter" (2 → the target's channels) → the output node. Each pass starts the sounds
// whose play was requested. The owner connects the output node to the target.

#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioSourcePipeline.h"

class qvAudioStereoPipeline : public qvAudioSourcePipeline<qvAudioStereoSource> {
public:
    explicit qvAudioStereoPipeline(const qvAudioNode* target);
    ~qvAudioStereoPipeline() override;

    // Carries out a requested play; always true.
    bool UpdateSource(qvAudioStereoSource* source, qvAudioProcessContext& context) override;
    // A sound built in the audio heap and handed to the pipeline; null when the heap is exhausted.
    qvAudioStereoSource* CreateSource();

protected:
    void Connect(qvAudioStereoSource* source) override;
    void Disconnect(qvAudioStereoSource* source) override;

private:
    qvAudioBufferNode leftBuffer{1};
    qvAudioBufferNode rightBuffer{1};
    qvAudioAdapter leftRouter{1, 2};
    qvAudioAdapter rightRouter{1, 2};
    qvAudioAdapter adapter;
    qvAudioBufferNode stereoBuffer{2};
};

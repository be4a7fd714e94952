#pragma once
// qvAudioBufferNode: gives its inputs a fresh zeroed buffer of its own each pass (1024 frames a
// channel, taken from the audio heap while the node is an input of another node).

#include "qvAudio/qvAudioNode.h"

class qvAudioBufferNode : public qvAudioNode {
public:
    explicit qvAudioBufferNode(int32_t channels) : qvAudioNode(channels, channels) {}
    ~qvAudioBufferNode() override;

    void Attach(qvAudioNode* newParent) override;
    void Detach(qvAudioNode* oldParent) override;
    // Hands its buffer to the pass with frameCount x channels floats zeroed; false without a buffer.
    bool Prepare(qvAudioProcessContext& context) override;

    const float* GetBuffer() const { return buffer; }

private:
    float* buffer = nullptr;
};

// qvAudioMixerNode: adds every buffer its inputs wrote into its parent's buffer.
class qvAudioMixerNode : public qvAudioNode {
public:
    explicit qvAudioMixerNode(int32_t channels) : qvAudioNode(channels, channels) {}
    void Process(qvAudioProcessContext& context) override;
};

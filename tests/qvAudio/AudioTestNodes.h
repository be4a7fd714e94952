#pragma once
// Nodes of the engine's tests.

#include "qvAudio/qvAudioNode.h"

// Adds the running volume x 1000 to one channel of its parent's buffer every pass.
class LevelNode : public qvAudioNode {
public:
    explicit LevelNode(int32_t channel = 0) : qvAudioNode(0, 0), target(channel) {}
    void Process(qvAudioProcessContext& context) override {
        ++passes;
        for (int32_t k = 0; k < context.frameCount; ++k) {
            context.output[target * context.frameCount + k] += 1000.0f * context.volume;
        }
    }
    int32_t target;
    int32_t passes = 0;
};

#include <cstring>
#include <vector>

// The root of a test graph: hands its inputs a buffer of its own of frames x channels floats.
class RootNode : public qvAudioNode {
public:
    explicit RootNode(int32_t channels) : qvAudioNode(channels, channels), samples(static_cast<size_t>(channels) * 1024) {}
    bool Prepare(qvAudioProcessContext& context) override {
        context.output = samples.data();
        context.frameCount = frames;
        memset(samples.data(), 0, sizeof(float) * samples.size());
        return true;
    }
    float At(int32_t channel, int32_t frame) const { return samples[static_cast<size_t>(channel * frames + frame)]; }
    void Pass() {
        qvAudioProcessContext context;
        qvAudioNode::ProcessNode(this, context);
    }
    int32_t frames = 1024;
    std::vector<float> samples;
};

// Writes into another node's buffer (as an input that has none of its own would).
class SharedBufferNode : public LevelNode {
public:
    explicit SharedBufferNode(const float* buffer) : shared(const_cast<float*>(buffer)) {}
    bool Prepare(qvAudioProcessContext& context) override {
        context.output = shared;
        return shared != nullptr;
    }
    float* shared;
};

// Writes a given level into each channel of its parent's buffer.
class ChannelsNode : public qvAudioNode {
public:
    explicit ChannelsNode(std::vector<float> perChannel) : qvAudioNode(0, 0), levels(std::move(perChannel)) {}
    void Process(qvAudioProcessContext& context) override {
        for (size_t c = 0; c < levels.size(); ++c) {
            for (int32_t k = 0; k < context.frameCount; ++k) {
                context.output[static_cast<int32_t>(c) * context.frameCount + k] += levels[c] * context.volume;
            }
        }
    }
    std::vector<float> levels;
};

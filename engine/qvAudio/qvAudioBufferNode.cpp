/*
 * Supplies a node with its own mixing buffer and adds input buffers together. The buffer lives
 * from Attach to Detach, and Prepare clears it for each pass and makes it the pass's output.
 */
#include "qvAudio/qvAudioBufferNode.h"

#include <cstring>

#include "qvAudio/qvAudioHeap.h"

qvAudioBufferNode::~qvAudioBufferNode() {
    RemoveAllInputs(this);
    qvAudioMemFree(buffer);
}

void qvAudioBufferNode::Attach(qvAudioNode*) {
    // A repeated Attach keeps the existing buffer. If the allocation gives null, Prepare reports
    // it by returning false.
    if (!buffer) {
        buffer = static_cast<float*>(qvAudioMemAlloc(sizeof(float) * static_cast<size_t>(kAudioMaxFrames) * outputChannels));
    }
}

void qvAudioBufferNode::Detach(qvAudioNode*) {
    qvAudioMemFree(buffer);
    buffer = nullptr;
}

bool qvAudioBufferNode::Prepare(qvAudioProcessContext& context) {
    if (!buffer) {
        return false;
    }
    context.output = buffer;
    // Clears only the frames of this pass, so frameCount must not exceed the kAudioMaxFrames
    // allocated per channel.
    memset(buffer, 0, sizeof(float) * static_cast<size_t>(context.frameCount) * outputChannels);
    return true;
}

void qvAudioMixerNode::Process(qvAudioProcessContext& context) {
    const int32_t count = context.frameCount * outputChannels;
    for (int32_t i = 0; i < context.inputCount; ++i) {
        const float* input = context.inputs[i];
        // Adding this buffer to itself would double its samples.
        if (input == context.output) {
            continue;  // an input without a buffer of its own already wrote here
        }
        for (int32_t k = 0; k < count; ++k) {
            context.output[k] += input[k];
        }
    }
}

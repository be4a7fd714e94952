/*
 * Maintains the tree of audio nodes and processes it depth first, inputs before the node they
 * feed. AddInput and RemoveInput relink a node's input list under the engine's graph lock, and
 * they nest, so that lock must be recursive. ProcessNode does not take it and relies on its
 * caller, as MixPass does. Each call works on its own copy of the context, so volume and pitch
 * multiply on the way down without affecting siblings.
 */
#include "qvAudio/qvAudioNode.h"

#include <cmath>
#include <cstdio>

#include "qvAudio/qvAudioEngine.h"

const char kAudioNodeDefaultName[] = "No description set";

// A single NaN or infinity would otherwise spread by multiplication to everything below the node.
float qvAudioFiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

qvAudioNode::qvAudioNode(int32_t inputChannelCount, int32_t outputChannelCount)
    : inputChannels(inputChannelCount), outputChannels(outputChannelCount) {
    SetName(kAudioNodeDefaultName);
}

// A node that goes while still an input leaves its parent too, so no pass can reach it afterwards.
qvAudioNode::~qvAudioNode() {
    RemoveAllInputs(this);
    if (parent) {
        RemoveInput(parent, this);
    }
}

void qvAudioNode::SetName(const char* text) { snprintf(name, sizeof name, "%s", text ? text : ""); }

void qvAudioNode::AddInput(qvAudioNode* parent, qvAudioNode* child) {
    if (!parent || !child || child == parent) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    // A node has one parent at most, so adding it elsewhere moves it.
    if (child->parent) {
        RemoveInput(child->parent, child);
    }
    child->parent = parent;
    child->previous = nullptr;
    // New inputs go to the front of the list, so the latest one added is processed first.
    child->next = parent->firstInput;
    if (parent->firstInput) {
        parent->firstInput->previous = child;
    }
    parent->firstInput = child;
    ++parent->inputCount;
    child->Attach(parent);
}

void qvAudioNode::RemoveInput(qvAudioNode* parent, qvAudioNode* child) {
    if (!parent || !child) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    if (child->parent != parent) {
        return;
    }
    // Detach runs while the links are still whole, just as Attach runs once they are complete.
    child->Detach(parent);
    if (child->previous) {
        child->previous->next = child->next;
    } else {
        parent->firstInput = child->next;
    }
    if (child->next) {
        child->next->previous = child->previous;
    }
    child->parent = nullptr;
    child->previous = nullptr;
    child->next = nullptr;
    --parent->inputCount;
}

void qvAudioNode::RemoveAllInputs(qvAudioNode* parent) {
    if (!parent) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    while (parent->firstInput) {
        RemoveInput(parent, parent->firstInput);
    }
}

float* qvAudioNode::ProcessNode(qvAudioNode* node, const qvAudioProcessContext& context) {
    qvAudioProcessContext copy = context;
    // This array lives in the current call's frame, so Process must not keep the pointer. Each
    // input's own call replaces it with its own array.
    float* inputs[kAudioMaxInputBuffers];
    copy.inputCount = 0;
    copy.inputs = inputs;
    if (!node->Prepare(copy) || node->paused.load(std::memory_order_relaxed)) {
        return copy.output;
    }
    // A muted node is still processed, inputs included, but at volume 0; a paused one has already
    // returned above.
    const float volume = node->muted.load(std::memory_order_relaxed) ? 0.0f : node->volume.load(std::memory_order_relaxed);
    copy.volume *= qvAudioFiniteOrZero(volume);
    copy.pitch *= qvAudioFiniteOrZero(node->pitch.load(std::memory_order_relaxed));
    for (qvAudioNode* input = node->firstInput; input;) {
        qvAudioNode* following = input->next;  // a source may leave the graph during its own pass
        float* written = ProcessNode(input, copy);
        if (written && !input->muted.load(std::memory_order_relaxed)) {
            bool listed = false;
            // Inputs may answer with the same buffer, and Process must see it once. Answers A, A,
            // B give a list of A and B with a count of 2.
            for (int32_t i = 0; i < copy.inputCount && !listed; ++i) {
                listed = inputs[i] == written;
            }
            if (!listed && copy.inputCount < kAudioMaxInputBuffers) {
                inputs[copy.inputCount++] = written;
            }
        }
        input = following;
    }
    node->Process(copy);
    return copy.output;
}

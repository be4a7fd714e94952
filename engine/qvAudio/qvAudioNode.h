#pragma once
// qvAudioNode: a node of the mixing graph rooted at the engine's main output. Each mixing pass walks the
// tree from the root (ProcessNode): every node multiplies the running volume and pitch by its own, lets
// its inputs (newest first) write into a buffer, then does its own processing step. A node without a
// buffer of its own writes into its parent's.
//
// Flags: a paused node and its whole subtree are not processed (its sources do not advance); a muted
// node is processed at volume 0 (its sources advance) and its buffer is left out of the parent's mix.
// Volume, pitch and the flags are written by the game thread without the graph lock and read by the
// next pass; every change of the links takes the engine's graph lock.

#include <atomic>
#include <cstdint>

#include "qvAudio/qvAudioListener.h"

constexpr int32_t kAudioNodeNameSize = 32;    // 31 characters and the zero
constexpr int32_t kAudioMaxChannels = 8;      // 7.1
constexpr int32_t kAudioMaxFrames = 1024;     // frames of one pass at most
constexpr int32_t kAudioMaxInputBuffers = 64; // distinct input buffers one node mixes; more are dropped
extern const char kAudioNodeDefaultName[];    // "No description set"

// What a pass hands to every node; each node works on its own copy.
struct qvAudioProcessContext {
    float volume = 1.0f;
    float pitch = 1.0f;
    qvAudioListener listener;
    int32_t frameCount = 0;
    float* output = nullptr;  // planar: channel c holds frames [c x frameCount, (c + 1) x frameCount)
    int32_t inputCount = 0;
    float** inputs = nullptr;  // the buffers the inputs wrote, each once
};

class qvAudioNode {
public:
    qvAudioNode(int32_t inputChannelCount, int32_t outputChannelCount);
    virtual ~qvAudioNode();  // removes every input and leaves its parent
    qvAudioNode(const qvAudioNode&) = delete;
    qvAudioNode& operator=(const qvAudioNode&) = delete;

    virtual void Attach(qvAudioNode* newParent) {}  // the node became an input of newParent
    virtual void Detach(qvAudioNode* oldParent) {}
    // False leaves the node's inputs and its Process out of this pass.
    virtual bool Prepare(qvAudioProcessContext& context) { return true; }
    virtual void Process(qvAudioProcessContext& context) {}

    // child goes to the front of parent's inputs, then child->Attach(parent).
    static void AddInput(qvAudioNode* parent, qvAudioNode* child);
    // child->Detach(parent) first, then it is unlinked. A node that is not an input of parent stays.
    static void RemoveInput(qvAudioNode* parent, qvAudioNode* child);
    static void RemoveAllInputs(qvAudioNode* parent);
    // One pass of node and its subtree; answers the buffer the node wrote into.
    static float* ProcessNode(qvAudioNode* node, const qvAudioProcessContext& context);

    void SetName(const char* text);  // at most 31 characters
    const char* GetName() const { return name; }
    qvAudioNode* GetParent() const { return parent; }
    qvAudioNode* GetFirstInput() const { return firstInput; }
    qvAudioNode* GetNextSibling() const { return next; }
    int32_t GetInputCount() const { return inputCount; }

    int32_t inputChannels;
    int32_t outputChannels;
    std::atomic<float> volume{1.0f};
    std::atomic<float> pitch{1.0f};
    std::atomic<bool> paused{false};  // the subtree is not processed
    std::atomic<bool> muted{false};   // processed at volume 0, not mixed by the parent

private:
    char name[kAudioNodeNameSize];
    qvAudioNode* parent = nullptr;
    qvAudioNode* previous = nullptr;
    qvAudioNode* next = nullptr;
    int32_t inputCount = 0;
    qvAudioNode* firstInput = nullptr;
};

// A volume or pitch that is not a finite number counts as 0, so a NaN never reaches the mix.
float qvAudioFiniteOrZero(float value);

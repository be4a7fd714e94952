#pragma once
// Pooled render effects: the nodes of an image-processing graph. A node reads the images of up to four
// input nodes, runs its pass (qvRenderPass, which holds the shaders and the drawing) on the device and
// leaves its result in its output render target, which further nodes read. Owners (the post effects,
// the Render service) create nodes, connect them, give them targets and parameters every frame and
// enter the root into the renderer's scene list, which evaluates it: inputs first, depth first, each
// node once a frame. A connection that would close a cycle is refused.
// The node classes of each type are in qvRenderEffectTypes.h.

#include <cstddef>
#include <cstdint>

#include "qvRender/qvRenderScene.h"

class qvRenderPass;
class qvRenderTarget;

constexpr int32_t kRenderEffectMaxInputs = 4;
constexpr int32_t kRenderEffectMaxOutputs = 4;
constexpr int32_t kRenderEffectParams = 8;
constexpr uint32_t kRenderEffectFlagResolve = 0x1;  // copy an output target's surface into its texture
constexpr int32_t kRenderEffectAllChannels = -1;

enum qvRenderEffectEvalState : uint32_t {
    kEffectNotEvaluated = 0,
    kEffectDrawn = 1,
    kEffectFailed = 2,
    kEffectEvaluating = 3,  // its inputs are being evaluated
};

enum qvRenderEffectType : int32_t {
    QV_EFFECT_SOURCE = 0,
    QV_EFFECT_BLUR_CROSS = 1,
    QV_EFFECT_BLUR_BOX = 2,
    QV_EFFECT_BLUR_3X3 = 3,
    QV_EFFECT_BLUR_OFFSET = 4,
    QV_EFFECT_BLUR_SEP5 = 5,
    QV_EFFECT_BLUR_SEP = 7,  // both the 7-tap and the 9-tap separable blur; GetBlurKind tells them apart
    QV_EFFECT_DUAL_TEXTURE = 8,
    QV_EFFECT_TEXTURE_MIX = 9,
    QV_EFFECT_TEXTURE_MIX3 = 10,
    QV_EFFECT_DEPTH_OF_FIELD = 11,
    QV_EFFECT_DEPTH_OF_FIELD_ALT = 12,
    QV_EFFECT_PARAMS = 13,
    QV_EFFECT_COPY = 14,
    QV_EFFECT_COPY_ALT = 15,
    QV_EFFECT_SCALAR = 16,
    QV_EFFECT_MIX2 = 17,
    QV_EFFECT_MIX2_ALT = 18,
    QV_EFFECT_SCREEN_BLIT = 19,
    QV_EFFECT_VECTOR_PASS = 20,
    QV_EFFECT_COLOUR_BALANCE = 21,
    QV_EFFECT_COMBINE2 = 22,
    QV_EFFECT_STREAKS = 23,
    QV_EFFECT_BLIT = 24,
    QV_EFFECT_COMBINE3 = 25,
    QV_EFFECT_DOWN4_DIAGONAL = 26,
    QV_EFFECT_DOWN16 = 27,
    QV_EFFECT_LUMINANCE = 28,
    QV_EFFECT_TONE_MAP = 29,
    QV_EFFECT_CROSS4_QUARTER = 30,
    QV_EFFECT_CROSS4_EIGHTH = 31,
    QV_EFFECT_BLUR_BASE = 32,
};

// One parameter word: a float, an integer (or byte) or a handle, as the node's type reads it.
union qvRenderEffectParam {
    float f;
    int32_t i;
    void* p;
};

// A node can stand in the renderer's scene list as the root of its graph (entry kind 1).
class qvRenderEffect : public qvRenderSceneEntry {
public:
    virtual ~qvRenderEffect();
    virtual int32_t GetType() const = 0;

    // Nodes come from the render heap, 16-byte aligned.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // Called on the destination: input `input` reads output `sourceOutput` of `source`. False (logged,
    // nothing changed) for a null source, an index out of range, or a source that reads this node
    // already (directly or through others): a graph never holds a cycle.
    bool Connect(qvRenderEffect* source, int32_t sourceOutput, int32_t input);

    // Null or -1 for an index out of range or an unconnected link.
    qvRenderPass* GetInputPass(int32_t input) const;
    qvRenderEffect* GetInputNode(int32_t input) const;
    int32_t GetInputOutputIndex(int32_t input) const;
    qvRenderEffect* GetOutputNode(int32_t output) const;
    qvRenderPass* GetOutputPass(int32_t output) const;
    int32_t GetOutputInputIndex(int32_t output) const;
    qvRenderTarget* GetOutputTarget(int32_t output) const;
    // The owner sets the targets before the first evaluation and may change them later (a prepared pass
    // follows); false (logged) out of range.
    bool SetOutputTarget(int32_t output, qvRenderTarget* target);

    // Typed access to the parameter words; a word out of range is refused (logged; 0 or null read).
    bool SetParam(int32_t index, float value);
    bool SetParamInt(int32_t index, int32_t value);
    bool SetParamHandle(int32_t index, void* handle);
    float GetParam(int32_t index) const;
    int32_t GetParamInt(int32_t index) const;
    void* GetParamHandle(int32_t index) const;

    // Clears the evaluation state of the node and of every node it reads; false as soon as an input
    // within the input count has no source (the inputs after it keep their state).
    bool ResetEvaluation();
    // Draws what the node reads, then the node: true when everything was drawn.
    bool Evaluate();

    uint8_t spare = 0;  // beside the entry's enabled byte; not used by effects

    qvRenderPass* pass = nullptr;  // null when the pass pool was full
    uint32_t evalState = kEffectNotEvaluated;
    struct Input {
        qvRenderEffect* node = nullptr;
        int32_t output = -1;
    } inputs[kRenderEffectMaxInputs];
    struct Output {
        qvRenderEffect* node = nullptr;
        int32_t input = -1;
    } outputs[kRenderEffectMaxOutputs];
    uint32_t inputCount = 0;
    uint32_t outputCount = 0;
    qvRenderTarget* outputTargets[kRenderEffectMaxOutputs] = {};
    uint32_t flags = kRenderEffectFlagResolve;
    int32_t channel = kRenderEffectAllChannels;
    qvRenderEffectParam params[kRenderEffectParams];

protected:
    qvRenderEffect(uint32_t inputs, uint32_t outputs);
    // Whether this node reads `node`, directly or through its inputs (or is it).
    bool Reads(const qvRenderEffect* node) const;

private:
    qvRenderEffectParam* Param(int32_t index);  // null (logged) out of range
    const qvRenderEffectParam* Param(int32_t index) const;
};

// The blur nodes: P0 iterations (1), P1 sigma of the Gaussian (1.0), P2 the two temporary render
// targets of the ping-pong draws (an array of two handles, null).
class qvRenderEffectBlur : public qvRenderEffect {
public:
    int32_t GetType() const override { return QV_EFFECT_BLUR_BASE; }
    virtual int32_t GetBlurKind() const = 0;

protected:
    qvRenderEffectBlur();
};

// One evaluation of the graph rooted at `root`, as the scene list draws an effect entry: the device is
// prepared for post passes, the graph reset and, when the reset succeeded, evaluated; the multisample
// state is put back in every case. Answers the root's result.
bool qvRenderEffectEvaluateGraph(qvRenderEffect* root);
// Enters a root into the renderer's scene list (at its tail or head) and takes it out again.
bool qvRenderEffectAddToSceneList(qvRenderEffect* root, bool atTail);
void qvRenderEffectRemoveFromSceneList(qvRenderEffect* root);

// Installs the effect layer in the renderer (qvRenderEffect_layer.cpp): the screen quad, the font and
// the device-loss release of the passes in the lifecycle hooks, the graph evaluation of the scene list
// and the debug text at the end of the scene. With qvRenderInstallDeviceLayer, before the library's
// Init. (The pass pool is carved by the library's Init itself.)
void qvRenderInstallEffectLayer();

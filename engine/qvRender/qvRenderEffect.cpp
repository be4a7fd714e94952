// Effect nodes: links, parameters and evaluation. The node types and their defaults are in
// qvRenderEffectTypes.cpp.

#include "qvRender/qvRenderEffect.h"

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderPass.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysLog.h"

namespace {

// Evaluates effect graphs by pulling from a root: a node draws its inputs first, then renders its
// own pass. Connect writes each link into both nodes, but the reset, the evaluation and the cycle
// check follow the input links alone. The evaluation state remembers each node's result, so a node
// reached along two paths is drawn once. A reset has to come before each evaluation, or the stored
// result is returned in place of a new drawing; qvRenderEffectEvaluateGraph keeps that order. The
// typed parameter accessors share one range check in Param.
bool InRange(int32_t index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

}  // namespace

void* qvRenderEffect::operator new(size_t size) { return qvMemAllocAligned(size, kRenderArenaGranule); }

void qvRenderEffect::operator delete(void* memory) { qvMemFree(memory); }

qvRenderEffect::qvRenderEffect(uint32_t inputs, uint32_t outputs) : inputCount(inputs), outputCount(outputs) {
    kind = kRenderSceneEffectGraph;
    for (qvRenderEffectParam& param : params) {
        // The pointer is the widest member where pointers have 64 bits, so clearing it leaves no
        // stale bytes and the float and integer views read 0 too.
        param.p = nullptr;
    }
}

qvRenderEffect::~qvRenderEffect() {
    // The node owns its pass and hands it back to the registry here; a node that got none has
    // nothing to return.
    if (pass) {
        qvRenderGetPassRegistry().FreePass(pass);
        pass = nullptr;
    }
}

qvRenderEffectBlur::qvRenderEffectBlur() : qvRenderEffect(1, 1) {
    params[0].i = 1;
    params[1].f = 1.0f;
    params[2].p = nullptr;
}

bool qvRenderEffect::Reads(const qvRenderEffect* node) const {
    // Counting the node itself as read is what makes Connect refuse a node as its own source.
    if (this == node) {
        return true;
    }
    // The walk ends because Connect keeps the graph free of cycles; a shared input is searched
    // once for each path that leads to it.
    for (uint32_t i = 0; i < inputCount; ++i) {
        if (inputs[i].node && inputs[i].node->Reads(node)) {
            return true;
        }
    }
    return false;
}

bool qvRenderEffect::Connect(qvRenderEffect* source, int32_t sourceOutput, int32_t input) {
    qvRender& library = qvRenderGetLibrary();
    // The null check must stay first, since the guards below dereference the source.
    QV_GUARD_RET(library, source != nullptr, false, "qvRenderEffect::Connect: no source for input %d", input);
    QV_GUARD_RET(library, InRange(input, inputCount), false,
                 "qvRenderEffect::Connect: input %d of a type-%d node with %u inputs", input, GetType(), inputCount);
    QV_GUARD_RET(library, InRange(sourceOutput, source->outputCount), false,
                 "qvRenderEffect::Connect: output %d of a type-%d node with %u outputs", sourceOutput,
                 source->GetType(), source->outputCount);
    // The question is asked of the source. If B already reads A, then A.Connect(B, 0, 0) finds
    // that B.Reads(A) is true and is refused.
    QV_GUARD_RET(library, !source->Reads(this), false,
                 "qvRenderEffect::Connect: a type-%d node reading a type-%d node that reads it would make a cycle",
                 GetType(), source->GetType());
    inputs[input] = {source, sourceOutput};
    // An output records one reader. A second reader of the same output replaces the first in this
    // record, while both keep their input links and are still evaluated correctly through them.
    source->outputs[sourceOutput] = {this, input};
    return true;
}

qvRenderEffect* qvRenderEffect::GetInputNode(int32_t input) const {
    // The bound is the size of the array, not the node's input count; slots past the count can't
    // be connected and so still hold their null default.
    return InRange(input, kRenderEffectMaxInputs) ? inputs[input].node : nullptr;
}

int32_t qvRenderEffect::GetInputOutputIndex(int32_t input) const {
    return InRange(input, kRenderEffectMaxInputs) ? inputs[input].output : -1;
}

qvRenderPass* qvRenderEffect::GetInputPass(int32_t input) const {
    const qvRenderEffect* node = GetInputNode(input);
    return node ? node->pass : nullptr;
}

qvRenderEffect* qvRenderEffect::GetOutputNode(int32_t output) const {
    return InRange(output, kRenderEffectMaxOutputs) ? outputs[output].node : nullptr;
}

int32_t qvRenderEffect::GetOutputInputIndex(int32_t output) const {
    return InRange(output, kRenderEffectMaxOutputs) ? outputs[output].input : -1;
}

qvRenderPass* qvRenderEffect::GetOutputPass(int32_t output) const {
    const qvRenderEffect* node = GetOutputNode(output);
    return node ? node->pass : nullptr;
}

qvRenderTarget* qvRenderEffect::GetOutputTarget(int32_t output) const {
    return InRange(output, kRenderEffectMaxOutputs) ? outputTargets[output] : nullptr;
}

bool qvRenderEffect::SetOutputTarget(int32_t output, qvRenderTarget* target) {
    QV_GUARD_INDEX(qvRenderGetLibrary(), output, kRenderEffectMaxOutputs, false);
    outputTargets[output] = target;
    // A pass already prepared took copies of the targets: it follows the change (and makes itself
    // again, failing, when the target goes).
    if (pass && pass->prepared) {
        pass->outputs[output] = target;
        if (!target) {
            pass->prepared = 0;
        }
    }
    return true;
}

qvRenderEffectParam* qvRenderEffect::Param(int32_t index) {
    QV_GUARD_INDEX(qvRenderGetLibrary(), index, kRenderEffectParams, nullptr);
    return &params[index];
}

const qvRenderEffectParam* qvRenderEffect::Param(int32_t index) const {
    // The cast lets both versions share one range check; the other version doesn't modify the
    // node, it only returns an address.
    return const_cast<qvRenderEffect*>(this)->Param(index);
}

bool qvRenderEffect::SetParam(int32_t index, float value) {
    qvRenderEffectParam* param = Param(index);
    if (param) {
        param->f = value;
    }
    return param != nullptr;
}

bool qvRenderEffect::SetParamInt(int32_t index, int32_t value) {
    qvRenderEffectParam* param = Param(index);
    if (param) {
        // Clears the whole word before the narrower integer goes in, so that no half of an older
        // 64-bit handle stays beside it.
        param->p = nullptr;
        param->i = value;
    }
    return param != nullptr;
}

bool qvRenderEffect::SetParamHandle(int32_t index, void* handle) {
    qvRenderEffectParam* param = Param(index);
    if (param) {
        param->p = handle;
    }
    return param != nullptr;
}

float qvRenderEffect::GetParam(int32_t index) const {
    const qvRenderEffectParam* param = Param(index);
    return param ? param->f : 0.0f;
}

int32_t qvRenderEffect::GetParamInt(int32_t index) const {
    const qvRenderEffectParam* param = Param(index);
    return param ? param->i : 0;
}

void* qvRenderEffect::GetParamHandle(int32_t index) const {
    const qvRenderEffectParam* param = Param(index);
    return param ? param->p : nullptr;
}

bool qvRenderEffect::ResetEvaluation() {
    evalState = kEffectNotEvaluated;
    for (uint32_t i = 0; i < inputCount; ++i) {
        // A missing source stops the reset, and qvRenderEffectEvaluateGraph then skips the
        // evaluation, so an incomplete graph draws nothing.
        if (!inputs[i].node || !inputs[i].node->ResetEvaluation()) {
            return false;
        }
    }
    return true;
}

bool qvRenderEffect::Evaluate() {
    if (!pass) {
        return false;
    }
    if (evalState != kEffectNotEvaluated) {
        // Drawn already this frame, failed, or met again while its own inputs are evaluated.
        return evalState == kEffectDrawn;
    }
    // Set before the descent, so a nested call on this node sees a state other than drawn, returns
    // false and ends the recursion.
    evalState = kEffectEvaluating;
    for (uint32_t i = 0; i < inputCount; ++i) {
        if (!inputs[i].node || !inputs[i].node->Evaluate()) {
            // One failed input fails the node without rendering it, and the failure passes up to
            // the root; inputs drawn before it stay drawn.
            evalState = kEffectFailed;
            return false;
        }
    }
    // With a root reading B and C, which both read A, A renders while B is evaluated; C then gets
    // the stored true and A isn't rendered again.
    const bool drawn = pass->Render();
    evalState = drawn ? kEffectDrawn : kEffectFailed;
    return drawn;
}

bool qvRenderEffectEvaluateGraph(qvRenderEffect* root) {
    if (!root) {
        return false;
    }
    qvRenderStateCache::PreparePostPasses();
    // The short circuit matters: after a failed reset some nodes may still carry the state of an
    // earlier run.
    const bool drawn = root->ResetEvaluation() && root->Evaluate();
    qvRenderStateCache::RestoreMultisampleState();
    return drawn;
}

// The entry's header is the node's scene-entry part; its owner the node.
bool qvRenderEffectAddToSceneList(qvRenderEffect* root, bool atTail) {
    QV_GUARD_NULL(qvRenderGetLibrary(), root, false);
    return qvRenderGetSceneList().AddEntry(static_cast<qvRenderSceneEntry*>(root), root, atTail);
}

void qvRenderEffectRemoveFromSceneList(qvRenderEffect* root) {
    if (root) {
        qvRenderGetSceneList().RemoveEntry(static_cast<qvRenderSceneEntry*>(root));
    }
}

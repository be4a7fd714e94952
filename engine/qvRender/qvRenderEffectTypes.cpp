// Node construction: base links, the type's defaults, then its pass from the pool.

#include "qvRender/qvRenderEffectTypes.h"

#include <initializer_list>

#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderPassTypes.h"

namespace {

// P0, P1, ... in order.
void FloatDefaults(qvRenderEffect* node, std::initializer_list<float> values) {
    int32_t i = 0;
    // The bound drops values past the eight parameter words. Words the list doesn't reach keep the
    // zero of the base constructor: {0.0f, 0.32f} writes P0 and P1 and leaves P2 to P7 alone.
    for (auto value = values.begin(); value != values.end() && i < kRenderEffectParams; ++value) {
        node->params[i++].f = *value;
    }
}

template <class Pass>
qvRenderPass* TakePass(qvRenderEffect* node) {
    // Called from the body of the concrete node's constructor, so the link counts are already set
    // and virtual calls on the node reach its own class. The answer may be null, and Evaluate then
    // fails for the node.
    return qvRenderGetPassRegistry().CreatePass<Pass>(node);
}

}  // namespace

// With no inputs the node is a leaf: the loops of ResetEvaluation and Evaluate run zero times, and
// the recursion ends here.
qvRenderEffectSource::qvRenderEffectSource() : qvRenderEffect(0, 1) {
    pass = TakePass<qvRenderPassSource>(this);
}

qvRenderEffectBlurCross::qvRenderEffectBlurCross() {
    // The blur base has already set one input, one output and P0 to P2, so a plain blur adds
    // nothing but its pass.
    pass = TakePass<qvRenderPassBlurCross>(this);
}

qvRenderEffectBlurBox::qvRenderEffectBlurBox() {
    pass = TakePass<qvRenderPassBlurBox>(this);
}

qvRenderEffectBlur3x3::qvRenderEffectBlur3x3() {
    pass = TakePass<qvRenderPassBlur3x3>(this);
}

qvRenderEffectBlurOffset::qvRenderEffectBlurOffset() {
    // P3 is the first word after the three the blur base fills, so this default overwrites none of
    // them.
    params[3].f = 1.0f;
    pass = TakePass<qvRenderPassBlurOffset>(this);
}

qvRenderEffectBlurSep5::qvRenderEffectBlurSep5() {
    pass = TakePass<qvRenderPassBlurSep5>(this);
}

qvRenderEffectBlurSep7::qvRenderEffectBlurSep7() {
    // This node and the 9-tap one answer the same type; the pass class taken here and GetBlurKind
    // are what set them apart.
    pass = TakePass<qvRenderPassBlurSep7>(this);
}

qvRenderEffectBlurSep9::qvRenderEffectBlurSep9() {
    pass = TakePass<qvRenderPassBlurSep9>(this);
}

qvRenderEffectDualTexture::qvRenderEffectDualTexture() : qvRenderEffect(1, 1) {
    // The list stops after P3, which leaves P4 a null handle; a fifth float would put a number
    // where a handle is read.
    FloatDefaults(this, {0.5f, 0.5f, 0.1f, 0.0f});
    pass = TakePass<qvRenderPassDualTexture>(this);
}

qvRenderEffectTextureMix::qvRenderEffectTextureMix() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassTextureMix>(this);
}

qvRenderEffectTextureMix3::qvRenderEffectTextureMix3() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassTextureMix3>(this);
}

qvRenderEffectDepthOfField::qvRenderEffectDepthOfField() : qvRenderEffect(3, 1) {
    // P3 and P4, the near and far planes, stay 0 until the owner sets them. Each of the three
    // inputs needs a source, or the evaluation fails.
    FloatDefaults(this, {10.0f, 2.0f, 2.0f});
    pass = TakePass<qvRenderPassDepthOfField>(this);
}

qvRenderEffectDepthOfFieldAlt::qvRenderEffectDepthOfFieldAlt() : qvRenderEffect(3, 1) {
    FloatDefaults(this, {10.0f, 2.0f, 2.0f});
    pass = TakePass<qvRenderPassDepthOfFieldAlt>(this);
}

qvRenderEffectParams::qvRenderEffectParams() : qvRenderEffect(1, 1) {
    // Eight values fill the parameter words exactly, from P0 at 20 to P7 at 400; a ninth would be
    // dropped.
    FloatDefaults(this, {20.0f, 400.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 400.0f});
    pass = TakePass<qvRenderPassParams>(this);
}

qvRenderEffectCopy::qvRenderEffectCopy() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassCopy>(this);
}

qvRenderEffectCopyAlt::qvRenderEffectCopyAlt() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassCopyAlt>(this);
}

qvRenderEffectScalar::qvRenderEffectScalar() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassScalar>(this);
}

qvRenderEffectMix2::qvRenderEffectMix2() : qvRenderEffect(2, 1) {
    FloatDefaults(this, {0.0f, 0.32f});
    pass = TakePass<qvRenderPassMix2>(this);
}

qvRenderEffectMix2Alt::qvRenderEffectMix2Alt() : qvRenderEffect(2, 1) {
    FloatDefaults(this, {1.0f, 0.0f, 0.0f, 0.0f});
    pass = TakePass<qvRenderPassMix2Alt>(this);
}

// With no outputs, Connect refuses this node as a source for every output index, so it can only
// stand at the end of a graph.
qvRenderEffectScreenBlit::qvRenderEffectScreenBlit() : qvRenderEffect(1, 0) {
    // Integer parameters are written through the integer member. FloatDefaults would store the
    // bits of a float, and 1.0f read back as an integer is 1065353216.
    params[0].i = kBlendOff;
    params[1].i = 2;
    params[2].i = 1;
    pass = TakePass<qvRenderPassScreenBlit>(this);
}

qvRenderEffectVectorPass::qvRenderEffectVectorPass() : qvRenderEffect(1, 1) {
    FloatDefaults(this, {1.0f, 0.0f, 0.0f, 0.0f});
    pass = TakePass<qvRenderPassVectorPass>(this);
}

qvRenderEffectColourBalance::qvRenderEffectColourBalance() : qvRenderEffect(1, 1) {
    FloatDefaults(this, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    pass = TakePass<qvRenderPassColourBalance>(this);
}

qvRenderEffectCombine2::qvRenderEffectCombine2() : qvRenderEffect(2, 1) {
    pass = TakePass<qvRenderPassCombine2>(this);
}

qvRenderEffectStreaks::qvRenderEffectStreaks() : qvRenderEffect(1, 1) {
    // P0 stays null until the owner supplies the array of temporary targets.
    params[1].i = 3;
    pass = TakePass<qvRenderPassStreaks>(this);
}

qvRenderEffectBlit::qvRenderEffectBlit() : qvRenderEffect(1, 1) {
    // Unlike the screen blit, which starts with blending off, this node starts with an additive
    // operation and has an output that others can read.
    params[0].i = 1;
    params[1].i = 2;
    params[2].i = 1;
    pass = TakePass<qvRenderPassBlit>(this);
}

qvRenderEffectCombine3::qvRenderEffectCombine3() : qvRenderEffect(3, 1) {
    pass = TakePass<qvRenderPassCombine3>(this);
}

qvRenderEffectDown4Diagonal::qvRenderEffectDown4Diagonal() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassDown4Diagonal>(this);
}

qvRenderEffectDown16::qvRenderEffectDown16() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassDown16>(this);
}

qvRenderEffectLuminance::qvRenderEffectLuminance() : qvRenderEffect(2, 1) {
    // P0 to P3 are handles and stay null, and P7 is an integer, so the words are set one by one
    // with the member each is read through.
    params[4].f = 2.5f;
    params[5].f = 0.0f;
    params[6].f = 100000.0f;
    params[7].i = 1;
    pass = TakePass<qvRenderPassLuminance>(this);
}

// Four inputs use up the link array; one more would need a larger kRenderEffectMaxInputs.
qvRenderEffectToneMap::qvRenderEffectToneMap() : qvRenderEffect(4, 1) {
    FloatDefaults(this, {0.32f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    pass = TakePass<qvRenderPassToneMap>(this);
}

qvRenderEffectCross4Quarter::qvRenderEffectCross4Quarter() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassCross4Quarter>(this);
}

qvRenderEffectCross4Eighth::qvRenderEffectCross4Eighth() : qvRenderEffect(1, 1) {
    pass = TakePass<qvRenderPassCross4Eighth>(this);
}

// The single-draw passes: what each binds and writes beside its input on stage 0.

#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderPassLocal.h"
#include "qvRender/qvRenderPassTypes.h"
#include "qvRender/qvRenderTarget.h"

namespace {

float Width(const qvRenderTarget* image) { return static_cast<float>(qvRenderTarget::GetWidth(image)); }
float Height(const qvRenderTarget* image) { return static_cast<float>(qvRenderTarget::GetHeight(image)); }

}  // namespace

// The target belongs to whoever filled params[0]; the pass only borrows the pointer. A null there
// makes the pass fail instead of handing on an empty output.
bool qvRenderPassSource::Create() {
    outputs[0] = static_cast<qvRenderTarget*>(owner->params[0].p);
    return outputs[0] != nullptr;
}

// The target is read again every frame: the owner may swap it. With the owner's resolve flag, a target
// that draws into a surface of its own (a multisampled one) publishes its picture through its texture.
bool qvRenderPassSource::Render() {
    if (!Create()) {
        return false;
    }
    if (owner->flags & kRenderEffectFlagResolve) {
        outputs[0]->ResolveToTexture(0);
    }
    return true;
}

void qvRenderPassScalar::WriteConstants() {
    WritePixelConstant(kPassConstParam, qvMathVec(owner->params[0].f, 0.0f, 0.0f, 0.0f));
}

void qvRenderPassMix2::WriteConstants() {
    WritePixelConstant(kPassConstVectors, qvMathVec(owner->params[0].f, owner->params[1].f, 0.0f, 0.0f));
}

void qvRenderPassMix2::BindStages() {
    BindImage(0, InputImage(0));
    BindImage(1, InputImage(1));
}

void qvRenderPassMix2Alt::WriteConstants() {
    WritePixelConstant(kPassConstVectors, qvMathVec(owner->params[0].f, owner->params[1].f, 0.0f, 0.0f));
}

void qvRenderPassMix2Alt::BindStages() {
    BindImage(0, InputImage(0));
    BindImage(1, InputImage(1));
}

void qvRenderPassCombine2::BindStages() {
    BindImage(0, InputImage(0));
    BindImage(1, InputImage(1));
}

void qvRenderPassCombine3::BindStages() {
    for (int32_t stage = 0; stage < 3; ++stage) {
        BindImage(stage, InputImage(stage));
    }
}

bool qvRenderPassDualTexture::Render() {
    if (!Prepare()) {
        return false;
    }
    const bool inPlace = InputImage(0) == outputs[0] && !(owner->flags & kRenderEffectFlagResolve);
    // With nothing to resolve and params[2] at zero the draw is left out, whatever params[0] and
    // params[1] hold. The pass still reports success, and the target keeps the picture it already
    // has.
    if (inPlace && owner->params[2].f == 0.0f) {
        return true;
    }
    return RenderSingle();
}

void qvRenderPassDualTexture::WriteConstants() {
    const qvRenderEffectParam* p = owner->params;
    // The third component becomes a fraction of the destination's width: a params[2] of 4 on a
    // destination 1280 wide gives 0.003125.
    WritePixelConstant(kPassConstTriple, qvMathVec(p[0].f, p[1].f, p[2].f / DestinationWidth(), 0.0f));
}

void qvRenderPassDualTexture::BindStages() {
    BindImage(0, InputImage(0), true);
    // The second texture is optional: with a null params[4] this method does not touch stage 1.
    if (owner->params[4].p) {
        BindBitmap(1, PassTextureBitmap(static_cast<qvRenderTexture*>(owner->params[4].p)), true);
    }
}

void qvRenderPassTextureMix::BindStages() {
    BindImage(0, InputImage(0));
    // params[0] holds the bitmap itself here, while qvRenderPassDualTexture keeps a
    // qvRenderTexture in its parameter. Both casts compile, so the code that fills the parameters
    // must know which kind the pass expects.
    BindBitmap(1, static_cast<uint8_t*>(owner->params[0].p));
}

void qvRenderPassTextureMix3::WriteConstants() {
    // The scalar sits in params[2] because the first two parameters carry the bitmaps for stages 1
    // and 2.
    WritePixelConstant(kPassConstVectors, qvMathVec(owner->params[2].f, 0.0f, 0.0f, 0.0f));
}

void qvRenderPassTextureMix3::BindStages() {
    BindImage(0, InputImage(0));
    BindBitmap(1, static_cast<uint8_t*>(owner->params[0].p));
    BindBitmap(2, static_cast<uint8_t*>(owner->params[1].p));
}

void qvRenderPassDepthOfField::WriteConstants() {
    const qvRenderEffectParam* p = owner->params;
    qvMathVec nearRamp;
    qvMathVec farRamp;
    qvRenderDepthOfFieldRamps(p[0].f, p[1].f, p[2].f, p[3].f, p[4].f, &nearRamp, &farRamp);
    WritePixelConstant(kPassConstNearRamp, nearRamp);
    WritePixelConstant(kPassConstFarRamp, farRamp);
}

void qvRenderPassDepthOfField::BindStages() {
    for (int32_t stage = 0; stage < 3; ++stage) {
        BindImage(stage, InputImage(stage));
    }
}

void qvRenderPassVectorPass::WriteConstants() {
    const qvRenderEffectParam* p = owner->params;
    WritePixelConstant(kPassConstParam, qvMathVec(p[0].f, p[1].f, 0.0f, 0.0f));
    const qvMathVec second(p[2].f, p[3].f, 0.0f, 0.0f);
    // The second pair goes to the vertex shader, so it is written under that shader's key;
    // WritePixelConstant would not reach it.
    WriteConstant(GetVertexShaderKey(), kPassConstStep, &second, 1);
}

void qvRenderPassColourBalance::WriteConstants() {
    const qvRenderEffectParam* p = owner->params;
    // The second and third components are the offset and slope of a line that keeps 0.5 in place:
    // a params[4] of 1.2 gives -0.1 and 1.2, and 1.2 * 0.5 - 0.1 is 0.5 again. At 1 the offset is
    // 0 and the line changes nothing.
    WritePixelConstant(kPassConstParam, qvMathVec(p[0].f, 0.5f - 0.5f * p[4].f, p[4].f, 0.0f));
    qvMathVec pair[2];
    qvRenderColourBalancePair(p[1].f, p[2].f, p[3].f, pair);
    WriteConstant(GetPixelShaderKey(), kPassConstVectors, pair, 2);
}

void qvRenderPassDown4Diagonal::WriteConstants() {
    qvMathVec offsets[4];
    const qvRenderTarget* source = InputImage(0);
    // The offsets come from the size of the image being read, not of the one being drawn. The
    // array length and the count given to WriteConstant have to change together.
    qvRenderDiagonalOffsets(Width(source), Height(source), offsets);
    WriteConstant(GetPixelShaderKey(), kPassConstOffsets, offsets, 4);
}

void qvRenderPassCross4Quarter::WriteConstants() {
    qvMathVec offsets[4];
    const qvRenderTarget* source = InputImage(0);
    // The factor 0.25 is all that separates this method from the one of qvRenderPassCross4Eighth,
    // which passes 0.125.
    qvRenderCrossOffsets(0.25f, Width(source), Height(source), offsets);
    WriteConstant(GetPixelShaderKey(), kPassConstOffsets, offsets, 4);
}

void qvRenderPassCross4Eighth::WriteConstants() {
    qvMathVec offsets[4];
    const qvRenderTarget* source = InputImage(0);
    qvRenderCrossOffsets(0.125f, Width(source), Height(source), offsets);
    WriteConstant(GetPixelShaderKey(), kPassConstOffsets, offsets, 4);
}

void qvRenderPassDown16::WriteConstants() {
    qvMathVec offsets[16];
    const qvRenderTarget* source = InputImage(0);
    qvRenderDown16Offsets(Width(source), Height(source), offsets);
    WriteConstant(GetPixelShaderKey(), kPassConstOffsets, offsets, 16);
}

void qvRenderPassToneMap::WriteConstants() {
    float values[kRenderEffectParams];
    for (int32_t i = 0; i < kRenderEffectParams; ++i) {
        // The helper takes plain floats, so the float member of each parameter is copied out
        // first; the array has to hold all kRenderEffectParams of them.
        values[i] = owner->params[i].f;
    }
    qvMathVec vectors[4];
    qvRenderToneMapVectors(values, vectors);
    WriteConstant(GetPixelShaderKey(), kPassConstVectors, vectors, 4);
}

void qvRenderPassToneMap::BindStages() {
    BindImage(0, InputImage(0));
    BindImage(1, InputImage(1));
    BindImage(2, InputImage(2), true);
    BindImage(3, InputImage(3), true);
}

// The pass base: creation and release of its shaders, and the parts of a full-screen draw.

#include "qvRender/qvRenderPass.h"

#include "qvRender/qvRenderPassLocal.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderPassShaders.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"

// Only registers the pass. Shaders and outputs wait until the first Prepare.
qvRenderPass::qvRenderPass(qvRenderEffect* node) : owner(node) { qvRenderGetPassRegistry().Register(this); }

qvRenderPass::~qvRenderPass() {
    qvRenderGetPassRegistry().Unregister(this);
    PassReleaseShader(&vertexShader);
    PassReleaseShader(&pixelShader);
    prepared = 0;
}

bool qvRenderPass::Create() {
    // Only the targets the effect declares must exist; the copy below takes every slot, so
    // undeclared ones may be null.
    for (uint32_t i = 0; i < owner->outputCount; ++i) {
        if (!owner->outputTargets[i]) {
            return false;
        }
    }
    for (int32_t i = 0; i < kRenderEffectMaxOutputs; ++i) {
        outputs[i] = owner->outputTargets[i];
    }
    vertexShader = nullptr;
    pixelShader = nullptr;
    const uint64_t vertexKey = GetVertexShaderKey();
    const uint64_t pixelKey = GetPixelShaderKey();
    // A key of 0 means that the pass has no shader of that kind and is no failure. A key that
    // finds no shader is.
    if (vertexKey != 0 && !(vertexShader = PassFindShader(vertexKey))) {
        return false;
    }
    return pixelKey == 0 || (pixelShader = PassFindShader(pixelKey)) != nullptr;
}

void qvRenderPass::Release() {
    PassReleaseShader(&vertexShader);
    PassReleaseShader(&pixelShader);
    // Makes the next Prepare run Create again, which also picks up the owner's current output
    // targets.
    prepared = 0;
}

bool qvRenderPass::Prepare() {
    if (!prepared) {
        // A failure is not remembered, so each later call tries again.
        if (!Create()) {
            return false;
        }
        prepared = 1;
    }
    return true;
}

// Reads the outputs the source pass copied in its own Create, so that pass has to be prepared
// before this one asks for its image. An input without a source, or with an output index out of
// range, gives null.
qvRenderTarget* qvRenderPass::InputImage(int32_t input) const {
    const qvRenderPass* source = owner->GetInputPass(input);
    const int32_t output = owner->GetInputOutputIndex(input);
    if (!source || output < 0 || output >= kRenderEffectMaxOutputs) {
        return nullptr;
    }
    return source->outputs[output];
}

void qvRenderPass::BeginDraw(qvRenderTarget* destination, qvRenderShaderRecord* vertex, qvRenderShaderRecord* pixel) {
    destinationWidth = static_cast<float>(qvRenderTarget::GetWidth(destination));
    destinationHeight = static_cast<float>(qvRenderTarget::GetHeight(destination));
    qvRenderStateCache::BindOutputTarget(destination, static_cast<int32_t>(qvRenderTarget::GetWidth(destination)),
                                         static_cast<int32_t>(qvRenderTarget::GetHeight(destination)));
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    quad.SetShaders(vertex, pixel);
    quad.SetParam(destinationWidth, destinationHeight);
    // Starts the record of stages switched to linear filtering, which EndDraw uses to undo just
    // those.
    linearStages = 0;
}

void qvRenderPass::BindBitmap(int32_t stage, uint8_t* bitmap, bool linear) {
    qvRenderStateCache::SetTextureCached(stage, bitmap);
    // A null bitmap is still passed to the state cache but gets no filter. Stage 3 with linear
    // filtering sets bit 8 in linearStages.
    if (linear && bitmap) {
        qvRenderStateCache::SetSamplerFilterChecked(bitmap, stage, kGfxSampMinFilter, kGfxFilterLinear);
        qvRenderStateCache::SetSamplerFilterChecked(bitmap, stage, kGfxSampMagFilter, kGfxFilterLinear);
        linearStages |= static_cast<uint16_t>(1u << stage);
    }
}

void qvRenderPass::BindImage(int32_t stage, qvRenderTarget* image, bool linear) {
    BindBitmap(stage, PassTargetBitmap(image), linear);
}

void qvRenderPass::WriteConstant(uint64_t shaderKey, int32_t semantic, const qvMathVec* vectors,
                                 int32_t count) const {
    const qvRenderPassShader* shader = qvRenderPassShaderFind(shaderKey);
    const int32_t reg = qvRenderPassRegister(shader, semantic);
    GfxDevice* device = PassDevice();
    // Without a register for the semantic, or without a device, the constant is left out silently
    // and the draw goes on.
    if (reg < 0 || !device) {
        return;
    }
    // The shader record decides which register set is written, so one function serves both kinds.
    // The vectors must lie one after the other in memory, as only the address of the first is
    // passed.
    if (shader->vertex) {
        device->SetVertexShaderConstants(reg, &vectors[0].x, count);
    } else {
        device->SetPixelShaderConstants(reg, &vectors[0].x, count);
    }
}

void qvRenderPass::WritePixelConstant(int32_t semantic, const qvMathVec& vector) const {
    WriteConstant(GetPixelShaderKey(), semantic, &vector, 1);
}

bool qvRenderPass::DrawQuad() const {
    const int32_t channel = owner->channel;
    // A channel from 0 to 3 limits writing to that one channel, for example 2 gives the mask 4.
    // Any other value writes all channels.
    const bool masked = channel >= 0 && channel < 4;
    return qvRenderGetScreenQuad().DrawQuad(masked, masked ? 1u << channel : kPassChannelMaskAll);
}

void qvRenderPass::EndDraw(qvRenderTarget* destination) {
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        // Stages bound with linear filtering go back to point filtering, so the setting does not
        // leak into later draws.
        if (linearStages & (1u << stage)) {
            qvRenderStateCache::SetSamplerState(stage, kGfxSampMinFilter, kGfxFilterPoint);
            qvRenderStateCache::SetSamplerState(stage, kGfxSampMagFilter, kGfxFilterPoint);
        }
    }
    linearStages = 0;
    qvRenderGetScreenQuad().SetShaders(nullptr, nullptr);
    // Comes after the quad was drawn, so that the texture receives the finished picture.
    if ((owner->flags & kRenderEffectFlagResolve) && destination) {
        destination->ResolveToTexture(0);
    }
}

void qvRenderPass::BindStages() { BindImage(0, InputImage(0)); }

// The order matters: BeginDraw stores the destination's size and sets the shaders before the
// constants and stages are written. EndDraw runs even when the quad was not drawn, so filters and
// shaders are reset either way, and the result of the draw is kept for the caller.
bool qvRenderPass::RenderSingle() {
    if (!Prepare()) {
        return false;
    }
    qvRenderTarget* destination = outputs[0];
    BeginDraw(destination, vertexShader, pixelShader);
    WriteConstants();
    BindStages();
    const bool drawn = DrawQuad();
    EndDraw(destination);
    return drawn;
}

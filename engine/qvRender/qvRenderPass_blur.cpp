// The blur passes: one or two draws an iteration between the input, two temporaries and the output.

#include "qvRender/qvRenderPass.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderPassLocal.h"
#include "qvRender/qvRenderPassTypes.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"

// Runs a blur as a sequence of full-screen draws. RenderBlur takes the draw count and each draw's
// source and destination from the shared blur schedule, then calls virtual hooks for the filter,
// step and weights, so a blur variant changes its sampling without repeating the loop. The hooks
// write constants for the current draw and run between BeginDraw and DrawQuad.
constexpr int32_t kBlurTemporaries = 2;

// The cast is unchecked: the owner must be a qvRenderEffectBlur.
int32_t qvRenderPassBlur::BlurKind() const { return static_cast<const qvRenderEffectBlur*>(owner)->GetBlurKind(); }

uint32_t qvRenderPassBlur::GetSourceFilter() const { return kGfxFilterPoint; }

void qvRenderPassBlur::SetStepConstant(float width, float height, int32_t) {
    const qvMathVec step = qvRenderTexelStep(width, height);
    WriteConstant(GetVertexShaderKey(), kPassConstStep, &step, 1);
}

// The returned count decides how many vectors are uploaded: none at 0, the second only above 1.
void qvRenderPassBlur::SetWeightConstants(float, float, int32_t) {
    qvMathVec weights[2];
    const int32_t count = qvRenderBlurWeights(BlurKind(), owner->params[1].f, weights);
    if (count > 0) {
        WriteConstant(GetPixelShaderKey(), kPassConstWeights, &weights[0], 1);
    }
    if (count > 1) {
        WriteConstant(GetPixelShaderKey(), kPassConstWeight4, &weights[1], 1);
    }
}

void qvRenderPassBlurSep::SetStepConstant(float width, float height, int32_t direction) {
    const qvMathVec step = qvRenderDirectionStep(direction, width, height);
    WriteConstant(GetVertexShaderKey(), kPassConstStep, &step, 1);
}

uint32_t qvRenderPassBlurBox::GetSourceFilter() const { return kGfxFilterLinear; }

void qvRenderPassBlurBox::SetStepConstant(float width, float height, int32_t) {
    const qvMathVec step = qvRenderHalfTexelStep(width, height);
    WriteConstant(GetVertexShaderKey(), kPassConstStep, &step, 1);
}

void qvRenderPassBlurOffset::SetWeightConstants(float width, float height, int32_t) {
    // P3 is in source texels; dividing by the size gives texture coordinates, so 2 texels across a
    // width of 256 become 0.0078125.
    const float texels = owner->params[3].f;
    WritePixelConstant(kPassConstWeights, qvMathVec(texels / width, texels / height, 0.0f, 0.0f));
}

bool qvRenderPassBlur::RenderBlur(bool separable) {
    if (!Prepare()) {
        return false;
    }
    const int32_t iterations = owner->params[0].i;
    qvRenderTarget* const* temps = static_cast<qvRenderTarget* const*>(owner->params[2].p);
    const int32_t draws = qvRenderBlurDrawCount(separable, iterations);
    qvRenderTarget* input = InputImage(0);
    const bool linear = GetSourceFilter() == kGfxFilterLinear;
    for (int32_t draw = 0; draw < draws; ++draw) {
        const qvRenderPassStep step = qvRenderBlurStep(separable, iterations, draw);
        qvRenderTarget* source = PassImage(step.source, input, outputs[0], temps);
        qvRenderTarget* destination = PassImage(step.destination, input, outputs[0], temps);
        // Returning here precedes BeginDraw, so no EndDraw is owed; draws already made stay in
        // their targets.
        if (!source || !destination) {
            QV_LOG_ERR(qvRenderGetLibrary(),
                       "qvRenderPassBlur: draw %d of %d needs temporary target %d of P2 (kBlurTemporaries=%d)",
                       draw, draws, !source ? step.source : step.destination, kBlurTemporaries);
            return false;
        }
        // The size is the source's, since the taps step through the picture being read.
        const float width = static_cast<float>(qvRenderTarget::GetWidth(source));
        const float height = static_cast<float>(qvRenderTarget::GetHeight(source));
        BeginDraw(destination, vertexShader, pixelShader);
        // Separable draws alternate directions 0, 1, 0, 1; other blurs receive the running draw
        // number.
        SetStepConstant(width, height, separable ? draw % 2 : draw);
        SetWeightConstants(width, height, draw);
        BindImage(0, source, linear);
        // The result is kept so that EndDraw also runs after a failed draw.
        const bool drawn = DrawQuad();
        EndDraw(destination);
        if (!drawn) {
            return false;
        }
    }
    return true;
}

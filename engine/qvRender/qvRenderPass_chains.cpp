// The passes that draw more than once or elsewhere: the blits, the star streaks and the luminance chain.

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderPassLocal.h"
#include "qvRender/qvRenderPassTypes.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"

namespace {

float Width(const qvRenderTarget* image) { return static_cast<float>(qvRenderTarget::GetWidth(image)); }
float Height(const qvRenderTarget* image) { return static_cast<float>(qvRenderTarget::GetHeight(image)); }

constexpr int32_t kLuminanceTargets = 4;  // P0 to P3, the reduction chain

// Whether a whole copy of a picture of format `from` stores in the target `to` what a draw of it stores:
// the same format, or a four-channel floating-point picture onto the back buffer (the HDR picture's
// compose) in eight bits a channel, which the copy converts as a draw's output is converted (clamped to
// 0..1, rounded to the nearest step).
bool CopyKeepsTheDrawnPixels(int32_t from, const qvRenderTarget* to) {
    if (from == qvRenderTarget::GetFormat(to)) {
        return true;
    }
    if (to != qvRenderGetDefaultTarget()) {
        return false;
    }
    const GfxFormat source = qvRenderFormatToDevice(from);
    const GfxFormat destination = qvRenderFormatToDevice(qvRenderTarget::GetFormat(to));
    return (source == kGfxFormatA16B16G16R16F || source == kGfxFormatA32B32G32R32F) &&
           (destination == kGfxFormatA8R8G8B8 || destination == kGfxFormatX8R8G8B8);
}

// Whether a draw into `destination` whose taps step through `source` by whole texels reads texel centres
// only: the two have one size. Linear filtering reads there what point filtering reads, the texel itself;
// the software rasteriser pays a filtered read about twice a point one.
bool TapsLandOnTexels(const qvRenderTarget* source, const qvRenderTarget* destination) {
    return qvRenderTarget::GetWidth(source) == qvRenderTarget::GetWidth(destination) &&
           qvRenderTarget::GetHeight(source) == qvRenderTarget::GetHeight(destination);
}

}  // namespace

bool qvRenderPassScreenBlit::DrawBlended(qvRenderTarget* destination) {
    BeginDraw(destination, vertexShader, pixelShader);
    qvRenderQuadState blend;
    qvRenderScreenQuad::InitState(&blend);
    blend.SetBlend(static_cast<uint8_t>(owner->params[0].i), static_cast<uint8_t>(owner->params[1].i),
                   static_cast<uint8_t>(owner->params[2].i));
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    quad.SetState(&blend);
    BindImage(0, InputImage(0), owner->GetType() == QV_EFFECT_BLIT);
    const bool drawn = DrawQuad();
    quad.SetState(nullptr);
    EndDraw(destination);
    return drawn;
}

// The target bound when the evaluation began; the back buffer's when none was recorded.
bool qvRenderPassScreenBlit::Render() {
    if (!Prepare()) {
        return false;
    }
    qvRenderTarget* destination =
        static_cast<qvRenderTarget*>(const_cast<void*>(qvRenderStateCache::SavedPostTarget(0)));
    return DrawBlended(destination ? destination : qvRenderGetDefaultTarget());
}

bool qvRenderPassBlit::CopyWhole(qvRenderTarget* destination) {
    const qvRenderTarget* input = InputImage(0);
    const uint8_t* bitmap = PassTargetBitmap(input);
    const int32_t channel = owner->channel;
    GfxDevice* device = PassDevice();
    if (!device || !bitmap || !destination || destination->colour.id == 0 ||
        owner->params[0].i != kQuadBlendOff || (channel >= 0 && channel < 4) ||
        qvRenderTarget::GetWidth(input) != qvRenderTarget::GetWidth(destination) ||
        qvRenderTarget::GetHeight(input) != qvRenderTarget::GetHeight(destination) ||
        !CopyKeepsTheDrawnPixels(qvRenderTarget::GetFormat(input), destination)) {
        return false;
    }
    GfxSurface level;
    if (device->GetTextureSurface(qvRenderBitmap::DeviceTexture(bitmap), 0, &level) != kGfxOk) {
        return false;
    }
    // A copy onto itself is left to the draw, which reads what it writes as it always did.
    const bool copied = level.id != destination->colour.id && device->StretchRect(level, destination->colour) == kGfxOk;
    device->ReleaseSurface(level);
    if (!copied) {
        return false;
    }
    if (owner->flags & kRenderEffectFlagResolve) {
        destination->ResolveToTexture(0);
    }
    return true;
}

bool qvRenderPassBlit::Render() { return Prepare() && (CopyWhole(outputs[0]) || DrawBlended(outputs[0])); }

bool qvRenderPassStreaks::Render() {
    if (!Prepare()) {
        return false;
    }
    qvRender& library = qvRenderGetLibrary();
    qvRenderTarget* const* temps = static_cast<qvRenderTarget* const*>(owner->params[0].p);
    const int32_t passes = owner->params[1].i;
    QV_GUARD_RET(library, passes >= 1 && passes <= kStreakMaxPasses, false,
                 "qvRenderPassStreaks: %d passes a streak outside 1..kStreakMaxPasses=%d", passes, kStreakMaxPasses);
    for (int32_t i = 0; i < kStreakTargets; ++i) {
        QV_GUARD_RET(library, temps && temps[i], false,
                     "qvRenderPassStreaks: temporary target %d of kStreakTargets=%d is missing", i, kStreakTargets);
    }
    qvRenderShaderRecord* combine = PassFindShader(kCombineKey);
    if (!combine) {
        return false;
    }
    qvRenderTarget* input = InputImage(0);
    for (int32_t direction = 0; direction < kStreakDirections; ++direction) {
        for (int32_t pass = 0; pass < passes; ++pass) {
            const qvRenderPassStep step = qvRenderStreakPassStep(passes, direction, pass);
            qvRenderTarget* source = PassImage(step.source, input, outputs[0], temps);
            qvRenderTarget* destination = PassImage(step.destination, input, outputs[0], temps);
            BeginDraw(destination, vertexShader, pixelShader);
            const qvMathVec stepVector = qvRenderStreakStep(direction, pass, Width(source), Height(source));
            WriteConstant(GetVertexShaderKey(), kPassConstStep, &stepVector, 1);
            qvMathVec tints[kStreakSamples];
            qvRenderStreakTints(pass, tints);
            WriteConstant(GetPixelShaderKey(), kPassConstVectors, tints, kStreakSamples);
            BindImage(0, source, !TapsLandOnTexels(source, destination));
            const bool drawn = DrawQuad();
            EndDraw(destination);
            if (!drawn) {
                return false;
            }
        }
    }
    BeginDraw(outputs[0], nullptr, combine);
    for (int32_t i = 0; i < kStreakDirections; ++i) {
        BindImage(i, temps[i], !TapsLandOnTexels(temps[i], outputs[0]));
    }
    const bool drawn = DrawQuad();
    EndDraw(outputs[0]);
    return drawn;
}

qvRenderPassLuminance::~qvRenderPassLuminance() {
    for (qvRenderShaderRecord*& shader : stageShaders) {
        PassReleaseShader(&shader);
    }
}

bool qvRenderPassLuminance::Create() {
    if (!qvRenderPass::Create()) {
        return false;
    }
    for (int32_t i = 0; i < kShaders; ++i) {
        stageShaders[i] = PassFindShader(kKeys[i]);
        if (!stageShaders[i]) {
            return false;
        }
    }
    return true;
}

void qvRenderPassLuminance::Release() {
    qvRenderPass::Release();
    for (qvRenderShaderRecord*& shader : stageShaders) {
        PassReleaseShader(&shader);
    }
}

// One draw of the chain: `source` sampled with 9 or 16 offsets of its size into `destination`.
bool qvRenderPassLuminance::Reduce(qvRenderTarget* source, qvRenderTarget* destination, int32_t shader,
                                   bool sixteenTaps, const qvMathVec* vectors) {
    BeginDraw(destination, nullptr, stageShaders[shader]);
    qvMathVec offsets[16];
    if (sixteenTaps) {
        qvRenderDown16Offsets(Width(source), Height(source), offsets);
    } else {
        qvRenderLuminance9Offsets(Width(source), Height(source), offsets);
    }
    WriteConstant(kKeys[shader], kPassConstOffsets, offsets, sixteenTaps ? 16 : 9);
    if (vectors) {
        WriteConstant(kKeys[shader], kPassConstVectors, vectors, 1);
    }
    BindImage(0, source, !sixteenTaps);
    const bool drawn = DrawQuad();
    EndDraw(destination);
    return drawn;
}

bool qvRenderPassLuminance::Render() {
    if (!Prepare()) {
        return false;
    }
    const qvRenderEffectParam* p = owner->params;
    qvRenderTarget* chain[kLuminanceTargets];
    for (int32_t i = 0; i < kLuminanceTargets; ++i) {
        chain[i] = static_cast<qvRenderTarget*>(p[i].p);
    }
    const bool adapt = (p[7].i & 0xFF) != 0;
    qvRenderTarget* measured = adapt ? chain[3] : outputs[0];
    for (int32_t i = 0; i < kLuminanceTargets - 1; ++i) {
        QV_GUARD_RET(qvRenderGetLibrary(), chain[i] != nullptr, false,
                     "qvRenderPassLuminance: reduction target P%d is missing", i);
    }
    QV_GUARD_RET(qvRenderGetLibrary(), measured != nullptr, false,
                 "qvRenderPassLuminance: the adaptation target P3 is missing");
    const qvMathVec range(p[5].f, p[6].f, 0.0f, 0.0f);
    if (!Reduce(InputImage(0), chain[0], 0, false, nullptr) || !Reduce(chain[0], chain[1], 1, true, nullptr) ||
        !Reduce(chain[1], chain[2], 1, true, nullptr) || !Reduce(chain[2], measured, 2, true, &range)) {
        return false;
    }
    if (!adapt) {
        return true;
    }
    BeginDraw(outputs[0], nullptr, stageShaders[3]);
    const qvMathVec rates(p[4].f, p[5].f, p[6].f, 0.0f);
    WriteConstant(kKeys[3], kPassConstVectors, &rates, 1);
    BindImage(0, InputImage(1));
    BindImage(1, measured);
    const bool drawn = DrawQuad();
    EndDraw(outputs[0]);
    return drawn;
}

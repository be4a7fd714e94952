#include "qvRender/qvRenderScreenQuad.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderShader.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Clip-space corners of the strip.
constexpr float kCorners[kQuadCorners][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
constexpr uint32_t kColourWriteAll = 0xF;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kFillSolid = 3;

}  // namespace

// Texture coordinates run from the top-left corner of the target, rows top first.
const char kQuadVertexSource[] = R"(
layout(location = 0) in vec2 position;
out vec2 uv;
void main() {
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = gfxClip(vec4(position, 0.0, 1.0));
}
)";

const char kQuadPixelSource[] = R"(
in vec2 uv;
uniform sampler2D s0;
void main() { gfxWrite(texture(s0, uv)); }
)";

qvRenderScreenQuad& qvRenderGetScreenQuad() {
    static qvRenderScreenQuad quad;
    return quad;
}

bool qvRenderScreenQuad::Create() {
    GfxDevice* device = qvRenderGetRenderer().device;
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, device != nullptr, false, "qvRenderScreenQuad::Create without a device");
    const GfxVertexElement element{0, 0, kGfxDeclFloat2, kGfxUsagePosition, 0};
    GfxResult result = device->CreateVertexBuffer(sizeof kCorners, 0, &vertexBuffer);
    if (result == kGfxOk) {
        result = device->UpdateBuffer(vertexBuffer, 0, kCorners, sizeof kCorners);
    }
    if (result == kGfxOk) {
        result = device->CreateVertexDeclaration(&element, 1, &declaration);
    }
    if (result == kGfxOk) {
        result = device->CreateVertexShader(kQuadVertexSource, sizeof kQuadVertexSource - 1, &defaultVertex);
    }
    if (result == kGfxOk) {
        result = device->CreatePixelShader(kQuadPixelSource, sizeof kQuadPixelSource - 1, &defaultPixel);
    }
    QV_GUARD_RET(library, result == kGfxOk, false, "qvRenderScreenQuad::Create failed (%d): %s",
                 static_cast<int>(result), GfxLastError());
    SetShaders(nullptr, nullptr);
    SetState(nullptr);
    return true;
}

void qvRenderScreenQuad::Release() {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (device) {
        if (defaultVertex.id) {
            device->ReleaseShader(defaultVertex);
        }
        if (defaultPixel.id) {
            device->ReleaseShader(defaultPixel);
        }
        if (declaration.id) {
            device->ReleaseVertexDeclaration(declaration);
        }
        if (vertexBuffer.id) {
            device->ReleaseBuffer(vertexBuffer);
        }
    }
    defaultVertex = GfxShader{};
    defaultPixel = GfxShader{};
    declaration = GfxVertexDecl{};
    vertexBuffer = GfxBuffer{};
    vertex = nullptr;
    pixel = nullptr;
}

void qvRenderScreenQuad::SetShaders(qvRenderShaderRecord* vertexRecord, qvRenderShaderRecord* pixelRecord) {
    vertex = vertexRecord;
    pixel = pixelRecord;
}

void qvRenderScreenQuad::InitState(qvRenderQuadState* target) { *target = qvRenderQuadState{}; }

void qvRenderScreenQuad::SetState(const qvRenderQuadState* wanted) { state = wanted ? *wanted : qvRenderQuadState{}; }

void qvRenderScreenQuad::SetParam(float x, float y) {
    param = qvMathVec(x, y, 0.0f, 0.0f);
    if (constants) {
        std::memcpy(constants, &param.x, sizeof(float) * 4);
    }
}

bool qvRenderScreenQuad::BuildMaterial() {
    if (material.Valid()) {
        return true;
    }
    constexpr uint32_t kParameters = 2;
    constexpr uint32_t kConstantBytes = 16;
    const qvRenderModel m = qvRenderMaterialBuild(materialMemory, sizeof materialMemory, KeyLow(kRenderFamilyDefault),
                                                  KeyHigh(kRenderFamilyDefault), 0, kParameters,
                                                  kParameters * kConstantBytes, 0);
    const qvRenderObject block = m.Valid() ? m.GetObject(0) : qvRenderObject{};
    if (!block.Valid()) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderScreenQuad: the generated material cannot be built");
        return false;
    }
    const int32_t ids[kParameters] = {kQuadParamId, kQuadEffectParamId};
    for (uint32_t i = 0; i < kParameters; ++i) {
        uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
        qvSysWriteLE32(entry, static_cast<uint32_t>(ids[i]));
        qvSysWriteLE32(entry + kParameterTarget, 1);  // the vertex shader
    }
    material = m;
    constants = reinterpret_cast<float*>(block.ParameterData(0));
    return constants != nullptr;
}

bool qvRenderScreenQuad::BindShaders() {
    const bool vertexBound =
        vertex ? vertex->Bind() : qvRenderStateCache::SetVertexShaderCached(defaultVertex);
    const bool pixelBound = pixel ? pixel->Bind() : qvRenderStateCache::SetPixelShaderCached(defaultPixel);
    return vertexBound && pixelBound;
}

void qvRenderScreenQuad::ApplyState(uint32_t colourMask, uint32_t stencilMask) {
    qvRenderStateCache::SetRenderStateCached(kGfxStateZEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateZWriteEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, kCullNone);
    qvRenderStateCache::SetRenderStateCached(kGfxStateFillMode, kFillSolid);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaTestEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateStencilEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateScissorTestEnable, 0);
    if (state.blendOp == kQuadBlendOff) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
    } else {
        // Operations 0 and 1 both add.
        qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 1);
        qvRenderStateCache::SetRenderStateCached(kGfxStateBlendOp, state.blendOp == 0 ? 1u : state.blendOp);
        qvRenderStateCache::SetRenderStateCached(kGfxStateSrcBlend, state.srcBlend);
        qvRenderStateCache::SetRenderStateCached(kGfxStateDestBlend, state.destBlend);
        qvRenderStateCache::SetRenderStateCached(kGfxStateSeparateAlphaBlend, 0);
    }
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, colourMask);
    if (stencilMask != kRenderQuadNoStencil) {
        // Stencil operations keep, function equal: only pixels holding every bit of the mask.
        constexpr uint32_t kKeep = 0;
        constexpr uint32_t kEqual = 2;
        qvRenderSetStencil(1, kKeep, kKeep, kKeep, kEqual, kRenderQuadNoStencil, stencilMask, 0, kKeep, kKeep, kKeep,
                           kEqual);
    }
}

bool qvRenderScreenQuad::DrawQuad(bool masked, uint32_t mask) {
    return DrawMasked(masked ? (mask & kColourWriteAll) : kColourWriteAll, kRenderQuadNoStencil);
}

bool qvRenderScreenQuad::Draw(bool clearTarget, bool clearDepth, bool clearStencil, uint32_t stencilMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device || !IsCreated()) {
        return false;
    }
    qvRenderPassState& pass = qvRenderCurrentPass();
    const uint32_t passFlags = pass.flags;
    pass.flags &= ~kRenderPassNoBlend;
    // The quad's state first: the clear then writes every channel, without the scissor a previous
    // draw left (a clear obeys the colour mask and the scissor).
    ApplyState(kColourWriteAll, stencilMask);
    const uint32_t clears = (clearTarget ? kGfxClearTarget : 0u) | (clearDepth ? kGfxClearDepth : 0u) |
                            (clearStencil ? kGfxClearStencil : 0u);
    if (clears) {
        device->Clear(clears, 0, 1.0f, 0);
    }
    const bool drawn = Submit(kColourWriteAll);
    pass.flags = passFlags;
    return drawn;
}

bool qvRenderScreenQuad::DrawMasked(uint32_t colourMask, uint32_t stencilMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device || !IsCreated()) {
        return false;
    }
    ApplyState(colourMask, stencilMask);
    return Submit(colourMask);
}

bool qvRenderScreenQuad::Submit(uint32_t colourMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!BindShaders()) {
        return false;
    }
    device->SetVertexShaderConstants(kQuadParamRegister, &param.x, 1);
    if (BuildMaterial() && qvRenderCurrentConstantMaps()) {
        qvRenderBindParameterBlock(material.GetObject(0), material);
    }
    qvRenderStateCache::SetVertexDeclarationCached(declaration);
    qvRenderStateCache::SetStreamSourceCached(0, vertexBuffer, 0, kQuadVertexStride);
    const bool drawn = device->DrawPrimitive(kGfxTriangleStrip, 0, 2) == kGfxOk;
    if (colourMask != kColourWriteAll) {
        // Whoever draws next expects every channel.
        qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, kColourWriteAll);
    }
    return drawn;
}

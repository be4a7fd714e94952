/*
 * Draws a full-screen quad whose settings live in the body of a generated material, so callers
 * shape the next draw by writing into that body. Create makes the vertex buffer first, then the
 * material, then the quad's own shaders; SetShaders and SetState do nothing until the material
 * exists. A draw then goes through the stencil test, the fixed-function state, the clear if one is
 * asked, the shaders, the constants and the strip, in that order. The render state cache and the
 * current pass are shared with other drawing code, so ApplyState puts the pass flags back and
 * Submit reopens the colour mask after the strip.
 */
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
// One bit for each of the four colour channels.
constexpr uint32_t kColourWriteAll = 0xF;
constexpr uint32_t kTexturedStride = 16;  // the second declaration: position, then texture coordinate 0

// The fixed-function fields of a state record, by offset: a material body's.
constexpr uint32_t kStateFields[] = {
    kMaterialDepthMode, kMaterialDepthWrite, kMaterialCull, kMaterialFill, kMaterialAlphaTest,
    kMaterialAlphaRef, kMaterialSrcBlend, kMaterialDestBlend, kMaterialBlendOp, kMaterialStencilMode};
constexpr uint32_t kStencilFieldsFirst = kMaterialStencilOps;     // operations, reference, masks, ccw
constexpr uint32_t kStencilFieldsEnd = kMaterialCcwStencilOps + 4;
// The last stencil field ends exactly where the record does, so the block copy below cannot run
// past a qvRenderQuadState.
static_assert(kStencilFieldsEnd == kQuadStateBytes);

// Works in both directions, record to material and material to record, because the offsets are the
// same in both. Bytes outside the listed fields and the stencil range keep their value in the
// destination, which is how the material's colour-write mask survives a SetState with a record.
void CopyStateFields(uint8_t* to, const uint8_t* from) {
    for (const uint32_t field : kStateFields) {
        to[field] = from[field];
    }
    std::memcpy(to + kStencilFieldsFirst, from + kStencilFieldsFirst, kStencilFieldsEnd - kStencilFieldsFirst);
}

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

// Samples with the uv the vertex shader derives: corner (-1, 1) gives (0, 0) and corner (1, -1)
// gives (1, 1).
const char kQuadPixelSource[] = R"(
in vec2 uv;
uniform sampler2D s0;
void main() { gfxWrite(texture(s0, uv)); }
)";

// The quad is constructed at the first call and owns no device object until Create runs.
qvRenderScreenQuad& qvRenderGetScreenQuad() {
    static qvRenderScreenQuad quad;
    return quad;
}

// Changes these three bytes only. The record reaches the material when it is passed to SetState.
void qvRenderQuadState::SetBlend(uint8_t operation, uint8_t source, uint8_t destination) {
    record[kMaterialBlendOp] = operation;
    record[kMaterialSrcBlend] = source;
    record[kMaterialDestBlend] = destination;
}

bool qvRenderScreenQuad::Create() {
    GfxDevice* device = qvRenderGetRenderer().device;
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, device != nullptr, false, "qvRenderScreenQuad::Create without a device");
    const GfxVertexElement element{0, 0, kGfxDeclFloat2, kGfxUsagePosition, 0};
    const GfxVertexElement textured[] = {{0, 0, kGfxDeclFloat2, kGfxUsagePosition, 0},
                                         {0, 8, kGfxDeclFloat2, kGfxUsageTexCoord, 0}};
    // Two floats of position fill bytes 0 to 7 and two of texture coordinate bytes 8 to 15, hence
    // a stride of 16.
    static_assert(sizeof textured == 2 * sizeof(GfxVertexElement) && kTexturedStride == 16);
    // Each step runs only if the one before succeeded, so the single check below reports the first
    // failure of the three.
    GfxResult result = device->CreateVertexBuffer(sizeof kCorners, 0, &vertexBuffer);
    if (result == kGfxOk) {
        result = device->UpdateBuffer(vertexBuffer, 0, kCorners, sizeof kCorners);
    }
    if (result == kGfxOk) {
        result = device->CreateVertexDeclaration(&element, 1, &declaration);
    }
    QV_GUARD_RET(library, result == kGfxOk, false, "qvRenderScreenQuad::Create failed (%d): %s",
                 static_cast<int>(result), GfxLastError());
    if (!BuildMaterial()) {
        return false;
    }
    // Needs the material, so it follows BuildMaterial; SetState would return without effect before
    // it.
    SetState(nullptr);
    result = device->CreateVertexDeclaration(textured, 2, &texturedDeclaration);
    if (result == kGfxOk) {
        // The size leaves out the literal's terminating zero, which is not part of the source.
        result = device->CreateVertexShader(kQuadVertexSource, sizeof kQuadVertexSource - 1, &defaultVertex);
    }
    if (result == kGfxOk) {
        result = device->CreatePixelShader(kQuadPixelSource, sizeof kQuadPixelSource - 1, &defaultPixel);
    }
    QV_GUARD_RET(library, result == kGfxOk, false, "qvRenderScreenQuad::Create failed (%d): %s",
                 static_cast<int>(result), GfxLastError());
    return true;
}

// The model, the constant pointer and the default records all come from the loaded material, so
// they are dropped before the bank is unloaded. Works after a Create that stopped halfway too,
// since only handles with a nonzero id are given back.
void qvRenderScreenQuad::Release() {
    material = qvRenderModel{};
    constants = nullptr;
    defaultVertexRecord = nullptr;
    defaultPixelRecord = nullptr;
    if (materialResource.Root()) {
        materialResource.Unload();
        materialResource.Detach();
    }
    GfxDevice* device = qvRenderGetRenderer().device;
    if (device) {
        if (texturedDeclaration.id) {
            device->ReleaseVertexDeclaration(texturedDeclaration);
        }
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
    // Cleared even without a device, so IsCreated turns false and a second Release finds nothing
    // to give back.
    texturedDeclaration = GfxVertexDecl{};
    defaultVertex = GfxShader{};
    defaultPixel = GfxShader{};
    declaration = GfxVertexDecl{};
    vertexBuffer = GfxBuffer{};
}

// Records are stored as registry handles in little-endian words, not as pointers. A null argument
// writes the default record's handle, which BindShaders later recognises as a request for the
// quad's own shader. The choice lasts until the next SetShaders or Release.
void qvRenderScreenQuad::SetShaders(qvRenderShaderRecord* vertexRecord, qvRenderShaderRecord* pixelRecord) {
    if (!material.Valid()) {
        return;
    }
    const qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    qvSysWriteLE32(material.body + kMaterialVertexShaders,
                   registry.HandleOf(vertexRecord ? vertexRecord : defaultVertexRecord));
    qvSysWriteLE32(material.body + kMaterialPixelShaders,
                   registry.HandleOf(pixelRecord ? pixelRecord : defaultPixelRecord));
}

qvRenderShaderRecord* qvRenderScreenQuad::VertexRecord() const {
    return material.Valid()
               ? qvRenderGetShaderRegistry().RecordFromHandle(qvSysReadLE32(material.body + kMaterialVertexShaders))
               : nullptr;
}

qvRenderShaderRecord* qvRenderScreenQuad::PixelRecord() const {
    return material.Valid()
               ? qvRenderGetShaderRegistry().RecordFromHandle(qvSysReadLE32(material.body + kMaterialPixelShaders))
               : nullptr;
}

// The record is zeroed first so that no byte is left from its earlier use, whatever the defaults
// write.
void qvRenderScreenQuad::InitState(qvRenderQuadState* target) {
    *target = qvRenderQuadState{};
    qvRenderMaterialStateDefaults(target->record);
}

void qvRenderScreenQuad::SetState(const qvRenderQuadState* wanted) {
    if (!material.Valid()) {
        return;
    }
    if (wanted) {
        CopyStateFields(material.body, wanted->record);
    } else {
        qvRenderMaterialStateDefaults(material.body);
    }
}

// Starts from the defaults because CopyStateFields leaves some bytes alone. The result can be
// handed back to SetState to restore the fixed-function state after a temporary change.
qvRenderQuadState qvRenderScreenQuad::GetState() const {
    qvRenderQuadState state;
    InitState(&state);
    if (material.Valid()) {
        CopyStateFields(state.record, material.body);
    }
    return state;
}

// Kept in two places: Submit uploads param straight to its register, while the material's constant
// data serves the parameter block. Without a material only param is set, and BuildMaterial copies
// it across later.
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
    // Rounded up to a multiple of 16: a size of 770 would become 785 & ~15 = 784. The check
    // against materialMemory comes before the build writes anything there.
    const uint32_t needed = (qvRenderMaterialGetSize(kParameters, kParameters * kConstantBytes) + 15u) & ~15u;
    QV_GUARD_RET(qvRenderGetLibrary(), needed <= sizeof materialMemory, false,
                 "qvRenderScreenQuad: the generated material needs %u bytes, it has %u", needed,
                 static_cast<uint32_t>(sizeof materialMemory));
    const qvRenderModel built = qvRenderMaterialBuild(materialMemory, sizeof materialMemory, KeyLow(kRenderFamilyDefault),
                                                      KeyHigh(kRenderFamilyDefault), 0, kParameters,
                                                      kParameters * kConstantBytes, 0);
    const qvRenderObject block = built.Valid() ? built.GetObject(0) : qvRenderObject{};
    if (!block.Valid()) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderScreenQuad: the generated material cannot be built");
        return false;
    }
    // The order of the ids fixes the order of the constants: the quad's size is parameter 0, the
    // one whose data pointer is taken below.
    const int32_t ids[kParameters] = {kQuadParamId, kQuadEffectParamId};
    for (uint32_t i = 0; i < kParameters; ++i) {
        uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
        qvSysWriteLE32(entry, static_cast<uint32_t>(ids[i]));
        qvSysWriteLE32(entry + kParameterSize, kConstantBytes);
        qvSysWriteLE32(entry + kParameterTarget, 1);  // the vertex shader
    }
    // The entries are filled in before this point because the image is loaded with them in it.
    // From here on the loaded model is used rather than the built one.
    if (!qvRenderResource::Load2DM(materialResource, built.space.image.base, built.space.image.size)) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderScreenQuad: the generated material image is refused");
        return false;
    }
    const qvRenderModel loaded = qvRenderModel::FromBank(materialResource, built.body);
    const qvRenderObject loadedBlock = loaded.Valid() ? loaded.GetObject(0) : qvRenderObject{};
    float* data = loadedBlock.Valid() ? reinterpret_cast<float*>(loadedBlock.ParameterData(0)) : nullptr;
    if (!data) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderScreenQuad: the loaded material has no constant data");
        // The bank is already loaded here, so it is undone before returning; otherwise a later
        // BuildMaterial would load into a bank still in use.
        materialResource.Unload();
        materialResource.Detach();
        return false;
    }
    material = loaded;
    constants = data;
    // VertexRecord and PixelRecord read through material, so it must be assigned first. Slot 0
    // still holds what loading resolved; after a SetShaders call it could hold a caller's record
    // instead.
    defaultVertexRecord = VertexRecord();
    defaultPixelRecord = PixelRecord();
    // Brings in a size given to SetParam before the material existed.
    std::memcpy(constants, &param.x, sizeof(float) * 4);
    return true;
}

// Each stage is chosen on its own, so a caller's pixel shader can run with the quad's vertex
// shader. Both binds are done before the results are combined: a failed vertex bind does not skip
// the pixel one.
bool qvRenderScreenQuad::BindShaders() {
    // Slot 0 holding the records the material resolved to stands for the quad's own pair.
    qvRenderShaderRecord* const vertex = VertexRecord();
    qvRenderShaderRecord* const pixel = PixelRecord();
    const bool vertexBound = vertex && vertex != defaultVertexRecord
                                 ? vertex->Bind()
                                 : qvRenderStateCache::SetVertexShaderCached(defaultVertex);
    const bool pixelBound = pixel && pixel != defaultPixelRecord ? pixel->Bind()
                                                                 : qvRenderStateCache::SetPixelShaderCached(defaultPixel);
    return vertexBound && pixelBound;
}

// Writes to the material without checking it, so callers test Valid first.
void qvRenderScreenQuad::SetStencilMask(uint32_t stencilMask) {
    if (stencilMask == kRenderQuadNoStencil) {
        material.body[kMaterialStencilMode] = 0;
        return;
    }
    // The reference has every bit set and the mask selects the ones compared. With mask 0x04 the
    // test is (stencil & 0x04) == 0x04: a stencil of 0x06 passes and 0x03 fails.
    qvRenderStencilBytes test;
    test.function = kMaterialStencilEqual;
    test.reference = kRenderQuadNoStencil;
    test.readMask = stencilMask;
    qvRenderMaterialSetStencil(material.body, test);
}

void qvRenderScreenQuad::ApplyState(uint32_t colourMask) {
    // The pass's no-blending flag stands aside meanwhile: the quad's own blending applies. Whatever
    // scissor or separate alpha blending a previous draw left does not.
    qvRenderPassState& pass = qvRenderCurrentPass();
    // The whole flag word is saved, then put back once ApplyStates has read it, so the rest of the
    // pass still sees its no-blending flag.
    const uint32_t passFlags = pass.flags;
    pass.flags &= ~kRenderPassNoBlend;
    qvRenderMaterial::ApplyStates(material);
    pass.flags = passFlags;
    // Set after ApplyStates so that these three values have the last word.
    qvRenderStateCache::SetRenderStateCached(kGfxStateScissorTestEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateSeparateAlphaBlend, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, colourMask);
}

// Bits above the four channels are dropped, so 0x13 becomes 0x3; when not masked, mask is ignored.
// The stencil test is off for these draws.
bool qvRenderScreenQuad::DrawQuad(bool masked, uint32_t mask) {
    return DrawMasked(masked ? (mask & kColourWriteAll) : kColourWriteAll, kRenderQuadNoStencil);
}

bool qvRenderScreenQuad::Draw(bool clearTarget, bool clearDepth, bool clearStencil, uint32_t stencilMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device || !IsCreated() || !material.Valid()) {
        return false;
    }
    SetStencilMask(stencilMask);
    // The quad's state first: the clear then writes every channel, without the scissor a previous
    // draw left (a clear obeys the colour mask and the scissor).
    ApplyState(kColourWriteAll);
    const uint32_t clears = (clearTarget ? kGfxClearTarget : 0u) | (clearDepth ? kGfxClearDepth : 0u) |
                            (clearStencil ? kGfxClearStencil : 0u);
    // The clear precedes the strip, so the stencil test sees the cleared buffer: with clearStencil
    // and a stencil mask of 0x04, every cleared pixel holds 0 and fails.
    if (clears) {
        device->Clear(clears, 0, 1.0f, 0);
    }
    return Submit(kColourWriteAll);
}

bool qvRenderScreenQuad::DrawMasked(uint32_t colourMask, uint32_t stencilMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device || !IsCreated() || !material.Valid()) {
        return false;
    }
    SetStencilMask(stencilMask);
    ApplyState(colourMask);
    return Submit(colourMask);
}

// Relies on its callers for the device and material checks and for having applied the state.
bool qvRenderScreenQuad::Submit(uint32_t colourMask) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!BindShaders()) {
        return false;
    }
    device->SetVertexShaderConstants(kQuadParamRegister, &param.x, 1);
    // Tested after BindShaders because binding a record selects that record's constant maps.
    if (qvRenderCurrentConstantMaps()) {
        qvRenderBindParameterBlock(material.GetObject(0), material);
    }
    qvRenderStateCache::SetVertexDeclarationCached(declaration);
    qvRenderStateCache::SetStreamSourceCached(0, vertexBuffer, 0, kQuadVertexStride);
    // Two triangles from four corners: the second reuses the last two corners of the first.
    const bool drawn = device->DrawPrimitive(kGfxTriangleStrip, 0, 2) == kGfxOk;
    if (colourMask != kColourWriteAll) {
        // Whoever draws next expects every channel.
        qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, kColourWriteAll);
    }
    return drawn;
}

// Material binding: the ten steps of Apply, layer lists, parameter blocks, installation of a
// material's shader records and the fixed-function defaults.

#include <algorithm>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// Sampler values of the slot indices: min/mag filter, mip filter.
constexpr uint32_t kFilterTable[kRenderFilterIndices] = {kGfxFilterLinear, kGfxFilterPoint, kGfxFilterLinear};
constexpr uint32_t kMipFilterTable[kRenderMipFilterIndices] = {kGfxFilterLinear, kGfxFilterNone, kGfxFilterLinear,
                                                               kGfxFilterAnisotropic};
// Stage address modes of a layer list: two records, else six stages.
constexpr uint32_t kTwoLayerModes[2] = {kRenderAddressClamp, kRenderAddressWrap};
// These modes replace the slot's own address bytes, because neither table here holds
// kRenderAddressFromEntry; qvRenderBindLayer therefore reads only the two filter indices from the
// slot. Stages 0, 1 and 3 clamp, while 2, 4 and 5 wrap.
constexpr uint32_t kLayerSetModes[6] = {kRenderAddressClamp, kRenderAddressClamp, kRenderAddressWrap,
                                        kRenderAddressClamp, kRenderAddressWrap,  kRenderAddressWrap};
// The unit constant of a layer list.
constexpr int32_t kLayerSetConstantId = 211;
constexpr float kLayerSetConstant[4] = {257.0f, 256.0f, 96.0f, 0.0f};

// One shader constant register is four floats, so parameter sizes in bytes are divided by this to
// get a register count.
constexpr uint32_t kRegisterBytes = 16;
// Blend factor indices (qvRenderSetBlend's table).
constexpr uint8_t kBlendIndexZero = 0;
constexpr uint8_t kBlendIndexOne = 2;
constexpr uint8_t kBlendIndexSrcAlpha = 5;
constexpr uint8_t kBlendIndexInvSrcAlpha = 6;
constexpr uint8_t kBlendOperationAdd = 1;

// The pass is shared by the whole binding path: callers change it through qvRenderCurrentPass, and
// each state, shader and texture step reads it at the moment it runs. A change made after Apply
// has no effect on what is already bound.
qvRenderPassState g_pass;
// While this is 0, ApplyStencilStates masks nothing off and StampStencil refuses a nonzero stamp.
uint32_t g_markingStencilBits = 0;
qvRenderMaterialBinding g_binding;
qvRenderShaderRecord* g_depthOnly = nullptr;
qvRenderShaderRecord* g_depthOnlyAlpha = nullptr;
// Set after the first lookup even when it found nothing, so a missing record stays null until
// qvRenderForgetDepthOnlyShaders or a reset clears this flag.
bool g_depthOnlyLooked = false;
qvRenderVariantCallback g_variant = nullptr;
int32_t g_installed = 0;

struct GlobalConstant {
    int32_t id;
    float value[4];
};
// Only the first g_globalCount entries are live. They are packed from the front with one entry per
// id, which lets lookups stop at the count.
GlobalConstant g_globals[kRenderGlobalConstants] = {};
int32_t g_globalCount = 0;

// The image is identified by its address and is not owned. It must stay alive at that address
// until it is unregistered, because qvRenderModelOfBody dereferences the pointer. The count is how
// many registrations are outstanding for it.
struct MaterialImage {
    const qvRenderResource* image;
    int32_t materials;
};
// Material images register on the worker thread that installs a sector while the frame looks models up on
// the main thread: the table is read and written under its own lock.
MaterialImage g_images[kRenderMaterialImages] = {};
int32_t g_imageCount = 0;
// The function-local static is constructed on first use, so the lock exists whichever thread
// reaches the table first.
qvSysMutex& ImageTableLock() {
    static qvSysMutex lock("MaterialImages");
    return lock;
}

uint8_t* SlotOf(const uint8_t* layer, int32_t i) {
    return const_cast<uint8_t*>(layer) + kLayerSlots + static_cast<uint32_t>(i) * kSlotSize;
}

// Puts the 64-bit key together from two little-endian words, the low one first: stored words
// 0xDDD49E1A and 0x3129566D would give 0x3129566DDDD49E1A. A key of 0 is taken as a slot that
// names no texture.
uint64_t SlotKey(const uint8_t* layer, int32_t i) {
    const uint8_t* slot = SlotOf(layer, i);
    return static_cast<uint64_t>(qvSysReadLE32(slot + kSlotHash + 4)) << 32 | qvSysReadLE32(slot + kSlotHash);
}

// The entry count of a layer record; a count past the eight entries is refused (0, logged).
int32_t EntryCount(const uint8_t* layer) {
    // The count is a single byte, so it can read up to 255. Returning 0 for one past the limit
    // makes callers treat the layer as empty: qvRenderBindLayer unbinds the stage and a parameter
    // block binds no textures, and no slot past the eighth is read.
    const int32_t count = layer[kLayerSlotCount];
    if (count > kLayerMaxSlots) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial: a layer of %d entries (kLayerMaxSlots %d) is refused",
                   count, kLayerMaxSlots);
        return 0;
    }
    return count;
}

void UnbindStage(int32_t stage) {
    // The cache is asked first, so a stage that holds no texture costs no further call.
    if (qvRenderStateCache::Texture(stage).id != 0) {
        qvRenderSetTexture(stage, nullptr);
    }
}

void SetEmptyStageSamplers(int32_t stage) {
    qvRenderStateCache::SetSamplerStates(stage, kGfxFilterNone, kGfxFilterPoint, kGfxAddressClamp, kGfxAddressClamp);
}

// Sampler states from a slot's indices (and the given address indices); false (logged, nothing set)
// when an index lies past its table.
bool SetSlotSamplers(int32_t stage, const uint8_t* slot, uint32_t addressU, uint32_t addressV) {
    const uint8_t filter = slot[kSlotSampling];
    const uint8_t mip = slot[kSlotSampling + 1];
    // All four indices come from material data or a caller and are checked before they index a
    // table. On refusal the stage keeps its earlier sampler states.
    if (filter >= kRenderFilterIndices || mip >= kRenderMipFilterIndices || addressU >= kRenderTextureAddresses ||
        addressV >= kRenderTextureAddresses) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial: stage %d has sampling indices %u %u %u %u out of range",
                   stage, filter, mip, addressU, addressV);
        return false;
    }
    qvRenderStateCache::SetSamplerStates(stage, kMipFilterTable[mip], kFilterTable[filter],
                                         qvRenderMapTextureAddress(addressU), qvRenderMapTextureAddress(addressV));
    return true;
}

GfxDevice* Device() { return qvRenderGetRenderer().device; }

// Uploads `registers` registers of data at the register of `id` in the current set's float map of the
// kind (0 pixel, otherwise vertex); nothing when the id has no register.
void UploadById(uint32_t kind, int32_t id, const float* data, int32_t registers) {
    const qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    GfxDevice* device = Device();
    // With no constant maps or no device there is nowhere to upload to, and the call is silently
    // dropped. That lets the binding steps run without checking for either themselves.
    if (!set || !device || registers <= 0) {
        return;
    }
    const qvRenderConstantMap& map = set->Float(kind);
    // A negative register means the current maps give this id no place, which is normal for a
    // constant the shaders do not use, so nothing is logged.
    const int32_t reg = map.Register(id);
    if (reg < 0) {
        return;
    }
    if (map.shaderKind == kRenderShaderVertex) {
        device->SetVertexShaderConstants(reg, data, registers);
    } else {
        device->SetPixelShaderConstants(reg, data, registers);
    }
}

// A lamp shader never reads the intensities of the material bound before: zero until the material's own
// block gives them.
void ClearLampIntensities() {
    static const float kNoLamps[4] = {};
    UploadById(kRenderShaderPixel, kConstLampIntensities, kNoLamps, 1);
}

void UploadGlobalConstants() {
    for (int32_t i = 0; i < g_globalCount; ++i) {
        // Global constants go through the pixel map only; an id that has a register just in the
        // vertex map is not uploaded from here.
        UploadById(kRenderShaderPixel, g_globals[i].id, g_globals[i].value, 1);
    }
}

// Turns a pass slot into a record by way of the 32-bit handle stored in the body's table, four
// bytes per slot: slot 2 reads at table + 8. A slot past the table gives null, which BindShaders
// reports as a missing record.
qvRenderShaderRecord* SlotRecord(const uint8_t* body, uint32_t table, uint8_t slot) {
    if (slot >= kMaterialShaderSlots) {
        return nullptr;
    }
    return qvRenderGetShaderRegistry().RecordFromHandle(qvSysReadLE32(body + table + 4u * slot));
}

void LookUpDepthOnly() {
    if (g_depthOnlyLooked) {
        return;
    }
    const qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    g_depthOnly = registry.FindShader(kRenderDepthOnlyKey);
    g_depthOnlyAlpha = registry.FindShader(kRenderDepthOnlyAlphaKey);
    g_depthOnlyLooked = true;
}

// Step 9: the pass's shaders; false when a record is missing.
bool BindShaders(const uint8_t* body) {
    if (g_pass.DepthOnly()) {
        LookUpDepthOnly();
        // The alpha-tested bit is the one qvRenderRefreshModelShaders sets from the first block,
        // so a material needs that call before its depth-only shader is chosen correctly.
        const bool alphaTested = (qvSysReadLE32(body + kMaterialShaderFlags) & kMaterialAlphaTested) != 0;
        qvRenderShaderRecord* record = alphaTested ? g_depthOnlyAlpha : g_depthOnly;
        if (!record) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial::Apply: no depth-only vertex shader is registered");
            return false;
        }
        record->Bind();
        // Depth-only drawing uses no pixel shader. The one left by the previous material has to be
        // cleared explicitly, and the binding records a null pixel shader to match.
        qvRenderStateCache::SetPixelShaderCached(GfxShader{});
        g_binding.vertex = record;
        g_binding.pixel = nullptr;
        return true;
    }
    qvRenderShaderRecord* vertex = SlotRecord(body, kMaterialVertexShaders, g_pass.vertexSlot);
    qvRenderShaderRecord* pixel = SlotRecord(body, kMaterialPixelShaders, g_pass.pixelSlot);
    // Both records are checked before either is bound, so a failure leaves the previous pair in
    // place and never mixes one material's vertex shader with another's pixel shader.
    if (!vertex || !pixel) {
        return false;
    }
    vertex->Bind();
    pixel->Bind();
    g_binding.vertex = vertex;
    g_binding.pixel = pixel;
    return true;
}

void ApplyStencilStates(const uint8_t* b) {
    uint32_t stencilWrites = qvSysReadLE32(b + kMaterialStencilWriteMask);
    // Outside a marking pass the marking bits are removed from the write mask. With marking bits
    // 0xF0, a material mask of 0xFF becomes 0x0F, so its other stencil bits are still written. The
    // test itself, its reference and its read mask are unchanged.
    if (!(g_pass.flags & kRenderPassMarksStencil)) {
        stencilWrites &= ~g_markingStencilBits;
    }
    qvRenderSetStencil(b[kMaterialStencilMode], b[kMaterialStencilOps], b[kMaterialStencilOps + 1],
                       b[kMaterialStencilOps + 2], b[kMaterialStencilOps + 3], qvSysReadLE32(b + kMaterialStencilRef),
                       qvSysReadLE32(b + kMaterialStencilReadMask), stencilWrites,
                       b[kMaterialCcwStencilOps], b[kMaterialCcwStencilOps + 1], b[kMaterialCcwStencilOps + 2],
                       b[kMaterialCcwStencilOps + 3]);
}

void ApplyFixedFunction(const qvRenderModel& material) {
    const uint8_t* b = material.body;
    // This one flag drives three choices below: blending off, alpha test mode 0 in place of the
    // material's, and depth write mode 1 in place of the material's.
    const bool noBlend = (g_pass.flags & kRenderPassNoBlend) != 0;
    const uint8_t alphaRef = b[kMaterialAlphaRef];
    qvRenderSetFillMode(b[kMaterialFill]);
    qvRenderSetDepthMode(b[kMaterialDepthMode]);
    if (noBlend) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
    } else {
        qvRenderSetBlend(b[kMaterialSrcBlend], b[kMaterialDestBlend], b[kMaterialBlendOp]);
        if ((g_pass.flags & kRenderPassPremultiplied) != 0 && b[kMaterialBlendOp] != kRenderBlendOff) {
            // The alpha factors depend on whether the colour is laid over or added. Take a source
            // alpha of 0.5 on a stored coverage of 0.25, with an additive operation: laid over
            // gives 0.5 + 0.25 * (1 - 0.5) = 0.625, while an added colour gives 0 + 0.25 and
            // leaves the coverage alone.
            const bool over = b[kMaterialDestBlend] == kBlendIndexInvSrcAlpha;
            qvRenderSetAlphaBlend(over ? kBlendIndexOne : kBlendIndexZero, over ? kBlendIndexInvSrcAlpha : kBlendIndexOne);
        }
    }
    qvRenderStateCache::SetCullMode(b[kMaterialCull], false);
    qvRenderSetAlphaTest(noBlend ? 0 : b[kMaterialAlphaTest], alphaRef);
    ApplyStencilStates(b);
    // A depth-only pass overrides the material's colour write mask, so nothing reaches the colour
    // target whatever the body says.
    if (g_pass.DepthOnly()) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, 0);
    } else {
        qvRenderSetColorWriteDisable(b[kMaterialColourWriteMask]);
    }
    // The reference is written here only when the first slot of the first block has a loaded
    // texture. Each condition guards the next: block count, valid block, layer present, at least
    // one entry, then the texture.
    if ((qvSysReadLE32(b + kMaterialFlags) & kMaterialApplyAlphaRef) && material.BlockCount() != 0) {
        const qvRenderObject block = material.GetObject(0);
        const uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
        if (layer && EntryCount(layer) > 0 && qvRenderLayerSlotTexture(layer, 0)) {
            qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaRef, alphaRef);
        }
    }
    // This flag is tested before the no-blend override, so a pass carrying both flags writes no
    // depth.
    if (g_pass.flags & kRenderPassNoDepthWrite) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateZWriteEnable, 0);
    } else {
        qvRenderSetDepthWrite(noBlend ? 1 : b[kMaterialDepthWrite]);
    }
}

}  // namespace

qvRenderPassState& qvRenderCurrentPass() { return g_pass; }
void qvRenderSetMarkingStencilBits(uint32_t bits) { g_markingStencilBits = bits; }

// The default stencil bytes keep the stored value and have a zero write mask, so a caller that
// wants to mark pixels must set both the pass operation and the write mask.
void qvRenderMaterialSetStencil(uint8_t* body, const qvRenderStencilBytes& stencil) {
    body[kMaterialStencilMode] = kMaterialStencilOneSided;
    body[kMaterialStencilOps] = stencil.fail;
    body[kMaterialStencilOps + 1] = stencil.depthFail;
    body[kMaterialStencilOps + 2] = stencil.pass;
    body[kMaterialStencilOps + 3] = stencil.function;
    qvSysWriteLE32(body + kMaterialStencilRef, stencil.reference);
    qvSysWriteLE32(body + kMaterialStencilReadMask, stencil.readMask);
    qvSysWriteLE32(body + kMaterialStencilWriteMask, stencil.writeMask);
}
uint32_t qvRenderMarkingStencilBits() { return g_markingStencilBits; }
const qvRenderMaterialBinding& qvRenderCurrentMaterial() { return g_binding; }
void qvRenderForgetCurrentMaterial() { g_binding = qvRenderMaterialBinding{}; }

bool qvRenderMaterial::Apply(const qvRenderModel& material) {
    QV_GUARD_RET(qvRenderGetLibrary(), material.Valid(), false, "qvRenderMaterial::Apply: no material");
    // The old binding is dropped before anything can fail, so a failed Apply never leaves the
    // previous material's shaders or parameter block on record. When a shader is missing, the new
    // body stays recorded with null shaders.
    g_binding = qvRenderMaterialBinding{};
    g_binding.material = material.body;
    ApplyFixedFunction(material);
    if (!BindShaders(material.body)) {
        return false;
    }
    // The order matters: zeroed lamp intensities first, then the global constants, then the
    // material's own block further down. Each may overwrite the registers of the one before, so
    // the most specific value is the one the draw sees.
    ClearLampIntensities();
    UploadGlobalConstants();
    qvRenderAutoContext& context = qvRenderGetAutoContext();
    // The context receives a pointer into the body, not a copy of the colour, so the body must
    // outlive the context's use of it.
    context.materialColour = reinterpret_cast<const float*>(material.body + kMaterialModulateColour);
    // A material without blocks has no textures, so all eight stages are cleared; otherwise the
    // previous material's textures would stay bound for its shader.
    if (material.BlockCount() == 0) {
        for (int32_t stage = 0; stage < kRenderMaterialStages; ++stage) {
            UnbindStage(stage);
        }
        return true;
    }
    const qvRenderObject block = material.GetObject(0);
    // An invalid block is given kind 0 so that it takes the error path below with the unknown
    // kinds. By then the shaders and states are already bound and stay so.
    const uint32_t kind = block.Valid() ? block.Kind() : 0;
    if (kind == kBlockKindLayers) {
        qvRenderBindLayerSet(block);
        return true;
    }
    if (kind == kBlockKindParameters) {
        g_binding.parameterBlock = block.body;
        qvRenderBindParameterBlock(block, material);
        return true;
    }
    QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial::Apply: a first parameter block of kind %u", kind);
    return false;
}

// Leaves the current binding untouched, so StampStencil afterwards still works from the body of
// the last Apply and not from this material.
void qvRenderMaterial::ApplyStates(const qvRenderModel& material) {
    if (material.Valid()) {
        ApplyFixedFunction(material);
    }
}

void qvRenderMaterial::ApplyStencil(const uint8_t* body) {
    if (body) {
        ApplyStencilStates(body);
    }
}

void qvRenderMaterial::ApplyVertexColourBlend() {
    if ((g_pass.flags & kRenderPassNoBlend) != 0) {
        qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
        return;
    }
    qvRenderSetBlend(kBlendIndexSrcAlpha, kBlendIndexInvSrcAlpha, kBlendOperationAdd);
    // Vertex-coloured drawing always uses the inverse source alpha as its destination factor, so
    // only the laid-over case of the premultiplied rule is needed.
    if ((g_pass.flags & kRenderPassPremultiplied) != 0) {
        qvRenderSetAlphaBlend(kBlendIndexOne, kBlendIndexInvSrcAlpha);
    }
}

bool qvRenderMaterial::StampStencil(uint32_t stamp, const uint8_t* material) {
    // The body Apply bound (the instance's own copy, say), else the list's as it stands.
    const uint8_t* body = g_binding.material ? g_binding.material : material;
    // A stamp of 0 is handled before the pass is checked, so it restores the material's stencil in
    // any pass and returns true. ApplyStencil ignores a null body.
    if (stamp == 0) {
        ApplyStencil(body);
        return true;
    }
    if (!(g_pass.flags & kRenderPassMarksStencil) || g_markingStencilBits == 0) {
        return false;
    }
    constexpr uint8_t kOneSided = 1, kKeep = 0, kReplace = 2, kAlways = 7;
    const uint32_t marking = g_markingStencilBits;
    // A material's stencil bits count only where its stencil is on.
    const bool own = body && body[kMaterialStencilMode] != 0;
    const uint32_t reference = own ? qvSysReadLE32(body + kMaterialStencilRef) : 0;
    const uint32_t reads = own ? qvSysReadLE32(body + kMaterialStencilReadMask) : 0;
    const uint32_t writes = own ? qvSysReadLE32(body + kMaterialStencilWriteMask) : 0;
    // Merges the stamp with the material's own bits. With marking bits 0xF0, stamp 0x30 and a
    // material reference of 0x05, the reference becomes (0x05 & 0x0F) | (0x30 & 0xF0) = 0x35.
    // Stamp bits outside the marking bits are dropped, and the masks gain 0xF0 so that the mark is
    // written.
    qvRenderSetStencil(kOneSided, kKeep, kKeep, kReplace, kAlways, (reference & ~marking) | (stamp & marking),
                       reads | marking, writes | marking, kKeep, kKeep, kKeep, kAlways);
    return true;
}

bool qvRenderBindLayer(const qvRenderObject& list, int32_t stage, uint32_t addressMode) {
    // A stage past the end of the list, a missing layer and a layer without entries all lead to
    // the same result: the stage is unbound with neutral samplers.
    const uint8_t* layer = stage < qvRenderObject::GetMeshCount(list) ? list.GetMesh(stage) : nullptr;
    if (!layer || EntryCount(layer) == 0) {
        SetEmptyStageSamplers(stage);
        UnbindStage(stage);
        return true;
    }
    uint8_t* bitmap = qvRenderLayerSlotTexture(layer, 0);
    if (!bitmap) {
        SetEmptyStageSamplers(stage);
        qvRenderSetTexture(stage, qvRenderTexturePlaceholder());
        return false;
    }
    const uint8_t* slot = SlotOf(layer, 0);
    // Only the first slot of the layer is used. Its own U and V bytes count only when the caller
    // asks for kRenderAddressFromEntry; any other mode applies to both axes.
    const uint32_t u = addressMode == kRenderAddressFromEntry ? slot[kSlotSampling + 2] : addressMode;
    const uint32_t v = addressMode == kRenderAddressFromEntry ? slot[kSlotSampling + 3] : addressMode;
    SetSlotSamplers(stage, slot, u, v);
    qvRenderSetTexture(stage, bitmap);
    return true;
}

void qvRenderBindLayerSet(const qvRenderObject& list) {
    UploadById(kRenderShaderVertex, kLayerSetConstantId, kLayerSetConstant, 1);
    // A list of exactly two records sets stages 0 and 1 and touches no others. Any other length
    // runs through six stages, where those past its end are unbound: a list of three fills stages
    // 0 to 2 and clears 3 to 5.
    if (qvRenderObject::GetMeshCount(list) == 2) {
        for (int32_t stage = 0; stage < 2; ++stage) {
            qvRenderBindLayer(list, stage, kTwoLayerModes[stage]);
        }
        return;
    }
    for (int32_t stage = 0; stage < 6; ++stage) {
        qvRenderBindLayer(list, stage, kLayerSetModes[stage]);
    }
}

void qvRenderBindParameterBlock(const qvRenderObject& block, const qvRenderModel& material) {
    (void)material;
    const uint32_t count = block.ParameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
        const uint8_t* data = block.ParameterData(static_cast<int32_t>(i));
        // Data lying past the block ends the whole bind, including the textures below. Constants
        // from earlier entries have already been uploaded.
        if (!data) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderBindParameterBlock: parameter %u lies past its block", i);
            return;
        }
        const uint32_t bytes = qvSysReadLE32(entry + kParameterSize);
        const uint32_t kind = qvSysReadLE32(entry + kParameterTarget) == 0 ? kRenderShaderPixel : kRenderShaderVertex;
        float values[4 * kGfxConstantRegisters];
        // Only whole registers are uploaded: 40 bytes make 2 registers and the last 8 bytes are
        // ignored. An entry under 16 bytes, or with more registers than the local buffer holds, is
        // skipped and the loop goes on. The check must precede the copy, since it is what bounds
        // it.
        const uint32_t registers = bytes / kRegisterBytes;
        if (registers == 0 || registers > kGfxConstantRegisters) {
            continue;
        }
        std::memcpy(values, data, registers * kRegisterBytes);
        UploadById(kind, static_cast<int32_t>(qvSysReadLE32(entry)), values, static_cast<int32_t>(registers));
    }
    const uint8_t* layer = block.GetMesh(0);
    // The constants above are uploaded in every pass, but a depth-only pass stops here and binds
    // none of the layer's textures.
    if (g_pass.DepthOnly() || !layer) {
        return;
    }
    const int32_t entries = EntryCount(layer);
    for (int32_t i = 0; i < entries; ++i) {
        if (uint8_t* bitmap = qvRenderLayerSlotTexture(layer, i)) {
            qvRenderSetTexture(i, bitmap);
        } else if (SlotKey(layer, i) != 0) {
            qvRenderSetTexture(i, qvRenderTexturePlaceholder());
        }
        const uint8_t* slot = SlotOf(layer, i);
        SetSlotSamplers(i, slot, slot[kSlotSampling + 2], slot[kSlotSampling + 3]);
    }
}

void qvRenderSetVariantCallback(qvRenderVariantCallback callback) { g_variant = callback; }

void qvRenderResolveModelShaders(const qvRenderModel& material) {
    if (material.Valid()) {
        qvRenderRefreshModelShaders(material);
        ++g_installed;
    }
}

void qvRenderRefreshModelShaders(const qvRenderModel& material) {
    if (!material.Valid()) {
        return;
    }
    // Without a callback the word keeps what the image or the classification put there: the scene
    // lists read it as the material's render layer.
    if (g_variant) {
        // The callback's value is stored low byte first, so 0x0102 is written as 02 01, replacing
        // the word the body held.
        const uint16_t variant = g_variant(material.body);
        material.body[kMaterialShaderVariant] = static_cast<uint8_t>(variant);
        material.body[kMaterialShaderVariant + 1] = static_cast<uint8_t>(variant >> 8);
    }
    qvRenderGetShaderRegistry().ResolveShaders(material, 0);
    if (material.BlockCount() != 0) {
        const qvRenderObject block = material.GetObject(0);
        // The size is checked before the byte is read because a block may be too short to contain
        // it. The flag is merged with OR, keeping the other shader flags; a zero byte does not
        // clear a flag that is already set.
        if (block.Valid() && block.bytes > kBlockAlphaTestedByte && block.body[kBlockAlphaTestedByte] != 0) {
            qvSysWriteLE32(material.body + kMaterialShaderFlags,
                             qvSysReadLE32(material.body + kMaterialShaderFlags) | kMaterialAlphaTested);
        }
    }
}

void qvRenderReleaseModelShaders() {
    // The count stops at zero, so a release without a matching install cannot make it negative.
    if (g_installed > 0) {
        --g_installed;
    }
}

int32_t qvRenderInstalledMaterialCount() { return g_installed; }

// Writes only these ten fields. The alpha test mode 1 means no test, and a stencil mode of 0 turns
// the stencil off, so the stencil operations, reference and masks are left as they were, as is the
// colour write mask.
void qvRenderMaterialStateDefaults(uint8_t* record) {
    if (!record) {
        return;
    }
    record[kMaterialDepthMode] = kMaterialDefaultDepthMode;
    record[kMaterialDepthWrite] = kMaterialDefaultDepthWrite;
    record[kMaterialCull] = kMaterialDefaultCull;
    record[kMaterialFill] = 0;
    record[kMaterialAlphaTest] = 1;
    record[kMaterialAlphaRef] = 0;
    record[kMaterialSrcBlend] = 2;
    record[kMaterialDestBlend] = 1;
    record[kMaterialBlendOp] = kRenderBlendOff;
    record[kMaterialStencilMode] = 0;
}

bool qvRenderRegisterMaterialImage(const qvRenderResource& image) {
    qvSysMutexLock hold(ImageTableLock());
    // A known image only has its count raised, so registering three materials of one image uses
    // one entry and needs three unregistrations. This also succeeds when the table is full.
    for (int32_t i = 0; i < g_imageCount; ++i) {
        if (g_images[i].image == &image) {
            ++g_images[i].materials;
            return true;
        }
    }
    if (g_imageCount >= kRenderMaterialImages) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderRegisterMaterialImage: kRenderMaterialImages %d reached",
                   kRenderMaterialImages);
        return false;
    }
    g_images[g_imageCount++] = MaterialImage{&image, 1};
    return true;
}

void qvRenderUnregisterMaterialImage(const qvRenderResource& image) {
    qvSysMutexLock hold(ImageTableLock());
    for (int32_t i = 0; i < g_imageCount; ++i) {
        if (g_images[i].image == &image && --g_images[i].materials <= 0) {
            // The last entry moves into the gap, keeping the table packed but not in order.
            // Removing the first of three puts the third in its place. An image that is not in the
            // table is ignored.
            g_images[i] = g_images[--g_imageCount];
            return;
        }
    }
}

qvRenderModel qvRenderModelOfBody(uint8_t* body) {
    for (int32_t i = 0; i < kRenderBuiltInMaterialCount; ++i) {
        const qvRenderModel builtIn = qvRenderGetBuiltInMaterial(i);
        if (builtIn.body == body) {
            return builtIn;
        }
    }
    // The lock is held for the whole search so that no image is unregistered while it is being
    // examined. It does not cover the returned model, whose image the caller must keep alive.
    // Built-in materials are checked first, without the lock.
    qvSysMutexLock hold(ImageTableLock());
    for (int32_t i = 0; i < g_imageCount; ++i) {
        const qvRenderModel model = qvRenderModel::FromBank(*g_images[i].image, body);
        if (model.Valid()) {
            return model;
        }
    }
    return qvRenderModel{};
}

void qvRenderForgetMaterialImages() {
    qvSysMutexLock hold(ImageTableLock());
    // Resetting the count is enough: old entries are never read past it and later registrations
    // overwrite them.
    g_imageCount = 0;
}

void qvRenderForgetDepthOnlyShaders() {
    g_depthOnly = nullptr;
    g_depthOnlyAlpha = nullptr;
    g_depthOnlyLooked = false;
}

bool qvRenderSetGlobalConstant(int32_t id, const float value[4]) {
    if (id < 0 || id >= kRenderConstantSemantics) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderSetGlobalConstant: constant id %d lies past the maps (%d ids)", id,
                   kRenderConstantSemantics);
        return false;
    }
    int32_t i = 0;
    // Stops at the entry that holds the id, or at the first free one. With ids 3 and 7 set,
    // setting 7 again gives i = 1 and the count stays 2, while setting 9 gives i = 2 and the count
    // becomes 3. Index 8 is reached only when the table is full and the id is new, so existing ids
    // can still be updated then.
    while (i < g_globalCount && g_globals[i].id != id) {
        ++i;
    }
    if (i == kRenderGlobalConstants) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderSetGlobalConstant: %d ids are set already (kRenderGlobalConstants): "
                   "%d refused", kRenderGlobalConstants, id);
        return false;
    }
    g_globals[i].id = id;
    std::memcpy(g_globals[i].value, value, sizeof g_globals[i].value);
    g_globalCount = std::max(g_globalCount, i + 1);
    return true;
}

bool qvRenderGetGlobalConstant(int32_t id, float value[4]) {
    for (int32_t i = 0; i < g_globalCount; ++i) {
        if (g_globals[i].id == id) {
            std::memcpy(value, g_globals[i].value, sizeof g_globals[i].value);
            return true;
        }
    }
    // The caller's array is left untouched when the id is not set.
    return false;
}

void qvRenderClearGlobalConstants() { g_globalCount = 0; }

void qvRenderResetMaterialBinding() {
    qvRenderClearGlobalConstants();
    g_pass = qvRenderPassState{};
    g_markingStencilBits = 0;
    g_binding = qvRenderMaterialBinding{};
    g_depthOnly = nullptr;
    g_depthOnlyAlpha = nullptr;
    g_depthOnlyLooked = false;
    // The variant callback is dropped too and must be set again after a reset, or materials
    // refreshed later keep the variant word they already have.
    g_variant = nullptr;
    g_installed = 0;
    qvRenderForgetMaterialImages();
}

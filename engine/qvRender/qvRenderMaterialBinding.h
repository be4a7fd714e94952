#pragma once
// Binding a material for a draw: its fixed-function states, the shader records of the pass's slots,
// its parameter constants and its textures with their sampler states. The pass overrides parts of it:
// a pass without blending forces the alpha test and depth writes on, a depth-only pass writes depth
// alone with the depth-only vertex shaders.
//
// Material body offsets read here (the "MAT." body; the block table and layers are qvRenderMaterial.h's).

#include <cstdint>

#include "qvRender/qvRenderMaterial.h"

class qvRenderShaderRecord;

constexpr uint32_t kMaterialShaderVariant = 0;   // u16
constexpr uint32_t kMaterialShaderFlags = 8;     // u32, bit 0 alpha-tested
constexpr uint32_t kMaterialDepthMode = 16;      // u8 each from here to 27
constexpr uint32_t kMaterialDepthWrite = 17;
constexpr uint32_t kMaterialCull = 19;
constexpr uint32_t kMaterialFill = 20;
constexpr uint32_t kMaterialAlphaTest = 21;
constexpr uint32_t kMaterialAlphaRef = 23;
constexpr uint32_t kMaterialSrcBlend = 24;
constexpr uint32_t kMaterialDestBlend = 25;
constexpr uint32_t kMaterialBlendOp = 26;
constexpr uint32_t kMaterialColourWriteMask = 27;
constexpr uint32_t kMaterialStencilMode = 32;
constexpr uint32_t kMaterialStencilOps = 48;     // fail, depth fail, pass, function
constexpr uint32_t kMaterialStencilRef = 52;     // u32 reference, read mask, write mask
constexpr uint32_t kMaterialStencilReadMask = 56;
constexpr uint32_t kMaterialStencilWriteMask = 60;
constexpr uint32_t kMaterialCcwStencilOps = 64;

// Stencil codes of a material body: the one-sided mode, the operations and the tests.
constexpr uint8_t kMaterialStencilOneSided = 1;
constexpr uint8_t kMaterialStencilKeep = 0;
constexpr uint8_t kMaterialStencilReplace = 2;
constexpr uint8_t kMaterialStencilEqual = 2;
constexpr uint8_t kMaterialStencilAlways = 7;

// A one-sided stencil for a material body: the operations when the test fails, when the depth test
// fails and when both pass; the test with its reference and the read and write masks.
struct qvRenderStencilBytes {
    uint8_t fail = kMaterialStencilKeep;
    uint8_t depthFail = kMaterialStencilKeep;
    uint8_t pass = kMaterialStencilKeep;
    uint8_t function = kMaterialStencilAlways;
    uint32_t reference = 0;
    uint32_t readMask = 0;
    uint32_t writeMask = 0;
};
// Writes the one-sided stencil into the body (its counter-clockwise fields are left as they are).
void qvRenderMaterialSetStencil(uint8_t* body, const qvRenderStencilBytes& stencil);
constexpr uint32_t kMaterialReflectance = 144;   // 3 x 4 floats
constexpr uint32_t kMaterialModulateColour = 192;  // 4 floats, the colour of constant 229
constexpr uint32_t kMaterialApplyAlphaRef = 0x2;   // flags: the reference once the first texture is loaded
constexpr uint32_t kMaterialAlphaTested = 0x1;     // shader flags
constexpr uint32_t kBlockAlphaTestedByte = 37;

// A parameter entry's fourth word: 0 for the pixel shader, anything else for the vertex shader.
constexpr uint32_t kParameterTarget = 12;
constexpr uint32_t kParameterSize = 8;

// Slot sampling bytes (after kSlotSampling): min/mag filter, mip filter, address U, address V.
constexpr int32_t kRenderFilterIndices = 3;
constexpr int32_t kRenderMipFilterIndices = 4;
constexpr uint32_t kRenderAddressFromEntry = 5;  // BindLayer: take the entry's own U and V
constexpr uint32_t kRenderAddressWrap = 1;
constexpr uint32_t kRenderAddressClamp = 2;
constexpr int32_t kRenderMaterialStages = 8;

// Fixed-function state defaults: no depth test or writes, no blending, no alpha test, no stencil.
constexpr uint8_t kMaterialDefaultDepthMode = 3;
constexpr uint8_t kMaterialDefaultDepthWrite = 2;
constexpr uint8_t kMaterialDefaultCull = 1;

// Keys of the two depth-only vertex shaders (opaque and alpha-tested materials).
constexpr uint64_t kRenderDepthOnlyKey = 0x3129566DDED49E1Aull;
constexpr uint64_t kRenderDepthOnlyAlphaKey = 0x444317B1D27AAF0Cull;

// The pass materials are applied in.
constexpr uint32_t kRenderPassCcwCull = 0x1;
constexpr uint32_t kRenderPassNoDepthWrite = 0x4;
constexpr uint32_t kRenderPassNoBlend = 0x8;
constexpr uint32_t kRenderPassDepthOnly = 0x42;  // either bit
// The pass draws into a premultiplied-alpha target (cleared to transparent black, composited later
// with ONE, INV_SRC_ALPHA): a blended material keeps its colour factors, and its alpha covers what is
// under it (ONE, INV_SRC_ALPHA) when its colour is laid over (destination factor INV_SRC_ALPHA), else
// leaves the coverage as it is (ZERO, ONE: an added colour covers nothing).
constexpr uint32_t kRenderPassPremultiplied = 0x80;
// Stencil bits that mark pixels for a later pass (a faded car's slot number, say) are written only in
// the passes flagged to mark them: elsewhere a material's writes to them are masked off, so that a
// material shared by a drawer that marks and one that does not marks only the first one's pixels.
constexpr uint32_t kRenderPassMarksStencil = 0x100;
void qvRenderSetMarkingStencilBits(uint32_t bits);
uint32_t qvRenderMarkingStencilBits();
struct qvRenderPassState {
    uint32_t flags = 0;
    uint8_t vertexSlot = 0;
    uint8_t pixelSlot = 0;
    bool DepthOnly() const { return (flags & kRenderPassDepthOnly) != 0; }
};
qvRenderPassState& qvRenderCurrentPass();

// What the last Apply bound, for the light constants of the same draw.
struct qvRenderMaterialBinding {
    const uint8_t* material = nullptr;   // its body
    const uint8_t* parameterBlock = nullptr;  // a kind-2 first block, when that is what it bound
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
};
const qvRenderMaterialBinding& qvRenderCurrentMaterial();
// Forgets the material bound last (its image may be gone): nothing reads its lights or blocks again.
void qvRenderForgetCurrentMaterial();

class qvRenderMaterial {
public:
    // True when bound; false when a shader record of the pass is missing or the first block is of an
    // unknown kind (states already written stay written; the caller skips the mesh).
    static bool Apply(const qvRenderModel& material);
    // Apply's fixed-function steps alone (fill, depth, blending, cull, alpha test, stencil, colour
    // writes, depth writes, under the current pass), for a drawer that binds its shaders itself.
    static void ApplyStates(const qvRenderModel& material);
    // The stencil states of a material body alone, under the current pass: a material without an image
    // (drawn by its vertices' colours) still tests and marks the stencil as it says.
    static void ApplyStencil(const uint8_t* body);
    // The blend of what is drawn by its vertices' colours alone (a material without an image, the
    // library's default material): source alpha over what lies under it, under the current pass (none in
    // a pass without blending; a premultiplied pass's coverage as for a blended material).
    static void ApplyVertexColourBlend();
    // One instance's stamp over the material bound for the list's `material`: in a pass that marks, its
    // pixels get `stamp` in the marking bits (one-sided, always, replaced where drawn; the material's other
    // stencil bits kept) and true is returned; elsewhere nothing is set and false is returned. A stamp of
    // 0 applies the material's own stencil states again.
    static bool StampStencil(uint32_t stamp, const uint8_t* material);
};

// A layer list's stage: true also when the stage lies past the list (the stage is unbound); false when
// the entry names no loaded texture (the default bitmap is bound).
bool qvRenderBindLayer(const qvRenderObject& list, int32_t stage, uint32_t addressMode);
void qvRenderBindLayerSet(const qvRenderObject& list);
void qvRenderBindParameterBlock(const qvRenderObject& block, const qvRenderModel& material);

// Installation of a material: its variant, its shader records, its alpha-tested flag; counted.
using qvRenderVariantCallback = uint16_t (*)(const uint8_t* material);
void qvRenderSetVariantCallback(qvRenderVariantCallback callback);
void qvRenderResolveModelShaders(const qvRenderModel& material);
// The same for a material already installed or a copy of one (its shaders resolved again), not counted.
void qvRenderRefreshModelShaders(const qvRenderModel& material);
void qvRenderReleaseModelShaders();
int32_t qvRenderInstalledMaterialCount();

// Installed material images, so that a material body found anywhere (an override, a render list's
// sort record) resolves against its own image. Registered per installed "MAT." record, counted.
constexpr int32_t kRenderMaterialImages = 1280;  // images with installed materials at once (928 of them traffic part clones)
bool qvRenderRegisterMaterialImage(const qvRenderResource& image);
void qvRenderUnregisterMaterialImage(const qvRenderResource& image);
// The material of a body: a built-in one, or one of a registered image; invalid when none holds it.
qvRenderModel qvRenderModelOfBody(uint8_t* body);
void qvRenderForgetMaterialImages();  // when the library stops

// The ten fixed-function fields of a state record (a material body's layout); null is ignored.
void qvRenderMaterialStateDefaults(uint8_t* record);

// Frame-wide constants the game sets by constant id: each one set is uploaded with every material bound
// (before the material's own parameter blocks, which win for the same id) to its register in the
// current maps. At most kRenderGlobalConstants ids; a further id is refused (false, logged).
constexpr int32_t kRenderGlobalConstants = 8;
bool qvRenderSetGlobalConstant(int32_t id, const float value[4]);
// The value set for the id; false when none is.
bool qvRenderGetGlobalConstant(int32_t id, float value[4]);
void qvRenderClearGlobalConstants();

// The depth-only records go with the registry's records; the next depth-only pass looks them up again.
void qvRenderForgetDepthOnlyShaders();
// Forgets the depth-only records, the current binding, the pass, the counts and the global constants.
void qvRenderResetMaterialBinding();

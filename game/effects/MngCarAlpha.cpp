/*
 * Fades whole cars and figures by having them drawn into separate alpha scenes and laying those
 * over the picture, one quad per used slot. Init needs the render service's scenes to be built; it
 * reserves five stencil bits, marks the alpha scenes and builds each slot's material and batch. An
 * owner takes a slot, asks GetAlphaScene where to draw and has its instances stamped by
 * ApplyStencil. Update switches the alpha scenes off, and Draw, which must come later, switches on
 * the groups its slots need. Exit gives back the bits and the slots' resources.
 */
#include "effects/MngCarAlpha.h"

#include <algorithm>
#include <cstring>

#include "effects/OwnMaterial.h"
#include "frame/EventSink.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

// The manager constructed last is the current one; a destructor clears this only when it still
// points to itself.
MngCarAlpha* g_carAlpha = nullptr;

constexpr size_t kCarAlphaAlignment = 16;
// Two constants of four floats each: PostSlot puts the rectangle into the first and the texel size
// into the first half of the second.
constexpr uint32_t kCarAlphaRectBytes = 32;
constexpr uint32_t kCarAlphaAlphaBytes = 16;
constexpr uint32_t kCarAlphaParameters = 2;
constexpr uint32_t kCarAlphaParameterType = 2;
constexpr int32_t kCarAlphaQuadVertices = 4;
constexpr qvRenderVertexFormat kCarAlphaQuadFormat{{0, 0, 0, 0, 0, 0}, 1};  // positions only
// Strip order: corners 0, 1, 2 and 1, 2, 3 make the two triangles of the unit square. The vertex
// shader scales it, so for the rectangle 0.25, 0.5, 0.5, 0.25 the corner (1, 1) lands at (0.75,
// 0.75).
constexpr float kCarAlphaQuad[kCarAlphaQuadVertices][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
// The composite: laid over the picture by its opacity, never depth tested nor written, both faces.
constexpr uint16_t kCarAlphaCompositeList = 17;
constexpr uint8_t kCarAlphaDepthAlways = 2;
constexpr uint8_t kCarAlphaDepthWriteOff = 2;
constexpr uint8_t kCarAlphaCullNone = 3;
constexpr uint8_t kCarAlphaAlphaTestOff = 1;
constexpr uint8_t kCarAlphaBlendSourceAlpha = 5;
constexpr uint8_t kCarAlphaBlendInverseSourceAlpha = 6;
constexpr uint8_t kCarAlphaBlendAdd = 1;
// The alpha scene's colour: linear, no mip levels, clamped both ways.
constexpr uint8_t kCarAlphaSampling[4] = {0, 1, 3, 3};
// Stencil codes of the renderer: keep and replace, equal and always, one-sided test.
constexpr uint8_t kCarAlphaStencilOneSided = 1;
constexpr uint8_t kCarAlphaStencilKeep = 0;
constexpr uint8_t kCarAlphaStencilEqual = 2;

// Scenes of the render service's table the pass switches and maps.
constexpr int32_t kCarAlphaSceneNearOpaque = 40;
constexpr int32_t kCarAlphaSceneNear = 43;
constexpr int32_t kCarAlphaSceneNearOpaqueCA = 44;
constexpr int32_t kCarAlphaSceneNearCA = 45;
constexpr int32_t kCarAlphaSceneNearCompo = 46;
constexpr int32_t kCarAlphaSceneFakeDofPP = 49;
constexpr int32_t kCarAlphaSceneFakeDof = 50;
constexpr int32_t kCarAlphaSceneCarPlayerPP = 51;
constexpr int32_t kCarAlphaSceneCarPlayer = 52;
constexpr int32_t kCarAlphaSceneCarPlayerPPCA = 53;
constexpr int32_t kCarAlphaSceneCarPlayerCA = 54;
constexpr int32_t kCarAlphaSceneCarCompo = 55;
constexpr int32_t kCarAlphaSceneCockpit = 60;
constexpr int32_t kCarAlphaSceneCockpitAvtPP = 61;
constexpr int32_t kCarAlphaSceneCockpitAvatar = 62;
constexpr int32_t kCarAlphaSceneHelmet = 64;
constexpr int32_t kCarAlphaSceneCockpitCA = 65;
constexpr int32_t kCarAlphaSceneCockpitAvtPPCA = 66;
constexpr int32_t kCarAlphaSceneCockpitAvatarCA = 67;
constexpr int32_t kCarAlphaSceneHelmetCA = 68;
constexpr int32_t kCarAlphaSceneCockpitCompo = 69;
// Eight alpha scenes and the three composites. ResetScenes and MarkInAlphaScenes both walk this
// list, so a new alpha scene has to be entered here to be switched off and marked.
constexpr int32_t kCarAlphaAlphaScenes[] = {kCarAlphaSceneNearOpaqueCA,    kCarAlphaSceneNearCA,         kCarAlphaSceneNearCompo,     kCarAlphaSceneCarPlayerPPCA,
                                    kCarAlphaSceneCarPlayerCA,     kCarAlphaSceneCarCompo,       kCarAlphaSceneCockpitCA,     kCarAlphaSceneCockpitAvtPPCA,
                                    kCarAlphaSceneCockpitAvatarCA, kCarAlphaSceneHelmetCA,       kCarAlphaSceneCockpitCompo};

// The quad covers the slot's rectangle (vc[88]) of the screen and samples the alpha scene there.
const char* const kCarAlphaCompositeVertex = R"(layout(location = 0) in vec3 position;
out vec2 uv0;
void main() {
    vec2 at = vc[88].xy + position.xy * vc[88].zw;
    vec4 p = vec4(at, 0.0, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    uv0 = at;
}
)";
// The alpha scene's colour at the same place, as opaque as the slot (pc[4].x).
const char* const kCarAlphaCompositePixel = R"(uniform sampler2D s0;
in vec2 uv0;
void main() {
    gfxWrite(vec4(texture(s0, uv0).rgb, clamp(pc[4].x, 0.0, 1.0)));
}
)";

// Copying the bits avoids reading the float through a pointer of another type, and the byte-wise
// write fixes the order in the material's memory.
void CarAlphaWriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}


// The rectangle and the opacity carry the same id, 62, so the last word is what sends one to the
// vertex shader (1) and the other to the pixel shader (0).
void CarAlphaDescribeParameter(uint8_t* entry, uint32_t id, uint32_t bytes, uint32_t vertex) {
    qvSysWriteLE32(entry, id);
    qvSysWriteLE32(entry + 4, kCarAlphaParameterType);
    qvSysWriteLE32(entry + kParameterSize, bytes);
    qvSysWriteLE32(entry + kParameterTarget, vertex);
}

// Gives null for an invalid material or block, so callers need only the one test.
uint8_t* CarAlphaLayerOf(const qvRenderModel& material) {
    const qvRenderObject block = material.Valid() ? material.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.GetMesh(0) : nullptr;
}

}  // namespace

MngCarAlpha* MngCarAlpha::Current() { return g_carAlpha; }

// Null as long as the render service has not built its passes, which is why each caller tests the
// result.
qvRenderScene* MngCarAlpha::SceneAt(int32_t index) const {
    return render && render->PassesBuilt() ? render->Scene(index) : nullptr;
}

void MngCarAlpha::SwitchOn(std::initializer_list<int32_t> scenes) const {
    for (int32_t index : scenes) {
        if (qvRenderScene* scene = SceneAt(index)) {
            scene->enabled = 1;
        }
    }
}

// Only publishes the manager. Since enabled stays 0 until Init, AllocSlot hands out nothing before
// then.
MngCarAlpha::MngCarAlpha() : render(&GetRenderService()) {
    g_carAlpha = this;
    SetCarAlphaPass(this);
}

MngCarAlpha::~MngCarAlpha() {
    for (int32_t i = kCarAlphaSlotCount - 1; i >= 0; --i) {
        ReleaseSlot(slots[i]);
    }
    if (g_carAlpha == this) {
        g_carAlpha = nullptr;
    }
    // A manager published later keeps its place when this one goes.
    if (GetCarAlphaPass() == this) {
        SetCarAlphaPass(nullptr);
    }
}

// The lowest free slot wins: with 0 and 1 taken the answer is 2. A null owner, a disabled pass or
// a full table gives -1, an index that the setters and FreeSlot ignore.
int32_t MngCarAlpha::AllocSlot(CEventSink* owner) {
    if (!owner || !enabled) {
        return -1;
    }
    for (int32_t i = 0; i < kCarAlphaSlotCount; ++i) {
        if (!slots[i].owner) {
            slots[i].owner = owner;
            ++usedCount;
            return i;
        }
    }
    return -1;
}

void MngCarAlpha::FreeSlot(int32_t index) {
    if (index < 0 || index >= kCarAlphaSlotCount) {
        return;
    }
    // The rectangle, opacity and scene code stay as they were, so the next owner has to set its
    // own.
    slots[index].owner = nullptr;
    --usedCount;
}

void MngCarAlpha::SetSlotOwner(int32_t index, CEventSink* owner) {
    if (index < 0 || index >= kCarAlphaSlotCount) {
        return;
    }
    slots[index].owner = owner;
    ++usedCount;
}

bool MngCarAlpha::IsSlotUsed(int32_t index) const {
    return index >= 0 && index < kCarAlphaSlotCount && slots[index].owner != nullptr;
}

void MngCarAlpha::SetSlotRect(int32_t index, float x, float y, float w, float h) {
    if (!IsSlotUsed(index)) {
        return;
    }
    float* rect = slots[index].rect;
    rect[0] = x;
    rect[1] = y;
    // Only the size has a lower limit. The position is kept as given, even off the screen, since
    // PostSlot does the clipping.
    rect[2] = std::max(w, kCarAlphaMinimumSize);
    rect[3] = std::max(h, kCarAlphaMinimumSize);
}

void MngCarAlpha::SetSlotAlpha(int32_t index, float alpha) {
    if (IsSlotUsed(index)) {
        // Stored unclamped; the composite's pixel shader limits it to 0 to 1.
        slots[index].alpha = alpha;
    }
}

// Without write the stamp is cleared whatever the index. With write, an unused slot or missing
// stencil bits leave the instance's stamp as it was.
void MngCarAlpha::ApplyStencil(qvRenderInstance& instance, int32_t index, bool write) {
    if (!write) {
        instance.stencilStamp = 0;
        return;
    }
    if (IsSlotUsed(index) && stencilShift >= 0) {
        instance.stencilStamp = slots[index].stencilReference;
    }
}

// Maps a usual scene to its alpha scene and notes the result in the slot, from which PostSlot
// later finds the group to composite. Several scenes may share one: 49 and 51 both give 53. A
// scene without an alpha scene comes back unchanged. The index must be that of a real slot, as it
// is used directly.
int32_t MngCarAlpha::GetAlphaScene(int32_t scene, int32_t index) {
    int32_t code = scene;
    switch (scene) {
        case kCarAlphaSceneNearOpaque: code = kCarAlphaSceneNearOpaqueCA; break;
        case kCarAlphaSceneNear: code = kCarAlphaSceneNearCA; break;
        case kCarAlphaSceneFakeDofPP:
        case kCarAlphaSceneCarPlayerPP: code = kCarAlphaSceneCarPlayerPPCA; break;
        case kCarAlphaSceneFakeDof:
        case kCarAlphaSceneCarPlayer: code = kCarAlphaSceneCarPlayerCA; break;
        case kCarAlphaSceneCockpit: code = kCarAlphaSceneCockpitCA; break;
        case kCarAlphaSceneCockpitAvtPP: code = kCarAlphaSceneCockpitAvtPPCA; break;
        case kCarAlphaSceneCockpitAvatar: code = kCarAlphaSceneCockpitAvatarCA; break;
        case kCarAlphaSceneHelmet: code = kCarAlphaSceneHelmetCA; break;
        default: break;
    }
    slots[index].sceneCode = code;
    return code;
}

// Reduces each alpha scene to the one scene of its group whose colour is sampled. A cockpit drawn
// in scene 60 was noted as 65, which gives the base 68 here and the composite 69 from
// GetCompositeScene. Other codes pass through unchanged.
int32_t MngCarAlpha::GetBaseScene(int32_t code) {
    switch (code) {
        case kCarAlphaSceneNearOpaqueCA:
        case kCarAlphaSceneNearCA: return kCarAlphaSceneNearCA;
        case kCarAlphaSceneCarPlayerPPCA:
        case kCarAlphaSceneCarPlayerCA: return kCarAlphaSceneCarPlayerCA;
        case kCarAlphaSceneCockpitCA:
        case kCarAlphaSceneCockpitAvtPPCA:
        case kCarAlphaSceneCockpitAvatarCA:
        case kCarAlphaSceneHelmetCA: return kCarAlphaSceneHelmetCA;
        default: return code;
    }
}

// A base outside the three groups is returned as it is, and PostSlot then switches no scenes on
// for it.
int32_t MngCarAlpha::GetCompositeScene(int32_t base) {
    switch (base) {
        case kCarAlphaSceneNearCA: return kCarAlphaSceneNearCompo;
        case kCarAlphaSceneCarPlayerCA: return kCarAlphaSceneCarCompo;
        case kCarAlphaSceneHelmetCA: return kCarAlphaSceneCockpitCompo;
        default: return base;
    }
}

void MngCarAlpha::ResetScenes() const {
    if (qvRenderScene* near = SceneAt(kCarAlphaSceneNear)) {
        // Undoes the clearing that PostSlot does while the near group composites.
        near->flags |= kCarAlphaNearFlag;
    }
    for (int32_t index : kCarAlphaAlphaScenes) {
        if (qvRenderScene* scene = SceneAt(index)) {
            scene->enabled = 0;
        }
    }
}

// Has to run before Draw: run after it, this would switch off the scenes Draw has just enabled.
void MngCarAlpha::Update(float, float) { ResetScenes(); }

void MngCarAlpha::MarkInAlphaScenes(bool on) const {
    for (int32_t index : kCarAlphaAlphaScenes) {
        qvRenderScene* scene = SceneAt(index);
        if (index == kCarAlphaSceneNearCompo || index == kCarAlphaSceneCarCompo || index == kCarAlphaSceneCockpitCompo) {
            continue;  // a composite reads the marks
        }
        if (scene) {
            // A group's base scene hands its picture to the texture its composite samples.
            const uint32_t bits = kRenderPassMarksStencil | (GetBaseScene(index) == index ? kRenderSceneResolve : 0);
            // Scene 44 has the base 45, so it only gets the marking bit; 45, 54 and 68 are their
            // own bases and get the resolve bit too. Switching off clears the same bits and leaves
            // the scene's other flags alone.
            scene->flags = on ? scene->flags | bits : scene->flags & ~bits;
        }
    }
}

// Makes one slot's composite material and quad. On failure it returns at once and leaves what it
// has made to ReleaseSlot, which accepts a partly built slot.
bool MngCarAlpha::BuildSlot(int32_t index) {
    CarAlphaSlot& slot = slots[index];
    // Counting from 1 keeps 0 for pixels no slot has marked. With a shift of 3, slot 4 gets 5 << 3
    // = 40.
    slot.stencilReference = static_cast<uint32_t>(index + 1) << stencilShift;
    const uint32_t size = qvRenderMaterialGetSize(kCarAlphaParameters, kCarAlphaRectBytes + kCarAlphaAlphaBytes);
    slot.materialImage = static_cast<uint8_t*>(qvMemAllocAligned(size, kCarAlphaAlignment));
    if (!slot.materialImage) {
        return false;
    }
    const qvRenderModel model = qvRenderMaterialBuild(slot.materialImage, size, kCarAlphaMaterialLow,
                                                      kCarAlphaMaterialHigh, 1, kCarAlphaParameters, kCarAlphaRectBytes + kCarAlphaAlphaBytes, 0);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    uint8_t* layer = CarAlphaLayerOf(model);
    if (!layer) {
        return false;
    }
    CarAlphaDescribeParameter(block.body + kBlockEntries, kCarAlphaRectParameter, kCarAlphaRectBytes, 1);
    // The second entry follows the first by one entry size; this order is the one in which
    // ParameterData(0) and ParameterData(1) are fetched below.
    CarAlphaDescribeParameter(block.body + kBlockEntries + kParameterEntrySize, kCarAlphaAlphaParameter, kCarAlphaAlphaBytes, 0);
    uint8_t* layerSlot = layer + kLayerSlots;
    const hashcode key = qvRenderHashName("NEAR_CA");
    qvSysWriteLE32(layerSlot + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(layerSlot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    std::memcpy(layerSlot + kSlotSampling, kCarAlphaSampling, sizeof kCarAlphaSampling);
    const qvRenderModel installed =
        InstallOwnMaterial(slot.resource, model,
                           OwnMaterialStates{kCarAlphaCompositeList, kCarAlphaDepthAlways, kCarAlphaDepthWriteOff, kCarAlphaCullNone, kCarAlphaAlphaTestOff,
                                             kCarAlphaBlendSourceAlpha, kCarAlphaBlendInverseSourceAlpha, kCarAlphaBlendAdd});
    if (!installed.Valid()) {
        return false;
    }
    // From here on the installed body is the one to change, not the image built above: the stencil
    // bytes, the constants and the batch all refer to it.
    slot.material = installed.body;
    // Only the pixels whose five bits hold the slot's number pass; nothing is written.
    uint8_t* b = slot.material;
    b[kMaterialStencilMode] = kCarAlphaStencilOneSided;
    b[kMaterialStencilOps] = b[kMaterialStencilOps + 1] = b[kMaterialStencilOps + 2] = kCarAlphaStencilKeep;
    // The three bytes before this one are the operations, all keep; the fourth is the comparison.
    b[kMaterialStencilOps + 3] = kCarAlphaStencilEqual;
    qvSysWriteLE32(b + kMaterialStencilRef, slot.stencilReference);
    // Limits the test to the slot's five bits, so other users' bits do not matter. With a shift of
    // 3 the mask is 31 << 3 = 248, and slot 4 passes just where those bits read 40.
    qvSysWriteLE32(b + kMaterialStencilReadMask, kCarAlphaStencilValues << stencilShift);
    qvSysWriteLE32(b + kMaterialStencilWriteMask, 0);
    const qvRenderObject installedBlock = installed.GetObject(0);
    slot.rectConstants = installedBlock.Valid() ? installedBlock.ParameterData(0) : nullptr;
    slot.alphaConstants = installedBlock.Valid() ? installedBlock.ParameterData(1) : nullptr;
    RegisterOwnShaderPair(installed, kCarAlphaCompositeVertex, kCarAlphaCompositePixel);
    // A first binding for the default scene; PostSlot binds again once the slot's group is known.
    BindSceneTexture(slot, kCarAlphaSceneNearCA);
    if (!qvRenderHelper::CreateBatch(slot.batch, 1, kCarAlphaQuadVertices, 0, &kCarAlphaQuadFormat, true, false, kCarAlphaBatchName)) {
        return false;
    }
    // Set only after the batch exists, so that ReleaseSlot never releases one that was not
    // created.
    slot.batchMade = true;
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    slot.batch.Clear();
    // The transform can stay the identity because the vertex shader places the quad from the
    // rectangle constants.
    slot.batch.SetTransform(identity);
    slot.batch.SetMaterial(slot.material);
    const int32_t sub = slot.batch.Add(kGfxTriangleStrip, kCarAlphaQuadVertices, 0);
    if (uint8_t* positions = sub >= 0 ? slot.batch.StreamData(sub, 0) : nullptr) {
        // The corners are written once. Later frames change only the constants and the texture
        // handle.
        std::memcpy(positions, kCarAlphaQuad, sizeof kCarAlphaQuad);
        slot.batch.MarkStreamDirty(sub, 0, 0);
    }
    return true;
}

// Points the slot's composite layer at the first target of the given scene. A missing scene,
// target, texture or bitmap writes a handle of 0 in place of the former one.
void MngCarAlpha::BindSceneTexture(CarAlphaSlot& slot, int32_t base) {
    const qvRenderModel installed = qvRenderModel::FromBank(slot.resource, slot.material);
    uint8_t* layer = CarAlphaLayerOf(installed);
    const qvRenderScene* scene = SceneAt(base);
    qvRenderTarget* target = scene && scene->targets ? scene->targets[0] : nullptr;
    const qvRenderTexture* texture = target ? qvRenderTarget::GetTexture(target) : nullptr;
    uint8_t* picture = texture ? texture->bitmap : nullptr;
    if (!layer) {
        return;
    }
    uint32_t handle = 0;
    if (picture) {
        // The bitmap keeps its own link: the stored value is passed in and the answer written
        // back, so the next call starts from it.
        handle = qvRenderTextureLinks().Acquire(picture, qvSysReadLE32(picture + kBitmapLink));
        qvSysWriteLE32(picture + kBitmapLink, handle);
    }
    qvSysWriteLE32(layer + kLayerSlots + kSlotTexture, handle);
}

// Frees what BuildSlot made, the batch first because it refers to the material. The owner and the
// used count are not touched.
void MngCarAlpha::ReleaseSlot(CarAlphaSlot& slot) {
    if (slot.batchMade) {
        qvRenderHelper::ReleaseBatch(slot.batch);
        slot.batchMade = false;
    }
    ReleaseOwnMaterial(slot.resource, slot.materialImage);
    // These point into the installed material. With material null, PostSlot skips the slot.
    slot.material = nullptr;
    slot.rectConstants = nullptr;
    slot.alphaConstants = nullptr;
}

// Any failure after the first test leaves enabled at 0, so AllocSlot refuses every owner and the
// pass draws nothing.
void MngCarAlpha::Init() {
    if (!render || !render->PassesBuilt()) {
        return;  // nothing is drawn: no slot is ever handed out
    }
    enabled = 1;
    // The first bit gives the shift. The masks and Exit count up from it, so the five bits have to
    // be consecutive.
    stencilShift = render->AllocMaskBit();
    bool bits = stencilShift >= 0;
    for (int32_t i = 1; i < kCarAlphaStencilBits; ++i) {
        // The call comes before the && so that it is made even when an earlier bit was refused.
        bits = render->AllocMaskBit() >= 0 && bits;
    }
    if (!bits) {
        QV_LOG_ERR(g_gameLibrary, "MngCarAlpha::Init: no %d stencil bits are free", kCarAlphaStencilBits);
        enabled = 0;
        return;
    }
    // Only the alpha scenes stamp the slots' numbers: a material a faded car shares with others marks
    // nothing where the others draw.
    qvRenderSetMarkingStencilBits(kCarAlphaStencilValues << stencilShift);
    MarkInAlphaScenes(true);
    for (int32_t i = 0; i < kCarAlphaSlotCount; ++i) {
        if (!BuildSlot(i)) {
            QV_LOG_ERR(g_gameLibrary, "MngCarAlpha::Init: slot %d cannot be built", i);
            // One failed slot disables the whole pass. The slots already built stay until Exit or
            // the destructor releases them.
            enabled = 0;
            break;
        }
    }
}

void MngCarAlpha::Exit() {
    enabled = 0;
    // The shift is set only by an Init that had a render service, so this test also covers the use
    // of render below. Putting it back to -1 keeps a second Exit from freeing the bits twice.
    if (stencilShift >= 0) {
        qvRenderSetMarkingStencilBits(0);
        // The scenes stop marking before the bits are given back, so they do not write into bits
        // that may get another user.
        MarkInAlphaScenes(false);
        for (int32_t i = 0; i < kCarAlphaStencilBits; ++i) {
            render->FreeMaskBit(stencilShift + i);
        }
        stencilShift = -1;
    }
    for (CarAlphaSlot& slot : slots) {
        ReleaseSlot(slot);
    }
}

void MngCarAlpha::Leave() {
    ResetScenes();
    // The slots are not freed here; their owners are told by the event. The walk is over a fixed
    // array, so an owner may call FreeSlot from inside the event.
    for (CarAlphaSlot& slot : slots) {
        if (slot.owner) {
            slot.owner->OnEvent(kCarAlphaReleaseEvent);
        }
    }
}

bool MngCarAlpha::ClipRect(const float rect[4], float out[4]) {
    // The whole screen, the default rectangle, is copied exactly without going through the sums
    // below.
    if (rect[0] == 0.0f && rect[1] == 0.0f && rect[2] == 1.0f && rect[3] == 1.0f) {
        std::copy(rect, rect + 4, out);
        return true;
    }
    const float right = rect[0] + rect[2];
    const float bottom = rect[1] + rect[3];
    // A rectangle that only touches an edge counts as outside. Written as a negated "all true"
    // test, it also turns away a rectangle with a NaN in it, since every comparison with NaN is
    // false.
    if (!(right > 0.0f && 1.0f > rect[0] && bottom > 0.0f && 1.0f > rect[1])) {
        return false;
    }
    out[0] = std::max(rect[0], 0.0f);
    out[1] = std::max(rect[1], 0.0f);
    // The size is taken from the clipped edges: -0.25, 0.5, 0.5, 0.75 has its right edge at 0.25
    // and its bottom at 1.25, and comes out as 0, 0.5, 0.25, 0.5.
    out[2] = std::min(right, 1.0f) - out[0];
    out[3] = std::min(bottom, 1.0f) - out[1];
    return true;
}

// Queues one slot's quad. All tests come before any scene is switched on, so a slot that shows
// nothing does not enable its group.
void MngCarAlpha::PostSlot(CarAlphaSlot& slot, float texelW, float texelH) {
    float clipped[4];
    if (!slot.material || !ClipRect(slot.rect, clipped)) {
        return;
    }
    // 0 stands for not yet worked out. On a 1000 x 500 screen the area is 0.001 * 0.002 =
    // 0.000002.
    if (pixelArea == 0.0f) {
        pixelArea = texelW * texelH;
    }
    // What is left after clipping must cover more than one pixel's area to be worth a composite.
    if (clipped[2] * clipped[3] <= pixelArea) {
        return;
    }
    const int32_t base = GetBaseScene(slot.sceneCode);
    const int32_t composite = GetCompositeScene(base);
    // Bound anew at each Draw, because the slot may have moved to another group or the scene's
    // texture may have changed.
    BindSceneTexture(slot, base);
    if (composite == kCarAlphaSceneNearCompo) {
        if (qvRenderScene* near = SceneAt(kCarAlphaSceneNear)) {
            near->flags &= ~kCarAlphaNearFlag;
        }
        // The whole group goes on, not just the noted scene: the slot remembers only the last
        // code, while its owner may draw in several scenes of the group.
        SwitchOn({kCarAlphaSceneNearOpaqueCA, kCarAlphaSceneNearCA, kCarAlphaSceneNearCompo});
    } else if (composite == kCarAlphaSceneCarCompo) {
        SwitchOn({kCarAlphaSceneCarPlayerPPCA, kCarAlphaSceneCarPlayerCA, kCarAlphaSceneCarCompo});
    } else if (composite == kCarAlphaSceneCockpitCompo) {
        SwitchOn({kCarAlphaSceneCockpitCA, kCarAlphaSceneCockpitAvtPPCA, kCarAlphaSceneCockpitAvatarCA, kCarAlphaSceneHelmetCA, kCarAlphaSceneCockpitCompo});
    }
    if (slot.rectConstants) {
        // The clipped rectangle is sent, not the slot's own. The shader uses it for both the
        // position and the sampling, so the picture stays in place when the quad is cut.
        const float values[6] = {clipped[0], clipped[1], clipped[2], clipped[3], texelW, texelH};
        for (int32_t i = 0; i < 6; ++i) {
            CarAlphaWriteFloat(slot.rectConstants + 4 * i, values[i]);
        }
    }
    if (slot.alphaConstants) {
        CarAlphaWriteFloat(slot.alphaConstants, slot.alpha);
    }
    if (qvRenderScene* scene = SceneAt(composite)) {
        qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
        // The library's render list mutex is held while the scene's list of batches changes.
        mutex.Lock();
        scene->AddBatch(&slot.batch, true);
        mutex.Unlock();
    }
}

void MngCarAlpha::Draw() {
    if (usedCount == 0) {
        return;
    }
    const qvRenderer& renderer = qvRenderGetRenderer();
    // At least 1, so that a screen size of 0 does not divide by zero below.
    const int32_t width = std::max(renderer.ScreenWidth(), 1);
    const int32_t height = std::max(renderer.ScreenHeight(), 1);
    const float texelW = 1.0f / static_cast<float>(width);
    const float texelH = 1.0f / static_cast<float>(height);
    // Used slots are queued in index order, whatever the order in which they were taken.
    for (CarAlphaSlot& slot : slots) {
        if (slot.owner) {
            PostSlot(slot, texelW, texelH);
        }
    }
}

// Light and bone-palette constants.

#include "qvRender/qvRenderLight.h"

#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShader.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Request bits of the first light slot, one per light type; each later slot has the same four bits
// kBitsPerSlot higher, so a point light is bit 12 in slot 0 and bit 16 in slot 1.
constexpr int32_t kLightBitAmbient = 15;
constexpr int32_t kLightBitDirectional = 13;
constexpr int32_t kLightBitPoint = 12;
constexpr int32_t kLightBitSpot = 14;
constexpr int32_t kBitsPerSlot = 4;
constexpr uint32_t kTintColour1 = 0x08;
constexpr uint32_t kTintColour2 = 0x10;
constexpr uint32_t kTintColour3 = 0x20;
constexpr int32_t kBoneMax = 256;  // bones one palette list may name

qvRenderLightGroup g_group;
// Filled from the front and padded with nulls, so readers stop at the first null.
const qvRenderLight* g_active[kRenderActiveLights] = {};
qvRenderLight g_defaultLight;
qvMathMatrix g_inverseWorld{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
// Borrowed from the caller, not copied: the matrices must stay alive while bones are uploaded.
const qvMathMatrix* g_bones = nullptr;
int32_t g_boneCount = 0;

// flags2 makes the high half, so the slots run on across the two words: a point light in slot 5 is
// bit 12 + 20 = 32, the lowest bit of flags2. No shader requests nothing.
uint64_t RequestMask(const qvRenderShaderRecord* record) {
    return record ? (static_cast<uint64_t>(record->flags2) << 32 | record->flags1) : 0;
}

// Looks up the register the current shader gives this constant and writes there. A constant with a
// negative register is skipped quietly, so callers need not know which constants a shader uses.
void Upload(uint32_t kind, int32_t id, const qvMathVec* values, int32_t registers) {
    const qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!set || !device) {
        return;
    }
    if (id >= kRenderConstantSemantics) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderBindLights: constant id %d lies past the maps (%d ids)", id,
                    kRenderConstantSemantics);
        return;
    }
    const qvRenderConstantMap& map = set->Float(kind);
    const int32_t reg = map.Register(id);
    if (reg < 0) {
        return;
    }
    // The vectors are passed on as one run of floats, four to a register, so qvMathVec must stay
    // four packed floats.
    const float* data = &values[0].x;
    if (map.shaderKind == kRenderShaderVertex) {
        device->SetVertexShaderConstants(reg, data, registers);
    } else {
        device->SetPixelShaderConstants(reg, data, registers);
    }
}

qvMathVec Mul(const qvMathVec& a, const qvMathVec& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

// Reflectances are 16 bytes apart in the material's bytes; the copy avoids relying on their
// alignment.
qvMathVec Reflectance(const uint8_t* material, int32_t i) {
    qvMathVec v;
    std::memcpy(&v.x, material + kMaterialReflectance + 16u * static_cast<uint32_t>(i), sizeof(float) * 4);
    return v;
}

// Clearing w before the transform keeps the matrix's translation out of a direction; clearing it
// afterwards makes the normalise measure x, y and z alone.
qvMathVec ObjectDirection(const qvMathVec& direction) {
    qvMathVec d = direction;
    d.w = 0.0f;
    qvMathVec o = qvMathMat44TransformVec4(d, g_inverseWorld);
    o.w = 0.0f;
    return qvMathVecNormalize(o);
}

// The three colours of ids 24..26: B x reflectance 1, A x reflectance 2, C x reflectance 3, tinted.
void UploadColours(const qvRenderLight& light, const uint8_t* material, int32_t base, uint32_t kind) {
    qvMathVec colours[3] = {Mul(light.colourB, Reflectance(material, 0)), Mul(light.colourA, Reflectance(material, 1)),
                            Mul(light.colourC, Reflectance(material, 2))};
    const qvRenderAutoContext& context = qvRenderGetAutoContext();
    qvRenderApplyInstanceTint(&context, colours[0], colours[1], colours[2]);
    // Only the first colour's register is looked up; the other two go into the registers right
    // after it, so a shader must keep the three together.
    Upload(kind, kRenderLightColourId + base, colours, 3);
}

// Packs range start and inverse span in x and y, and the two cone terms in z and w. A pair whose
// mode is not 1 keeps its default, and z and w are computed only for a spot.
qvMathVec RangeVector(const qvRenderLight& light) {
    qvMathVec range = kRenderDefaultRangeVector;
    if (light.rangeMode == 1) {
        const qvMathVec r = qvRenderRangeInObjectSpace(light.rangeStart, light.rangeEnd);
        range.x = r.x;
        range.y = r.y;
    }
    if (light.type == kRenderLightSpot && light.coneMode == 1) {
        const qvMathVec c = qvRenderSpotCone(light.coneInner, light.coneOuter);
        range.z = c.x;
        range.w = c.y;
    }
    return range;
}

// Positions and directions always go to the vertex shader's constants, in object space; colours
// and range follow `kind`. Ids step by kRenderLightSlotStride per slot, except the ambient ones,
// which step by one.
void BindLight(const qvRenderLight& light, const uint8_t* material, int32_t slot, uint32_t kind) {
    const int32_t base = kRenderLightSlotStride * slot;
    switch (light.type) {
    case kRenderLightAmbient: {
        qvMathVec colour = Mul(light.colourA, Reflectance(material, 0));
        // The tint function takes three colours, but an ambient light has one, so only the first
        // tint flag affects it.
        qvMathVec unused2, unused3;
        qvRenderApplyInstanceTint(&qvRenderGetAutoContext(), colour, unused2, unused3);
        Upload(kind, kRenderLightAmbientId + slot, &colour, 1);
        break;
    }
    case kRenderLightDirectional: {
        const qvMathVec direction = ObjectDirection(light.direction);
        Upload(kRenderShaderVertex, kRenderLightDirectionId + base, &direction, 1);
        UploadColours(light, material, base, kind);
        break;
    }
    case kRenderLightPoint:
    case kRenderLightSpot: {
        const qvMathVec position = qvMathMat44TransformVec4(light.position, g_inverseWorld);
        Upload(kRenderShaderVertex, kRenderLightPositionId + base, &position, 1);
        if (light.type == kRenderLightSpot) {
            const qvMathVec direction = ObjectDirection(light.direction);
            Upload(kRenderShaderVertex, kRenderLightDirectionId + base, &direction, 1);
        }
        UploadColours(light, material, base, kind);
        const qvMathVec range = RangeVector(light);
        Upload(kind, kRenderLightRangeId + base, &range, 1);
        break;
    }
    default:
        break;
    }
}

void UploadBoneAt(const qvMathMatrix& m, int32_t reg) {
    qvMathVec rows[kRenderBoneRegisters];
    for (int32_t c = 0; c < kRenderBoneRegisters; ++c) {
        // Transposes while copying: register c gathers component c of the four matrix vectors,
        // which puts a translation held in m[3] in the w components.
        rows[c] = qvMathVec(m[0][c], m[1][c], m[2][c], m[3][c]);
    }
    qvRenderGetRenderer().device->SetVertexShaderConstants(reg, &rows[0].x, kRenderBoneRegisters);
}

// Answers -1 for no constant maps, no device or no palette in the shader alike, so a caller that
// has checked for a negative register may use the device.
int32_t BonePaletteRegister() {
    const qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    return set && qvRenderGetRenderer().device ? set->Float(kRenderShaderVertex).Register(kRenderBonePaletteId) : -1;
}

}  // namespace

int32_t qvRenderLightRequestBit(uint8_t type) {
    switch (type) {
    case kRenderLightAmbient: return kLightBitAmbient;
    case kRenderLightDirectional: return kLightBitDirectional;
    case kRenderLightPoint: return kLightBitPoint;
    case kRenderLightSpot: return kLightBitSpot;
    default: return -1;
    }
}

// The group stores the pointer only, so a light must outlive its membership. A light already
// present is refused quietly, before the capacity is considered.
bool qvRenderLightGroup::Add(const qvRenderLight* light) {
    for (int32_t i = 0; i < count; ++i) {
        if (lights[i] == light) {
            return false;
        }
    }
    if (!light || count >= kRenderLightGroupCapacity) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderLightGroup::Add: kRenderLightGroupCapacity %d reached",
                   kRenderLightGroupCapacity);
        return false;
    }
    lights[count++] = light;
    return true;
}

bool qvRenderLightGroup::Remove(const qvRenderLight* light) {
    for (int32_t i = 0; i < count; ++i) {
        if (lights[i] == light) {
            // Closes the gap instead of swapping in the last light, because group order decides
            // which lights become active and which slots they get.
            for (int32_t j = i + 1; j < count; ++j) {
                lights[j - 1] = lights[j];
            }
            lights[--count] = nullptr;
            return true;
        }
    }
    return false;
}

qvRenderLightGroup& qvRenderGetLightGroup() { return g_group; }

// Takes a snapshot of the group's first kRenderActiveLights entries; a later Add or Remove shows
// only after the next fill.
void qvRenderFillActiveLights(const qvRenderLightGroup& group) {
    for (int32_t i = 0; i < kRenderActiveLights; ++i) {
        g_active[i] = i < group.count ? group.lights[i] : nullptr;
    }
}

const qvRenderLight* const* qvRenderActiveLights() { return g_active; }

// Lights are moved into object space with this matrix, so it has to be set for the object being
// drawn before qvRenderBindLights runs.
void qvRenderSetLightInverseWorld(const qvMathMatrix& inverseWorld) { g_inverseWorld = inverseWorld; }

bool qvRenderLightsRequested() {
    const qvRenderMaterialBinding& binding = qvRenderCurrentMaterial();
    return binding.material && qvSysReadLE16(binding.material + kMaterialBlockCount) != 0 && g_active[0] &&
           (RequestMask(binding.vertex) | RequestMask(binding.pixel)) != 0;
}

// Matches active lights to shader slots greedily, in one pass. With a directional and then a point
// light active, and bits 13 and 16 requested, the directional light takes slot 0 and the point
// light slot 1. If bits 12 and 17 are requested instead, the directional light fails the slot 0
// test and is passed over, the point light takes slot 0, and slot 1 stays unbound because the pass
// does not go back.
void qvRenderBindLights() {
    const qvRenderMaterialBinding& binding = qvRenderCurrentMaterial();
    if (!binding.material || qvSysReadLE16(binding.material + kMaterialBlockCount) == 0) {
        return;
    }
    const uint64_t requested = RequestMask(binding.vertex) | RequestMask(binding.pixel);
    const uint64_t pixelMask = RequestMask(binding.pixel);
    int32_t bound = 0;
    for (int32_t i = 0; i < kRenderActiveLights && g_active[i]; ++i) {
        const qvRenderLight& light = *g_active[i];
        const int32_t bit = qvRenderLightRequestBit(light.type);
        if (bit < 0) {
            continue;
        }
        // The 64-bit one is needed: from slot 5 on the shift reaches 32 and more.
        const uint64_t mask = 1ull << (bit + kBitsPerSlot * bound);
        if (!(requested & mask)) {
            continue;
        }
        // When both shaders request the light, the pixel shader's constants get its colours and
        // range. The slot number advances only for a light that was bound.
        BindLight(light, binding.material, bound, (pixelMask & mask) ? kRenderShaderPixel : kRenderShaderVertex);
        ++bound;
    }
}

// Multiplies the instance's vector into the colours its flags select, all four components
// included. Without an instance or tint flags the colours stay as they are and white is returned,
// the neutral factor.
qvMathVec qvRenderApplyInstanceTint(const qvRenderAutoContext* instance, qvMathVec& colour1, qvMathVec& colour2,
                                    qvMathVec& colour3) {
    if (!instance || !instance->hasInstance || !(instance->instanceFlags & kRenderInstanceTintMask)) {
        return qvMathVec(1.0f, 1.0f, 1.0f, 1.0f);
    }
    const qvMathVec tint = instance->objectVector;
    if (instance->instanceFlags & kTintColour1) {
        colour1 = Mul(colour1, tint);
    }
    if (instance->instanceFlags & kTintColour2) {
        colour2 = Mul(colour2, tint);
    }
    if (instance->instanceFlags & kTintColour3) {
        colour3 = Mul(colour3, tint);
    }
    return tint;
}

// Takes full cone angles in radians and halves them for the cosine. A divisor near zero, as when
// the angles differ by about pi, gives kRenderLightHuge instead of a division by zero.
qvMathVec qvRenderSpotCone(float inner, float outer) {
    const float c = std::cos((outer - inner) * 0.5f);
    return qvMathVec(std::cos(inner * 0.5f), std::fabs(c) <= kRenderLightSmall ? kRenderLightHuge : 1.0f / c, 0.0f,
                     0.0f);
}

// Measures each distance as the length of a transformed x-axis vector; w is 0, so translation does
// not count. For an object scaled by 2 the inverse halves lengths: 10 and 30 become 5 and 15, and
// the result is 5 and 1 / 10 = 0.1. Under uneven scaling, only the x axis's scale is used.
qvMathVec qvRenderRangeInObjectSpace(float start, float end) {
    const qvMathVec s = qvMathMat44TransformVec4(qvMathVec(start, 0.0f, 0.0f, 0.0f), g_inverseWorld);
    const qvMathVec e = qvMathMat44TransformVec4(qvMathVec(end, 0.0f, 0.0f, 0.0f), g_inverseWorld);
    const float s3 = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w);
    const float e3 = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z + e.w * e.w);
    const float span = e3 - s3;
    return qvMathVec(s3, std::fabs(span) <= kRenderLightSmall ? kRenderLightHuge : 1.0f / span, 0.0f, 0.0f);
}

void qvRenderSetBonePalette(const qvMathMatrix* bones, int32_t count) {
    g_bones = bones;
    // A null palette forces the count to zero, so the two always agree.
    g_boneCount = bones ? count : 0;
}

// Replaces a single bone in the palette's registers: `bone` indexes the palette that was set,
// `slot` the position in the shader's array. Unlike the whole-palette upload, it fails when no
// palette is set.
bool qvRenderUploadBone(int32_t bone, int32_t slot) {
    const int32_t reg = BonePaletteRegister();
    if (reg < 0 || !g_bones) {
        return false;
    }
    QV_GUARD_RET(qvRenderGetLibrary(), bone >= 0 && bone < g_boneCount && slot >= 0, false,
                 "qvRenderUploadBone: bone %d of %d, slot %d", bone, g_boneCount, slot);
    UploadBoneAt(g_bones[bone], reg + kRenderBoneRegisters * slot);
    return true;
}

// Without a palette (an instance nobody poses) every listed bone takes the identity: the mesh is drawn
// as it was modelled rather than by whatever the registers held from the draw before.
bool qvRenderUploadBonePalette(const uint8_t* bones, int32_t count) {
    const int32_t reg = BonePaletteRegister();
    if (reg < 0 || !bones || count <= 0) {
        return false;
    }
    // The register bound also keeps the writes to `rows` below within its size.
    QV_GUARD_RET(qvRenderGetLibrary(), count <= kBoneMax && reg + kRenderBoneRegisters * count <= kGfxConstantRegisters,
                 false, "qvRenderUploadBonePalette: %d bones do not fit the registers", count);
    static const qvMathMatrix kRest{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    qvMathVec rows[kGfxConstantRegisters];
    for (int32_t i = 0; i < count; ++i) {
        // A bad index returns before the device is touched, so the registers keep their earlier
        // contents rather than half a palette.
        QV_GUARD_RET(qvRenderGetLibrary(), !g_bones || bones[i] < g_boneCount, false,
                     "qvRenderUploadBonePalette: bone %u of %d", bones[i], g_boneCount);
        const qvMathMatrix& m = g_bones ? g_bones[bones[i]] : kRest;
        for (int32_t c = 0; c < kRenderBoneRegisters; ++c) {
            rows[kRenderBoneRegisters * i + c] = qvMathVec(m[0][c], m[1][c], m[2][c], m[3][c]);
        }
    }
    // One call sends all the bones, packed in list order: entry i of the list lands in slot i,
    // whatever its bone number.
    qvRenderGetRenderer().device->SetVertexShaderConstants(reg, &rows[0].x, kRenderBoneRegisters * count);
    return true;
}

// Can be repeated: the light is rewritten in place, and Add refuses the same address a second
// time. The active list is left empty until the next qvRenderFillActiveLights.
void qvRenderDefaultLightInit() {
    g_defaultLight = qvRenderLight{};
    g_defaultLight.type = kRenderLightDirectional;
    g_defaultLight.colourA = qvMathVec(1.0f, 1.0f, 1.0f, 1.0f);
    g_defaultLight.colourB = qvMathVec(0.2f, 0.2f, 0.2f, 1.0f);
    g_defaultLight.colourC = qvMathVec(0.0f, 0.0f, 0.0f, 1.0f);
    // Not of unit length; ObjectDirection normalises it, giving about (-0.707, -0.707, 0) under an
    // identity matrix.
    g_defaultLight.direction = qvMathVec(-1.0f, -1.0f, 0.0f, 0.0f);
    g_group.Add(&g_defaultLight);
    for (const qvRenderLight*& light : g_active) {
        light = nullptr;
    }
}

// Leaves the active list alone, so the default light may stay in it until the next fill; the
// pointer remains valid because the light is static.
void qvRenderDefaultLightRemove() {
    if (g_group.count > 0) {
        g_group.Remove(&g_defaultLight);
    }
}

const qvRenderLight& qvRenderDefaultLight() { return g_defaultLight; }

// Empties the group, the default light included, so qvRenderDefaultLightInit has to run again to
// bring that light back.
void qvRenderResetLights() {
    g_group = qvRenderLightGroup{};
    for (const qvRenderLight*& light : g_active) {
        light = nullptr;
    }
    g_inverseWorld = qvMathMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    g_bones = nullptr;
    g_boneCount = 0;
}

// Material classification: one of 45 shader classes for a loaded material, from the family key of
// its first parameter block and a few of its render-state bytes; some families have bytes and layer
// settings adjusted on the way, and the classes of groups 0 and 1 get the default blend block.

#include <cmath>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvSys/qvSysBytes.h"
#include "qvRender/qvRenderResource.h"
#include "render/GSRender.h"

namespace {

// Material bytes.
constexpr uint32_t kMatDepth = 0x10;
constexpr uint32_t kMatDepthWrite = 0x11;
constexpr uint32_t kMatAlphaTest = 0x15;
constexpr uint32_t kMatAlphaRef = 0x17;
constexpr uint32_t kMatSrcBlend = 0x18;
constexpr uint32_t kMatDestBlend = 0x19;
constexpr uint32_t kMatBlendOp = 0x1a;
constexpr uint32_t kMatColourMask = 0x1b;
constexpr uint32_t kMatStencilMode = 0x20;
constexpr uint32_t kMatStencilOps = 0x30;  // fail, depth fail, pass, function
constexpr uint32_t kMatStencilRef = 0x34;
constexpr uint32_t kMatStencilMasks[2] = {0x38, 0x3c};
// A byte offset into the material despite the name: the 32-bit flag word starts at byte 4.
constexpr uint32_t kMatFlagWordBit = 4;
constexpr uint8_t kDepthWriteOff = 2;
// Layer bytes.
constexpr uint32_t kLay19 = 0x19;
constexpr uint32_t kLay1c = 0x1c;
constexpr uint32_t kLay1d = 0x1d;
constexpr uint32_t kLay1f = 0x1f;
constexpr uint32_t kLay24 = 0x24;
constexpr uint32_t kLay26 = 0x26;
constexpr uint32_t kLay28 = 0x28;
constexpr uint32_t kLay29 = 0x29;
constexpr uint32_t kLay38 = 0x38;
constexpr uint32_t kLay39 = 0x39;
constexpr uint32_t kLay3a = 0x3a;
constexpr uint32_t kLay3c = 0x3c;
constexpr uint32_t kMeshSlotKey = 0x18;  // texture key of slot k at 0x18 + 0x20 k of the first mesh
constexpr uint32_t kMeshSlotStride = 0x20;
constexpr uint32_t kParameterFlagWord = 12;
constexpr uint32_t kParamGloss = 27;
constexpr uint32_t kParamDetail = 62;
constexpr float kNearZero = 0.0001f;
// The union of the first two entries of kClassMasks: bits 0 to 12, 14, 37 and 43. A class moved
// into or out of those groups has to change here as well.
constexpr uint64_t kGroup01Mask = 0x0000082000005FFFull;

// Bit c stands for class c. The four masks share no bit and together cover classes 0 to 44, so
// each class belongs to exactly one group; a new class needs its bit in one of them.
constexpr uint64_t kClassMasks[kMaterialClassGroups] = {
    0x0000082000004D55ull,
    0x00000000000012AAull,
    0x000000CC1FA2A000ull,
    0x00001713E05D0000ull,
};

enum Path { kPathNone, kPathA, kPathB, kPathC, kPathD };

constexpr uint64_t kPathAKeys[] = {0x183157B81C6C7357ull, 0xC288DFC455AE5EF8ull, 0x1B38348331D3942Aull,
                                   0xB39C35015789E65Cull, 0xCAB12190A00D5C4Eull, 0x69F07F72719BF862ull,
                                   0xABCDEFFEDCBAABCDull, 0x6638348331D66466ull};
// A subset of kPathAKeys; a key listed only here would never reach PathA.
constexpr uint64_t kPathADetailKeys[] = {0x1B38348331D3942Aull, 0xC288DFC455AE5EF8ull, 0x69F07F72719BF862ull,
                                         0xCAB12190A00D5C4Eull};
constexpr uint64_t kPathBKeys[] = {0x73078865CACA336Dull, 0x73078865CACACACAull};
constexpr uint64_t kPathCFirst = 0x183157B81C6CFF57ull;
constexpr uint64_t kPathCSecond = 0x241375B81C6CEE57ull;
constexpr uint64_t kPathDKeys[] = {0xD5013ED0DB79DADBull, 0xD5013ED0DB79BABAull, 0xD5013ED0DB79EAEAull,
                                   0xD5013ED0DBAABEBEull, 0xD5013ED0DB79DACBull, 0xD5013ED0DB79BAEDull,
                                   0xD5013ED0DBDEDEDEull, 0xD5013ED0DB79BBBBull};
// Both path C families and two of the path D ones; GetLayerMesh answers for these alone.
constexpr uint64_t kLayerMeshKeys[] = {0x183157B81C6CFF57ull, 0x241375B81C6CEE57ull, 0xD5013ED0DB79DACBull,
                                       0xD5013ED0DB79BBBBull};

template <size_t N>
bool In(uint64_t key, const uint64_t (&keys)[N]) {
    for (uint64_t k : keys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

// Low word first, so the eight bytes form one little-endian 64-bit value.
void WriteU64(uint8_t* p, uint64_t v) {
    qvSysWriteLE32(p, static_cast<uint32_t>(v));
    qvSysWriteLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

float ReadF32(const uint8_t* p) {
    const uint32_t bits = qvSysReadLE32(p);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The limit itself counts as near zero, and a NaN does not, since its comparison is false.
bool NearZero(float v) { return std::fabs(v) <= kNearZero; }

// Sets texture slot k of the layer's first mesh; nothing without a mesh.
void SetMeshSlot(const qvRenderObject& layer, int32_t k, uint64_t value) {
    // Slot 3, for example, is written at 0x18 + 0x60 = 0x78. The slot number is not checked
    // against the mesh, so the caller must pass one that exists.
    uint8_t* mesh = layer.GetMesh(0);
    if (mesh) {
        WriteU64(mesh + kMeshSlotKey + kMeshSlotStride * static_cast<uint32_t>(k), value);
    }
}

// Whether the first or second value of a parameter is near zero (false without it).
bool ParameterNearZero(const qvRenderObject& layer, uint32_t id, int32_t values) {
    const uint8_t* data = layer.ParameterByIdentifier(id);
    if (!data) {
        return false;
    }
    // One small value is enough: with two values, 0.00005 and 8.0 give true. The parameter must
    // hold at least as many floats as are asked for.
    for (int32_t i = 0; i < values; ++i) {
        if (NearZero(ReadF32(data + 4 * i))) {
            return true;
        }
    }
    return false;
}

int32_t ClassOrDefault(int32_t c, int32_t whenNone) { return c == kMaterialClassNone ? whenNone : c; }

// Blending decides first and gives 34; without it a zero alpha-test byte gives 1 and any other
// value 0. The families in kPathADetailKeys also get the flag word of their detail parameter set
// to 1, whichever class comes out.
int32_t PathA(const qvRenderObject& layer, uint64_t key, uint8_t* m) {
    int32_t c = m[kMatAlphaTest] == 0 ? 1 : kMaterialClassNone;
    if (m[kMatBlendOp] != kBlendOff) {
        c = 34;
    } else if (c == kMaterialClassNone) {
        c = 0;
    }
    if (In(key, kPathADetailKeys)) {
        int32_t index = 0;
        if (uint8_t* entry = layer.FindParameter(kParamDetail, &index)) {
            qvSysWriteLE32(entry + kParameterFlagWord, 1);
        }
    }
    return c;
}

int32_t PathB(uint8_t* m) {
    int32_t c = m[kMatAlphaTest] == 0 ? 7 : kMaterialClassNone;
    if (m[kMatBlendOp] != kBlendOff) {
        c = 35;
    }
    // Overrides the choices above: a blended material with depth writes off becomes 36, not 35,
    // and its alpha-test byte is forced to 1.
    if (m[kMatDepthWrite] == kDepthWriteOff) {
        m[kMatAlphaTest] = 1;
        return 36;
    }
    return ClassOrDefault(c, 6);
}

// Drops layer features whose parameters are near zero, clearing the layer byte together with the
// texture slot behind it. The two families keep those textures in different slots: 3 and 2 for the
// first, 4 and 3 for the second. Once kLay1c is cleared, a later pass skips this work and
// GetLayerMesh returns null for the layer.
void CleanUpPathC(const qvRenderObject& layer, uint64_t key) {
    uint8_t* l = layer.body;
    if (key == kPathCFirst) {
        if (l[kLay1f] && ParameterNearZero(layer, kParamGloss, 1)) {
            l[kLay1f] = 0;
        }
        if (l[kLay1c] && ParameterNearZero(layer, kParamDetail, 2)) {
            SetMeshSlot(layer, 3, 0);
            l[kLay1c] = 0;
            l[kLay3c] = 0;
            // The second texture goes only along with the first; kLay19 is left alone while the
            // detail values are large enough.
            if (l[kLay19]) {
                SetMeshSlot(layer, 2, 0);
                l[kLay19] = 0;
            }
        }
    } else if (l[kLay1c] && ParameterNearZero(layer, kParamDetail, 2)) {
        l[kLay1c] = 0;
        SetMeshSlot(layer, 4, 0);
        if (l[kLay19]) {
            SetMeshSlot(layer, 3, 0);
            l[kLay19] = 0;
        }
    }
}

int32_t PathC(const qvRenderObject& layer, uint64_t key, uint8_t* m) {
    // Runs before any class is chosen, so the layer is adjusted even when the early return below
    // gives 29.
    CleanUpPathC(layer, key);
    int32_t c = m[kMatAlphaTest] == 0 ? 5 : kMaterialClassNone;
    if (m[kMatBlendOp] != kBlendOff) {
        c = 28;
    }
    if (m[kMatDepthWrite] == kDepthWriteOff) {
        return 29;
    }
    return ClassOrDefault(c, 4);
}

int32_t PathD(const qvRenderObject& layer, uint8_t* m) {
    int32_t c = m[kMatAlphaTest] == 0 ? 3 : kMaterialClassNone;
    if (m[kMatBlendOp] != kBlendOff) {
        c = 27;
    }
    if (m[kMatDepthWrite] == kDepthWriteOff) {
        // The two bytes act as a two-bit index: 1 and 0 give class 31, 0 and 1 give 32, 1 and 1
        // give 33. Larger bytes can push the index past 3, and the material then keeps the class
        // chosen from blending and alpha test.
        const int32_t k = layer.body[kLay38] + 2 * layer.body[kLay39];
        constexpr int32_t kClasses[4] = {30, 31, 32, 33};
        if (k >= 0 && k < 4) {
            return kClasses[k];
        }
    }
    return ClassOrDefault(c, 2);
}

// The families whose action is a few writes and a class.
int32_t ClassifyByKey(const qvRenderObject& layer, uint64_t key, uint8_t* m, bool* found) {
    uint8_t* l = layer.body;
    *found = true;
    switch (key) {
    case 0xC8AD93C95455291Bull:
        m[kMatBlendOp] = kBlendOff;
        m[kMatAlphaTest] = 1;
        return 10;
    case 0xB0F1234B0F123473ull:
        SetMeshSlot(layer, 2, 1);
        l[kLay3a] = 1;
        return kMaterialClassNone;
    case 0xCD453201027C8ABAull:
        qvSysWriteLE32(m + kMatFlagWordBit, qvSysReadLE32(m + kMatFlagWordBit) | 4);
        m[kMatBlendOp] = 1;
        m[kMatSrcBlend] = 5;
        m[kMatDestBlend] = 6;
        m[kMatAlphaRef] = 10;
        m[kMatAlphaTest] = 0;
        return 21;
    case 0x8EAF208EE0D55315ull:
        // Depth writes are tested before blending, so a material with them off becomes 18 even
        // when it is not blended, and its alpha-test byte stays as loaded.
        if (m[kMatDepthWrite] == kDepthWriteOff) {
            return 18;
        }
        if (m[kMatBlendOp] == kBlendOff) {
            m[kMatAlphaTest] = 1;
            return 8;
        }
        return 17;
    case 0x33378865CA373333ull:
        return m[kMatDepthWrite] == kDepthWriteOff ? 18 : 17;
    case 0x0123210123210123ull:
    case 0x0123210456210123ull:
        return m[kMatDepthWrite] == kDepthWriteOff ? 16 : 15;
    case 0xCAFE8DECA8C8CACAull:
        return 25;
    case 0xCE03A89B647B3BE4ull:
        return 8;
    case 0xFACAA96BDEBDBAAFull:
        return 41;
    case 0x83078865CACA336Dull:
        l[kLay26] = 1;
        l[kLay1d] = 1;
        return kMaterialClassNone;
    case 0xAC78CE32BC4589EEull:
        m[kMatAlphaTest] = 0;
        m[kMatAlphaRef] = 0;
        m[kMatDepthWrite] = kDepthWriteOff;
        return 40;
    case 0xAC78DF32BC4589FFull:
        m[kMatAlphaTest] = 1;
        m[kMatBlendOp] = kBlendOff;
        m[kMatColourMask] = 4;
        l[kLay26] = 0;
        // Classes 8 and 37 are both in group 0, so ClassifyMaterial writes the stencil defaults
        // either way.
        return m[kMatDepth] == 1 ? 8 : 37;
    case 0xFD9658BAC68E90CDull:
        return 20;
    case 0x97ABE1891446886Dull:
        m[kMatAlphaRef] = 10;
        m[kMatAlphaTest] = 0;
        m[kMatDepthWrite] = kDepthWriteOff;
        SetMeshSlot(layer, 2, 1);
        l[kLay1f] = 0;
        l[kLay29] = 0;
        l[kLay26] = 1;
        l[kLay28] = 1;
        return 19;
    case 0xDDDDDDDD1C6C7357ull:
        l[kLay24] = 2;
        return kMaterialClassNone;
    case 0x0CEA000000000002ull:
        return 14;
    case 0x643CDCB28A4EFD79ull:
        SetMeshSlot(layer, 1, 1);
        return kMaterialClassNone;
    default:
        *found = false;
        return kMaterialClassNone;
    }
}

}  // namespace

// The key sets share no key with each other or with the switch in ClassifyByKey, so at most one
// branch fits and the order of the tests does not affect the result. A key added to two sets would
// make the order matter.
int32_t GSRender::ClassifyLayer(const qvRenderObject& layer, uint8_t* material) {
    if (!layer.Valid() || !material) {
        return kMaterialClassNone;
    }
    const uint64_t key = layer.Family();
    if (key == 0xFFEEDDCCCCDDEEFFull) {
        return 43;
    }
    if (In(key, kPathAKeys)) {
        return PathA(layer, key, material);
    }
    if (In(key, kPathBKeys)) {
        return PathB(material);
    }
    if (key == kPathCFirst || key == kPathCSecond) {
        return PathC(layer, key, material);
    }
    if (In(key, kPathDKeys)) {
        return PathD(layer, material);
    }
    bool found = false;
    return ClassifyByKey(layer, key, material, &found);
}

// The reference is const, but the bytes behind body are not: classifying can rewrite state bytes,
// layer bytes and texture slots. Only block 0 is looked at, and a null body returns
// kMaterialClassNone with nothing written.
int32_t GSRender::ClassifyMaterial(const qvRenderModel& material) {
    uint8_t* m = material.body;
    if (!m) {
        return kMaterialClassNone;
    }
    int32_t c = kMaterialClassNone;
    bool classified = false;
    if (material.BlockCount() > 0) {
        const qvRenderObject layer = material.GetObject(0);
        if (layer.Valid() && layer.Kind() == kBlockKindParameters) {
            c = ClassifyLayer(layer, m);
            // A family without a class of its own falls through to the state-based choice below,
            // like a material with no blocks.
            classified = c != kMaterialClassNone;
        } else if (layer.Valid() && layer.Kind() == kBlockKindLayers) {
            c = m[kMatBlendOp] != kBlendOff ? 13 : (m[kMatAlphaTest] == 0 ? 12 : 11);
            classified = true;
        }
    }
    // Reads the state bytes after any family writes. Blended materials become 40 with depth writes
    // off and 38 otherwise; unblended ones become 9 with a zero alpha-test byte and 8 otherwise.
    if (!classified) {
        if (m[kMatBlendOp] != kBlendOff) {
            c = m[kMatDepthWrite] == kDepthWriteOff ? 40 : 38;
        } else {
            c = m[kMatAlphaTest] == 0 ? 9 : 8;
        }
    }
    // The range test comes first because shifting a 64-bit value by a negative count or by 64 or
    // more is undefined. Class 12 has its bit set and gets the defaults; class 13 does not and
    // keeps its own stencil bytes.
    if (c >= 0 && c < 64 && (kGroup01Mask >> c & 1)) {
        InitBlendDefaults(m);
    }
    return c;
}

// Overwrites the stencil mode, the four operation bytes, the reference and both masks, whatever
// the material was loaded with; the blend bytes themselves are untouched.
void GSRender::InitBlendDefaults(uint8_t* material) {
    if (!material) {
        return;
    }
    material[kMatStencilMode] = 1;
    material[kMatStencilOps + 0] = 0;
    material[kMatStencilOps + 1] = 0;
    material[kMatStencilOps + 2] = 2;
    material[kMatStencilOps + 3] = 7;
    qvSysWriteLE32(material + kMatStencilRef, 0);
    for (uint32_t mask : kMatStencilMasks) {
        qvSysWriteLE32(material + mask, 0xFFFFFFFF);
    }
}

// Classification with all its side effects happens here, and the class is then stored as 16 bits,
// low byte first: class 43 is written as 0x2B, 0x00.
void GSRender::ApplyClass(const qvRenderModel* material) {
    if (!material || !material->body) {
        return;
    }
    const int32_t c = ClassifyMaterial(*material);
    material->body[kMaterialClassWord] = static_cast<uint8_t>(c);
    material->body[kMaterialClassWord + 1] = static_cast<uint8_t>(c >> 8);
}

// A group out of range yields an empty mask, so a test of any class against it fails.
uint64_t GSRender::GetClassMask(int32_t group) {
    return group >= 0 && group < kMaterialClassGroups ? kClassMasks[group] : 0;
}

// The string argument is ignored. The kLay1c test ties the result to CleanUpPathC: a path C layer
// whose detail values were near zero no longer yields a mesh after classification, so asking
// before and after can give different answers.
uint8_t* GSRender::GetLayerMesh(const char*, const qvRenderObject& layer) {
    if (!layer.Valid() || !In(layer.Family(), kLayerMeshKeys) || !layer.body[kLay1c]) {
        return nullptr;
    }
    return layer.GetMesh(0);
}

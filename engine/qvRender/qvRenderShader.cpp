/*
 * Turns shader permutations into keys, keys into record handles, and records into device shaders.
 * A descriptor's bytes are hashed to give the key, and qvRenderShaderHash maps a key to a handle
 * through buckets with overflow chains. A record keeps its source and makes the device shader at
 * the first bind that needs it, so Release can drop that shader and a later bind make it again.
 * Binding also switches the current state block and constant maps, which are shared by the
 * renderer.
 */
#include "qvRender/qvRenderShader.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

// Rows pair a name with an offset in the descriptor, and numbered names run on from a base:
// S_USERTYPE8 is byte 40 + 7 = 47 and S_LIGHTTYPE3 is byte 52 + 3 = 55. The rows marked true are
// the ones filled at draw time.
const qvRenderShaderKeyName kRenderShaderKeyNames[] = {
    {"S_VERTEXSHADERVERSION", kDescVertexShaderVersion, false},
    {"S_PIXELSHADERVERSION", kDescPixelShaderVersion, false},
    {"S_NBTEXTURES", kDescTextures, false},
    {"S_USETEXTUREMATRIX", kDescTextureMatrix, false},
    {"S_UVMATRIXMASK", kDescUvMatrixMask, false},
    {"S_NBLIGHTMAP", kDescLightMaps, false},
    {"S_NBFXMAP", kDescFxMaps, false},
    {"S_USEGLOSSMAP", kDescGlossMap, false},
    {"S_USEOFFSETMAP", kDescOffsetMap, false},
    {"S_USETANGENTSPACE", kDescTangentSpace, false},
    {"S_USEREFLECTION", kDescReflection, false},
    {"S_USEAMBIENT", kDescAmbient, false},
    {"S_USEEMISSIVE", kDescEmissive, false},
    {"S_USESPECULAR", kDescSpecular, false},
    {"S_USEBUMP", kDescBump, false},
    {"S_USESPRITEROTATION", kDescSpriteRotation, false},
    {"S_DEPTHSPRITE", kDescDepthSprite, false},
    {"S_USEDIFFUSE", kDescDiffuse, false},
    {"S_COORDTEXTURE", kDescUV, false},
    {"S_USESKINNING", kDescSkinning, false},
    {"S_NBPRELIGHT", kDescPrelight, false},
    {"S_NORMAL", kDescNormal, false},
    {"S_TANGENT", kDescTangent, false},
    {"S_BINORMAL", kDescBinormal, false},
    {"S_NBPROJECTSPOTLIGHT", kDescProjectedSpotLights, false},
    {"S_FOG", kDescFog, false},
    {"S_USERTYPE1", kDescUserType1 + 0, false},
    {"S_USERTYPE2", kDescUserType1 + 1, false},
    {"S_USERTYPE3", kDescUserType1 + 2, false},
    {"S_USERTYPE4", kDescUserType1 + 3, false},
    {"S_USERTYPE5", kDescUserType1 + 4, false},
    {"S_USERTYPE6", kDescUserType1 + 5, false},
    {"S_USERTYPE7", kDescUserType1 + 6, false},
    {"S_USERTYPE8", kDescUserType1 + 7, false},
    {"S_USESHADOWMAPFILTERING4X", kDescShadowmapFiltering4x, true},
    {"S_USEFADEALPHA", kDescFadeAlpha, true},
    {"S_LIGHTTYPE0", kDescLightType0 + 0, true},
    {"S_LIGHTTYPE1", kDescLightType0 + 1, true},
    {"S_LIGHTTYPE2", kDescLightType0 + 2, true},
    {"S_LIGHTTYPE3", kDescLightType0 + 3, true},
};
// Derived from the table, so a new row needs no change here.
const int32_t kRenderShaderKeyNameCount = static_cast<int32_t>(sizeof kRenderShaderKeyNames / sizeof kRenderShaderKeyNames[0]);

// ---- descriptor ----

void qvRenderShaderDesc::Reset() {
    // Hash covers all 88 bytes, including those without a name, so each must have a known value or
    // equal permutations would get different keys.
    memset(bytes, 0, sizeof bytes);
    bytes[kDescStage] = 1;
}

hashcode qvRenderShaderDesc::Hash() const { return qvRenderHashData(bytes, kRenderShaderDescSize); }

// Stores both words lowest byte first whatever the machine's byte order: low 0x11223344 becomes 44
// 33 22 11 at bytes 80 to 83, and high follows at 84.
void qvRenderShaderDesc::SetFamily(uint32_t low, uint32_t high) {
    for (int i = 0; i < 4; ++i) {
        bytes[kDescFamily + i] = static_cast<uint8_t>(low >> (8 * i));
        bytes[kDescFamily + 4 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
}

void qvRenderShaderDesc::SetFamily(hashcode family) { SetFamily(KeyLow(family), KeyHigh(family)); }

hashcode qvRenderShaderDesc::Family() const { return qvRenderSortedEntryKey(bytes + kDescFamily); }

bool qvRenderShaderDesc::HasFamily(uint32_t low, uint32_t high) const { return Family() == MakeKey(low, high); }

// Pairs are compared by position, so the same pairs in another order are not equal. The bound of 8
// keeps a larger count from reading past the array, and the spare words are ignored.
bool qvRenderBindingSet::Equals(const qvRenderBindingSet& other) const {
    if (count != other.count) {
        return false;
    }
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        if (pairs[i][0] != other.pairs[i][0] || pairs[i][1] != other.pairs[i][1]) {
            return false;
        }
    }
    return true;
}

// ---- records ----

bool qvRenderShaderRecord::SetBlob(const char* source, uint32_t size) {
    blob = source;
    blobSize = size;
    return true;
}

bool qvRenderShaderRecord::Create() {
    if (device.id != 0) {
        return true;
    }
    GfxDevice* gfx = qvRenderGetRenderer().device;
    if (!blob || !gfx) {
        return false;
    }
    const GfxResult made = IsVertex() ? gfx->CreateVertexShader(blob, blobSize, &device)
                                      : gfx->CreatePixelShader(blob, blobSize, &device);
    if (made != kGfxOk) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderShader: the %s shader %08X%08X cannot be made: %s",
                   IsVertex() ? "vertex" : "pixel", keyB, keyA, GfxLastError());
        // Leaves id 0 after a refusal, so the next bind with a blob tries again.
        device = GfxShader{};
    }
    return device.id != 0;
}

// For a shader made elsewhere: Create then returns at once without needing a blob, and Release
// gives the shader back to the device.
bool qvRenderShaderRecord::AdoptDeviceShader(GfxShader shader) {
    device = shader;
    return true;
}

void qvRenderShaderRecord::Release() {
    if (device.id == 0) {
        return;
    }
    if (GfxDevice* gfx = qvRenderGetRenderer().device) {
        gfx->ReleaseShader(device);
    }
    device = GfxShader{};
}

// The result of Create is not tested here: after a failure the empty handle goes to the state
// cache, whose answer becomes the result.
bool qvRenderShaderRecord::BindAs(bool vertex) {
    qvRenderGetShaderRegistry().MakeCurrent(stateBlock);
    qvRenderSelectConstantMaps(constantMaps);
    if (device.id == 0 && blob) {
        Create();
    }
    return vertex ? qvRenderStateCache::SetVertexShaderCached(device) : qvRenderStateCache::SetPixelShaderCached(device);
}

// ---- hash table ----

bool qvRenderShaderHash::Init(qvRenderArena& arena, uint32_t buckets, uint32_t overflow) {
    Term();
    if (buckets == 0) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderShaderHash::Init: no buckets");
        return false;
    }
    table = static_cast<Entry*>(arena.Alloc(Size(buckets, overflow)));
    if (!table) {
        return false;
    }
    memset(table, 0, (static_cast<size_t>(buckets) + overflow) * sizeof(Entry));
    bucketCount = buckets;
    overflowCapacity = overflow;
    overflowUsed = 0;
    return true;
}

// Walks to the end of the key's chain and adds there. With 8 buckets, keys 3 and 11 both fall in
// bucket 3: the first fills the bucket, the second goes to table[8] and the bucket's next becomes
// 1. Keys are not compared, so a repeated key is added again and Find keeps returning the earlier
// record.
bool qvRenderShaderHash::Insert(hashcode key, uint32_t record) {
    if (!table) {
        return false;
    }
    Entry* last = EntryAt(static_cast<uint32_t>(key % bucketCount));
    while (last->next) {
        last = &table[bucketCount + last->next - 1];
    }
    if (last->record == 0) {
        *last = Entry{KeyLow(key), KeyHigh(key), record, 0};
        return true;
    }
    if (overflowUsed >= overflowCapacity) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderShaderHash: every overflow entry is taken (shaderHashOverflow %u): "
                   "the shader %016llX is not registered", overflowCapacity, static_cast<unsigned long long>(key));
        return false;
    }
    table[bucketCount + overflowUsed] = Entry{KeyLow(key), KeyHigh(key), record, 0};
    // Stored as index + 1 because 0 marks the end of a chain.
    last->next = ++overflowUsed;
    return true;
}

uint32_t qvRenderShaderHash::Find(hashcode key) const {
    if (!table) {
        return 0;
    }
    const Entry* entry = &table[key % bucketCount];
    for (;;) {
        // A zeroed bucket matches key 0, but its record is 0 too, so the answer is still absent.
        if (entry->keyA == KeyLow(key) && entry->keyB == KeyHigh(key)) {
            return entry->record;
        }
        if (!entry->next) {
            return 0;
        }
        entry = &table[bucketCount + entry->next - 1];
    }
}

void qvRenderShaderHash::Clear() {
    if (table) {
        // Clearing the buckets cuts every chain. Old overflow entries can no longer be reached,
        // and Insert overwrites them whole when it takes them again.
        memset(table, 0, static_cast<size_t>(bucketCount) * sizeof(Entry));
    }
    overflowUsed = 0;
}

// Only forgets the block; its memory belongs to the arena.
void qvRenderShaderHash::Term() {
    table = nullptr;
    bucketCount = 0;
    overflowCapacity = 0;
    overflowUsed = 0;
}

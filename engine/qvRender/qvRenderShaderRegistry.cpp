/*
 * Keeps vertex and pixel shader records in arena memory and finds the pair that suits a material.
 * Setup carves and constructs the storage, RegisterAllShaders fills it, and the lookups work only
 * after that. A lookup turns the material's first block into a descriptor, hashes it once per
 * stage, gets a handle from the hash table and turns the handle into a record. When no pair
 * matches, it tries other pixel levels and then the default family. ReleaseAll empties the records
 * but keeps the storage, so shaders can be registered again, while Destroy gives up the storage
 * too.
 */
#include "qvRender/qvRenderShaderRegistry.h"

#include <cstring>
#include <new>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvSys/qvSysLog.h"

namespace {

// The complement of kRenderShaderHandlePixel: it strips the stage bit and leaves the record's
// position plus one.
constexpr uint32_t kHandleIndexMask = 0x7FFFFFFFu;
constexpr uint32_t kBlockOptionsFirst = 56;       // block bytes 56..63 feed the user types
constexpr uint32_t kBlockKeysOffset = 16;         // a material key's block byte is its descriptor byte + 16
constexpr uint32_t kMaterialInstancingFlag = 0x4;
constexpr uint32_t kStandardLayouts = 2;          // state blocks 0 and 1 hold the two standard layouts
constexpr uint32_t kBuiltConstantMapSets = 2;     // the default and the secondary set

bool Both(const qvRenderShaderDesc& desc, hashcode family) { return desc.Family() == family; }

uint8_t& Key(qvRenderShaderDesc& desc, uint32_t byte) { return desc.bytes[byte]; }

// The adjustments some families make to the descriptor (and, for the instanced family on a device
// without instancing, to the material itself).
void AdjustForFamily(const qvRenderModel& material, const qvRenderObject& block, qvRenderShaderDesc& desc,
                     bool instancing) {
    // This points into the descriptor itself, so it stays usable after the Reset in the particle
    // branch, and each write below changes the key that gets hashed.
    uint8_t* d = desc.bytes;
    const uint8_t gloss = d[kDescGlossMap];
    if (Both(desc, kRenderFamilyUV4)) {
        d[kDescUV] = 4;
        d[kDescUvMatrixMask] = 15;
    } else if (Both(desc, kRenderFamilyUVSum)) {
        // With 1 in the first byte and 2 in the second the sum is 3 coordinate sets. With both 0,
        // a gloss map still needs one set, so the count is raised to 1.
        d[kDescUV] = static_cast<uint8_t>(d[kDescUserType1 + 5] + d[kDescUserType1 + 1]);
        if (d[kDescUV] == 0 && gloss) {
            d[kDescUV] = 1;
        }
    } else if (Both(desc, kRenderFamilyUVCount)) {
        // However many of the three conditions hold, they add one set together: a user type 1 of 2
        // with a gloss map and both options on gives 3, not 5.
        const bool extra = d[kDescUserType1 + 1] || d[kDescUserType1 + 3] || gloss;
        d[kDescUV] = static_cast<uint8_t>(d[kDescUserType1] + (extra ? 1 : 0));
    } else if (Both(desc, kRenderFamilyReflective)) {
        // Without a reflection these keys make no difference to the choice, so they are cleared
        // and such materials hash to the same key.
        if (d[kDescReflection] == 0) {
            d[kDescUserType1 + 2] = 0;
            d[kDescUserType1 + 4] = 0;
            d[kDescNormal] = 0;
        }
    } else if (Both(desc, kRenderFamilyUVGloss)) {
        // Either option, or both, counts as one set and the gloss byte is added to it: both
        // options on with a gloss byte of 1 gives 2.
        d[kDescUV] = static_cast<uint8_t>((d[kDescUserType1] || d[kDescUserType1 + 1] ? 1 : 0) + gloss);
    } else if (Both(desc, kRenderFamilySkinned)) {
        d[kDescSkinning] = 1;
        d[kDescNormal] = 1;
        d[kDescPrelight] = 0;
        d[kDescUV] = 1;
        d[kDescTextures] = 1;
    } else if (Both(desc, kRenderFamilyParticles)) {
        // The texture count must be read before Reset wipes the descriptor. It is reduced to 0 or
        // 1, so a material with three textures hashes like one with a single texture.
        const uint8_t textured = d[kDescTextures] > 0 ? 1 : 0;
        desc.Reset();
        desc.SetFamily(kRenderFamilyParticles);
        d[kDescTextures] = textured;
    } else if (Both(desc, kRenderFamilyInstanced) && !instancing) {
        // The fallback is written into the block as well as the descriptor. The next lookup of
        // this material then reads the fallback family and its three options straight from the
        // block, and this branch does not run again.
        for (uint32_t i = 0; i < 3; ++i) {
            block.body[kBlockOptionsFirst + i] = 1;
        }
        qvSysWriteLE32(block.body + kBlockFamily, KeyLow(kRenderFamilyInstancedFallback));
        qvSysWriteLE32(block.body + kBlockFamily + 4, KeyHigh(kRenderFamilyInstancedFallback));
        desc.SetFamily(kRenderFamilyInstancedFallback);
        // The block's keys were copied before this call, so the three options just written to the
        // block have to be repeated in the descriptor for the current lookup.
        d[kDescUserType1] = d[kDescUserType1 + 1] = d[kDescUserType1 + 2] = 1;
        qvSysWriteLE32(material.body + kMaterialFlags,
                         qvSysReadLE32(material.body + kMaterialFlags) & ~kMaterialInstancingFlag);
    }
}

// The material keys a kind-2 block copies: descriptor bytes 5..25, 32, 37 and 40..47.
void CopyMaterialKeys(const uint8_t* body, qvRenderShaderDesc& desc) {
    // Descriptor byte 5 comes from block byte 21 and byte 25 from block byte 41. Descriptor bytes
    // outside the copied ranges keep what DescFromModel gave them.
    for (uint32_t byte = kDescTextureMatrix; byte <= kDescBinormal; ++byte) {
        Key(desc, byte) = body[byte + kBlockKeysOffset];
    }
    Key(desc, kDescProjectedSpotLights) = body[kDescProjectedSpotLights + kBlockKeysOffset];
    Key(desc, kDescFog) = body[kDescFog + kBlockKeysOffset];
    for (int32_t i = 0; i < kRenderUserTypes; ++i) {
        Key(desc, kDescUserType1 + i) = body[kDescUserType1 + kBlockKeysOffset + i];
    }
}

// Static storage behind the built-in models: each model is built in its own 1024 bytes on the
// first request, so it does not depend on the render arena.
alignas(16) uint8_t g_builtInMemory[kRenderBuiltInMaterialCount][1024];
qvRenderModel g_builtIn[kRenderBuiltInMaterialCount];

}  // namespace

qvRenderShaderRegistry& qvRenderGetShaderRegistry() {
    static qvRenderShaderRegistry registry;
    return registry;
}

qvRenderShaderCapacities qvRenderShaderCapacities::FromConfig(const qvRenderConfig& config) {
    qvRenderShaderCapacities c;
    c.buckets = config.shaderHashBuckets;
    c.overflow = config.shaderHashOverflow;
    c.vertexRecords = config.vertexShaderRecords;
    c.pixelRecords = config.pixelShaderRecords;
    c.bindingSets = config.shaderBindingSets;
    c.stateBlocks = config.shaderStateBlocks;
    c.stateBlockBytes = config.deviceStateBytes;
    c.extraBytes = config.deviceStateExtraBytes;
    return c;
}

// Every term matches one Alloc in Setup and is rounded by itself, as separate allocations are. A
// change to an allocation there needs the same change here, or the arena may turn out too short.
// The products are taken in 64 bits so that large capacities do not wrap.
uint64_t qvRenderShaderRegistry::MemorySize(const qvRenderShaderCapacities& c) {
    return qvRenderArenaRound(80ull * c.bindingSets) + qvRenderArenaRound(c.extraBytes) +
           qvRenderArenaRound(sizeof(qvRenderVertexShaderRecord) * static_cast<uint64_t>(c.vertexRecords)) +
           qvRenderArenaRound(sizeof(qvRenderPixelShaderRecord) * static_cast<uint64_t>(c.pixelRecords)) +
           qvRenderArenaRound(qvRenderShaderHash::Size(c.buckets, c.overflow)) +
           qvRenderArenaRound(96ull * c.stateBlocks) + qvRenderArenaRound(static_cast<uint64_t>(c.stateBlockBytes) * c.stateBlocks);
}

// Only forgets: no destructor runs and no record is released here, which is why Destroy does both
// before calling it. The prepareStateBlock hook is left alone, so one set before Setup is still
// there when Setup needs it.
void qvRenderShaderRegistry::Reset() {
    qvRenderForgetDepthOnlyShaders();
    vertexRecords = nullptr;
    pixelRecords = nullptr;
    vertexCapacity = pixelCapacity = vertexCount = pixelCount = 0;
    hash.Term();
    bindingSets = nullptr;
    bindingSetCapacity = bindingSetCount = 0;
    stateBlocks = nullptr;
    stateBlockCapacity = stateBlockCount = 0;
    currentBlock = nullptr;
    constantMapSets = nullptr;
    constantMapSetCount = 0;
    qvRenderSelectConstantMaps(nullptr);  // the sets go with the arena
    defaultVertex = defaultPixel = nullptr;
    lastFamily = 0;
}

bool qvRenderShaderRegistry::Setup(qvRenderArena& arena, const qvRenderShaderCapacities& c) {
    Reset();
    // All the memory is asked for first and tested in one place, so nothing has been constructed
    // yet if the arena turns out to be short.
    void* vertexMemory = arena.Alloc(sizeof(qvRenderVertexShaderRecord) * static_cast<uint64_t>(c.vertexRecords));
    void* pixelMemory = arena.Alloc(sizeof(qvRenderPixelShaderRecord) * static_cast<uint64_t>(c.pixelRecords));
    const bool hashed = hash.Init(arena, c.buckets, c.overflow);
    void* setMemory = arena.Alloc(80ull * c.bindingSets);
    void* blockMemory = arena.Alloc(96ull * c.stateBlocks);
    void* deviceMemory = arena.Alloc(static_cast<uint64_t>(c.stateBlockBytes) * c.stateBlocks);
    void* extraMemory = arena.Alloc(c.extraBytes);
    // A null allocation counts as a failure only where the capacity asked for something; a
    // configuration with 0 pixel records, for example, passes with a null pixel array.
    const bool carved = (vertexMemory || !c.vertexRecords) && (pixelMemory || !c.pixelRecords) && hashed &&
                        (setMemory || !c.bindingSets) && (blockMemory || !c.stateBlocks) &&
                        (deviceMemory || !c.stateBlockBytes || !c.stateBlocks) && (extraMemory || !c.extraBytes);
    if (!carved) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderShaderRegistrySetup: the arena cannot hold the shader registry");
        Reset();
        return false;
    }
    vertexRecords = static_cast<qvRenderVertexShaderRecord*>(vertexMemory);
    pixelRecords = static_cast<qvRenderPixelShaderRecord*>(pixelMemory);
    // The arena hands out raw bytes, so each record is constructed in place, up to the full
    // capacity and not just those in use. Destroy relies on that when it runs the destructors.
    for (uint32_t i = 0; i < c.vertexRecords; ++i) {
        new (&vertexRecords[i]) qvRenderVertexShaderRecord;
    }
    for (uint32_t i = 0; i < c.pixelRecords; ++i) {
        new (&pixelRecords[i]) qvRenderPixelShaderRecord;
    }
    vertexCapacity = c.vertexRecords;
    pixelCapacity = c.pixelRecords;
    bindingSets = static_cast<qvRenderBindingSet*>(setMemory);
    bindingSetCapacity = c.bindingSets;
    for (uint32_t i = 0; i < c.bindingSets; ++i) {
        new (&bindingSets[i]) qvRenderBindingSet;
    }
    stateBlocks = static_cast<qvRenderShaderStateBlock*>(blockMemory);
    stateBlockCapacity = c.stateBlocks;
    for (uint32_t i = 0; i < c.stateBlocks; ++i) {
        new (&stateBlocks[i]) qvRenderShaderStateBlock;
    }
    // Reset has set the count to 0, so NextStateBlock hands out index 0 and then 1, and layout and
    // index agree. With a capacity of 1 only layout 0 is made, and the loop condition keeps the
    // returned block from being null.
    for (uint32_t layout = 0; layout < kStandardLayouts && layout < stateBlockCapacity; ++layout) {
        qvRenderShaderStateBlock* block = NextStateBlock();
        block->layout = layout;
        if (prepareStateBlock) {
            prepareStateBlock(block, layout);
        }
    }
    // Null when the capacity is 0, and then there is no current block.
    currentBlock = StateBlock(0);
    // Setup still succeeds when there is no room for the map sets; ConstantMapsOf then answers
    // null for every block.
    SetupConstantMaps(deviceMemory, static_cast<uint64_t>(c.stateBlockBytes) * c.stateBlocks, c.stateBlocks);
    return true;
}

// Sets 1 and 2 of the constant maps, with their tables, in the device-state layer's bytes; set 1 becomes
// current. Without room the records have no map set (logged).
void qvRenderShaderRegistry::SetupConstantMaps(void* memory, uint64_t bytes, uint32_t count) {
    constantMapSets = nullptr;
    constantMapSetCount = 0;
    qvRenderSelectConstantMaps(nullptr);
    // One set is built per state block, up to two: a count of 1 builds only the default set, a
    // count of 5 builds both.
    const uint32_t built = count < kBuiltConstantMapSets ? count : kBuiltConstantMapSets;
    // Room is needed for a set object per state block but for tables only in the built sets: a
    // count of 5 needs 5 objects and 2 lots of tables.
    const uint64_t needed = qvRenderArenaRound(sizeof(qvRenderConstantMapSet) * static_cast<uint64_t>(count)) +
                            static_cast<uint64_t>(qvRenderConstantMapSetSize()) * built;
    if (built == 0 || !memory || bytes < needed) {
        QV_LOG_WARN(qvRenderGetLibrary(),
                    "qvRenderShaderRegistrySetup: no constant map sets (%llu bytes of %llu needed)",
                    static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(needed));
        return;
    }
    qvRenderArena arena;
    // A local arena divides bytes already carved from the render arena. The sets and their tables
    // lie in that memory, so they outlive this local object.
    arena.Set(static_cast<uint8_t*>(memory), static_cast<uint32_t>(bytes));
    constantMapSets = static_cast<qvRenderConstantMapSet*>(arena.Alloc(sizeof(qvRenderConstantMapSet) * count));
    for (uint32_t i = 0; i < count; ++i) {
        new (&constantMapSets[i]) qvRenderConstantMapSet;
    }
    constantMapSets[0].InitDefault(arena);
    if (built > 1) {
        constantMapSets[1].InitSecondary(arena);
    }
    // Only the built sets are counted. Later ones are constructed but have no tables, and
    // ConstantMapSet must not hand them out.
    constantMapSetCount = built;
    qvRenderSelectConstantMaps(&constantMapSets[0]);
}

qvRenderConstantMapSet* qvRenderShaderRegistry::ConstantMapSet(uint32_t index) const {
    return index < constantMapSetCount ? &constantMapSets[index] : nullptr;
}

// The block's position in the array selects the set, so the pointer is first checked to lie among
// the blocks in use. A block from elsewhere gives null, and so does block 2 or later, as at most
// two sets are built.
qvRenderConstantMapSet* qvRenderShaderRegistry::ConstantMapsOf(const qvRenderShaderStateBlock* block) const {
    if (!block || !stateBlocks || block < stateBlocks || block >= stateBlocks + stateBlockCount) {
        return nullptr;
    }
    return ConstantMapSet(static_cast<uint32_t>(block - stateBlocks));
}

// Checks against the capacity and not the count, because RegisterShader uses it to reach the
// record just past those in use. RecordFromHandle checks the count itself.
qvRenderShaderRecord* qvRenderShaderRegistry::Record(bool vertex, uint32_t index) const {
    if (vertex) {
        return index < vertexCapacity ? &vertexRecords[index] : nullptr;
    }
    return index < pixelCapacity ? &pixelRecords[index] : nullptr;
}

// Undoes HandleOf: 0x80000003 has the pixel bit and a position of 3, so it gives pixel record 2,
// provided at least 3 are in use. A position of 0 means no record, with or without the stage bit.
qvRenderShaderRecord* qvRenderShaderRegistry::RecordFromHandle(uint32_t handle) const {
    const uint32_t index = handle & kHandleIndexMask;
    if (index == 0) {
        return nullptr;
    }
    const bool vertex = !(handle & kRenderShaderHandlePixel);
    return index <= (vertex ? vertexCount : pixelCount) ? Record(vertex, index - 1) : nullptr;
}

// Positions start from 1 so that 0 can stand for no record: vertex record 0 becomes 1 and pixel
// record 2 becomes 0x80000003. The record must belong to this registry, as its position is found
// by pointer subtraction from the stage's array.
uint32_t qvRenderShaderRegistry::HandleOf(const qvRenderShaderRecord* record) const {
    if (!record) {
        return 0;
    }
    if (record->IsVertex()) {
        return static_cast<uint32_t>(static_cast<const qvRenderVertexShaderRecord*>(record) - vertexRecords) + 1;
    }
    return kRenderShaderHandlePixel |
           (static_cast<uint32_t>(static_cast<const qvRenderPixelShaderRecord*>(record) - pixelRecords) + 1);
}

qvRenderShaderRecord* qvRenderShaderRegistry::RegisterShader(const char* blob, uint32_t blobSize, uint32_t keyA,
                                                             uint32_t keyB, qvRenderShaderStateBlock* block,
                                                             bool vertex, uint32_t vertexFlags1, uint32_t vertexFlags2,
                                                             uint32_t pixelFlags1, uint32_t pixelFlags2) {
    // A reference, so that the raising and lowering of the count below act on the member for the
    // chosen stage.
    uint32_t& count = vertex ? vertexCount : pixelCount;
    const uint32_t capacity = vertex ? vertexCapacity : pixelCapacity;
    if (count >= capacity) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderRegisterShader: every %s record is used (%s %u): %08X%08X refused",
                   vertex ? "vertex" : "pixel", vertex ? "vertexShaderRecords" : "pixelShaderRecords", capacity, keyB,
                   keyA);
        return nullptr;
    }
    qvRenderShaderRecord* record = Record(vertex, count);
    // A slot can be used again after ReleaseAll, so its block, maps, key, flags, device shader and
    // blob are all written anew.
    record->Prepare();
    record->stateBlock = block;
    record->constantMaps = ConstantMapsOf(block);
    record->keyA = keyA;
    record->keyB = keyB;
    record->flags1 = vertex ? vertexFlags1 : pixelFlags1;
    record->flags2 = vertex ? vertexFlags2 : pixelFlags2;
    record->device = GfxShader{};
    record->SetBlob(blob, blobSize);
    ++count;
    // If the hash table refuses the entry, the count goes back down and the blob is dropped, so
    // the next registration of this stage takes the same slot.
    if (!hash.Insert(MakeKey(keyA, keyB), HandleOf(record))) {
        --count;
        record->SetBlob(nullptr, 0);
        return nullptr;
    }
    return record;
}

qvRenderShaderRecord* qvRenderShaderRegistry::RegisterShaderByName(const char* blob, uint32_t blobSize,
                                                                   const char* name, qvRenderShaderStateBlock* block,
                                                                   bool vertex, uint32_t vertexFlags1,
                                                                   uint32_t vertexFlags2, uint32_t pixelFlags1,
                                                                   uint32_t pixelFlags2) {
    // The name is hashed without its terminator, and a null name as zero bytes. FindShader finds
    // the record under the same hash, since its low and high words become keyA and keyB.
    const hashcode key = qvRenderHashData(name, name ? static_cast<int32_t>(strlen(name)) : 0);
    return RegisterShader(blob, blobSize, KeyLow(key), KeyHigh(key), block, vertex, vertexFlags1, vertexFlags2,
                          pixelFlags1, pixelFlags2);
}

qvRenderShaderRecord* qvRenderShaderRegistry::RegisterDeviceShader(GfxShader shader, uint32_t keyA, uint32_t keyB,
                                                                   qvRenderShaderStateBlock* block, bool vertex,
                                                                   uint32_t flags1, uint32_t flags2) {
    // Tested before registering, so that a null shader uses up neither a record nor a hash entry.
    if (shader.id == 0) {
        return nullptr;
    }
    // The flags are passed for both stages because RegisterShader picks the pair by stage. The
    // shader is adopted only afterwards, since RegisterShader clears the record's device shader.
    qvRenderShaderRecord* record = RegisterShader(nullptr, 0, keyA, keyB, block, vertex, flags1, flags2, flags1, flags2);
    if (record) {
        record->AdoptDeviceShader(shader);
    }
    return record;
}

bool qvRenderShaderRegistry::RegisterAllShaders() {
    const bool registered = qvRenderRegisterBuiltInShaders(*this);
    // The default pair is the default family with its first two user types set to 1. It has to be
    // looked up after registration, and a missing half makes the result false even if every shader
    // registered.
    qvRenderShaderDesc desc;
    desc.SetFamily(kRenderFamilyDefault);
    desc.bytes[kDescUserType1] = 1;
    desc.bytes[kDescUserType1 + 1] = 1;
    FindShaderPair(desc, &defaultVertex, &defaultPixel);
    QV_GUARD_RET(qvRenderGetLibrary(), defaultVertex && defaultPixel, false,
                 "qvRenderRegisterAllShaders: the default shader pair is missing");
    return registered;
}

qvRenderShaderRecord* qvRenderShaderRegistry::FindShader(hashcode key) const { return RecordFromHandle(hash.Find(key)); }

bool qvRenderShaderRegistry::FindShaderPair(qvRenderShaderDesc& desc, qvRenderShaderRecord** vertex,
                                            qvRenderShaderRecord** pixel) const {
    // Starts true so that a stage the caller leaves out does not count as missing.
    bool found = true;
    if (vertex) {
        // The two keys of a pair differ only in the stage byte, which is written into the caller's
        // descriptor and stays at the last stage looked up.
        desc.bytes[kDescStage] = 1;
        *vertex = FindShader(desc.Hash());
        found = *vertex != nullptr;
    }
    if (pixel) {
        desc.bytes[kDescStage] = 0;
        *pixel = FindShader(desc.Hash());
        found = found && *pixel != nullptr;
    }
    return found;
}

void qvRenderShaderRegistry::DescFromModel(const qvRenderModel& material, qvRenderShaderDesc& desc) const {
    if (material.BlockCount() == 0) {
        return;
    }
    const qvRenderObject block = material.GetObject(0);
    if (!block.Valid()) {
        return;
    }
    // This branch does not reset the descriptor, so bytes it does not set keep the caller's
    // values. The parameter branch starts from a cleared one.
    if (block.Kind() == kBlockKindLayers) {
        desc.SetFamily(kRenderFamilyLayerList);
        desc.bytes[kDescTextures] = static_cast<uint8_t>(qvRenderObject::GetMeshCount(block));
        desc.bytes[kDescUserType1] = block.body[kBlockOptionsFirst];
        desc.bytes[kDescUserType1 + 1] = block.body[kBlockOptionsFirst + 1];
    } else if (block.Kind() == kBlockKindParameters) {
        desc.Reset();
        desc.SetFamily(block.Family());
        desc.bytes[kDescStage] = 1;
        desc.bytes[kDescTextures] = static_cast<uint8_t>(block.SlotsInUse());
        CopyMaterialKeys(block.body, desc);
    } else {
        return;
    }
    // Must come after the keys are copied, because the family rules read them and partly overwrite
    // them.
    AdjustForFamily(material, block, desc, InstancingSupported());
}

// Tries the exact descriptor, then each supported pixel level from 4 down to 0, then the default
// family. Either result can still be null if the default family's pair is missing too, and the
// returned family is then still the default.
hashcode qvRenderShaderRegistry::FindShaders(const qvRenderModel& material, qvRenderShaderRecord** vertex,
                                             qvRenderShaderRecord** pixel) const {
    qvRenderShaderRecord* v = nullptr;
    qvRenderShaderRecord* p = nullptr;
    qvRenderShaderDesc desc;
    if (material.BlockCount() > 0) {
        DescFromModel(material, desc);
        if (desc.Family() == kRenderFamilyPrelit) {
            desc.bytes[kDescPrelight] = 1;
        }
    } else {
        desc.SetFamily(kRenderFamilyDefault);
    }
    lastFamily = desc.Family();
    bool found = FindShaderPair(desc, &v, &p);
    // Both stages are looked up again at each level, so the two records come from the same
    // descriptor. A vertex shader found alone is overwritten by the next try.
    for (int32_t level = kRenderTopPixelLevel; !found && level >= 0; --level) {
        if (PixelLevelSupported(level)) {
            desc.bytes[kDescPixelShaderVersion] = static_cast<uint8_t>(level);
            found = FindShaderPair(desc, &v, &p);
        }
    }
    if (!found) {
        // Clears the last level tried along with the material's keys, which would otherwise stay
        // part of the fallback key.
        desc.Reset();
        desc.SetFamily(kRenderFamilyDefault);
        // The material is compared by its body pointer, so only the library's default material
        // itself gets user type 1 set, not a copy with equal contents.
        desc.bytes[kDescUserType1] = material.body && material.body == qvRenderGetDefaultMaterial().body ? 1 : 0;
        FindShaderPair(desc, &v, &p);
    }
    // Kept for LastFamily. The member is mutable because the lookup is const.
    lastFamily = desc.Family();
    if (vertex) {
        *vertex = v;
    }
    if (pixel) {
        *pixel = p;
    }
    return lastFamily;
}

// The material stores 32-bit handles, not pointers, 4 bytes apart: slot 2 is written 8 bytes into
// each table. A stage without a shader is stored as 0. A handle names a position, so after
// ReRegister it means whatever record was registered at that position.
void qvRenderShaderRegistry::ResolveShaders(const qvRenderModel& material, int32_t slot) const {
    if (!material.body || slot < 0 || slot >= kMaterialShaderSlots) {
        return;
    }
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    FindShaders(material, &vertex, &pixel);
    qvSysWriteLE32(material.body + kMaterialVertexShaders + 4 * static_cast<uint32_t>(slot), HandleOf(vertex));
    qvSysWriteLE32(material.body + kMaterialPixelShaders + 4 * static_cast<uint32_t>(slot), HandleOf(pixel));
}

bool qvRenderShaderRegistry::BindDefaultShaders() {
    if (!defaultVertex || !defaultPixel) {
        return false;
    }
    // Both are bound before the results are combined, so a failing vertex shader does not keep the
    // pixel shader from being bound.
    const bool vertex = defaultVertex->Bind();
    const bool pixel = defaultPixel->Bind();
    return vertex && pixel;
}

void qvRenderShaderRegistry::ReleaseAll() {
    // The state cache lets go of its shaders before the records behind them are released, so that
    // it does not go on holding one of them as bound.
    if (qvRenderStateCache::VertexShader().id != 0) {
        qvRenderStateCache::SetVertexShaderCached(GfxShader{});
    }
    if (qvRenderStateCache::PixelShader().id != 0) {
        qvRenderStateCache::SetPixelShaderCached(GfxShader{});
    }
    hash.Clear();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        vertexRecords[i].Release();
    }
    for (uint32_t i = 0; i < pixelCount; ++i) {
        pixelRecords[i].Release();
    }
    // State blocks and constant map sets keep their counts and contents, so new registrations can
    // go on using them.
    vertexCount = pixelCount = 0;
    bindingSetCount = 0;
    defaultVertex = defaultPixel = nullptr;
}

// ReleaseAll has already set the counts to 0, so the destructors run over the capacities, matching
// what Setup constructed. Reset comes last because it drops the pointers these loops need.
void qvRenderShaderRegistry::Destroy() {
    ReleaseAll();
    for (uint32_t i = 0; i < vertexCapacity; ++i) {
        vertexRecords[i].~qvRenderVertexShaderRecord();
    }
    for (uint32_t i = 0; i < pixelCapacity; ++i) {
        pixelRecords[i].~qvRenderPixelShaderRecord();
    }
    Reset();
}

// Works in the storage Setup carved, so it needs no arena. State block 0 is still there after
// ReleaseAll and becomes current before the shaders are registered.
bool qvRenderShaderRegistry::ReRegister() {
    ReleaseAll();
    currentBlock = StateBlock(0);
    const bool registered = RegisterAllShaders();
    qvRenderStateCache::ResetDeviceState();
    return registered;
}

// Blocks are handed out in order and are not given back one by one; only Reset returns the count
// to 0. Null when all are used.
qvRenderShaderStateBlock* qvRenderShaderRegistry::NextStateBlock() {
    return stateBlockCount < stateBlockCapacity ? &stateBlocks[stateBlockCount++] : nullptr;
}

qvRenderShaderStateBlock* qvRenderShaderRegistry::StateBlock(uint32_t index) {
    return index < stateBlockCount ? &stateBlocks[index] : nullptr;
}

// A null block, such as NextStateBlock gives when it runs out, leaves the current one in place.
void qvRenderShaderRegistry::MakeCurrent(qvRenderShaderStateBlock* block) {
    if (block) {
        currentBlock = block;
    }
}

qvRenderBindingSet* qvRenderShaderRegistry::NextBindingSet() {
    return bindingSetCount < bindingSetCapacity ? &bindingSets[bindingSetCount++] : nullptr;
}

// A linear search lets equal sets share one entry. Null means no equal set exists and the array is
// full. The pointer holds its contents until ReleaseAll, after which the entries are filled again
// from the first.
qvRenderBindingSet* qvRenderShaderRegistry::FindOrAddBindingSet(const qvRenderBindingSet& set) {
    for (uint32_t i = 0; i < bindingSetCount; ++i) {
        if (bindingSets[i].Equals(set)) {
            return &bindingSets[i];
        }
    }
    qvRenderBindingSet* added = NextBindingSet();
    if (added) {
        *added = set;
    }
    return added;
}

bool qvRenderShaderRegistry::PixelLevelSupported(int32_t level) const {
    return qvRenderGetCaps().PixelLevelSupported(level);
}

bool qvRenderShaderRegistry::InstancingSupported() const { return qvRenderGetCaps().InstancingAvailable(); }

// The built-in materials: opaque (blend operation 6, factors 2 and 1), blended (operation 1, factors 5
// and 6) of the default family, and blended of the alternate family.
qvRenderModel qvRenderGetBuiltInMaterial(int32_t which) {
    if (which < 0 || which >= kRenderBuiltInMaterialCount) {
        return qvRenderModel{};
    }
    // Built on the first request and kept; a build that gave no valid model is tried again on the
    // next call.
    if (!g_builtIn[which].Valid()) {
        const hashcode family = which == kRenderMaterialBlendedAlternate ? kRenderFamilyAlternate : kRenderFamilyDefault;
        g_builtIn[which] = qvRenderMaterialBuild(g_builtInMemory[which], sizeof g_builtInMemory[which], KeyLow(family),
                                                 KeyHigh(family), 1, 0, 0, 0);
        // The opaque material keeps the blend settings it was built with; only the two blended
        // ones have theirs overwritten.
        if (which != kRenderMaterialOpaque && g_builtIn[which].Valid()) {
            uint8_t* settings = g_builtIn[which].body;
            settings[24] = 5;  // source factor
            settings[25] = 6;  // destination factor
            settings[26] = 1;  // blend operation
        }
    }
    return g_builtIn[which];
}

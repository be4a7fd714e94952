#pragma once
// The shader registry: every built-in shader is registered once, when the device is made, under the key
// of the permutation it implements; a material finds its vertex and pixel shader by the descriptor its
// first parameter block gives, stepping the pixel-shader level down and finally falling back to the
// default family. Records, the hash table, binding sets and state blocks come from the render arena.

#include <cstdint>

#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderConfig.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderShader.h"

// Families with fixed hashcodes (low word, high word).
constexpr hashcode kRenderFamilyDefault = MakeKey(0x3DAFE4F6, 0xB9BAE7F4);
constexpr hashcode kRenderFamilyLayerList = MakeKey(0x30C13B48, 0x948A3573);
constexpr hashcode kRenderFamilyUV4 = MakeKey(0x10101010, 0x10101010);
constexpr hashcode kRenderFamilyUVSum = MakeKey(0x1C6C7357, 0x183157B8);
constexpr hashcode kRenderFamilyUVCount = MakeKey(0x5789E65C, 0xB39C3501);
constexpr hashcode kRenderFamilyReflective = MakeKey(0xA00D5C4E, 0xCAB12190);
constexpr hashcode kRenderFamilyUVGloss = MakeKey(0xDB79DACB, 0xD5013ED0);
// Skinned: the default family's textured look on a mesh posed by its instance's bone palette (the
// meshes list their bones, kPrimGeoBones); one pair, as every material of it reads one texture.
constexpr hashcode kRenderFamilySkinned = MakeKey(0xDB79BAED, 0xD5013ED0);
constexpr hashcode kRenderFamilyInstanced = MakeKey(0x027C8ABA, 0xCD453201);
constexpr hashcode kRenderFamilyInstancedFallback = MakeKey(0xCA37336D, 0x73078865);
constexpr hashcode kRenderFamilyPrelit = MakeKey(0xCACA336D, 0x83078865);
constexpr hashcode kRenderFamilyAlternate = MakeKey(0x8A67836D, 0x23058867);  // the second blended built-in
// Tinted: the default family's look tinted by the material's first colour (parameter 122) as far as that
// colour's alpha says, and brightened by its lamp intensities (parameter 78); the per-vehicle colour
// copies of the traffic models' part materials are of it.
constexpr hashcode kRenderFamilyTinted = MakeKey(0xDCBAABCD, 0xABCDEFFE);
constexpr int32_t kRenderTintedSlots = 6;  // its materials' slots; a permutation for 0 to 6 of them in use
// The vehicles' paint and satin families, in the shape of the vehicle banks' materials (kRenderVehicleSlots
// slots; a permutation for 0 or 1 of them in use). Paint (first set, second set "_N", and the second set's
// private copy) draws the default family's look tinted by the body colour (parameter 213) as far as its
// alpha says; satin (first set and the two of the second) by the first colour (parameter 122).
constexpr hashcode kRenderFamilyPaint = kRenderFamilyUVCount;
constexpr hashcode kRenderFamilyPaintN = kRenderFamilyReflective;
constexpr hashcode kRenderFamilyPaintPrivate = MakeKey(0x719BF862, 0x69F07F72);
constexpr hashcode kRenderFamilySatin = MakeKey(0xBC6C7363, 0x213157B8);
constexpr hashcode kRenderFamilySatinN1 = MakeKey(0xBC6C7111, 0x111157B8);
constexpr hashcode kRenderFamilySatinN2 = MakeKey(0xBC6C7222, 0x222157B8);
// The vehicles' dirty glass, in the same shape: the default family's look covered in dust as far as the
// global glass-dirt constant (kConstGlassDirt) says.
constexpr hashcode kRenderFamilyDirtyGlass = MakeKey(0x1C6C7357, 0xDDDDDDDD);
// The cockpit's GPS screen, in the same shape: its texture unshaded, opaque.
constexpr hashcode kRenderFamilyGpsScreen = MakeKey(0x7EB57B95, 0x7DAD16B4);
// The vehicles' plain family, in the same shape: the default family's look lit by the material's lamp
// intensities (parameter 78) as the tinted family is; their light materials are of it.
constexpr hashcode kRenderFamilyPlain = kRenderFamilyUVSum;
// The vehicles' light flares, in the same shape: the default family's look on a quad that grows with its
// distance from the eye by its flare scale set (parameter 122) and is drawn a little nearer than it lies.
constexpr hashcode kRenderFamilyFlare = MakeKey(0xDEADBEEF, 0xFCDAA96B);
constexpr int32_t kRenderVehicleSlots = 1;
// Each vehicle family has its pairs for each state of a material's reflection and dynamic-map keys
// (kBlockReflectionKey, kBlockDynamicMapKey): none, the static maps, the dynamic maps.
constexpr int32_t kRenderVehicleReflectionStates = 3;
// The particles' sprites: each vertex lies at its particle's position and is spread across the view by
// its corner offset (the normal stream's x and y), so that the sprite faces the camera at its authored
// size; texture stage 0 by the first coordinate set times the vertex colour. Every material of it draws
// with one program whatever its other keys: only whether a texture is in use tells its pairs apart.
constexpr hashcode kRenderFamilyParticles = MakeKey(0xDEC0C4C4, 0xC4C4C0DE);
// The noise service's two materials: three slices of its volume blended, and the composite stretched.
constexpr hashcode kRenderFamilyNoiseSlice = MakeKey(0xCABDBAAF, 0xFACAA9CA);
constexpr hashcode kRenderFamilyNoiseCompose = MakeKey(0xCA2DBAAF, 0xFACAA9CA);
constexpr uint32_t kRenderNoiseSliceBytes = 32;    // their one parameter (id 62): 8 floats...
constexpr uint32_t kRenderNoiseComposeBytes = 16;  // ...and 4

// Pixel shaders the drawing code asks for by key: high word and the low words.
constexpr uint32_t kRenderSpecialKeyHigh = 0x6C6CDC43;
constexpr uint32_t kRenderSpecialKeyLows[] = {
    0xD02BC9DA, 0xD72BC9DA, 0xD62BC9DA, 0xA32BC9DA, 0xD52BC9DA, 0xD42BC9DA, 0xDB2BC9DA, 0xDA2BC9DA, 0xD82BC9DA,
    0xD92BC9DA, 0x532BC9DA, 0xDE2BC9DA, 0xF22BC9DA, 0xC12BC9DA, 0xC02BC9DA, 0xC72BC9DA, 0xC82BC9DA, 0xCE2BC9DA,
    0xCF2BC9DA, 0xC62BC9DA, 0xC52BC9DA, 0xC42BC9DA, 0xCA2BC9DA, 0xCB2BC9DA, 0xC92BC9DA,
};
constexpr hashcode kRenderSpecialKeyFlagged = MakeKey(0xD32BC9DA, 0x6C6CD946);  // pixel flag word 1 = 2
constexpr uint32_t kRenderSpecialFlaggedWord = 2;

constexpr int32_t kRenderTopPixelLevel = 4;  // the lookup steps down from this level
constexpr uint32_t kRenderShaderHandlePixel = 0x80000000u;  // record handles: this bit for pixel records

struct qvRenderShaderCapacities {
    uint32_t buckets = 0;
    uint32_t overflow = 0;
    uint32_t vertexRecords = 0;
    uint32_t pixelRecords = 0;
    uint32_t bindingSets = 0;
    uint32_t stateBlocks = 0;
    uint32_t stateBlockBytes = 0;  // the device-state layer's own bytes per state block
    uint32_t extraBytes = 0;
    static qvRenderShaderCapacities FromConfig(const qvRenderConfig& config);
};

class qvRenderShaderRegistry {
public:
    static uint64_t MemorySize(const qvRenderShaderCapacities& capacities);

    void Reset();
    // Carves the records (constructed by kind), the hash table, binding sets and state blocks; prepares
    // state blocks 0 and 1 and makes 0 current. False (logged) when the arena is short.
    bool Setup(qvRenderArena& arena, const qvRenderShaderCapacities& capacities);

    // The next record of the stage, with its state block, key and flag words, its blob and its hash entry.
    // Null (logged, nothing kept) when the stage's records or the hash table's overflow are used up.
    qvRenderShaderRecord* RegisterShader(const char* blob, uint32_t blobSize, uint32_t keyA, uint32_t keyB,
                                         qvRenderShaderStateBlock* block, bool vertex, uint32_t vertexFlags1,
                                         uint32_t vertexFlags2, uint32_t pixelFlags1, uint32_t pixelFlags2);
    qvRenderShaderRecord* RegisterShaderByName(const char* blob, uint32_t blobSize, const char* name,
                                               qvRenderShaderStateBlock* block, bool vertex, uint32_t vertexFlags1,
                                               uint32_t vertexFlags2, uint32_t pixelFlags1, uint32_t pixelFlags2);
    // A record over a device shader made elsewhere; null for a null shader.
    qvRenderShaderRecord* RegisterDeviceShader(GfxShader shader, uint32_t keyA, uint32_t keyB,
                                               qvRenderShaderStateBlock* block, bool vertex, uint32_t flags1,
                                               uint32_t flags2);
    // The registered built-in shaders, then the default pair.
    bool RegisterAllShaders();

    // Looks up the vertex (stage byte 1) and pixel (stage byte 0) keys of a descriptor; either result may
    // be omitted. True when every asked record was found.
    bool FindShaderPair(qvRenderShaderDesc& desc, qvRenderShaderRecord** vertex, qvRenderShaderRecord** pixel) const;
    qvRenderShaderRecord* FindShader(hashcode key) const;
    void DescFromModel(const qvRenderModel& material, qvRenderShaderDesc& desc) const;
    // The lookup with its fall-backs; answers the family used.
    hashcode FindShaders(const qvRenderModel& material, qvRenderShaderRecord** vertex,
                         qvRenderShaderRecord** pixel) const;
    // Stores the pair found for the material in its vertex and pixel shader slot i.
    void ResolveShaders(const qvRenderModel& material, int32_t slot) const;
    bool BindDefaultShaders();

    void ReleaseAll();
    void Destroy();
    bool ReRegister();

    qvRenderShaderStateBlock* NextStateBlock();
    qvRenderShaderStateBlock* StateBlock(uint32_t index);
    void MakeCurrent(qvRenderShaderStateBlock* block);
    // The constant map sets built at set-up (set 1 with the default tables, set 2 with the secondary
    // ones), by index from 0; the set of a state block is the set of the same index.
    qvRenderConstantMapSet* ConstantMapSet(uint32_t index) const;
    qvRenderConstantMapSet* ConstantMapsOf(const qvRenderShaderStateBlock* block) const;
    qvRenderShaderStateBlock* CurrentStateBlock() const { return currentBlock; }
    qvRenderBindingSet* NextBindingSet();
    qvRenderBindingSet* FindOrAddBindingSet(const qvRenderBindingSet& set);

    qvRenderShaderRecord* RecordFromHandle(uint32_t handle) const;
    uint32_t HandleOf(const qvRenderShaderRecord* record) const;
    uint32_t Count(bool vertex) const { return vertex ? vertexCount : pixelCount; }
    qvRenderShaderRecord* DefaultVertex() const { return defaultVertex; }
    qvRenderShaderRecord* DefaultPixel() const { return defaultPixel; }
    hashcode LastFamily() const { return lastFamily; }

    // The state-block preparation of the drawing code (called by Setup with blocks 0 and 1), when set.
    void (*prepareStateBlock)(qvRenderShaderStateBlock* block, uint32_t layout) = nullptr;

private:
    qvRenderShaderRecord* Record(bool vertex, uint32_t index) const;
    void SetupConstantMaps(void* memory, uint64_t bytes, uint32_t count);
    bool PixelLevelSupported(int32_t level) const;
    bool InstancingSupported() const;

    qvRenderVertexShaderRecord* vertexRecords = nullptr;
    qvRenderPixelShaderRecord* pixelRecords = nullptr;
    uint32_t vertexCapacity = 0;
    uint32_t pixelCapacity = 0;
    uint32_t vertexCount = 0;
    uint32_t pixelCount = 0;
    qvRenderShaderHash hash;
    qvRenderBindingSet* bindingSets = nullptr;
    uint32_t bindingSetCapacity = 0;
    uint32_t bindingSetCount = 0;
    qvRenderShaderStateBlock* stateBlocks = nullptr;
    uint32_t stateBlockCapacity = 0;
    uint32_t stateBlockCount = 0;
    qvRenderShaderStateBlock* currentBlock = nullptr;
    qvRenderConstantMapSet* constantMapSets = nullptr;
    uint32_t constantMapSetCount = 0;
    qvRenderShaderRecord* defaultVertex = nullptr;
    qvRenderShaderRecord* defaultPixel = nullptr;
    mutable hashcode lastFamily = 0;
};

qvRenderShaderRegistry& qvRenderGetShaderRegistry();

// The built-in shader set (qvRenderShader_set.cpp): registers every shader it holds.
bool qvRenderRegisterBuiltInShaders(qvRenderShaderRegistry& registry);
// The built-in set's textured vertex shader (GLSL): the position by the world x view x projection
// product (vertex registers 0..3, rows), the vertex colour and the first coordinate set passed on as
// `vertexColour` and `uv0`. Effects that draw with shaders of their own share it.
const char* qvRenderTexturedVertexShader();
// The position by the same product and the first coordinate set passed on as `uv0`, no colour: the
// built-in noise passes' vertex shader, shared by effects whose pixel shaders take no vertex colour.
const char* qvRenderUvVertexShader();
// The skinned family's vertex shader (GLSL): the same outputs, the position first posed by the bone
// palette (blend indices at attribute 15, blend weights at 14, the palette's matrices from vertex
// register kConstBonePaletteRegister on, three registers each). Effects drawing skinned meshes with
// shaders of their own share it.
const char* qvRenderSkinnedVertexShader();

// The three built-in materials: opaque, alpha-blended, and alpha-blended of the alternate family. The
// opaque one is the library's default material.
enum qvRenderBuiltInMaterial : int32_t {
    kRenderMaterialOpaque = 0,
    kRenderMaterialBlended = 1,
    kRenderMaterialBlendedAlternate = 2,
    kRenderBuiltInMaterialCount = 3,
};
qvRenderModel qvRenderGetBuiltInMaterial(int32_t which);

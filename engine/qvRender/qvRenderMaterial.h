#pragma once
// Material images (".2DM"): "MAT." materials point to "PAR." parameter blocks, which name the shader
// family and point to "LAY." layers of up to eight texture slots; a slot names its texture (and its
// animations) by hashcode and is linked to them when the images meet in a resource set.
//
// Links: every pointer field of these records is 32 bits. It holds the offset of the chunk it names
// from the start of the material's image, or, with kRenderLinkLocal set, from the start of the clone
// memory that holds the record (clones point both into their own memory and into the image they were
// cloned from). A material is therefore handled as a qvRenderModel: its body and the two spans its
// offsets resolve against. Slots link to textures and animations of other images through the handles
// of two link tables, never by address.

#include <cstdint>

#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderResource.h"

class qvRenderTexAnim;

constexpr uint32_t kRenderLinkLocal = 0x80000000u;       // the offset is from the clone memory
constexpr uint32_t kRenderLinkOffsetMask = 0x7FFFFFFFu;

// "MAT." body.
constexpr uint32_t kMaterialBlockCount = 2;     // u16
constexpr uint32_t kMaterialFlags = 4;          // u32
constexpr uint32_t kMaterialVertexShaders = 80; // 8 x u32 shader record handles
constexpr uint32_t kMaterialPixelShaders = 112;
constexpr uint32_t kMaterialColour = 144;       // 4 x f32
constexpr uint32_t kMaterialSettingsSize = 208; // the block table follows
constexpr uint32_t kMaterialBlocks = 208;
constexpr int32_t kMaterialShaderSlots = 8;
// "PAR." body.
constexpr uint32_t kBlockKind = 0;
constexpr uint32_t kBlockLayerCount = 4;
constexpr uint32_t kBlockFamily = 8;            // u64
constexpr uint32_t kBlockLayerCountByte = 20;
constexpr uint32_t kBlockSlotCountByte = 36;
constexpr uint32_t kBlockOptionByte = 38;
// Kind 2 shader keys a material may switch itself (each 0 or 1; its shaders are resolved again after).
constexpr uint32_t kBlockReflectionKey = 28;    // the reflection key: the material shows a cube map
constexpr uint32_t kBlockDynamicMapKey = 58;    // user type 3: that map is re-rendered around the eye
constexpr uint32_t kBlockLayers = 96;           // kind 1: 8 pointers
constexpr uint32_t kBlockParameterCount = 64;   // kind 2
constexpr uint32_t kBlockLayer = 68;            // kind 2: one pointer
constexpr uint32_t kBlockEntries = 80;          // kind 2: 16-byte entries, then their data
constexpr uint32_t kBlockKind1Size = 128;
constexpr uint32_t kBlockHeaderSize = 80;       // kind 2 up to its entries
constexpr uint32_t kParameterEntrySize = 16;
constexpr uint32_t kBlockKindLayers = 1;
constexpr uint32_t kBlockKindParameters = 2;
constexpr int32_t kBlockMaxLayers = 8;
// "LAY." body and its slots.
constexpr uint32_t kLayerSlotCount = 12;        // u8
constexpr uint32_t kLayerSlots = 16;
constexpr uint32_t kLayerBodySize = 272;
constexpr uint32_t kLayerChunkSize = 288;
constexpr uint32_t kSlotSize = 32;
constexpr uint32_t kSlotHash = 8;               // u64
constexpr uint32_t kSlotTexture = 16;           // u32 texture link handle
constexpr uint32_t kSlotSampling = 22;          // 4 bytes
constexpr uint32_t kSlotAnimations = 28;        // pointer to the animation table
constexpr int32_t kLayerMaxSlots = 8;
// Animation tables: count, 12 reserved bytes, then 16-byte entries (identifier, pointer to a reference,
// 8 reserved); a reference is the animation's hashcode and its link handle.
constexpr uint32_t kAnimationTableHeader = 16;
constexpr uint32_t kAnimationEntrySize = 16;
constexpr uint32_t kAnimationReferenceSize = 12;
constexpr uint32_t kAnimationReferenceLink = 8;

constexpr hashcode kRenderBuiltMaterialKey = 0x00000000DEADBEEFull;
constexpr uint16_t kRenderMaterialVersionMajor = 2;
constexpr uint16_t kRenderMaterialVersionMinor = 0;

// A span of memory that 32-bit offsets resolve against.
struct qvRenderSpan {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    // Null for offset 0 or when the bytes do not lie inside the span.
    uint8_t* Resolve(uint32_t offset, uint32_t bytes) const;
    bool Holds(const uint8_t* p, uint32_t bytes) const;
};

// Where the offsets of a material's records point: its image, and the clone memory of a clone.
struct qvRenderMaterialSpace {
    qvRenderSpan image;
    qvRenderSpan local;
    // The chunk a pointer field names (its header and `bytes` after it inside the span), or null.
    uint8_t* Resolve(uint32_t field, uint32_t bytes) const;
    // The field value naming a chunk inside one of the spans; 0 (logged) for one outside both.
    uint32_t Link(const uint8_t* chunk) const;
};

// A parameter block ("PAR." body).
class qvRenderObject {
public:
    qvRenderMaterialSpace space;
    uint8_t* body = nullptr;
    uint32_t bytes = 0;  // of the body, as far as its chunk and span hold

    bool Valid() const { return body != nullptr; }
    uint32_t Kind() const;
    hashcode Family() const;
    static int32_t GetMeshCount(const qvRenderObject& block);
    // The body of layer i: kind 1 below the count, kind 2 only i = 0; null otherwise.
    uint8_t* GetMesh(int32_t i) const;
    int32_t SlotsInUse() const;  // over its layers
    // Kind 2 parameters: the entry of an identifier (the first that holds it) and its index; the data of an
    // entry; null when absent, out of range, or lying past the block's chunk.
    uint8_t* FindParameter(uint32_t identifier, int32_t* index) const;
    uint8_t* ParameterData(int32_t index) const;
    uint8_t* ParameterByIdentifier(uint32_t identifier) const;
    uint32_t ParameterCount() const;
};

class qvRenderModel;
// The shader family of a material (that of its first parameter block); 0 without one.
hashcode qvRenderMaterialFamily(const qvRenderModel& material);

// A material ("MAT." body) and the spans of its links.
class qvRenderModel {
public:
    qvRenderMaterialSpace space;
    uint8_t* body = nullptr;

    bool Valid() const { return body != nullptr; }
    // The material of a loaded bank by its body, or by its name's hashcode (invalid when absent).
    static qvRenderModel FromBank(const qvRenderResource& bank, uint8_t* body);
    static qvRenderModel Find(const qvRenderMaterialBank& bank, hashcode key);

    uint16_t BlockCount() const;
    qvRenderObject GetObject(int32_t i) const;  // invalid when i is not below the count
    int32_t TotalLayers() const;
    int32_t SlotsInUse() const;
    // The linked "BMAP" chunk of a slot of a layer of block 0; null when out of range or unlinked.
    uint8_t* GetMeshLayer(int32_t layer, int32_t slot) const;
    // Links a texture into the slots of block 0's layers that name it.
    void LinkTexture(const qvRenderTexture& texture) const;
    // Links a texture into the slots of block 0's layers that name `key` (a screen that shows a picture
    // made elsewhere under the name of its own texture).
    void LinkTextureAs(const qvRenderTexture& texture, hashcode key) const;

    // Clones of a material with exactly one parameter block. Kind 2, mode m: m <= 0 copies the material
    // only, 1 also its block, 2 also its layer. The size is 0 when the material is of another shape.
    static uint32_t GetCloneSize(const qvRenderModel& material, int32_t mode);
    static qvRenderModel Clone(uint8_t* memory, uint32_t memorySize, const qvRenderModel& material, int32_t mode);
    // Kind 1: every layer, the block and the material.
    static uint32_t GetLayerCloneSize(const qvRenderModel& material);
    static qvRenderModel CloneLayers(uint8_t* memory, uint32_t memorySize, const qvRenderModel& material);
};

// Layers ("LAY." bodies).
int32_t qvRenderLayerSlotsInUse(const uint8_t* layer);
// The linked "BMAP" chunk of slot i; null for i >= 8 or an unlinked slot.
uint8_t* qvRenderLayerSlotTexture(const uint8_t* layer, int32_t i);
// Links the texture of a "BMAP" chunk into slot i of a layer, whatever the slot names, with its two
// addressing modes; false for a slot out of range or when no link handle is left.
bool qvRenderLayerBindTexture(uint8_t* layer, int32_t i, uint8_t* bitmap, uint8_t addressU, uint8_t addressV);
// The animation reference of a slot's table entry with the identifier (0: the slot's animation), or null.
uint8_t* qvRenderLayerFindAnimation(const qvRenderMaterialSpace& space, const uint8_t* layer, int32_t slot,
                                    uint32_t identifier);
// The animation a reference is linked to, or null.
qvRenderTexAnim* qvRenderAnimationOf(const uint8_t* reference);

// Builders: the image at the first 16-byte-aligned address of memory (cleared first), the material named
// kRenderBuiltMaterialKey. Invalid (logged) when the memory is too small or the counts are out of range.
uint32_t qvRenderMaterialGetSize(uint32_t parameters, uint32_t extra);
qvRenderModel qvRenderMaterialBuild(uint8_t* memory, uint32_t memorySize, uint32_t familyLow, uint32_t familyHigh,
                                    uint32_t slots, uint32_t parameters, uint32_t extra, uint8_t option);
uint32_t qvRenderMaterialGetSizeLayers(uint32_t layers);
qvRenderModel qvRenderMaterialBuildLayers(uint8_t* memory, uint32_t memorySize, uint32_t familyLow,
                                          uint32_t familyHigh, uint32_t layers);

// Linking by hashcode into every layer of a bank.
void qvRenderMaterialLinkTexture(const qvRenderMaterialBank& bank, const qvRenderTexture& texture);
void qvRenderMaterialLinkAnimation(const qvRenderMaterialBank& bank, qvRenderTexAnim& animation);
// A texture or animation that goes: links to it resolve to null from now on.
void qvRenderMaterialForgetTexture(uint8_t* chunk);
void qvRenderMaterialForgetAnimation(const qvRenderTexAnim& animation);

// Link handles: index + 1 in the low 16 bits, a generation above, so that a handle of a texture that went
// never finds the next one.
constexpr uint32_t kRenderHandleIndexMask = 0xFFFF;
constexpr uint32_t kRenderHandleGenerationShift = 16;
constexpr uint32_t kRenderHandleGenerationMask = 0x7FFF;
constexpr int32_t kRenderTextureLinks = 16384;   // textures materials can be linked to at once
constexpr int32_t kRenderAnimationLinks = 1024;  // texture animations likewise

class qvRenderLinkTable {
public:
    qvRenderLinkTable(void** targets, uint16_t* generations, int32_t capacity, const char* name);
    // The target's handle (a new one unless `known` is its handle already); 0 (logged) when full.
    uint32_t Acquire(void* target, uint32_t known = 0);
    void Release(uint32_t handle);
    void* Get(uint32_t handle) const;  // null for a stale or unknown handle
    uint32_t Find(const void* target) const;
    int32_t Count() const { return used; }
    void Clear();

private:
    void** targets;
    uint16_t* generations;
    int32_t capacity;
    int32_t used = 0;
    const char* name;
};

qvRenderLinkTable& qvRenderTextureLinks();
qvRenderLinkTable& qvRenderAnimationLinks();

// Material images built in memory, and clones of single materials.

#include <algorithm>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvSys/qvSysLog.h"

namespace {

// Every chunk that qvRenderMaterialBuild writes must add up to this. 96 of the 708 bytes are the
// fixed part of the parameter block (the 6 in 16 * (parameters + 6)), 32 the index and 228 the
// material; the root header, three container headers and the layer make up the rest. Changing one
// of those sizes means changing this sum, because it decides how much memory is checked and
// cleared.
constexpr uint32_t kBuildFixedBytes = 708;        // root, containers, layer, index and material of a build
constexpr uint32_t kBuildLayersFixedBytes = 468;  // the same without the layers, for the layer-list build
constexpr uint32_t kIndexChunkSize = 32;          // "HASH" with one entry
// Counts the chunk header too, like every size stored in a chunk. Builds and clones write
// materials of this one length, so both give a material exactly one block.
constexpr uint32_t kMaterialChunkSize = 228;      // "MAT." with one block pointer
constexpr uint32_t kBlockEntryType = 2;
constexpr uint32_t kBlockEntryDataSize = 16;
// The 228 bytes of kMaterialChunkSize rounded up to a multiple of 16.
constexpr uint32_t kCloneMaterialOnly = 240;

// The settings a new material receives (bytes 16..27, then 48..51 and 64..67).
constexpr uint8_t kMaterialSettings[12] = {1, 1, 0, 3, 0, 1, 0, 0, 2, 1, 6, 0};
// Written twice into a material, at body offsets 48 and 64.
constexpr uint8_t kMaterialPassBytes[4] = {0, 0, 2, 7};

// Clears the low four bits. Callers add 15 first, which turns this into rounding up: 772 + 15 =
// 787 gives 784, while 784 + 15 = 799 stays at 784.
uint32_t RoundDown16(uint64_t n) { return static_cast<uint32_t>(n & ~static_cast<uint64_t>(15)); }

// The outer remainder matters for memory that is aligned already: without it such memory would
// move on by one whole alignment. With an alignment of 16, an address ending in 4 would move by 12
// and one ending in 0 by nothing.
uint8_t* Aligned(uint8_t* memory) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    return memory + (kRenderImageAlignment - address % kRenderImageAlignment) % kRenderImageAlignment;
}

// Room for `bytes` at the aligned start of the memory; logged when there is none.
uint8_t* Place(uint8_t* memory, uint32_t memorySize, uint64_t bytes, const char* what) {
    // A null pointer is refused before Aligned, which would otherwise turn it into an address to
    // write to.
    if (!memory) {
        QV_LOG_ERR(qvRenderGetLibrary(), "%s: no memory", what);
        return nullptr;
    }
    uint8_t* start = Aligned(memory);
    // The bytes skipped for alignment count against the caller's memory, so a buffer of exactly
    // the needed size passes only when it starts aligned. The sum is made in 64 bits so that it
    // cannot wrap around for a large request.
    const uint64_t skip = static_cast<uint64_t>(start - memory);
    if (skip + bytes > memorySize) {
        QV_LOG_ERR(qvRenderGetLibrary(), "%s: %u bytes cannot hold %llu once aligned", what, memorySize,
                   static_cast<unsigned long long>(bytes));
        return nullptr;
    }
    return start;
}

// Stores the low byte first whatever the byte order of the processor, to match qvSysWriteLE32.
void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The bits go through memcpy because reading a float through an integer pointer is undefined
// behaviour in C++.
void WriteFloat(uint8_t* p, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// A chunk header at `at`; a chunk without children has its child offset at its size.
uint8_t* Chunk(uint8_t* at, uint32_t tag, uint32_t size, bool children) {
    // The size includes the header itself. A chunk with children points its child offset just past
    // the header, where the caller has to put the first child; the returned pointer is that same
    // place.
    qvSysWriteLE32(at + kRenderChunkTag, tag);
    qvSysWriteLE32(at + kRenderChunkSize, size);
    qvSysWriteLE32(at + kRenderChunkChild, children ? kRenderChunkHeaderSize : size);
    return at + kRenderChunkHeaderSize;
}

// The size is the exact length of the image, not the rounded figure the GetSize functions answer.
void RootHeader(uint8_t* root, uint32_t size) {
    WriteU16(root + kRenderRootMajor, kRenderMaterialVersionMajor);
    WriteU16(root + kRenderRootMinor, kRenderMaterialVersionMinor);
    qvSysWriteLE32(root + kRenderRootSize, size);
    qvSysWriteLE32(root + kRenderRootKind, kRenderKindMaterials);
}

// Writes only the values that differ from zero, so the body must have been cleared before; both
// builds do that with a memset over the whole image.
void InitMaterial(uint8_t* body) {
    memcpy(body + 16, kMaterialSettings, sizeof kMaterialSettings);
    memcpy(body + 48, kMaterialPassBytes, sizeof kMaterialPassBytes);
    qvSysWriteLE32(body + 56, 0xFFFFFFFF);
    qvSysWriteLE32(body + 60, 0xFFFFFFFF);
    memcpy(body + 64, kMaterialPassBytes, sizeof kMaterialPassBytes);
    qvSysWriteLE32(body + 72, 0xFFFFFFFF);
    qvSysWriteLE32(body + 76, 0xFFFFFFFF);
    // Two colours of four floats, 16 bytes apart, all set to 1.
    for (uint32_t colour = 0; colour < 2; ++colour) {
        for (uint32_t c = 0; c < 4; ++c) {
            WriteFloat(body + kMaterialColour + 16 * colour + 4 * c, 1.0f);
        }
    }
    // The vectors at 176 and 192 become (0, 0, 0, 1): the fourth float is written here, the first
    // three are the zeros left by the memset.
    WriteFloat(body + 176 + 12, 1.0f);
    WriteFloat(body + 192 + 12, 1.0f);
}

// "MATA" with its index and the material; answers the material's body.
uint8_t* WriteMaterials(uint8_t* at, uint8_t* root, uint32_t blockChunk) {
    // The container's size is its own header plus the two children that follow it directly, first
    // the index and then the material. Nothing comes after them, so this container closes the
    // image.
    Chunk(at, kRenderTagMaterials, kRenderChunkHeaderSize + kIndexChunkSize + kMaterialChunkSize, true);
    uint8_t* index = Chunk(at + kRenderChunkHeaderSize, kRenderTagIndex, kIndexChunkSize, false);
    uint8_t* materialChunk = at + kRenderChunkHeaderSize + kIndexChunkSize;
    // The index entry is the 64-bit key, low half first, and then the offset of the material's
    // chunk from the root. The offset leads to the chunk header, not to the body.
    qvSysWriteLE32(index, static_cast<uint32_t>(kRenderBuiltMaterialKey));
    qvSysWriteLE32(index + 4, static_cast<uint32_t>(kRenderBuiltMaterialKey >> 32));
    qvSysWriteLE32(index + 8, static_cast<uint32_t>(materialChunk - root));
    uint8_t* body = Chunk(materialChunk, kRenderTagMaterial, kMaterialChunkSize, false);
    InitMaterial(body);
    WriteU16(body + kMaterialBlockCount, 1);
    // blockChunk is an offset from the root as well, so the image holds no absolute addresses
    // here.
    qvSysWriteLE32(body + kMaterialBlocks, blockChunk);
    return body;
}

// Only the image span is filled in. The local span, which the clones use for their own memory,
// keeps its default.
qvRenderModel ModelOf(uint8_t* root, uint32_t size, uint8_t* body) {
    qvRenderModel model;
    model.space.image = qvRenderSpan{root, size};
    model.body = body;
    return model;
}

// The 64-bit family is stored as two little-endian halves, low half first, the same way as the key
// in the index.
void WriteFamily(uint8_t* block, uint32_t low, uint32_t high) {
    qvSysWriteLE32(block + kBlockFamily, low);
    qvSysWriteLE32(block + kBlockFamily + 4, high);
}

}  // namespace

// The exact size rounded up to 16. Two parameters with 32 extra bytes need 32 + 32 + 708 = 772
// bytes, and the answer is 784. Nothing is added for alignment, so memory that does not start on
// kRenderImageAlignment may still be refused by the build.
uint32_t qvRenderMaterialGetSize(uint32_t parameters, uint32_t extra) {
    return RoundDown16(16ull * parameters + extra + kBuildFixedBytes + 15);
}

// Lays the image out front to back: root header, layer container, parameter container, material
// container. Each part starts where the one before ended, and links are offsets from the root. On
// failure it answers an empty model and leaves the memory untouched, since both checks come before
// the first write.
qvRenderModel qvRenderMaterialBuild(uint8_t* memory, uint32_t memorySize, uint32_t familyLow, uint32_t familyHigh,
                                    uint32_t slots, uint32_t parameters, uint32_t extra, uint8_t option) {
    const uint64_t size = 16ull * parameters + extra + kBuildFixedBytes;
    // The slot limit keeps the loop below inside the one layer chunk. The size limit makes the
    // later casts to 32 bits lossless.
    if (slots > static_cast<uint32_t>(kLayerMaxSlots) || size > UINT32_MAX / 2) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterialBuild: %u slots (at most %d), %u parameters, %u bytes", slots,
                   kLayerMaxSlots, parameters, extra);
        return qvRenderModel{};
    }
    uint8_t* root = Place(memory, memorySize, size, "qvRenderMaterialBuild");
    if (!root) {
        return qvRenderModel{};
    }
    // Later steps write only non-zero fields and rely on this clear for the rest, including the
    // `extra` bytes behind the parameter entries.
    memset(root, 0, size);
    RootHeader(root, static_cast<uint32_t>(size));
    uint8_t* at = root + kRenderRootHeaderSize;
    Chunk(at, kRenderTagLayers, kRenderChunkHeaderSize + kLayerChunkSize, true);
    uint8_t* layerChunk = at + kRenderChunkHeaderSize;
    uint8_t* layer = Chunk(layerChunk, kRenderTagLayer, kLayerChunkSize, false);
    layer[kLayerSlotCount] = static_cast<uint8_t>(slots);
    for (uint32_t i = 0; i < slots; ++i) {
        layer[kLayerSlots + i * kSlotSize + kSlotHash] = 1;
    }
    at = layerChunk + kLayerChunkSize;
    // This length includes the chunk header. With 2 parameters and 32 extra bytes it is 16 * 8 +
    // 32 = 160, which with the other 612 fixed bytes gives the 772 of the whole image.
    const uint32_t blockSize = 16 * (parameters + 6) + extra;
    Chunk(at, kRenderTagParameters, kRenderChunkHeaderSize + blockSize, true);
    uint8_t* blockChunk = at + kRenderChunkHeaderSize;
    uint8_t* block = Chunk(blockChunk, kRenderTagParameter, blockSize, false);
    qvSysWriteLE32(block + kBlockKind, kBlockKindParameters);
    qvSysWriteLE32(block + kBlockLayerCount, 1);
    WriteFamily(block, familyLow, familyHigh);
    // In a parameter block both count bytes receive the number of slots, while the 32-bit layer
    // count above stays 1. The layer-list build puts its number of layers in the first of these
    // bytes instead.
    block[kBlockLayerCountByte] = static_cast<uint8_t>(slots);
    block[kBlockSlotCountByte] = static_cast<uint8_t>(slots);
    block[kBlockOptionByte] = option;
    qvSysWriteLE32(block + kBlockParameterCount, parameters);
    qvSysWriteLE32(block + kBlockLayer, static_cast<uint32_t>(layerChunk - root));
    for (uint32_t i = 0; i < parameters; ++i) {
        uint8_t* entry = block + kBlockEntries + i * kParameterEntrySize;
        qvSysWriteLE32(entry + 4, kBlockEntryType);
        // ParameterBytes adds up this field, so each entry claims 16 bytes of data. Three
        // parameters claim 48 bytes behind the entries, and that room has to come from `extra`.
        qvSysWriteLE32(entry + 8, kBlockEntryDataSize);
    }
    uint8_t* body = WriteMaterials(blockChunk + blockSize, root, static_cast<uint32_t>(blockChunk - root));
    return ModelOf(root, static_cast<uint32_t>(size), body);
}

// Without layers this is 468 + 15 = 483, rounded down to 480; each layer adds one kLayerChunkSize
// before the rounding.
uint32_t qvRenderMaterialGetSizeLayers(uint32_t layers) {
    return RoundDown16(static_cast<uint64_t>(kLayerChunkSize) * layers + kBuildLayersFixedBytes + 15);
}

qvRenderModel qvRenderMaterialBuildLayers(uint8_t* memory, uint32_t memorySize, uint32_t familyLow,
                                          uint32_t familyHigh, uint32_t layers) {
    if (layers > static_cast<uint32_t>(kBlockMaxLayers)) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterialBuildLayers: %u layers, at most kBlockMaxLayers (%d)", layers,
                   kBlockMaxLayers);
        return qvRenderModel{};
    }
    // Plain 32-bit arithmetic is enough because the number of layers was limited just above.
    const uint32_t size = kLayerChunkSize * layers + kBuildLayersFixedBytes;
    uint8_t* root = Place(memory, memorySize, size, "qvRenderMaterialBuildLayers");
    if (!root) {
        return qvRenderModel{};
    }
    memset(root, 0, size);
    RootHeader(root, size);
    uint8_t* at = root + kRenderRootHeaderSize;
    // With no layers the size equals the header size, so the child offset and the size coincide,
    // which is how Chunk marks a chunk without children.
    Chunk(at, kRenderTagLayers, kRenderChunkHeaderSize + kLayerChunkSize * layers, true);
    uint8_t* firstLayer = at + kRenderChunkHeaderSize;
    for (uint32_t i = 0; i < layers; ++i) {
        uint8_t* layer = Chunk(firstLayer + i * kLayerChunkSize, kRenderTagLayer, kLayerChunkSize, false);
        layer[kLayerSlotCount] = 1;
        layer[kLayerSlots + kSlotHash] = 1;
    }
    at = firstLayer + kLayerChunkSize * layers;
    // The layer-list block has a fixed length whatever the number of layers. Links past the last
    // layer stay zero from the memset.
    const uint32_t blockSize = kRenderChunkHeaderSize + kBlockKind1Size;
    Chunk(at, kRenderTagParameters, kRenderChunkHeaderSize + blockSize, true);
    uint8_t* blockChunk = at + kRenderChunkHeaderSize;
    uint8_t* block = Chunk(blockChunk, kRenderTagParameter, blockSize, false);
    qvSysWriteLE32(block + kBlockKind, kBlockKindLayers);
    qvSysWriteLE32(block + kBlockLayerCount, layers);
    WriteFamily(block, familyLow, familyHigh);
    block[kBlockLayerCountByte] = static_cast<uint8_t>(layers);
    for (uint32_t i = 0; i < layers; ++i) {
        qvSysWriteLE32(block + kBlockLayers + 4 * i, static_cast<uint32_t>(firstLayer + i * kLayerChunkSize - root));
    }
    uint8_t* body = WriteMaterials(blockChunk + blockSize, root, static_cast<uint32_t>(blockChunk - root));
    return ModelOf(root, size, body);
}

// ---- clones ----

namespace {

// The one kind-2 block with one layer a clone of that kind needs; invalid otherwise.
qvRenderObject SingleBlock(const qvRenderModel& material, uint32_t kind) {
    // Exactly one block is required because a cloned material has room for one block pointer. For
    // the layer-list kind the number of layers is not tested here; the callers limit it.
    if (!material.Valid() || material.BlockCount() != 1) {
        return qvRenderObject{};
    }
    qvRenderObject block = material.GetObject(0);
    if (block.Kind() != kind || (kind == kBlockKindParameters && qvRenderObject::GetMeshCount(block) != 1)) {
        return qvRenderObject{};
    }
    return block;
}

// No real sum can reach this value: fewer than 2^32 entries of less than 2^32 bytes each add up to
// less than UINT64_MAX.
constexpr uint64_t kParametersPastBlock = UINT64_MAX;

// The sum of the block's parameter sizes; kParametersPastBlock when its entries run past the block.
uint64_t ParameterBytes(const qvRenderObject& block) {
    uint64_t sum = 0;
    const uint32_t count = block.ParameterCount();
    // Checked before the first entry is read, in 64 bits, so a damaged count cannot lead the loop
    // outside the block. The sum itself is not compared with the block's length here; Clone does
    // that.
    if (kBlockEntries + static_cast<uint64_t>(count) * kParameterEntrySize > block.bytes) {
        return kParametersPastBlock;
    }
    for (uint32_t i = 0; i < count; ++i) {
        sum += qvSysReadLE32(block.body + kBlockEntries + i * kParameterEntrySize + 8);
    }
    return sum;
}

// Copies the material's chunk header and settings and points block 0 at `blockLink`.
uint8_t* CopyMaterial(uint8_t* at, const qvRenderModel& material, uint32_t blockLink) {
    memcpy(at, material.body - kRenderChunkHeaderSize, kRenderChunkHeaderSize + kMaterialSettingsSize);
    // The copied header describes the source's chunk, so its size is replaced by that of a
    // material with one block pointer. A child offset equal to the size means no children.
    qvSysWriteLE32(at + kRenderChunkSize, kMaterialChunkSize);
    qvSysWriteLE32(at + kRenderChunkChild, kMaterialChunkSize);
    uint8_t* body = at + kRenderChunkHeaderSize;
    WriteU16(body + kMaterialBlockCount, 1);
    qvSysWriteLE32(body + kMaterialBlocks, blockLink);
    return body;
}

// A clone's spans: the source's image, and `total` bytes of the memory once aligned (none when short).
qvRenderModel StartClone(uint8_t* memory, uint32_t memorySize, uint64_t total, const qvRenderModel& material,
                         const char* what) {
    qvRenderModel clone;
    uint8_t* start = Place(memory, memorySize, total, what);
    if (start) {
        // The image is shared, not copied, so the source's image must stay in memory as long as
        // the clone is used. The source's own local span is not carried over.
        clone.space.image = material.space.image;
        // The cast loses nothing: Place has already made sure that `total` fits in the 32-bit
        // memorySize.
        clone.space.local = qvRenderSpan{start, static_cast<uint32_t>(total)};
    }
    return clone;
}

}  // namespace

uint32_t qvRenderModel::GetCloneSize(const qvRenderModel& material, int32_t mode) {
    // This answer does not look at the material, so a size here is no promise that Clone accepts
    // it.
    if (mode <= 0) {
        return kCloneMaterialOnly;
    }
    const qvRenderObject block = SingleBlock(material, kBlockKindParameters);
    const uint64_t parameters = block.Valid() ? ParameterBytes(block) : kParametersPastBlock;
    if (parameters == kParametersPastBlock) {
        return 0;
    }
    // Two parameters of 16 bytes in mode 1 give 32 + 336 + 32 = 400, already a multiple of 16.
    // Only mode 2 adds a layer; any other positive mode counts the block and the material alone.
    const uint64_t bytes = 16ull * block.ParameterCount() + 336 + parameters + (mode == 2 ? kLayerChunkSize : 0);
    return bytes > UINT32_MAX ? 0 : RoundDown16(bytes + 15);
}

// Mode 0 or less copies the material alone, mode 2 also its block and layer, any other positive
// mode the block without the layer. Parts not copied stay shared with the source's image, so a
// change to them shows in both materials. The copies are laid out as layer, block, material,
// because each part needs the link of the one before it.
qvRenderModel qvRenderModel::Clone(uint8_t* memory, uint32_t memorySize, const qvRenderModel& material, int32_t mode) {
    const qvRenderObject block = SingleBlock(material, kBlockKindParameters);
    QV_GUARD_RET(qvRenderGetLibrary(), block.Valid(), qvRenderModel{},
                 "qvRenderModel::Clone: the material has not one parameter block with one layer");
    const uint32_t count = block.ParameterCount();
    const uint64_t parameters = ParameterBytes(block);
    const uint64_t blockBytes = kBlockHeaderSize + 16ull * count + parameters;
    // With the marker value blockBytes has wrapped around and means nothing, so the marker is
    // tested first. The second test keeps the later memcpy inside the source's block.
    QV_GUARD_RET(qvRenderGetLibrary(), parameters != kParametersPastBlock && blockBytes <= block.bytes, qvRenderModel{},
                 "qvRenderModel::Clone: the block's parameters run past its chunk");
    const uint64_t layerBytes = mode == 2 ? kLayerChunkSize : 0;
    const uint64_t blockChunkBytes = mode >= 1 ? kRenderChunkHeaderSize + blockBytes : 0;
    const uint64_t total = layerBytes + blockChunkBytes + kMaterialChunkSize;
    const uint8_t* layer = block.GetMesh(0);
    QV_GUARD_RET(qvRenderGetLibrary(), layer != nullptr, qvRenderModel{},
                 "qvRenderModel::Clone: the material's layer cannot be read");
    qvRenderModel clone = StartClone(memory, memorySize, total, material, "qvRenderModel::Clone");
    if (!clone.space.local.base) {
        return qvRenderModel{};
    }
    uint8_t* at = clone.space.local.base;
    uint32_t layerLink = 0;
    if (mode == 2) {
        memcpy(at, layer - kRenderChunkHeaderSize, kLayerChunkSize);
        layerLink = clone.space.Link(at);
        at += kLayerChunkSize;
    } else {
        layerLink = clone.space.Link(layer - kRenderChunkHeaderSize);
    }
    uint32_t blockLink = clone.space.Link(block.body - kRenderChunkHeaderSize);
    if (mode >= 1) {
        memcpy(at, block.body - kRenderChunkHeaderSize, blockChunkBytes);
        // The copy ends after the last parameter's data and may be shorter than the source's
        // chunk, so size and child offset are written anew.
        qvSysWriteLE32(at + kRenderChunkSize, static_cast<uint32_t>(blockChunkBytes));
        qvSysWriteLE32(at + kRenderChunkChild, static_cast<uint32_t>(blockChunkBytes));
        qvSysWriteLE32(at + kRenderChunkHeaderSize + kBlockLayer, layerLink);
        blockLink = clone.space.Link(at);
        at += blockChunkBytes;
    }
    // A link of 0 means that the part could not be reached from the clone's spans. By now the
    // memory may already hold copies, but the caller gets an empty model.
    QV_GUARD_RET(qvRenderGetLibrary(), blockLink != 0 && layerLink != 0, qvRenderModel{},
                 "qvRenderModel::Clone: the material's block or layer cannot be linked from the clone");
    clone.body = CopyMaterial(at, material, blockLink);
    return clone;
}

uint32_t qvRenderModel::GetLayerCloneSize(const qvRenderModel& material) {
    const qvRenderObject block = SingleBlock(material, kBlockKindLayers);
    if (!block.Valid()) {
        return 0;
    }
    // CloneLayers copies at most kBlockMaxLayers layers: the count of a damaged material (negative, or
    // millions) asks no more memory than that.
    const int32_t layers = std::clamp(material.TotalLayers(), 0, kBlockMaxLayers);
    // The 399 is 384 fixed bytes plus 15 for rounding up. Of the 384, the material takes 228,
    // which leaves 156 for the block's chunk.
    return RoundDown16(static_cast<uint64_t>(kLayerChunkSize) * static_cast<uint64_t>(layers) + 399);
}

// Always copies the layers, the block and the material, in that order; there is no mode that
// shares layers with the source.
qvRenderModel qvRenderModel::CloneLayers(uint8_t* memory, uint32_t memorySize, const qvRenderModel& material) {
    const qvRenderObject block = SingleBlock(material, kBlockKindLayers);
    QV_GUARD_RET(qvRenderGetLibrary(), block.Valid(), qvRenderModel{},
                 "qvRenderModel::CloneLayers: the material has not one layer-list block");
    int32_t layers = qvRenderObject::GetMeshCount(block);
    layers = layers < kBlockMaxLayers ? layers : kBlockMaxLayers;
    const uint32_t blockChunkBytes = kRenderChunkHeaderSize + kBlockKind1Size;
    const uint64_t total = static_cast<uint64_t>(kLayerChunkSize) * layers + blockChunkBytes + kMaterialChunkSize;
    qvRenderModel clone = StartClone(memory, memorySize, total, material, "qvRenderModel::CloneLayers");
    if (!clone.space.local.base) {
        return qvRenderModel{};
    }
    uint8_t* at = clone.space.local.base;
    uint32_t links[kBlockMaxLayers] = {};
    for (int32_t i = 0; i < layers; ++i) {
        const uint8_t* layer = block.GetMesh(i);
        // Stops at the first unreadable layer. Layers copied before it remain in the memory, but
        // no model refers to them.
        QV_GUARD_RET(qvRenderGetLibrary(), layer != nullptr, qvRenderModel{},
                     "qvRenderModel::CloneLayers: layer %d of the material cannot be read", i);
        memcpy(at, layer - kRenderChunkHeaderSize, kLayerChunkSize);
        links[i] = clone.space.Link(at);
        at += kLayerChunkSize;
    }
    memcpy(at, block.body - kRenderChunkHeaderSize, blockChunkBytes);
    qvSysWriteLE32(at + kRenderChunkSize, blockChunkBytes);
    qvSysWriteLE32(at + kRenderChunkChild, blockChunkBytes);
    // Every link is rewritten, not only those in use, so that no link of the source survives in
    // the copied block. With two layers, links 0 and 1 lead to the copies and the others become 0.
    for (int32_t i = 0; i < kBlockMaxLayers; ++i) {
        qvSysWriteLE32(at + kRenderChunkHeaderSize + kBlockLayers + 4 * static_cast<uint32_t>(i), links[i]);
    }
    const uint32_t blockLink = clone.space.Link(at);
    at += blockChunkBytes;
    clone.body = CopyMaterial(at, material, blockLink);
    return clone;
}

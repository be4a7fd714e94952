#pragma once
// Private to the gfx layer: the backends' entry points and the layer's error text.

#include <cstring>

#include "gfx/GfxDevice.h"

GfxSystem* GfxCreateSystemGL();
GfxSystem* GfxCreateSystemNull();

// Keeps the reason of a failure for GfxLastError (at most kGfxErrorTextSize - 1 characters).
constexpr int kGfxErrorTextSize = 256;
void GfxSetLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));

using GfxConstantFile = float[kGfxConstantRegisters][4];

// Writes `count` four-float registers from `start`; refused when they do not fit the file.
inline GfxResult GfxStoreConstants(GfxConstantFile& file, int32_t start, const float* values, int32_t count) {
    if (values == nullptr || start < 0 || count < 0 || start > kGfxConstantRegisters - count) {
        return kGfxInvalidCall;
    }
    // Register by register: a whole-range copy of a few registers is expanded into a string move whose
    // start-up costs more than the copy, and this runs for every draw.
    for (int32_t i = 0; i < count; ++i) {
        memcpy(file[start + i], values + 4 * i, sizeof file[0]);
    }
    return kGfxOk;
}

// Bytes of one element of a declaration type; 0 for none.
constexpr uint32_t GfxDeclTypeBytes(GfxDeclType type) {
    constexpr uint32_t kBytes[kGfxDeclTypeCount] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 4, 8, 8, 8};
    return type < kGfxDeclTypeCount ? kBytes[type] : 0;
}

// A declaration every backend accepts: 1 to kGfxMaxVertexElements elements of known types, each on a
// stream of the device and feeding its own shader attribute.
inline bool GfxValidDeclaration(const GfxVertexElement* elements, int32_t count) {
    if (!elements || count <= 0 || count > kGfxMaxVertexElements) {
        return false;
    }
    uint32_t locations = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t location = GfxAttributeLocation(elements[i].usage, elements[i].usageIndex);
        if (location < 0 || (locations & (1u << location)) || elements[i].stream >= kGfxStreams ||
            GfxDeclTypeBytes(elements[i].type) == 0) {
            return false;
        }
        locations |= 1u << location;
    }
    return true;
}

// Vertices an element can read from a buffer of `size` bytes: the first at byte `first`, `stride` apart.
inline int64_t GfxVerticesInStream(uint64_t size, uint64_t first, uint32_t elementBytes, uint32_t stride) {
    if (stride == 0 || first + elementBytes > size) {
        return 0;
    }
    return static_cast<int64_t>((size - first - elementBytes) / stride + 1);
}

// How a texture format lies in memory: bytes per texel, or per 4x4 block for the compressed formats;
// 0 bytes for formats no texture is made of.
struct GfxTextureLayout {
    uint8_t bytes;
    bool compressed;
};
constexpr GfxTextureLayout kGfxTextureLayouts[kGfxFormatCount] = {
    {0, false},  {3, false},  {4, false}, {4, false}, {2, false}, {2, false}, {2, false}, {1, false},
    {0, false},  {4, false},  {4, false}, {4, false}, {8, false}, {1, false}, {2, false}, {2, false},
    {4, false},  {4, false},  {8, false}, {2, false}, {4, false}, {8, false}, {4, false}, {8, false},
    {16, false}, {8, true},   {16, true}, {16, true}, {16, true}, {16, true}, {16, true}, {0, false},
    {0, false},  {0, false},  {0, false}, {0, false}, {0, false}, {0, false},
};
static_assert(sizeof kGfxTextureLayouts / sizeof kGfxTextureLayouts[0] == kGfxFormatCount);

constexpr int32_t kGfxBlockEdge = 4;  // compressed formats store 4x4 blocks

inline int32_t GfxLevelEdge(int32_t size, int32_t level) {
    const int32_t edge = level < 31 ? size >> level : 0;
    return edge > 0 ? edge : 1;
}

// Row pitch, rows (of blocks when compressed) and slices of a texture level as a lock hands it out.
inline void GfxLevelLayout(const GfxTextureDesc& desc, int32_t level, int32_t* pitch, int32_t* rows,
                           int32_t* slices) {
    const GfxTextureLayout layout = kGfxTextureLayouts[desc.format];
    const int32_t w = GfxLevelEdge(desc.width, level);
    const int32_t h = GfxLevelEdge(desc.height, level);
    if (layout.compressed) {
        *pitch = (w + kGfxBlockEdge - 1) / kGfxBlockEdge * layout.bytes;
        *rows = (h + kGfxBlockEdge - 1) / kGfxBlockEdge;
    } else {
        *pitch = w * layout.bytes;
        *rows = h;
    }
    *slices = desc.type == kGfxTextureVolume ? GfxLevelEdge(desc.depth, level) : 1;
}

#pragma once
// Writer of geometry records on the 56-byte vertex format: a "PRIM" chunk whose type word is 7, the
// format's 13 slots (count, kind, two spare bytes) at record byte 52, the stream offsets of its elements
// (16 x u32) at byte 148, the engine primitive kind at byte 30, the index format (u16: 0 32-bit, 1
// 16-bit) at byte 28 and a skinned mesh's bone list at byte 216; tag, data offsets (from the chunk's start), counts, material, data sizes and first
// index where every "PRIM" record keeps them. Streams lie back to back in slot order, one per element.

#include <array>
#include <cstdint>
#include <vector>

#include "resimagebuilder/ResImageBuilder.h"

constexpr uint32_t kPrimGeometryKind = 7;
constexpr int kFormatSlots = 13;
constexpr int kFormatDataSlots = 9;

// Component kinds the writer packs from floats.
constexpr uint8_t kKindPosition = 0;   // FLOAT3
constexpr uint8_t kKindFloat3 = 6;     // normals, binormals, tangents
constexpr uint8_t kKindDec3N = 9;      // three signed 10-bit fields
constexpr uint8_t kKindColour = 2;     // an ARGB word
constexpr uint8_t kKindTexCoord = 12;  // FLOAT2
constexpr uint8_t kKindShort4N = 24;

struct FormatSlotDesc {
    uint8_t count = 0;          // elements (streams) of the slot
    uint8_t kind = 0;
    std::vector<uint8_t> data;  // `count` streams of vertexCount elements each, back to back
};

struct FormatMeshDesc {
    uint8_t primitive = 3;  // engine kinds: 0 points, 1 lines, 2 line strip, 3 triangles, 4 strip, 5 fan
    uint32_t vertexCount = 0;
    std::array<FormatSlotDesc, kFormatSlots> slots;  // slot n at n - 1; slots 10..13 carry counts only
    std::vector<uint32_t> indices;
    bool index16 = true;
    uint16_t material = 0xFFFF;
    // A skinned mesh: the palette matrix of each blend index (record byte 216 the count, 217 on the list;
    // at most kFormatMaxBones). Empty: not skinned.
    std::vector<uint8_t> bones;
};
constexpr size_t kFormatMaxBones = 42;

// Element bytes of a kind (0 for kinds without data, and past the table).
uint32_t FormatKindSize(uint8_t kind);
uint32_t PackDec3N(float x, float y, float z);

// A mesh of positions (and optional normals, ARGB colours, texture coordinates, each per vertex) as a
// format mesh: positions FLOAT3, normals FLOAT3 or packed DEC3N, colours, texture coordinates FLOAT2.
FormatMeshDesc FormatMeshFrom(const std::vector<float>& positions, const std::vector<float>& normals,
                              const std::vector<uint32_t>& colours, const std::vector<float>& texCoords,
                              const std::vector<uint32_t>& indices, bool packNormals);

// Writes the "PRIM" chunk at the builder's position; answers its offset. False in `ok` when the mesh is
// not consistent (slot data against counts and kinds, more than 16 elements, indices past the vertices).
uint32_t WriteFormatPrimitive(ResImageBuilder& builder, const FormatMeshDesc& mesh, bool* ok);

// A geometry image (version 3): "GEOA" holding one "PRIM" chunk per mesh, each written by `write`
// (a WritePrimitive of the mesh's kind). Empty when a mesh is not consistent.
template <typename Mesh, typename Write>
std::vector<uint8_t> BuildGeometryImageOf(const std::vector<Mesh>& meshes, Write write) {
    constexpr uint16_t kGeometryMajor = 3;
    ResImageBuilder b(kGeometryMajor, 0, 0);
    bool ok = true;
    b.BeginChunk(ResImageTag("GEOA"));
    b.BeginChildren();
    for (const Mesh& mesh : meshes) {
        write(b, mesh, &ok);
    }
    b.EndChunk();
    return ok ? b.Finish() : std::vector<uint8_t>{};
}

// A geometry image (version 3): "GEOA" holding one such "PRIM" chunk per mesh. Empty when a mesh is not
// consistent.
std::vector<uint8_t> BuildFormatGeometryImage(const std::vector<FormatMeshDesc>& meshes);

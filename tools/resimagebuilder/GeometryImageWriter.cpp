/*
 * Writes meshes with a free choice of vertex formats as primitive chunks of a geometry image. A
 * FormatMeshDesc holds one byte stream per slot, and FormatMeshFrom builds one from plain arrays
 * of floats and colours. WriteFormatPrimitive refuses a mesh that fails Consistent; otherwise it
 * joins the streams, adds the indices and writes a fixed-size record of counts and offsets ahead
 * of them. Values are written low byte first, whatever the machine.
 */
#include "resimagebuilder/GeometryImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kChunkHeader = 16;
constexpr uint32_t kRecordSize = 264;
constexpr uint32_t kFormatAt = 52;
// One 32-bit offset per element. Sixteen elements end at 148 + 64 = 212, short of the bone count
// at 216, so kMaxElements cannot grow past 17 without moving fields.
constexpr uint32_t kOffsetsAt = 148;
constexpr uint32_t kBonesAt = 216;  // the count, then the list
constexpr int kMaxElements = 16;
// An index must be below the vertex count, so 65536 vertices still give a highest index of 65535,
// which fits 16 bits.
constexpr uint32_t kMaxVertices16 = 65536;

// Bytes per vertex for each kind, indexed by the kind; 0 marks kinds without a size, none of which
// SlotTakes accepts.
constexpr uint8_t kKindSizes[26] = {12, 8, 4, 4, 4, 4, 12, 0, 0, 4, 8, 8, 8, 4, 4, 4, 0, 4, 4, 8, 12, 12, 4, 8, 8, 8};

// Overwrites four bytes in place, so the vector must already reach at + 4.
void Put32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void AppendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

void AppendWord(std::vector<uint8_t>& out, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The kinds each slot reads (colours and blend indices have fixed types).
bool SlotTakes(int slot, uint8_t kind) {
    // Slots without a case take nothing, so a data slot outside this list must have count 0.
    switch (slot) {
    case 0: return kind == 0 || kind == 1;
    case 1:
    case 6: return kind == 6 || kind == 9 || kind == 10 || kind == 11 || kind == 24;
    case 2:
    case 3: return kind >= 2 && kind <= 5;
    case 4: return kind >= 12 && kind <= 14;
    case 5: return kind == 6 || kind == 9 || kind == 11 || (kind >= 21 && kind <= 25);
    case 7: return kind == 17;
    case 8: return kind >= 18 && kind <= 20;
    default: return false;
    }
}

// Checks all that WriteFormatPrimitive relies on, so it must run before any byte is laid out.
bool Consistent(const FormatMeshDesc& mesh) {
    int elements = 0;
    for (int s = 0; s < kFormatSlots; ++s) {
        const FormatSlotDesc& slot = mesh.slots[s];
        // Slots past the data slots count towards the element limit but have no stream to check.
        elements += slot.count;
        if (s >= kFormatDataSlots) {
            continue;
        }
        // Computed in 64 bits so that a large vertex count cannot wrap round to a matching size.
        // One element of kind 12 for 100 vertices needs exactly 800 bytes; a slot with count 0
        // needs empty data.
        const uint64_t bytes = static_cast<uint64_t>(slot.count) * FormatKindSize(slot.kind) * mesh.vertexCount;
        if ((slot.count != 0 && !SlotTakes(s, slot.kind)) || slot.data.size() != bytes) {
            return false;
        }
    }
    if (mesh.vertexCount == 0 || mesh.slots[0].count == 0 || elements > kMaxElements || mesh.indices.empty() ||
        mesh.bones.size() > kFormatMaxBones ||
        mesh.primitive > 6 || (mesh.index16 && mesh.vertexCount > kMaxVertices16)) {
        return false;
    }
    const uint32_t v = mesh.vertexCount;
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [v](uint32_t index) { return index < v; });
}

FormatSlotDesc Floats(uint8_t kind, const std::vector<float>& values) {
    FormatSlotDesc slot;
    slot.count = 1;
    slot.kind = kind;
    for (float value : values) {
        AppendF32(slot.data, value);
    }
    return slot;
}

}  // namespace

uint32_t FormatKindSize(uint8_t kind) { return kind < sizeof kKindSizes ? kKindSizes[kind] : 0; }

// Packs three signed 10-bit fields, x lowest, leaving the top two bits zero. 1 becomes 511 and -1
// becomes -511, stored as 0x201; (0, 0, 1) gives 0x1FF00000.
uint32_t PackDec3N(float x, float y, float z) {
    uint32_t packed = 0;
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        const long field = std::clamp(std::lround(std::clamp(values[i], -1.0f, 1.0f) * 511.0f), -511L, 511L);
        packed |= (static_cast<uint32_t>(field) & 0x3FF) << (10 * i);
    }
    return packed;
}

FormatMeshDesc FormatMeshFrom(const std::vector<float>& positions, const std::vector<float>& normals,
                              const std::vector<uint32_t>& colours, const std::vector<float>& texCoords,
                              const std::vector<uint32_t>& indices, bool packNormals) {
    FormatMeshDesc mesh;
    // The vertex count comes from the positions alone. Arrays of another length are not refused
    // here but by Consistent when the mesh is written.
    mesh.vertexCount = static_cast<uint32_t>(positions.size() / 3);
    mesh.indices = indices;
    mesh.slots[0] = Floats(kKindPosition, positions);
    if (!normals.empty() && packNormals) {
        FormatSlotDesc& slot = mesh.slots[1];
        slot.count = 1;
        slot.kind = kKindDec3N;
        for (size_t i = 0; i + 2 < normals.size(); i += 3) {
            AppendWord(slot.data, PackDec3N(normals[i], normals[i + 1], normals[i + 2]), 4);
        }
    } else if (!normals.empty()) {
        mesh.slots[1] = Floats(kKindFloat3, normals);
    }
    if (!colours.empty()) {
        FormatSlotDesc& slot = mesh.slots[2];
        slot.count = 1;
        slot.kind = kKindColour;
        for (uint32_t colour : colours) {
            AppendWord(slot.data, colour, 4);
        }
    }
    if (!texCoords.empty()) {
        mesh.slots[4] = Floats(kKindTexCoord, texCoords);
    }
    return mesh;
}

// Returns the value BeginChunk gave, or 0 when the mesh is refused. *ok is set to false on failure
// and left alone on success, so the caller must start it at true.
uint32_t WriteFormatPrimitive(ResImageBuilder& b, const FormatMeshDesc& mesh, bool* ok) {
    if (!Consistent(mesh)) {
        *ok = false;
        return 0;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> record(kRecordSize, 0);
    int element = 0;
    for (int s = 0; s < kFormatSlots; ++s) {
        const FormatSlotDesc& slot = mesh.slots[s];
        record[kFormatAt + 4 * s] = slot.count;
        record[kFormatAt + 4 * s + 1] = slot.kind;
        if (s >= kFormatDataSlots) {
            continue;
        }
        const uint32_t stream = FormatKindSize(slot.kind) * mesh.vertexCount;
        for (int e = 0; e < slot.count; ++e) {
            // Each element has its own stream, with offsets counted from the start of the vertex
            // data. For 100 vertices, a 12-byte position followed by two 8-byte elements gives
            // offsets 0, 1200 and 2000.
            Put32(record, kOffsetsAt + 4 * element++, static_cast<uint32_t>(data.size()) + stream * e);
        }
        data.insert(data.end(), slot.data.begin(), slot.data.end());
    }
    const uint32_t vertexBytes = static_cast<uint32_t>(data.size());
    for (uint32_t index : mesh.indices) {
        AppendWord(data, index, mesh.index16 ? 2 : 4);
    }
    // Taken before the padding, so three 16-bit indices count as 6 bytes although 8 are written.
    const uint32_t indexBytes = static_cast<uint32_t>(data.size()) - vertexBytes;
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    // Offsets in the record count from the start of the chunk, header included, so vertex data
    // begins at 16 + 264 = 280.
    const uint32_t vertexAt = kChunkHeader + kRecordSize;
    Put32(record, 0, ResImageTag("PRIM"));
    Put32(record, 4, vertexAt);
    Put32(record, 8, vertexAt + vertexBytes);
    Put32(record, 12, kPrimGeometryKind);
    Put32(record, 16, mesh.vertexCount);
    Put32(record, 20, static_cast<uint32_t>(mesh.indices.size()));
    record[26] = static_cast<uint8_t>(mesh.material);
    record[27] = static_cast<uint8_t>(mesh.material >> 8);
    record[28] = mesh.index16 ? 1 : 0;
    record[30] = mesh.primitive;
    Put32(record, 40, vertexBytes);
    Put32(record, 44, indexBytes);
    record[kBonesAt] = static_cast<uint8_t>(mesh.bones.size());
    std::copy(mesh.bones.begin(), mesh.bones.end(), record.begin() + kBonesAt + 1);

    const uint32_t chunk = b.BeginChunk(ResImageTag("PRIM"));
    // The record goes first and the data directly after it, as the offsets above assume.
    b.Append(record.data(), record.size());
    b.Append(data.data(), data.size());
    b.EndChunk();
    return chunk;
}

std::vector<uint8_t> BuildFormatGeometryImage(const std::vector<FormatMeshDesc>& meshes) {
    return BuildGeometryImageOf(meshes, WriteFormatPrimitive);
}

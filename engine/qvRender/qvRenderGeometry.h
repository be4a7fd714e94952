#pragma once
// Geometry whose vertex attributes each lie in a stream of their own: the 56-byte vertex format, its
// vertex declaration (shared by every geometry of the same element layout through a 128-entry cache
// keyed by a hash of the elements), the device buffers made at install (converting attribute
// encodings the device cannot read), the binding of streams, declaration and indices through the
// state cache, and the indexed draw of a primitive.

#include <cstdint>

#include "gfx/GfxDevice.h"

// Component kinds of the vertex format (their element sizes and declaration types are tabled).
constexpr int32_t kRenderComponentKinds = 26;
constexpr uint8_t kRenderKindFloat3 = 6;
constexpr uint8_t kRenderKindDec3N = 9;
constexpr uint8_t kRenderKindTangentFloat3 = 21;
constexpr uint8_t kRenderKindTangentDec3N = 22;
constexpr uint8_t kRenderKindShort4N = 24;
constexpr uint8_t kRenderKindTangentShort4N = 25;

// Declaration types as the stored element arrays number them.
enum qvRenderDeclType : uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColour = 4,
    kDeclUByte4 = 5,
    kDeclShort2 = 6,
    kDeclShort4 = 7,
    kDeclUByte4N = 8,
    kDeclShort2N = 9,
    kDeclShort4N = 10,
    kDeclUShort2N = 11,
    kDeclUShort4N = 12,
    kDeclUDec3 = 13,
    kDeclDec3N = 14,
    kDeclFloat16_2 = 15,
    kDeclFloat16_4 = 16,
    kDeclUnused = 17,
    kDeclNone = 0xFF,  // a kind without a declaration type
};

// Slots of the format (slot n at index n - 1): 1 position, 2 normal, 3 and 4 colour, 5 texture
// coordinate, 6 tangent, 7 binormal, 8 blend indices, 9 blend weight; 10..13 only count.
constexpr int32_t kRenderFormatSlots = 13;
constexpr int32_t kRenderDataSlots = 9;
constexpr int32_t kRenderMaxElements = 16;
struct qvRenderVertexSlot {
    uint8_t count = 0;
    uint8_t kind = 0;
    uint8_t spare[2] = {};
};
struct qvRenderGeometryFormat {
    qvRenderVertexSlot slots[kRenderFormatSlots];
    uint32_t spare = 0;
    int32_t ElementCount() const;  // over the 13 slots
};
static_assert(sizeof(qvRenderGeometryFormat) == 56);

// One element of a declaration as stored and hashed: 8 bytes.
struct qvRenderDeclElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = 0;
    uint8_t method = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};
static_assert(sizeof(qvRenderDeclElement) == 8);
constexpr uint16_t kRenderDeclEndStream = 0xFF;

constexpr int32_t kRenderDeclarationCacheSize = 128;
struct qvRenderDeclEntry {
    GfxVertexDecl declaration;
    uint32_t hash = 0;
    uint8_t texCoords = 0;
    uint8_t normals = 0;
    uint8_t binormals = 0;
    uint8_t tangents = 0;
    uint8_t colours = 0;
};

// A geometry's vertex or index data and its device buffer.
constexpr uint8_t kRenderBufferConverted = 16;  // vertex data: a converted copy
constexpr uint8_t kRenderBufferIndex = 32;
struct qvRenderBufferRecord {
    GfxBuffer buffer;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint8_t created = 0;
    uint8_t flags = 0;
    uint8_t pending = 0;  // the data waits to be copied into the buffer
    // A double-buffered dynamic record: the block written while the other is drawn (and its device
    // buffer when it has one of its own); the two change places at every present.
    uint8_t* backData = nullptr;
    GfxBuffer backBuffer;
    uint8_t registered = 0;  // in this frame's swap table
    // Copies the data into the device buffer when it waits; false when the device refuses. A
    // double-buffered record enters the frame's swap table.
    static bool Upload(qvRenderBufferRecord& record);
    // Exchanges the two data blocks (and the two device buffers when there is a second) and marks the
    // record for upload.
    static void Swap(qvRenderBufferRecord& record);
};

// The records registered during a frame, swapped at its present.
constexpr int32_t kRenderSwapRecords = 1024;
void qvRenderSwapBufferRecords(qvRenderBufferRecord* const* records, int32_t count);
// At present: swaps this frame's registered records and empties the table.
void qvRenderSwapFrameRecords();
int32_t qvRenderFrameSwapCount();
void qvRenderUnregisterSwap(qvRenderBufferRecord& record);  // a record going away before the present
void qvRenderForgetFrameSwaps();  // the library is going: the table empties

constexpr uint16_t kRenderIndex32 = 0;
constexpr uint16_t kRenderIndex16 = 1;

class qvRenderGeometry {
public:
    // Device buffers from the vertex and index data (vertex data converted first when the device lacks
    // a kind's type). False (logged) on failure: what was made is released and the geometry is marked
    // failed, so that it is not tried again every frame.
    bool Install();
    void Uninstall();
    // Installs when needed, brings the buffers up to date, binds streams, declaration and indices.
    // False when nothing can be drawn.
    bool Bind();

    uint8_t* vertexData = nullptr;  // streams back to back in slot order, as loaded
    uint8_t* indexData = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint16_t indexFormat = kRenderIndex16;
    qvRenderGeometryFormat format;
    uint32_t streamOffsets[kRenderMaxElements] = {};
    qvRenderBufferRecord vertexRecord;
    qvRenderBufferRecord indexRecord;
    qvRenderDeclEntry* declaration = nullptr;
    uint8_t installed = 0;
    uint8_t failed = 0;
};

// The primitive of a draw.
enum qvRenderPrimitiveKind : uint8_t {
    kRenderPrimPoints = 0,
    kRenderPrimLines = 1,
    kRenderPrimLineStrip = 2,
    kRenderPrimTriangles = 3,
    kRenderPrimTriangleStrip = 4,
    kRenderPrimTriangleFan = 5,
    kRenderPrimQuads = 6,  // no device primitive: drawn as nothing
};
struct qvRenderPrimitiveDraw {
    uint8_t kind = kRenderPrimTriangles;
    const uint8_t* palette = nullptr;  // bone indices of a skinned draw
    uint8_t boneCount = 0;
    uint32_t minIndex = 0;
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
};
// Primitives that `indices` indices make for a kind (0 for the quad list and unknown kinds' draw).
uint32_t qvRenderPrimitiveCount(uint8_t kind, uint32_t indices);
// Uploads the palette when skinning is on, then one indexed draw when it makes any primitive.
void qvRenderDrawPrimitive(const qvRenderPrimitiveDraw& primitive);

// Kinds and formats.
uint32_t qvRenderComponentSize(uint8_t kind);
uint8_t qvRenderKindDeclType(uint8_t kind);
bool qvRenderDeclTypeSupported(uint8_t type);
// A format the loader takes: a position, at most 16 elements, every data slot's kind one its slot reads.
bool qvRenderFormatSound(const qvRenderGeometryFormat& format);
uint32_t qvRenderVertexDataSize(const qvRenderGeometryFormat& format, uint32_t vertexCount);
void qvRenderComputeStreamOffsets(uint32_t* offsets, const qvRenderGeometryFormat& format, uint32_t vertexCount);
// 0 when a kind has no substitute the device reads, 2 when kinds were replaced, else 1.
int32_t qvRenderAdaptVertexFormat(qvRenderGeometryFormat& format);
// One slot's data from its old kind to its new one; false for a pair without a conversion.
bool qvRenderConvertVertexData(uint8_t* destination, const uint8_t* source, uint8_t count, uint8_t fromKind,
                               uint8_t toKind, uint32_t vertexCount);
float qvRenderDec3NComponent(uint32_t packed, int32_t component);
// The same adaptation on an element array ending with the end element.
int32_t qvRenderAdaptDeclaration(qvRenderDeclElement* elements);

// Declarations.
uint32_t qvRenderDeclarationHash(const uint8_t* bytes, uint32_t length);
// The element array of a format (slots 1-9, then the end element); answers the elements before the end.
int32_t qvRenderBuildElements(const qvRenderGeometryFormat& format, qvRenderDeclElement* elements);
// Device elements of an element array (stream, usage and index kept, types mapped); false when one has no
// device type.
bool qvRenderToDeviceElements(const qvRenderDeclElement* elements, int32_t count, GfxVertexElement* out);
void qvRenderBuildVertexDeclaration(qvRenderGeometry& geometry);
void qvRenderClearDeclarationCache();
void qvRenderReleaseDeclarations();
int32_t qvRenderDeclarationCount();
int32_t qvRenderInstalledGeometryCount();
void qvRenderResetInstalledGeometryCount();

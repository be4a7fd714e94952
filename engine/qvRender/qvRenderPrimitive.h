#pragma once
// Primitive records: the 264-byte body of a "PRIM" chunk, the one geometry record the render lists
// carry and the drawing code binds. Stored ones (geometry banks, the meshes of object banks, the ground
// mesh of a height map) hold their vertex and index data inside the chunk, at offsets counted from the
// chunk's start; the sub-batches of a geometry batch use the same record over the batch's memory. Every
// field is read and written by offset; the device buffers, the declaration and the render lists' cached
// entries are small handles kept in the record's run-time words.
//
// Vertex data is stored stream after stream: positions (12 bytes a vertex), then the extra streams of
// kinds A (12 bytes), B (4), C (4), D (8), E (12), F (12), each kind `count` streams long.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvSys/qvSysBytes.h"

constexpr uint32_t kRenderPrimBodySize = 264;
constexpr uint32_t kRenderPrimChunkSize = 16 + kRenderPrimBodySize;  // a stored record before its data
constexpr int32_t kRenderPrimKinds = 6;          // extra stream kinds A..F
constexpr int32_t kRenderPrimMaxStreams = 10;    // position and nine extra streams: what the record has room for
constexpr uint16_t kRenderPrimNoMaterial = 0xFFFF;

// Body offsets.
constexpr uint32_t kPrimTag = 0;             // "PRIM"
constexpr uint32_t kPrimVertexData = 4;      // u32, from the chunk's start (stored records)
constexpr uint32_t kPrimIndexData = 8;       // u32, from the chunk's start (stored records)
constexpr uint32_t kPrimType = 12;           // u32 GfxPrimitiveType
constexpr uint32_t kPrimVertexCount = 16;    // u32
constexpr uint32_t kPrimIndexCount = 20;     // u32, 0 for a draw without indices
constexpr uint32_t kPrimMaterial = 26;       // u16 material number, kRenderPrimNoMaterial for none
constexpr uint32_t kPrimStreamCount = 28;    // u32: extra streams + 1
constexpr uint32_t kPrimIndex16 = 32;        // u8: non-zero for 16-bit indices
constexpr uint32_t kPrimKindCounts = 33;     // 6 x u8: streams of kinds A..F
constexpr uint32_t kPrimVertexBytes = 40;    // u32: bytes of vertex data (stored records)
constexpr uint32_t kPrimIndexBytes = 44;     // u32: bytes of index data (stored records)
constexpr uint32_t kPrimSampleFormat = 49;   // u8, height-map ground: 15 float samples, else 16-bit tenths
constexpr uint32_t kPrimStreamWords = 52;    // 7 x u32: count | semantic << 8 | element size << 24
constexpr uint32_t kPrimStreamStarts = 80;   // kRenderPrimMaxStreams x u32: byte offset of each stream
constexpr uint32_t kPrimSamples = 120;       // u32, height-map ground: the sample array, from the chunk's start
constexpr uint32_t kPrimVertexBuffer = 124;  // u32 GfxBuffer id (run time)
constexpr uint32_t kPrimIndexBuffer = 128;   // u32 GfxBuffer id (run time)
constexpr uint32_t kPrimDeclaration = 132;   // u32 GfxVertexDecl id (run time)
constexpr uint32_t kPrimGeometryEntry = 136; // u32 render-list geometry entry handle (run time)
constexpr uint32_t kPrimMaterialEntry = 140; // u32 render-list material entry of that entry (run time)
constexpr uint32_t kPrimFirstIndex = 144;    // u32: the first index drawn

constexpr uint8_t kRenderSampleFormatFloat = 15;

// A record whose type word is kRenderPrimGeometryKind is a geometry record: its vertex data follows the
// 56-byte vertex format (one stream per element, streams back to back in slot order), and it is installed,
// bound and drawn through qvRenderGeometry. Fields it uses besides the tag, data offsets, counts,
// material, data sizes and first index above:
constexpr uint32_t kRenderPrimGeometryKind = 7;
constexpr uint32_t kPrimGeoIndexFormat = 28;    // u16: 0 32-bit indices, 1 16-bit indices
constexpr uint32_t kPrimGeoPrimitive = 30;      // u8 engine primitive kind (qvRenderPrimitiveKind)
constexpr uint32_t kPrimGeoFormat = 52;         // 56 bytes: the vertex format
constexpr uint32_t kPrimGeoStreamOffsets = 148; // 16 x u32: each element's stream in the vertex data
constexpr uint32_t kPrimGeoHandle = 212;        // u32 run time: the installed geometry, 0 for none
// A skinned mesh lists the palette matrices its blend indices name: blend index i takes the instance's
// matrix bones[i]. At most kRenderPrimMaxBones, so that three registers a bone fit the vertex registers.
constexpr uint32_t kPrimGeoBoneCount = 216;     // u8: bones listed, 0 for a mesh that is not skinned
constexpr uint32_t kPrimGeoBones = 217;         // kRenderPrimMaxBones x u8: the matrix of each blend index
constexpr int32_t kRenderPrimMaxBones = 42;
static_assert(kPrimGeoBones + kRenderPrimMaxBones <= kRenderPrimBodySize);

// Stream kinds: element bytes and semantic numbers, position first.
constexpr uint32_t kRenderPrimElementBytes[kRenderPrimKinds + 1] = {12, 12, 4, 4, 8, 12, 12};
constexpr uint32_t kRenderPrimSemantics[kRenderPrimKinds + 1] = {0, 6, 2, 2, 12, 21, 6};

// Writes the stream layout of a vertex format (counts of kinds A..F) into a record: the stream words,
// the stream count and the kind counts. False when the format has more streams than the record holds.
bool qvRenderPrimSetLayout(uint8_t* body, const uint8_t counts[kRenderPrimKinds]);
// The element bytes of stream `stream` (0 the position) of a record's layout, 0 past its streams.
uint32_t qvRenderPrimStreamBytes(const uint8_t* body, int32_t stream);

// A stored record: checks the chunk whole (layout, data inside the chunk, every index naming a vertex)
// and creates its device buffers and declaration. False (logged, nothing made) for a record that is
// not sound or that the device refuses. The chunk's size is read from the header before the body.
// A stored record's chunk holds the whole record (its size read from the header before the body), and
// no chunk inside it starts before the record's end: the run-time fields are the record's own.
bool qvRenderPrimRecordFits(const uint8_t* body);
// Zeroes a whole record's device ids (buffers and declaration), as a newly installed record has them.
void qvRenderPrimClearDeviceIds(uint8_t* body);
bool qvRenderPrimCreateBuffers(uint8_t* body);
void qvRenderPrimReleaseBuffers(uint8_t* body);

// The declaration of a record's layout, made once per layout and kept until the device goes; 0 when it
// cannot be made (logged).
uint32_t qvRenderPrimDeclaration(const uint8_t* body);
void qvRenderPrimForgetDeclarations();  // the device is going: its declarations go with it

// The geometry record side (kRenderPrimGeometryKind): checked, installed, released and drawn.
bool qvRenderPrimGeometryCreate(uint8_t* body);
void qvRenderPrimGeometryRelease(uint8_t* body);
bool qvRenderPrimGeometryDraw(const uint8_t* body);
int32_t qvRenderPrimGeometryCount();  // geometries installed from records
void qvRenderPrimGeometryReset();     // forgets every installed one (the device is gone)

// Binds a record's streams and indices (through the device-state cache) and its declaration, and draws it. False when it has no buffers or the device refuses the draw.
bool qvRenderPrimDraw(class qvRenderer& renderer, const uint8_t* body);
// The same for `count` indices from index `first` of an indexed record's list (a part of it).
bool qvRenderPrimDrawIndices(class qvRenderer& renderer, const uint8_t* body, uint32_t first, uint32_t count);

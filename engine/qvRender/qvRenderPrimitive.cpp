/*
 * Takes primitive records from stored bytes to draw calls. qvRenderPrimCreateBuffers checks a
 * record against its chunk, uploads its vertex and index data and writes the resulting device ids
 * back into the record. The draw functions later read those ids and bind them through the state
 * cache, so a plain record without ids is not drawn. Vertex declarations are shared between
 * records of equal layout through a small locked table and outlive the records that use them.
 * Records of kRenderPrimGeometryKind are handed to the qvRenderPrimGeometry functions instead.
 */
#include "qvRender/qvRenderPrimitive.h"

#include <mutex>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kDeclarationCache = 32;  // vertex layouts in use at once: a handful of formats, with room

// The six stream counts are the whole key: element sizes and usages follow from the kind, so
// records with equal counts can share one declaration.
struct CachedDeclaration {
    uint8_t counts[kRenderPrimKinds];
    uint32_t id;
};

// Primitives are made on the main thread and on the loading workers (a car's banks while a sector
// installs), so the cache is looked up and filled under its own lock.
std::mutex g_declarationLock;
// Entries below g_declarationCount are filled. The table owns their ids; records hold copies.
CachedDeclaration g_declarations[kDeclarationCache];
int32_t g_declarationCount = 0;

constexpr uint32_t kTagPrim = qvRenderTag("PRIM");

// Kind 4 with two streams gives 2 | 12 << 8 | 8 << 24 = 0x08000C02. The counts passed in come from
// bytes, so they stay clear of the semantic bits.
uint32_t StreamWord(int32_t kind, uint32_t count) {
    return count | kRenderPrimSemantics[kind] << 8 | kRenderPrimElementBytes[kind] << 24;
}

// The declaration element of stream `stream` of kind `kind` (0 the position), the `nth` of its kind:
// normals, colours, texture sets, tangents and binormals as the shaders read them; the streams a
// kind has beyond its attribute go to further texture sets.
GfxVertexElement ElementOf(int32_t stream, int32_t kind, int32_t nth, int32_t* texSets) {
    GfxVertexElement element;
    element.stream = static_cast<uint8_t>(stream);
    const uint32_t bytes = kRenderPrimElementBytes[kind];
    // The element size alone picks the type: 12 bytes are three floats, 8 are two, and the 4-byte
    // kinds are packed colours.
    element.type = bytes == 12 ? kGfxDeclFloat3 : (bytes == 8 ? kGfxDeclFloat2 : kGfxDeclColour);
    const GfxDeclUsage first[kRenderPrimKinds + 1] = {kGfxUsagePosition, kGfxUsageNormal,  kGfxUsageColour,
                                                      kGfxUsageColour,   kGfxUsageTexCoord, kGfxUsageTangent,
                                                      kGfxUsageBinormal};
    element.usage = first[kind];
    // Kinds 2 and 3 share the colour usage: the first stream of kind 2 is colour 0, the first of
    // kind 3 colour 1.
    if (kind == 2 || kind == 3) {
        element.usageIndex = static_cast<uint8_t>(kind == 3 ? nth + 1 : nth);
    } else if (kind == 4 || nth > 0) {
        // The set counter runs across kinds, so a spare stream of an early kind takes its set
        // before kind 4 does. Counts {2, 0, 0, 1, 0, 0} give a normal, then texture set 0 from the
        // second normal stream, then texture set 1 from kind 4.
        element.usage = kGfxUsageTexCoord;
        element.usageIndex = static_cast<uint8_t>((*texSets)++);
    }
    return element;
}

// Numbers the streams with the position first and then kind by kind. qvRenderPrimStreamBytes walks
// the same order, and the two must agree or the bound strides would not match the elements.
// Returns 0 on refusal, which callers read as no declaration.
uint32_t MakeDeclaration(GfxDevice& device, const uint8_t counts[kRenderPrimKinds]) {
    GfxVertexElement elements[kRenderPrimMaxStreams];
    int32_t stream = 0;
    int32_t texSets = 0;
    elements[stream++] = ElementOf(0, 0, 0, &texSets);
    for (int32_t kind = 1; kind <= kRenderPrimKinds; ++kind) {
        // qvRenderPrimDeclaration passes the counts on unchecked, so the second bound is what
        // keeps the writes inside `elements`.
        for (int32_t nth = 0; nth < counts[kind - 1] && stream < kRenderPrimMaxStreams; ++nth, ++stream) {
            elements[stream] = ElementOf(stream, kind, nth, &texSets);
        }
    }
    GfxVertexDecl declaration;
    if (device.CreateVertexDeclaration(elements, stream, &declaration) != kGfxOk) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPrimDeclaration: the device refuses a layout of %d streams", stream);
        return 0;
    }
    return declaration.id;
}

bool WholeRecord(const uint8_t* body) { return qvRenderPrimRecordFits(body); }

// A stored record (its chunk checked first, so that a short chunk is not read past).
bool GeometryRecord(const uint8_t* body) {
    return WholeRecord(body) && qvSysReadLE32(body, kPrimType) == kRenderPrimGeometryKind;
}

// Releases the buffers but only zeroes the declaration, since other records may share it. It also
// undoes a half-finished creation, where the index buffer id may still be 0.
void ReleaseCreated(GfxDevice& device, uint8_t* body) {
    device.ReleaseBuffer(GfxBuffer{qvSysReadLE32(body, kPrimVertexBuffer)});
    device.ReleaseBuffer(GfxBuffer{qvSysReadLE32(body, kPrimIndexBuffer)});
    qvSysWriteLE32(body, kPrimVertexBuffer, 0);
    qvSysWriteLE32(body, kPrimIndexBuffer, 0);
    qvSysWriteLE32(body, kPrimDeclaration, 0);
}

// The checks of a stored record against its chunk of `size` bytes; names the first fault.
const char* CheckStored(const uint8_t* body, uint32_t size) {
    // Has to come first: the fields read below lie in the chunk's first 280 bytes (16 of header,
    // 264 of body).
    if (size < kRenderPrimChunkSize) {
        return "the chunk is shorter than its record";
    }
    if (!qvRenderPrimRecordFits(body)) {
        return "a chunk inside it overlaps its record";
    }
    if (qvSysReadLE32(body, kPrimTag) != kTagPrim) {
        return "the record does not begin with its tag";
    }
    const uint32_t type = qvSysReadLE32(body, kPrimType);
    const uint32_t vertices = qvSysReadLE32(body, kPrimVertexCount);
    if (type < kGfxPointList || type > kGfxTriangleFan || vertices == 0) {
        return "its primitive type or vertex count is out of range";
    }
    uint8_t counts[kRenderPrimKinds];
    uint32_t streams = 1;
    for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
        counts[kind] = body[kPrimKindCounts + kind];
        streams += counts[kind];
        // The layout is stored twice, as counts and as words. Strides and the declaration come
        // from the counts, so the words must repeat them exactly.
        if (qvSysReadLE32(body, kPrimStreamWords + 4 * (kind + 1)) != StreamWord(kind + 1, counts[kind])) {
            return "its stream words do not match its stream counts";
        }
    }
    if (streams > kRenderPrimMaxStreams || qvSysReadLE32(body, kPrimStreamCount) != streams ||
        qvSysReadLE32(body, kPrimStreamWords) != StreamWord(0, 1)) {
        return "its stream count is out of range";
    }
    // Offsets count from the chunk's start; the data lies after the record, inside the chunk.
    const uint32_t vertexAt = qvSysReadLE32(body, kPrimVertexData);
    const uint32_t vertexBytes = qvSysReadLE32(body, kPrimVertexBytes);
    // vertexAt > size is tested before size - vertexAt is formed, so the unsigned subtraction
    // cannot wrap.
    if (vertexAt < kRenderPrimChunkSize || vertexAt > size || vertexBytes > size - vertexAt) {
        return "its vertex data lies outside the chunk";
    }
    for (int32_t stream = 0; stream < static_cast<int32_t>(streams); ++stream) {
        const uint64_t start = qvSysReadLE32(body, kPrimStreamStarts + 4 * stream);
        // Summed in 64 bits so that a large vertex count cannot wrap. With 100 vertices and counts
        // {1, 0, 0, 1, 0, 0}, streams packed back to back start at 0, 1200 and 2400, and the last
        // ends at 2400 + 100 x 8 = 3200, which vertexBytes must reach.
        if (start + static_cast<uint64_t>(vertices) * qvRenderPrimStreamBytes(body, stream) > vertexBytes) {
            return "a stream runs past the vertex data";
        }
    }
    const uint32_t indices = qvSysReadLE32(body, kPrimIndexCount);
    if (indices == 0) {
        return nullptr;
    }
    const uint32_t indexAt = qvSysReadLE32(body, kPrimIndexData);
    const uint32_t indexBytes = qvSysReadLE32(body, kPrimIndexBytes);
    const uint32_t width = body[kPrimIndex16] ? 2 : 4;
    // The indices before the first drawn one take up room too: first index 6 and 30 indices of 16
    // bits need (6 + 30) x 2 = 72 bytes.
    const uint64_t used = (static_cast<uint64_t>(qvSysReadLE32(body, kPrimFirstIndex)) + indices) * width;
    if (indexAt < kRenderPrimChunkSize || indexAt > size || indexBytes > size - indexAt || used > indexBytes) {
        return "its index data lies outside the chunk";
    }
    // body - 16 is the chunk's start, from which the offset counts. The 32-bit product cannot wrap
    // here, because `used` was just found to be within indexBytes.
    const uint8_t* index = body - 16 + indexAt + static_cast<uint32_t>(qvSysReadLE32(body, kPrimFirstIndex)) * width;
    for (uint32_t i = 0; i < indices; ++i, index += width) {
        const uint32_t value = width == 2 ? qvSysReadLE16(index, 0) : qvSysReadLE32(index, 0);
        if (value >= vertices) {
            return "an index names a vertex past the last";
        }
    }
    return nullptr;
}

}  // namespace

// Needs a chunk header in front of the body. A child offset at or past the chunk's size means no
// chunk inside it; otherwise the child must start at 280 or later. In a chunk of 4096 bytes, child
// offsets 280 and 5000 pass and 100 fails.
bool qvRenderPrimRecordFits(const uint8_t* body) {
    const uint8_t* chunk = body - kRenderChunkHeaderSize;
    const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
    const uint32_t child = qvSysReadLE32(chunk + kRenderChunkChild);
    return size >= kRenderPrimChunkSize && (child >= size || child >= kRenderPrimChunkSize);
}

// Adds up the streams before writing, so a refused layout leaves the record as it was. The
// position takes one of the ten places, which leaves nine for the six kinds. The stream starts are
// not written here.
bool qvRenderPrimSetLayout(uint8_t* body, const uint8_t counts[kRenderPrimKinds]) {
    uint32_t streams = 1;
    for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
        streams += counts[kind];
    }
    QV_GUARD_RET(qvRenderGetLibrary(), streams <= kRenderPrimMaxStreams, false,
                 "qvRenderPrimSetLayout: %u streams, past kRenderPrimMaxStreams (%d)", streams, kRenderPrimMaxStreams);
    qvSysWriteLE32(body, kPrimStreamWords, StreamWord(0, 1));
    for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
        body[kPrimKindCounts + kind] = counts[kind];
        qvSysWriteLE32(body, kPrimStreamWords + 4 * (kind + 1), StreamWord(kind + 1, counts[kind]));
    }
    qvSysWriteLE32(body, kPrimStreamCount, streams);
    return true;
}

uint32_t qvRenderPrimStreamBytes(const uint8_t* body, int32_t stream) {
    if (stream == 0) {
        return kRenderPrimElementBytes[0];
    }
    // `passed` is the number of the first stream after the kinds walked so far. With counts {1, 0,
    // 0, 2, 0, 0} it is 2 after the first three kinds and 4 after the fourth, so streams 2 and 3
    // are 8 bytes wide and stream 4 gives 0.
    int32_t passed = 1;
    for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
        passed += body[kPrimKindCounts + kind];
        if (stream < passed) {
            return kRenderPrimElementBytes[kind + 1];
        }
    }
    return 0;
}

uint32_t qvRenderPrimDeclaration(const uint8_t* body) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device) {
        return 0;
    }
    const uint8_t* counts = body + kPrimKindCounts;
    // Held over both the search and the creation, so two threads asking for the same new layout
    // cannot both create it.
    std::lock_guard<std::mutex> hold(g_declarationLock);
    for (int32_t i = 0; i < g_declarationCount; ++i) {
        bool same = true;
        for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
            same = same && g_declarations[i].counts[kind] == counts[kind];
        }
        if (same) {
            return g_declarations[i].id;
        }
    }
    // Comes after the search, so layouts already in the table are still found when it is full.
    QV_GUARD_RET(qvRenderGetLibrary(), g_declarationCount < kDeclarationCache, 0,
                 "qvRenderPrimDeclaration: kDeclarationCache (%d) layouts are in use", kDeclarationCache);
    const uint32_t id = MakeDeclaration(*device, counts);
    // A refusal is not cached; the next call for that layout asks the device again.
    if (id != 0) {
        CachedDeclaration& cached = g_declarations[g_declarationCount++];
        for (int32_t kind = 0; kind < kRenderPrimKinds; ++kind) {
            cached.counts[kind] = counts[kind];
        }
        cached.id = id;
    }
    return id;
}

// Ids already copied into records are not touched; they stay there until
// qvRenderPrimClearDeviceIds or qvRenderPrimReleaseBuffers zeroes them. Without a device the table
// is emptied and nothing is released.
void qvRenderPrimForgetDeclarations() {
    GfxDevice* device = qvRenderGetRenderer().device;
    std::lock_guard<std::mutex> hold(g_declarationLock);
    for (int32_t i = 0; device && i < g_declarationCount; ++i) {
        device->ReleaseVertexDeclaration(GfxVertexDecl{g_declarations[i].id});
    }
    g_declarationCount = 0;
}

bool qvRenderPrimCreateBuffers(uint8_t* body) {
    qvRender& library = qvRenderGetLibrary();
    GfxDevice* device = qvRenderGetRenderer().device;
    // Geometry records must leave here, since they keep other data at offsets read below: their
    // vertex format starts at 52, where a plain record has its stream words.
    if (GeometryRecord(body)) {
        return qvRenderPrimGeometryCreate(body);
    }
    const uint32_t size = qvSysReadLE32(body - 16 + kRenderChunkSize);
    // A non-zero vertex buffer id counts as already created, and creating again would overwrite
    // the only copy of that id. A chunk too short to hold the field goes on to CheckStored, which
    // names the fault.
    if (!device || (WholeRecord(body) && qvSysReadLE32(body, kPrimVertexBuffer) != 0)) {
        return false;
    }
    if (const char* fault = CheckStored(body, size)) {
        QV_LOG_ERR(library, "qvRenderPrimCreateBuffers: a \"PRIM\" chunk of %u bytes is refused: %s", size, fault);
        return false;
    }
    const uint8_t* chunk = body - 16;
    GfxBuffer vertices;
    const uint32_t vertexBytes = qvSysReadLE32(body, kPrimVertexBytes);
    bool made = device->CreateVertexBuffer(vertexBytes, 0, &vertices) == kGfxOk;
    // The id is stored before the upload so that ReleaseCreated can find the buffer if a later
    // step fails.
    qvSysWriteLE32(body, kPrimVertexBuffer, made ? vertices.id : 0);
    made = made && device->UpdateBuffer(vertices, 0, chunk + qvSysReadLE32(body, kPrimVertexData), vertexBytes) ==
                       kGfxOk;
    const uint32_t indexBytes = qvSysReadLE32(body, kPrimIndexBytes);
    if (made && qvSysReadLE32(body, kPrimIndexCount) != 0) {
        GfxBuffer indices;
        made = device->CreateIndexBuffer(indexBytes, body[kPrimIndex16] ? kGfxIndex16 : kGfxIndex32, 0, &indices) ==
               kGfxOk;
        qvSysWriteLE32(body, kPrimIndexBuffer, made ? indices.id : 0);
        made = made &&
               device->UpdateBuffer(indices, 0, chunk + qvSysReadLE32(body, kPrimIndexData), indexBytes) == kGfxOk;
    }
    // A zero declaration stands for a failure at any earlier step as well, so one branch does the
    // clean-up.
    const uint32_t declaration = made ? qvRenderPrimDeclaration(body) : 0;
    if (declaration == 0) {
        QV_LOG_ERR(library, "qvRenderPrimCreateBuffers: the device refuses the buffers of a primitive (%u vertex bytes)",
                   vertexBytes);
        ReleaseCreated(*device, body);
        return false;
    }
    qvSysWriteLE32(body, kPrimDeclaration, declaration);
    return true;
}

// Releases nothing: it is for ids that do not belong to this record's own live buffers. In a
// geometry record the three words at 124 to 135 lie between the vertex format and the stream
// offsets, so zeroing them harms neither.
void qvRenderPrimClearDeviceIds(uint8_t* body) {
    if (WholeRecord(body)) {
        qvSysWriteLE32(body, kPrimVertexBuffer, 0);
        qvSysWriteLE32(body, kPrimIndexBuffer, 0);
        qvSysWriteLE32(body, kPrimDeclaration, 0);
        if (GeometryRecord(body)) {
            qvSysWriteLE32(body, kPrimGeoHandle, 0);
        }
    }
}

// Leaves a plain record's ids at zero, so qvRenderPrimCreateBuffers accepts it again.
void qvRenderPrimReleaseBuffers(uint8_t* body) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (GeometryRecord(body)) {
        qvRenderPrimGeometryRelease(body);
    } else if (device && WholeRecord(body)) {
        ReleaseCreated(*device, body);
    }
}

namespace {

// Binds a plain record's streams and declaration; null when it has no buffers.
GfxDevice* BindPlainRecord(qvRenderer& renderer, const uint8_t* body) {
    // Reads only the body, so it also works for batch records, which have no chunk header.
    const uint32_t vertexBuffer = qvSysReadLE32(body, kPrimVertexBuffer);
    const uint32_t declaration = qvSysReadLE32(body, kPrimDeclaration);
    if (!renderer.device || vertexBuffer == 0 || declaration == 0) {
        return nullptr;
    }
    const int32_t streams = static_cast<int32_t>(qvSysReadLE32(body, kPrimStreamCount));
    for (int32_t stream = 0; stream < streams && stream < kRenderPrimMaxStreams; ++stream) {
        // The streams share one vertex buffer and differ only in byte offset and stride.
        qvRenderStateCache::SetStreamSourceCached(stream, GfxBuffer{vertexBuffer},
                                                  qvSysReadLE32(body, kPrimStreamStarts + 4 * stream),
                                                  qvRenderPrimStreamBytes(body, stream));
    }
    qvRenderStateCache::SetVertexDeclarationCached(GfxVertexDecl{declaration});
    return renderer.device;
}

}  // namespace

bool qvRenderPrimDraw(qvRenderer& renderer, const uint8_t* body) {
    // The type word first: the records of batches have no chunk before them (and never this kind).
    if (qvSysReadLE32(body, kPrimType) == kRenderPrimGeometryKind) {
        return renderer.device && GeometryRecord(body) && qvRenderPrimGeometryDraw(body);
    }
    GfxDevice* device = BindPlainRecord(renderer, body);
    if (!device) {
        return false;
    }
    const GfxPrimitiveType type = static_cast<GfxPrimitiveType>(qvSysReadLE32(body, kPrimType));
    const uint32_t vertices = qvSysReadLE32(body, kPrimVertexCount);
    const uint32_t indices = qvSysReadLE32(body, kPrimIndexCount);
    // Without indices the vertices are drawn in stored order from vertex 0, and the primitive
    // count comes from the vertex count.
    if (indices == 0) {
        return vertices != 0 && device->DrawPrimitive(type, 0, GfxPrimitiveCount(type, vertices)) == kGfxOk;
    }
    qvRenderStateCache::SetIndicesCached(GfxBuffer{qvSysReadLE32(body, kPrimIndexBuffer)});
    return device->DrawIndexedPrimitive(type, 0, 0, vertices, qvSysReadLE32(body, kPrimFirstIndex),
                                        GfxPrimitiveCount(type, indices)) == kGfxOk;
}

bool qvRenderPrimDrawIndices(qvRenderer& renderer, const uint8_t* body, uint32_t first, uint32_t count) {
    const uint32_t indices = qvSysReadLE32(body, kPrimIndexCount);
    // Comparing count with indices - first avoids a sum that could wrap. Of 30 indices, first 24
    // with count 6 passes and count 7 is refused.
    if (qvSysReadLE32(body, kPrimType) == kRenderPrimGeometryKind || indices == 0 || count == 0 ||
        first > indices || count > indices - first) {
        return false;
    }
    GfxDevice* device = BindPlainRecord(renderer, body);
    if (!device) {
        return false;
    }
    const GfxPrimitiveType type = static_cast<GfxPrimitiveType>(qvSysReadLE32(body, kPrimType));
    qvRenderStateCache::SetIndicesCached(GfxBuffer{qvSysReadLE32(body, kPrimIndexBuffer)});
    // `first` is relative to the record's own first index: with kPrimFirstIndex 6 and first 24,
    // drawing starts at index 30 of the buffer.
    return device->DrawIndexedPrimitive(type, 0, 0, qvSysReadLE32(body, kPrimVertexCount),
                                        qvSysReadLE32(body, kPrimFirstIndex) + first,
                                        GfxPrimitiveCount(type, count)) == kGfxOk;
}

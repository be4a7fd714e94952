/*
 * Builds vertex and index data in memory that the caller supplies, then copies it to the device
 * and posts its sub-batches for drawing. Create carves the memory into tables and two data blocks;
 * BeginEx reserves a range and snapshots the current transform, material and draw value, AddVertex
 * fills the range, and End settles the counts. Draw copies the written ranges and posts the
 * records, and Clear rewinds for the next round. One sub-batch can be open at a time, and the
 * batch keeps pointers into the caller's memory, which must stay valid until Destroy.
 */
#include "qvRender/qvRenderBatch.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagDataList = qvRenderTag("DLST");
constexpr uint32_t kTagPrim = qvRenderTag("PRIM");
constexpr uint16_t kLayerMask = 63;

uint64_t Round16(uint64_t n) { return qvRenderArenaRound(n); }
int32_t RoundEven(int32_t n) { return n + (n & 1); }

// The index capacity of a batch of v vertices and i indices (or strip joins), both rounded to even.
int32_t IndexCapacityOf(int32_t v, int32_t i, bool explicitIndices) { return explicitIndices ? i : v + 2 * i; }

// Must add up the same four rounded sizes by which Carve moves its cursor, or the data blocks
// would run past the memory. For 3 sub-batches, with records of 264 bytes, the parts are 800, 192,
// 32 and 16, together 1040.
uint64_t TablesSize(int32_t subBatches) {
    const uint64_t s = static_cast<uint64_t>(subBatches);
    return Round16(kRenderPrimBodySize * s) + Round16(sizeof(qvMathMatrix) * s) + Round16(sizeof(uint8_t*) * s) +
           Round16(sizeof(uint32_t) * s);
}

// capacity is the final index capacity from IndexCapacityOf, not the count that the caller asked
// for.
uint64_t DataSize(int32_t v, int32_t capacity, uint32_t vertexSize, uint32_t indexSize) {
    return Round16(static_cast<uint64_t>(v) * vertexSize + kRenderBatchBlockHeader) +
           Round16(static_cast<uint64_t>(capacity) * indexSize + kRenderBatchBlockHeader);
}

void WriteIndex(uint8_t* at, uint32_t value, uint32_t size) {
    if (size == 2) {
        qvSysWriteLE16(at, 0, static_cast<uint16_t>(value));
    } else {
        qvSysWriteLE32(at, 0, value);
    }
}

// The bits go through memcpy because reading a float through an integer pointer would break the
// aliasing rules.
void WriteFloat(uint8_t* at, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(at, 0, bits);
}

}  // namespace

// Keeps one range that covers everything written, gaps included: 100 to 200 widened by 300 to 340
// becomes 100 to 340. An empty range changes nothing, and while the block is not dirty the old
// bounds are ignored.
void qvRenderDataList::Widen(uint32_t from, uint32_t to) {
    if (from >= to) {
        return;
    }
    dirtyLow = dirty && dirtyLow < from ? dirtyLow : from;
    dirtyHigh = dirty && dirtyHigh > to ? dirtyHigh : to;
    dirty = true;
}

void qvRenderDataList::Commit(GfxDevice& device) {
    // Without a device buffer the range is dropped uncopied; nothing is lost, because
    // RestoreBuffers marks the whole block again when it makes the buffers.
    if (dirty && buffer.id != 0 && dirtyHigh <= bytes) {
        device.UpdateBuffer(buffer, dirtyLow, data + dirtyLow, dirtyHigh - dirtyLow);
    }
    dirty = false;
    dirtyLow = dirtyHigh = 0;
}

qvRenderBatch::qvRenderBatch() { qvMathMat44Identity(transform); }

qvRenderBatch::~qvRenderBatch() {
    if (created) {
        Destroy();
    }
}

// Positions and the kinds at 0, 4 and 5 take three 4-byte words, the kind at 3 two, the kinds at 1
// and 2 one. Counts {1, 1, 0, 1, 0, 0} give 4 * (3 * 2 + 2 + 0 + 1) = 36.
uint32_t qvRenderBatch::VertexSize(const qvRenderVertexFormat& f) {
    const uint32_t a = f.counts[0];
    const uint32_t b = f.counts[1];
    const uint32_t c = f.counts[2];
    const uint32_t d = f.counts[3];
    const uint32_t e = f.counts[4];
    const uint32_t ff = f.counts[5];
    return 4 * (3 * (a + e + ff + 1) + 2 * d + c + b);
}

// Returns 0 for a negative count and for a total past 32 bits, so callers must test for it before
// allocating. One sub-batch, 3 vertices and no joins in the default format: the vertices round to
// 4, the tables take 368 bytes, the data 256 + 128, and the sum of 752 becomes 4096.
uint32_t qvRenderBatch::GetMemorySize(int32_t subBatches, int32_t vertices, int32_t indices,
                                      const qvRenderVertexFormat* wanted, bool explicitIndices) {
    if (subBatches < 0 || vertices < 0 || indices < 0) {
        return 0;
    }
    const qvRenderVertexFormat& f = wanted ? *wanted : kRenderBatchDefaultFormat;
    const int32_t v = RoundEven(vertices);
    const int32_t i = RoundEven(indices);
    const uint64_t bytes = TablesSize(subBatches) +
                           DataSize(v, IndexCapacityOf(v, i, explicitIndices), VertexSize(f), f.index16 ? 2 : 4);
    const uint64_t total = (bytes + kRenderBatchMemoryGranule - 1) / kRenderBatchMemoryGranule * kRenderBatchMemoryGranule;
    return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

void qvRenderBatch::SetName(const char* text) { snprintf(name, sizeof name, "%s", text ? text : "no name"); }

// Carves the sub-batch tables and, for a batch of its own, the two data blocks.
bool qvRenderBatch::Carve(uint8_t* memory, uint32_t size, int32_t subBatches, bool withData) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    // An address ending in 4 skips 12 bytes; one already on a 16-byte boundary skips none. The
    // guard tests size >= skip before it subtracts, since the unsigned difference would otherwise
    // wrap to a huge size.
    const uint32_t skip = static_cast<uint32_t>((16 - address % 16) % 16);
    const uint64_t tables = TablesSize(subBatches);
    const uint64_t data = withData ? DataSize(vertexCapacity, indexCapacity, vertexSize, indexSize) : 0;
    QV_GUARD_RET(qvRenderGetLibrary(), memory && size >= skip && size - skip >= tables + data, false,
                 "qvRenderBatch::Create \"%s\": a block of %u bytes, %llu needed", name, size,
                 static_cast<unsigned long long>(tables + data + skip));
    memoryStart = memory + skip;
    uint8_t* cursor = memoryStart;
    const uint64_t s = static_cast<uint64_t>(subBatches);
    records = cursor;
    cursor += Round16(kRenderPrimBodySize * s);
    transforms = reinterpret_cast<qvMathMatrix*>(cursor);
    cursor += Round16(sizeof(qvMathMatrix) * s);
    materials = reinterpret_cast<uint8_t**>(cursor);
    cursor += Round16(sizeof(uint8_t*) * s);
    values = reinterpret_cast<uint32_t*>(cursor);
    cursor += Round16(sizeof(uint32_t) * s);
    memset(memoryStart, 0, cursor - memoryStart);
    if (withData) {
        const uint32_t vertexBytes = static_cast<uint32_t>(vertexCapacity) * vertexSize;
        // The block's record is built in place at the front of its part, and the data starts
        // kRenderBatchBlockHeader bytes after it. The cursor steps here have to match DataSize.
        vertexBlock = new (cursor) qvRenderDataList;
        vertexBlock->data = cursor + kRenderBatchBlockHeader;
        vertexBlock->bytes = vertexBytes;
        cursor += Round16(static_cast<uint64_t>(vertexBytes) + kRenderBatchBlockHeader);
        const uint32_t indexBytes = static_cast<uint32_t>(indexCapacity) * indexSize;
        indexBlock = new (cursor) qvRenderDataList;
        indexBlock->data = cursor + kRenderBatchBlockHeader;
        indexBlock->bytes = indexBytes;
        cursor += Round16(static_cast<uint64_t>(indexBytes) + kRenderBatchBlockHeader);
        vertexBlock->tag = indexBlock->tag = kTagDataList;
        vertexBlock->dynamic = indexBlock->dynamic = dynamic;
    }
    memoryCursor = cursor;
    memoryUsed = static_cast<uint32_t>(cursor - memoryStart);
    subCapacity = subBatches;
    return true;
}

// Fills in what stays the same for a record's whole life, up to the capacity, so that BeginEx has
// just the type, counts and starts to write.
void qvRenderBatch::InitRecords() {
    for (int32_t sub = 0; sub < subCapacity; ++sub) {
        uint8_t* record = records + static_cast<size_t>(sub) * kRenderPrimBodySize;
        qvSysWriteLE32(record, kPrimTag, kTagPrim);
        qvRenderPrimSetLayout(record, format.counts);
        record[kPrimIndex16] = format.index16 ? 1 : 0;
        qvSysWriteLE16(record, kPrimMaterial, kRenderPrimNoMaterial);
        qvMathMat44Identity(transforms[sub]);
    }
}

bool qvRenderBatch::Create(void* memory, uint32_t size, int32_t subBatches, int32_t vertices, int32_t indices,
                           bool isDynamic, const qvRenderVertexFormat* wanted, const char* batchName,
                           bool explicitIndices) {
    qvRender& library = qvRenderGetLibrary();
    SetName(batchName);
    format = wanted ? *wanted : kRenderBatchDefaultFormat;
    // Starts at 1 for the positions, which format.counts does not list.
    uint32_t streams = 1;
    for (uint8_t count : format.counts) {
        streams += count;
    }
    QV_GUARD_RET(library, !created && subBatches >= 0 && vertices >= 0 && indices >= 0, false,
                 "qvRenderBatch::Create \"%s\": created already or negative capacities", name);
    QV_GUARD_RET(library, streams <= static_cast<uint32_t>(kRenderPrimMaxStreams), false,
                 "qvRenderBatch::Create \"%s\": %u streams, past kRenderPrimMaxStreams (%d)", name, streams,
                 kRenderPrimMaxStreams);
    vertexCapacity = RoundEven(vertices);
    const int32_t i = RoundEven(indices);
    // Without explicit indices, 4 vertices and 3 joins (rounded to 4) give 4 + 2 * 4 = 12 indices
    // and 4 joins. With explicit indices, 10 of them for 4 vertices leave room for (10 - 4) / 2 =
    // 3 joins.
    indexCapacity = IndexCapacityOf(vertexCapacity, i, explicitIndices);
    joins = explicitIndices ? (i > vertexCapacity ? (i - vertexCapacity) / 2 : 0) : i;
    QV_GUARD_RET(library, !format.index16 || vertexCapacity <= kRenderBatchMaxVertices16, false,
                 "qvRenderBatch::Create \"%s\": %d vertices, past kRenderBatchMaxVertices16 (%d) of 16-bit indices",
                 name, vertexCapacity, kRenderBatchMaxVertices16);
    vertexSize = VertexSize(format);
    indexSize = format.index16 ? 2 : 4;
    streamCount = static_cast<int32_t>(streams);
    dynamic = isDynamic;
    ResetState();
    if (!Carve(static_cast<uint8_t*>(memory), size, subBatches, true)) {
        return false;
    }
    InitRecords();
    // Has to be set before RestoreBuffers and ReleaseBuffers, which both turn away a batch that is
    // not its own owner. InitRecords comes earlier still, because RestoreBuffers derives the
    // declaration from the first record.
    owner = this;
    if (!RestoreBuffers()) {
        QV_LOG_ERR(library, "qvRenderBatch::Create \"%s\": the device refuses its buffers", name);
        ReleaseBuffers();
        owner = nullptr;
        return false;
    }
    Clear();
    qvRenderGetRenderer().registries[kRenderRegistryBatches].Insert(this);
    created = true;
    return true;
}

bool qvRenderBatch::CreateFrom(void* memory, uint32_t size, qvRenderBatch& from, const char* batchName) {
    SetName(batchName);
    QV_GUARD_RET(qvRenderGetLibrary(), !created && from.created && from.owner == &from, false,
                 "qvRenderBatch::CreateFrom \"%s\": the owner is not a batch of its own", name);
    format = from.format;
    vertexCapacity = from.vertexCapacity;
    indexCapacity = from.indexCapacity;
    joins = from.joins;
    vertexSize = from.vertexSize;
    indexSize = from.indexSize;
    streamCount = from.streamCount;
    dynamic = from.dynamic;
    ResetState();
    if (!Carve(static_cast<uint8_t*>(memory), size, from.subCapacity, false)) {
        return false;
    }
    // Just the tables are carved from this batch's memory. The data blocks stay in the memory of
    // the batch given, which must therefore outlive this one.
    vertexBlock = from.vertexBlock;
    indexBlock = from.indexBlock;
    InitRecords();
    owner = &from;
    Clear();
    created = true;
    return true;
}

void qvRenderBatch::Destroy() {
    if (!created) {
        return;
    }
    // Runs while owner is still set, as ReleaseBuffers returns at once without it. A batch made by
    // CreateFrom was not registered and leaves the shared buffers to their owner.
    if (owner == this) {
        ReleaseBuffers();
        qvRenderGetRenderer().registries[kRenderRegistryBatches].Remove(this);
    }
    created = false;
    owner = nullptr;
    vertexBlock = indexBlock = nullptr;
}

// Rewinds the counters and forgets an open sub-batch without counting it. The current transform,
// material, draw value and attributes carry over; ResetState is what resets those. leftOut stays
// too, so that Draw can tell whether sub-batches were already left out last time.
void qvRenderBatch::Clear() {
    subUsed = 0;
    verticesUsed = 0;
    indicesUsed = 0;
    writePosition = 0;
    openSub = -1;
    openFlags = 0;
}

void qvRenderBatch::ResetState() {
    qvMathMat44Identity(transform);
    material = nullptr;
    drawValue = 0;
    memset(attributes, 0, sizeof attributes);
}

int32_t qvRenderBatch::FreeVertices() const {
    // Goes by the bytes reserved, not by verticesUsed: with 16 vertices of 36 bytes and
    // writePosition at 144, 4 are taken and 12 are free.
    return vertexSize ? vertexCapacity - static_cast<int32_t>(writePosition / vertexSize) : 0;
}

bool qvRenderBatch::BeginEx(GfxPrimitiveType type, int32_t v, int32_t i) {
    if (!created || owner != this || openSub >= 0 || subUsed >= subCapacity || v < 0 || i < 0 ||
        v > FreeVertices() || i > FreeIndices()) {
        return false;
    }
    const int32_t sub = subUsed;
    uint8_t* record = Record(sub);
    qvSysWriteLE32(record, kPrimType, static_cast<uint32_t>(type));
    qvSysWriteLE32(record, kPrimVertexCount, 0);
    qvSysWriteLE32(record, kPrimIndexCount, 0);
    qvSysWriteLE32(record, kPrimFirstIndex, static_cast<uint32_t>(indicesUsed));
    // Streams lie one after another, not interleaved, each with room for v elements. In the
    // default format 4 vertices from position 0 put the 12-byte positions at 0, the normals at 48,
    // the 4-byte colours at 96 and the 8-byte texture sets at 112, ending at 144.
    uint32_t start = writePosition;
    for (int32_t stream = 0; stream < streamCount; ++stream) {
        qvSysWriteLE32(record, kPrimStreamStarts + 4 * stream, start);
        writers[stream] = vertexBlock->data + start;
        start += static_cast<uint32_t>(v) * qvRenderPrimStreamBytes(record, stream);
    }
    // The whole reservation is marked before anything is written, so data filled in before the
    // next Draw needs no further marking.
    vertexBlock->Widen(writePosition, start);
    writePosition = start;
    indexWriter = indexBlock->data + static_cast<size_t>(indicesUsed) * indexSize;
    indexBlock->Widen(static_cast<uint32_t>(indicesUsed) * indexSize, static_cast<uint32_t>(indicesUsed + i) * indexSize);
    // Copies taken now: setting another transform, material or draw value while the sub-batch is
    // open affects the next one, not this one.
    transforms[sub] = transform;
    materials[sub] = material;
    values[sub] = drawValue;
    openSub = sub;
    reservedVertices = v;
    reservedIndices = i;
    return true;
}

bool qvRenderBatch::Begin(GfxPrimitiveType type, int32_t v) {
    // How many joins will follow is not known yet, so room for the batch's full number is asked
    // for; End gives back what was not used. With 4 joins, 2 vertices ask for 10 indices.
    const int32_t wanted = v + 2 * joins;
    if (!BeginEx(type, v, wanted < FreeIndices() ? wanted : FreeIndices())) {
        return false;
    }
    openFlags |= kRenderBatchOpenedByBegin;
    return true;
}

int32_t qvRenderBatch::End() {
    if (openSub < 0) {
        return -1;
    }
    const uint8_t* record = Record(openSub);
    // The counts are those written, not those reserved. Unwritten indices become free again, since
    // the next sub-batch starts at indicesUsed, whereas unwritten vertices stay taken until Clear,
    // since writePosition is not moved back.
    verticesUsed += static_cast<int32_t>(qvSysReadLE32(record, kPrimVertexCount));
    indicesUsed += static_cast<int32_t>(qvSysReadLE32(record, kPrimIndexCount));
    const int32_t sub = openSub;
    ++subUsed;
    openSub = -1;
    openFlags = 0;
    return sub;
}

int32_t qvRenderBatch::Add(GfxPrimitiveType type, int32_t v, int32_t i) {
    if (!BeginEx(type, v, i)) {
        return -1;
    }
    uint8_t* record = Record(openSub);
    // The counts are set to the full reservation before the data exists, so the caller has to fill
    // all of it before Draw.
    qvSysWriteLE32(record, kPrimVertexCount, static_cast<uint32_t>(v));
    qvSysWriteLE32(record, kPrimIndexCount, static_cast<uint32_t>(i));
    return End();
}

bool qvRenderBatch::AddVertex(float x, float y, float z) {
    if (openSub < 0) {
        return false;
    }
    uint8_t* record = Record(openSub);
    const uint32_t count = qvSysReadLE32(record, kPrimVertexCount);
    const uint32_t indices = qvSysReadLE32(record, kPrimIndexCount);
    // Both limits matter, because a vertex also writes one index, and joins use up indices without
    // adding vertices.
    QV_GUARD_RET(qvRenderGetLibrary(), count < static_cast<uint32_t>(reservedVertices) &&
                                           indices < static_cast<uint32_t>(reservedIndices),
                 false, "qvRenderBatch::AddVertex \"%s\": the sub-batch holds its %d vertices and %d indices", name,
                 reservedVertices, reservedIndices);
    WriteFloat(writers[0], x);
    WriteFloat(writers[0] + 4, y);
    WriteFloat(writers[0] + 8, z);
    writers[0] += 12;
    // The other streams repeat the values last given to SetAttribute, so an attribute that stays
    // the same need not be set again for the next vertex.
    for (int32_t stream = 1; stream < streamCount; ++stream) {
        const uint32_t bytes = qvRenderPrimStreamBytes(record, stream);
        memcpy(writers[stream], attributes[stream], bytes);
        writers[stream] += bytes;
    }
    // Indices count from the sub-batch's own first vertex, because its record holds its own stream
    // starts: the first vertex of any sub-batch written this way gets index 0.
    WriteIndex(indexWriter, count, indexSize);
    indexWriter += indexSize;
    qvSysWriteLE32(record, kPrimVertexCount, count + 1);
    qvSysWriteLE32(record, kPrimIndexCount, indices + 1);
    return true;
}

bool qvRenderBatch::AddIndexPair() {
    if (openSub < 0) {
        return false;
    }
    uint8_t* record = Record(openSub);
    const uint32_t count = qvSysReadLE32(record, kPrimVertexCount);
    const uint32_t indices = qvSysReadLE32(record, kPrimIndexCount);
    QV_GUARD_RET(qvRenderGetLibrary(), indices + 2 <= static_cast<uint32_t>(reservedIndices), false,
                 "qvRenderBatch::AddIndexPair \"%s\": the sub-batch holds its %d indices", name, reservedIndices);
    const bool list = qvSysReadLE32(record, kPrimType) == kGfxTriangleList;
    const uint32_t first = list ? (count ? count - 1 : 0) : qvSysReadLE32(record, kPrimFirstIndex);
    WriteIndex(indexWriter, first, indexSize);
    // This index names a vertex not written yet, the one that the next AddVertex adds. The vertex
    // count stays as it is, which is why a join costs two indices and no vertex.
    WriteIndex(indexWriter + indexSize, count, indexSize);
    indexWriter += 2 * indexSize;
    qvSysWriteLE32(record, kPrimIndexCount, indices + 2);
    return true;
}

int32_t qvRenderBatch::Duplicate(int32_t source) {
    if (!created || owner != this || openSub >= 0 || subUsed >= subCapacity || source < 0 || source >= subUsed) {
        return -1;
    }
    // The copied record points at the source's vertices and indices, so the new sub-batch takes a
    // table entry but no data space, and later changes to that data show in both. The transform,
    // material and draw value are the current ones, not the source's.
    const int32_t sub = subUsed++;
    memcpy(Record(sub), Record(source), kRenderPrimBodySize);
    transforms[sub] = transform;
    materials[sub] = material;
    values[sub] = drawValue;
    return sub;
}

int32_t qvRenderBatch::StreamOf(int32_t kind, int32_t index) const {
    if (kind == 0) {
        return index == 0 ? 0 : -1;
    }
    if (kind < 1 || kind > kRenderPrimKinds || index < 0 || index >= format.counts[kind - 1]) {
        return -1;
    }
    // Stream 0 holds the positions, then the kinds follow in order. In the default format kind 4,
    // index 0 is stream 1 + 1 + 1 + 0 = 3.
    int32_t stream = 1 + index;
    for (int32_t k = 0; k < kind - 1; ++k) {
        stream += format.counts[k];
    }
    return stream;
}

// Needed for data changed after a Draw, whose Commit emptied the written range. It covers the
// vertices counted in the record, not the whole reservation.
void qvRenderBatch::MarkStreamDirty(int32_t subBatch, int32_t kind, int32_t index) {
    const int32_t stream = StreamOf(kind, index);
    const uint8_t* record = Record(subBatch);
    if (!record || stream < 0 || !vertexBlock) {
        return;
    }
    const uint32_t start = qvSysReadLE32(record, kPrimStreamStarts + 4 * stream);
    vertexBlock->Widen(start, start + qvSysReadLE32(record, kPrimVertexCount) *
                                          qvRenderPrimStreamBytes(record, stream));
}

void qvRenderBatch::MarkIndicesDirty(int32_t subBatch) {
    const uint8_t* record = Record(subBatch);
    if (!record || !indexBlock) {
        return;
    }
    const uint32_t first = qvSysReadLE32(record, kPrimFirstIndex);
    // The record counts in indices and the block in bytes: 6 indices from index 10, at 2 bytes
    // each, mark bytes 20 to 32.
    indexBlock->Widen(first * indexSize, (first + qvSysReadLE32(record, kPrimIndexCount)) * indexSize);
}

int32_t qvRenderBatch::AddUnitSphere(GfxPrimitiveType type, int32_t segments) {
    if (segments <= 0) {
        return -1;
    }
    const float step = kRenderTwoPi / static_cast<float>(segments);
    int32_t steps = 0;
    // Counts with the same float loop that later writes the points, so that the reservation agrees
    // even where rounding adds or drops a turn. If it runs 9 times, steps ends as 8 and a circle
    // takes 9 points and a closing one: 3 * 10 = 6 + 3 * 8 = 30.
    for (float angle = 0.0f; angle <= kRenderTwoPi; angle += step) {
        ++steps;
    }
    --steps;  // the points of a circle are its steps and the one at angle 0
    if (!Begin(type, 6 + 3 * steps)) {
        return -1;
    }
    for (int32_t plane = 0; plane < 3; ++plane) {
        auto point = [this, plane](float angle) {
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            return plane == 0 ? AddVertex(c, s, 0.0f) : (plane == 1 ? AddVertex(c, 0.0f, s) : AddVertex(0.0f, c, s));
        };
        for (float angle = 0.0f; angle <= kRenderTwoPi; angle += step) {
            point(angle);
        }
        // Closes the circle on exactly its first point, which the summed angle may miss by
        // rounding.
        point(0.0f);
    }
    return End();
}

void qvRenderBatch::Draw() {
    qvRenderer& renderer = qvRenderGetRenderer();
    if (!created || !renderer.device || !vertexBlock) {
        return;
    }
    // Both copies come before the posts, so that the device buffers hold this round's data when
    // the records are handed on.
    vertexBlock->Commit(*renderer.device);
    indexBlock->Commit(*renderer.device);
    const uint64_t layers = qvRenderGetDrawState().layerMask;
    const int32_t wasLeftOut = leftOut;
    leftOut = 0;
    uint32_t posted = 0;
    for (int32_t sub = 0; sub < subUsed; ++sub) {
        uint8_t* drawn = materials[sub] ? materials[sub] : qvRenderDefaultMaterial();
        // The low six bits keep the layer within 0 to 63, the range in which the 64-bit shift
        // below is defined: a value of 69 gives layer 5.
        const uint32_t layer = qvSysReadLE16(drawn) & kLayerMask;
        if ((qvSysReadLE32(drawn + kRenderMaterialFlags) & kRenderMaterialNeverDrawn) || !(layers & (1ull << layer))) {
            continue;
        }
        // The lists' entries serve the whole frame and a batch may hold thousands of sub-batches: it
        // never takes more entries than it leaves, so that what the scene posts after it draws too.
        if (posted >= qvRenderListsPostRoom(drawn)) {
            // Counts the sub-batches from here to the end, including ones that their flags or
            // layer would have skipped. If the lists have 10 entries free and a post takes one,
            // this is reached after 5 posts with 5 entries left.
            leftOut = subUsed - sub;
            break;
        }
        uint8_t* record = Record(sub);
        // Written at each draw and not once at creation, because RestoreBuffers may have made new
        // buffers since.
        qvSysWriteLE32(record, kPrimVertexBuffer, vertexBlock->buffer.id);
        qvSysWriteLE32(record, kPrimIndexBuffer, indexBlock->buffer.id);
        posted += PostGeometry(drawn, transforms[sub], record, kRenderGeometryPlain, values[sub], this, nullptr) ? 1 : 0;
    }
    // Warns when the shortage starts and not again while it lasts; a Draw that leaves nothing out
    // arms the warning again.
    if (leftOut > 0 && wasLeftOut == 0) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderBatch::Draw \"%s\": %d of %d sub-batches left out after %u, the "
                    "render lists' entries are kept for the rest of the frame", name, leftOut, subUsed, posted);
    }
}

void qvRenderBatch::ReleaseBuffers() {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (owner != this || !vertexBlock) {
        return;
    }
    // Without a device the handles are still cleared below. The data itself stays in the blocks,
    // which is what lets RestoreBuffers fill new buffers after a reset.
    if (device) {
        device->ReleaseBuffer(vertexBlock->buffer);
        device->ReleaseBuffer(indexBlock->buffer);
    }
    vertexBlock->buffer = indexBlock->buffer = GfxBuffer{};
}

// Makes both buffers and marks both blocks written over their whole size, so that the next draw
// copies everything.
bool qvRenderBatch::RestoreBuffers() {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (owner != this || !vertexBlock || !device) {
        return false;
    }
    const uint32_t flags = dynamic ? kGfxBufferDynamic : 0;
    // A block of 0 bytes counts as made without a buffer. When the second buffer fails the first
    // one remains, and it is up to the caller to release it, as Create does.
    const bool made =
        (vertexBlock->bytes == 0 || device->CreateVertexBuffer(vertexBlock->bytes, flags, &vertexBlock->buffer) == kGfxOk) &&
        (indexBlock->bytes == 0 ||
         device->CreateIndexBuffer(indexBlock->bytes, indexSize == 2 ? kGfxIndex16 : kGfxIndex32, flags,
                                   &indexBlock->buffer) == kGfxOk);
    vertexBlock->Widen(0, vertexBlock->bytes);
    indexBlock->Widen(0, indexBlock->bytes);
    // The records share one format, so the declaration found from the first serves for all of
    // them; 0 is stored when a buffer could not be made.
    const uint32_t declaration = made ? qvRenderPrimDeclaration(records) : 0;
    for (int32_t sub = 0; sub < subCapacity; ++sub) {
        qvSysWriteLE32(Record(sub), kPrimDeclaration, declaration);
    }
    // A batch with no sub-batches has nothing to draw and so succeeds without a declaration.
    return made && (subCapacity == 0 || declaration != 0);
}

bool qvRenderBatch::SetAttribute(int32_t kind, int32_t index, const void* value) {
    const int32_t stream = StreamOf(kind, index);
    // Refuses stream 0 as well as absent ones, because positions come from AddVertex's arguments.
    // The value stays in use across sub-batches until it is set again or ResetState zeroes it.
    if (stream <= 0 || !value) {
        return false;
    }
    memcpy(attributes[stream], value, kRenderPrimElementBytes[kind]);
    return true;
}

uint8_t* qvRenderBatch::Record(int32_t subBatch) const {
    // Bounded by subCapacity and not by subUsed, since BeginEx and AddVertex need the record of a
    // sub-batch that End has not counted yet.
    return records && subBatch >= 0 && subBatch < subCapacity ? records + static_cast<size_t>(subBatch) * kRenderPrimBodySize
                                                               : nullptr;
}

uint8_t* qvRenderBatch::StreamData(int32_t subBatch, int32_t stream) const {
    const uint8_t* record = Record(subBatch);
    if (!record || !vertexBlock || stream < 0 || stream >= streamCount) {
        return nullptr;
    }
    // Points into the batch's memory, not the device buffer, so writes made through it after a
    // Draw need MarkStreamDirty to reach the device.
    return vertexBlock->data + qvSysReadLE32(record, kPrimStreamStarts + 4 * stream);
}

uint8_t* qvRenderBatch::IndexData(int32_t subBatch) const {
    const uint8_t* record = Record(subBatch);
    // Changes made here after a Draw need MarkIndicesDirty in the same way.
    return record && indexBlock ? indexBlock->data + static_cast<size_t>(qvSysReadLE32(record, kPrimFirstIndex)) * indexSize
                                : nullptr;
}

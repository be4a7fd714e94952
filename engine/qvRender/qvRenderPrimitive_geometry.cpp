// "PRIM" records that carry a geometry record: the 56-byte vertex format and its stream offsets. The
// record is checked whole against its chunk, then a qvRenderGeometry over the chunk's data installs its
// buffers and shared declaration (converting kinds the device cannot read) and draws through the
// geometry path. The installed geometries live in a table of their own; the record keeps the handle in
// a run-time word.

#include <cstring>
#include <deque>
#include <vector>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Keeps the device side of geometry records, from checking to drawing. Create runs CheckGeometry
// over the record, takes a table entry, points it at the chunk's own bytes, installs it and writes
// the handle and resource ids back into the record. Draw and Release find the entry again through
// that handle word by way of GeometryOf. Release and a failed install both end in Forget, which
// empties the entry and puts its handle on the free list for the next Create.
constexpr uint32_t kTagPrim = qvRenderTag("PRIM");

std::deque<qvRenderGeometry> g_geometries;  // handle h is entry h - 1; a deque keeps entries in place
// Released handles, reused last in, first out. Entries are never erased singly, since that would
// shift the handles of the others.
std::vector<uint32_t> g_free;
int32_t g_live = 0;

// Each slot takes four bytes of the record, of which the first is its element count and the second
// its kind.
qvRenderGeometryFormat FormatOf(const uint8_t* body) {
    qvRenderGeometryFormat format;
    for (int32_t s = 0; s < kRenderFormatSlots; ++s) {
        format.slots[s].count = body[kPrimGeoFormat + 4 * s];
        format.slots[s].kind = body[kPrimGeoFormat + 4 * s + 1];
    }
    return format;
}

// Every value other than kRenderIndex32 reads as two bytes wide, so CheckGeometry bounds the
// format before it uses the width.
uint32_t IndexWidth(const uint8_t* body) { return qvSysReadLE16(body, kPrimGeoIndexFormat) == kRenderIndex32 ? 4 : 2; }

// The checks of a geometry record against its chunk of `size` bytes; names the first fault.
const char* CheckGeometry(const uint8_t* body, uint32_t size) {
    if (size < kRenderPrimChunkSize || !qvRenderPrimRecordFits(body)) {
        return "the chunk does not hold its record";
    }
    if (qvSysReadLE32(body, kPrimTag) != kTagPrim) {
        return "the record does not begin with its tag";
    }
    const qvRenderGeometryFormat format = FormatOf(body);
    if (!qvRenderFormatSound(format)) {
        return "its vertex format has a slot kind out of range or more than 16 elements";
    }
    if (body[kPrimGeoBoneCount] > kRenderPrimMaxBones) {
        return "its bone list is longer than the bone palette's registers";
    }
    const uint16_t indexFormat = qvSysReadLE16(body, kPrimGeoIndexFormat);
    const uint32_t vertices = qvSysReadLE32(body, kPrimVertexCount);
    // A 16-bit index reaches 65535 at most, hence the limit of 65536 vertices for that format.
    if (indexFormat > kRenderIndex16 || body[kPrimGeoPrimitive] > kRenderPrimQuads || vertices == 0 ||
        (indexFormat == kRenderIndex16 && vertices > 65536)) {
        return "its index format, primitive kind or vertex count is out of range";
    }
    const uint32_t vertexAt = qvSysReadLE32(body, kPrimVertexData);
    const uint32_t vertexBytes = qvSysReadLE32(body, kPrimVertexBytes);
    // The start is compared with the size first, so the subtraction cannot wrap. With a size of
    // 1000 and a start of 900, 200 bytes are refused because only 100 remain.
    if (vertexAt < kRenderPrimChunkSize || vertexAt > size || vertexBytes > size - vertexAt) {
        return "its vertex data lies outside the chunk";
    }
    // Multiplied in 64 bits, as a large vertex count could wrap a 32-bit product and pass the
    // test.
    const uint64_t needed = static_cast<uint64_t>(vertices) * (qvRenderVertexDataSize(format, 1));
    if (needed > vertexBytes) {
        return "its streams run past the vertex data";
    }
    // Conversion reads a slot's streams as one run: the offsets must be the streams back to back.
    uint32_t offsets[kRenderMaxElements] = {};
    qvRenderComputeStreamOffsets(offsets, format, vertices);
    for (int32_t e = 0; e < kRenderMaxElements; ++e) {
        if (qvSysReadLE32(body, kPrimGeoStreamOffsets + 4 * e) != offsets[e]) {
            return "its stream offsets are not the streams back to back";
        }
    }
    const uint32_t indices = qvSysReadLE32(body, kPrimIndexCount);
    const uint32_t indexAt = qvSysReadLE32(body, kPrimIndexData);
    const uint32_t indexBytes = qvSysReadLE32(body, kPrimIndexBytes);
    const uint32_t width = IndexWidth(body);
    const uint32_t first = qvSysReadLE32(body, kPrimFirstIndex);
    // The first index counts from the start of the index data. A first index of 6 and 12 indices
    // of two bytes need (6 + 12) * 2 = 36 bytes.
    if (indices == 0 || indexAt < kRenderPrimChunkSize || indexAt > size || indexBytes > size - indexAt ||
        indexBytes % width != 0 || (static_cast<uint64_t>(first) + indices) * width > indexBytes) {
        return "its index data lies outside the chunk";
    }
    // Stored offsets count from the chunk's header, which lies just before the body.
    const uint8_t* index = body - kRenderChunkHeaderSize + indexAt + static_cast<uint64_t>(first) * width;
    for (uint32_t i = 0; i < indices; ++i, index += width) {
        const uint32_t value = width == 2 ? qvSysReadLE16(index, 0) : qvSysReadLE32(index, 0);
        if (value >= vertices) {
            return "an index names a vertex past the last";
        }
    }
    return nullptr;
}

// Null for a record without a geometry: handle 0, or one past the table.
qvRenderGeometry* GeometryOf(const uint8_t* body) {
    if (!qvRenderPrimRecordFits(body)) {
        return nullptr;
    }
    const uint32_t handle = qvSysReadLE32(body, kPrimGeoHandle);
    return handle != 0 && handle <= g_geometries.size() ? &g_geometries[handle - 1] : nullptr;
}

// Only drops the bookkeeping. An installed geometry must be uninstalled first, because the entry
// is overwritten here.
void Forget(uint8_t* body, uint32_t handle) {
    g_geometries[handle - 1] = qvRenderGeometry{};
    g_free.push_back(handle);
    --g_live;
    qvSysWriteLE32(body, kPrimGeoHandle, 0);
    qvSysWriteLE32(body, kPrimVertexBuffer, 0);
    qvSysWriteLE32(body, kPrimIndexBuffer, 0);
    qvSysWriteLE32(body, kPrimDeclaration, 0);
}

}  // namespace

bool qvRenderPrimGeometryCreate(uint8_t* body) {
    qvRender& library = qvRenderGetLibrary();
    // A record that already has a geometry is refused; otherwise its old handle would be
    // overwritten and that entry lost.
    if (!qvRenderGetRenderer().device || GeometryOf(body)) {
        return false;
    }
    const uint8_t* chunk = body - kRenderChunkHeaderSize;
    const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
    if (const char* fault = CheckGeometry(body, size)) {
        QV_LOG_ERR(library, "qvRenderPrimGeometryCreate: a \"PRIM\" chunk of %u bytes is refused: %s", size, fault);
        return false;
    }
    uint32_t handle = 0;
    if (!g_free.empty()) {
        handle = g_free.back();
        g_free.pop_back();
    } else {
        g_geometries.emplace_back();
        handle = static_cast<uint32_t>(g_geometries.size());
    }
    ++g_live;
    qvRenderGeometry& g = g_geometries[handle - 1];
    g = qvRenderGeometry{};
    g.vertexData = const_cast<uint8_t*>(chunk) + qvSysReadLE32(body, kPrimVertexData);
    g.indexData = const_cast<uint8_t*>(chunk) + qvSysReadLE32(body, kPrimIndexData);
    g.vertexCount = qvSysReadLE32(body, kPrimVertexCount);
    // Counts the whole index data, not just the drawn range, because Draw's start index is
    // relative to all of it. 96 bytes of 16-bit indices give 48, even if the record draws 12.
    g.indexCount = qvSysReadLE32(body, kPrimIndexBytes) / IndexWidth(body);
    g.indexFormat = qvSysReadLE16(body, kPrimGeoIndexFormat);
    g.format = FormatOf(body);
    qvRenderComputeStreamOffsets(g.streamOffsets, g.format, g.vertexCount);
    qvSysWriteLE32(body, kPrimGeoHandle, handle);
    if (!g.Install()) {
        QV_LOG_ERR(library, "qvRenderPrimGeometryCreate: the geometry of a \"PRIM\" record of %u vertices cannot be installed",
                   g.vertexCount);
        Forget(body, handle);
        return false;
    }
    qvSysWriteLE32(body, kPrimVertexBuffer, g.vertexRecord.buffer.id);
    qvSysWriteLE32(body, kPrimIndexBuffer, g.indexRecord.buffer.id);
    qvSysWriteLE32(body, kPrimDeclaration, g.declaration ? g.declaration->declaration.id : 0);
    return true;
}

void qvRenderPrimGeometryRelease(uint8_t* body) {
    qvRenderGeometry* g = GeometryOf(body);
    if (!g) {
        return;
    }
    // Uninstall comes before Forget, and the handle is read before Forget zeroes it.
    g->Uninstall();
    Forget(body, qvSysReadLE32(body, kPrimGeoHandle));
}

bool qvRenderPrimGeometryDraw(const uint8_t* body) {
    qvRenderGeometry* g = GeometryOf(body);
    if (!g || !g->Bind()) {
        return false;
    }
    qvRenderPrimitiveDraw draw;
    draw.kind = body[kPrimGeoPrimitive];
    draw.vertexCount = g->vertexCount;
    draw.startIndex = qvSysReadLE32(body, kPrimFirstIndex);
    draw.indexCount = qvSysReadLE32(body, kPrimIndexCount);
    draw.boneCount = body[kPrimGeoBoneCount];
    // The palette points into the record itself, and is null without bones.
    draw.palette = draw.boneCount > 0 ? body + kPrimGeoBones : nullptr;
    qvRenderDrawPrimitive(draw);
    // False also when the indices are too few to form one primitive, though the draw call has been
    // made by then.
    return qvRenderPrimitiveCount(draw.kind, draw.indexCount) > 0;
}

// Live geometries only; the table's size would include the free entries.
int32_t qvRenderPrimGeometryCount() { return g_live; }

void qvRenderPrimGeometryReset() {
    // Free entries are visited too; they hold empty geometries.
    for (qvRenderGeometry& g : g_geometries) {
        g.Uninstall();
    }
    g_geometries.clear();
    // The free handles must go with the table, or the next Create would index an entry that no
    // longer exists.
    g_free.clear();
    g_live = 0;
}

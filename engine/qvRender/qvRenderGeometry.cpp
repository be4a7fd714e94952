// Geometry install, bind and draw.

#include "qvRender/qvRenderGeometry.h"

#include <cstring>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Turns a geometry's vertex and index blocks into device buffers and draws from them. Bind is the
// per-draw path: it calls Install on first use, uploads what is pending, then sets one stream per
// vertex element, the declaration and the indices, and qvRenderDrawPrimitive relies on that state.
// Install only creates the buffers and marks them pending, so the data reaches the device in
// Upload. Double-buffered records enter a per-frame table as they are uploaded;
// qvRenderSwapFrameRecords exchanges their halves and marks them pending again.
constexpr uint32_t kRenderDataAlignment = 16;

GfxDevice* Device() { return qvRenderGetRenderer().device; }

// The record leaves the swap table first, since the table holds its address. Data pointer and
// length stay, so DropConvertedCopy can run afterwards and still find the format behind the data.
void ReleaseBuffer(qvRenderBufferRecord& record) {
    qvRenderUnregisterSwap(record);
    if (record.buffer.id != 0) {
        if (GfxDevice* device = Device()) {
            device->ReleaseBuffer(record.buffer);
        }
    }
    record.buffer = GfxBuffer{};
    record.created = 0;
    record.pending = 0;
}

// The loaded format goes back into the record and the converted copy is freed.
void DropConvertedCopy(qvRenderGeometry& g) {
    // The flag tells an owned copy from a borrowed pointer: without it data is vertexData itself,
    // which must not be freed here.
    if (!(g.vertexRecord.flags & kRenderBufferConverted) || !g.vertexRecord.data) {
        return;
    }
    std::memcpy(&g.format, g.vertexRecord.data + g.vertexRecord.length, sizeof g.format);
    qvRenderComputeStreamOffsets(g.streamOffsets, g.format, g.vertexCount);
    qvMemFree(g.vertexRecord.data);
    g.vertexRecord.data = nullptr;
    g.vertexRecord.flags = 0;
}

// Step 2 of Install: the converted copy of the vertex data, the loaded format after it.
bool ConvertData(qvRenderGeometry& g, const qvRenderGeometryFormat& adapted) {
    // The adapted layout can be larger. For 100 vertices with a kind 0 position (12 bytes), kind 9
    // normal (4) and kind 12 texture coordinate (8), the loaded data takes 2400 bytes with offsets
    // 0, 1200 and 1600; with the normal as kind 6 it takes 3200, with offsets 0, 1200 and 2400.
    const uint32_t size = qvRenderVertexDataSize(adapted, g.vertexCount);
    uint8_t* copy = static_cast<uint8_t*>(qvMemAllocAligned(size + sizeof(qvRenderGeometryFormat), kRenderDataAlignment));
    if (!copy) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderGeometry::Install: no memory for %u bytes of converted data", size);
        return false;
    }
    uint32_t newOffsets[kRenderMaxElements] = {};
    qvRenderComputeStreamOffsets(newOffsets, adapted, g.vertexCount);
    int32_t element = 0;
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        const qvRenderVertexSlot& from = g.format.slots[s];
        if (from.count == 0) {
            continue;
        }
        // Elements of one slot share a kind and lie next to each other, so one call covers
        // from.count streams.
        if (!qvRenderConvertVertexData(copy + newOffsets[element], g.vertexData + g.streamOffsets[element], from.count,
                                       from.kind, adapted.slots[s].kind, g.vertexCount)) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderGeometry::Install: no conversion from kind %u to kind %u",
                       from.kind, adapted.slots[s].kind);
            qvMemFree(copy);
            return false;
        }
        element += from.count;
    }
    // The geometry changes only from here on, once every slot has converted, so a failure above
    // leaves it as loaded. The loaded format has to be saved before the next line replaces it.
    std::memcpy(copy + size, &g.format, sizeof g.format);
    g.format = adapted;
    std::memcpy(g.streamOffsets, newOffsets, sizeof newOffsets);
    g.vertexRecord.data = copy;
    g.vertexRecord.length = size;
    g.vertexRecord.flags = kRenderBufferConverted;
    return true;
}

int32_t g_installedGeometries = 0;

}  // namespace

namespace {
qvRenderBufferRecord* g_swaps[kRenderSwapRecords];
int32_t g_swapCount = 0;

void RegisterSwap(qvRenderBufferRecord& record) {
    // A record bound several times in a frame enters once; a second entry would swap it twice and
    // undo the exchange.
    if (record.registered || !record.backData) {
        return;
    }
    QV_GUARD_RET(qvRenderGetLibrary(), g_swapCount < kRenderSwapRecords, ,
                 "qvRenderBufferRecord::Upload: kRenderSwapRecords (%d) records are registered this frame",
                 kRenderSwapRecords);
    record.registered = 1;
    g_swaps[g_swapCount++] = &record;
}
}  // namespace

void qvRenderBufferRecord::Swap(qvRenderBufferRecord& record) {
    uint8_t* data = record.data;
    record.data = record.backData;
    record.backData = data;
    // With a single device buffer only the data blocks change places, and both are uploaded into
    // that buffer in turn.
    if (record.backBuffer.id != 0) {
        const GfxBuffer buffer = record.buffer;
        record.buffer = record.backBuffer;
        record.backBuffer = buffer;
    }
    record.pending = 1;
}

void qvRenderSwapBufferRecords(qvRenderBufferRecord* const* records, int32_t count) {
    for (int32_t i = 0; i < count && i < kRenderSwapRecords; ++i) {
        if (records[i]) {
            records[i]->registered = 0;
            qvRenderBufferRecord::Swap(*records[i]);
        }
    }
}

void qvRenderSwapFrameRecords() {
    qvRenderSwapBufferRecords(g_swaps, g_swapCount);
    g_swapCount = 0;
}

int32_t qvRenderFrameSwapCount() { return g_swapCount; }

void qvRenderUnregisterSwap(qvRenderBufferRecord& record) {
    for (int32_t i = 0; record.registered && i < g_swapCount; ++i) {
        if (g_swaps[i] == &record) {
            // The last entry fills the gap, so order is not kept: removing entry 0 of 3 moves
            // entry 2 there and leaves 2. Clearing registered also ends the loop.
            g_swaps[i] = g_swaps[--g_swapCount];
            record.registered = 0;
        }
    }
}

// The records may be gone already (the library is going): the table is dropped without touching them.
void qvRenderForgetFrameSwaps() { g_swapCount = 0; }

bool qvRenderBufferRecord::Upload(qvRenderBufferRecord& record) {
    // Registered before the pending test, so a double-buffered record with nothing to upload still
    // swaps at the present.
    RegisterSwap(record);
    if (!record.pending) {
        return true;
    }
    GfxDevice* device = Device();
    // On failure pending stays set, so the next Bind tries the copy again.
    if (!device || record.buffer.id == 0 || !record.data ||
        device->UpdateBuffer(record.buffer, 0, record.data, record.length) != kGfxOk) {
        return false;
    }
    record.pending = 0;
    return true;
}

bool qvRenderGeometry::Install() {
    if (installed) {
        return true;
    }
    GfxDevice* device = Device();
    // A missing device does not mark the geometry failed, so a later call can still succeed.
    if (failed || !device) {
        return false;
    }
    qvRenderGeometryFormat adapted = format;
    const int32_t adapt = qvRenderAdaptVertexFormat(adapted);
    if (adapt == 0) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderGeometry::Install: a vertex kind has no type the device reads");
        failed = 1;
        return false;
    }
    vertexRecord = qvRenderBufferRecord{};
    if (adapt == 2) {
        if (!ConvertData(*this, adapted)) {
            failed = 1;
            return false;
        }
    } else {
        vertexRecord.data = vertexData;
        vertexRecord.length = qvRenderVertexDataSize(format, vertexCount);
    }
    const uint32_t indexBytes = indexCount * (indexFormat == kRenderIndex32 ? 4u : 2u);
    indexRecord = qvRenderBufferRecord{};
    indexRecord.data = indexData;
    indexRecord.length = indexBytes;
    indexRecord.flags = kRenderBufferIndex;
    bool made = device->CreateVertexBuffer(vertexRecord.length, 0, &vertexRecord.buffer) == kGfxOk;
    made = made && device->CreateIndexBuffer(indexBytes, indexFormat == kRenderIndex32 ? kGfxIndex32 : kGfxIndex16, 0,
                                             &indexRecord.buffer) == kGfxOk;
    if (made) {
        vertexRecord.created = indexRecord.created = 1;
        vertexRecord.pending = indexRecord.pending = 1;
        // With an old pointer in place the build would return at once, though the format may have
        // changed since.
        declaration = nullptr;
        qvRenderBuildVertexDeclaration(*this);
        made = declaration != nullptr;
    }
    if (!made) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderGeometry::Install: the geometry's buffers or declaration cannot be made");
        ReleaseBuffer(vertexRecord);
        ReleaseBuffer(indexRecord);
        DropConvertedCopy(*this);
        failed = 1;
        return false;
    }
    ++g_installedGeometries;
    installed = 1;
    return true;
}

void qvRenderGeometry::Uninstall() {
    if (!installed) {
        return;
    }
    installed = 0;
    // The state cache may still name these buffers, so the streams are unbound before the release.
    qvRenderStateCache::UnbindStreams();
    ReleaseBuffer(vertexRecord);
    DropConvertedCopy(*this);
    ReleaseBuffer(indexRecord);
    --g_installedGeometries;
}

bool qvRenderGeometry::Bind() {
    if (vertexCount == 0 || (!installed && !Install())) {
        return false;
    }
    qvRenderBufferRecord::Upload(vertexRecord);
    qvRenderBufferRecord::Upload(indexRecord);
    if (format.ElementCount() > kRenderMaxElements) {
        return false;
    }
    int32_t element = 0;
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        const qvRenderVertexSlot& slot = format.slots[s];
        // Stream n carries element n, the same numbering qvRenderBuildElements gives the
        // declaration. The stride is the size of one component because nothing is interleaved.
        for (int32_t i = 0; i < slot.count; ++i, ++element) {
            qvRenderStateCache::SetStreamSourceCached(element, vertexRecord.buffer, streamOffsets[element],
                                                      qvRenderComponentSize(slot.kind));
        }
    }
    if (!declaration) {
        qvRenderBuildVertexDeclaration(*this);
    }
    if (declaration) {
        qvRenderStateCache::SetVertexDeclarationCached(declaration->declaration);
    }
    qvRenderStateCache::SetIndicesCached(indexRecord.buffer);
    return declaration != nullptr;
}

// Leftover indices are dropped: 7 make 2 triangles, and 5 make 3 in a strip. The comparisons with
// n keep the unsigned subtraction from wrapping on short input.
uint32_t qvRenderPrimitiveCount(uint8_t kind, uint32_t n) {
    switch (kind) {
    case kRenderPrimPoints: return n;
    case kRenderPrimLines: return n / 2;
    case kRenderPrimLineStrip: return n > 0 ? n - 1 : 0;
    case kRenderPrimTriangles: return n / 3;
    case kRenderPrimTriangleStrip:
    case kRenderPrimTriangleFan: return n > 2 ? n - 2 : 0;
    case kRenderPrimQuads: return n / 4;
    default: return 0;
    }
}

void qvRenderDrawPrimitive(const qvRenderPrimitiveDraw& primitive) {
    if (primitive.palette && primitive.boneCount > 0) {
        qvRenderUploadBonePalette(primitive.palette, primitive.boneCount);
    }
    // Indexed by qvRenderPrimitiveKind, so the order must follow that enum; kind 6 lies past the 6
    // entries and returns below.
    constexpr GfxPrimitiveType kTypes[] = {kGfxPointList,     kGfxLineList,      kGfxLineStrip,
                                           kGfxTriangleList,  kGfxTriangleStrip, kGfxTriangleFan};
    const uint32_t count = qvRenderPrimitiveCount(primitive.kind, primitive.indexCount);
    GfxDevice* device = Device();
    // The quad list has no device primitive: it draws nothing.
    if (count == 0 || primitive.kind >= sizeof kTypes / sizeof kTypes[0] || !device) {
        return;
    }
    device->DrawIndexedPrimitive(kTypes[primitive.kind], 0, primitive.minIndex, primitive.vertexCount,
                                 primitive.startIndex, count);
}

int32_t qvRenderInstalledGeometryCount() { return g_installedGeometries; }

void qvRenderResetInstalledGeometryCount() { g_installedGeometries = 0; }

/*
 * Keeps a fixed table of render batches that collect debug drawing for one frame at a time.
 * Creation puts the batch object and its vertex memory into one allocation and enters it in the
 * table. Drawing code touches a batch before adding to it, and the push hands filled batches to
 * the near scene and marks them. That mark is what ties the two together: the first touch after a
 * push empties the batch, while later touches in the same frame let drawing pile up.
 */
#include "render/qvDebugBatches.h"

#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

constexpr size_t kBatchAlignment = 16;

// Batch object and its memory in one block.
struct BatchBlock {
    // The block is constructed at the start of the allocation, so the entry's memory pointer is
    // also the block's address; qvDebugBatchesDestroy casts it back on that ground.
    qvRenderBatch batch;
};

// Gives null for a null batch and for one that was never entered in the table.
qvDebugBatchEntry* Find(qvRenderBatch* batch) {
    qvDebugBatchTable& table = qvDebugGetBatchTable();
    for (int32_t i = 0; batch && i < table.count; ++i) {
        if (table.entries[i].batch == batch) {
            return &table.entries[i];
        }
    }
    return nullptr;
}

// Debug lines and shapes: vertex colour over the white texture, blended, depth tested without depth
// writes, no culling (the 2-D template's plain kind). Made with the first batch while a device runs.
qvRender2DMaterial& DebugMaterial() {
    static qvRender2DMaterial material;
    return material;
}

void ClearEntry(qvDebugBatchEntry& entry) {
    // Dropping the mark along with the contents lets further draws of the frame add up instead of
    // clearing each other.
    entry.batch->Clear();
    if (entry.counter) {
        *entry.counter = 0;
    }
    entry.pushed = false;
}

}  // namespace

qvDebugBatchTable& qvDebugGetBatchTable() {
    static qvDebugBatchTable table;
    return table;
}

qvRenderBatch* qvDebugBatchesCreate(int32_t subBatches, int32_t vertices, const char* name, int32_t* counter) {
    qvRender& library = qvRenderGetLibrary();
    qvDebugBatchTable& table = qvDebugGetBatchTable();
    QV_GUARD_RET(library, table.count < kDebugBatchTableSize, nullptr,
                 "qvDebugBatchesCreate \"%s\": kDebugBatchTableSize = %d batches already", name, kDebugBatchTableSize);
    // Tried on every creation until the material has a body, so batches made before the device
    // runs do not prevent it.
    if (!DebugMaterial().Body() && qvRenderGetRenderer().device) {
        DebugMaterial().Create(kRender2DPlain);
    }
    const uint32_t size = qvRenderBatch::GetMemorySize(subBatches, vertices, 0, nullptr, false);
    const size_t total = sizeof(BatchBlock) + size;
    uint8_t* memory = static_cast<uint8_t*>(qvMemAllocAligned(total, kBatchAlignment));
    QV_GUARD_RET(library, memory != nullptr, nullptr, "qvDebugBatchesCreate \"%s\": no memory for %u bytes", name,
                 static_cast<uint32_t>(total));
    BatchBlock* block = new (memory) BatchBlock;
    // Batch data starts at the next multiple of 16 behind the block: a block of 200 bytes would
    // put it at offset 208.
    uint8_t* data = memory + ((sizeof(BatchBlock) + kBatchAlignment - 1) / kBatchAlignment) * kBatchAlignment;
    const uint32_t room = static_cast<uint32_t>(memory + total - data);
    if (!block->batch.Create(data, room, subBatches, vertices, 0, true, nullptr, name, false)) {
        // The block came from placement new, so its destructor is called by hand before the memory
        // goes back. No entry exists yet, so the table stays as it was.
        block->~BatchBlock();
        qvMemFree(memory);
        QV_LOG_ERR(library, "qvDebugBatchesCreate \"%s\": the batch could not be made", name);
        return nullptr;
    }
    table.entries[table.count++] = qvDebugBatchEntry{&block->batch, memory, counter, false};
    return &block->batch;
}

void qvDebugBatchesTouch(qvRenderBatch* batch) {
    qvDebugBatchEntry* entry = Find(batch);
    if (entry && entry->pushed) {
        ClearEntry(*entry);
    }
}

void qvDebugBatchesPush() {
    qvDebugBatchTable& table = qvDebugGetBatchTable();
    qvRenderScene* near = GetRenderService().Scene(kPassNear);
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    for (int32_t i = 0; i < table.count; ++i) {
        qvDebugBatchEntry& entry = table.entries[i];
        if (entry.pushed) {
            ClearEntry(entry);  // nothing was drawn since the last frame
        }
        // An empty batch is not added to the scene but still gets the mark below, which only costs
        // a harmless clear later.
        if (entry.batch->SubBatchesUsed() > 0 && near) {
            mutex.Lock();
            near->AddBatch(entry.batch, true);
            mutex.Unlock();
        }
        entry.pushed = true;
    }
}

void qvDebugBatchesClear() {
    qvDebugBatchTable& table = qvDebugGetBatchTable();
    for (int32_t i = 0; i < table.count; ++i) {
        ClearEntry(table.entries[i]);
    }
}

void qvDebugBatchesDestroy() {
    qvDebugBatchTable& table = qvDebugGetBatchTable();
    for (int32_t i = 0; i < table.count; ++i) {
        qvDebugBatchEntry& entry = table.entries[i];
        // The batch lives inside the entry's memory, so it must be destroyed before that memory is
        // freed.
        entry.batch->Destroy();
        if (entry.memory) {
            reinterpret_cast<BatchBlock*>(entry.memory)->~BatchBlock();
            qvMemFree(entry.memory);
        }
        entry = qvDebugBatchEntry{};
    }
    table.count = 0;
    DebugMaterial().Release();
}

uint8_t* qvDebugBatchesMaterial() { return DebugMaterial().Body(); }

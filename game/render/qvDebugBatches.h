#pragma once
// The debug batch table: the batches of the debug-draw commands and the default owner's batch. Every
// frame they are pushed into pass NEAR (once a batch holds something) and hold that frame's drawing
// only: a batch pushed for a frame is cleared before anything is drawn into it again, or at the next
// push when nothing was, so the order in which commands and services run inside a frame never matters.

#include <cstdint>

class qvRenderBatch;

constexpr int32_t kDebugBatchTableSize = 8;  // the commands' two, the default owner's, room for tools

struct qvDebugBatchEntry {
    qvRenderBatch* batch = nullptr;
    void* memory = nullptr;        // freed by qvDebugBatchesDestroy; null when the owner keeps it
    int32_t* counter = nullptr;    // reset with the batch
    bool pushed = false;
};

struct qvDebugBatchTable {
    qvDebugBatchEntry entries[kDebugBatchTableSize];
    int32_t count = 0;
};

qvDebugBatchTable& qvDebugGetBatchTable();

// A batch of `subBatches` and `vertices` (no indices) in new memory, entered in the table; null
// (logged) when memory, the device or the table refuses.
qvRenderBatch* qvDebugBatchesCreate(int32_t subBatches, int32_t vertices, const char* name, int32_t* counter);
// Before drawing into a batch: clears it when its last frame has been pushed.
void qvDebugBatchesTouch(qvRenderBatch* batch);
// Pushes every batch holding something into pass NEAR under the render-list mutex.
void qvDebugBatchesPush();
// Clears every batch and resets the counts.
void qvDebugBatchesClear();
// Destroys the batches and frees their memory; the table is empty afterwards.
void qvDebugBatchesDestroy();
// The material the debug draws take: the 2-D template's plain kind, made with the first batch while a
// device runs and released with the batches; null before (the renderer's default material).
uint8_t* qvDebugBatchesMaterial();

#pragma once
// Private to qvConsole: the packet pool and the queues.

#include "qvConsole/qvConsole.h"
#include "qvSys/qvSysBytes.h"

constexpr uint32_t kConsolePacketHeader = sizeof(qvConsolePacket);

constexpr size_t qvConsoleAligned(size_t size) {
    return (size + kConsoleArenaAlignment - 1) & ~(kConsoleArenaAlignment - 1);
}

// All blocks free; the pool becomes usable.
void qvConsolePoolInit(qvConsolePool& pool, uint8_t* blocks, uint32_t blockSize, int32_t blockCount, uint8_t* usage);
// A packet holding size bytes with reference count 1; null when no run of free blocks fits it.
qvConsolePacket* qvConsolePoolAlloc(qvConsolePool& pool, uint64_t size);

void qvConsoleQueueInit(qvConsoleQueue& queue, qvConsolePacket** slots, int32_t capacity);
bool qvConsoleQueuePush(qvConsoleQueue& queue, qvConsolePacket* packet);  // false when full
qvConsolePacket* qvConsoleQueuePop(qvConsoleQueue& queue);                 // null when empty
// Releases every queued packet.
void qvConsoleQueueRelease(qvConsoleQueue& queue);

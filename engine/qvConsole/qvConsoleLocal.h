#pragma once
// Private to qvConsole: the packet pool, the queues and the little-endian helpers.

#include "qvConsole/qvConsole.h"

constexpr uint32_t kConsolePacketHeader = sizeof(qvConsolePacket);

constexpr size_t qvConsoleAligned(size_t size) {
    return (size + kConsoleArenaAlignment - 1) & ~(kConsoleArenaAlignment - 1);
}

inline uint32_t qvConsoleReadLE32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void qvConsoleWriteLE32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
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

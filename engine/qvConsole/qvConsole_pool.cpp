// The packet pool (runs of fixed blocks with a usage byte each) and the rings of packet references.

#include <cstring>
#include <new>

#include "qvConsole/qvConsoleLocal.h"

namespace {

// Hands out packets as runs of adjacent blocks and passes references to them through fixed rings,
// without allocating memory. The usage bytes are the record of what is taken, and firstFree is a
// shortcut into them that allocation and release both keep valid. A packet starts with one
// reference; pushing and popping move that reference without changing the count, and the last
// release frees the run.
bool RunIsFree(const qvConsolePool& pool, int32_t first, int32_t blocks) {
    for (int32_t i = first; i < first + blocks; ++i) {
        if (pool.usage[i]) {
            return false;
        }
    }
    return true;
}

// A single block comes from firstFree without a scan; longer runs take the lowest gap that is wide
// enough. Returns -1 when nothing fits.
int32_t FindRun(const qvConsolePool& pool, int32_t blocks) {
    if (blocks == 1) {
        return pool.firstFree;
    }
    for (int32_t first = 0; first + blocks <= pool.blockCount; ++first) {
        if (RunIsFree(pool, first, blocks)) {
            return first;
        }
    }
    return -1;
}

// The remembered free block stays valid: when it was taken, the lowest free block replaces it.
void RefreshFirstFree(qvConsolePool& pool) {
    if (pool.firstFree >= 0 && !pool.usage[pool.firstFree]) {
        return;
    }
    pool.firstFree = -1;
    for (int32_t i = 0; i < pool.blockCount; ++i) {
        if (!pool.usage[i]) {
            pool.firstFree = i;
            return;
        }
    }
}

}  // namespace

uint32_t qvConsolePacket::Length() const { return qvSysReadLE32(data); }
uint32_t qvConsolePacket::Tag() const { return qvSysReadLE32(data + 4); }

// Every block is marked free, so no packet from earlier use of this memory may still be held.
void qvConsolePoolInit(qvConsolePool& pool, uint8_t* blocks, uint32_t blockSize, int32_t blockCount, uint8_t* usage) {
    pool.blocks = blocks;
    pool.blockSize = blockSize;
    pool.blockCount = blockCount;
    pool.usage = usage;
    memset(usage, 0, static_cast<size_t>(blockCount));
    pool.firstFree = blockCount > 0 ? 0 : -1;
    pool.usable = true;
}

qvConsolePacket* qvConsolePoolAlloc(qvConsolePool& pool, uint64_t size) {
    if (!pool.usable || pool.blockSize == 0) {
        return nullptr;
    }
    // Rounds up with the packet header included. With a 32-byte header and 544-byte blocks, 496
    // bytes need 1 block and 1000 bytes need 2. In 64 bits a length near 4 GiB cannot wrap to a
    // small count and is refused below.
    const uint64_t blocks = (size + kConsolePacketHeader + pool.blockSize - 1) / pool.blockSize;
    if (blocks == 0 || blocks > static_cast<uint64_t>(pool.blockCount)) {
        return nullptr;
    }
    const int32_t first = FindRun(pool, static_cast<int32_t>(blocks));
    if (first < 0) {
        return nullptr;
    }
    memset(pool.usage + first, 1, static_cast<size_t>(blocks));
    RefreshFirstFree(pool);
    uint8_t* start = pool.blocks + static_cast<size_t>(first) * pool.blockSize;
    qvConsolePacket* packet = new (start) qvConsolePacket;
    // Release recovers the block count from this value: 2 x 544 - 32 = 1056, and (1056 + 32) / 544
    // = 2.
    packet->capacity = static_cast<uint32_t>(blocks * pool.blockSize - kConsolePacketHeader);
    packet->data = start + kConsolePacketHeader;
    packet->refCount = 1;
    packet->pool = &pool;
    return packet;
}

// A packet of a pool that was made unusable (the library was terminated) is left alone, and so
// is one already free.
void qvConsoleRelease(qvConsolePacket* packet) {
    if (!packet || !packet->pool || !packet->pool->usable || packet->refCount <= 0 || --packet->refCount > 0) {
        return;
    }
    qvConsolePool& pool = *packet->pool;
    const size_t first = static_cast<size_t>(reinterpret_cast<uint8_t*>(packet) - pool.blocks) / pool.blockSize;
    const size_t blocks = (packet->capacity + kConsolePacketHeader) / pool.blockSize;
    memset(pool.usage + first, 0, blocks);
    // The freed run's first block is certainly free, so no scan is needed, though it may not be
    // the lowest.
    pool.firstFree = static_cast<int32_t>(first);
}

void qvConsoleQueueInit(qvConsoleQueue& queue, qvConsolePacket** slots, int32_t capacity) {
    queue.slots = slots;
    queue.capacity = capacity;
    queue.read = 0;
    queue.write = 0;
    queue.count = 0;
}

// On true the queue owns the caller's reference; on false the caller keeps it.
bool qvConsoleQueuePush(qvConsoleQueue& queue, qvConsolePacket* packet) {
    // The count tells full from empty, since read equals write in both cases. A capacity of 0 also
    // stops here, before the modulo.
    if (queue.count >= queue.capacity) {
        return false;
    }
    queue.slots[queue.write] = packet;
    queue.write = (queue.write + 1) % queue.capacity;
    ++queue.count;
    return true;
}

// The reference passes to the caller, who must release it.
qvConsolePacket* qvConsoleQueuePop(qvConsoleQueue& queue) {
    if (queue.count == 0) {
        return nullptr;
    }
    qvConsolePacket* packet = queue.slots[queue.read];
    queue.read = (queue.read + 1) % queue.capacity;
    --queue.count;
    return packet;
}

void qvConsoleQueueRelease(qvConsoleQueue& queue) {
    while (qvConsolePacket* packet = qvConsoleQueuePop(queue)) {
        qvConsoleRelease(packet);
    }
}

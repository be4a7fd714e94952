/*
 * Hands out blocks of one memory region by means of a record table whose order says nothing about
 * addresses. Init leaves one free record over the whole region, allocation splits free records,
 * and freeing joins them again by comparing offsets. Functions that change the heap hold
 * g_heapLock; it is not recursive, so the helpers that use the table expect their caller to hold
 * it and must not take it themselves.
 */
#include "qvAudio/qvAudioHeap.h"

#include <cstring>
#include <mutex>

namespace {

// The free and used records together cover the region without overlap. used is the sum of the used
// records' sizes and blocks is their number, so both must change with a record's state.
struct qvAudioHeapData {
    qvAudioHeapRecord records[kAudioHeapRecords];
    uint8_t* start = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    uint32_t blocks = 0;
};

std::mutex g_heapLock;
qvAudioHeapData g_heap{};

// 1 and 128 give 128, 129 gives 256. The caller bounds the size first, so the cast loses nothing.
uint32_t RoundUp(size_t size) {
    return static_cast<uint32_t>((size + kAudioHeapUnit - 1) / kAudioHeapUnit * kAudioHeapUnit);
}

int32_t FirstEmptyRecord() {
    for (int32_t i = 0; i < kAudioHeapRecords; ++i) {
        if (g_heap.records[i].state == kAudioHeapEmpty) {
            return i;
        }
    }
    return -1;
}

// Merges a free record with every free neighbour until none touches it.
void Merge(int32_t block) {
    // Each merge empties the current record and goes on from the neighbour that absorbed it, so
    // the scan restarts with a fresh reference. Freeing [128, 256) between free blocks [0, 128)
    // and [256, 512) leaves one record of 512 bytes at 0 and two empty slots.
    bool grew = true;
    while (grew) {
        grew = false;
        qvAudioHeapRecord& b = g_heap.records[block];
        for (int32_t i = 0; i < kAudioHeapRecords; ++i) {
            qvAudioHeapRecord& other = g_heap.records[i];
            if (i == block || other.state != kAudioHeapFree) {
                continue;
            }
            if (other.start == b.start + b.size) {  // it follows the block: it takes the block's start
                other.start = b.start;
            } else if (other.start + other.size != b.start) {
                continue;
            }
            other.size += b.size;
            b = qvAudioHeapRecord{0, 0, kAudioHeapEmpty};
            block = i;
            grew = true;
            break;
        }
    }
}

}  // namespace

void qvAudioHeapInit(void* base, size_t size) {
    std::lock_guard<std::mutex> hold(g_heapLock);
    memset(g_heap.records, 0, sizeof g_heap.records);
    g_heap.start = nullptr;
    g_heap.size = 0;
    g_heap.used = 0;
    g_heap.blocks = 0;
    if (!base || size == 0) {
        return;
    }
    const uintptr_t first = (reinterpret_cast<uintptr_t>(base) + kAudioHeapUnit - 1) / kAudioHeapUnit * kAudioHeapUnit;
    // With base 100 and size 1000, first is 128 and end is 1099 / 128 * 128 = 1024, which leaves
    // 896 bytes.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(base) + size - 1) / kAudioHeapUnit * kAudioHeapUnit;
    if (end <= first || end - first > UINT32_MAX / 2) {  // offsets stay 32-bit
        return;
    }
    g_heap.start = reinterpret_cast<uint8_t*>(first);
    g_heap.size = static_cast<uint32_t>(end - first);
    g_heap.records[0] = qvAudioHeapRecord{0, g_heap.size, kAudioHeapFree};
}

void* qvAudioMemAlloc(size_t size) {
    if (size == 0 || size > UINT32_MAX / 2) {
        return nullptr;
    }
    const uint32_t rounded = RoundUp(size);
    std::lock_guard<std::mutex> hold(g_heapLock);
    // First fit goes by table order, which need not be the lowest address.
    for (int32_t i = 0; i < kAudioHeapRecords; ++i) {
        qvAudioHeapRecord& block = g_heap.records[i];
        if (block.state != kAudioHeapFree || block.size < rounded) {
            continue;
        }
        // A request for 200 bytes from a free block of 1024 at offset 0 rounds to 256 and leaves a
        // free tail of 768 at offset 256.
        if (block.size - rounded >= kAudioHeapUnit) {
            // With every record taken the whole block goes out unsplit.
            const int32_t tail = FirstEmptyRecord();
            if (tail >= 0) {
                g_heap.records[tail] = qvAudioHeapRecord{block.start + rounded, block.size - rounded, kAudioHeapFree};
                block.size = rounded;
            }
        }
        block.state = kAudioHeapUsed;
        // Adds the block's own size, not the rounded request, because an unsplit block may be
        // larger and freeing subtracts this same size.
        g_heap.used += block.size;
        ++g_heap.blocks;
        return g_heap.start + block.start;
    }
    return nullptr;
}

void qvAudioMemFree(void* pointer, size_t) {
    if (!pointer) {
        return;
    }
    std::lock_guard<std::mutex> hold(g_heapLock);
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t start = reinterpret_cast<uintptr_t>(g_heap.start);
    // This range check must come before the cast to 32 bits, or a distant pointer could wrap onto
    // a valid offset.
    if (!g_heap.start || at < start || at - start >= g_heap.size) {
        return;
    }
    const uint32_t offset = static_cast<uint32_t>(at - start);
    for (int32_t i = 0; i < kAudioHeapRecords; ++i) {
        qvAudioHeapRecord& block = g_heap.records[i];
        if (block.state == kAudioHeapUsed && block.start == offset) {
            block.state = kAudioHeapFree;
            g_heap.used -= block.size;
            --g_heap.blocks;
            // Merge may empty record i, so block must not be used after this call.
            Merge(i);
            return;
        }
    }
}

uint32_t qvAudioHeapFreeBytes() {
    std::lock_guard<std::mutex> hold(g_heapLock);
    return g_heap.size - g_heap.used;
}

uint32_t qvAudioHeapUsedBytes() {
    std::lock_guard<std::mutex> hold(g_heapLock);
    return g_heap.used;
}

uint32_t qvAudioHeapSize() {
    std::lock_guard<std::mutex> hold(g_heapLock);
    return g_heap.size;
}

uint32_t qvAudioHeapBlockCount() {
    std::lock_guard<std::mutex> hold(g_heapLock);
    return g_heap.blocks;
}

double qvAudioHeapUsage() {
    std::lock_guard<std::mutex> hold(g_heapLock);
    return g_heap.size ? static_cast<double>(g_heap.used) * 100.0 / g_heap.size : 0.0;
}

// Returns the live table without taking the lock, so a reader needs the heap idle for a consistent
// picture.
const qvAudioHeapRecord* qvAudioHeapRecords() { return g_heap.records; }

int32_t qvAudioHeapRecordCount(uint32_t state) {
    std::lock_guard<std::mutex> hold(g_heapLock);
    int32_t count = 0;
    for (const qvAudioHeapRecord& record : g_heap.records) {
        count += record.state == state ? 1 : 0;
    }
    return count;
}

/*
 * Keeps one table of block descriptors and lends them to heaps, chaining the unused ones through
 * blockPrev into a free list that starts at freeHead. SetTable builds that chain, TakeDescriptor
 * pops its head and GiveDescriptor pushes a descriptor back, so the last one returned is the next
 * one lent. These calls and Dump hold the recursive heap lock, so a thread that already has it may
 * call them; IndexOf and At take no lock.
 */
#include "qvMemMaster/qvMemMaster.h"

#include <pthread.h>

#include <cstring>

#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

constinit qvMemMaster g_qvMemMaster;

namespace {

// A statically initialised mutex needs no set-up call, so the lock holds before any constructor
// runs, after the last destructor, and when the window (and with it the system library) failed.
pthread_mutex_t g_heapLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void ClearDescriptor(qvMemBlockDesc& d) {
    d.freeNext = kMemNoDescriptor;
    d.freePrev = kMemNoDescriptor;
    d.blockPrev = kMemNoDescriptor;
    d.blockNext = kMemNoDescriptor;
    d.offset = 0;
    d.flags = 0;
    d.tag = 0;
    d.reserved = 0;
}

}  // namespace

void qvMemLockHeap() { pthread_mutex_lock(&g_heapLock); }
void qvMemUnlockHeap() { pthread_mutex_unlock(&g_heapLock); }

bool qvMemMaster::SetTable(qvMemBlockDesc* table_, uint32_t count) {
    qvMemHeapLock lock;
    // Heaps keep pointers into the current table, so it may be replaced only while none of its
    // descriptors is taken.
    QV_GUARD_RET(qvMemLogLibrary(), usedCount == 0, false, "qvMemMaster::SetTable with %u descriptors taken",
                 usedCount);
    QV_GUARD_RET(qvMemLogLibrary(), count <= kMemMaxDescriptors, false,
                 "qvMemMaster::SetTable count %u over kMemMaxDescriptors=%u", count, kMemMaxDescriptors);
    table = count ? table_ : nullptr;
    tableSize = table ? count : 0;
    maxUsedCount = 0;
    freeHead = tableSize ? 0 : kMemNoDescriptor;
    // Chains the entries in index order: with a count of 3, blockPrev becomes 1, 2 and 0xFFFF.
    for (uint32_t i = 0; i < tableSize; ++i) {
        ClearDescriptor(table[i]);
        table[i].blockPrev = i + 1 < tableSize ? static_cast<uint16_t>(i + 1) : kMemNoDescriptor;
    }
    return true;
}

qvMemBlockDesc* qvMemMaster::TakeDescriptor() {
    qvMemHeapLock lock;
    if (freeHead == kMemNoDescriptor) {
        // The callback runs with the heap lock held and receives 0 when no table is set.
        outOfDescriptors(tableSize);
        return nullptr;
    }
    qvMemBlockDesc* d = &table[freeHead];
    freeHead = d->blockPrev;
    d->flags = kMemDescTaken;
    d->blockPrev = kMemNoDescriptor;
    ++usedCount;
    if (usedCount > maxUsedCount) {
        maxUsedCount = usedCount;
    }
    return d;
}

void qvMemMaster::GiveDescriptor(qvMemBlockDesc* d) {
    qvMemHeapLock lock;
    // The taken flag also stops a second return of the same descriptor, which would link it into
    // the free list twice.
    QV_GUARD_VOID(qvMemLogLibrary(), d && d >= table && d < table + tableSize && (d->flags & kMemDescTaken),
                  "qvMemMaster::GiveDescriptor of a descriptor not taken from the table");
    ClearDescriptor(*d);
    d->blockPrev = freeHead;
    freeHead = IndexOf(d);
    --usedCount;
}

uint16_t qvMemMaster::IndexOf(const qvMemBlockDesc* d) const {
    return d ? static_cast<uint16_t>(d - table) : kMemNoDescriptor;
}

qvMemBlockDesc* qvMemMaster::At(uint16_t index) const {
    // kMemNoDescriptor needs no test of its own: tableSize is at most 0xFFFF, so the largest valid
    // index is 0xFFFE.
    return index < tableSize ? &table[index] : nullptr;
}

void qvMemMaster::Dump(qvMemHeap& heap) {
    qvMemHeapLock lock;
    qvLibrary& library = qvMemLogLibrary();
    char rule[kMemDumpRuleWidth + 1];
    memset(rule, '=', kMemDumpRuleWidth);
    rule[kMemDumpRuleWidth] = '\0';
    qvDebugLog(library, "\n");
    qvDebugLog(library, "%s\n", rule);
    qvDebugLog(library, "MEMORY DUMP  (%d used blocks/%d max used blocks/%d max blocks)\n",
               static_cast<int>(usedCount), static_cast<int>(maxUsedCount), static_cast<int>(tableSize));
    qvDebugLog(library, "%s\n", rule);
    heap.DumpBlocks(0);
    if (dumpLogging) {
        qvLogAt(library, QV_LOG_DEBUG, "qvMemMaster::Dump", 366, "%s\n\n", rule);
    }
}

// Before the system object is constructed its channel is still null and nothing is logged.
qvLibrary& qvMemLogLibrary() { return g_qvSys; }

#pragma once
// The heap master: the table of 16-byte block descriptors that arena heaps take their blocks from,
// the one global heap lock, and the memory dump.

#include <cstddef>
#include <cstdint>

class qvLibrary;
class qvMemHeap;

constexpr uint16_t kMemNoDescriptor = 0xFFFF;  // "no descriptor" in every 16-bit link
// Descriptors are named by 16-bit indexes and 0xFFFF means none.
constexpr uint32_t kMemMaxDescriptors = 0xFFFF;
constexpr uint8_t kMemDescTaken = 0x01;  // held by a heap
constexpr uint8_t kMemDescUsed = 0x02;   // the block is in use
constexpr int kMemDumpRuleWidth = 118;   // '=' characters of the dump's rules

// One block of an arena heap. Links are indexes into the master's table.
struct qvMemBlockDesc {
    uint16_t freeNext;   // the heap's free-block list
    uint16_t freePrev;
    uint16_t blockPrev;  // the heap's block list in address order; the master's free list while free there
    uint16_t blockNext;
    uint32_t offset;     // the block's start, from the heap's arena buffer
    uint8_t flags;
    uint8_t tag;
    uint16_t reserved;
};
static_assert(sizeof(qvMemBlockDesc) == 16, "a block descriptor is 16 bytes");

class qvMemMaster {
public:
    using OutOfDescriptors = void (*)(uint32_t tableSize);
    static void NoCallback(uint32_t) {}

    // Hands the master a table (none configured by default: every arena Init then fails).
    // Refused while descriptors are taken or when count exceeds kMemMaxDescriptors.
    bool SetTable(qvMemBlockDesc* table, uint32_t count);
    // The first free descriptor, marked taken; null (after telling the callback) when none is left.
    qvMemBlockDesc* TakeDescriptor();
    void GiveDescriptor(qvMemBlockDesc* descriptor);
    uint16_t IndexOf(const qvMemBlockDesc* descriptor) const;
    qvMemBlockDesc* At(uint16_t index) const;  // null for kMemNoDescriptor
    // Prints the counters and lets the heap print its blocks, under the heap lock.
    void Dump(qvMemHeap& heap);

    qvMemBlockDesc* table = nullptr;
    uint32_t tableSize = 0;
    uint32_t usedCount = 0;
    uint32_t maxUsedCount = 0;
    uint16_t freeHead = kMemNoDescriptor;
    OutOfDescriptors outOfDescriptors = &NoCallback;
    bool dumpLogging = false;  // adds the closing rule line with its source mark
};

// The master of the whole program, constant-initialised so it works from static initialisation.
extern constinit qvMemMaster g_qvMemMaster;

// The library whose channel carries the heap's messages and the dump (the system library).
qvLibrary& qvMemLogLibrary();

// The global heap lock: recursive, usable from static initialisation to exit, whether or not the
// system library came up.
void qvMemLockHeap();
void qvMemUnlockHeap();

class qvMemHeapLock {
public:
    qvMemHeapLock() { qvMemLockHeap(); }
    ~qvMemHeapLock() { qvMemUnlockHeap(); }
    qvMemHeapLock(const qvMemHeapLock&) = delete;
    qvMemHeapLock& operator=(const qvMemHeapLock&) = delete;
};

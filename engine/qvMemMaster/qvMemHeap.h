#pragma once
// Heaps with explicit alignment. Every block is at least 16-byte aligned and a multiple of 16 bytes,
// so vector, matrix and render data can be read with aligned loads.

#include <cstddef>
#include <cstdint>

struct qvMemBlockDesc;

constexpr size_t kMemDefaultAlignment = 16;
// Arena blocks are addressed by 32-bit offsets from the arena's start.
constexpr size_t kMemMaxArenaSize = 0xFFFFFFFFu;
// Largest request Alloc accepts: rounding it up to 16 must not wrap.
constexpr size_t kMemMaxAllocSize = SIZE_MAX - 15;

// The heap of the whole program and the class of the heaps that services embed. Without an arena,
// Alloc takes aligned blocks from the system; an arena heap (Init) keeps block descriptors of the master.
class qvMemHeap {
public:
    qvMemHeap();
    virtual ~qvMemHeap();  // gives back the descriptors it still holds
    qvMemHeap(const qvMemHeap&) = delete;
    qvMemHeap& operator=(const qvMemHeap&) = delete;

    // The same queries as below, made under the heap lock.
    virtual bool LockedCheckBlocks(uint32_t word);
    virtual bool LockedCheckFreeList(uint32_t word);
    virtual uint64_t LockedGetUsedBytes();
    virtual uint64_t LockedGetAvailableBytes();
    virtual void LockedCompact();

    // Sets the heap up on a caller's buffer; false when the master has no descriptor left.
    virtual bool Init(void* buffer, size_t size);
    // Gives every descriptor of the heap back to the master.
    virtual void Reset();
    // Size rounded up to 16; alignment 0 means 16, smaller ones are raised to 16. Null on failure.
    virtual void* Alloc(size_t size, size_t alignment, uint32_t unused1 = 0, uint32_t unused2 = 0);
    virtual void Mark(uint32_t word) {}
    virtual void DumpBlocks(uint32_t word) {}  // a heap may print its own blocks in the master's dump
    virtual bool CheckBlocks(uint32_t word) { return true; }
    virtual bool CheckFreeList(uint32_t word) { return true; }
    virtual uint64_t GetUsedBytes() { return 0; }
    virtual uint64_t GetAvailableBytes();  // available physical memory
    virtual void Compact() {}
    virtual bool IsSound() { return true; }

    void* arenaBuffer = nullptr;
    size_t arenaSize = 0;
    uint32_t reserved[3] = {0, 0, 0};
    uint32_t usedFill;  // the bytes "used"
    uint32_t freeFill;  // the bytes "free"
    uint8_t fillOnAlloc = 0;
    uint8_t fillWholeArena = 0;
    uint8_t reservedByte = 0;
    uint8_t tag = 0;  // copied into the descriptors the heap takes
    uint32_t reservedWord = 0;
    qvMemBlockDesc* lastDescriptor = nullptr;  // end of the heap's block list
    qvMemBlockDesc* currentDescriptor = nullptr;
    qvMemBlockDesc* freeHead = nullptr;
    qvMemBlockDesc* freeTail = nullptr;
    int32_t usedCount = 0;
    int32_t freeCount = 0;

private:
    void FillWords(size_t offset, size_t bytes, uint32_t pattern);
    void CarveFirstBlock(qvMemBlockDesc* whole);
};

// The global heap: built on first use and never destroyed, so it serves static construction and
// destruction alike.
qvMemHeap& qvMemGetGlobalHeap();

void* qvMemAlloc(size_t size);                    // through the global heap, default alignment
void* qvMemAllocAligned(size_t size, size_t alignment);
void qvMemFree(void* pointer);                    // accepts null

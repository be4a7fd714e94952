/*
 * Sets up a heap's arena and serves aligned allocations. Init describes the caller's buffer with
 * descriptors taken from g_qvMemMaster and carves one block holding a header at its end; Reset
 * walks the descriptors backwards and returns them. Alloc does not draw on that arena: its blocks
 * come from the C library, which is why qvMemFree needs no heap. Init holds the heap lock while it
 * calls Reset, which takes it again, so the lock has to be re-entrant.
 */
#include "qvMemMaster/qvMemHeap.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qvMemMaster/qvMemMaster.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kBlockHeaderSize = 16;       // written at the end of an arena's first block
constexpr size_t kMinFreeRemainder = 17;      // smaller remainders are merged into the block
constexpr char kBlockMarker[4] = {'q', 'v', 'M', 'B'};

// Copies the four letters in memory order, without the terminator, so filled memory reads as the
// word itself whatever the byte order.
uint32_t Pattern(const char (&bytes)[5]) {
    uint32_t value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

// The block header: marker, descriptor index, a zero, and the owning heap.
void WriteBlockHeader(uint8_t* at, uint16_t index, const qvMemHeap* heap) {
    const uint16_t zero = 0;
    memcpy(at, kBlockMarker, 4);
    memcpy(at + 4, &index, 2);
    memcpy(at + 6, &zero, 2);
    memcpy(at + 8, &heap, sizeof heap);
}
static_assert(4 + 2 + 2 + sizeof(void*) == kBlockHeaderSize, "the block header fills 16 bytes");

// MemAvailable of the kernel, or the free pages when that line is missing.
uint64_t AvailablePhysicalMemory() {
    FILE* info = fopen("/proc/meminfo", "r");
    if (info) {
        char line[128];
        unsigned long long kib = 0;
        bool found = false;
        // Stops at the first line that parses; lines with another label leave sscanf at 0 matches.
        while (!found && fgets(line, sizeof line, info)) {
            found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        }
        fclose(info);
        if (found) {
            return static_cast<uint64_t>(kib) * 1024u;
        }
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

}  // namespace

qvMemHeap::qvMemHeap() : usedFill(Pattern("used")), freeFill(Pattern("free")) {}

qvMemHeap::~qvMemHeap() {
    // A heap without descriptors has nothing to return, so the lock is not taken.
    if (lastDescriptor) {
        Reset();
    }
}

// The Locked methods hold the heap lock for the length of the call of the same name, until the
// guard leaves scope.
bool qvMemHeap::LockedCheckBlocks(uint32_t word) {
    qvMemHeapLock lock;
    return CheckBlocks(word);
}

bool qvMemHeap::LockedCheckFreeList(uint32_t word) {
    qvMemHeapLock lock;
    return CheckFreeList(word);
}

uint64_t qvMemHeap::LockedGetUsedBytes() {
    qvMemHeapLock lock;
    return GetUsedBytes();
}

uint64_t qvMemHeap::LockedGetAvailableBytes() {
    qvMemHeapLock lock;
    return GetAvailableBytes();
}

void qvMemHeap::LockedCompact() {
    qvMemHeapLock lock;
    Compact();
}

// A figure for the whole machine, not the room left in this arena.
uint64_t qvMemHeap::GetAvailableBytes() { return AvailablePhysicalMemory(); }

void qvMemHeap::FillWords(size_t offset, size_t bytes, uint32_t pattern) {
    uint8_t* at = static_cast<uint8_t*>(arenaBuffer) + offset;
    // Whole words only: of 10 bytes the first 8 are filled and the last 2 keep their content.
    // memcpy allows an offset that is not word-aligned.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        memcpy(at + i, &pattern, 4);
    }
}

bool qvMemHeap::Init(void* buffer, size_t size) {
    QV_GUARD_RET(qvMemLogLibrary(), buffer != nullptr, false, "qvMemHeap::Init without a buffer");
    QV_GUARD_RET(qvMemLogLibrary(), size <= kMemMaxArenaSize, false,
                 "qvMemHeap::Init size %zu over kMemMaxArenaSize=%zu", size, kMemMaxArenaSize);
    qvMemHeapLock lock;
    if (lastDescriptor) {
        Reset();  // a second Init would otherwise lose the first arena's descriptors
    }
    // Taken before any field changes, so on failure no half-built arena is left; an earlier arena
    // has already been reset by then.
    qvMemBlockDesc* whole = g_qvMemMaster.TakeDescriptor();
    if (!whole) {
        return false;
    }
    arenaBuffer = buffer;
    arenaSize = size;
    whole->flags &= static_cast<uint8_t>(~kMemDescUsed);
    whole->offset = 0;
    lastDescriptor = whole;
    currentDescriptor = whole;
    whole->tag = tag;
    // Without fillWholeArena only the first word is marked; under 4 bytes nothing is written.
    FillWords(0, fillWholeArena ? size : (size < 4 ? size : 4), freeFill);
    usedCount = 0;
    freeCount = 1;
    freeHead = whole;
    freeTail = whole;
    // A smaller arena stays a single free block without a header.
    if (size >= kBlockHeaderSize) {
        CarveFirstBlock(whole);
    }
    return true;
}

// The first block is the 16 bytes at the arena's end holding the block header; the space before it
// stays free under a descriptor of its own when it is large enough, else it joins the block.
void qvMemHeap::CarveFirstBlock(qvMemBlockDesc* whole) {
    qvMemMaster& master = g_qvMemMaster;
    const size_t remainder = arenaSize - kBlockHeaderSize;
    // An arena of 1024 leaves 1008 free at offset 0 and puts the block at 1008. One of 32 leaves
    // 16, below the minimum, so the block covers all 32 bytes from offset 0. The same happens when
    // no descriptor can be had.
    qvMemBlockDesc* rest = remainder >= kMinFreeRemainder ? master.TakeDescriptor() : nullptr;
    if (rest) {
        rest->offset = 0;
        rest->tag = tag;
        // The free part goes in front, so whole remains the last descriptor and Reset still
        // reaches both through blockPrev.
        rest->blockNext = master.IndexOf(whole);
        whole->offset = static_cast<uint32_t>(remainder);
        whole->blockPrev = master.IndexOf(rest);
        freeHead = rest;
        freeTail = rest;
    } else {
        freeHead = nullptr;
        freeTail = nullptr;
        // The only free block has become the used one. In the split case the count stays 1, as
        // rest takes its place.
        --freeCount;
    }
    whole->flags |= kMemDescUsed;
    whole->tag = tag;
    if (fillOnAlloc) {
        // Must come before the header is written, or the pattern would overwrite it.
        FillWords(whole->offset, arenaSize - whole->offset, usedFill);
    }
    WriteBlockHeader(static_cast<uint8_t*>(arenaBuffer) + remainder, master.IndexOf(whole), this);
    ++usedCount;
}

void qvMemHeap::Reset() {
    qvMemHeapLock lock;
    qvMemMaster& master = g_qvMemMaster;
    qvMemBlockDesc* d = lastDescriptor;
    while (d) {
        // Read before the descriptor is given back, since it no longer belongs to this heap
        // afterwards.
        qvMemBlockDesc* previous = master.At(d->blockPrev);
        if (d->flags & kMemDescUsed) {
            --usedCount;
        } else {
            --freeCount;
        }
        master.GiveDescriptor(d);
        d = previous;
    }
    // The buffer is not freed; it stays with whoever passed it to Init.
    lastDescriptor = nullptr;
    currentDescriptor = nullptr;
    freeHead = nullptr;
    freeTail = nullptr;
}

void* qvMemHeap::Alloc(size_t size, size_t alignment, uint32_t, uint32_t) {
    if (alignment == 0) {
        alignment = kMemDefaultAlignment;
    }
    // A power of two shares no bit with the number below it: 64 & 63 = 0, but 48 & 47 = 32.
    QV_GUARD_RET(qvMemLogLibrary(), (alignment & (alignment - 1)) == 0, nullptr,
                 "qvMemHeap::Alloc alignment %zu is not a power of two", alignment);
    QV_GUARD_RET(qvMemLogLibrary(), size <= kMemMaxAllocSize, nullptr,
                 "qvMemHeap::Alloc size %zu over kMemMaxAllocSize=%zu", size, kMemMaxAllocSize);
    if (alignment < kMemDefaultAlignment) {
        alignment = kMemDefaultAlignment;
    }
    // Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32, and 0 stays 0.
    const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
    void* block = nullptr;
    // Reports failure through its return value, not errno.
    if (posix_memalign(&block, alignment, rounded) != 0) {
        QV_LOG_ERR(qvMemLogLibrary(), "qvMemHeap::Alloc of %zu bytes aligned %zu failed", rounded, alignment);
        return nullptr;
    }
    return block;
}

qvMemHeap& qvMemGetGlobalHeap() {
    // Built in static storage by placement new, so its destructor never runs and the heap can
    // still be used by other destructors at exit.
    alignas(qvMemHeap) static unsigned char storage[sizeof(qvMemHeap)];
    static qvMemHeap* const heap = new (storage) qvMemHeap();
    return *heap;
}

void* qvMemAllocAligned(size_t size, size_t alignment) { return qvMemGetGlobalHeap().Alloc(size, alignment); }

void* qvMemAlloc(size_t size) { return qvMemGetGlobalHeap().Alloc(size, kMemDefaultAlignment); }

// Takes blocks from the allocation functions above, whatever their alignment; null is accepted and
// does nothing.
void qvMemFree(void* pointer) { free(pointer); }

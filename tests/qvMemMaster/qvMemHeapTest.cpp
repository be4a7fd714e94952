/*
 * Tests the global heap's allocation rules, its refusals, its use before main, and the queries of
 * a heap that was never given an arena. Two namespace-scope variables allocate and lock during
 * static initialisation, and a later test checks what they got. Block sizes are read back from the
 * underlying allocator, exactly under AddressSanitizer and as a lower bound elsewhere.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>

#include "../support/TestLog.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvMemMaster/qvMemMaster.h"

#ifdef MRV_SANITIZE_ADDRESS
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace {

// The global heap and its lock serve code that runs before main.
void* const g_earlyBlock = qvMemAlloc(24);
// The lambda runs during static initialisation and takes the lock twice on one thread, which would
// hang with a lock that is not recursive. Both are released when it returns.
const bool g_earlyLockTaken = [] {
    qvMemHeapLock outer;
    qvMemHeapLock nested;  // the lock is recursive
    return true;
}();

// The size the allocator was asked for: exact under AddressSanitizer, at least that otherwise.
size_t BlockSize(void* block) {
#ifdef MRV_SANITIZE_ADDRESS
    return __sanitizer_get_allocated_size(block);
#else
    // The usable size may exceed the size asked for, so callers can compare it only with at least.
    return malloc_usable_size(block);
#endif
}

}  // namespace

TEST(qvMemHeap, AllocRoundsSizeAndAligns) {
    struct Case {
        size_t size;
        size_t alignment;
        size_t blockSize;
        size_t aligned;
    };
    // Sizes go up to a multiple of 16, so 100 becomes 112 and 33 becomes 48. The last column is
    // the alignment the address must meet.
    const Case cases[] = {
        {1, 0, 16, 16},
        {100, 64, 112, 64},
        {16, 0, 16, 16},
        {17, 8, 32, 16},  // small alignments are raised to 16
        {33, 4096, 48, 4096},
    };
    qvMemHeap& heap = qvMemGetGlobalHeap();
    for (const Case& c : cases) {
        void* block = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.aligned, 0u) << c.size << "/" << c.alignment;
#ifdef MRV_SANITIZE_ADDRESS
        EXPECT_EQ(BlockSize(block), c.blockSize) << c.size << "/" << c.alignment;
#else
        EXPECT_GE(BlockSize(block), c.blockSize) << c.size << "/" << c.alignment;
#endif
        // Writes the whole rounded size, so the padding past the requested bytes has to be usable
        // too.
        memset(block, 0xAB, c.blockSize);
        qvMemFree(block);
    }
    qvMemFree(nullptr);
}

TEST(qvMemHeap, BadRequestsAreLoggedAndRefused) {
    ScopedLogCapture capture(qvMemLogLibrary());
    capture.channel.breakMask = 0;
    EXPECT_EQ(qvMemAllocAligned(32, 48), nullptr);
    EXPECT_TRUE(capture.channel.Contains("not a power of two"));
    // Rounding SIZE_MAX up to a multiple of 16 would wrap to 0, so the size limit has to stop it.
    EXPECT_EQ(qvMemAlloc(SIZE_MAX), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kMemMaxAllocSize"));
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 2);
}

TEST(qvMemHeap, GlobalHeapServedStaticInitialisation) {
    ASSERT_NE(g_earlyBlock, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_earlyBlock) % kMemDefaultAlignment, 0u);
    EXPECT_TRUE(g_earlyLockTaken);
    EXPECT_EQ(&qvMemGetGlobalHeap(), &qvMemGetGlobalHeap());
}

TEST(qvMemHeap, QueriesOfTheDefaultHeap) {
    qvMemHeap heap;
    // Compared as bytes in memory, so the letters must appear in this order in a dump whatever the
    // byte order of the machine.
    EXPECT_EQ(memcmp(&heap.usedFill, "used", 4), 0);
    EXPECT_EQ(memcmp(&heap.freeFill, "free", 4), 0);
    EXPECT_TRUE(heap.LockedCheckBlocks(0));
    EXPECT_TRUE(heap.LockedCheckFreeList(0));
    EXPECT_EQ(heap.LockedGetUsedBytes(), 0u);
    EXPECT_GT(heap.LockedGetAvailableBytes(), 0u);
    EXPECT_TRUE(heap.IsSound());
}

/*
 * Exercises qvDynArrayReserve: how it rounds the capacity, grows a block and refuses bad requests.
 * Each test hands it a CountingAllocator, which forwards to the base allocator and records the
 * traffic, so blocks taken and freed are checked along with the array's own members. Each array is
 * emptied with qvDynArrayClear through the allocator that served it, while that allocator still
 * exists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qvMemMaster/qvDynArray.h"
#include "qvMemMaster/qvMemMaster.h"
#include "../support/TestLog.h"

namespace {

// Counts the blocks it hands out and can be told to refuse.
class CountingAllocator : public qvDynArrayAllocator {
public:
    // A refused request returns before the counters, so allocs and sizes hold just the requests
    // that reach the base allocator.
    void* Alloc(size_t size) override {
        if (refuse) {
            return nullptr;
        }
        ++allocs;
        sizes.push_back(size);
        return qvDynArrayAllocator::Alloc(size);
    }
    // A null block is forwarded but not counted, which keeps frees comparable with allocs.
    void Free(void* block) override {
        if (block) {
            ++frees;
        }
        qvDynArrayAllocator::Free(block);
    }
    bool refuse = false;
    int allocs = 0;
    int frees = 0;
    std::vector<size_t> sizes;
};

TEST(DynArrayReserve, CapacityRoundsUpToSixteenElements) {
    struct Case {
        int32_t count;
        int32_t capacity;
    };
    // 17 elements need two steps of 16, so 32, and 33 need three, so 48. A count of 0 must not
    // allocate at all.
    const Case cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {33, 48}};
    for (const Case& c : cases) {
        CountingAllocator allocator;
        qvDynArray array;
        ASSERT_TRUE(qvDynArrayReserve(sizeof(float), array, c.count, allocator)) << c.count;
        EXPECT_EQ(array.capacity, c.capacity) << c.count;
        EXPECT_EQ(array.count, 0) << "reserving leaves the count to the caller";
        EXPECT_EQ(allocator.allocs, c.capacity ? 1 : 0);
        if (c.capacity) {
            // The request follows the rounded capacity, not the count: 17 floats of 4 bytes ask
            // for 32 * 4 = 128 bytes.
            EXPECT_EQ(allocator.sizes[0], sizeof(float) * c.capacity);
        }
        qvDynArrayClear(array, allocator);
        EXPECT_EQ(allocator.frees, allocator.allocs);
    }
}

TEST(DynArrayReserve, GrowingKeepsElementsAndFreesTheOldBlock) {
    CountingAllocator allocator;
    qvDynArray array;
    ASSERT_TRUE(qvDynArrayReserve(sizeof(int32_t), array, 16, allocator));
    for (int i = 0; i < 16; ++i) {
        static_cast<int32_t*>(array.data)[i] = i * 7;
    }
    // Reserving left the count at 0, so the 16 live elements are recorded here before the array
    // has to grow.
    array.count = 16;
    void* first = array.data;
    ASSERT_TRUE(qvDynArrayReserve(sizeof(int32_t), array, 10, allocator));
    EXPECT_EQ(array.data, first) << "a count within the capacity needs no new block";
    ASSERT_TRUE(qvDynArrayReserve(sizeof(int32_t), array, 17, allocator));
    EXPECT_EQ(array.capacity, 32);
    EXPECT_EQ(allocator.allocs, 2);
    EXPECT_EQ(allocator.frees, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<int32_t*>(array.data)[i], i * 7);
    }
    qvDynArrayClear(array, allocator);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(allocator.frees, 2);
}

TEST(DynArrayReserve, RefusalsLeaveTheArrayAsItWas) {
    ScopedLogCapture log(qvMemLogLibrary());
    CountingAllocator allocator;
    qvDynArray array;
    ASSERT_TRUE(qvDynArrayReserve(8, array, 3, allocator));
    array.count = 3;
    const qvDynArray before = array;

    // The capacity is 16 after reserving 3, so asking for 40 needs a new block and really meets
    // the refusal.
    allocator.refuse = true;
    EXPECT_FALSE(qvDynArrayReserve(8, array, 40, allocator));
    allocator.refuse = false;
    EXPECT_FALSE(qvDynArrayReserve(8, array, -1, allocator));
    EXPECT_FALSE(qvDynArrayReserve(8, array, kDynArrayMaxCount + 1, allocator));
    // 64 elements of this size do not fit in size_t, so the byte count would wrap.
    EXPECT_FALSE(qvDynArrayReserve(SIZE_MAX / 4, array, 64, allocator));
    EXPECT_EQ(array.data, before.data);
    EXPECT_EQ(array.count, before.count);
    EXPECT_EQ(array.capacity, before.capacity);
    EXPECT_TRUE(log.channel.Contains("kDynArrayMaxCount"));
    qvDynArrayClear(array, allocator);
}

}  // namespace

// The audio heap: 128-byte units, first fit, merging on free, the fixed record table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "qvAudio/qvAudioHeap.h"

namespace {

class AudioHeapTest : public ::testing::Test {
protected:
    void SetUp() override { memory.assign(kBytes + 2 * kAudioHeapUnit, 0); }
    void TearDown() override { qvAudioHeapInit(nullptr, 0); }

    // The first 128-aligned byte of the test memory.
    uint8_t* Aligned() {
        const uintptr_t at = reinterpret_cast<uintptr_t>(memory.data());
        return memory.data() + ((kAudioHeapUnit - at % kAudioHeapUnit) % kAudioHeapUnit);
    }

    static constexpr size_t kBytes = (kAudioHeapRecords + 16) * kAudioHeapUnit;
    std::vector<uint8_t> memory;
};

TEST_F(AudioHeapTest, AllocationsTakeWholeUnitsFirstFit) {
    qvAudioHeapInit(Aligned(), 64 * kAudioHeapUnit + 1);
    EXPECT_EQ(qvAudioMemAlloc(0), nullptr);
    uint8_t* one = static_cast<uint8_t*>(qvAudioMemAlloc(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(qvAudioHeapUsedBytes(), kAudioHeapUnit) << "1 byte takes a whole unit";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % kAudioHeapUnit, 0u);
    uint8_t* two = static_cast<uint8_t*>(qvAudioMemAlloc(kAudioHeapUnit + 1));
    EXPECT_EQ(two, one + kAudioHeapUnit);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 3 * kAudioHeapUnit);
    EXPECT_EQ(qvAudioHeapBlockCount(), 2u);
    qvAudioMemFree(one);
    EXPECT_EQ(qvAudioMemAlloc(kAudioHeapUnit), one) << "the first free block that fits";
    qvAudioMemFree(one + 1);  // starts no block: ignored
    EXPECT_EQ(qvAudioHeapBlockCount(), 2u);
    EXPECT_DOUBLE_EQ(qvAudioHeapUsage(), 3.0 * 100.0 / 64.0);
}

TEST_F(AudioHeapTest, AnExactFitLeavesNoSplitRecord) {
    qvAudioHeapInit(Aligned(), 8 * kAudioHeapUnit + 1);
    ASSERT_NE(qvAudioMemAlloc(3 * kAudioHeapUnit), nullptr);
    ASSERT_EQ(qvAudioHeapFreeBytes(), 5 * kAudioHeapUnit);
    ASSERT_NE(qvAudioMemAlloc(5 * kAudioHeapUnit), nullptr);
    EXPECT_EQ(qvAudioHeapFreeBytes(), 0u);
    EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapFree), 0);
    EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapUsed), 2);
    EXPECT_EQ(qvAudioMemAlloc(1), nullptr) << "nothing left";
}

TEST_F(AudioHeapTest, AnyFreeOrderLeavesOneFreeBlock) {
    enum Order { kForward, kBackward, kOddsThenEvens, kShuffled1, kShuffled2 };
    for (Order order : {kForward, kBackward, kOddsThenEvens, kShuffled1, kShuffled2}) {
        qvAudioHeapInit(Aligned(), 400 * kAudioHeapUnit + 1);
        const uint32_t size = qvAudioHeapSize();
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i) {
            blocks.push_back(qvAudioMemAlloc(static_cast<size_t>(1 + (i % 3)) * kAudioHeapUnit - 5));
            ASSERT_NE(blocks.back(), nullptr);
        }
        switch (order) {
            case kBackward:
                std::reverse(blocks.begin(), blocks.end());
                break;
            case kOddsThenEvens: {
                std::vector<void*> reordered;
                for (size_t parity : {1u, 0u}) {
                    for (size_t i = parity; i < blocks.size(); i += 2) {
                        reordered.push_back(blocks[i]);
                    }
                }
                blocks = reordered;
                break;
            }
            case kShuffled1:
            case kShuffled2: {
                std::mt19937 random(order == kShuffled1 ? 1u : 77u);
                std::shuffle(blocks.begin(), blocks.end(), random);
                break;
            }
            default:
                break;
        }
        for (void* block : blocks) {
            qvAudioMemFree(block);
        }
        EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapFree), 1) << order;
        EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapUsed), 0) << order;
        EXPECT_EQ(qvAudioHeapFreeBytes(), size) << order;
        uint32_t freeSize = 0;
        for (int32_t r = 0; r < kAudioHeapRecords; ++r) {
            freeSize += qvAudioHeapRecords()[r].state == kAudioHeapFree ? qvAudioHeapRecords()[r].size : 0;
        }
        EXPECT_EQ(freeSize, size) << "the one free block covers the heap";
    }
}

TEST_F(AudioHeapTest, TheBoundsLoseTheirUnalignedPartsAndTheLastUnit) {
    struct Case {
        size_t headOffset;
        size_t size;
        uint32_t heapSize;
    };
    const Case cases[] = {
        {1, 10 * kAudioHeapUnit, 9 * kAudioHeapUnit},       // the head before the first boundary goes
        {0, 10 * kAudioHeapUnit, 9 * kAudioHeapUnit},       // an aligned end still loses a unit
        {0, 10 * kAudioHeapUnit + 1, 10 * kAudioHeapUnit},  // one byte more keeps it
        {5, 10 * kAudioHeapUnit + 5, 9 * kAudioHeapUnit},
        {0, kAudioHeapUnit, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t* base = Aligned() + c.headOffset;
        qvAudioHeapInit(base, c.size);
        EXPECT_EQ(qvAudioHeapSize(), c.heapSize) << c.headOffset << " " << c.size;
        void* first = qvAudioMemAlloc(1);
        if (c.heapSize == 0) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kAudioHeapUnit, 0u);
        EXPECT_GE(static_cast<uint8_t*>(first), base);
        EXPECT_LE(static_cast<uint8_t*>(first) + c.heapSize, base + c.size);
    }
}

// With every record in use, a block that would need a split record is handed out whole.
TEST_F(AudioHeapTest, AFullRecordTableHandsOutTheWholeBlock) {
    qvAudioHeapInit(Aligned(), kBytes + 1);
    const uint32_t size = qvAudioHeapSize();
    std::vector<void*> blocks;
    for (int32_t i = 0; i < kAudioHeapRecords - 1; ++i) {
        blocks.push_back(qvAudioMemAlloc(kAudioHeapUnit));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapEmpty), 0) << "7999 used blocks and the free rest";
    const uint32_t rest = qvAudioHeapFreeBytes();
    ASSERT_GT(rest, 2 * kAudioHeapUnit);
    void* last = qvAudioMemAlloc(kAudioHeapUnit);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(qvAudioHeapFreeBytes(), 0u) << "the whole free block went out unsplit";
    EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapUsed), kAudioHeapRecords);
    EXPECT_EQ(qvAudioMemAlloc(1), nullptr);
    qvAudioMemFree(last);
    EXPECT_EQ(qvAudioHeapFreeBytes(), rest);
    for (void* block : blocks) {
        qvAudioMemFree(block);
    }
    EXPECT_EQ(qvAudioHeapFreeBytes(), size);
    EXPECT_EQ(qvAudioHeapRecordCount(kAudioHeapFree), 1);
}

}  // namespace

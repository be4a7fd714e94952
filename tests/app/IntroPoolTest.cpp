// The intro pool: one block and its fixed regions.

#include <gtest/gtest.h>

#include <cstdint>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "frame/GSIntroPool.h"

namespace {

// Every test works on the one pool of the process, so SetUp initialises it and TearDown gives the
// block back. A failed Init is fatal and the test body is then not run.
class IntroPool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pool.Init(nullptr)); }
    void TearDown() override { pool.Term(); }
    size_t Offset(const uint8_t* p) const { return static_cast<size_t>(p - pool.GetBlock()); }
    GSIntroPool& pool = GetIntroPoolService();
};

// The offsets are written as literals so that a change of the layout constants shows up here.
TEST_F(IntroPool, TheBlockIsAlignedAndItsRegionsSitAtTheirOffsets) {
    ASSERT_NE(pool.GetBlock(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.GetBlock()) % 16, 0u);
    EXPECT_EQ(kIntroPoolBlockSize, 64526444u);
    EXPECT_EQ(Offset(pool.GetExtraRegion()), 11010048u);
    EXPECT_EQ(Offset(pool.GetSplitPoint()), 20484704u);
    pool.GetBlock()[kIntroPoolBlockSize - 1] = 0x5A;  // the whole block is ours to write
}

struct SlotCase {
    uint32_t argument;
    size_t offset;
};

class IntroPoolSlot : public IntroPool, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(IntroPoolSlot, OnlyTheLowByteChoosesTheSlot) {
    // A null slot has no meaningful offset, so it ends the test before the subtraction.
    ASSERT_NE(pool.GetSlot(GetParam().argument), nullptr);
    EXPECT_EQ(Offset(pool.GetSlot(GetParam().argument)), GetParam().offset);
}

// Slots lie 3670016 bytes apart. 258 is 0x102, whose low byte 2 gives 7340032, and 0x100 has low
// byte 0. Slot 16 starts at 58720256 and ends at 62390272, within the 64526444 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, IntroPoolSlot,
                         ::testing::Values(SlotCase{0, 0}, SlotCase{1, 3670016}, SlotCase{2, 7340032},
                                           SlotCase{258, 7340032}, SlotCase{0x100, 0},
                                           SlotCase{16, 16 * 3670016}));  // the last one inside the block

// Slot 17 would start inside the block, at 62390272, but end at 66060288. A check of the start
// alone would let it through.
TEST_F(IntroPool, ASlotPastTheBlockIsRefused) {
    ScopedLogCapture capture(g_gameLibrary);
    EXPECT_EQ(pool.GetSlot(17), nullptr);
    EXPECT_EQ(pool.GetSlot(255), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kIntroPoolBlockSize"));
}

TEST_F(IntroPool, TermFreesTheBlock) {
    pool.Term();
    EXPECT_EQ(pool.GetBlock(), nullptr);
    EXPECT_EQ(pool.GetExtraRegion(), nullptr);
    EXPECT_EQ(pool.GetSlot(1), nullptr);
    // Shows that the pool can start again after Term, and leaves it initialised for TearDown.
    ASSERT_TRUE(pool.Init(nullptr));
}

struct AlignCase {
    size_t value;
    size_t alignment;
    size_t expected;
};

class IntroPoolAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(IntroPoolAlign, AlignDownKeepsMultiplesAndLowersTheRest) {
    EXPECT_EQ(GSIntroPool::AlignDown(GetParam().value, GetParam().alignment), GetParam().expected);
}

// 47 lies between 32 and 48 and drops to 32, and 15 drops to 0. An alignment of 0 leaves the value
// as it is.
INSTANTIATE_TEST_SUITE_P(Cases, IntroPoolAlign,
                         ::testing::Values(AlignCase{32, 16, 32}, AlignCase{47, 16, 32}, AlignCase{0, 16, 0},
                                           AlignCase{15, 16, 0}, AlignCase{20484705, 16, 20484704},
                                           AlignCase{7, 0, 7}));

}  // namespace

/*
 * Pins two random sources to exact numbers: CRandom, a 32-bit linear congruential generator whose
 * stored seed is also its latest output, and qvCRand, a sequence kept per thread. A fresh CRandom
 * and one after Reset start from the same seed, and the integer, unit, float, coin and weighted
 * draws are worked out from the seed that follows. Because the sequences are fixed, the counting
 * tests repeat exactly, and an added draw shifts the values expected after it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../support/TestLog.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathLibrary.h"

TEST(CRandom, SequenceAfterReset) {
    CRandom r;
    r.SetSeed(99);
    r.Reset();
    const uint32_t expected[] = {1203309814u, 4236361455u, 332926324u, 2929028501u, 51670818u};
    for (uint32_t e : expected) {
        EXPECT_EQ(r.Next(), e);
    }
    uint32_t seed = 0;
    r.GetSeed(seed);
    EXPECT_EQ(seed, 51670818u);
    // The first draw is 12345 x 2147001325 + 715136305 modulo 2^32.
    EXPECT_EQ(expected[0], static_cast<uint32_t>(12345ull * 2147001325ull + 715136305ull));
}

TEST(CRandom, DrawsMapTheNewSeedToTheirRange) {
    CRandom r;
    // The digits are trunc(10 x next / 2^32): 1203309814 gives 0.280 and so 2, 4236361455 gives
    // 0.986 and so 9.
    const int expectedDigits[] = {2, 9, 0, 6, 0, 5, 4, 4, 5, 7};
    for (int d : expectedDigits) {
        EXPECT_EQ(r.GetInt(0, 9), d);
    }
    r.Reset();
    EXPECT_FLOAT_EQ(r.GetUnit(), 1203309814.0f / 4294967296.0f);
    EXPECT_FLOAT_EQ(r.GetFloat(-1.0f, 1.0f), -1.0f + 2.0f * (4236361455.0f / 4294967296.0f));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.GetInt(3, 3), 3);
    }
}

TEST(CRandom, EdgesOfTheUnitAndTheCoin) {
    struct Case {
        uint32_t seedBefore;  // chosen so that the next seed is the one named
        uint32_t next;
        bool coin;
    };
    const Case cases[] = {
        {0x31AD5046u, 0xFFFFFFFFu, false},
        {0x5116822Bu, 0x00000000u, true},
        {0x92441E61u, 0x7FFFFFFEu, true},
        {0xB1AD5046u, 0x7FFFFFFFu, false},
    };
    for (const Case& c : cases) {
        uint32_t seed = c.seedBefore;
        EXPECT_EQ(CRandom::Next(seed), c.next);
        // The static forms advance the seed they are given, so it is reloaded before the next
        // call; otherwise that call would draw from the seed after c.next.
        seed = c.seedBefore;
        EXPECT_EQ(CRandom::GetBool(seed), c.coin);
        seed = c.seedBefore;
        const float u = CRandom::GetUnit(seed);
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);  // even the last seed stays below 1
        seed = c.seedBefore;
        const int i = CRandom::GetInt(seed, 0, 9);
        // Just under one half must give 4: rounding 0x7FFFFFFF to a float first would make it
        // 2^31, and 0.5 x 10 would give 5.
        EXPECT_EQ(i, c.next == 0xFFFFFFFFu ? 9 : static_cast<int>(static_cast<uint64_t>(c.next) * 10 >> 32));
    }
}

TEST(CRandom, WeightedIndexFollowsTheRunningSum) {
    const float weights[] = {1.0f, 0.0f, 3.0f};
    CRandom r;
    int counts[3] = {};
    for (int i = 0; i < 4000; ++i) {
        ++counts[r.GetWeightedIndex(weights, 3)];
    }
    EXPECT_EQ(counts[1], 0);
    // Weights 1 and 3 out of a total of 4 take 1000 and 3000 of the 4000 draws; 120 is more than
    // four standard deviations of about 27.
    EXPECT_NEAR(counts[0], 1000, 120);
    EXPECT_NEAR(counts[2], 3000, 120);

    // The first draw after a reset is u = 0.28: target 0.28 x 4 = 1.12 lands in the third weight.
    r.Reset();
    EXPECT_EQ(r.GetWeightedIndex(weights, 3), 2);
}

TEST(CRandom, WeightedIndexWithoutWeightIsUniform) {
    const float zeros[4] = {};
    CRandom r;
    int counts[4] = {};
    for (int i = 0; i < 4000; ++i) {
        ++counts[r.GetWeightedIndex(zeros, 4)];
    }
    for (int c : counts) {
        EXPECT_NEAR(c, 1000, 120);
    }
    r.Reset();
    EXPECT_EQ(r.GetWeightedIndex(zeros, 4), 1);  // trunc(0.28 x 4)
}

TEST(CRandom, WeightedIndexOfNothingIsRefused) {
    ScopedLogCapture log(g_qvMath);
    CRandom r;
    EXPECT_EQ(r.GetWeightedIndex(nullptr, 0), -1);
    EXPECT_EQ(r.seed, 1203309814u);  // the seed still advanced
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST(qvCRand, RuntimeSequencePerThread) {
    qvCRandSeed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) {
        EXPECT_EQ(qvCRand(), e);
    }
    int otherFirst = -1;
    std::thread other([&otherFirst] { otherFirst = qvCRand(); });  // a fresh thread starts at seed 1
    // The join must come before otherFirst is read. Five draws have already moved this thread's
    // state on, so a state shared between threads would not give 41.
    other.join();
    EXPECT_EQ(otherFirst, 41);
    qvCRandSeed(1);
    EXPECT_EQ(qvCRand(), 41);
    for (int i = 0; i < 1000; ++i) {
        const int v = qvCRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kCRandMax);
    }
}

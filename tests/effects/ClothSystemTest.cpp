/*
 * Exercises the cloth pool by handle: one system is emptied before and after the test, filled
 * until creation fails, then read back, pinned, released and refilled.
 */
#include <gtest/gtest.h>

#include "effects/ClothSystem.h"
#include "qvMath/qvMathMatrix.h"

namespace {

class ClothSystemTest : public ::testing::Test {
protected:
    void SetUp() override { cloth.Term(); }
    void TearDown() override { cloth.Term(); }
    ClothSystem cloth;
};

TEST_F(ClothSystemTest, PoolHandsOutTwentyGridsAndTakesFreedOnesBack) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = qvMathVec(10.0f, 5.0f, 0.0f, 1.0f);
    for (int32_t i = 0; i < kClothPoolSize; ++i) {
        ASSERT_EQ(cloth.CreateCloth(m, 8, 4.0f, 3, 1.0f, nullptr, 8), i);
    }
    EXPECT_EQ(cloth.CreateCloth(m, 8, 4.0f, 3, 1.0f, nullptr, 8), -1);
    const ClothRecord* record = cloth.GetRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->columns, 8);
    EXPECT_EQ(record->rows, 3);
    // Points lie row by row. Index 7 ends row 0 of 8 columns, at x = 10 + 4 = 14; index 16 = 2 * 8
    // starts the last row, at y = 5 - 1 = 4.
    EXPECT_FLOAT_EQ(record->points[7].position.x, 14.0f) << "the first row spans the width";
    EXPECT_FLOAT_EQ(record->points[16].position.y, 4.0f) << "the last row hangs the height below";

    cloth.Pin(0, 16);
    // The 8 by 3 grid has indices 0 to 23.
    cloth.Pin(0, 24);  // outside the grid
    EXPECT_TRUE(record->points[16].pinned);
    EXPECT_FALSE(record->points[15].pinned);
    cloth.Release(3);
    EXPECT_EQ(cloth.GetUsedCount(), kClothPoolSize - 1);
    EXPECT_EQ(cloth.GetRecord(3), nullptr);
    EXPECT_EQ(cloth.CreateCloth(m, 3, 1.0f, 8, 4.0f, nullptr, 8), 3);
    EXPECT_EQ(cloth.CreateCloth(m, 9, 1.0f, 8, 4.0f, nullptr, 8), -1) << "more points than a record holds";
}

}  // namespace

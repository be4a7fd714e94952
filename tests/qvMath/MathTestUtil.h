/*
 * Compares vectors and matrices lane by lane, within a tolerance or exactly, and builds test
 * matrices from a flat list of values.
 */
#pragma once
// Small comparisons shared by the math tests.

#include <gtest/gtest.h>

#include <initializer_list>

#include "qvMath/qvMathTypes.h"

inline void ExpectVecNear(const qvMathVec& a, const qvMathVec& b, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
    }
}

inline void ExpectMatrixNear(const qvMathMatrix& a, const qvMathMatrix& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "m[" << r << "][" << c << "]";
        }
    }
}

// Compares with the float operator: 0 and -0 count as equal, and a NaN makes the result false even
// against itself.
inline bool MatrixBitsEqual(const qvMathMatrix& a, const qvMathMatrix& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (a[r][c] != b[r][c]) {
                return false;
            }
        }
    }
    return true;
}

// Values fill row by row, so the sixth (i = 5) goes to m[1][1]; the list must not exceed 16.
inline qvMathMatrix MakeMatrix(std::initializer_list<float> values) {
    qvMathMatrix m;
    int i = 0;
    for (float v : values) {
        m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

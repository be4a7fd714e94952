// Matrix inverses and orthonormalisation.

#include <xmmintrin.h>

#include <cmath>
#include <utility>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

// The adjugate through the twelve 2x2 sub-determinants of rows 0-1 (s) and rows 2-3 (c).
struct Adjugate {
    qvMathMatrix adj;
    float det;
};

// Each 3x3 cofactor is built from an entry of one row pair and three sub-determinants of the other
// pair. The result is already transposed, so m x adj = det x I. For the diagonal 2, 3, 4, 5: s0 =
// 6, c5 = 20, det = 120 and adj[0][0] = 3 * 20 = 60, which over det gives 1/2.
Adjugate ComputeAdjugate(const qvMathMatrix& m) {
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];

    Adjugate r;
    r.det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    qvMathMatrix& a = r.adj;
    a[0] = {m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3, -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3,
            m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3, -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3};
    a[1] = {-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1, m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1,
            -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1, m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1};
    a[2] = {m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0, -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0,
            m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0, -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0};
    a[3] = {-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0, m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0,
            -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0, m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0};
    return r;
}

// The aligned loads and stores rely on the 16-byte alignment of qvMathVec. Each row is read before
// it is written, so dst may be src.
void ScaleMatrix(qvMathMatrix& dst, const qvMathMatrix& src, float f) {
    const __m128 k = _mm_set1_ps(f);
    for (int r = 0; r < 4; ++r) {
        _mm_store_ps(&dst[r].x, _mm_mul_ps(_mm_load_ps(&src[r].x), k));
    }
}

// The processor's approximate reciprocal refined by one Newton step: 2r - d*r*r.
float RefinedReciprocal(float d) {
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
    // One step squares the relative error: for d = 4 and r = 0.2499 it gives 0.4998 - 0.24980004 =
    // 0.24999996.
    return (r + r) - d * r * r;
}

// Normalises the first three lanes, keeping w = 0 (a column of the 3x3).
qvMathVec NormalizeColumn(const qvMathVec& c) {
    // The length must be above zero, as the scale is one over it.
    return qvMathVec3Scale(c, 1.0f / std::sqrt(qvMathVec3DotScalar(c, c)));
}

// Four columns of the matrix, then four that start as the identity and end as the inverse.
constexpr int kAugmentedWidth = 8;

}  // namespace

bool qvMathMatrixInverse(const qvMathMatrix& src, qvMathMatrix& dst) {
    const Adjugate a = ComputeAdjugate(src);
    // The adjugate is complete in a local before dst is written, so dst may be src.
    ScaleMatrix(dst, a.adj, RefinedReciprocal(a.det));
    return true;
}

bool qvMathMatrixInverseCofactor(const qvMathMatrix& src, qvMathMatrix& dst) {
    const Adjugate a = ComputeAdjugate(src);
    // Written as a negated comparison so that a determinant that is not a number is refused too.
    // dst is untouched on refusal.
    if (!(std::fabs(a.det) > kMathInverseMinDet)) {
        return false;
    }
    for (int r = 0; r < 4; ++r) {
        dst[r] = qvMathVec4Div(a.adj[r], a.det);
    }
    return true;
}

// Elimination with scaled partial pivoting on [m | I]. A zero pivot in any column means a
// singular matrix and is refused as well, so no division by zero reaches the output.
bool qvMathMatrixInverseGaussJordan(const qvMathMatrix& src, qvMathMatrix& dst) {
    // All elimination happens in this copy, so dst may be src and keeps its old content when false
    // is returned.
    float a[4][kAugmentedWidth];
    float scale[4];
    for (int i = 0; i < 4; ++i) {
        scale[i] = 0.0f;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = src[i][j];
            a[i][4 + j] = (i == j) ? 1.0f : 0.0f;
            scale[i] = std::fmax(scale[i], std::fabs(src[i][j]));
        }
        // Tested before any ratio is formed, because scale is a divisor in the pivot search.
        if (!(scale[i] >= kMathInverseMinDet)) {
            return false;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Pivots are compared relative to their row's largest source entry: a row (1, 1000, 0, 0)
        // scores 0.001 and loses to (0.5, 1, 0, 0), which scores 0.5.
        float best = std::fabs(a[c][c]) / scale[c];
        for (int r = c + 1; r < 4; ++r) {
            const float ratio = std::fabs(a[r][c]) / scale[r];
            if (ratio > best) {
                best = ratio;
                pivot = r;
            }
        }
        if (pivot != c) {
            // Whole rows of eight move, so the right half records the exchange and no reordering
            // is needed at the end. The scale has to travel with its row.
            std::swap(a[pivot], a[c]);
            std::swap(scale[pivot], scale[c]);
        }
        if (a[c][c] == 0.0f) {
            return false;
        }
        for (int k = c + 1; k < 4; ++k) {
            const float f = a[k][c] / a[c][c];
            // Starting at c is enough, since the pivot row is already zero to the left of it.
            for (int j = c; j < kAugmentedWidth; ++j) {
                a[k][j] -= f * a[c][j];
            }
            // Stored as an exact zero instead of the rounding residue of the subtraction.
            a[k][c] = 0.0f;
        }
    }
    // The last pivot has no rows left to choose from, so a nearly dependent matrix shows up here
    // as a tiny value. The negated form also catches a non-number, which passes the == 0 test
    // above.
    if (!(std::fabs(a[3][3]) >= kMathInverseMinDet)) {
        return false;
    }
    // Clears the entries above the diagonal, last column first, so that each pivot row used holds
    // only its pivot and its right half.
    for (int c = 3; c >= 1; --c) {
        for (int k = 0; k < c; ++k) {
            const float f = a[k][c] / a[c][c];
            for (int j = c; j < kAugmentedWidth; ++j) {
                a[k][j] -= f * a[c][j];
            }
            a[k][c] = 0.0f;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The rows were never scaled to a unit pivot, so the division happens here, once per
            // entry.
            dst[i][j] = a[i][4 + j] / a[i][i];
        }
    }
    return true;
}

void qvMathMatrixInverseOrthonormal(const qvMathMatrix& src, qvMathMatrix& dst) {
    // Taken before dst is written, so dst may be src. Rows 0..2 must have w = 0, otherwise the w
    // of row 3 enters the dot products.
    const float d0 = qvMathVec4DotScalar(src[0], src[3]);
    const float d1 = qvMathVec4DotScalar(src[1], src[3]);
    const float d2 = qvMathVec4DotScalar(src[2], src[3]);
    dst = src;
    // Transposes the 3x3, which inverts it only while its rows are unit length and perpendicular.
    for (int r = 0; r < 3; ++r) {
        for (int c = r + 1; c < 3; ++c) {
            std::swap(dst[r][c], dst[c][r]);
        }
    }
    // The translation is undone in the rotated frame. With rows (0,1,0), (-1,0,0), (0,0,1) and
    // translation (5,0,0) the dots are 0, -5, 0 and the new row 3 is (0,5,0,1).
    dst[3] = {-d0, -d1, -d2, 1.0f};
}

// Gram-Schmidt on the columns of the 3x3: column 0 keeps its direction, column 1 loses its part
// along 0, column 2 its parts along both. The result depends on that order, and the three columns
// must be linearly independent.
void qvMathMatrixOrthonormalize(qvMathMatrix& m) {
    qvMathVec col[3];
    for (int c = 0; c < 3; ++c) {
        col[c] = {m[0][c], m[1][c], m[2][c], 0.0f};
    }
    col[0] = NormalizeColumn(col[0]);
    col[1] = NormalizeColumn(qvMathVec3Sub(col[1], qvMathVec3Scale(col[0], qvMathVec3DotScalar(col[1], col[0]))));
    qvMathVec c2 = qvMathVec3Sub(col[2], qvMathVec3Scale(col[1], qvMathVec3DotScalar(col[2], col[1])));
    c2 = qvMathVec3Sub(c2, qvMathVec3Scale(col[0], qvMathVec3DotScalar(col[2], col[0])));
    col[2] = NormalizeColumn(c2);
    for (int r = 0; r < 3; ++r) {
        m[r] = {col[0][r], col[1][r], col[2][r], 0.0f};
    }
    // Only w of row 3 is set; its x, y, z, the translation, stay as they were.
    m[3].w = 1.0f;
}

void qvMathMatrixOrthonormalizeCopy(const qvMathMatrix& src, qvMathMatrix& dst) {
    dst = src;
    qvMathMatrixOrthonormalize(dst);
}

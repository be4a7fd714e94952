/*
 * Checks the 4x4 matrix functions mostly by reaching one result in two ways: a builder against a
 * product of simpler matrices, an inverse against the identity, an in-place call against one with
 * its own destination. Small helpers return matrices by value, so products can be nested in the
 * order in which they apply. Results expected from the same arithmetic are compared exactly, the
 * others within a tolerance. Failures follow two contracts: a refused inverse leaves its
 * destination alone, while a malformed Euler order overwrites the outputs with neutral values and
 * logs an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MathTestUtil.h"
#include "../support/TestLog.h"
#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

// Any letter other than X or Y gives a rotation about Z.
qvMathMatrix Rot(char axis, float a) {
    qvMathMatrix m;
    if (axis == 'X') {
        qvMathMatrixSetRotationX(m, a);
    } else if (axis == 'Y') {
        qvMathMatrixSetRotationY(m, a);
    } else {
        qvMathMatrixSetRotationZ(m, a);
    }
    return m;
}

// The result goes to a fresh matrix that is neither input, which makes it the reference for the
// in-place tests.
qvMathMatrix Product(const qvMathMatrix& a, const qvMathMatrix& b) {
    qvMathMatrix out;
    qvMathMatrixMultiply(out, a, b);
    return out;
}

qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMatrixSetTranslation(m, {x, y, z});
    return m;
}

// An invertible matrix that is not a rotation: its determinant is 2 x 11 - 1 x 4 = 18. Row 3 holds
// the translation (5,-2,3).
const qvMathMatrix kGeneral = MakeMatrix({2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4, 1, 5, -2, 3, 1});

}  // namespace

// Row vectors: RotZ(90deg) sends +x to +y; A x B applies A first, so rotating then translating
// moves the rotated point, and the other order rotates the translation too.
TEST(qvMathMatrix, ProductAppliesTheLeftMatrixFirst) {
    const float quarter = 1.5707964f;
    const qvMathVec x{1, 0, 0, 1};
    ExpectVecNear(qvMathMat44TransformPoint(x, Rot('Z', quarter)), {0, 1, 0, 1}, 1e-6f);

    // The point turns to (0,1) and then moves to (10,1). In the other order it moves to 11 on x
    // first, and the turn carries it to (0,11).
    ExpectVecNear(qvMathMat44TransformPoint(x, Product(Rot('Z', quarter), Translation(10, 0, 0))), {10, 1, 0, 1},
                  1e-5f);
    ExpectVecNear(qvMathMat44TransformPoint(x, Product(Translation(10, 0, 0), Rot('Z', quarter))), {0, 11, 0, 1},
                  1e-5f);
    // Translation lives in row 3.
    EXPECT_EQ(Translation(1, 2, 3)[3][0], 1.0f);
    EXPECT_EQ(Translation(1, 2, 3)[3][2], 3.0f);
}

TEST(qvMathMatrix, MultiplyWritesIntoItsOwnInput) {
    qvMathMatrix m = kGeneral;
    const qvMathMatrix expected = Product(kGeneral, kGeneral);
    // Destination and both operands are one matrix here, so a product that stored a row before it
    // had finished reading would work on its own output.
    qvMathMatrixMultiply(m, m, m);
    EXPECT_TRUE(MatrixBitsEqual(m, expected));

    qvMathMatrix second;
    qvMathMatrixMultiply2(second, kGeneral, kGeneral);
    EXPECT_TRUE(MatrixBitsEqual(second, expected));

    // dst = src x m, also when m is dst.
    qvMathMatrix d = Rot('X', 0.4f);
    qvMathMat44Multiply(d, kGeneral, d);
    EXPECT_TRUE(MatrixBitsEqual(d, Product(kGeneral, Rot('X', 0.4f))));
}

TEST(qvMathMatrix, ProductMatchesTheTextbookSum) {
    const qvMathMatrix b = Product(Rot('Y', 0.7f), Translation(1, 2, 3));
    const qvMathMatrix p = Product(kGeneral, b);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += kGeneral[r][k] * b[k][c];
            }
            // The exact match depends on the library adding the four products in this same order
            // and precision; a reordered or fused sum may differ in the last bit and fail here.
            EXPECT_EQ(p[r][c], sum);
        }
    }
}

TEST(qvMathMatrix, AxisAngleAgreesWithTheAxisBuilders) {
    struct Case {
        qvMathVec axis;
        char builder;
        float angle;
    };
    // Negative angles are included because a wrong sense of rotation changes the sign of the sine
    // terms only.
    const Case cases[] = {
        {{1, 0, 0, 0}, 'X', 0.3f}, {{1, 0, 0, 0}, 'X', -2.5f}, {{0, 1, 0, 0}, 'Y', 0.3f},
        {{0, 1, 0, 0}, 'Y', 3.1f}, {{0, 0, 1, 0}, 'Z', 0.3f},  {{0, 0, 1, 0}, 'Z', -1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.builder << " " << c.angle);
        qvMathMatrix m;
        qvMathMatrixFromAxisAngle(m, c.axis, c.angle);
        ExpectMatrixNear(m, Rot(c.builder, c.angle), 1e-6f);
    }
}

TEST(qvMathMatrix, PreAndPostRotationsOrderTheirProducts) {
    qvMathMatrix m = kGeneral;
    // The Pre forms put the rotation on the left, so it acts before m; RotateZ puts it on the
    // right, so it acts after m.
    qvMathMat44PreRotateX(m, 0.6f);
    EXPECT_TRUE(MatrixBitsEqual(m, Product(Rot('X', 0.6f), kGeneral)));
    m = kGeneral;
    qvMathMat44PreRotateY(m, 0.6f);
    EXPECT_TRUE(MatrixBitsEqual(m, Product(Rot('Y', 0.6f), kGeneral)));
    m = kGeneral;
    qvMathMat44RotateZ(m, 0.6f);
    EXPECT_TRUE(MatrixBitsEqual(m, Product(kGeneral, Rot('Z', 0.6f))));
    m = kGeneral;
    // Scaling acts after m and so stretches the translation as well: z becomes 3 x 4 = 12. The
    // later translation is added unscaled, which makes x 5 x 2 + 1 = 11.
    qvMathMat44Scale(m, {2, 3, 4});
    EXPECT_EQ(m[3][2], 3.0f * 4.0f);
    EXPECT_EQ(m[3][1], -2.0f * 3.0f);
    qvMathMat44Translate(m, {1, 1, 1});
    EXPECT_EQ(m[3][0], 5.0f * 2.0f + 1.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(qvMathMatrix, EulerXYZIsTheProductOfTheAxisRotations) {
    qvMathMatrix e;
    // The angles go with the letters in order: 0.3 about X, -0.5 about Y, 1.1 about Z.
    qvMathMatrixFromEuler(e, "XYZ", 0.3f, -0.5f, 1.1f);
    ExpectMatrixNear(e, Product(Product(Rot('X', 0.3f), Rot('Y', -0.5f)), Rot('Z', 1.1f)), 1e-6f);
    // An odd order reverses the sense of the angles.
    qvMathMatrixFromEuler(e, "YXZ", 0.3f, -0.5f, 1.1f);
    ExpectMatrixNear(e, Product(Product(Rot('Y', -0.3f), Rot('X', 0.5f)), Rot('Z', -1.1f)), 1e-6f);
}

TEST(qvMathMatrix, EulerAnglesRoundTrip) {
    struct Case {
        const char* order;
        float a1, a2, a3;
    };
    // The middle angles stay within 90 degrees of zero and the outer ones within 180. Beyond that,
    // a different set of angles describes the same rotation, and the extraction could not return
    // the original ones.
    const Case cases[] = {
        {"XYZ", 0.3f, -0.5f, 1.1f}, {"XYZ", -2.0f, 1.2f, 3.0f}, {"YXZ", 0.3f, -0.5f, 1.1f},
        {"YXZ", 1.5f, 0.2f, -2.9f}, {"ZYX", 0.7f, 0.4f, -0.1f}, {"XYZ", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        qvMathMatrix m;
        qvMathMatrixFromEuler(m, c.order, c.a1, c.a2, c.a3);
        float a1, a2, a3;
        qvMathMatrixToEuler(m, c.order, a1, a2, a3);
        EXPECT_NEAR(a1, c.a1, 1e-5f);
        EXPECT_NEAR(a2, c.a2, 1e-5f);
        EXPECT_NEAR(a3, c.a3, 1e-5f);
    }
}

TEST(qvMathMatrix, EulerAtNinetyDegreesFoldsTheOuterAngles) {
    qvMathMatrix m;
    // With the middle angle at 90 degrees the first and third rotations share one axis, so only
    // their difference can be recovered. It all goes to a1, 0.9 - 0.4 = 0.5, and a3 is set to 0.
    qvMathMatrixFromEuler(m, "XYZ", 0.9f, 1.5707964f, 0.4f);
    float a1, a2, a3;
    qvMathMatrixToEuler(m, "XYZ", a1, a2, a3);
    EXPECT_EQ(a2, 1.5707964f);
    EXPECT_EQ(a3, 0.0f);
    EXPECT_NEAR(a1, 0.9f - 0.4f, 1e-5f);
    qvMathMatrixFromEuler(m, "XYZ", 0.9f, -1.5707964f, 0.4f);
    qvMathMatrixToEuler(m, "XYZ", a1, a2, a3);
    EXPECT_EQ(a2, -1.5707964f);
}

TEST(qvMathMatrix, MalformedEulerOrderIsRefused) {
    ScopedLogCapture log(g_qvMath);
    // Too short, a repeated letter, unknown letters and no string at all. Each is given to both
    // functions, which makes the eight errors counted below.
    const char* orders[] = {"XY", "XXZ", "ABC", nullptr};
    for (const char* order : orders) {
        // The matrix, and the three angles below, start with other values to show that a refused
        // call does write its outputs: the identity and zeros.
        qvMathMatrix m = kGeneral;
        qvMathMatrixFromEuler(m, order, 0.3f, 0.2f, 0.1f);
        qvMathMatrix identity;
        qvMathMat44Identity(identity);
        EXPECT_TRUE(MatrixBitsEqual(m, identity));
        float a1 = 5, a2 = 5, a3 = 5;
        qvMathMatrixToEuler(kGeneral, order, a1, a2, a3);
        EXPECT_EQ(a1 + a2 + a3, 0.0f);
    }
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 8);
}

TEST(qvMathMatrix, InversesInvert) {
    const qvMathMatrix rigid = Product(Product(Rot('X', 0.3f), Rot('Z', -1.2f)), Translation(4, -5, 6));
    // The third matrix only permutes the axes. Its first diagonal entry is 0, so elimination has
    // to exchange rows before it can divide by a pivot.
    const qvMathMatrix inputs[] = {kGeneral, rigid, MakeMatrix({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1})};
    using Inverse = bool (*)(const qvMathMatrix&, qvMathMatrix&);
    const Inverse inverses[] = {qvMathMatrixInverse, qvMathMatrixInverseCofactor, qvMathMatrixInverseGaussJordan};
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (const qvMathMatrix& m : inputs) {
        for (Inverse inverse : inverses) {
            qvMathMatrix inv;
            ASSERT_TRUE(inverse(m, inv));
            ExpectMatrixNear(Product(m, inv), identity, 2e-5f);
        }
    }
    qvMathMatrix inv;
    // This inverse is tried only on the rigid matrix, whose 3x3 rows are perpendicular unit
    // vectors; those of kGeneral are not.
    qvMathMatrixInverseOrthonormal(rigid, inv);
    ExpectMatrixNear(Product(rigid, inv), identity, 1e-5f);
}

TEST(qvMathMatrix, FailedInverseLeavesTheDestinationUntouched) {
    const qvMathMatrix singular[] = {
        MakeMatrix({1e-6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),  // determinant 1e-6
        MakeMatrix({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1}),      // two rows alike
        MakeMatrix({0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1}),      // a zero column
        MakeMatrix({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),      // a zero row
    };
    // The loop must bind by reference: the address test below singles out the first matrix, and
    // the address of a copy would never match it.
    for (const qvMathMatrix& m : singular) {
        qvMathMatrix dst = kGeneral;
        EXPECT_FALSE(qvMathMatrixInverseCofactor(m, dst));
        EXPECT_TRUE(MatrixBitsEqual(dst, kGeneral));
        if (&m != &singular[0]) {  // 1e-6 on the diagonal is still invertible by elimination
            EXPECT_FALSE(qvMathMatrixInverseGaussJordan(m, dst));
            EXPECT_TRUE(MatrixBitsEqual(dst, kGeneral));
        }
    }
    // The general inverse makes no test.
    qvMathMatrix dst;
    // The result is true even for a singular matrix: the zero column gives true together with an
    // entry that is not finite. A caller that may meet such input needs one of the two inverses
    // that test for it.
    EXPECT_TRUE(qvMathMatrixInverse(singular[0], dst));
    EXPECT_NEAR(dst[0][0], 1e6f, 1e3f);
    EXPECT_TRUE(qvMathMatrixInverse(singular[2], dst));
    EXPECT_FALSE(std::isfinite(dst[0][0]));
}

TEST(qvMathMatrix, OrthonormalizeRebuildsAnOrthonormalFrame) {
    // The 7s in the fourth column and the 4 in the corner do not belong in a rigid frame. They
    // become 0 and 1, while the translation (1,2,3) is kept.
    qvMathMatrix m = MakeMatrix({2, 0.1f, 0, 7, 0.2f, 3, 0.1f, 7, 0, 0.3f, 0.5f, 7, 1, 2, 3, 4});
    qvMathMatrixOrthonormalize(m);
    qvMathMatrix t = m;
    qvMathMatrixTranspose(t);
    // With the fourth column cleared, each entry of the upper 3x3 is the dot product of two rows:
    // 1 for a row with itself, 0 for two different rows.
    qvMathMatrix p = Product(m, t);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
        }
        EXPECT_EQ(m[r][3], 0.0f);
    }
    ExpectVecNear(m[3], {1, 2, 3, 1}, 0.0f);
    // The first column keeps its direction.
    EXPECT_NEAR(m[1][0] / m[0][0], 0.1f, 1e-6f);
}

TEST(qvMathMatrix, LookAtPointsZAtTheTarget) {
    qvMathMatrix m;
    // The target lies straight ahead on +z, so the axes stay unrotated. Row 3 holds the eye
    // itself, not its negative: the matrix places an object at the eye and is not a view matrix.
    qvMathMatrixLookAt(m, {1, 2, 3, 1}, {1, 2, 10, 1}, {0, 1, 0, 0});
    ExpectVecNear(m[0], {1, 0, 0, 0}, 1e-6f);
    ExpectVecNear(m[1], {0, 1, 0, 0}, 1e-6f);
    ExpectVecNear(m[2], {0, 0, 1, 0}, 1e-6f);
    ExpectVecNear(m[3], {1, 2, 3, 1}, 0.0f);
}

TEST(qvMathMatrix, TransformsOfPointsDirectionsAndArrays) {
    const qvMathMatrix m = Product(Rot('Y', 0.5f), Translation(1, 2, 3));
    // The w of 9 shows which functions read it. TransformPoint takes w as 1 and TransformDir as 0,
    // so their difference is exactly the translation row; the TransformVec4 and TransformVecs
    // forms use the w they are given.
    const qvMathVec p{0.5f, -1.0f, 2.0f, 9.0f};
    const qvMathVec asPoint = qvMathMat44TransformPoint(p, m);
    const qvMathVec asDir = qvMathMat44TransformDir(p, m);
    ExpectVecNear(qvMathVec4Sub(asPoint, asDir), {1, 2, 3, 1}, 1e-6f);
    qvMathVec w1 = p;
    w1.w = 1.0f;
    ExpectVecNear(qvMathMat44TransformVec4(w1, m), asPoint, 0.0f);

    qvVec3 points[2] = {{0.5f, -1.0f, 2.0f}, {0, 0, 0}};
    qvMathMatrixTransformPoints(m, 2, points, points);  // in place
    EXPECT_EQ(points[0].x, asPoint.x);
    EXPECT_EQ(points[0].z, asPoint.z);
    EXPECT_EQ(points[1].y, 2.0f);
    qvMathVec vecs[1] = {p};
    qvMathMatrixTransformVecs(m, 1, vecs, vecs);
    ExpectVecNear(vecs[0], qvMathMat44TransformVec4(p, m), 0.0f);
}

TEST(qvMathMatrix, CompareReportsTheFirstDifferingLane) {
    qvMathMatrix a = kGeneral;
    qvMathMatrix b = kGeneral;
    EXPECT_EQ(qvMathMatrixCompare(a, b, 0.01f), 0);
    b[2][1] += 0.005f;
    EXPECT_EQ(qvMathMatrixCompare(a, b, 0.01f), 0);
    // Row 1 comes before row 2, so a's larger value at [1][3] decides the result, although [2][0]
    // differs the other way. Swapping the operands swaps the sign.
    b[1][3] -= 0.5f;
    b[2][0] += 0.5f;
    EXPECT_EQ(qvMathMatrixCompare(a, b, 0.01f), 1);
    EXPECT_EQ(qvMathMatrixCompare(b, a, 0.01f), -1);
}

TEST(qvMathMatrix, PopReadsSixteenFloatsInMemoryOrder) {
    // The pop function accepts any type with a pop_float member. This one yields 0 to 14 and then
    // 0 for the sixteenth read, which is stored like any other value.
    struct FakeStore {
        int next = 0;
        float pop_float() { return next < 15 ? static_cast<float>(next++) : 0.0f; }  // fails at the end
    } store;
    qvMathMatrix m;
    qvMathMatrixPop(store, m);
    EXPECT_EQ(m[0][1], 1.0f);
    EXPECT_EQ(m[3][2], 14.0f);
    EXPECT_EQ(m[3][3], 0.0f);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MathTestUtil.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

bool BitsEqual(const qvMathVec& a, const qvMathVec& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

qvMathVec Axis(float x, float y, float z) { return qvMathVecNormalize({x, y, z, 0}); }

}  // namespace

// A quaternion from (axis, a) turns vectors like the matrix builder with -a: callers rely on it.
TEST(qvMathQuat, AxisAngleQuaternionPairsWithTheNegatedMatrixAngle) {
    const qvMathVec axes[] = {Axis(1, 0, 0), Axis(0, 1, 0), Axis(0, 0, 1), Axis(1, 2, -3)};
    for (const qvMathVec& axis : axes) {
        for (float a : {0.4f, -2.0f, 3.0f}) {
            qvMathMatrix fromQuat, fromAxis;
            qvMathQuatToMatrix(qvMathQuatFromAxisAngle(axis, a), fromQuat);
            qvMathMatrixFromAxisAngle(fromAxis, axis, -a);
            ExpectMatrixNear(fromQuat, fromAxis, 1e-6f);
        }
    }
}

TEST(qvMathQuat, MatrixConversionsRoundTripOnEveryBranch) {
    const qvMathQuat cases[] = {
        qvMathQuatFromAxisAngle(Axis(1, 2, 3), 0.5f),   // trace branch
        qvMathQuatFromAxisAngle(Axis(1, 0.1f, 0), 3.0f),  // x largest
        qvMathQuatFromAxisAngle(Axis(0.1f, 1, 0), 3.0f),  // y largest
        qvMathQuatFromAxisAngle(Axis(0, 0.1f, 1), 3.0f),  // z largest
    };
    for (const qvMathQuat& q : cases) {
        qvMathMatrix m;
        qvMathQuatToMatrix(q, m);
        const qvMathQuat back = qvMathMatrixToQuat(m);
        const float sign = qvMathVec4DotScalar(back, q) < 0.0f ? -1.0f : 1.0f;
        ExpectVecNear(qvMathVec4Scale(back, sign), q, 1e-5f);
    }
}

TEST(qvMathQuat, IdentityAndHalfTurnConversions) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    EXPECT_TRUE(BitsEqual(qvMathMatrixToQuat(m), {0, 0, 0, 1}));

    qvMathMatrixSetRotationX(m, 3.14159265f);  // trace -1: the diagonal branch (0, 1, 2)
    const qvMathQuat q = qvMathMatrixToQuat(m);
    EXPECT_NEAR(std::fabs(q.x), 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
}

TEST(qvMathQuat, AxisAngleEdges) {
    EXPECT_TRUE(BitsEqual(qvMathQuatFromAxisAngle({0, 0, 0, 0}, 1.0f), {0, 0, 0, 1}));
    qvMathVec axis;
    float angle = -1.0f;
    qvMathQuatToAxisAngle(qvMathQuatIdentityValue, axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(BitsEqual(axis, {0, 0, 0, 0}));
    // Non-unit axes are normalised; a w a rounding step above 1 still gives angle 0.
    qvMathQuatToAxisAngle(qvMathQuatFromAxisAngle({0, 3, 0, 0}, 1.2f), axis, angle);
    EXPECT_NEAR(angle, 1.2f, 1e-6f);
    ExpectVecNear(axis, {0, 1, 0, 0}, 1e-6f);
    qvMathQuatToAxisAngle(qvMathQuat(0, 0, 0, 1.0000001f), axis, angle);
    EXPECT_EQ(angle, 0.0f);
}

TEST(qvMathQuat, HamiltonProductComposesRotations) {
    const qvMathQuat a = qvMathQuatFromAxisAngle(Axis(1, 0, 0), 0.5f);
    const qvMathQuat b = qvMathQuatFromAxisAngle(Axis(0, 1, 0), -0.8f);
    qvMathQuat ab;
    qvMathQuatProduct(ab, a, b);
    // The matrix of a (x) b is the product of the matrices, a's applied first.
    qvMathMatrix ma, mb, mab, expected;
    qvMathQuatToMatrix(a, ma);
    qvMathQuatToMatrix(b, mb);
    qvMathQuatToMatrix(ab, mab);
    qvMathMatrixMultiply(expected, ma, mb);
    ExpectMatrixNear(mab, expected, 1e-6f);

    qvMathQuat inPlace = a;
    qvMathQuatMultiply(inPlace, b);
    EXPECT_TRUE(BitsEqual(inPlace, ab));
}

TEST(qvMathQuat, SlerpEndsAndMidpoint) {
    const qvMathQuat a = qvMathQuatFromAxisAngle(Axis(0, 0, 1), 0.2f);
    const qvMathQuat b = qvMathQuatFromAxisAngle(Axis(0, 0, 1), 1.4f);
    qvMathQuat out;
    qvMathQuatSlerp(out, a, b, 0.5f);
    ExpectVecNear(out, qvMathQuatFromAxisAngle(Axis(0, 0, 1), 0.8f), 1e-6f);
    qvMathQuatSlerp(out, a, b, 0.0f);
    ExpectVecNear(out, a, 1e-6f);

    // Opposite hemispheres: the shortest arc flips b's weight, the direct form does not.
    const qvMathQuat negB = qvMathQuat(qvMathVec4Negate(b));
    qvMathQuat shortest, direct;
    qvMathQuatSlerp(shortest, a, negB, 0.5f);
    qvMathQuatSlerpDirect(direct, a, negB, 0.5f);
    ExpectVecNear(shortest, qvMathQuatFromAxisAngle(Axis(0, 0, 1), 0.8f), 1e-6f);
    EXPECT_GT(std::fabs(qvMathVec4DotScalar(direct, a) - qvMathVec4DotScalar(shortest, a)), 0.1f);
}

TEST(qvMathQuat, SlerpOfCoincidentQuaternionsReturnsTheSecondExactly) {
    const qvMathQuat q(0.5f, 0.5f, 0.5f, 0.5f);
    const qvMathQuat negQ(-0.5f, -0.5f, -0.5f, -0.5f);
    struct Case {
        qvMathQuat a, b;
        bool direct;
    };
    const Case cases[] = {{q, q, false}, {q, q, true}, {q, negQ, false}};
    for (const Case& c : cases) {
        qvMathQuat out(9, 9, 9, 9);
        if (c.direct) {
            qvMathQuatSlerpDirect(out, c.a, c.b, 0.3f);
        } else {
            qvMathQuatSlerp(out, c.a, c.b, 0.3f);
        }
        EXPECT_TRUE(BitsEqual(out, c.b));
    }
}

namespace {

// Slerp of the float inputs computed in double: sin((1 - t) theta) / sin(theta) and sin(t theta) / sin(theta),
// b's weight negated when `shortest` and the cosine is negative.
qvMathQuat ReferenceSlerp(const qvMathQuat& a, const qvMathQuat& b, float t, bool shortest) {
    double c = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    double sign = 1.0;
    if (shortest && c < 0.0) {
        c = -c;
        sign = -1.0;
    }
    const double theta = std::acos(std::min(1.0, std::max(-1.0, c)));
    const double wa = std::sin((1.0 - t) * theta) / std::sin(theta);
    const double wb = sign * std::sin(t * theta) / std::sin(theta);
    return qvMathQuat(float(a.x * wa + b.x * wb), float(a.y * wa + b.y * wb), float(a.z * wa + b.z * wb),
                      float(a.w * wa + b.w * wb));
}

}  // namespace

// Both forms against the arc computed in double, on each side of the switch to the linear path (1 - cos
// of 5e-7, an angle near 0.001), well above it, and for nearly opposite quaternions: within float
// rounding of the weights.
TEST(qvMathQuat, SlerpFollowsTheArcAcrossTheLinearSwitchAndNearOpposites) {
    struct Case {
        float angle;   // between a and b (twice the turn between them)
        bool negate;   // b taken from the other hemisphere
        bool shortest;
        float tolerance;
    };
    const Case cases[] = {
        {0.00089f, false, true, 2e-7f},   // 1 - cos 4e-7: linear path
        {0.0011f, false, true, 2e-7f},    // 1 - cos 6e-7: the arc
        {0.00089f, true, true, 2e-7f},    // opposite signs, the shortest arc flips into the linear path
        {0.009f, false, false, 2e-7f},    // 1 - cos 4e-5: a linear blend would be 5e-6 off here
        {0.6f, false, false, 2e-7f},
        {0.6f, true, true, 2e-7f},
        {3.0f, false, false, 2e-6f},      // nearly opposite, the direct form: weights near 7
        {3.0f, false, true, 2e-7f},
    };
    const qvMathVec axis = Axis(1, -2, 0.5f);
    const qvMathQuat a = qvMathQuatFromAxisAngle(Axis(0.3f, 1, 0), 0.7f);
    for (const Case& c : cases) {
        qvMathQuat turn = qvMathQuatFromAxisAngle(axis, c.angle * 2.0f);
        qvMathQuat b;
        qvMathQuatProduct(b, a, turn);
        if (c.negate) {
            b = qvMathQuat(qvMathVec4Negate(b));
        }
        for (float t : {0.0f, 0.25f, 0.42f, 0.9f, 1.0f}) {
            qvMathQuat out;
            if (c.shortest) {
                qvMathQuatSlerp(out, a, b, t);
            } else {
                qvMathQuatSlerpDirect(out, a, b, t);
            }
            const qvMathQuat expected = ReferenceSlerp(a, b, t, c.shortest);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(out[i], expected[i], c.tolerance) << "angle " << c.angle << " t " << t << " lane " << i;
            }
        }
    }
}

// Exactly opposite quaternions: no angle to divide by in the direct form, the shortest arc sees them
// coincide; both give b as it is.
TEST(qvMathQuat, SlerpOfExactlyOppositeQuaternionsGivesTheSecond) {
    const qvMathQuat a(0.5f, -0.5f, 0.5f, 0.5f);
    const qvMathQuat b(-0.5f, 0.5f, -0.5f, -0.5f);
    for (bool shortest : {false, true}) {
        qvMathQuat out(9, 9, 9, 9);
        if (shortest) {
            qvMathQuatSlerp(out, a, b, 0.3f);
        } else {
            qvMathQuatSlerpDirect(out, a, b, 0.3f);
        }
        EXPECT_TRUE(BitsEqual(out, b));
    }
}

TEST(qvMathQuat, LogAndExpAreInverse) {
    const qvMathQuat q = qvMathQuatFromAxisAngle(Axis(1, -2, 0.5f), 1.3f);
    qvMathQuat l, e;
    qvMathQuatLog(l, q);
    EXPECT_EQ(l.w, 0.0f);
    EXPECT_NEAR(qvMathVec4Length(l), 0.65f, 1e-6f);  // half the angle
    qvMathQuatExp(e, l);
    ExpectVecNear(e, q, 1e-6f);

    // Near the identity both keep the vector part as it is.
    qvMathQuatLog(l, qvMathQuatIdentityValue);
    EXPECT_TRUE(BitsEqual(l, {0, 0, 0, 0}));
    qvMathQuatExp(e, {1e-6f, 0, 0, 0});
    EXPECT_TRUE(BitsEqual(e, {1e-6f, 0, 0, 1}));
}

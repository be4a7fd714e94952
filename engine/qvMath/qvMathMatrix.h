#pragma once
// 4x4 matrices in the row convention: v' = v x M, row 3 is the translation, A x B applies A first.
// Unless noted, an output may be one of the inputs.

#include "qvMath/qvMathTypes.h"

// Determinants at or below this in magnitude are refused by the checked inverses.
constexpr float kMathInverseMinDet = 1e-6f;

// Builders: each writes all sixteen elements.
void qvMathMat44Identity(qvMathMatrix& m);
void qvMathMat44SetIdentityIf(qvMathMatrix& m, bool flag);
void qvMathMatrixSetRotationX(qvMathMatrix& m, float angle);
void qvMathMatrixSetRotationY(qvMathMatrix& m, float angle);
void qvMathMatrixSetRotationZ(qvMathMatrix& m, float angle);
void qvMathMatrixSetScale(qvMathMatrix& m, const qvVec3& s);
void qvMathMatrixSetTranslation(qvMathMatrix& m, const qvVec3& t);
// Unit axis; equals the RotX/Y/Z builders for the unit axes.
void qvMathMatrixFromAxisAngle(qvMathMatrix& m, const qvMathVec& axis, float angle);
void qvMathMatrixLookAt(qvMathMatrix& m, const qvMathVec& eye, const qvMathVec& target, const qvMathVec& up);
void qvMathMat44SetRows(qvMathMatrix& m, const qvMathVec& r0, const qvMathVec& r1, const qvMathVec& r2,
                        const qvMathVec& r3);

// Euler angles by an order text of three distinct letters 'X', 'Y', 'Z' ("XYZ" is RotX x RotY x RotZ).
// A malformed order is logged and gives the identity (zero angles for the decomposition).
void qvMathMatrixFromEuler(qvMathMatrix& m, const char* order, float a1, float a2, float a3);
void qvMathMatrixToEuler(const qvMathMatrix& m, const char* order, float& a1, float& a2, float& a3);

// out = a x b; out may be a or b.
qvMathMatrix& qvMathMatrixMultiply(qvMathMatrix& out, const qvMathMatrix& a, const qvMathMatrix& b);
// The same product, column by column straight into out: out must differ from a and b.
void qvMathMatrixMultiply2(qvMathMatrix& out, const qvMathMatrix& a, const qvMathMatrix& b);
void qvMathMat44MultiplyInPlace(qvMathMatrix& m, const qvMathMatrix& other);
// dst = src x m.
qvMathMatrix& qvMathMat44Multiply(qvMathMatrix& dst, const qvMathMatrix& src, const qvMathMatrix& m);
void qvMathMat44PreRotateX(qvMathMatrix& m, float angle);  // m = RotX x m
void qvMathMat44PreRotateY(qvMathMatrix& m, float angle);  // m = RotY x m
void qvMathMat44RotateX(qvMathMatrix& m, float angle);     // m = m x RotX
void qvMathMat44RotateY(qvMathMatrix& m, float angle);
void qvMathMat44RotateZ(qvMathMatrix& m, float angle);
void qvMathMat44Scale(qvMathMatrix& m, const qvVec3& s);      // m = m x Scale(s)
void qvMathMat44Translate(qvMathMatrix& m, const qvVec3& t);  // row 3 += (t, 0)

qvMathVec qvMathMat44TransformPoint(const qvMathVec& p, const qvMathMatrix& m);  // w taken as 1
qvMathVec qvMathMat44TransformDir(const qvMathVec& d, const qvMathMatrix& m);    // w taken as 0
qvMathVec qvMathMat44TransformVec4(const qvMathVec& v, const qvMathMatrix& m);
// n points of three floats (12-byte stride); in and out may be the same array.
void qvMathMatrixTransformPoints(const qvMathMatrix& m, int n, const qvVec3* in, qvVec3* out);
void qvMathMatrixTransformVecs(const qvMathMatrix& m, int n, const qvMathVec* in, qvMathVec* out);

void qvMathMatrixTranspose(qvMathMatrix& m);
void qvMathMatrixCopy(qvMathMatrix& dst, const qvMathMatrix& src);
qvMathVec qvMathMat44GetRow(const qvMathMatrix& m, int i);
qvMathVec qvMathMat44GetTranslation(const qvMathMatrix& m);
int qvMathMatrixCompare(const qvMathMatrix& a, const qvMathMatrix& b, float tolerance);

// Inverses. The general one makes no singularity test and always answers true (a singular matrix
// gives non-finite elements); the cofactor and Gauss-Jordan forms answer false on a singular
// matrix and leave dst untouched. The orthonormal form inverts a rigid transform.
bool qvMathMatrixInverse(const qvMathMatrix& src, qvMathMatrix& dst);
bool qvMathMatrixInverseCofactor(const qvMathMatrix& src, qvMathMatrix& dst);
bool qvMathMatrixInverseGaussJordan(const qvMathMatrix& src, qvMathMatrix& dst);
void qvMathMatrixInverseOrthonormal(const qvMathMatrix& src, qvMathMatrix& dst);

// Gram-Schmidt on the columns of the upper-left 3x3; column 3 becomes (0, 0, 0, 1).
void qvMathMatrixOrthonormalize(qvMathMatrix& m);
void qvMathMatrixOrthonormalizeCopy(const qvMathMatrix& src, qvMathMatrix& dst);

// Reads sixteen floats in memory order through the store's pop_float (a failed pop gives 0.0).
template <class Store>
void qvMathMatrixPop(Store& store, qvMathMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = store.pop_float();
        }
    }
}

/*
 * Builds, combines and applies 4x4 matrices whose rows are the images of the axes, with the
 * translation in row 3. Products and transforms share a few SSE helpers that add up rows weighted
 * by a vector's components, differing only in how they treat w. The in-place rotations build a
 * temporary matrix and multiply it in on one side, relying on the product accepting its output as
 * an input.
 */
#include "qvMath/qvMathMatrix.h"

#include <xmmintrin.h>

#include <cmath>

#include "qvMath/qvMathVec.h"

namespace {

// Aligned load and store: every qvMathVec passed here must lie on a 16-byte boundary.
inline __m128 Load(const qvMathVec& v) { return _mm_load_ps(&v.x); }
inline void Store(qvMathVec& v, __m128 r) { _mm_store_ps(&v.x, r); }

// x*row0 + y*row1 + z*row2, summed left to right: the same bits as the scalar formula.
inline __m128 CombineXYZ(float x, float y, float z, const qvMathMatrix& m) {
    __m128 r = _mm_mul_ps(_mm_set1_ps(x), Load(m[0]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(y), Load(m[1])));
    return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(z), Load(m[2])));
}

// Row 3 is scaled by w here, whereas CombinePoint adds it whole and CombineXYZ leaves it out.
inline __m128 CombineVec4(const qvMathVec& v, const qvMathMatrix& m) {
    return _mm_add_ps(CombineXYZ(v.x, v.y, v.z, m), _mm_mul_ps(_mm_set1_ps(v.w), Load(m[3])));
}

inline __m128 CombinePoint(float x, float y, float z, const qvMathMatrix& m) {
    return _mm_add_ps(CombineXYZ(x, y, z, m), Load(m[3]));
}

// The identity turned in the plane of axes i and j: m[i][i] = m[j][j] = cos, m[i][j] = sin,
// m[j][i] = -sin (X is the plane (1, 2), Y (2, 0), Z (0, 1)).
void SetPlaneRotation(qvMathMatrix& m, float angle, int i, int j) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Only four elements are written below, so the rest must come from the identity first. A
    // quarter turn in plane (0, 1) makes row 0 (0, 1, 0, 0), taking X to Y.
    qvMathMat44Identity(m);
    m[i][i] = c;
    m[i][j] = s;
    m[j][i] = -s;
    m[j][j] = c;
}

using RotationBuilder = void (*)(qvMathMatrix&, float);

// m = R x m and m = m x R for the rotation R a builder makes.
void PreRotate(qvMathMatrix& m, RotationBuilder build, float angle) {
    qvMathMatrix r;
    build(r, angle);
    // m is both output and right factor, which the multiply permits.
    qvMathMatrixMultiply(m, r, m);
}

void PostRotate(qvMathMatrix& m, RotationBuilder build, float angle) {
    qvMathMatrix r;
    build(r, angle);
    qvMathMatrixMultiply(m, m, r);
}

}  // namespace

void qvMathMat44Identity(qvMathMatrix& m) {
    m[0] = qvMathVecAxisX;
    m[1] = qvMathVecAxisY;
    m[2] = qvMathVecAxisZ;
    m[3] = qvMathVecAxisW;
}

// With flag false, m keeps its old contents.
void qvMathMat44SetIdentityIf(qvMathMatrix& m, bool flag) {
    if (flag) {
        qvMathMat44Identity(m);
    }
}

void qvMathMatrixSetRotationX(qvMathMatrix& m, float angle) { SetPlaneRotation(m, angle, 1, 2); }
// The axis order (2, 0) rather than (0, 2) puts the minus sign in m[0][2], keeping the turning
// sense the same as for X and Z.
void qvMathMatrixSetRotationY(qvMathMatrix& m, float angle) { SetPlaneRotation(m, angle, 2, 0); }
void qvMathMatrixSetRotationZ(qvMathMatrix& m, float angle) { SetPlaneRotation(m, angle, 0, 1); }

void qvMathMatrixSetScale(qvMathMatrix& m, const qvVec3& s) {
    qvMathMat44Identity(m);
    m[0][0] = s.x;
    m[1][1] = s.y;
    m[2][2] = s.z;
}

void qvMathMatrixSetTranslation(qvMathMatrix& m, const qvVec3& t) {
    qvMathMat44Identity(m);
    m[3] = qvMathVec4FromPoint(t);
}

// Rodrigues' formula laid out for row vectors. The axis is used as given, so a length other than 1
// would add scale and shear. For axis Z and a quarter turn, c = 0, s = 1 and g = 1 give row 0 =
// (0, 1, 0, 0), as the Z builder does.
void qvMathMatrixFromAxisAngle(qvMathMatrix& m, const qvMathVec& axis, float angle) {
    const float x = axis.x;
    const float y = axis.y;
    const float z = axis.z;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float g = 1.0f - c;
    m[0] = {x * x * g + c, x * y * g + z * s, x * z * g - y * s, 0.0f};
    m[1] = {x * y * g - z * s, y * y * g + c, y * z * g + x * s, 0.0f};
    m[2] = {x * z * g + y * s, y * z * g - x * s, z * z * g + c, 0.0f};
    m[3] = qvMathVecAxisW;
}

// Places an object at eye with its Z axis towards target; it maps local to world space and is not
// a view matrix. Eye and target must differ and up must not be parallel to the line between them,
// or the cross product has no direction.
void qvMathMatrixLookAt(qvMathMatrix& m, const qvMathVec& eye, const qvMathVec& target, const qvMathVec& up) {
    const qvMathVec zAxis = qvMathVecNormalize(qvMathVec3Sub(target, eye));
    const qvMathVec xAxis = qvMathVecNormalize(qvMathVec3Cross(up, zAxis));
    m[0] = xAxis;
    // Needs no normalising, as both factors are unit vectors at right angles.
    m[1] = qvMathVec3Cross(zAxis, xAxis);
    m[2] = zAxis;
    m[3] = {eye.x, eye.y, eye.z, 1.0f};
}

void qvMathMat44SetRows(qvMathMatrix& m, const qvMathVec& r0, const qvMathVec& r1, const qvMathVec& r2,
                        const qvMathVec& r3) {
    m[0] = r0;
    m[1] = r1;
    m[2] = r2;
    m[3] = r3;
}

qvMathMatrix& qvMathMatrixMultiply(qvMathMatrix& out, const qvMathMatrix& a, const qvMathMatrix& b) {
    // All four rows are computed before the first store, so out may be a or b.
    const __m128 r0 = CombineVec4(a[0], b);
    const __m128 r1 = CombineVec4(a[1], b);
    const __m128 r2 = CombineVec4(a[2], b);
    const __m128 r3 = CombineVec4(a[3], b);
    Store(out[0], r0);
    Store(out[1], r1);
    Store(out[2], r2);
    Store(out[3], r3);
    return out;
}

void qvMathMatrixMultiply2(qvMathMatrix& out, const qvMathMatrix& a, const qvMathMatrix& b) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Stored at once: if out were a, a[r][0] would already be overwritten when the next
            // column reads it.
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
        }
    }
}

void qvMathMat44MultiplyInPlace(qvMathMatrix& m, const qvMathMatrix& other) { qvMathMatrixMultiply(m, m, other); }

// The product goes through a temporary, so m may also be dst.
qvMathMatrix& qvMathMat44Multiply(qvMathMatrix& dst, const qvMathMatrix& src, const qvMathMatrix& m) {
    return qvMathMatrixMultiply(dst, src, m);
}

// Multiplying on the left turns about the matrix's own axes and leaves row 3 as it was, because
// the rotation's row 3 is (0, 0, 0, 1).
void qvMathMat44PreRotateX(qvMathMatrix& m, float angle) { PreRotate(m, qvMathMatrixSetRotationX, angle); }
void qvMathMat44PreRotateY(qvMathMatrix& m, float angle) { PreRotate(m, qvMathMatrixSetRotationY, angle); }
// Multiplying on the right turns the translation too: row 3 = (1, 0, 0, 1) after a quarter turn
// about Z becomes (0, 1, 0, 1).
void qvMathMat44RotateX(qvMathMatrix& m, float angle) { PostRotate(m, qvMathMatrixSetRotationX, angle); }
void qvMathMat44RotateY(qvMathMatrix& m, float angle) { PostRotate(m, qvMathMatrixSetRotationY, angle); }
void qvMathMat44RotateZ(qvMathMatrix& m, float angle) { PostRotate(m, qvMathMatrixSetRotationZ, angle); }

// Scales the translation as well: s = (2, 2, 2) turns an offset of (1, 2, 3) into (2, 4, 6).
void qvMathMat44Scale(qvMathMatrix& m, const qvVec3& s) {
    qvMathMatrix scale;
    qvMathMatrixSetScale(scale, s);
    qvMathMatrixMultiply(m, m, scale);
}

void qvMathMat44Translate(qvMathMatrix& m, const qvVec3& t) {
    // Equals multiplying by a translation matrix on the right as long as column 3 of m is (0, 0,
    // 0, 1).
    m[3] = qvMathVec4Add(m[3], qvMathVec4FromVec3(t));
}

// Ignores p.w and does not divide by the resulting w, so a projection needs that division
// afterwards.
qvMathVec qvMathMat44TransformPoint(const qvMathVec& p, const qvMathMatrix& m) {
    qvMathVec out;
    Store(out, CombinePoint(p.x, p.y, p.z, m));
    return out;
}

// Leaves out the translation, but any scale in m still changes the length.
qvMathVec qvMathMat44TransformDir(const qvMathVec& d, const qvMathMatrix& m) {
    qvMathVec out;
    Store(out, CombineXYZ(d.x, d.y, d.z, m));
    return out;
}

qvMathVec qvMathMat44TransformVec4(const qvMathVec& v, const qvMathMatrix& m) {
    qvMathVec out;
    Store(out, CombineVec4(v, m));
    return out;
}

void qvMathMatrixTransformPoints(const qvMathMatrix& m, int n, const qvVec3* in, qvVec3* out) {
    for (int i = 0; i < n; ++i) {
        // The packed three-float points are not 16-byte aligned, so the result passes through an
        // aligned buffer and its w is dropped. Each point is read before its slot is written.
        alignas(16) float r[4];
        _mm_store_ps(r, CombinePoint(in[i].x, in[i].y, in[i].z, m));
        out[i] = {r[0], r[1], r[2]};
    }
}

void qvMathMatrixTransformVecs(const qvMathMatrix& m, int n, const qvMathVec* in, qvMathVec* out) {
    for (int i = 0; i < n; ++i) {
        Store(out[i], CombineVec4(in[i], m));
    }
}

void qvMathMatrixTranspose(qvMathMatrix& m) {
    for (int r = 0; r < 4; ++r) {
        // Starts right of the diagonal so each pair is swapped once; starting at 0 would swap it
        // back.
        for (int c = r + 1; c < 4; ++c) {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
    }
}

void qvMathMatrixCopy(qvMathMatrix& dst, const qvMathMatrix& src) { dst = src; }

qvMathVec qvMathMat44GetRow(const qvMathMatrix& m, int i) { return m[i]; }

qvMathVec qvMathMat44GetTranslation(const qvMathMatrix& m) { return m[3]; }

// The first row that differs decides, and its result is passed on unchanged; 0 means that all four
// rows compared equal within tolerance.
int qvMathMatrixCompare(const qvMathMatrix& a, const qvMathMatrix& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        const int result = qvMathVec4Compare(a[r], b[r], tolerance);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

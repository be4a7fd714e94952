#include "scenaric/SCVolume.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"

namespace {
constexpr float kGateEpsilon = 0.00001f;
constexpr float kHalf = 0.5f;

bool InSquare(float a, float b) { return a >= -kHalf && a <= kHalf && b >= -kHalf && b <= kHalf; }

bool CrossesGate(const qvMathVec& a, const qvMathVec& b) {
    if ((a.z < 0.0f && b.z < 0.0f) || (a.z > 0.0f && b.z > 0.0f)) {
        return false;
    }
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length < kGateEpsilon) {
        return false;
    }
    const float nd = dz / length;  // the plane's normal is (0, 0, 1)
    if (std::fabs(nd) < kGateEpsilon) {
        return false;
    }
    const float t = -a.z / nd;
    return InSquare(a.x + dx / length * t, a.y + dy / length * t);
}
}  // namespace

bool SCVolumeInverse(const qvMathMatrix& world, qvMathMatrix& inverse) {
    return qvMathMatrixInverseCofactor(world, inverse);
}

bool SCVolumeContains(const qvMathMatrix& inverse, uint32_t shape, const qvMathVec& point, const qvMathVec* second) {
    const qvMathVec p = qvMathMat44TransformPoint(point, inverse);
    switch (shape) {
        case kSCVolumeGate:
            return second != nullptr && CrossesGate(p, qvMathMat44TransformPoint(*second, inverse));
        case kSCVolumeSphere:
            return p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f;
        case kSCVolumeBox:
            return InSquare(p.x, p.y) && p.z >= -kHalf && p.z <= kHalf;
        case kSCVolumeCylinder:
            return p.y >= -kHalf && p.y <= kHalf && p.x * p.x + p.z * p.z <= 1.0f;
        case kSCVolumeCone:
        case kSCVolumeConeB:
            return p.y >= -kHalf && p.y <= kHalf && p.x * p.x + p.z * p.z <= (kHalf - p.y) * (kHalf - p.y);
        default:
            return false;
    }
}

/*
 * Tests points against volumes by carrying them into the volume's own space, where each shape has
 * a fixed unit size. SCVolume caches the inverse this needs, so whatever changes local or matrix
 * must be followed by UpdateInverse before Contains is asked.
 */
#include "scenaric/SCVolume.h"

#include <cmath>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysStoredFloat.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr float kGateEpsilon = 0.00001f;
constexpr float kHalf = 0.5f;

bool InSquare(float a, float b) { return a >= -kHalf && a <= kHalf && b >= -kHalf && b <= kHalf; }

bool CrossesGate(const qvMathVec& a, const qvMathVec& b) {
    // Both ends strictly on one side cannot cross. An end exactly on the plane passes on, so
    // touching the gate counts.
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
    // A segment parallel to the plane has no single crossing point, and the division below would
    // blow up.
    if (std::fabs(nd) < kGateEpsilon) {
        return false;
    }
    // Distance along the segment to the plane. From (0, 0, -2) to (3, 0, 2) the length is 5, nd is
    // 0.8 and t is 2.5, so x is 1.5 and the square is missed.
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
            // The radius shrinks from 1 at y = -0.5 to 0 at y = 0.5; at y = 0 it is 0.5, so the
            // squares are compared with 0.25.
            return p.y >= -kHalf && p.y <= kHalf && p.x * p.x + p.z * p.z <= (kHalf - p.y) * (kHalf - p.y);
        default:
            return false;
    }
}

SCVolume::SCVolume() {
    qvMathMat44Identity(local);
    UpdateInverse();
}

bool SCVolume::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    // Fills the matrix as 16 consecutive floats. The inverse is not refreshed here; LoadPhysics
    // does that.
    float* values = &local.row[0].x;
    for (int i = 0; i < 16; ++i) {
        if (!reader.ReadFloat(values[i])) {
            return false;
        }
    }
    // A NaN in the transform would make every containment test answer "outside" without a word.
    return qvSysStoredFloatsOk(g_gameLibrary, "SCVolume::Load", "local matrix", values, 16) && reader.ReadU32(shape);
}

void SCVolume::LoadPhysics() {
    Entity::LoadPhysics();
    UpdateInverse();
}

void SCVolume::SetMatrix(const qvMathMatrix& m, bool world) {
    // The base must move the entity first, since the inverse is computed from its matrix.
    Entity::SetMatrix(m, world);
    UpdateInverse();
}

void SCVolume::SetPosition(const qvMathVec& position, bool world) {
    Entity::SetPosition(position, world);
    UpdateInverse();
}

void SCVolume::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    auto* volume = dynamic_cast<SCVolume*>(instance);
    if (volume == nullptr) {
        return;
    }
    volume->local = local;
    volume->shape = shape;
    volume->copyArgument = copyArgument;
    // The fields were written directly, past SetMatrix, so the instance's inverse has to be
    // rebuilt by hand.
    volume->UpdateInverse();
}

void SCVolume::UpdateInverse() {
    qvMathMatrix world;
    qvMathMatrixMultiply(world, local, matrix);
    // For a singular transform the old inverse stays in place, which is why Contains looks at the
    // flag first.
    invertible = SCVolumeInverse(world, inverse);
}

bool SCVolume::Contains(const qvMathVec& point, const qvMathVec* second) const {
    return invertible && SCVolumeContains(inverse, shape, point, second);
}

#pragma once
// The scenaric volumes: a unit shape under a world transform, asked whether a point (or, for a gate,
// the segment from a point to a second one) lies in it. Bounds are inclusive.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/Entity.h"

enum SCVolumeShape : uint32_t {
    kSCVolumeGate = 0,      // the segment crosses the square x, y in [-0.5, 0.5] of the plane z = 0
    kSCVolumeSphere = 1,    // |(x, y, z)| <= 1
    kSCVolumeBox = 2,       // x, y and z in [-0.5, 0.5]
    kSCVolumeCylinder = 3,  // y in [-0.5, 0.5], x² + z² <= 1
    kSCVolumeCone = 4,      // y in [-0.5, 0.5], x² + z² <= (0.5 - y)²; 5 is a cone too
    kSCVolumeConeB = 5,
};

// With `inverse` the inverse of the volume's world transform. A gate without a second point, a singular
// transform's volume and an unknown shape contain nothing.
bool SCVolumeContains(const qvMathMatrix& inverse, uint32_t shape, const qvMathVec& point, const qvMathVec* second);
// The inverse of a world transform; false (and nothing written) for a singular one.
bool SCVolumeInverse(const qvMathMatrix& world, qvMathMatrix& inverse);

class SCBankReader;

// 'VELU': a volume of the scenario data, a unit shape under its local transform placed by the entity's
// matrix (world transform = local x matrix). Its stored part after the entity's: the local transform
// (16 floats by rows) and the shape. The zone manager lists it once there is one.
class SCVolume : public Entity {
public:
    SCVolume();  // identity local transform, a box
    const char* GetTypeName() override { return "Entity"; }
    bool Load(SCBankReader& reader) override;
    void LoadPhysics() override;  // the entity's placement, then the inverse
    void SetMatrix(const qvMathMatrix& m, bool world) override;
    void SetPosition(const qvMathVec& position, bool world) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    // The point (or, for a gate, the segment from it to `second`) lies in the volume.
    bool Contains(const qvMathVec& point, const qvMathVec* second) const;
    // The inverse of the world transform; a singular one contains nothing.
    void UpdateInverse();

    qvMathMatrix local;
    qvMathMatrix inverse;
    uint32_t shape = kSCVolumeBox;
    uint32_t copyArgument = 0;
    bool invertible = false;
};

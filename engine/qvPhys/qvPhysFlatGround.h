#pragma once
// The flat square ground of the physics trainer: a height field of one plane, half `halfSize` wide
// in x and z, at `height`. Its bounds reach 1000 above and below whatever the transform.

#include "rigidbody/RigidBody.h"

class qvPhysFlatGround : public RbHeightField {
public:
    qvPhysFlatGround(float halfSize, float height) : halfSize(halfSize), height(height) {}

    void GetAabb(const RbMatrix& transform, float tolerance, RbVec3& min, RbVec3& max) const override;
    // planes: four floats a sphere, (0, 1, 0, distance).
    void CollideSpheres(const Sphere* spheres, int32_t count, float tolerance, float* planes) const override;

    float halfSize;
    float height;
};

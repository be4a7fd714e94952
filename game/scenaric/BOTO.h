#pragma once
// 'BOTO': an entity that lays a spline along a path of the scenaric banks (the boat tour's path). Its
// stored part, after the entity's: the 64-bit keys of the path and of two scenaric objects, then a u32
// kept as read. Resolution finds the path and the objects in the bank first, then in every listed
// bank; the spline gets one point a position key of the path: its time, (x, y, z, 1) and its three
// tangent floats. A path without position keys, or a key no bank knows, leaves the spline empty.

#include <cstdint>

#include "qvMath/CSpline.h"
#include "scenaric/Entity.h"

class SCBankPath;

class BOTO : public Entity {
public:
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    void ReleasePhysics() override;

    const uint8_t* pathRef = nullptr;     // the keys in the bank image
    const uint8_t* objectRefA = nullptr;
    const uint8_t* objectRefB = nullptr;
    uint32_t value = 0;
    const SCBankPath* path = nullptr;  // resolved: null when no bank has the key
    Entity* objectA = nullptr;
    Entity* objectB = nullptr;
    CSpline spline;
};

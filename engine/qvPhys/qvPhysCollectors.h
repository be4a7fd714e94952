#pragma once
// The two collectors of the physics service's queries: the objects penetrating one object, and the
// closest points of a shape against the world.

#include <cstdint>

#include "rigidbody/RigidBody.h"

// Stores, for each penetrating pair, the owner that is not the queried object.
class qvPhysPenetrationCollector : public RbPairCollector {
public:
    qvPhysPenetrationCollector(RbWorldObject** array, int32_t capacity, RbWorldObject* excluded)
        : array(array), excluded(excluded), capacity(capacity) {}
    void AddPair(const RbCollidable& first, const RbCollidable& second) override;

    RbWorldObject** array;
    RbWorldObject* excluded;
    int32_t capacity;
    int32_t count = 0;
};

struct qvPhysPointHit {
    RbWorldObject* object = nullptr;
    RbContactPoint point;
};

// A list of hits given by the caller; a full list ends the query (early-out distance 0).
class qvPhysPointHitCollector : public RbPointCollector {
public:
    qvPhysPointHitCollector(qvPhysPointHit* hits, int32_t capacity) : capacity(capacity), hits(hits) {}
    void AddHit(const Hit& hit) override;

    int32_t count = 0;
    int32_t capacity;
    RbWorldObject* lastOwner = nullptr;
    qvPhysPointHit* hits;
};

// The owner of a collidable's root.
RbWorldObject* qvPhysRootOwner(const RbCollidable* collidable);

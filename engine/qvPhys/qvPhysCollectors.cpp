/*
 * Gathers what physics queries report into arrays of fixed capacity, climbing from each collidable
 * through its parents to the owner of the root.
 */
#include "qvPhys/qvPhysCollectors.h"

RbWorldObject* qvPhysRootOwner(const RbCollidable* collidable) {
    if (!collidable) {
        return nullptr;
    }
    while (collidable->parent) {
        collidable = collidable->parent;
    }
    return collidable->owner;
}

void qvPhysPenetrationCollector::AddPair(const RbCollidable& first, const RbCollidable& second) {
    if (count >= capacity || !array) {
        return;
    }
    RbWorldObject* firstOwner = qvPhysRootOwner(&first);
    // Entries are made per pair without looking for duplicates, so an object with two penetrating
    // pairs takes up two places.
    array[count++] = firstOwner == excluded ? qvPhysRootOwner(&second) : firstOwner;
}

void qvPhysPointHitCollector::AddHit(const Hit& hit) {
    if (count >= capacity || !hits) {
        earlyOutDistance = 0.0f;
        return;
    }
    qvPhysPointHit& entry = hits[count];
    entry.point = hit.point;
    lastOwner = qvPhysRootOwner(hit.first);
    entry.object = lastOwner ? qvPhysRootOwner(hit.second) : lastOwner;
    ++count;
}
